// A 1920 x 1080 24-bit bitmap file to a JPEG file: BmpFileToJpgFile against libjpeg-turbo in
// this process doing the same work (read the bitmap file, compress at quality 75 with 4:2:0
// sampling, write the file as ours writes it: a temporary file synced to the disk, then renamed
// over the name), in alternating pairs. Prints the ratio of times ours /
// libjpeg-turbo (below 1: ours is faster), and the size and PSNR of each file against the bitmap
// (ImageMagick's compare), since a faster file of lower quality is no gain.
// Usage: bench_bmp_to_jpeg [calls per side of a pair=10]
#include <turbojpeg.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bmp_to_jpeg/bmp_to_jpeg.h"
#include "command_output.h"
#include "temp_folder.h"
#include "timing/paired.h"
#include "vx/file.h"

namespace {

namespace bench = vx::bench;
using Clock = std::chrono::steady_clock;
constexpr int kQuality = 75;

// Milliseconds a call, over `calls` calls; -1 when one fails.
template <class F>
double MsPerCall(int calls, F run) {
  const auto t0 = Clock::now();
  for (int i = 0; i < calls; ++i)
    if (!run()) return -1;
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / calls;
}

// libjpeg-turbo's own file to file: its bitmap loader, its compressor, the same atomic write.
bool TurboFileToFile(tjhandle tj, const std::string& bmp, const std::string& jpg) {
  int width = 0, height = 0, format = TJPF_UNKNOWN;
  unsigned char* pixels = tjLoadImage(bmp.c_str(), &width, 1, &height, &format, 0);
  if (!pixels) return false;
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  const bool ok = tjCompress2(tj, pixels, width, 0, height, format, &jpeg, &size, TJSAMP_420, kQuality,
                              0) == 0;
  tjFree(pixels);
  const bool written = ok && vx::WriteFileAtomic(jpg, jpeg, size);
  tjFree(jpeg);
  return written;
}

double Psnr(const std::string& reference, const std::string& jpg) {
  return std::atof(vx::testing::CommandOutput("compare -metric PSNR '" + reference + "' '" + jpg +
                                              "' null: 2>&1").c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = bench::Smoke() ? 1 : (argc > 1 ? std::max(1, std::atoi(argv[1])) : 10);
  vx::testing::TempFolder folder{"bench-bmp-jpeg"};
  const std::string bmp = folder.File("picture.bmp"), png = folder.File("picture.png");
  const std::string ours = folder.File("ours.jpg"), peer = folder.File("turbo.jpg");
  // A photo-like picture: smooth gradients, a swirl and some noise.
  if (std::system(("convert -size 1920x1080 gradient:navy-orange -swirl 200 -attenuate 0.3 "
                   "+noise Gaussian -type TrueColor BMP3:'" + bmp + "' && convert '" + bmp +
                   "' '" + png + "'").c_str()) != 0) {
    std::fprintf(stderr, "cannot make the bitmap with ImageMagick\n");
    return 1;
  }
  tjhandle tj = tjInitCompress();
  if (!tj) return 1;
  bool failed = false;
  std::vector<double> ours_ms, peer_ms;
  const auto ratios = bench::AlternatedRatios(bench::Pairs(), [&] {
    const double ms = MsPerCall(calls, [&] { return vx::BmpFileToJpgFile(bmp.c_str(), ours.c_str(), kQuality) == 0; });
    failed |= ms < 0;
    ours_ms.push_back(ms);
    return ms;
  }, [&] {
    const double ms = MsPerCall(calls, [&] { return TurboFileToFile(tj, bmp, peer); });
    failed |= ms < 0;
    peer_ms.push_back(ms);
    return ms;
  });
  tjDestroy(tj);
  if (failed) {
    std::fprintf(stderr, "a conversion failed\n");
    return 1;
  }
  std::printf("1920x1080 24-bit bitmap, quality %d, 4:2:0, %d calls a side\n", kQuality, calls);
  std::printf("%-14s %9s %10s %8s\n", "", "ms", "bytes", "PSNR dB");
  const double ours_psnr = Psnr(png, ours), peer_psnr = Psnr(png, peer);
  const auto ours_size = std::filesystem::file_size(ours), peer_size = std::filesystem::file_size(peer);
  std::printf("%-14s %9.2f %10ju %8.2f\n", "ours", bench::SpreadOf(ours_ms).median,
              std::uintmax_t(ours_size), ours_psnr);
  std::printf("%-14s %9.2f %10ju %8.2f\n", "libjpeg-turbo", bench::SpreadOf(peer_ms).median,
              std::uintmax_t(peer_size), peer_psnr);
  bench::PrintRatio("BMP to JPEG 1920x1080 time ours/libjpeg-turbo (<1: ours faster)", ratios);
  bench::PrintRatio("BMP to JPEG 1920x1080 size ours/libjpeg-turbo (<1: ours smaller)",
                    {double(ours_size) / double(peer_size)});
  bench::PrintRatio("BMP to JPEG 1920x1080 PSNR dB ours-libjpeg-turbo (>0: ours closer)",
                    {ours_psnr - peer_psnr});
  return 0;
}
