// The Index file of a record or download folder: one 132-byte entry per file, no header. A
// recording's entry is written as its file starts and again as it grows and when it closes, so a
// recording cut off by a crash is listed too; a download's when it is done.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "vx/time.h"
#include "vx/types.h"

namespace recording {

using vx::u32;
using vx::u8;

#pragma pack(push, 1)
struct RecordIndexEntry {
  char file_name[64];     // the file's name without its folder, zero-padded
  char device_name[32];   // narrow text, zero-padded, cut to fit (may fill the field)
  u32 channel;            // 0-based
  vx::SystemTime start;   // local time of the file's start
  u32 first_timestamp;    // ms of the first frame with video; 0xFFFFFFFF when none
  u32 byte_count;         // stream bytes written
  u32 duration;           // ms, last - first timestamp
  u32 kind_mask;          // 1 alarm, 2 manual, 4 schedule
};
#pragma pack(pop)
static_assert(sizeof(RecordIndexEntry) == 132);
static_assert(offsetof(RecordIndexEntry, file_name) == 0);
static_assert(offsetof(RecordIndexEntry, device_name) == 64);
static_assert(offsetof(RecordIndexEntry, channel) == 96);
static_assert(offsetof(RecordIndexEntry, start) == 100);
static_assert(offsetof(RecordIndexEntry, first_timestamp) == 116);
static_assert(offsetof(RecordIndexEntry, byte_count) == 120);
static_assert(offsetof(RecordIndexEntry, duration) == 124);
static_assert(offsetof(RecordIndexEntry, kind_mask) == 128);

inline constexpr u32 kKindAlarm = 1, kKindManual = 2, kKindSchedule = 4;
inline constexpr const char* kIndexFileName = "Index";

// Where one file's entry stands in its folder's Index, so that it can be written again as the
// file grows.
struct RecordIndexSlot {
  std::string index;    // the Index file
  vx::i64 offset = -1;  // of the entry; -1 when none was written
};

// Appends one entry to the Index beside file_path (device name first, as the download callers
// pass it). A torn tail is cut to a whole entry before the one appending write. False when the
// entry is lost (traced); with slot, where it went.
bool WriteRecordIndex(const std::u16string& device_name, const std::string& file_path,
                      u32 channel, const vx::SystemTime& start, u32 first_timestamp,
                      u32 byte_count, u32 duration, u32 kind_mask,
                      RecordIndexSlot* slot = nullptr);

// Writes the entry of slot again with these values, when the Index still holds that file's
// entry there; false when it does not or the write failed (traced).
bool UpdateRecordIndex(const RecordIndexSlot& slot, const std::u16string& device_name,
                       const std::string& file_path, u32 channel, const vx::SystemTime& start,
                       u32 first_timestamp, u32 byte_count, u32 duration, u32 kind_mask);

// The Index of a folder: "Index", else a name matching it without regard to case (a disk copied
// from elsewhere). Empty when there is none.
std::string FindIndexFile(const std::string& folder);

// The entry's file name when it is one file of the folder itself (no '/', '\\' or "..", not empty).
std::optional<std::string> EntryFileName(const RecordIndexEntry& entry);

// Every whole entry of the folder's Index in order; a short tail is ignored. False when there is
// no Index.
bool ReadIndexEntries(const std::string& folder,
                      const std::function<void(const RecordIndexEntry&)>& each);
// The same until each returns false (a search being stopped); true when the Index was opened.
bool ReadIndexEntriesWhile(const std::string& folder,
                           const std::function<bool(const RecordIndexEntry&)>& each);

}  // namespace recording
