#include "fuzz_split.h"
#include "h264_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vx::CH264Decoder decoder;
  vx::fuzz::Feed(decoder, data, size);
  return 0;
}
