// Each colour converter against libswscale doing the same conversion on the same picture, in
// Mpixel/s; a ratio above 1 means ours is faster. Also the scalar path, for reference.
//   bench_convert [width height [milliseconds per measurement]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "convert/colour_convert.h"
#include "timing/mpixel_rate.h"

namespace {

using vx::bench::MpixelsPerSecond;

using vx::ConvertOutput;
using vx::u8;

// Best of five runs, each repeating the work for about ms milliseconds.

struct Case {
  const char* name;
  ConvertOutput out;
  AVPixelFormat peer;  // AV_PIX_FMT_NONE: libswscale has no such output
  bool swap_chroma;    // YV12: the peer writes I420 with the chroma planes given the other way
};

}  // namespace

int main(int argc, char** argv) {
  const int w = argc > 2 ? std::atoi(argv[1]) : 1920;
  const int h = argc > 2 ? std::atoi(argv[2]) : 1080;
  const int ms = argc > 3 ? std::atoi(argv[3]) : 200;
  if (w < 16 || h < 2 || w % 2 || h % 2) {
    std::fprintf(stderr, "even sizes of at least 16 x 2 only\n");
    return 2;
  }
  const long pixels = static_cast<long>(w) * h;
  std::mt19937 rng(1);
  std::vector<u8> y(pixels), u(pixels / 4), v(pixels / 4);
  for (auto* p : {&y, &u, &v})
    for (auto& b : *p) b = static_cast<u8>(rng());

  const Case cases[] = {
      {"RGB555", ConvertOutput::kRgb555, AV_PIX_FMT_RGB555LE, false},
      {"RGB565", ConvertOutput::kRgb565, AV_PIX_FMT_RGB565LE, false},
      {"RGB24", ConvertOutput::kRgb24, AV_PIX_FMT_BGR24, false},
      {"RGB32", ConvertOutput::kRgb32, AV_PIX_FMT_BGR0, false},
      {"YUY2", ConvertOutput::kYuy2, AV_PIX_FMT_YUYV422, false},
      {"NV12", ConvertOutput::kNv12, AV_PIX_FMT_NV12, false},
      {"YV12", ConvertOutput::kYv12, AV_PIX_FMT_YUV420P, true},
      {"I420", ConvertOutput::kI420, AV_PIX_FMT_YUV420P, false},
      {"YVYU", ConvertOutput::kYvyu, AV_PIX_FMT_YVYU422, false},
      {"UYVY", ConvertOutput::kUyvy, AV_PIX_FMT_UYVY422, false},
      {"VYUY", ConvertOutput::kVyuy, AV_PIX_FMT_NONE, false},
  };
  std::printf("I420 %dx%d -> each output, Mpixel/s (best of 5)\n", w, h);
  std::printf("%-8s %10s %10s %12s %8s\n", "output", "ours", "scalar", "libswscale", "ratio");
  for (const Case& c : cases) {
    const int pitch = static_cast<int>(vx::ConvertRowBytes(c.out, w));
    std::vector<u8> dest(vx::ConvertDestinationBytes(c.out, w, h, pitch));
    auto run_path = [&](vx::ConvertPath path) {
      vx::ColourConverter f = vx::GetColourConverter(c.out, path);
      return MpixelsPerSecond([&] {
        f(y.data(), u.data(), v.data(), w, h, w, w / 2, dest.data(), pitch, false);
        return true;
      },
                              pixels, ms);
    };
    const double ours = run_path(vx::ConvertPath::kBest);
    const double scalar = run_path(vx::ConvertPath::kScalar);
    double peer = 0;
    if (c.peer != AV_PIX_FMT_NONE) {
      SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_YUV420P, w, h, c.peer, SWS_BILINEAR,
                                       nullptr, nullptr, nullptr);
      if (sws) {
        const u8* src[4] = {y.data(), c.swap_chroma ? v.data() : u.data(),
                            c.swap_chroma ? u.data() : v.data(), nullptr};
        const int src_stride[4] = {w, w / 2, w / 2, 0};
        u8* dst[4] = {dest.data(), nullptr, nullptr, nullptr};
        int dst_stride[4] = {pitch, 0, 0, 0};
        if (c.out == ConvertOutput::kNv12) {
          dst[1] = dest.data() + static_cast<long>(h) * pitch;
          dst_stride[1] = pitch;
        } else if (c.out == ConvertOutput::kYv12 || c.out == ConvertOutput::kI420) {
          dst[1] = dest.data() + static_cast<long>(h) * pitch;
          dst[2] = dst[1] + static_cast<long>(h / 2) * (pitch / 2);
          dst_stride[1] = dst_stride[2] = pitch / 2;
        }
        peer = MpixelsPerSecond([&] { return sws_scale(sws, src, src_stride, 0, h, dst, dst_stride) == h; },
                                pixels, ms);
        sws_freeContext(sws);
      }
    }
    if (peer > 0) {
      std::printf("%-8s %10.0f %10.0f %12.0f %8.2f\n", c.name, ours, scalar, peer, ours / peer);
    } else {
      std::printf("%-8s %10.0f %10.0f %12s %8s\n", c.name, ours, scalar, "n/a", "n/a");
    }
  }
  return 0;
}
