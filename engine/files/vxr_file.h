// CVxrFile: reader and writer of the suite's own .vxr record files. A file is a 140-byte
// header, the frames as they travel in the live stream (FrameHead, video bytes, audio bytes)
// and a key-frame index at the end. Offsets are u32, so a part stays below 2^31 bytes.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "index_buffer.h"
#include "files/media_file.h"
#include "files/vxr_records.h"

namespace vx {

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
  bool ReserveWriteRoom() override;

  const VxrHeader& Header() const { return header_; }
  // The largest part (kVxrMaxLength); tests lower it to reach the limit with small files.
  void SetMaxLength(u32 bytes) { max_length_ = bytes; }
  bool IsWriting() const { return writing_ != 0; }

 private:
  static bool AddIndexEntry(CIndexBuffer& index, u32 timestamp, u32 offset);
  // The index (when it has entries) at the header's index offset, then the header at 0.
  static bool WriteIndexAndHeader(File& file, VxrHeader& header, const CIndexBuffer& index);
  void ResetWriter();
  // A frame walk: from position, over whole frames.
  struct FrameWalk {
    u64 position = sizeof(VxrHeader);  // after the last whole frame
    u32 first_ts = 0xFFFFFFFFu;        // of the first indexed key frame
    u32 last_ts = 0;                   // the largest of a frame with video
    bool any_video = false;
    u64 largest = 0;  // the largest frame walked, head included
  };
  // Walks the whole frames from walk.position up to size (and the part limit), adding key
  // frames of more than 100 video bytes to index. 0, or kMediaNoMemory.
  int WalkFrames(File& file, u64 size, std::vector<VxrIndexEntry>& index, FrameWalk& walk) const;
  // A part another writer holds: read as it grows, sought through an index made in memory, the
  // file left as it is.
  struct GrowingPart {
    std::vector<VxrIndexEntry> index;
    FrameWalk walk;
    bool done = false;  // the writer let go: what is there is all
  };
  // The frames the writer added since the last look; false when none.
  bool GrowOpenPart();
  std::map<std::string, std::shared_ptr<GrowingPart>> growing_;  // by part name
  std::shared_ptr<GrowingPart> open_growing_;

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
