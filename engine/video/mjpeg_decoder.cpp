/*
 * Decodes JPEG pictures through the kit and describes each as 4:2:0 planes. SetSize has to come
 * first, since it creates the kit that Decode needs; Close drops the kit and the size. Decode
 * passes the kit's own planes on where a stride can express 4:2:0, and otherwise has MakeChroma
 * average the chroma into chroma_. That buffer is reused, so converted planes hold only until the
 * next conversion.
 */
#include "mjpeg_decoder.h"

#include <algorithm>
#include <cstring>

#include "vx/memory.h"

namespace vx {

namespace {

// Averages the source chroma over each 2 x 2 luma block: source chroma sample (x / kH, y / kV)
// covers luma pixel (x, y). Samples past the plane's edge repeat the last one.
template <int kH, int kV>
void Downsample(const u8* src, i32 src_stride, i32 src_width, i32 src_height, u8* dst,
                i32 dst_stride, i32 dst_width, i32 dst_height) {
  for (i32 oy = 0; oy < dst_height; ++oy) {
    // With kV = 1 the two rows are 2 * oy and 2 * oy + 1; with kV = 2 both come to oy, so the
    // average is horizontal only. At an odd width of 5, output column 2 wants columns 4 and 5 and
    // reads 4 twice.
    const i32 y0 = std::min(2 * oy / kV, src_height - 1);
    const i32 y1 = std::min((2 * oy + 1) / kV, src_height - 1);
    const u8* r0 = src + std::size_t(y0) * src_stride;
    const u8* r1 = src + std::size_t(y1) * src_stride;
    u8* o = dst + std::size_t(oy) * dst_stride;
    for (i32 ox = 0; ox < dst_width; ++ox) {
      const i32 x0 = std::min(2 * ox / kH, src_width - 1);
      const i32 x1 = std::min((2 * ox + 1) / kH, src_width - 1);
      o[ox] = u8((r0[x0] + r0[x1] + r1[x0] + r1[x1] + 2) >> 2);
    }
  }
}

}  // namespace

CMjpegDecoder::~CMjpegDecoder() {
  kit::JpegDestroy(kit_);
  LargeFree(chroma_);
}

void CMjpegDecoder::SetSize(i32 width, i32 height) {
  // The same size keeps the running kit; after Close kit_ is null, so even an unchanged size
  // creates a new one.
  if (kit_ && width == width_ && height == height_) return;
  kit::JpegDestroy(kit_);
  attributes_[2] = u32(width);
  attributes_[3] = u32(height);
  kit_ = kit::JpegCreate(attributes_);
  width_ = width;
  height_ = height;
}

void CMjpegDecoder::GetSize(i32* width, i32* height) {
  if (width) *width = width_;
  if (height) *height = height_;
}

void CMjpegDecoder::Close() {
  width_ = 0;
  height_ = 0;
  kit::JpegDestroy(kit_);
  kit_ = nullptr;
}

bool CMjpegDecoder::MakeChroma(const kit::JpegPicture& pic) {
  const i32 cw = (pic.width + 1) / 2, ch = (pic.height + 1) / 2;
  // Rounds up to a multiple of 32: a 352-wide picture has cw = 176 and a stride of 192.
  const i32 stride = (cw + 31) & ~31;
  const std::size_t plane = std::size_t(stride) * std::size_t(ch);
  if (2 * plane > chroma_size_) {
    LargeFree(chroma_);
    chroma_ = static_cast<u8*>(LargeAlloc(2 * plane));
    // A failed allocation leaves the size at 0, so the next picture tries again instead of writing
    // through null.
    chroma_size_ = chroma_ ? 2 * plane : 0;
    if (!chroma_) return false;
  }
  chroma_stride_ = stride;
  u8* u = chroma_;
  u8* v = chroma_ + plane;
  switch (pic.sampling) {
    case kit::kSamplingGrey:
      std::memset(chroma_, 128, 2 * plane);
      return true;
    case kit::kSampling444:
      Downsample<1, 1>(pic.u, pic.chroma_stride, pic.width, pic.height, u, stride, cw, ch);
      Downsample<1, 1>(pic.v, pic.chroma_stride, pic.width, pic.height, v, stride, cw, ch);
      return true;
    case kit::kSampling440: {
      const i32 src_height = (pic.height + 1) / 2;
      Downsample<1, 2>(pic.u, pic.chroma_stride, pic.width, src_height, u, stride, cw, ch);
      Downsample<1, 2>(pic.v, pic.chroma_stride, pic.width, src_height, v, stride, cw, ch);
      return true;
    }
    default:
      return false;
  }
}

int CMjpegDecoder::Decode(const u8* data, i32 length, DecodedPicture* out, DecodeFlags flags) {
  if (!kit_ || !out) return -1;
  kit::JpegPicture pic{};
  const int r = kit::JpegDecode(kit_, data, length, 0, 0, &pic, 0);
  if (r != 0) return r;
  if (pic.sampling > kit::kSamplingGrey || pic.sampling < 0) return -1;
  // With no size declared, the first decoded picture sets it, and it stays until SetSize or Close:
  // larger pictures after it are cropped to it.
  if (width_ <= 0 || height_ <= 0) {
    width_ = pic.width;
    height_ = pic.height;
  }
  if (width_ <= 0 || height_ <= 0) return -1;

  const u8* u = pic.u;
  const u8* v = pic.v;
  i32 chroma_stride = pic.chroma_stride;
  switch (pic.sampling) {
    case kit::kSampling420:
      break;
    case kit::kSampling422:
      // Every second chroma row: the picture reads as 4:2:0 without a copy.
      chroma_stride *= 2;
      break;
    default:
      if (!MakeChroma(pic)) return -1;
      u = chroma_;
      // V starts where MakeChroma put it, one plane of stride times rounded-up half height after
      // U, so the two formulas must stay the same.
      v = chroma_ + std::size_t(chroma_stride_) * std::size_t((pic.height + 1) / 2);
      chroma_stride = chroma_stride_;
      break;
  }
  // The current size may crop the picture, never reach past it.
  *out = DecodedPicture{pic.y, u, v, std::min(width_, pic.width), std::min(height_, pic.height),
                        pic.luma_stride, chroma_stride};
  return 0;
}

CVideoDecoder* NewMjpegDecoder() { return new (std::nothrow) CMjpegDecoder; }

}  // namespace vx
