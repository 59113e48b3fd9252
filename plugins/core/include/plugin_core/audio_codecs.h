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

// Input bytes a codec is given at once: a whole block may not fit its carry, and the PCM of one
// piece always fits its output buffer, even as the smallest AMR frames (1 byte, 160 samples).
inline constexpr vx::i32 kDecodePiece = 512;

// Decodes a block of any length piece by piece; take(pcm, bytes) gets each piece's PCM and
// answers false to stop. False when the codec fails or take stops.
template <class Take>
bool DecodeBlock(vx::CAudioCodec& codec, const vx::u8* data, vx::i32 length, Take&& take) {
  for (vx::i32 at = 0; at < length || at == 0; at += kDecodePiece) {
    const vx::u8* pcm = nullptr;
    vx::i32 decoded = 0;
    const vx::i32 piece = length - at < kDecodePiece ? length - at : kDecodePiece;
    if (codec.Decode(data + at, piece, &pcm, &decoded) != 0) return false;
    if (decoded > 0 && !take(pcm, decoded)) return false;
    if (length <= 0) break;
  }
  return true;
}

}  // namespace plugin_core
