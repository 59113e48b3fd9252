// Pictures and helpers shared by the encoder and snapshot tests.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "vx/types.h"
#include "command_output.h"

namespace vx::testing {

// A smooth synthetic picture with edges; planes are heap blocks of exactly their extent, so the
// sanitizer sees any read past one. Chroma is (w + 1) / 2 x (h + 1) / 2.
struct YuvPicture {
  int width, height, y_pitch, uv_pitch;
  std::vector<u8> y, u, v;

  // Width and height must be at least 1, since h - 1 is cast to an unsigned size.
  YuvPicture(int w, int h, int y_slack = 0, int uv_slack = 0)
      : width(w), height(h), y_pitch(w + y_slack), uv_pitch((w + 1) / 2 + uv_slack) {
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    // The last row carries no slack: w = 5, h = 3 and y_slack = 3 give 2 * 8 + 5 = 21 bytes, not
    // 24.
    y.resize(static_cast<std::size_t>(h - 1) * y_pitch + w);
    u.resize(static_cast<std::size_t>(ch - 1) * uv_pitch + cw);
    v.resize(u.size());
    // Luma stays within 18..238 (128 ± 90 ± 20), so the cast to u8 can't overflow; slack bytes
    // keep the zero from resize.
    for (int r = 0; r < h; ++r)
      for (int x = 0; x < w; ++x)
        y[static_cast<std::size_t>(r) * y_pitch + x] = static_cast<u8>(
            128 + 90 * std::sin(x / 23.0) * std::cos(r / 17.0) + ((x / 64 + r / 64) % 2 ? 20 : -20));
    for (int r = 0; r < ch; ++r)
      for (int x = 0; x < cw; ++x) {
        u[static_cast<std::size_t>(r) * uv_pitch + x] = static_cast<u8>(128 + 60 * std::sin(x / 19.0));
        v[static_cast<std::size_t>(r) * uv_pitch + x] = static_cast<u8>(128 + 60 * std::cos(r / 13.0));
      }
  }
  u8 Y(int x, int r) const { return y[static_cast<std::size_t>(r) * y_pitch + x]; }
  // Takes luma coordinates: pixels (4, 2) and (5, 3) both read the chroma sample at column 2, row
  // 1.
  u8 U(int x, int r) const { return u[static_cast<std::size_t>(r / 2) * uv_pitch + x / 2]; }
  u8 V(int x, int r) const { return v[static_cast<std::size_t>(r / 2) * uv_pitch + x / 2]; }
};

inline std::string BinaryDir() {
  const char* b = std::getenv("VX_BINARY_DIR");
  return b ? b : ".";
}

inline std::string FixtureDir(const std::string& name) {
  const std::string dir = BinaryDir() + "/" + name;
  // With -p, a directory left by an earlier run is no error, and its files stay.
  std::system(("mkdir -p '" + dir + "'").c_str());
  return dir;
}

inline bool WriteBytes(const std::string& path, const void* data, std::size_t n) {
  std::ofstream f(path, std::ios::binary);
  f.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
  // A failed open makes the write a no-op and gives false here.
  return static_cast<bool>(f);
}

inline bool ReadBytes(const std::string& path, std::vector<u8>& out) {
  std::ifstream f(path, std::ios::binary);
  // On a failed open out keeps its old contents; an empty file gives true and an empty out.
  if (!f) return false;
  out.assign(std::istreambuf_iterator<char>(f), {});
  return true;
}

// Output of a shell command, or empty on failure.
inline std::string Capture(const std::string& cmd) { return vx::testing::CommandOutputIfOk(cmd); }

inline double Psnr(const std::vector<u8>& a, const std::vector<u8>& b) {
  // Mismatched or empty input scores 0, the same as a very poor match.
  if (a.size() != b.size() || a.empty()) return 0;
  double se = 0;
  for (std::size_t i = 0; i < a.size(); ++i) se += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  // Equal planes would divide by zero, so they score 99; a difference of 1 in every byte gives
  // about 48.13 dB.
  return se == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * a.size() / se);
}

}  // namespace vx::testing
