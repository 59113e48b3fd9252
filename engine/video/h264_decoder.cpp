#include "h264_decoder.h"

#include <algorithm>

#include "vx/memory.h"

namespace vx {

namespace {
constexpr int kEnhanceStrength = 40;
}

CH264Decoder::CH264Decoder() = default;

CH264Decoder::~CH264Decoder() { Close(); }

void CH264Decoder::FreeFieldState() {
  kit::DeinterlaceDestroy(deinterlacer_);
  deinterlacer_ = nullptr;
  for (u8*& plane : planes_) {
    LargeFree(plane);
    plane = nullptr;
  }
}

void CH264Decoder::Close() {
  width_ = 0;
  height_ = 0;
  kit::H264Destroy(kit_);
  kit_ = nullptr;
  FreeFieldState();
}

void CH264Decoder::SetSize(i32 width, i32 height) {
  if (kit_ && width == width_ && height == height_) return;
  kit::H264Destroy(kit_);
  kit_ = nullptr;
  if (width < 0 || height < 0 || width > kMaxPictureDimension || height > kMaxPictureDimension) {
    width_ = 0;
    height_ = 0;
    return;
  }
  attributes_[2] = u32(width / 16);
  attributes_[3] = u32(height / 16);
  kit_ = kit::H264Create(attributes_);
  width_ = width;
  height_ = height;
}

void CH264Decoder::GetSize(i32* width, i32* height) {
  if (width) *width = width_;
  if (height) *height = height_;
}

int CH264Decoder::Decode(const u8* data, i32 length, DecodedPicture* out, DecodeFlags flags) {
  if (!kit_ || !out || !data || length <= 0) return -1;
  bool shown = false;
  for (const u8* input = data;; input = nullptr) {
    const int r = kit::H264Decode(kit_, input, input ? length : 0, 0, 0, &picture_, 0);
    if (r == -1) break;
    if (r != 0) continue;
    // A newer kit picture replaces the one `out` may describe, so only the last one counts.
    shown = OutputPicture(out, flags.enhance) == 0;
  }
  return shown ? 0 : -1;
}

int CH264Decoder::Drain(DecodedPicture* out, DecodeFlags flags) {
  if (!kit_ || !out) return -1;
  // A first field gives no picture yet: its second field is the next one the kit hands out.
  while (kit::H264Drain(kit_, &picture_) == 0)
    if (OutputPicture(out, flags.enhance) == 0) return 0;
  return -1;
}

int CH264Decoder::OutputPicture(DecodedPicture* out, int enhance) {
  if (width_ == 0 || height_ == 0) {
    width_ = picture_.width;
    height_ = picture_.height;
  }
  if (picture_.field_kind == kit::kWholeFrame) {
    if (enhance) kit::H264Enhance(kit_, &picture_, kEnhanceStrength);
    // The current size may crop the coded picture, never reach past it.
    *out = DecodedPicture{picture_.y,
                          picture_.u,
                          picture_.v,
                          std::min(width_, picture_.width),
                          std::min(height_, picture_.height),
                          picture_.luma_stride,
                          picture_.chroma_stride};
    return 0;
  }

  // A field: the current size is that of one field. A field smaller than that would be read
  // past its end.
  if (picture_.width < width_ || picture_.height < height_) return -2;
  const std::size_t frame_area = std::size_t(width_) * std::size_t(height_) * 2;
  // Planes and de-interlacer are made for one field size: a new size (SetSize without Close,
  // or a size learned from the stream) makes them again instead of writing past them.
  if (planes_[0] && (field_width_ != width_ || field_height_ != height_)) FreeFieldState();
  if (!planes_[0]) {
    planes_[0] = static_cast<u8*>(LargeAlloc(frame_area));
    planes_[1] = static_cast<u8*>(LargeAlloc(frame_area / 4));
    planes_[2] = static_cast<u8*>(LargeAlloc(frame_area / 4));
    if (!planes_[0] || !planes_[1] || !planes_[2]) {
      FreeFieldState();
      return -2;
    }
    field_width_ = width_;
    field_height_ = height_;
  }
  if (deinterlacer_ && (deinterlace_luma_stride_ != picture_.luma_stride ||
                        deinterlace_chroma_stride_ != picture_.chroma_stride)) {
    kit::DeinterlaceDestroy(deinterlacer_);
    deinterlacer_ = nullptr;
  }
  if (!deinterlacer_) {
    if (kit::DeinterlaceCreate(0, &deinterlacer_, width_, height_, picture_.luma_stride,
                               picture_.chroma_stride, width_, width_ / 2) != 0)
      return -2;
    deinterlace_luma_stride_ = picture_.luma_stride;
    deinterlace_chroma_stride_ = picture_.chroma_stride;
  }
  kit::DeinterlaceProcess(deinterlacer_, planes_[0], planes_[1], planes_[2], picture_.y,
                          picture_.u, picture_.v, picture_.field_kind);
  if (picture_.field_kind != kit::kSecondField) return -2;
  *out = DecodedPicture{planes_[0], planes_[1], planes_[2], width_, height_ * 2, width_, width_ / 2};
  return 0;
}

CVideoDecoder* NewH264Decoder() { return new (std::nothrow) CH264Decoder; }

}  // namespace vx
