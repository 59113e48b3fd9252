// H.264 through the H.264 decoder kit, with its de-interlacer and luma enhancement.
#pragma once

#include "kit/h264_kit.h"
#include "video/video_decoder.h"

namespace vx {

class CH264Decoder final : public CVideoDecoder {
 public:
  CH264Decoder();
  ~CH264Decoder() override;
  CH264Decoder(const CH264Decoder&) = delete;
  CH264Decoder& operator=(const CH264Decoder&) = delete;

  // -1 without a kit decoder, for null data or out, or a length below 1; otherwise 0 when at
  // least one picture of the buffer was put into `out` (the last one), else -1. With `enhance`
  // set, whole-frame pictures get the kit's luma enhancement.
  int Decode(const u8* data, i32 length, DecodedPicture* out, DecodeFlags flags) override;
  // The pictures the kit holds for reordering, one a call, as Decode gives them.
  int Drain(DecodedPicture* out, DecodeFlags flags) override;
  void Close() override;
  // A size above kMaxPictureDimension leaves no kit decoder and the size 0 x 0.
  void SetSize(i32 width, i32 height) override;
  void GetSize(i32* width, i32* height) override;

 private:
  int OutputPicture(DecodedPicture* out, int enhance);
  void FreeFieldState();

  i32 width_ = 0;
  i32 height_ = 0;
  // Frame planes of de-interlaced pictures: Y width x height x 2, U and V width x height / 2.
  u8* planes_[3] = {};
  i32 field_width_ = 0;  // the field size planes_ and the de-interlacer were made for
  i32 field_height_ = 0;
  kit::H264Decoder* kit_ = nullptr;
  kit::H264Attributes attributes_ = {0, 0, 0, 0, 0, 16, 0, 0};
  kit::H264Picture picture_ = {};
  kit::Deinterlacer* deinterlacer_ = nullptr;
  i32 deinterlace_luma_stride_ = 0;  // kit strides the de-interlacer was made for
  i32 deinterlace_chroma_stride_ = 0;
};

}  // namespace vx
