// EngineProfile: what makes one library's build of the player engine. The engine's archives are
// built once and shared; a library differs from another only by the profile it passes to every
// CPlayer it makes, which the shared classes read at run time.
//
// How a library defines its own profile (the device client, relay, camera and record libraries
// each do): in a source of its own, a function that returns one static record, filled from the
// defaults below with only what differs, and tables that name the makers it allows:
//
//   #include "player/engine_profile.h"
//
//   const vx::EngineProfile& MyLibraryProfile() {
//     static const vx::VideoDecoderEntry video[] = {{vx::kFourCC_MJPG, vx::NewMjpegDecoder}};
//     static const vx::AudioCodecEntry audio[] = {{vx::kAudioPcm, vx::NewPcmCodec},
//                                                 {vx::kAudioG726, vx::NewG726Codec}};
//     static const vx::EngineProfile profile = [] {
//       vx::EngineProfile p;
//       p.name = "MyLibrary";
//       p.video = {video, vx::NewH264Decoder};  // every other FourCC: H.264
//       p.audio = {audio, nullptr};             // every other tag: no sound
//       p.stream.held_frames_count = false;
//       p.pacing.idle_wait_ms = 1;
//       return p;
//     }();
//     return profile;
//   }
//
// The library links the archives of the makers its tables name and no others: engine_video
// (H.264, Motion JPEG), engine_video_mpeg4 (xvidcore), engine_audio (PCM, ADPCM, G.711, G.726,
// G.722), engine_audio_mp3 (libmad), engine_audio_amr (opencore). It adds its profile to the
// engine tests' list of profiles (engine/profile/tests) so the stream-buffer, pacer and player
// tables run over it. PlayerLibraryProfile() (profile/player_library_profile.h) is the player
// library's.
#pragma once

#include "audio/audio_codec.h"
#include "files/media_file_factory.h"
#include "jpeg/jpeg_encoder.h"
#include "player/stream_pacer.h"
#include "records/media_records.h"
#include "stream/stream_buffer.h"
#include "video/video_decoder.h"
#include "vx/thread.h"

namespace vx {

// The form of the host's draw callback at the library's boundary; the engine always calls its
// own form (canvas, frame user value, picture size, user) and the library adapts it.
enum class DrawCallbackForm {
  kWithFrameUser,     // (canvas, frame user value, picture size, user)
  kWithoutFrameUser,  // (canvas, picture size, user)
};

struct EngineProfile {
  const char* name = "";
  VideoDecoderTable video{};  // which decoder a FourCC gets
  AudioCodecTable audio{};    // which codec an audio tag gets
  StreamBufferRules stream;
  PacingRules pacing;
  ThreadPriority play_thread_priority = ThreadPriority::kNormal;  // best effort
  JpegSampling snapshot_sampling = JpegSampling::k420;
  JpegTableOrder snapshot_table_order = JpegTableOrder::kTablesFirst;
  AsfAudioSet asf_audio;
  DrawCallbackForm draw_callback = DrawCallbackForm::kWithFrameUser;
};

}  // namespace vx
