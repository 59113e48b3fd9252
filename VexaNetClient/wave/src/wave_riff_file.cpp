/*
 * Reads and writes WAVE files through one object whose mode_ decides which calls are accepted.
 * Reading parses the chunks once into a format record and a window onto the data, and ReadAt then
 * serves both files and memory images. Writing puts out a header with placeholder sizes, gathers
 * data in a buffer and fills in the sizes in Close, so a written file is complete only after Close
 * or destruction.
 */
#include "wave/wave_riff_file.h"

#include <algorithm>
#include <cstring>

#include "vx/bytes.h"
#include "vx/code_page.h"
#include "vx/resource.h"

namespace vx {

namespace {

constexpr u32 kWriteBuffer = 16384;
// The data chunk may not carry the file past what the 32-bit RIFF size can describe.
constexpr u64 kMaxFileBytes = 0xFFFFFFFFull;

// Writes exactly four characters and no terminator, so short names need their padding, as in "fmt
// ".
void PutId(std::vector<u8>& out, const char* id) {
  for (int i = 0; i < 4; ++i) out.push_back(u8(id[i]));
}

}  // namespace

CWaveRiffFile::~CWaveRiffFile() { Close(); }

// The pointer refers to format_ itself, so it lasts only until the next open changes that vector.
const WaveFormatEx* CWaveRiffFile::format() const {
  return format_.size() >= sizeof(WaveFormatEx) ? reinterpret_cast<const WaveFormatEx*>(format_.data())
                                               : nullptr;
}

i32 CWaveRiffFile::OpenWide(const char16_t* name, const WaveFormatEx* format, int mode) {
  if (!name) return kWaveInvalidArg;
  return Open(WideToUtf8(name).c_str(), format, mode);
}

i32 CWaveRiffFile::Open(const char* name, const WaveFormatEx* format, int mode) {
  // Finishes a file still being written, sizes included, before the members are used for the next
  // one.
  Close();
  return mode == kRead ? OpenRead(name) : OpenWrite(name, format);
}

i32 CWaveRiffFile::OpenRead(const char* name) {
  if (!name) return kWaveInvalidArg;
  if (file_.Open(name, File::kRead, File::kShareRead, File::Disposition::OpenExisting) ==
      FileError::Ok) {
    const i64 size = file_.Size();
    if (size < 0) {
      file_.Close();
      return kWaveFail;
    }
    file_size_ = static_cast<u64>(size);
    from_memory_ = false;
    mode_ = kRead;
    const i32 result = ParseImage();
    if (result != kWaveOk) {
      Close();
      // Close leaves format_ alone, so a half-parsed record is cleared here to make format()
      // return null after a failure.
      format_.clear();
    }
    return result;
  }
  // Reached only when the file could not be opened; one that opens but does not parse fails
  // without this lookup.
  for (const char* type : {"WAVE", "WAV"}) {
    const ResourceEntry* entry = FindNamedResource(type, name);
    if (!entry) continue;
    if (entry->size == 0) return kWaveFail;
    return OpenMemory(std::vector<u8>(entry->data, entry->data + entry->size));
  }
  return kWaveFail;
}

// The image is taken by value, so the Close below, which empties image_, cannot touch it.
i32 CWaveRiffFile::OpenMemory(std::vector<u8> image) {
  Close();
  image_ = std::move(image);
  file_size_ = image_.size();
  from_memory_ = true;
  mode_ = kRead;
  const i32 result = ParseImage();
  if (result != kWaveOk) {
    Close();
    format_.clear();
  }
  return result;
}

bool CWaveRiffFile::ReadAt(u64 offset, void* out, u32 length) {
  // Comparing with the space left avoids overflow in offset + length: in a 100-byte file, 8 bytes
  // at 96 fail because 8 > 4.
  if (offset > file_size_ || length > file_size_ - offset) return false;
  if (from_memory_) {
    std::memcpy(out, image_.data() + offset, length);
    return true;
  }
  return file_.Seek(static_cast<i64>(offset)) == static_cast<i64>(offset) &&
         file_.Read(out, length) == static_cast<i64>(length);
}

i32 CWaveRiffFile::ParseImage() {
  u8 head[12];
  if (!ReadAt(0, head, 12) || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "WAVE", 4) != 0) {
    return kWaveFail;
  }
  // The RIFF size does not count its own first 8 bytes. A file shorter than it claims is searched
  // only up to its real end.
  const u64 riff_end = std::min<u64>(8 + u64{Le32(head + 4)}, file_size_);
  // Offsets of the first "fmt " and "data" chunks among the RIFF's children, and their sizes.
  u64 fmt_at = 0, data_at = 0;
  u32 fmt_size = 0, data_size = 0;
  // An offset of 0 can mean "not found" because chunk contents begin at 20 or later.
  for (u64 at = 12; at + 8 <= riff_end && (fmt_at == 0 || data_at == 0);) {
    u8 chunk[8];
    if (!ReadAt(at, chunk, 8)) break;
    const u32 size = Le32(chunk + 4);
    if (fmt_at == 0 && std::memcmp(chunk, "fmt ", 4) == 0) {
      fmt_at = at + 8;
      fmt_size = size;
    } else if (data_at == 0 && std::memcmp(chunk, "data", 4) == 0) {
      data_at = at + 8;
      data_size = size;
    }
    // An odd chunk is followed by a pad byte its size leaves out: size 5 at offset 12 puts the
    // next chunk at 26. The 64-bit sum cannot wrap on a huge size.
    at += 8 + u64{size} + (size & 1);
  }
  if (fmt_at == 0 || fmt_size < 16 || fmt_at + fmt_size > file_size_) return kWaveFail;
  // Only 16 bytes are read into these 18, so the extra size stays 0 for PCM and for a 16-byte
  // chunk of another tag.
  format_.assign(sizeof(WaveFormatEx), 0);
  if (!ReadAt(fmt_at, format_.data(), 16)) return kWaveFail;
  const u16 tag = Le16(format_.data());
  if (tag != kWaveFormatPcm && fmt_size >= 18) {
    u8 extra_size[2];
    if (!ReadAt(fmt_at + 16, extra_size, 2)) return kWaveFail;
    const u16 extra = Le16(extra_size);
    // The extra bytes must lie inside the chunk.
    if (u32{extra} > fmt_size - 18) return kWaveFail;
    format_.resize(sizeof(WaveFormatEx) + extra);
    std::memcpy(format_.data() + 16, extra_size, 2);
    if (extra && !ReadAt(fmt_at + 18, format_.data() + 18, extra)) return kWaveFail;
  }
  if (data_at == 0) return kWaveFail;
  data_offset_ = data_at;
  // A cut-off file holds less than its chunk claims.
  data_size_ = static_cast<u32>(std::min<u64>(data_size, file_size_ - std::min(file_size_, data_at)));
  data_read_ = 0;
  return kWaveOk;
}

i32 CWaveRiffFile::Reset() {
  if (mode_ != kRead) return mode_ == 0 ? kWaveNotInitialized : kWaveOk;
  data_read_ = 0;
  return kWaveOk;
}

i32 CWaveRiffFile::Read(u32 length, u8* buffer, u32* read) {
  if (mode_ != kRead) return kWaveNotInitialized;
  if (!buffer || !read) return kWaveInvalidArg;
  // data_read_ does not exceed data_size_, so the subtraction cannot wrap. At the end take is 0,
  // which succeeds with a count of 0.
  const u32 take = std::min(length, data_size_ - data_read_);
  *read = 0;
  // A failed read leaves the position where it was and the count at 0.
  if (take && !ReadAt(data_offset_ + data_read_, buffer, take)) return kWaveFail;
  data_read_ += take;
  *read = take;
  return kWaveOk;
}

i32 CWaveRiffFile::OpenWrite(const char* name, const WaveFormatEx* format) {
  if (!name || !format) return kWaveInvalidArg;
  if (file_.Open(name, File::kReadWrite, File::kShareRead, File::Disposition::CreateAlways) !=
      FileError::Ok) {
    return kWaveFail;
  }
  // For PCM, just the first 16 bytes of the caller's record are used; format_ is then filled up to
  // 18 with zeros.
  const u32 fmt_bytes = format->format_tag == kWaveFormatPcm
                            ? kWaveFormatPcmBytes
                            : static_cast<u32>(sizeof(WaveFormatEx)) + format->extra_size;
  format_.assign(reinterpret_cast<const u8*>(format), reinterpret_cast<const u8*>(format) + fmt_bytes);
  if (format->format_tag == kWaveFormatPcm) format_.resize(sizeof(WaveFormatEx), 0);

  std::vector<u8> head;
  PutId(head, "RIFF");
  // This size and the data size below are placeholders that Close overwrites.
  AppendLe32(head, 0);
  PutId(head, "WAVE");
  PutId(head, "fmt ");
  AppendLe32(head, fmt_bytes);
  head.insert(head.end(), reinterpret_cast<const u8*>(format),
              reinterpret_cast<const u8*>(format) + fmt_bytes);
  if (fmt_bytes & 1) head.push_back(0);
  PutId(head, "fact");
  AppendLe32(head, 4);
  fact_offset_ = head.size();
  AppendLe32(head, 0xFFFFFFFFu);
  PutId(head, "data");
  AppendLe32(head, 0);
  // For PCM the fact value lands at 44 and the data at 56.
  data_offset_ = head.size();
  if (!file_.Write(head.data(), head.size())) {
    file_.Close();
    RemoveFile(name);
    format_.clear();
    return kWaveFail;
  }
  data_size_ = 0;
  buffer_.clear();
  buffer_.reserve(kWriteBuffer);
  // Set last, so that a failure above leaves the object closed and Close does not try to patch a
  // header.
  mode_ = kWrite;
  return kWaveOk;
}

bool CWaveRiffFile::Flush() {
  if (buffer_.empty()) return true;
  const bool ok = file_.Write(buffer_.data(), buffer_.size());
  // Cleared even when the write failed, so those bytes are not tried again.
  buffer_.clear();
  return ok;
}

i32 CWaveRiffFile::Write(u32 length, const u8* data, u32* written) {
  if (mode_ != kWrite) return kWaveNotInitialized;
  if (!data || !written) return kWaveInvalidArg;
  *written = 0;
  // The extra 1 keeps room for the pad byte. A block that would not fit is refused whole, before
  // any of it is buffered.
  if (data_offset_ + data_size_ + length + 1 > kMaxFileBytes) return kWaveFail;
  for (u32 done = 0; done < length;) {
    // With 16000 bytes buffered, a call with 1000 takes 384, flushes, then buffers the other 616.
    const u32 part = std::min<u32>(length - done, kWriteBuffer - static_cast<u32>(buffer_.size()));
    buffer_.insert(buffer_.end(), data + done, data + done + part);
    done += part;
    // Flushing as soon as the buffer is full leaves room for the next pass; with none, part would
    // be 0 and the loop would not end. The part whose flush fails is not counted.
    if (buffer_.size() == kWriteBuffer && !Flush()) return kWaveFail;
    *written = done;
    data_size_ += part;
  }
  return kWaveOk;
}

void CWaveRiffFile::Close() {
  if (mode_ == kWrite) {
    // The buffered data and the pad byte must go out first, while the file position is still at
    // the end; the seeks below move it. After one failure the remaining steps are skipped.
    bool ok = Flush();
    if (data_size_ & 1) ok = ok && file_.Write("", 1);  // chunks end on an even offset
    const u64 end = data_offset_ + data_size_ + (data_size_ & 1);
    u8 v[4];
    // With a 56-byte PCM header and 101 data bytes, a pad byte makes end 158, so the RIFF size is
    // 150 while the data size stays 101.
    PutLe32(v, static_cast<u32>(end - 8));
    ok = ok && file_.Seek(4) == 4 && file_.Write(v, 4);
    PutLe32(v, data_size_);
    ok = ok && file_.Seek(static_cast<i64>(data_offset_ - 4)) >= 0 && file_.Write(v, 4);
    PutLe32(v, 0);
    ok = ok && file_.Seek(static_cast<i64>(fact_offset_)) >= 0 && file_.Write(v, 4);
    (void)ok;  // nothing to tell a closing caller; the header keeps what could be written
  }
  file_.Close();
  image_.clear();
  image_.shrink_to_fit();
  buffer_.clear();
  from_memory_ = false;
  // With the mode back at 0, another Close skips the header work.
  mode_ = 0;
  file_size_ = data_offset_ = fact_offset_ = 0;
  data_read_ = 0;
}

}  // namespace vx
