/*
 * Loads the generated fixtures and turns pictures into forms that can be compared. Every reader
 * goes through FixtureDir, so the first read of any fixture runs the script that makes them all.
 * Missing or inconsistent files throw instead of returning partial data, which stops a test from
 * passing on too little input. PackPicture and Psnr work together: one removes the stride padding,
 * the other compares the resulting bytes.
 */
#include "video_test_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "build_top.h"

extern "C" {
#include <libavutil/md5.h>
}

namespace vx::test {

// The build passes the script and the folder in; VX_SOURCE_DIR and VX_BINARY_DIR override them.
const std::string& FixtureDir() {
  static std::string dir;
  static std::once_flag once;
  // Concurrent first callers wait for one run of the script. If it throws, the flag stays unset
  // and the next call tries again.
  std::call_once(once, [] {
    const char* src = std::getenv("VX_SOURCE_DIR");
    const char* bin = std::getenv("VX_BINARY_DIR");
    const std::string script = src ? std::string(src) + "/engine/video/tests/make_fixtures.sh"
                                   : vx::testing::FromBuildTop(VX_VIDEO_FIXTURE_SCRIPT);
    dir = bin ? std::string(bin) + "/engine/video/fixtures" : vx::testing::FromBuildTop(VX_VIDEO_FIXTURE_DIR);
    // The quotes keep a path with spaces as one argument.
    const std::string command = "bash '" + script + "' '" + dir + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("fixture script failed");
  });
  return dir;
}

std::vector<u8> ReadFixture(const std::string& name) {
  std::ifstream in(FixtureDir() + "/" + name, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + name);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sizes are read as a running sum: 10 and 20 give the units [0, 10) and [10, 30), and the clip
// must then be exactly 30 bytes. A stale or mismatched list throws.
std::vector<std::vector<u8>> ReadUnits(const std::string& clip, const std::string& sizes) {
  const std::vector<u8> bytes = ReadFixture(clip);
  std::ifstream in(FixtureDir() + "/" + sizes);
  std::vector<std::vector<u8>> units;
  std::size_t pos = 0, size = 0;
  while (in >> size) {
    if (pos + size > bytes.size()) throw std::runtime_error("sizes run past " + clip);
    units.emplace_back(bytes.begin() + long(pos), bytes.begin() + long(pos + size));
    pos += size;
  }
  if (pos != bytes.size()) throw std::runtime_error("sizes do not cover " + clip);
  return units;
}

std::vector<u8> PackPicture(const DecodedPicture& p) {
  std::vector<u8> packed;
  const int cw = (p.width + 1) / 2, ch = (p.height + 1) / 2;
  // Chroma rounds up at odd sizes: 321 x 241 needs 77361 + 2 x 161 x 121 = 116323 bytes.
  packed.reserve(std::size_t(p.width) * p.height + 2u * cw * ch);
  for (int y = 0; y < p.height; ++y)
    packed.insert(packed.end(), p.Y + std::size_t(y) * p.lumaStride,
                  p.Y + std::size_t(y) * p.lumaStride + p.width);
  for (const u8* plane : {p.U, p.V})
    for (int y = 0; y < ch; ++y)
      packed.insert(packed.end(), plane + std::size_t(y) * p.chromaStride,
                    plane + std::size_t(y) * p.chromaStride + cw);
  return packed;
}

std::string Md5Hex(const std::vector<u8>& bytes) {
  u8 digest[16];
  av_md5_sum(digest, bytes.data(), int(bytes.size()));
  char hex[33];
  // Each call writes two digits and a zero that the next call overwrites; the last zero lands in
  // hex[32].
  for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return hex;
}

std::vector<std::string> ReadFrameMd5(const std::string& name) {
  std::ifstream in(FixtureDir() + "/" + name);
  std::vector<std::string> sums;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    // The sum is the last field of the line; adding 2 steps over the comma and the space after it.
    sums.push_back(line.substr(line.rfind(',') + 2));
  }
  return sums;
}

// Peak signal-to-noise ratio in dB for 8-bit samples; both buffers must hold count bytes. If every
// sample is off by one, the result is about 48.1.
double Psnr(const u8* a, const u8* b, std::size_t count) {
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double d = double(a[i]) - double(b[i]);
    sum += d * d;
  }
  // Equal buffers would divide by zero, so they get a fixed high value, as does a count of 0.
  if (sum == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * double(count) / sum);
}

Pnm ReadPnm(const std::string& name) {
  const std::vector<u8> bytes = ReadFixture(name);
  // The header is parsed from a short text copy, so the stream never runs through the pixel data.
  std::string head(bytes.begin(), bytes.begin() + long(std::min<std::size_t>(bytes.size(), 64)));
  std::istringstream in(head);
  std::string magic;
  int maxval = 0;
  Pnm pnm;
  in >> magic >> pnm.width >> pnm.height >> maxval;
  if ((magic != "P5" && magic != "P6") || maxval != 255) throw std::runtime_error("bad PNM " + name);
  pnm.channels = magic == "P6" ? 3 : 1;
  // One whitespace byte separates the header from the pixels. For "P5", "321 241" and "255" on
  // three lines, parsing stops at 14 and the pixels start at 15.
  const std::size_t offset = std::size_t(in.tellg()) + 1;
  const std::size_t size = std::size_t(pnm.width) * pnm.height * pnm.channels;
  if (offset + size > bytes.size()) throw std::runtime_error("short PNM " + name);
  pnm.pixels.assign(bytes.begin() + long(offset), bytes.begin() + long(offset + size));
  return pnm;
}

}  // namespace vx::test
