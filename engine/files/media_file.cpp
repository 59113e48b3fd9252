/*
 * Keeps the parts of a recording and joins them into one play time, and holds the file, frame
 * block and entry that readers and writers share. Open passes each name through CheckFile and
 * fills two parallel lists, parts_ and names_; current_part_ is an index into both. Reading goes
 * from ReadNextFrame to ReadFrame, seeking from SeekSecond or StepBack to SeekTime. On the writing
 * side CreateRecord resets entry_, and NoteFrameTimestamp then moves its times on.
 */
#include "files/media_file.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace vx {

// A size of 0 gives null, which callers here take for a failed allocation. The memory comes from
// malloc, so it must go back through FreeFrameData, not delete.
u8* AllocFrameData(u32 size) { return size ? static_cast<u8*>(std::malloc(size)) : nullptr; }

void FreeFrameData(u8* data) { std::free(data); }

// Grows to exactly need bytes. The old buffer is freed after the copy, so a failure leaves the
// block as it was. At most the old capacity is copied, and that is below need whenever there is
// old data, so the copy fits whatever keep is.
bool GrowFrameBlock(FrameBlock& block, u32 need, u32 keep) {
  if (block.data && block.capacity >= need) return true;
  u8* data = AllocFrameData(need);
  if (!data) return false;
  if (keep && block.data) std::memcpy(data, block.data, keep < block.capacity ? keep : block.capacity);
  FreeFrameData(block.data);
  block.data = data;
  block.capacity = need;
  return true;
}

CMediaFile::CMediaFile(void* owner) : owner_(owner) {}

// Close leaves block_ and assembly_ alone, so a reader that is opened again keeps its buffers;
// they are released here.
CMediaFile::~CMediaFile() {
  Close();
  if (block_) {
    FreeFrameData(block_->data);
    delete block_;
  }
  std::free(assembly_);
}

// Refused names are skipped, so part indexes count accepted files: if the second of three names is
// refused, the third becomes part 1. The call succeeds or fails with OpenPart(0) once at least one
// part is accepted.
int CMediaFile::Open(const char* const* names, i32 count) {
  Close();
  if (!names) count = 0;
  for (i32 i = 0; i < count; ++i) {
    const char* name = names[i];
    // A name the 260-byte fields cannot hold whole is refused, never cut.
    if (!name || !*name || std::strlen(name) >= kMediaNameSize) continue;
    MediaPartEntry values{};
    if (CheckFile(name, &values.file_length, &values.first_timestamp, &values.last_timestamp,
                  &values.duration) != 0)
      continue;
    auto* part = new (std::nothrow) MediaPartEntry(values);
    if (!part) continue;
    if (!parts_.AddTail(part)) {
      delete part;
      continue;
    }
    // Both lists must stay equally long, because CopyPartName finds a name by its part's index.
    // When the name cannot be added, the part just appended is taken off again.
    if (!names_.Add(name, 0)) {
      delete static_cast<MediaPartEntry*>(parts_.RemoveTail());
      continue;
    }
  }
  if (parts_.IsEmpty()) return kMediaBadArgument;
  return OpenPart(0);
}

int CMediaFile::Close() {
  file_.Close();
  while (!parts_.IsEmpty()) delete static_cast<MediaPartEntry*>(parts_.RemoveHead());
  names_.RemoveAll();
  return 0;
}

// The entry still belongs to the list; the pointer is dead after the next Close or Open.
const MediaPartEntry* CMediaFile::GetPart(i32 index) const {
  CPointerList::Position pos = parts_.FindIndex(index);
  return pos ? static_cast<const MediaPartEntry*>(pos->data) : nullptr;
}

int CMediaFile::GetTotalSeconds(u32* seconds) const {
  if (!seconds) return kMediaBadArgument;
  if (parts_.IsEmpty()) return -8;
  // Summed in 64 bits, since 32 bits of milliseconds wrap after about 49 days. The result is
  // rounded down: parts of 1960 and 1160 ms give 3 seconds.
  u64 total = 0;
  for (CPointerList::Position p = parts_.GetHeadPosition(); p; p = p->next)
    total += static_cast<const MediaPartEntry*>(p->data)->duration;
  *seconds = u32(total / 1000);
  return 0;
}

// Adds the durations of the parts before the current one to the time since the current part's
// first timestamp. With 1960 ms before it and a first timestamp of 50000, timestamp 50400 gives
// 2360. A timestamp before the first counts as the part's start.
u32 CMediaFile::ToPlayTime(u32 timestamp) const {
  u32 before = 0;
  u32 index = 0;
  const MediaPartEntry* current = nullptr;
  for (CPointerList::Position p = parts_.GetHeadPosition(); p; p = p->next, ++index) {
    const auto* part = static_cast<const MediaPartEntry*>(p->data);
    if (index == current_part_) {
      current = part;
      break;
    }
    before += part->duration;
  }
  if (!current) return before;
  if (timestamp > current->first_timestamp) before += timestamp - current->first_timestamp;
  return before;
}

// The block is made on the first call and reused, so a frame handed out is overwritten by the next
// read and must not be freed by the caller.
int CMediaFile::ReadNextFrame(FrameBlock** out) {
  if (!block_) {
    auto* block = new (std::nothrow) FrameBlock{};
    if (!block) return kMediaNoMemory;
    block->data = AllocFrameData(kDefaultFrameCapacity);
    if (!block->data) {
      delete block;
      return kMediaNoMemory;
    }
    block->capacity = kDefaultFrameCapacity;
    block_ = block;
  }
  int r = ReadFrame(block_);
  // Set even when the read failed, so the result must be checked before the block is used.
  if (out) *out = block_;
  // Converted after the read, with current_part_ as ReadFrame left it; a failed read leaves the
  // play time unchanged.
  if (r == 0) play_time_ = ToPlayTime(block_->head.timestamp);
  return r;
}

int CMediaFile::SeekSecond(u32 seconds) {
  // Beyond what ms can count, the seek goes to the end like any time past the total.
  u64 ms = u64(seconds) * 1000;
  // 4294967 seconds is the last value that fits; 4294968 is already held at the maximum.
  return SeekTime(ms > 0xFFFFFFFFu ? 0xFFFFFFFFu : u32(ms));
}

// Seeks to 10 ms before the current play time and takes the key frame found there as the new one,
// so repeated calls walk backward without a read between them. With key frames at 0, 400 and 800,
// a step from 800 seeks 790 and lands on 400.
int CMediaFile::StepBack() {
  if (play_time_ < 10) return kMediaFailed;
  const u32 before = play_time_;
  int r = SeekTime(play_time_ - 10);
  if (r != 0) return r;
  // An index out of order could find a key frame at or after the start point: backward
  // playback would never reach the start.
  if (last_key_.play_time >= before) return kMediaFailed;
  play_time_ = last_key_.play_time;
  return 0;
}

// Picks the first part whose running total reaches play_ms, so a time on a border belongs to the
// earlier part: with parts of 1960 and 1160 ms, 1960 is in part 0 and 1961 in part 1. play_ms
// stays counted from the start of the whole recording.
bool CMediaFile::ChoosePart(u32& play_ms, u32& part) const {
  if (parts_.IsEmpty()) return false;
  u64 sum = 0;
  u32 index = 0;
  for (CPointerList::Position p = parts_.GetHeadPosition(); p; p = p->next, ++index) {
    sum += static_cast<const MediaPartEntry*>(p->data)->duration;
    if (sum >= play_ms) {
      part = index;
      return true;
    }
  }
  part = index - 1;
  // Past the end, the target becomes 40 ms before the total, 3080 for a total of 3120. The sum is
  // below play_ms here, so it fits 32 bits.
  play_ms = sum > 40 ? u32(sum - 40) : 0;
  return true;
}

bool CMediaFile::MakeRecordName(const char* path, const char* ext,
                                char (&out)[kMediaNameSize]) {
  if (!path || !*path) return false;
  std::size_t length = std::strlen(path);
  const char* slash = std::strrchr(path, '/');
  // Searched after the last slash, so "/rec.d/cam" keeps its directory and just gains the
  // extension.
  const char* dot = std::strrchr(slash ? slash + 1 : path, '.');
  std::size_t stem = dot ? std::size_t(dot - path) : length;
  std::size_t ext_length = std::strlen(ext);
  // Equality is refused too, because the terminating zero needs a byte.
  if (stem + ext_length >= kMediaNameSize) return false;
  std::memcpy(out, path, stem);
  std::memcpy(out + stem, ext, ext_length + 1);
  return true;
}

int CMediaFile::CreateRecord(const char* path, const char* ext, char* name_out) {
  file_.Close();
  char name[kMediaNameSize];
  if (!MakeRecordName(path, ext, name)) return kMediaFailed;
  std::memset(entry_.name, 0, sizeof entry_.name);
  std::memcpy(entry_.name, name, sizeof entry_.name);
  // Marks that no frame has come yet; NoteFrameTimestamp tests for this value.
  entry_.first_timestamp = 0xFFFFFFFFu;
  entry_.last_timestamp = 0;
  entry_.size = 0;
  entry_.duration = 0;
  // Filled before the file is opened, so the caller has the name even when the open fails.
  if (name_out) std::memcpy(name_out, name, std::strlen(name) + 1);
  // No sharing: a reader here repairs what it reads, so no reader of this or another process
  // may open a part while it is written.
  if (file_.Open(name, File::kWrite, File::kShareNone, File::Disposition::CreateAlways) !=
      FileError::Ok) {
    entry_.name[0] = 0;
    return kMediaFailed;
  }
  return kMediaOk;
}

// Frames at 5000 and 5040 give a duration of 40. The subtraction is unsigned, so a timestamp below
// the first would turn into a huge duration.
void CMediaFile::NoteFrameTimestamp(u32 timestamp) {
  if (entry_.first_timestamp == 0xFFFFFFFFu) entry_.first_timestamp = timestamp;
  entry_.last_timestamp = timestamp;
  entry_.duration = timestamp - entry_.first_timestamp;
}

// Brings the current part's entry up to date after its file has grown, so that the total, play
// times and the choice of part count the new length. The first timestamp stays.
void CMediaFile::ExtendCurrentPart(u32 file_length, u32 last_timestamp, u32 duration) {
  CPointerList::Position pos = parts_.FindIndex(i32(current_part_));
  if (!pos) return;
  auto* part = static_cast<MediaPartEntry*>(pos->data);
  part->file_length = file_length;
  part->last_timestamp = last_timestamp;
  part->duration = duration;
}

// out must have room for kMediaNameSize bytes; an index without a name gives an empty string.
void CMediaFile::CopyPartName(char* out) const {
  CHeapString name;
  names_.GetNameAt(name, i32(current_part_));
  const char* text = name.GetData();
  std::size_t n = text ? std::strlen(text) : 0;
  if (n >= kMediaNameSize) n = kMediaNameSize - 1;  // parts are accepted only when they fit
  if (n) std::memcpy(out, text, n);
  out[n] = 0;
}

// Gives the whole length or 0, never a partial count. As in the helpers below, a null file means
// file_.
i64 CMediaFile::Write(const void* data, std::size_t length, File* file) {
  File& f = file ? *file : file_;
  return f.Write(data, length) ? i64(length) : 0;
}

// An error reads as 0 bytes, just like the end of the file, so callers compare the count with what
// they asked for.
i64 CMediaFile::Read(void* buffer, std::size_t length, File* file) {
  File& f = file ? *file : file_;
  i64 n = f.Read(buffer, length);
  return n < 0 ? 0 : n;
}

i64 CMediaFile::Tell(File* file) { return (file ? *file : file_).Tell(); }

i64 CMediaFile::Seek(i64 offset, File::Origin origin, File* file) {
  return (file ? *file : file_).Seek(offset, origin);
}

i64 CMediaFile::GetFileSize64(File* file) { return (file ? *file : file_).Size(); }

}  // namespace vx
