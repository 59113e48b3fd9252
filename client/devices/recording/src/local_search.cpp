/*
 * Finds the recordings or pictures of one channel for one day and a time range on a local disk,
 * and appends an entry for each to the caller's list. FindLocalFiles works out the folder from the
 * query, then takes one of two ways: recordings come from the folder's index, pictures from
 * walking the directory and reading each file's header with ReadPictureSize. Files that fail a
 * test are skipped without an error, so an empty result can also mean an unreadable folder.
 */
#include "recording/local_search.h"

#include <sys/stat.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "recording/record_folders.h"
#include "recording/record_index.h"
#include "client_base/skin_files.h"
#include "vx/file.h"

namespace recording {
namespace {

constexpr std::size_t kMaxPictureFile = 32u << 20;

// Both ends count, in whole minutes: 10:30 to 10:30 still accepts all of minute 630. A range whose
// end lies before its start matches nothing.
bool InRange(const LocalFileQuery& q, u32 hour, u32 minute) {
  const u32 at = hour * 60 + minute;
  return at >= q.start_hour * 60 + q.start_minute && at <= q.end_hour * 60 + q.end_minute;
}

void PutName(vx::RecordFileEntry& e, const std::string& path) {
  // Clearing the whole field first supplies the terminator, since at most size minus one bytes are
  // copied and longer paths are cut.
  std::memset(e.name, 0, sizeof e.name);
  std::memcpy(e.name, path.data(), std::min(path.size(), sizeof e.name - 1));
}

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

bool ReadPictureSize(const std::string& path, u32* width, u32* height) {
  std::string bytes;
  if (!vx::ReadWholeFile(path, bytes, kMaxPictureFile)) return false;
  // The first two bytes pick the decoder, not the extension, so a JPEG saved as .bmp is still
  // measured.
  if (bytes.size() >= 2 && u8(bytes[0]) == 0xFF && u8(bytes[1]) == 0xD8) {
    tjhandle tj = tjInitDecompress();
    if (!tj) return false;
    int w = 0, h = 0, sub = 0, space = 0;
    const int r = tjDecompressHeader3(tj, reinterpret_cast<const unsigned char*>(bytes.data()),
                                      static_cast<unsigned long>(bytes.size()), &w, &h, &sub, &space);
    tjDestroy(tj);
    if (r != 0 || w <= 0 || h <= 0) return false;
    *width = u32(w);
    *height = u32(h);
    return true;
  }
  auto dib = vx::ui::ParseBmp(bytes);
  if (!dib) return false;
  *width = u32(dib->width);
  *height = u32(dib->height);
  return true;
}

void FindLocalFiles(char letter, const std::u16string& device, int channel,
                    const LocalFileQuery& query, bool other_kind,
                    std::vector<vx::RecordFileEntry>& out) {
  if (query.month == 0 || query.month > 12 || query.day == 0 || query.day > 31) return;
  vx::SystemTime day{};
  day.wYear = vx::u16(query.year);
  day.wMonth = vx::u16(query.month);
  day.wDay = vx::u16(query.day);
  const FolderKind kind = query.picture ? (other_kind ? FolderKind::kCapture : FolderKind::kSnapshot)
                                        : (other_kind ? FolderKind::kDownload : FolderKind::kRecord);
  const std::string folder = RecordDisks::ChannelFolder(letter, day, device, channel, kind);
  if (folder.empty()) return;

  if (!query.picture) {
    ReadIndexEntries(folder, [&](const RecordIndexEntry& entry) {
      if (!InRange(query, entry.start.wHour, entry.start.wMinute)) return;
      // An index entry of 8192 bytes or fewer is not listed; 8193 is the smallest that is.
      if (entry.byte_count <= 8192) return;
      const auto name = EntryFileName(entry);
      if (!name) return;
      const std::string path = folder + "/" + *name;
      if (!vx::FileExists(path)) return;
      vx::RecordFileEntry e{};
      PutName(e, path);
      std::memcpy(e.service_fields, &entry.start, sizeof entry.start);
      e.first_timestamp = entry.first_timestamp;
      e.last_timestamp = entry.first_timestamp + entry.duration;
      e.size = entry.byte_count;
      e.duration = entry.duration;
      e.service_word = 0;
      out.push_back(e);
    });
    return;
  }

  std::error_code ec;
  // The error_code forms keep a missing folder from throwing; any error simply ends the walk with
  // what was found so far.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string path = it->path().string();
    struct stat st {};
    // lstat does not follow links, so a symbolic link to a picture is passed over.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const std::string ext = Lower(it->path().extension().string());
    if (ext != ".bmp" && ext != ".jpg" && ext != ".jpeg") continue;
    // Creation time: Linux file systems keep the change time; the modification time is what a
    // copied disk keeps of the picture's own time.
    const vx::SystemTime local = vx::LocalTimeFromUnix(st.st_mtime);
    if (!InRange(query, local.wHour, local.wMinute)) continue;
    u32 width = 0, height = 0;
    // Left until last because it reads the whole file, while the tests above need only its name
    // and status.
    if (!ReadPictureSize(path, &width, &height)) continue;
    vx::RecordFileEntry e{};
    PutName(e, path);
    std::memcpy(e.service_fields, &local, sizeof local);
    e.first_timestamp = e.last_timestamp = 0;
    e.size = u32(std::min<vx::u64>(vx::u64(st.st_size), 0xFFFFFFFFu));
    // For pictures the duration field carries the size, width in the upper 16 bits: 1920 by 1080
    // gives 125830200.
    e.duration = width * 65536 + height;
    out.push_back(e);
  }
}

}  // namespace recording
