// CVxrFile: reader and writer of the suite's own .vxr record files. A file is a 140-byte
// header, the frames as they travel in the live stream (FrameHead, video bytes, audio bytes)
// and a key-frame index at the end. Offsets are u32, so a part stays below 2^31 bytes.
#pragma once

#include <cstddef>

#include "index_buffer.h"
#include "files/media_file.h"

namespace vx {

#pragma pack(push, 1)

struct VxrHeader {
  char magic[4];          // "QVEX"
  u32 file_length;        // 140 + frames (+ index once closed)
  u16 year;               // local time of creation
  u8 month;
  u8 day;
  u16 hour;
  u8 minute;
  u8 second;
  u32 duration;           // ms, last - first
  u32 first_timestamp;    // first video frame; 0xFFFFFFFF while none
  u32 last_timestamp;     // last video frame
  u32 flags;              // kVxrFlag*
  u32 index_offset;       // 0 until closed
  AvFormat format;        // rates filled in on closing
  u8 zero[64];
};

struct VxrIndexHead {
  u32 marker;             // kVxrIndexMarker
  u32 count;
};

struct VxrIndexEntry {
  u32 timestamp;          // of a key frame
  u32 offset;             // of its FrameHead
};

#pragma pack(pop)

static_assert(sizeof(VxrHeader) == 140);
static_assert(offsetof(VxrHeader, magic) == 0);
static_assert(offsetof(VxrHeader, file_length) == 4);
static_assert(offsetof(VxrHeader, year) == 8);
static_assert(offsetof(VxrHeader, month) == 10);
static_assert(offsetof(VxrHeader, day) == 11);
static_assert(offsetof(VxrHeader, hour) == 12);
static_assert(offsetof(VxrHeader, minute) == 14);
static_assert(offsetof(VxrHeader, second) == 15);
static_assert(offsetof(VxrHeader, duration) == 16);
static_assert(offsetof(VxrHeader, first_timestamp) == 20);
static_assert(offsetof(VxrHeader, last_timestamp) == 24);
static_assert(offsetof(VxrHeader, flags) == 28);
static_assert(offsetof(VxrHeader, index_offset) == 32);
static_assert(offsetof(VxrHeader, format) == 36);
static_assert(offsetof(VxrHeader, zero) == 76);
static_assert(sizeof(VxrIndexHead) == 8);
static_assert(sizeof(VxrIndexEntry) == 8);

constexpr u32 kVxrFlagIndexed = 1;
constexpr u32 kVxrFlagVideo = 2;
constexpr u32 kVxrFlagAudio = 4;
constexpr u32 kVxrIndexMarker = 0xDDDDDDDDu;
// The largest part: every offset, the index included, must fit an i32.
constexpr u32 kVxrMaxLength = 0x7FFFFFFFu;

class CVxrFile : public CMediaFile {
 public:
  explicit CVxrFile(void* owner);
  ~CVxrFile() override;

  int CheckFile(const char* name, u32* length, u32* first, u32* last, u32* duration) override;
  int OpenPart(u32 index) override;
  int SeekTime(u32 play_ms) override;
  int GetAvFormat(AvFormat* out) override;
  int ReadFrame(FrameBlock* block) override;
  int GetFileName(char* name, u32* offset) override;
  int OpenWrite(int index_flag, const char* path, char* name_out) override;
  int CloseWrite() override;
  int SetStreams(const AvFormat* format) override;
  int WriteFrame(const void* video, u32 video_length, const void* audio, u32 audio_length,
                 u32 timestamp, int key_frame, u32 width, u32 height) override;

  const VxrHeader& Header() const { return header_; }
  // The largest part (kVxrMaxLength); tests lower it to reach the limit with small files.
  void SetMaxLength(u32 bytes) { max_length_ = bytes; }
  bool IsWriting() const { return writing_ != 0; }

 private:
  static bool AddIndexEntry(CIndexBuffer& index, u32 timestamp, u32 offset);
  // The index (when it has entries) at the header's index offset, then the header at 0.
  static bool WriteIndexAndHeader(File& file, VxrHeader& header, const CIndexBuffer& index);
  void ResetWriter();

  VxrHeader header_{};
  VxrHeader declared_{};  // as SetStreams left it
  u32 width_ = 0;
  u32 height_ = 0;
  CIndexBuffer index_{8200, 8192};
  u32 video_bytes_ = 0;
  u32 audio_bytes_ = 0;
  u32 video_frames_ = 0;
  u32 index_flag_ = 0;
  u32 writing_ = 0;
  u32 offset_after_frame_ = 0;
  u8 codec_ = kCodecNone;
  u32 max_length_ = kVxrMaxLength;
  // Reading: position in the open part and where its frames end.
  u32 position_ = 0;
  u32 data_end_ = 0;
  bool fresh_part_ = false;  // no frame read yet from the open part
};

}  // namespace vx
