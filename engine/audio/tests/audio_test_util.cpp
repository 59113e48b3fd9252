/*
 * Drives codecs over whole buffers and gives the tests the means to compare results. A test
 * typically has ffmpeg write a signal into the fixture folder, passes it through a codec in
 * pieces, adds or removes voice-kit frames where the codec uses them, and compares bytes or
 * samples. Some helpers raise gtest expectations themselves; these mark the test as failed without
 * stopping it, so the helper still returns what it has.
 */
#include "audio_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace vx::audio_test {

std::string FixtureDir() {
  // Without the variable the fixtures go under the current directory.
  const char* bin = std::getenv("VX_BINARY_DIR");
  std::string dir = std::string(bin != nullptr ? bin : ".") + "/audio_fixtures";
  std::filesystem::create_directories(dir);
  return dir;
}

std::string FixturePath(const std::string& name) { return FixtureDir() + "/" + name; }

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// Reads little-endian pairs whatever the host's byte order: 0x34, 0x12 becomes 0x1234. An odd last
// byte is dropped.
Pcm ToPcm(const u8* data, size_t bytes) {
  Pcm pcm(bytes / 2);
  for (size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = static_cast<i16>(data[2 * i] | (data[2 * i + 1] << 8));
  return pcm;
}

Bytes ToBytes(const Pcm& pcm) {
  Bytes b(pcm.size() * 2);
  for (size_t i = 0; i < pcm.size(); ++i) {
    b[2 * i] = static_cast<u8>(pcm[i]);
    b[2 * i + 1] = static_cast<u8>(static_cast<u16>(pcm[i]) >> 8);
  }
  return b;
}

// Both signals must hold at least n samples. An error a tenth of the signal's amplitude gives 20
// dB.
double SnrDb(const Pcm& ref, const Pcm& test, size_t n) {
  double signal = 0, noise = 0;
  for (size_t i = 0; i < n; ++i) {
    const double r = ref[i], e = double(test[i]) - ref[i];
    signal += r * r;
    noise += e * e;
  }
  // Identical signals would divide by zero, so they score a fixed 200 dB, above the bounds the
  // tests set.
  return noise == 0 ? 200.0 : 10.0 * std::log10(signal / noise);
}

int MaxAbsDiff(const Pcm& a, const Pcm& b, size_t n) {
  int worst = 0;
  for (size_t i = 0; i < n; ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

namespace {

using Op = int (CAudioCodec::*)(const u8*, i32, const u8**, i32*);

// The codec is neither reset before nor flushed after, so input still in its carry at the end
// yields no output. chunk must be above 0, or pos never moves.
Bytes RunAll(CAudioCodec& codec, Op op, const Bytes& input, size_t chunk) {
  Bytes all;
  for (size_t pos = 0; pos < input.size(); pos += chunk) {
    const size_t n = std::min(chunk, input.size() - pos);
    const u8* out = nullptr;
    i32 out_length = 0;
    EXPECT_EQ(0, (codec.*op)(input.data() + pos, static_cast<i32>(n), &out, &out_length));
    EXPECT_LE(out_length, kAudioOutputBytes);
    // Copied at once, because a codec may reuse its output buffer on the next call.
    if (out_length > 0) all.insert(all.end(), out, out + out_length);
  }
  return all;
}

}  // namespace

Bytes DecodeAll(CAudioCodec& codec, const Bytes& input, size_t chunk) {
  return RunAll(codec, &CAudioCodec::Decode, input, chunk);
}

Bytes EncodeAll(CAudioCodec& codec, const Bytes& input, size_t chunk) {
  return RunAll(codec, &CAudioCodec::Encode, input, chunk);
}

// A tail shorter than payload_bytes is left out: 100 bytes in payloads of 40 give two frames and
// lose 20 bytes. payload_bytes must be even, as the header counts words, and not 0.
Bytes WrapVoiceFrames(const Bytes& payload, size_t payload_bytes) {
  Bytes frames;
  for (size_t pos = 0; pos + payload_bytes <= payload.size(); pos += payload_bytes) {
    const u16 words = static_cast<u16>(payload_bytes / 2);
    frames.insert(frames.end(), {0x00, 0x01, static_cast<u8>(words), static_cast<u8>(words >> 8)});
    frames.insert(frames.end(), payload.begin() + pos, payload.begin() + pos + payload_bytes);
  }
  return frames;
}

Bytes StripVoiceFrames(const Bytes& frames) {
  Bytes payload;
  size_t pos = 0;
  while (pos + 4 <= frames.size()) {
    EXPECT_EQ(0x00, frames[pos]);
    EXPECT_EQ(0x01, frames[pos + 1]);
    const size_t bytes = 2 * (frames[pos + 2] | (frames[pos + 3] << 8));
    payload.insert(payload.end(), frames.begin() + pos + 4, frames.begin() + pos + 4 + bytes);
    pos += 4 + bytes;
  }
  // Holds only when the last frame ends exactly at the end of the input, with no stray bytes after
  // it.
  EXPECT_EQ(pos, frames.size());
  return payload;
}

Bytes MakeSignal(const std::string& name, const std::string& expression, int rate, double seconds,
                 int channels) {
  const std::string path = FixturePath(name);
  const std::string cmd = "ffmpeg -v error -y -f lavfi -i \"aevalsrc='" + expression +
                          "':s=" + std::to_string(rate) + ":d=" + std::to_string(seconds) +
                          "\" -ac " + std::to_string(channels) + " -f s16le '" + path + "'";
  EXPECT_TRUE(Shell(cmd)) << cmd;
  return ReadFile(path);
}

}  // namespace vx::audio_test
