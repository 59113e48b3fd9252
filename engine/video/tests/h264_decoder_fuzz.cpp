extern "C" {
#include <libavutil/log.h>
}

#include "fuzz_split.h"
#include "h264_decoder.h"

// libavcodec reports every broken unit on stderr, which would write more than it decodes.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  av_log_set_level(AV_LOG_QUIET);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vx::CH264Decoder decoder;
  vx::fuzz::Feed(decoder, data, size);
  return 0;
}
