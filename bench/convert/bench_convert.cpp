// Each colour converter against libswscale doing the same conversion on the same picture, in
// alternating pairs: the ratio of rates ours / libswscale (above 1: ours is faster). The peer is
// libswscale with the fastest flags that give our bytes (the closest bytes where none does).
// Also the scalar path's rate, for reference.
//   bench_convert [width height [milliseconds per side of a pair]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "convert/colour_convert.h"
#include "timing/mpixel_rate.h"
#include "timing/paired.h"

namespace {

namespace bench = vx::bench;
using vx::bench::MpixelsPerSecond;

using vx::ConvertOutput;
using vx::u8;

// One row of the run: the converter output and the libswscale format whose bytes in memory should
// match it.
struct Case {
  const char* name;
  ConvertOutput out;
  AVPixelFormat peer;  // AV_PIX_FMT_NONE: libswscale has no such output
  bool swap_chroma;    // YV12: the peer writes I420 with the chroma planes given the other way
};

}  // namespace

int main(int argc, char** argv) {
  // The size is taken only when both numbers are given; a lone argument leaves 1920 x 1080.
  const int w = argc > 2 ? std::atoi(argv[1]) : 1920;
  const int h = argc > 2 ? std::atoi(argv[2]) : 1080;
  const double seconds = bench::SideSeconds((argc > 3 ? std::atoi(argv[3]) : 200) / 1000.0);
  const int ms = bench::Smoke() ? 10 : 50;  // choosing the peer's flags, and the scalar rate
  // Chroma planes are half the width and half the height, so odd sizes would not divide. Text that
  // is no number reads as 0 and is turned away here too.
  if (w < 16 || h < 2 || w % 2 || h % 2) {
    std::fprintf(stderr, "even sizes of at least 16 x 2 only\n");
    return 2;
  }
  const long pixels = static_cast<long>(w) * h;
  // The fixed seed gives the same picture on each run, so rates and byte differences can be
  // compared between runs.
  std::mt19937 rng(1);
  std::vector<u8> y(pixels), u(pixels / 4), v(pixels / 4);
  for (auto* p : {&y, &u, &v})
    for (auto& b : *p) b = static_cast<u8>(rng());

  // The peer is matched by byte order in memory, not by name: kRgb24 pairs with BGR24 and kRgb32
  // with BGR0, both with blue in the lowest byte.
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
  std::printf("I420 %dx%d -> each output, Mpixel/s; %.2f s a side, %d pairs\n", w, h, seconds,
              bench::Pairs());
  std::printf("libswscale's flags that give our bytes run as the fair peer; its bilinear scaler\n"
              "(what a caller asking for SWS_BILINEAR gets) is printed beside it where it differs.\n");
  std::printf("%-8s %8s %8s  %-22s %7s  %-18s %7s\n", "output", "ours", "scalar",
              "libswscale same bytes", "ratio", "libswscale bilinear", "ratio");
  for (const Case& c : cases) {
    const int pitch = static_cast<int>(vx::ConvertRowBytes(c.out, w));
    const std::size_t bytes = vx::ConvertDestinationBytes(c.out, w, h, pitch);
    // Timed runs write to dest only, so the two buffers being compared keep the result of one
    // untimed conversion each.
    std::vector<u8> dest(bytes), ours_bytes(bytes), peer_bytes(bytes);
    auto run_path = [&](vx::ConvertPath path) {
      vx::ColourConverter f = vx::GetColourConverter(c.out, path);
      return MpixelsPerSecond([&] {
        f(y.data(), u.data(), v.data(), w, h, w, w / 2, dest.data(), pitch, false);
        return true;
      },
                              pixels, ms);
    };
    // This single call makes the reference that each set of libswscale flags is compared with
    // below.
    vx::GetColourConverter(c.out, vx::ConvertPath::kBest)(y.data(), u.data(), v.data(), w, h, w,
                                                          w / 2, ours_bytes.data(), pitch, false);
    vx::ColourConverter best = vx::GetColourConverter(c.out, vx::ConvertPath::kBest);
    auto ours_rate = [&] {
      // Calls per second times pixels, in millions: 1000 calls a second at 1920 x 1080 is 2073.6
      // Mpixel/s.
      return bench::CallsPerSecond([&] {
        best(y.data(), u.data(), v.data(), w, h, w, w / 2, dest.data(), pitch, false);
        return true;
      }, seconds) * pixels / 1e6;
    };
    const double scalar = run_path(vx::ConvertPath::kScalar);
    // With no peer there is nothing to pair, so ours is timed once and the row ends before a
    // context is asked for with AV_PIX_FMT_NONE.
    if (c.peer == AV_PIX_FMT_NONE) {
      std::printf("%-8s %8.0f %8.0f  %-22s %7s  %-18s %7s\n", c.name, ours_rate(), scalar, "n/a", "",
                  "n/a", "");
      continue;
    }
    // Handing V over as the first chroma plane makes an I420 writer put V before U, which is the
    // YV12 order.
    const u8* src[4] = {y.data(), c.swap_chroma ? v.data() : u.data(),
                        c.swap_chroma ? u.data() : v.data(), nullptr};
    const int src_stride[4] = {w, w / 2, w / 2, 0};
    // Lays the peer's planes out in one buffer as our converter does. For I420 with pitch 1920 and
    // height 1080, the first chroma plane starts at 2073600 and the second 518400 bytes later, at
    // 2592000. Packed outputs use the first plane alone.
    auto planes = [&](std::vector<u8>& out, u8* dst[4], int dst_stride[4]) {
      dst[0] = out.data();
      dst[1] = dst[2] = dst[3] = nullptr;
      dst_stride[0] = pitch;
      dst_stride[1] = dst_stride[2] = dst_stride[3] = 0;
      if (c.out == ConvertOutput::kNv12) {
        // NV12 has one chroma plane of interleaved pairs: w / 2 pairs of two bytes fill a row as
        // wide as luma, hence the full pitch.
        dst[1] = out.data() + static_cast<long>(h) * pitch;
        dst_stride[1] = pitch;
      } else if (c.out == ConvertOutput::kYv12 || c.out == ConvertOutput::kI420) {
        dst[1] = out.data() + static_cast<long>(h) * pitch;
        dst[2] = dst[1] + static_cast<long>(h / 2) * (pitch / 2);
        dst_stride[1] = dst_stride[2] = pitch / 2;
      }
    };
    struct Flag {
      const char* name;
      int flags;
      double rate = 0;
      bool same = false;
      int max_diff = 0;
    };
    // Bilinear must stay at index 2, because the printing below reads flags[2] as the bilinear
    // figure.
    Flag flags[] = {{"point", SWS_POINT}, {"fast bilinear", SWS_FAST_BILINEAR},
                    {"bilinear", SWS_BILINEAR}};
    for (Flag& f : flags) {
      SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_YUV420P, w, h, c.peer, f.flags, nullptr,
                                       nullptr, nullptr);
      if (!sws) continue;
      u8* dst[4];
      int dst_stride[4];
      planes(peer_bytes, dst, dst_stride);
      // The buffer is shared by all the flags, so it is cleared first; otherwise bytes left by the
      // previous flags could pass for a match.
      std::fill(peer_bytes.begin(), peer_bytes.end(), 0);
      sws_scale(sws, src, src_stride, 0, h, dst, dst_stride);
      f.same = peer_bytes == ours_bytes;
      // The difference is taken on raw bytes. In the 16-bit RGB outputs a byte holds parts of two
      // channels, so there it is not a count of colour steps.
      for (std::size_t i = 0; i < bytes; ++i)
        f.max_diff = std::max(f.max_diff, std::abs(int(peer_bytes[i]) - int(ours_bytes[i])));
      planes(dest, dst, dst_stride);
      // sws_scale returns the height of the output slice, so a call counts as good only when all h
      // rows were written.
      f.rate = MpixelsPerSecond([&] { return sws_scale(sws, src, src_stride, 0, h, dst, dst_stride) == h; },
                                pixels, ms);
      sws_freeContext(sws);
    }
    // The fair peer: the fastest flags that give our bytes; without any, the closest bytes.
    const Flag* fair = nullptr;
    // Only exact matches compete here, by rate; on a tie the earlier entry stays.
    for (const Flag& f : flags)
      if (f.same && (!fair || f.rate > fair->rate)) fair = &f;
    char fair_text[64];
    if (fair) {
      std::snprintf(fair_text, sizeof fair_text, "%.0f (%s)", fair->rate, fair->name);
    } else {
      // The smallest largest difference wins and rate only breaks ties: with differences 3, 3 and
      // 2 the third is taken even if it is the slowest. The first entry is accepted
      // unconditionally, so fair is set after this loop.
      for (const Flag& f : flags)
        if (!fair || f.max_diff < fair->max_diff || (f.max_diff == fair->max_diff && f.rate > fair->rate))
          fair = &f;
      std::snprintf(fair_text, sizeof fair_text, "%.0f (%s, +-%d)", fair->rate, fair->name, fair->max_diff);
    }
    // Ours against the fair peer in alternating pairs.
    double ours = 0;
    std::vector<double> ratios;
    {
      // One context serves all the pairs and is made before them, so its set-up cost stays out of
      // the timed calls.
      SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_YUV420P, w, h, c.peer, fair->flags, nullptr,
                                       nullptr, nullptr);
      u8* dst[4];
      int dst_stride[4];
      planes(dest, dst, dst_stride);
      std::vector<double> ours_rates;
      ratios = bench::AlternatedRatios(bench::Pairs(), [&] {
        // AlternatedRatios hands back ratios only, so our own rates are kept aside for the median
        // in the table.
        ours_rates.push_back(ours_rate());
        return ours_rates.back();
      }, [&] {
        return bench::CallsPerSecond([&] { return sws_scale(sws, src, src_stride, 0, h, dst, dst_stride) == h; },
                                     seconds) * pixels / 1e6;
      });
      sws_freeContext(sws);
      ours = bench::SpreadOf(ours_rates).median;
    }
    const Flag& bilinear = flags[2];
    // fair points into flags, so comparing addresses tells whether bilinear itself was chosen; its
    // figure is then not printed twice.
    if (fair == &bilinear) {
      std::printf("%-8s %8.0f %8.0f  %-22s %7.2f  %-18s %7s\n", c.name, ours, scalar, fair_text,
                  ours / fair->rate, "same", "");
    } else {
      char bilinear_text[32];
      std::snprintf(bilinear_text, sizeof bilinear_text, "%.0f%s", bilinear.rate,
                    bilinear.same ? "" : " (differs)");
      // Both ratio columns divide our median by a rate from the short flag trials. The ratios of
      // the alternating pairs are printed separately, by PrintRatio below.
      std::printf("%-8s %8.0f %8.0f  %-22s %7.2f  %-18s %7.2f\n", c.name, ours, scalar, fair_text,
                  ours / fair->rate, bilinear_text, ours / bilinear.rate);
    }
    char figure[160];
    std::snprintf(figure, sizeof figure, "I420 to %s %dx%d rate ours/libswscale %s%s (>1: ours faster)",
                  c.name, w, h, fair->name, fair->same ? "" : ", bytes differ");
    bench::PrintRatio(figure, ratios);
    // Flushing shows each output's result as soon as it is ready, also when stdout goes to a pipe
    // or file.
    std::fflush(stdout);
  }
  return 0;
}
