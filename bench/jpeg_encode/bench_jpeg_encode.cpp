// The JPEG encoder against libjpeg-turbo compressing the same 4:2:0 planes at the same quality:
// calls per second of each, in alternating pairs, and the ratio ours / libjpeg-turbo (above 1:
// ours is faster), against its default (integer) DCT and its fast DCT; beside each ratio the
// size and the PSNR against the source planes of both outputs, decoded by libjpeg-turbo.
//   bench_jpeg_encode [quality [milliseconds per side of a pair]]
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

#include "jpeg/jpeg_encoder.h"
#include "timing/paired.h"

namespace {

namespace bench = vx::bench;
using vx::u8;

struct Planes {
  std::vector<u8> y, u, v;
};

// PSNR in dB of the three planes together (the sum of squared errors over all their samples).
double Psnr(const Planes& a, const Planes& b) {
  double squares = 0;
  std::size_t samples = 0;
  for (auto [x, z] : {std::pair{&a.y, &b.y}, std::pair{&a.u, &b.u}, std::pair{&a.v, &b.v}}) {
    for (std::size_t i = 0; i < x->size(); ++i) {
      const double d = double((*x)[i]) - double((*z)[i]);
      squares += d * d;
    }
    samples += x->size();
  }
  if (squares == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * double(samples) / squares);
}

// The 4:2:0 planes of a JPEG of w x h, decoded by libjpeg-turbo; empty when it cannot be.
Planes DecodeToPlanes(const u8* jpeg, unsigned long bytes, int w, int h) {
  Planes p;
  tjhandle tj = tjInitDecompress();
  if (!tj) return p;
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  p.y.resize(std::size_t(w) * h);
  p.u.resize(std::size_t(cw) * ch);
  p.v.resize(p.u.size());
  unsigned char* planes[3] = {p.y.data(), p.u.data(), p.v.data()};
  int strides[3] = {w, cw, cw};
  if (tjDecompressToYUVPlanes(tj, jpeg, bytes, planes, w, strides, h, 0) != 0) p = {};
  tjDestroy(tj);
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  const int quality = argc > 1 ? std::atoi(argv[1]) : 80;
  const double seconds = bench::SideSeconds((argc > 2 ? std::atoi(argv[2]) : 300) / 1000.0);
  struct Size {
    int w, h;
  };
  tjhandle tj = tjInitCompress();
  if (!tj) return 1;
  std::printf("JPEG 4:2:0 encode at quality %d, %.2f s a side, %d pairs\n", quality, seconds,
              bench::Pairs());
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
    auto ours = [&] {
      return bench::CallsPerSecond(
          [&] {
            ours_bytes = static_cast<int>(out.size());
            return vx::EncodeJpegFromYuv(y.data(), u.data(), v.data(), w, h, quality, w, cw,
                                         out.data(), &ours_bytes) == 0;
          },
          seconds);
    };
    unsigned long turbo_bytes = 0;
    auto turbo = [&](int flags) {
      return bench::CallsPerSecond(
          [&] {
            const unsigned char* planes[3] = {y.data(), u.data(), v.data()};
            const int strides[3] = {w, cw, cw};
            unsigned char* buf = out.data();
            turbo_bytes = out.size();
            return tjCompressFromYUVPlanes(tj, planes, w, strides, h, TJSAMP_420, &buf, &turbo_bytes,
                                           quality, flags | TJFLAG_NOREALLOC) == 0;
          },
          seconds);
    };
    std::vector<double> ours_rates;
    const auto ratios = bench::AlternatedRatios(bench::Pairs(), [&] {
      ours_rates.push_back(ours() * pixels / 1e6);
      return ours_rates.back();
    }, [&] { return turbo(0) * pixels / 1e6; });
    const unsigned long default_bytes = turbo_bytes;
    // Both outputs again, each kept, decoded and compared with the source.
    const Planes source{y, u, v};
    const auto psnr_of = [&](bool turbo_side) {
      std::vector<u8> saved;
      if (turbo_side) {
        turbo(0);
        saved.assign(out.begin(), out.begin() + long(turbo_bytes));
      } else {
        ours();
        saved.assign(out.begin(), out.begin() + ours_bytes);
      }
      const Planes decoded = DecodeToPlanes(saved.data(), saved.size(), w, h);
      return decoded.y.empty() ? 0.0 : Psnr(source, decoded);
    };
    const double ours_psnr = psnr_of(false), turbo_psnr = psnr_of(true);
    char figure[160];
    std::snprintf(figure, sizeof figure, "JPEG %dx%d encode rate ours/libjpeg-turbo (>1: ours faster)",
                  w, h);
    std::printf("%dx%d: ours %.0f Mpixel/s (median), %d bytes, PSNR %.2f dB; libjpeg-turbo %lu bytes, "
                "PSNR %.2f dB (%+.2f dB ours - libjpeg-turbo, size ours/libjpeg-turbo %.3f)\n",
                w, h, bench::SpreadOf(ours_rates).median, ours_bytes, ours_psnr, default_bytes,
                turbo_psnr, ours_psnr - turbo_psnr, double(ours_bytes) / double(default_bytes));
    bench::PrintRatio(figure, ratios);
    // The same every run: one figure, for the table.
    std::snprintf(figure, sizeof figure,
                  "JPEG %dx%d PSNR dB ours-libjpeg-turbo, same quality (>0: ours closer)", w, h);
    bench::PrintRatio(figure, {ours_psnr - turbo_psnr});
    if (w == 1920) {
      std::snprintf(figure, sizeof figure,
                    "JPEG %dx%d encode rate ours/libjpeg-turbo fast DCT (>1: ours faster)", w, h);
      bench::PrintRatio(figure, bench::AlternatedRatios(bench::Pairs(), ours,
                                                         [&] { return turbo(TJFLAG_FASTDCT); }));
    }
  }
  tjDestroy(tj);
  return 0;
}
