// A 1920 x 1080 24-bit bitmap to JPEG: BmpFileToJpgFile against `cjpeg -quality 75` on the same
// file. Prints the time of each (best of the runs, the peer's process start included), the
// sizes and the PSNR of each against the bitmap (ImageMagick's compare).
// Usage: bench_bmp_to_jpeg [runs=10]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bmp_to_jpeg/bmp_to_jpeg.h"
#include "command_output.h"
#include "temp_folder.h"

namespace {

using Clock = std::chrono::steady_clock;

template <class F>
double BestMs(int runs, F run) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    if (!run()) return -1;
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  return best;
}

double Psnr(const std::string& reference, const std::string& jpg) {
  return std::atof(vx::testing::CommandOutput("compare -metric PSNR '" + reference + "' '" + jpg +
                                              "' null: 2>&1").c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  vx::testing::TempFolder folder{"bench-bmp-jpeg"};
  const std::string bmp = folder.File("picture.bmp"), png = folder.File("picture.png");
  const std::string ours = folder.File("ours.jpg"), peer = folder.File("cjpeg.jpg");
  // A photo-like picture: smooth gradients, a swirl and some noise.
  if (std::system(("convert -size 1920x1080 gradient:navy-orange -swirl 200 -attenuate 0.3 "
                   "+noise Gaussian -type TrueColor BMP3:'" + bmp + "' && convert '" + bmp +
                   "' '" + png + "'").c_str()) != 0) {
    std::fprintf(stderr, "cannot make the bitmap with ImageMagick\n");
    return 1;
  }
  const double ours_ms =
      BestMs(runs, [&] { return vx::BmpFileToJpgFile(bmp.c_str(), ours.c_str(), 75) == 0; });
  const std::string command = "cjpeg -quality 75 -outfile '" + peer + "' '" + bmp + "'";
  const double peer_ms = BestMs(runs, [&] { return std::system(command.c_str()) == 0; });
  if (ours_ms < 0 || peer_ms < 0) {
    std::fprintf(stderr, "a conversion failed\n");
    return 1;
  }
  std::printf("1920x1080 24-bit bitmap, quality 75, best of %d\n", runs);
  std::printf("%-8s %9s %10s %8s\n", "", "ms", "bytes", "PSNR dB");
  std::printf("%-8s %9.2f %10ju %8.2f\n", "ours", ours_ms,
              std::uintmax_t(std::filesystem::file_size(ours)), Psnr(png, ours));
  std::printf("%-8s %9.2f %10ju %8.2f\n", "cjpeg", peer_ms,
              std::uintmax_t(std::filesystem::file_size(peer)), Psnr(png, peer));
  std::printf("time ratio ours / cjpeg: %.2f\n", ours_ms / peer_ms);
  return 0;
}
