// Test pictures made with ImageMagick in the build folder, and what ImageMagick reads back from
// them, so the readers are checked against pixels nobody here decoded.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vx/types.h"
#include "command_output.h"

namespace vx::testing {

inline bool HaveImageMagick() { return std::system("command -v convert >/dev/null 2>&1") == 0; }

inline std::string PictureDir() {
  const char* b = std::getenv("VX_BINARY_DIR");
  const std::string dir = std::string(b ? b : ".") + "/picture_fixtures";
  std::system(("mkdir -p '" + dir + "'").c_str());
  return dir;
}

// Output of a shell command, or empty when it fails.
inline std::string Capture(const std::string& command) { return vx::testing::CommandOutputIfOk(command); }

inline std::vector<u8> ReadFileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<u8>(std::istreambuf_iterator<char>(f), {});
}

// A picture of width x height with smooth and sharp detail, written by ImageMagick with the
// given output options (for instance "-type palette -colors 16 BMP3:") to <name>; its path.
inline std::string MakePicture(const std::string& name, int width, int height,
                               const std::string& options) {
  const std::string path = PictureDir() + "/" + name;
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string command = "convert -size " + size + " -seed 7 plasma:red-blue -fill yellow "
                              "-draw 'rectangle 3,5 17,11' -compress none " + options + "'" +
                              path + "' 2>/dev/null";
  return std::system(command.c_str()) == 0 ? path : std::string();
}

// What ImageMagick reads from path after the operations: 8-bit red, green, blue rows from the top.
inline std::vector<u8> MagickRgb(const std::string& path, const std::string& operations = "") {
  const std::string out =
      Capture("convert '" + path + "' " + operations + " -alpha off -depth 8 rgb:- 2>/dev/null");
  return std::vector<u8>(out.begin(), out.end());
}

// The output options of the ImageMagick pictures of each bit count.
struct BmpKind {
  const char* name;
  int bits;
  const char* options;
};
inline const std::vector<BmpKind>& BmpKinds() {
  static const std::vector<BmpKind> kinds = {
      {"bits1.bmp", 1, "-type bilevel BMP3:"},
      {"bits4.bmp", 4, "-colors 16 -type palette -depth 4 BMP3:"},
      {"bits8.bmp", 8, "-colors 200 -type palette BMP3:"},
      {"bits24.bmp", 24, "-alpha off -type truecolor BMP3:"},
      {"bits32.bmp", 32, "-alpha on -type truecolormatte -define bmp3:alpha=true BMP3:"},
      {"bits565.bmp", 16, "-alpha off -define bmp:subtype=RGB565 BMP:"},
  };
  return kinds;
}

}  // namespace vx::testing
