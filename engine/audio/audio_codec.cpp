/*
 * Maps a format tag to a new codec: the table is searched in order, the first match wins, and an
 * unknown tag gets the table's fallback.
 */
#include "audio/audio_codec.h"

#include "adpcm_codec.h"
#include "g722_codec.h"
#include "pcm_codec.h"
#include "voice_codecs.h"

namespace vx {

AudioCodecMaker FindAudioCodecMaker(const AudioCodecTable& table, u32 format_tag) {
  for (const AudioCodecEntry& entry : table.entries)
    if (entry.tag == format_tag) return entry.make;
  return table.fallback;
}

CAudioCodec* CreateAudioCodec(const AudioCodecTable& table, u32 format_tag) {
  AudioCodecMaker make = FindAudioCodecMaker(table, format_tag);
  // A null maker, such as an unset fallback, gives null instead of being called.
  return make ? make() : nullptr;
}

CAudioCodec* NewPcmCodec() { return MakeAudioCodec<CPcmCodec>(); }
CAudioCodec* NewAdpcmCodec() { return MakeAudioCodec<CAdpcmCodec>(); }
CAudioCodec* NewG711Codec() { return MakeAudioCodec<CG711Codec>(); }
CAudioCodec* NewG726Codec() { return MakeAudioCodec<CG726Codec>(); }
CAudioCodec* NewG722Codec() { return MakeAudioCodec<CG722Codec>(); }

}  // namespace vx
