/*
 * Makes the codec for either of two tags and runs Init(0) on it; another tag gives null.
 */
#include "plugin_core/audio_codecs.h"

namespace plugin_core {

std::unique_ptr<vx::CAudioCodec> NewAudioCodec(vx::u32 tag) {
  vx::CAudioCodec* made = nullptr;
  if (tag == kTagG726) made = vx::NewG726Codec();
  if (tag == kTagAmr) made = vx::NewAmrDecoder();
  if (made) made->Init(0);
  return std::unique_ptr<vx::CAudioCodec>(made);
}

}  // namespace plugin_core
