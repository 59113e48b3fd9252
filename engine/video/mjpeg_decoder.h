// Motion JPEG through the JPEG decoder kit.
#pragma once

#include "kit/jpeg_kit.h"
#include "video/video_decoder.h"

namespace vx {

class CMjpegDecoder final : public CVideoDecoder {
 public:
  CMjpegDecoder() = default;
  ~CMjpegDecoder() override;
  CMjpegDecoder(const CMjpegDecoder&) = delete;
  CMjpegDecoder& operator=(const CMjpegDecoder&) = delete;

  // 4:2:0 as decoded; 4:2:2 reads as 4:2:0 through twice the chroma stride; 4:4:4, 4:4:0 and
  // grey pictures get 4:2:0 chroma planes of the decoder's own (grey: neutral 128).
  int Decode(const u8* data, i32 length, DecodedPicture* out, DecodeFlags flags) override;
  void Close() override;
  // Creates the kit with (width, height) as its largest picture (outside 16..4096: 2048).
  void SetSize(i32 width, i32 height) override;
  void GetSize(i32* width, i32* height) override;

 private:
  bool MakeChroma(const kit::JpegPicture& picture);

  kit::JpegAttributes attributes_ = {0, 0, 0, 0, 0, 0, 0};
  kit::JpegDecoder* kit_ = nullptr;
  i32 width_ = 0;
  i32 height_ = 0;
  // 4:2:0 chroma made from other samplings: U then V.
  u8* chroma_ = nullptr;
  std::size_t chroma_size_ = 0;
  i32 chroma_stride_ = 0;
};

}  // namespace vx
