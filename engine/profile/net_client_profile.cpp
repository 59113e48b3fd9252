/*
 * Builds one constant engine profile on the first call and hands every caller that same object. It
 * starts from the EngineProfile defaults and sets only what differs, so a changed default also
 * reaches this profile in each rule not named here.
 */
#include "profile/net_client_profile.h"

#include "records/media_records.h"

namespace vx {

const EngineProfile& NetClientProfile() {
  // Static storage lets the lambda below name both tables although it captures nothing.
  static const VideoDecoderEntry video[] = {{kFourCC_MJPG, NewMjpegDecoder}};
  static const AudioCodecEntry audio[] = {{kAudioPcm, NewPcmCodec}, {kAudioG726, NewG726Codec}};
  static const EngineProfile profile = [] {
    EngineProfile p;
    p.name = "VexaNetClient";
    p.video = {video, NewH264Decoder};  // the MPEG-4 FourCCs too: this build has no MPEG-4
    p.audio = {audio, nullptr};         // every other tag plays silent
    p.stream.held_frames_count = false;
    p.stream.unfinished = StreamBufferRules::Unfinished::kAbandon;
    p.pacing.idle_wait_ms = 1;
    p.pacing.interval_rebase_wait_ms = 1;
    p.pacing.drop_needs_drawn = true;
    p.pacing.decoder_reset_after = 20;
    p.pacing.interval_base = PacingRules::IntervalBase::kThisRound;
    p.play_thread_priority = ThreadPriority::kHighest;
    p.snapshot_sampling = JpegSampling::k444;
    p.snapshot_table_order = JpegTableOrder::kFrameFirst;
    p.asf_audio.adpcm = false;
    p.draw_callback = DrawCallbackForm::kWithoutFrameUser;
    return p;
  }();
  return profile;
}

}  // namespace vx
