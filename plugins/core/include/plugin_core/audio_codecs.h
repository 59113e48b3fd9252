// What the audio plug-ins share: the engine's codec for a wave format tag.
#pragma once

#include <memory>

#include "audio/audio_codec.h"
#include "vx/types.h"

namespace plugin_core {

// The plug-ins' codec tags: G.726 at 16 kbit/s and AMR-NB (storage format).
inline constexpr vx::u16 kTagG726 = 100;
inline constexpr vx::u16 kTagAmr = 254;
constexpr bool IsAudioCodecTag(vx::u32 tag) { return tag == kTagG726 || tag == kTagAmr; }

// A new codec for the tag, or null (another tag, no memory).
std::unique_ptr<vx::CAudioCodec> NewAudioCodec(vx::u32 tag);

}  // namespace plugin_core
