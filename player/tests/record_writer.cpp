// Writes a recording with the engine's own writer from an MJPEG clip, one clip frame every
// step milliseconds, every frame a key frame:
//   record_writer CLIP.mjpeg OUT.asf|OUT.vxr WIDTH HEIGHT STEP_MS [HOLD_AFTER]
// With HOLD_AFTER, the first HOLD_AFTER frames are written, "held" is printed, and the rest is
// written and the file closed only once a line arrives on stdin: a recording another process is
// still writing.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "files/media_file.h"
#include "files/media_file_factory.h"

namespace {

std::vector<std::string> CutJpegs(const std::string& data) {
  std::vector<std::string> frames;
  std::size_t at = 0;
  while ((at = data.find("\xFF\xD8", at)) != std::string::npos) {
    const std::size_t end = data.find("\xFF\xD9", at + 2);
    if (end == std::string::npos) break;
    frames.push_back(data.substr(at, end + 2 - at));
    at = end + 2;
  }
  return frames;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: record_writer CLIP OUT WIDTH HEIGHT STEP_MS [HOLD_AFTER]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string clip((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::vector<std::string> frames = CutJpegs(clip);
  const vx::u32 width = vx::u32(std::atoi(argv[3])), height = vx::u32(std::atoi(argv[4]));
  const vx::u32 step = vx::u32(std::atoi(argv[5]));
  const std::size_t hold = argc > 6 ? std::size_t(std::atoi(argv[6])) : frames.size();
  const vx::MediaFileKind kind = vx::MediaFileKindForName(argv[2]);
  std::unique_ptr<vx::CMediaFile> file(vx::CreateMediaFile(kind, nullptr));
  if (frames.empty() || !file) return 1;
  vx::AvFormat format{};
  format.video_fourcc = vx::kFourCC_MJPG;
  format.width = width;
  format.height = height;
  format.frame_rate = step ? 1000 / step : 25;
  if (file->SetStreams(&format) != 0 || file->OpenWrite(1, argv[2], nullptr) != 0) return 1;
  for (std::size_t n = 0; n < frames.size(); ++n) {
    if (n == hold) {
      std::printf("held\n");
      std::fflush(stdout);
      std::string line;
      std::getline(std::cin, line);
    }
    const std::string& f = frames[n];
    if (file->WriteFrame(f.data(), vx::u32(f.size()), nullptr, 0, 1000 + vx::u32(n) * step, 1, width, height) != 0)
      return 1;
  }
  return file->CloseWrite() == 0 ? 0 : 1;
}
