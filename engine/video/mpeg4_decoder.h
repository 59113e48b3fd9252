// MPEG-4 Part 2 (Advanced Simple Profile) through xvidcore.
#pragma once

#include <cstddef>

#include "video/video_decoder.h"

namespace vx {

class CMpeg4Decoder final : public CVideoDecoder {
 public:
  CMpeg4Decoder();
  ~CMpeg4Decoder() override;
  CMpeg4Decoder(const CMpeg4Decoder&) = delete;
  CMpeg4Decoder& operator=(const CMpeg4Decoder&) = delete;

  // Decodes every picture in the buffer; 0 with the last one in `out`, -1 while no stream
  // header has set the size, when the buffer's last decode gave no picture, or on bad input.
  int Decode(const u8* data, i32 length, DecodedPicture* out, DecodeFlags flags) override;
  // The reference picture a stream with B-frames still holds (one at most), then -1.
  int Drain(DecodedPicture* out, DecodeFlags flags) override;
  // Only forgets the size: the instance stays and the next stream header sets it again.
  void Close() override;
  void SetSize(i32 width, i32 height) override {}
  void GetSize(i32* width, i32* height) override;

 private:
  void* instance_ = nullptr;
  i32 width_ = 0;
  i32 height_ = 0;
  // The input with zero padding behind it: the library reads whole words past the end.
  u8* input_ = nullptr;
  std::size_t input_capacity_ = 0;
};

}  // namespace vx
