// Shared helpers of the decoder tests: the generated fixtures, picture packing and comparison.
#pragma once

#include <string>
#include <vector>

#include "video/video_decoder.h"

namespace vx::test {

// The folder of generated clips and references (made once, on first use).
const std::string& FixtureDir();
std::vector<u8> ReadFixture(const std::string& name);
// The clip cut into the units the demuxer reports (sizes in <clip>.sizes).
std::vector<std::vector<u8>> ReadUnits(const std::string& clip, const std::string& sizes);

// Y, then U, then V rows without padding, as rawvideo yuv420p lays them out.
std::vector<u8> PackPicture(const DecodedPicture& picture);
std::string Md5Hex(const std::vector<u8>& bytes);
// MD5 per frame of an ffmpeg framemd5 file.
std::vector<std::string> ReadFrameMd5(const std::string& name);

double Psnr(const u8* a, const u8* b, std::size_t count);

// A binary PGM (channels 1) or PPM (channels 3).
struct Pnm {
  int width = 0;
  int height = 0;
  int channels = 0;
  std::vector<u8> pixels;
};
Pnm ReadPnm(const std::string& name);

}  // namespace vx::test
