// CWaveRiffFile: reads and writes RIFF WAVE files (little-endian): "RIFF"/"WAVE" holding "fmt "
// (16 bytes for PCM, else 18 plus the extra bytes its last field counts), "fact" (a u32 written
// as 0xFFFFFFFF and set to 0 on close) and "data". A file that cannot be opened for reading is
// looked up as a built-in resource of that name, of type "WAVE", then "WAV".
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vx/file.h"
#include "vx/sound.h"
#include "vx/types.h"

namespace vx {

// The results, as the COM codes the callers compare with.
constexpr i32 kWaveOk = 0;
constexpr i32 kWaveFail = static_cast<i32>(0x80004005);           // E_FAIL
constexpr i32 kWaveInvalidArg = static_cast<i32>(0x80070057);     // E_INVALIDARG
constexpr i32 kWaveNotInitialized = static_cast<i32>(0x800401F0); // CO_E_NOTINITIALIZED

class CWaveRiffFile {
 public:
  enum Mode { kRead = 1, kWrite = 2 };

  CWaveRiffFile() = default;
  ~CWaveRiffFile();
  CWaveRiffFile(const CWaveRiffFile&) = delete;
  CWaveRiffFile& operator=(const CWaveRiffFile&) = delete;

  // Mode 1 reads (format may be null), any other mode creates the file for writing with format
  // (18 bytes plus extra_size bytes for a tag other than 1). kWaveOk or a failure; on a
  // failure nothing stays open.
  i32 Open(const char* name, const WaveFormatEx* format, int mode);
  // The same for a wide name (the client's texts), opened as its UTF-8 path.
  i32 OpenWide(const char16_t* name, const WaveFormatEx* format, int mode);
  // Appends to the data chunk; the count written goes to *written.
  i32 Write(u32 length, const u8* data, u32* written);
  // Reads on from the data chunk, at most length bytes and never past its end; the count
  // read (0 at the end) goes to *read.
  i32 Read(u32 length, u8* buffer, u32* read);
  // Back to the start of the data (reading); a new empty data chunk is not made again.
  i32 Reset();
  // Writing: fixes the sizes and sets fact to 0. Idempotent.
  void Close();

  bool IsOpen() const { return mode_ != 0; }
  // The format record: 18 bytes (extra size 0) for PCM, 18 + extra bytes otherwise; null
  // when nothing is open.
  const WaveFormatEx* format() const;
  const std::vector<u8>& format_bytes() const { return format_; }
  // Bytes of the data chunk (reading) or written so far.
  u32 data_size() const { return data_size_; }
  // The data offset in the file (reading), for tests and the alarm player.
  u64 data_offset() const { return data_offset_; }

  // Parses a whole WAVE image in memory (what Open does after reading the file or resource).
  i32 OpenMemory(std::vector<u8> image);

 private:
  i32 OpenRead(const char* name);
  i32 OpenWrite(const char* name, const WaveFormatEx* format);
  i32 ParseImage();
  bool ReadAt(u64 offset, void* out, u32 length);
  bool Flush();

  int mode_ = 0;
  std::vector<u8> format_;
  File file_;
  std::vector<u8> image_;     // a resource or memory image being read
  bool from_memory_ = false;
  u64 file_size_ = 0;
  u64 data_offset_ = 0;
  u32 data_size_ = 0;
  u32 data_read_ = 0;
  u64 fact_offset_ = 0;
  std::vector<u8> buffer_;    // write buffer
};

}  // namespace vx
