#include "mpeg4_decoder.h"

#include <xvid.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "kit/mpeg4_headers.h"

namespace vx {

namespace {

// The library reads its input in whole words and may look a few bytes past the end.
constexpr std::size_t kInputPadding = 64;

// Wider than any picture the library can decode (13-bit widths).
constexpr int kOutputStrideStandIn = 8192;
u8 output_stand_in;

// The library's global set-up writes shared function tables: once per process.
void InitialiseLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    xvid_gbl_init_t init{};
    init.version = XVID_VERSION;
    init.cpu_flags = 0;  // detect the processor's features
    xvid_global(nullptr, XVID_GBL_INIT, &init, nullptr);
  });
}

// One library call on `length` bytes at `at` (null with -1: the end of the stream); a stream
// header sets the size. The library's result.
int DecodeOnce(void* instance, i32& width, i32& height, u8* at, i32 length, xvid_dec_frame_t& frame,
               xvid_dec_stats_t& stats) {
  std::memset(&frame, 0, sizeof frame);
  std::memset(&stats, 0, sizeof stats);
  frame.version = XVID_VERSION;
  stats.version = XVID_VERSION;
  frame.general = XVID_LOWDELAY | (width == 0 || height == 0 ? XVID_DISCONTINUITY : 0);
  frame.output.csp = XVID_CSP_INTERNAL;
  // The library outputs only into a plane it deems large enough, even when it is about to
  // replace the pointer with its own picture's: give it a stand-in that passes the check.
  frame.output.plane[0] = &output_stand_in;
  frame.output.stride[0] = kOutputStrideStandIn;
  frame.bitstream = at;
  frame.length = length;
  const int result = xvid_decore(instance, XVID_DEC_DECODE, &frame, &stats);
  if (stats.type == XVID_TYPE_VOL) {
    width = stats.data.vol.width;
    height = stats.data.vol.height;
  }
  return result;
}

// 0 with the last call's picture in `out` (when not null) when it gave one.
int TakePicture(const xvid_dec_frame_t& frame, const xvid_dec_stats_t& stats, i32 width, i32 height,
                DecodedPicture* out) {
  // Only the buffer's last decode can be shown: an earlier one's planes may be gone.
  if (stats.type <= 0 || frame.output.plane[0] == &output_stand_in || !frame.output.plane[0] ||
      !frame.output.plane[1] || !frame.output.plane[2])
    return -1;
  if (!out) return 0;
  if (width <= 0 || height <= 0) return -1;
  *out = DecodedPicture{static_cast<const u8*>(frame.output.plane[0]),
                        static_cast<const u8*>(frame.output.plane[1]),
                        static_cast<const u8*>(frame.output.plane[2]),
                        width,
                        height,
                        frame.output.stride[0],
                        frame.output.stride[1]};
  return 0;
}

}  // namespace

CMpeg4Decoder::CMpeg4Decoder() {
  InitialiseLibrary();
  xvid_dec_create_t create{};
  create.version = XVID_VERSION;
  create.width = 0;  // the stream header sets the size
  create.height = 0;
  if (xvid_decore(nullptr, XVID_DEC_CREATE, &create, nullptr) == 0) instance_ = create.handle;
}

CMpeg4Decoder::~CMpeg4Decoder() {
  if (instance_) xvid_decore(instance_, XVID_DEC_DESTROY, nullptr, nullptr);
  std::free(input_);
}

void CMpeg4Decoder::Close() {
  width_ = 0;
  height_ = 0;
}

void CMpeg4Decoder::GetSize(i32* width, i32* height) {
  if (width) *width = width_;
  if (height) *height = height_;
}

int CMpeg4Decoder::Decode(const u8* data, i32 length, DecodedPicture* out, DecodeFlags) {
  if (!instance_ || !data || length <= 0) return -1;
  // A layer header too large is refused before the library sizes its pictures from it.
  if (kit::Mpeg4DeclaresSizeAbove(data, std::size_t(length), kMaxPictureDimension)) return -1;
  const std::size_t need = std::size_t(length) + kInputPadding;
  if (need > input_capacity_) {
    u8* grown = static_cast<u8*>(std::malloc(need));
    if (!grown) return -1;
    std::free(input_);
    input_ = grown;
    input_capacity_ = need;
  }
  std::memcpy(input_, data, std::size_t(length));
  std::memset(input_ + length, 0, kInputPadding);

  u8* at = input_;
  i32 left = length;
  xvid_dec_frame_t frame;
  xvid_dec_stats_t stats;
  for (;;) {
    const int used = DecodeOnce(instance_, width_, height_, at, left, frame, stats);
    // Nothing consumed is no picture (the record would otherwise be handed out unset).
    if (used <= 0) return used < 0 ? used : -1;
    left -= std::min(used, left);
    if (left <= 7) break;
    at += used;
  }
  return TakePicture(frame, stats, width_, height_, out);
}

int CMpeg4Decoder::Drain(DecodedPicture* out, DecodeFlags) {
  if (!instance_ || !out) return -1;
  xvid_dec_frame_t frame;
  xvid_dec_stats_t stats;
  // A negative length asks the library for the reference it keeps back for the B-frames that
  // might follow; it has none left after that, and a stream starting afresh is decoded as usual.
  if (DecodeOnce(instance_, width_, height_, nullptr, -1, frame, stats) < 0) return -1;
  return TakePicture(frame, stats, width_, height_, out);
}

CVideoDecoder* NewMpeg4Decoder() { return new (std::nothrow) CMpeg4Decoder; }

}  // namespace vx
