#include "audio/audio_codec.h"

#include <new>

#include "audio/adpcm_codec.h"
#include "audio/amr_decoder.h"
#include "audio/g722_codec.h"
#include "audio/mp3_decoder.h"
#include "audio/pcm_codec.h"
#include "audio/voice_codecs.h"
#include "records/media_records.h"

namespace vx {

CAudioCodec* CreateAudioCodec(u32 format_tag) {
  try {
    switch (format_tag) {
      case kAudioPcm: return new CPcmCodec;
      case kAudioImaAdpcm: return new CAdpcmCodec;
      case kAudioG711: return new CG711Codec;
      case kAudioMp3: return new CMp3Decoder;
      case kAudioG726: return new CG726Codec;
      case kAudioG722: return new CG722Codec;
      case kAudioAmrNb: return new CAmrDecoder;
      default: return nullptr;
    }
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace vx
