// The driver's decoder table lives apart, so that only a module that asks for Motion JPEG links
// its library.
#include "plugin_core/codecs.h"

namespace plugin_core {

std::unique_ptr<vx::CVideoDecoder> NewDriverDecoder(u32 fourcc) {
  if (CodecForDriver(fourcc) == Codec::kMjpeg) return std::unique_ptr<vx::CVideoDecoder>(vx::NewMjpegDecoder());
  return NewFilterDecoder(fourcc);
}

}  // namespace plugin_core
