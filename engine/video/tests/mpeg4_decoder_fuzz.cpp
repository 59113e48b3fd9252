/*
 * Gives each fuzz input to a new MPEG-4 decoder, so no state passes between inputs.
 */
#include "fuzz_split.h"
#include "mpeg4_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vx::CMpeg4Decoder decoder;
  vx::fuzz::Feed(decoder, data, size);
  return 0;
}
