// The JPEG encoder against libjpeg-turbo compressing the same 4:2:0 planes at the same quality,
// in Mpixel/s; a ratio above 1 means ours is faster.
//   bench_jpeg_encode [quality [milliseconds per measurement]]
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "jpeg/jpeg_encoder.h"
#include "timing/mpixel_rate.h"

namespace {

using vx::bench::MpixelsPerSecond;

using vx::u8;


}  // namespace

int main(int argc, char** argv) {
  const int quality = argc > 1 ? std::atoi(argv[1]) : 80;
  const int ms = argc > 2 ? std::atoi(argv[2]) : 300;
  struct Size {
    int w, h;
  };
  tjhandle tj = tjInitCompress();
  if (!tj) return 1;
  std::printf("JPEG 4:2:0 encode at quality %d, Mpixel/s (best of 5)\n", quality);
  std::printf("%-10s %8s %8s %10s %10s %8s %8s\n", "size", "ours", "bytes", "turbo", "bytes", "ratio",
              "fastdct");
  for (Size s : {Size{352, 288}, Size{704, 576}, Size{1920, 1080}}) {
    const int w = s.w, h = s.h, cw = (w + 1) / 2, ch = (h + 1) / 2;
    const long pixels = static_cast<long>(w) * h;
    // A camera-like picture: smooth shading, edges and some noise.
    std::vector<u8> y(pixels), u(static_cast<std::size_t>(cw) * ch), v(u.size());
    unsigned seed = 5;
    for (int r = 0; r < h; ++r)
      for (int x = 0; x < w; ++x) {
        seed = seed * 1103515245 + 12345;
        y[static_cast<std::size_t>(r) * w + x] = static_cast<u8>(
            std::clamp(128 + 80 * std::sin(x / 37.0) * std::cos(r / 29.0) + ((x / 80 + r / 60) % 2 ? 25 : -25) +
                           static_cast<int>((seed >> 16) % 9) - 4, 0.0, 255.0));
      }
    for (int r = 0; r < ch; ++r)
      for (int x = 0; x < cw; ++x) {
        u[static_cast<std::size_t>(r) * cw + x] = static_cast<u8>(128 + 50 * std::sin(x / 23.0));
        v[static_cast<std::size_t>(r) * cw + x] = static_cast<u8>(128 + 50 * std::cos(r / 19.0));
      }
    std::vector<u8> out(static_cast<std::size_t>(pixels) * 2 + 65536);
    int ours_bytes = 0;
    const double ours = MpixelsPerSecond(
        [&] {
          ours_bytes = static_cast<int>(out.size());
          return vx::EncodeJpegFromYuv(y.data(), u.data(), v.data(), w, h, quality, w, cw, out.data(),
                                       &ours_bytes) == 0;
        },
        pixels, ms);
    unsigned long turbo_bytes = 0;
    auto turbo = [&](int flags) {
      return MpixelsPerSecond(
          [&] {
            const unsigned char* planes[3] = {y.data(), u.data(), v.data()};
            const int strides[3] = {w, cw, cw};
            unsigned char* buf = out.data();
            turbo_bytes = out.size();
            return tjCompressFromYUVPlanes(tj, planes, w, strides, h, TJSAMP_420, &buf, &turbo_bytes,
                                           quality, flags | TJFLAG_NOREALLOC) == 0;
          },
          pixels, ms);
    };
    const double peer = turbo(0);
    const double peer_fast = turbo(TJFLAG_FASTDCT);
    std::printf("%4dx%-5d %8.0f %8d %10.0f %10lu %8.2f %8.2f\n", w, h, ours, ours_bytes, peer,
                turbo_bytes, peer > 0 ? ours / peer : 0, peer_fast > 0 ? ours / peer_fast : 0);
  }
  tjDestroy(tj);
  return 0;
}
