// Helpers of the audio tests: fixture files made by ffmpeg and sox in the build folder, PCM
// conversions and comparisons.
#pragma once

#include <string>
#include <vector>

#include "audio/audio_codec.h"

namespace vx::audio_test {

using Bytes = std::vector<u8>;
using Pcm = std::vector<i16>;

// The test's fixture folder under the build folder (created on first use).
std::string FixtureDir();
std::string FixturePath(const std::string& name);
// Runs a shell command; true when it exits with 0.
bool Shell(const std::string& command);
Bytes ReadFile(const std::string& path);
void WriteFile(const std::string& path, const Bytes& data);

Pcm ToPcm(const u8* data, size_t bytes);
inline Pcm ToPcm(const Bytes& b) { return ToPcm(b.data(), b.size()); }
Bytes ToBytes(const Pcm& pcm);

// Signal-to-noise ratio in dB of test against ref over the first n samples.
double SnrDb(const Pcm& ref, const Pcm& test, size_t n);
// Largest absolute difference over the first n samples.
int MaxAbsDiff(const Pcm& a, const Pcm& b, size_t n);

// Feeds input to Decode (or Encode) in pieces of chunk bytes and joins the outputs; the test
// fails when a call fails or hands out more than the output buffer.
Bytes DecodeAll(CAudioCodec& codec, const Bytes& input, size_t chunk);
Bytes EncodeAll(CAudioCodec& codec, const Bytes& input, size_t chunk);

// Voice-kit frames {u16 0x0100, u16 words} around payloads of payload_bytes each.
Bytes WrapVoiceFrames(const Bytes& payload, size_t payload_bytes);
// The payloads of a run of voice-kit frames.
Bytes StripVoiceFrames(const Bytes& frames);

// A deterministic test signal from ffmpeg's expression source as raw s16le.
Bytes MakeSignal(const std::string& name, const std::string& expression, int rate, double seconds,
                 int channels = 1);

}  // namespace vx::audio_test
