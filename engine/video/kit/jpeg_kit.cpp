#include "kit/jpeg_kit.h"

#include <turbojpeg.h>

#include <new>

#include "vx/memory.h"

namespace vx::kit {

struct JpegDecoder {
  tjhandle tj = nullptr;
  i32 max_width = 0;
  i32 max_height = 0;
  u8* planes = nullptr;  // Y, U, V one after another
  std::size_t planes_size = 0;
};

namespace {

i32 Maximum(u32 word) { return word >= 16 && word <= 4096 ? i32(word) : 2048; }

i32 Align32(i32 v) { return (v + 31) & ~31; }

// After a failed call the library's handle can report a later header as read without filling it
// in: start again with a fresh handle.
int Fail(JpegDecoder* d, int result) {
  tjDestroy(d->tj);
  d->tj = tjInitDecompress();
  return result;
}

}  // namespace

JpegDecoder* JpegCreate(const JpegAttributes& attributes) {
  auto* d = new (std::nothrow) JpegDecoder;
  if (!d) return nullptr;
  d->tj = tjInitDecompress();
  if (!d->tj) {
    delete d;
    return nullptr;
  }
  d->max_width = Maximum(attributes[2]);
  d->max_height = Maximum(attributes[3]);
  return d;
}

int JpegDecode(JpegDecoder* d, const u8* data, i32 length, u32, u32, JpegPicture* pic, u32) {
  if (!d || !d->tj || !data || length <= 0 || !pic) return -1;
  int width = 0, height = 0, subsampling = -1, colourspace = -1;
  if (tjDecompressHeader3(d->tj, data, static_cast<unsigned long>(length), &width, &height,
                          &subsampling, &colourspace) != 0 ||
      width < 1 || height < 1)
    return Fail(d, -1);
  // The maximum bounds every allocation below.
  if (width > d->max_width || height > d->max_height) return -2;

  i32 code;
  switch (subsampling) {
    case TJSAMP_420: code = kSampling420; break;
    case TJSAMP_422: code = kSampling422; break;
    case TJSAMP_444: code = kSampling444; break;
    case TJSAMP_440: code = kSampling440; break;
    case TJSAMP_GRAY: code = kSamplingGrey; break;
    default: code = kSamplingFailed; break;
  }
  // Only YCbCr and grey pictures have planes the player can show as YUV.
  if (code == kSamplingFailed || colourspace == TJCS_RGB || colourspace == TJCS_CMYK ||
      colourspace == TJCS_YCCK) {
    *pic = JpegPicture{nullptr, nullptr, nullptr, width, height, 0, 0, kSamplingFailed};
    return 0;
  }

  // libjpeg-turbo pads the planes to whole chroma samples (a 321 x 241 picture in 4:2:0 has a
  // 322 x 242 luma plane): size them as it writes them.
  const i32 luma_stride = Align32(tjPlaneWidth(0, width, subsampling));
  const i32 luma_rows = tjPlaneHeight(0, height, subsampling);
  const i32 chroma_width = code == kSamplingGrey ? 0 : tjPlaneWidth(1, width, subsampling);
  const i32 chroma_rows = code == kSamplingGrey ? 0 : tjPlaneHeight(1, height, subsampling);
  const i32 chroma_stride = Align32(chroma_width);
  if (luma_stride <= 0 || luma_rows <= 0 || chroma_width < 0 || chroma_rows < 0) return -1;
  const std::size_t luma_size = std::size_t(luma_stride) * std::size_t(luma_rows);
  const std::size_t chroma_size = std::size_t(chroma_stride) * std::size_t(chroma_rows);
  const std::size_t need = luma_size + 2 * chroma_size;
  if (need > d->planes_size) {
    LargeFree(d->planes);
    d->planes = static_cast<u8*>(LargeAlloc(need));
    d->planes_size = d->planes ? need : 0;
    if (!d->planes) return -1;
  }
  u8* planes[3] = {d->planes, d->planes + luma_size, d->planes + luma_size + chroma_size};
  int strides[3] = {luma_stride, chroma_stride, chroma_stride};
  if (code == kSamplingGrey) planes[1] = planes[2] = nullptr;
  // A damaged picture still decodes (libjpeg-turbo warns and fills what is missing); only an
  // error is a failure. The scan limit keeps crafted progressive pictures from taking forever.
  if (tjDecompressToYUVPlanes(d->tj, data, static_cast<unsigned long>(length), planes, width,
                              strides, height, TJFLAG_LIMITSCANS) != 0 &&
      tjGetErrorCode(d->tj) != TJERR_WARNING)
    return Fail(d, -1);
  *pic = JpegPicture{planes[0], planes[1], planes[2], width, height, luma_stride, chroma_stride,
                     code};
  return 0;
}

void JpegDestroy(JpegDecoder* d) {
  if (!d) return;
  tjDestroy(d->tj);
  LargeFree(d->planes);
  delete d;
}

}  // namespace vx::kit
