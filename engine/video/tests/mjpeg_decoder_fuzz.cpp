/*
 * Gives each fuzz input to a new MJPEG decoder, so no state passes between inputs.
 */
#include "fuzz_split.h"
#include "mjpeg_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vx::CMjpegDecoder decoder;
  vx::fuzz::Feed(decoder, data, size);
  return 0;
}
