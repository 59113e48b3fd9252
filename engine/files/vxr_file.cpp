/*
 * Writes, repairs and reads .vxr parts. When writing, SetStreams declares the format, OpenWrite
 * puts down a provisional header, WriteFrame appends frames and gathers key-frame entries in
 * memory, and CloseWrite adds the index and then rewrites the header. When reading, CheckFile
 * accepts a file, rebuilds the index of a cut-off one, or stores a walk of a file still being
 * written in growing_, where OpenPart finds it, so CheckFile has to run before OpenPart for such a
 * part. Both directions share file_ and header_, so one object serves one direction at a time.
 */
#include "vxr_file.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "vx/time.h"

namespace vx {

namespace {

constexpr char kMagic[4] = {'Q', 'V', 'E', 'X'};
constexpr u32 kHeaderSize = sizeof(VxrHeader);

// A short read counts as a failure, just like an error.
bool ReadExact(File& file, void* buffer, std::size_t length) {
  return file.Read(buffer, length) == i64(length);
}

bool ReadAt(File& file, i64 offset, void* buffer, std::size_t length) {
  return file.Seek(offset) == offset && ReadExact(file, buffer, length);
}

bool WriteAt(File& file, i64 offset, const void* data, std::size_t length) {
  return file.Seek(offset) == offset && file.Write(data, length);
}

}  // namespace

// This value stands for no open part: SeekTime sees a different index and opens its part, and
// adding 1 wraps to 0.
CVxrFile::CVxrFile(void* owner) : CMediaFile(owner) { current_part_ = 0xFFFFFFFFu; }

CVxrFile::~CVxrFile() {
  if (writing_) CloseWrite();
}

// ---- writing ----

int CVxrFile::SetStreams(const AvFormat* format) {
  if (!format) return kMediaBadArgument;
  // Clearing the whole header keeps flags and times of an earlier file out of declared_.
  std::memset(&header_, 0, sizeof header_);
  header_.format = *format;
  has_video_ = has_audio_ = 0;
  if (format->video_fourcc) {
    has_video_ = 1;
    header_.flags |= kVxrFlagVideo;
  }
  if (format->audio_format) {
    has_audio_ = 1;
    header_.flags |= kVxrFlagAudio;
  }
  // CloseWrite drops flags and fills in rates in header_, so the plain declaration is kept apart
  // for the next OpenWrite.
  declared_ = header_;
  return 0;
}

void CVxrFile::ResetWriter() {
  index_.Reset();
  video_bytes_ = audio_bytes_ = video_frames_ = 0;
  writing_ = 0;
}

// The base class reserves its room only once the index has its own; true means both succeeded.
bool CVxrFile::ReserveWriteRoom() { return index_.Reserve() && CMediaFile::ReserveWriteRoom(); }

int CVxrFile::OpenWrite(int index_flag, const char* path, char* name_out) {
  // The running file is finished first, because header_, the counters and the index describe one
  // file at a time.
  if (writing_) CloseWrite();
  if (int r = CreateRecord(path, ".vxr", name_out); r != kMediaOk) return r;
  // A writer reopened without SetStreams starts from the declared streams again.
  header_ = declared_;
  std::memcpy(header_.magic, kMagic, sizeof kMagic);
  // While writing, file_length is also the running end of the file: WriteFrame takes each frame's
  // offset from it and advances it.
  header_.file_length = kHeaderSize;
  SystemTime now = LocalTimeNow();
  header_.year = now.wYear;
  header_.month = u8(now.wMonth);
  header_.day = u8(now.wDay);
  header_.hour = now.wHour;
  header_.minute = u8(now.wMinute);
  header_.second = u8(now.wSecond);
  header_.duration = 0;
  // Means that no video has been written yet. WriteFrame replaces it with the first video
  // timestamp, and CloseWrite computes a duration only if that happened.
  header_.first_timestamp = 0xFFFFFFFFu;
  header_.last_timestamp = 0;
  // Stays 0 on disk until CloseWrite. CheckFile requires at least kHeaderSize, so it recognises a
  // recording that was cut off.
  header_.index_offset = 0;
  std::memset(header_.zero, 0, sizeof header_.zero);
  ResetWriter();
  writing_ = 1;
  started_ = 0;
  index_flag_ = index_flag ? 1 : 0;
  // Written now so that frames start right behind the header and a cut-off file still carries its
  // magic and format.
  if (!file_.Write(&header_, sizeof header_)) {
    file_.Close();
    writing_ = 0;
    entry_.name[0] = 0;
    return kMediaWriteFailed;
  }
  return 0;
}

// Appends one 8-byte entry and raises the count in the head at the start of the buffer. After
// three calls the buffer holds 8 + 3 * 8 = 32 bytes and a count of 3, the layout SeekTime reads
// back.
bool CVxrFile::AddIndexEntry(CIndexBuffer& index, u32 timestamp, u32 offset) {
  VxrIndexHead head{kVxrIndexMarker, 0};
  VxrIndexEntry entry{timestamp, offset};
  if (!index.Append(&head, sizeof head, &entry, sizeof entry)) return false;
  VxrIndexHead stored;
  // The count is changed through a copy, so the buffer's bytes need no particular alignment.
  std::memcpy(&stored, index.Data(), sizeof stored);
  stored.count += 1;
  std::memcpy(index.Data(), &stored, sizeof stored);
  return true;
}

int CVxrFile::WriteFrame(const void* video, u32 video_length, const void* audio,
                         u32 audio_length, u32 timestamp, int key_frame, u32 width, u32 height) {
  if (!writing_) return kMediaFailed;
  const bool video_present = video && video_length;
  const bool audio_present = audio && audio_length;
  if (!video_present && !audio_present) return kMediaBadArgument;
  if (!started_) {
    // A file begins with a key frame. Frames before it are dropped but reported as success, so 0
    // does not prove that the frame was stored.
    if (!key_frame) return 0;
    started_ = 1;
  }
  const bool write_video = video_present && has_video_;
  const bool write_audio = audio_present && has_audio_;
  // The frame head holds the video length as i32 and the audio length as u16.
  if ((write_video && video_length > kMaxFrameBytes) || (write_audio && audio_length > 0xFFFF))
    return kMediaBadArgument;
  // Data of a stream that was not declared is left out by giving it length 0.
  const u32 v = write_video ? video_length : 0;
  const u32 a = write_audio ? audio_length : 0;
  const bool indexed = write_video && key_frame && index_flag_;
  // Refuse what would push an offset, or the index written on closing, past 2^31.
  u64 end = u64(header_.file_length) + sizeof(FrameHead) + v + a;
  // Counts the index as it would be after this frame. For the first key frame that is 8 bytes of
  // head plus 8 of entry, so 16 bytes must still fit behind the frame. On kMediaPartFull the file
  // is unchanged and can still be closed with its index.
  u64 index_size = (index_.Empty() ? sizeof(VxrIndexHead) : index_.Used()) +
                   (indexed ? sizeof(VxrIndexEntry) : 0);
  if (end + index_size > max_length_) return kMediaPartFull;

  FrameHead head{};
  head.timestamp = timestamp;
  head.video_length = i32(v);
  head.audio_length = u16(a);
  head.width = u16(width);
  head.height = u16(height);
  head.key_frame = key_frame ? 1 : 0;
  head.codec = FourCCToCodecByte(header_.format.video_fourcc);
  const u32 head_offset = header_.file_length;
  const FilePiece pieces[] = {{&head, sizeof head}, {video, v}, {audio, a}};
  if (!file_.Write(pieces, 3)) {
    // Nothing of the frame counts; the next frame goes where this one began.
    file_.Seek(head_offset);
    return kMediaWriteFailed;
  }
  header_.file_length = u32(end);
  NoteFrameTimestamp(timestamp);
  // Times come from video alone: a file with only audio keeps the 0xFFFFFFFF mark and a duration
  // of 0.
  if (v) {
    if (header_.first_timestamp == 0xFFFFFFFFu) header_.first_timestamp = timestamp;
    header_.last_timestamp = timestamp;
    video_bytes_ += v;
    entry_.size += v;
    ++video_frames_;
    // The entry is made after the write succeeded and points at the frame head, where SeekTime
    // will place the reader.
    if (indexed) AddIndexEntry(index_, timestamp, head_offset);
  }
  if (a) {
    audio_bytes_ += a;
    entry_.size += a;
  }
  return 0;
}

// The index goes first because its size enters the header's file_length: an index of 32 bytes at
// offset 1000140 gives 1000172. The header is written even if the index failed; either failure
// returns false.
bool CVxrFile::WriteIndexAndHeader(File& file, VxrHeader& header, const CIndexBuffer& index) {
  bool ok = true;
  if (!index.Empty()) {
    ok = WriteAt(file, header.index_offset, index.Data(), index.Used());
    header.file_length = header.index_offset + index.Used();
  }
  return WriteAt(file, 0, &header, sizeof header) && ok;
}

// With no file being written this only closes file_, resets the counters and returns 0.
int CVxrFile::CloseWrite() {
  int result = 0;
  if (file_.IsOpen() && writing_) {
    // The index starts where the last frame ended. This must be taken before WriteIndexAndHeader
    // moves file_length past the index.
    header_.index_offset = header_.file_length;
    // Without this flag CheckFile does not accept the file as complete and walks it to build an
    // index.
    if (index_flag_) header_.flags |= kVxrFlagIndexed;
    // A declared stream that never delivered a byte loses its flag, so OpenPart will not announce
    // it.
    if (!video_bytes_) header_.flags &= ~kVxrFlagVideo;
    if (!audio_bytes_) header_.flags &= ~kVxrFlagAudio;
    if (header_.first_timestamp != 0xFFFFFFFFu)
      header_.duration = header_.last_timestamp - header_.first_timestamp;
    // Bits per millisecond equal kbit/s. 100 frames 40 ms apart last 3960 ms, so the rate is 100 *
    // 1000 / 3960 = 25. With a duration of 0, as after a single frame, the declared values stay.
    if (u32 d = header_.duration) {
      // In 64 bits: a part of more than 512 MB would wrap u32 byte counts times 8.
      header_.format.video_kbps = u32(u64(video_bytes_) * 8 / d);
      header_.format.frame_rate = u32(u64(video_frames_) * 1000 / d);
      header_.format.audio_kbps = u32(u64(audio_bytes_) * 8 / d);
    }
    // A file whose index or header did not reach the disk is left cut off, to be repaired.
    if (!WriteIndexAndHeader(file_, header_, index_)) result = kMediaWriteFailed;
  }
  file_.Close();
  ResetWriter();
  entry_.name[0] = 0;
  return result;
}

// ---- reading ----

int CVxrFile::WalkFrames(File& file, u64 size, std::vector<VxrIndexEntry>& index,
                         FrameWalk& walk) const {
  const u64 limit = size < max_length_ ? size : max_length_;
  for (;;) {
    FrameHead head;
    // walk.position moves only past whole frames, so a later call with the same walk resumes there
    // and retries a frame that was incomplete.
    const u64 position = walk.position;
    if (position + sizeof head > limit || !ReadAt(file, i64(position), &head, sizeof head)) break;
    // A negative length cannot belong to a frame; the walk ends here as it does at the end of the
    // file, without an error.
    if (head.video_length < 0) break;
    const u64 data = u64(u32(head.video_length)) + head.audio_length;
    const u64 end = position + sizeof head + data;
    // The index must still fit below 2^31 behind the frame.
    if (end > limit || end + sizeof(VxrIndexHead) + (u64(index.size()) + 1) * 8 > max_length_)
      break;
    // CheckFile measures the unread tail against this.
    walk.largest = std::max(walk.largest, end - position);
    // Smaller key frames are walked but not indexed; a file with no larger one yields no entries
    // and CheckFile refuses it.
    if (head.key_frame && head.video_length > 100) {
      try {
        index.push_back({head.timestamp, u32(position)});
      } catch (const std::bad_alloc&) {
        return kMediaNoMemory;
      }
      if (walk.first_ts == 0xFFFFFFFFu) walk.first_ts = head.timestamp;
    }
    // A timestamp that steps back does not lower last_ts: after 80, 120, 100 it is 120.
    if (head.video_length > 0 && (!walk.any_video || head.timestamp > walk.last_ts)) {
      walk.last_ts = head.timestamp;
      walk.any_video = true;
    }
    walk.position = end;
  }
  return 0;
}

// Walks on from where the last look ended and returns true only if at least one more whole frame
// is there. ReadFrame calls it when it reaches data_end_.
bool CVxrFile::GrowOpenPart() {
  if (!open_growing_ || open_growing_->done || !file_.IsOpen()) return false;
  GrowingPart& part = *open_growing_;
  // Asked before the size is taken: what a writer that has let go left is all there will be.
  const bool held = file_.HeldByWriter();
  VxrHeader header;
  const i64 size = file_.Size();
  if (size < 0 || !ReadAt(file_, 0, &header, sizeof header)) return false;
  // Closed meanwhile: its frames end where its index begins.
  const bool closed = header.index_offset >= kHeaderSize && (header.flags & kVxrFlagIndexed);
  const u64 end = closed && header.index_offset <= u64(size) ? header.index_offset : u64(size);
  const u64 before = part.walk.position;
  if (WalkFrames(file_, end, part.index, part.walk) != 0) return false;
  // Set after the walk, so the writer's last frames are still taken in by this call; later calls
  // return false at once.
  if (!held) part.done = true;
  // A frame that is only half written leaves the position where it was and is tried again at the
  // next look.
  if (part.walk.position == before) return false;
  data_end_ = u32(part.walk.position);
  ExtendCurrentPart(data_end_, part.walk.last_ts, part.walk.last_ts - part.walk.first_ts);
  return true;
}

// The output pointers may be null and are filled only on success.
int CVxrFile::CheckFile(const char* name, u32* length, u32* first, u32* last, u32* duration) {
  if (!name) return kMediaFailed;
  // Drops the walk of an earlier check, so that OpenPart does not treat a file finished since then
  // as growing.
  growing_.erase(name);
  File file;
  const FileError opened =
      file.Open(name, File::kRead, File::kShareRead, File::Disposition::OpenExisting);
  bool being_written = false;
  if (opened == FileError::Sharing) {
    if (file.OpenBesideWriter(name) != FileError::Ok || !file.HeldByWriter()) return kMediaFailed;
    being_written = true;
  } else if (opened != FileError::Ok) {
    return kMediaFailed;
  }
  VxrHeader header;
  if (!ReadExact(file, &header, sizeof header) || std::memcmp(header.magic, kMagic, 4) != 0)
    return kMediaFailed;
  VxrIndexHead index{};
  // A complete file needs the flag, an index offset behind the header and a readable index head
  // with its marker. The entry count is not checked here; SeekTime limits it.
  bool good = !being_written && header.index_offset >= kHeaderSize &&
              ReadAt(file, header.index_offset, &index, sizeof index) &&
              index.marker == kVxrIndexMarker && (header.flags & kVxrFlagIndexed);
  if (being_written) {
    // Another writer holds it: walked as it is, read as it grows, never repaired.
    auto part = std::make_shared<GrowingPart>();
    const i64 size = file.Size();
    if (size < 0 || WalkFrames(file, u64(size), part->index, part->walk) != 0) return kMediaFailed;
    // Without an indexed key frame there is nothing to seek to yet.
    if (part->index.empty()) return kMediaFailed;
    // Only this local copy changes, to supply the output values; the file is not touched.
    header.file_length = u32(part->walk.position);
    header.first_timestamp = part->walk.first_ts;
    header.last_timestamp = part->walk.last_ts;
    header.duration = part->walk.last_ts - part->walk.first_ts;
    // Shared with OpenPart, which looks it up by the same name and continues this walk.
    growing_[name] = std::move(part);
  } else if (!good) {
    // Cut off: walk the frames and write an index after the last whole one. Exclusive, so
    // no other reader or writer works on it meanwhile.
    file.Close();
    if (file.Open(name, File::kReadWrite, File::kShareNone, File::Disposition::OpenExisting) !=
        FileError::Ok)
      return kMediaFailed;
    // Size and header are read anew, because the file was not held between the two opens.
    i64 size = file.Size();
    if (size < 0 || !ReadAt(file, 0, &header, sizeof header)) return kMediaFailed;
    std::vector<VxrIndexEntry> entries;
    FrameWalk walk;
    if (int r = WalkFrames(file, u64(size), entries, walk); r != 0) return r;
    if (entries.empty()) return kMediaFailed;
    // Only a cut-off tail is cut: more than a frame's worth behind the stop is damage in the
    // middle, and the recording after it stays as it is.
    if (u64(size) - walk.position > walk.largest) return kMediaFailed;
    CIndexBuffer index(8200, 8192);
    for (const VxrIndexEntry& e : entries)
      if (!AddIndexEntry(index, e.timestamp, e.offset)) return kMediaNoMemory;
    // The index overwrites the tail. With the last whole frame ending at 100140, a size of 105140
    // and a largest frame of 20000, the 5000 bytes left count as a cut-off frame and the index
    // starts at 100140. The file is not shortened; bytes behind the index are simply outside
    // file_length.
    header.index_offset = u32(walk.position);
    header.flags |= kVxrFlagIndexed;
    header.first_timestamp = walk.first_ts;
    header.last_timestamp = walk.last_ts;
    header.duration = walk.last_ts - walk.first_ts;
    std::memset(header.zero + 32, 0, 32);
    if (!WriteIndexAndHeader(file, header, index)) return kMediaFailed;
  }
  if (length) *length = header.file_length;
  if (first) *first = header.first_timestamp;
  if (last) *last = header.last_timestamp;
  if (duration) *duration = header.duration;
  return 0;
}

int CVxrFile::OpenPart(u32 index) {
  // Returns before the current file is closed, so a reader at the end of the last part keeps it
  // open and can ask again.
  if (i64(index) >= parts_.GetCount()) return kMediaBadArgument;
  // Kept to compare the formats of the two parts below.
  VxrHeader previous = header_;
  CHeapString name;
  names_.GetNameAt(name, i32(index));
  file_.Close();
  if (!name.GetData()) return kMediaFailed;
  const auto growing = growing_.find(name.GetData());
  open_growing_ = growing != growing_.end() ? growing->second : nullptr;
  const FileError opened =
      open_growing_ ? file_.OpenBesideWriter(name.GetData())
                    : file_.Open(name.GetData(), File::kRead, File::kShareRead, File::Disposition::OpenExisting);
  if (opened != FileError::Ok) return kMediaFailed;
  VxrHeader header;
  if (!ReadExact(file_, &header, sizeof header)) {
    file_.Close();
    return kMediaFailed;
  }
  header_ = header;
  current_part_ = index;
  const AvFormat& a = header_.format;
  const AvFormat& b = previous.format;
  // Part 0 never counts as a change; any other part is compared with the one that was open before
  // it.
  format_changed_ = index != 0 && (a.width != b.width || a.height != b.height ||
                                   a.video_fourcc != b.video_fourcc ||
                                   a.audio_sample_rate != b.audio_sample_rate ||
                                   a.audio_channels != b.audio_channels ||
                                   a.audio_format != b.audio_format);
  has_video_ = (header_.flags & kVxrFlagVideo) ? 1 : 0;
  has_audio_ = (header_.flags & kVxrFlagAudio) ? 1 : 0;
  width_ = a.width;
  height_ = a.height;
  codec_ = FourCCToCodecByte(a.video_fourcc);
  i64 size = file_.Size();
  u64 end = size < 0 ? 0 : u64(size);
  // Frames end at the index. An offset of 0, left by an unfinished recording, makes the file size
  // the end instead.
  if (header_.index_offset >= kHeaderSize && header_.index_offset < end)
    end = header_.index_offset;
  data_end_ = u32(end < max_length_ ? end : max_length_);
  // Behind the walked position of a growing part there may be half a frame, so the file size
  // cannot be used.
  if (open_growing_) data_end_ = u32(open_growing_->walk.position);
  position_ = kHeaderSize;
  offset_after_frame_ = kHeaderSize;
  fresh_part_ = true;
  return 0;
}

int CVxrFile::ReadFrame(FrameBlock* block) {
  if (!block || !file_.IsOpen()) return kMediaFailed;
  // At the end of the frames a growing part is looked at again before the next part is opened. It
  // loops because the next part may hold no frames. A reader that has caught up with the writer of
  // the last part gets kMediaFailed and can call again later.
  while (position_ >= data_end_) {
    if (GrowOpenPart()) break;
    if (OpenPart(current_part_ + 1) != 0) return kMediaFailed;
  }
  FrameHead head;
  if (!ReadAt(file_, position_, &head, sizeof head)) return kMediaFailed;
  if (data_end_ - position_ < sizeof head) return kMediaFailed;
  const u32 left = data_end_ - position_ - u32(sizeof head);
  if (head.video_length < 0) return kMediaFailed;
  const u64 need = u64(u32(head.video_length)) + head.audio_length;
  // The lengths are checked before they decide an allocation, so a damaged head cannot ask for
  // more than the part holds or kMaxFrameBytes allows.
  if (need > left || need > kMaxFrameBytes) return kMediaFailed;
  // The block keeps its buffer between calls and replaces it only when too small. Pointer and
  // capacity are cleared first, so a failed allocation leaves an empty block instead of a freed
  // pointer.
  if (block->capacity < need || !block->data) {
    FreeFrameData(block->data);
    block->data = nullptr;
    block->capacity = 0;
    u8* data = AllocFrameData(need ? u32(need) : 1);
    if (!data) return kMediaNoMemory;
    block->data = data;
    block->capacity = need ? u32(need) : 1;
  }
  if (need && !ReadExact(file_, block->data, std::size_t(need))) return kMediaFailed;
  block->head = head;
  const u32 head_offset = position_;
  // Advanced only after the data was read, so a failed read leaves the position at the same frame.
  position_ += u32(sizeof head + need);

  // A head with kCodecNone says nothing about the codec and is no change.
  const bool differs = head.width != width_ || head.height != height_ ||
                       (head.codec != kCodecNone && head.codec != codec_);
  // The flag is raised by the frame that differs and lowered by the next one that does not. If
  // frame 10 goes from 352x288 to 704x576, it sets the flag and the new size, and frame 11 clears
  // the flag.
  if (!format_changed_) {
    if (differs) {
      format_changed_ = 1;
      width_ = head.width;
      height_ = head.height;
      if (head.codec != kCodecNone) {
        codec_ = head.codec;
        header_.format.video_fourcc = CodecByteToFourCC(head.codec);
      }
    }
  } else if (!differs && !fresh_part_) {
    // A change the part brought stays up for its first frame, so that the player sees it.
    format_changed_ = 0;
  }
  fresh_part_ = false;
  if (head.key_frame) last_key_ = {ToPlayTime(head.timestamp), current_part_, head_offset};
  offset_after_frame_ = position_;
  return 0;
}

// Places the reader on a key frame found through the index; the frame itself is read by the next
// ReadFrame.
int CVxrFile::SeekTime(u32 play_ms) {
  u32 part = 0;
  if (!ChoosePart(play_ms, part)) return kMediaBadArgument;
  if (part != current_part_ || !file_.IsOpen()) {
    if (OpenPart(part) != 0) return kMediaFailed;
  }
  if (!file_.IsOpen()) return kMediaFailed;
  u32 count = 0;
  if (open_growing_) {
    count = u32(open_growing_->index.size());
  } else {
    VxrIndexHead head;
    if (header_.index_offset < kHeaderSize || !ReadAt(file_, header_.index_offset, &head, sizeof head) ||
        head.marker != kVxrIndexMarker)
      return kMediaFailed;
    // No more entries than the file holds behind the head.
    i64 size = file_.Size();
    // With a size of 1000172 and the index at 1000140, 32 - 8 = 24 bytes leave room for 3 entries,
    // so a stored count of 500 is cut to 3.
    u64 room = size > i64(header_.index_offset) + 8 ? u64(size) - header_.index_offset - 8 : 0;
    count = head.count;
    if (count > room / sizeof(VxrIndexEntry)) count = u32(room / sizeof(VxrIndexEntry));
  }
  if (count == 0) return kMediaFailed;
  VxrIndexEntry entry{};
  // Leaves its result in entry, from the walk's index for a growing part and from the file
  // otherwise.
  auto read_entry = [&](u32 i) {
    if (open_growing_) {
      entry = open_growing_->index[i];
      return true;
    }
    return ReadAt(file_, i64(header_.index_offset) + 8 + i64(i) * 8, &entry, sizeof entry);
  };
  const i64 found = FindKeyEntry(count, play_ms, [&](u32 i, i64& time) {
    if (!read_entry(i)) return false;
    time = ToPlayTime(entry.timestamp);
    return true;
  });
  // Read again because the search may have looked at another entry last.
  if (found < 0 || !read_entry(u32(found))) return kMediaBadArgument;
  const u32 time = ToPlayTime(entry.timestamp);
  // An offset outside the frames would make ReadFrame take header or index bytes for a frame head.
  if (entry.offset < kHeaderSize || entry.offset >= data_end_) return kMediaFailed;
  position_ = entry.offset;
  last_key_ = {time, current_part_, entry.offset};
  return 0;
}

int CVxrFile::GetAvFormat(AvFormat* out) {
  if (!out) return kMediaBadArgument;
  *out = header_.format;
  // ReadFrame updates these from the frames, so they can be newer than the size in the header.
  out->width = width_;
  out->height = height_;
  return 0;
}

int CVxrFile::GetFileName(char* name, u32* offset) {
  if (name) CopyPartName(name);
  // The end of the last frame read, or the start of the frames in a newly opened part; a seek
  // within the part does not change it.
  if (offset) *offset = offset_after_frame_;
  return 0;
}

}  // namespace vx
