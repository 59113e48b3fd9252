// Replays the fuzz seeds (among them inputs that once crashed) under the test build's sanitizers.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "fuzz_split.h"
#include "h264_decoder.h"
#include "mjpeg_decoder.h"
#include "mpeg4_decoder.h"

namespace vx {
namespace {

// Gives each seed file a fresh decoder, so no state carries over from one to the next. The count
// lets the caller fail on an empty folder, which would otherwise pass with nothing replayed.
template <typename Decoder>
int Replay(const char* fuzzer) {
  const std::filesystem::path dir = std::filesystem::path(VX_VIDEO_SEED_DIR) / fuzzer;
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<u8> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Decoder decoder;
    fuzz::Feed(decoder, bytes.data(), bytes.size());
    ++count;
  }
  return count;
}

// Decode results are not compared: a seed passes when Feed gets through it without a crash or
// sanitizer report.
TEST(VideoFuzzSeeds, ReplayWithoutFault) {
  EXPECT_GT(Replay<CH264Decoder>("fuzz_h264_decoder"), 0);
  EXPECT_GT(Replay<CMjpegDecoder>("fuzz_mjpeg_decoder"), 0);
  EXPECT_GT(Replay<CMpeg4Decoder>("fuzz_mpeg4_decoder"), 0);
}

}  // namespace
}  // namespace vx
