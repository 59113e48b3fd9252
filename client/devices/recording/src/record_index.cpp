/*
 * Keeps the Index of a recording folder, a plain run of RecordIndexEntry records of one size with
 * no header. WriteRecordIndex appends an entry and notes its place in a RecordIndexSlot;
 * UpdateRecordIndex uses that slot to overwrite the entry as the recording grows. Readers locate
 * the Index through FindIndexFile, get its entries in file order through a callback, and turn the
 * stored name into a usable one with EntryFileName.
 */
#include "recording/record_index.h"

#include <strings.h>

#include <cstring>
#include <filesystem>
#include <system_error>

#include "vx/code_page.h"
#include "vx/file.h"
#include "vx/trace.h"

namespace recording {

namespace {

// The entry of a file, or nothing when its name does not fit one (traced).
std::optional<RecordIndexEntry> MakeEntry(const std::u16string& device_name,
                                          const std::string& file_path, u32 channel,
                                          const vx::SystemTime& start, u32 first_timestamp,
                                          u32 byte_count, u32 duration, u32 kind_mask) {
  const std::size_t slash = file_path.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  const std::string_view name = std::string_view(file_path).substr(slash + 1);
  // Zeroed so that shorter names are padded with nulls; UpdateRecordIndex compares the whole name
  // field.
  RecordIndexEntry entry{};
  // A name that fills the field exactly is accepted and has no closing null, which is why
  // EntryFileName reads it with strnlen.
  if (name.empty() || name.size() > sizeof entry.file_name) {
    VX_TRACE("index: name of %s does not fit an entry\n", file_path.c_str());
    return std::nullopt;
  }
  std::memcpy(entry.file_name, name.data(), name.size());
  // Into room kept per thread: the recorder writes an entry at every cut.
  thread_local std::string narrow;
  // A device name that cannot be encoded leaves its field empty; the entry is still written.
  if (!vx::EncodeTextInto(device_name, vx::NarrowCodePage(), sizeof entry.device_name, narrow))
    narrow.clear();
  std::memcpy(entry.device_name, narrow.data(), std::min(narrow.size(), sizeof entry.device_name));
  entry.channel = channel;
  entry.start = start;
  entry.first_timestamp = first_timestamp;
  entry.byte_count = byte_count;
  entry.duration = duration;
  entry.kind_mask = kind_mask;
  return entry;
}

}  // namespace

bool WriteRecordIndex(const std::u16string& device_name, const std::string& file_path,
                      u32 channel, const vx::SystemTime& start, u32 first_timestamp,
                      u32 byte_count, u32 duration, u32 kind_mask, RecordIndexSlot* slot) {
  const auto entry = MakeEntry(device_name, file_path, channel, start, first_timestamp,
                               byte_count, duration, kind_mask);
  if (!entry) return false;
  // The exact name first, in a buffer kept per thread: each cut asks, and the Index is there.
  thread_local std::string index;
  const std::size_t slash = file_path.rfind('/');
  index.assign(file_path, 0, slash);
  index += '/';
  index += kIndexFileName;
  // The folder is listed only when the exact name is missing, so an Index spelled in another case
  // is continued instead of a second one being started.
  if (!vx::FileExists(index)) {
    const std::string other = FindIndexFile(file_path.substr(0, slash));
    if (!other.empty()) index = other;
  }
  vx::File file;
  if (file.Open(index, vx::File::kReadWrite, vx::File::kShareRead,
                vx::File::Disposition::OpenAlways) != vx::FileError::Ok) {
    VX_TRACE("index: entry of %s lost (%s cannot be opened)\n", file_path.c_str(), index.c_str());
    return false;
  }
  const vx::i64 size = file.Size();
  if (size < 0) return false;
  // A torn tail (a write cut off) would shift every later entry: cut to whole entries.
  const vx::i64 whole = size - size % vx::i64(sizeof *entry);
  // If an entry took 100 bytes and the file had 250, the new one would go to offset 200 after the
  // last 50 bytes were cut. The seek comes first because SetEnd cuts at the current position.
  if (file.Seek(whole) != whole || (whole != size && !file.SetEnd()) ||
      !file.Write(&*entry, sizeof *entry)) {
    VX_TRACE("index: entry of %s lost (write to %s failed)\n", file_path.c_str(), index.c_str());
    return false;
  }
  // Filled only after the write succeeded, so the offset belongs to an entry that was written.
  if (slot) {
    slot->index.assign(index);  // into the slot's own room, kept from the last cut
    slot->offset = whole;
  }
  return true;
}

// Never creates an Index or adds an entry; false means nothing was brought up to date.
bool UpdateRecordIndex(const RecordIndexSlot& slot, const std::u16string& device_name,
                       const std::string& file_path, u32 channel, const vx::SystemTime& start,
                       u32 first_timestamp, u32 byte_count, u32 duration, u32 kind_mask) {
  if (slot.offset < 0 || slot.index.empty()) return false;
  const auto entry = MakeEntry(device_name, file_path, channel, start, first_timestamp,
                               byte_count, duration, kind_mask);
  if (!entry) return false;
  vx::File file;
  if (file.Open(slot.index, vx::File::kReadWrite, vx::File::kShareRead,
                vx::File::Disposition::OpenExisting) != vx::FileError::Ok)
    return false;
  // Only over the file's own entry: the Index may have been cut or replaced meanwhile.
  RecordIndexEntry there{};
  // Name, channel and start time identify the entry. Byte count and duration are not compared, as
  // they are what an update changes.
  if (file.Seek(slot.offset) != slot.offset || file.Read(&there, sizeof there) != vx::i64(sizeof there) ||
      std::memcmp(there.file_name, entry->file_name, sizeof there.file_name) != 0 ||
      there.channel != entry->channel ||
      std::memcmp(&there.start, &entry->start, sizeof there.start) != 0)
    return false;
  // The read moved the position past the entry, so it is set back before writing.
  if (file.Seek(slot.offset) != slot.offset || !file.Write(&*entry, sizeof *entry)) {
    VX_TRACE("index: entry of %s not brought up to date\n", file_path.c_str());
    return false;
  }
  return true;
}

// Prefers the exact name, then takes the first regular file that differs only in case; empty when
// there is none.
std::string FindIndexFile(const std::string& folder) {
  const std::string exact = folder + "/" + kIndexFileName;
  if (vx::FileExists(exact)) return exact;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (strcasecmp(name.c_str(), kIndexFileName) == 0 && it->is_regular_file(ec)) return it->path().string();
  }
  return {};
}

// The name comes from disk and is joined to a folder by callers, so separators and any ".." are
// refused, even inside a name such as "a..b.asf".
std::optional<std::string> EntryFileName(const RecordIndexEntry& entry) {
  const std::string name(entry.file_name, strnlen(entry.file_name, sizeof entry.file_name));
  if (name.empty() || name == "." || name.find('/') != std::string::npos ||
      name.find('\\') != std::string::npos || name.find("..") != std::string::npos)
    return std::nullopt;
  return name;
}

// The wrapper always answers true, so every entry is visited.
bool ReadIndexEntries(const std::string& folder,
                      const std::function<void(const RecordIndexEntry&)>& each) {
  return ReadIndexEntriesWhile(folder, [&](const RecordIndexEntry& entry) {
    each(entry);
    return true;
  });
}

// False only when there is no Index or it cannot be opened. A callback that returns false ends the
// reading early, and the result is still true.
bool ReadIndexEntriesWhile(const std::string& folder,
                           const std::function<bool(const RecordIndexEntry&)>& each) {
  const std::string index = FindIndexFile(folder);
  if (index.empty()) return false;
  vx::File file;
  // Sharing for writing lets a recorder add or update entries while the Index is read.
  if (file.Open(index, vx::File::kRead, vx::File::kShareReadWrite,
                vx::File::Disposition::OpenExisting) != vx::FileError::Ok)
    return false;
  RecordIndexEntry entries[64];
  for (;;) {
    const vx::i64 n = file.Read(entries, sizeof entries);
    if (n <= 0) break;
    // The division drops an incomplete entry at the end: 2 whole entries and a part give 2 calls.
    for (vx::i64 i = 0; i < n / vx::i64(sizeof(RecordIndexEntry)); ++i)
      if (!each(entries[i])) return true;
    // A block that was not filled is taken as the end of the file, which saves one more read.
    if (n < vx::i64(sizeof entries)) break;
  }
  return true;
}

}  // namespace recording
