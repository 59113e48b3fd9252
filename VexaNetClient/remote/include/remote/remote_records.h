// Records of a device's own disk: the file search's day maps and file lists, the request of the
// remote file connection (command 0x8015), the disk table and format request. Little-endian and
// packed, as the device sends them.
#pragma once

#include <cstddef>

#include "files/vxr_records.h"
#include "protocol/packet.h"
#include "vx/types.h"

namespace vx {

// Parameter types (0x8501) of the record search and the disks.
constexpr u32 kParamDayMap = 0x4E88;        // days of a month with records, kind 0
constexpr u32 kParamDayFiles = 0x4E89;      // files of a day, kind 0
constexpr u32 kParamDiskTable = 0x4E8B;
constexpr u32 kParamFormatProgress = 0x4E8C;
constexpr u32 kParamDayMapKind = 0x4E8D;    // days of a month with records of a kind
constexpr u32 kParamHourFiles = 0x4E8E;     // files of an hour of a day, of a kind
constexpr u32 kParamFormatDisk = 0x4EEF;

constexpr u32 kRemoteBlock = 4096;        // bytes of one read at most
constexpr u32 kDayMapSize = 140;
constexpr u32 kDayMapFlags = 12;          // 31 u32 flags from here
constexpr u32 kFileListMax = 3600;
constexpr u32 kFileListHead = 24;
constexpr u32 kDiskTableSize = 492;
constexpr u32 kDiskCountOffset = 8;
constexpr u32 kDiskMax = 8;

#pragma pack(push, 1)

struct FindDateTime {
  u32 year;
  u32 month;   // 1..12
  u32 day;     // 1..31
  u32 hour;    // 0..23
  u32 minute;  // 0..59
};

struct DeviceFileEntry {
  u32 word0;        // the device's; passed on
  u32 word4;
  char path[64];    // zero-terminated (byte 63 ends it in any case)
  u32 word72;
};

struct FormatRequest {
  u32 disk;         // from 0
  u32 partition;    // 0 or 1
  u32 word8;        // the device's; passed on
};

#pragma pack(pop)

static_assert(sizeof(FindDateTime) == 20);
static_assert(offsetof(FindDateTime, month) == 4);
static_assert(offsetof(FindDateTime, day) == 8);
static_assert(offsetof(FindDateTime, hour) == 12);
static_assert(offsetof(FindDateTime, minute) == 16);
static_assert(sizeof(DeviceFileEntry) == 76);
static_assert(offsetof(DeviceFileEntry, word4) == 4);
static_assert(offsetof(DeviceFileEntry, path) == 8);
static_assert(offsetof(DeviceFileEntry, word72) == 72);
static_assert(sizeof(FormatRequest) == 12);
static_assert(offsetof(FormatRequest, partition) == 4);
static_assert(offsetof(FormatRequest, word8) == 8);

// The file list reply: head, then kFileListMax entries.
constexpr u32 kFileListSize = kFileListHead + kFileListMax * sizeof(DeviceFileEntry);
static_assert(kFileListSize == 273624);
constexpr u32 kFileCountOffset = 16;
// The format progress block.
constexpr u32 kFormatProgressSize = 8;

// Offset of the formattable flag of (disk, partition) in the disk table.
constexpr u32 DiskFlagOffset(u32 disk, u32 partition) { return 24 + 60 * disk + 28 * partition; }
static_assert(DiskFlagOffset(kDiskMax - 1, 1) + 4 <= kDiskTableSize);

// An ordering key in minutes with 31-day months and 12-month years.
constexpr u64 PackDateMinutes(u32 year, u32 month, u32 day, u32 hour, u32 minute) {
  return u64{minute} + u64{hour} * 60 + u64{day} * 1440 + u64{month} * 44640 +
         u64{year} * 535680;
}
constexpr u64 PackDateMinutes(const FindDateTime& t) {
  return PackDateMinutes(t.year, t.month, t.day, t.hour, t.minute);
}
constexpr u64 DayKey(u32 year, u32 month, u32 day) {
  return u64{year} * 372 + u64{month} * 31 + day;
}

// The start time a file's path names: its last component without the extension, split at '-',
// hour then minute ("ch01/14-05-33.vxr" starts at 14:05). path is read up to its 64th byte.
void StartTimeFromPath(const char* path, u32* hour, u32* minute);

// A request of the remote file connection; the name is cut to 63 characters.
RemoteFileRequest MakeRemoteRequest(u32 kind, u32 operation, const char* name, u32 position,
                                    u32 length);

// What the open reply of a record file brings (the body after the 20-byte packet header).
struct RecordOpenReply {
  VxrHeader header;
  u32 count;                 // index entries
  const u8* entries;         // count x 8 bytes inside the body
};
// Bodies larger than this are refused before they are read (the index of a file of about
// 130000 key frames).
constexpr u32 kMaxOpenReply = 1u << 20;
// 0 with *out filled, or -1: a body of 236 bytes or less, an index count of 0 or more entries
// than the body holds.
int ParseRecordOpenReply(const u8* body, u32 length, RecordOpenReply* out);
// The file size of a JPEG open reply: 0, or -1 for a body below 88 bytes.
int ParseJpegOpenReply(const u8* body, u32 length, u32* size);

// A read reply's block: 0 with position and block length, or -1 when the body's length lies
// outside 88..88 + kRemoteBlock, its result word is not 0, or its kind is not `kind`.
int ParseReadReply(const u8* body, u32 length, u32 kind, u32* position, u32* block_length);

}  // namespace vx
