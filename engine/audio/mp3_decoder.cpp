/*
 * Turns MPEG audio into interleaved 16-bit PCM. Each Decode call joins the input to the carried
 * bytes, points the libmad stream at the result, and decodes and synthesises frame by frame until
 * the data or the output room runs out. What libmad has not consumed becomes the carry for the
 * next call, while its frame and synthesis state runs on between calls.
 */
#include "mp3_decoder.h"

#include <mad.h>

#include <algorithm>

namespace vx {

namespace {
constexpr i32 kOutputSamples = kAudioOutputBytes / 2;
// The most one frame synthesises: 1152 samples on each of two channels.
constexpr i32 kMaxFrameSamples = 1152 * 2;
}  // namespace

struct CMp3Decoder::Mad {
  mad_stream stream;
  mad_frame frame;
  mad_synth synth;
};

CMp3Decoder::CMp3Decoder()
    : mad_(new Mad), output_(new i16[kOutputSamples]), carry_(MAD_BUFFER_GUARD) {
  mad_stream_init(&mad_->stream);
  mad_frame_init(&mad_->frame);
  mad_synth_init(&mad_->synth);
}

CMp3Decoder::~CMp3Decoder() {
  mad_synth_finish(&mad_->synth);
  mad_frame_finish(&mad_->frame);
  mad_stream_finish(&mad_->stream);
}

int CMp3Decoder::Init(u32 sample_rate) {
  sample_rate_ = sample_rate / 1000 * 1000;
  return 0;
}

void CMp3Decoder::Reset() {
  carry_.Clear();
  samples_ = 0;
}

// The upper bound is one below MAD_F_ONE: 268435456 >> 13 would be 32768, which an i16 cannot
// hold, while 268435455 >> 13 is 32767.
i16 CMp3Decoder::ToPcm16(i32 fixed) {
  return static_cast<i16>(std::clamp<i32>(fixed, -MAD_F_ONE, MAD_F_ONE - 1) >> (MAD_F_FRACBITS + 1 - 16));
}

int CMp3Decoder::Decode(const u8* input, i32 length, const u8** out, i32* out_length) {
  if (!ValidCodecCall(input, length, out, out_length)) return -1;
  // Read before JoinCopy, which counts the new input as carried too.
  const bool carried = carry_.Length() > 0;
  const u8* data;
  i32 size;
  // Always in the carry buffer: libmad reads a little past a frame, into the zeroed slack.
  if (!carry_.JoinCopy(input, length, &data, &size)) return -1;
  mad_stream& stream = mad_->stream;
  mad_stream_buffer(&stream, data, static_cast<unsigned long>(size));
  samples_ = 0;
  // Room for a full stereo frame is checked before decoding, since a decoded frame is already
  // consumed: 98304 samples take 42 such frames and leave 1536 unused.
  while (kOutputSamples - samples_ >= kMaxFrameSamples) {
    if (mad_frame_decode(&mad_->frame, &stream) != 0) {
      if (stream.error == MAD_ERROR_BUFLEN) break;
      if (MAD_RECOVERABLE(stream.error)) continue;
      // Unrecoverable: what was carried stays carried with the input behind it.
      if (!carried) carry_.Clear();
      return -1;
    }
    mad_synth_frame(&mad_->synth, &mad_->frame);
    const mad_pcm& pcm = mad_->synth.pcm;
    const int channels = std::min<int>(pcm.channels, 2);
    i16* dst = output_.get() + samples_;
    for (unsigned i = 0; i < pcm.length; ++i) {
      for (int c = 0; c < channels; ++c) *dst++ = ToPcm16(pcm.samples[c][i]);
    }
    samples_ += static_cast<i32>(pcm.length) * channels;
  }
  // After a break for lack of data this is where the unfinished frame starts.
  const u8* next = stream.next_frame != nullptr ? stream.next_frame : data + size;
  carry_.Keep(data, size, static_cast<i32>(next - data));
  *out = reinterpret_cast<const u8*>(output_.get());
  *out_length = samples_ * 2;
  return 0;
}

CAudioCodec* NewMp3Decoder() { return MakeAudioCodec<CMp3Decoder>(); }

}  // namespace vx
