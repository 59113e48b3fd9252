/*
 * Builds one constant engine profile on first use from two lookup tables and the EngineProfile
 * defaults. Stream, pacing and snapshot rules are left unset, so changing a default changes this
 * profile and the record client's, which starts as a copy of it.
 */
#include "profile/player_library_profile.h"

#include "records/media_records.h"

namespace vx {

const EngineProfile& PlayerLibraryProfile() {
  static const VideoDecoderEntry video[] = {
      {kFourCC_XVID, NewMpeg4Decoder}, {kFourCC_DIVX, NewMpeg4Decoder},
      {kFourCC_MP4V, NewMpeg4Decoder}, {kFourCC_MP4X, NewMpeg4Decoder},
      {kFourCC_MJPG, NewMjpegDecoder},
  };
  static const AudioCodecEntry audio[] = {
      {kAudioPcm, NewPcmCodec},   {kAudioImaAdpcm, NewAdpcmCodec}, {kAudioG711, NewG711Codec},
      {kAudioMp3, NewMp3Decoder}, {kAudioG726, NewG726Codec},      {kAudioG722, NewG722Codec},
      {kAudioAmrNb, NewAmrDecoder},
  };
  static const EngineProfile profile = [] {
    EngineProfile p;
    p.name = "VexaPlayerSDK";
    p.video = {video, NewH264Decoder};  // "DX50", 0 and every other FourCC: H.264
    p.audio = {audio, nullptr};
    return p;
  }();
  return profile;
}

}  // namespace vx
