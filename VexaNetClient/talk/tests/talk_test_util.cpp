/*
 * Makes test audio, turns simulator log lines back into bytes and measures how close decoded audio
 * is to its source. Tone and Samples are inverse views of the same 16-bit little-endian data, as
 * Hex and Unhex are of byte strings. WaitBodies polls the log through TalkBodies, which decodes it
 * with Unhex.
 */
#include "talk_test_util.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "vx/clock.h"
#include "command_output.h"

namespace vx::talk_test {

// The phase starts at 0, so equal arguments give equal bytes. The amplitude must stay within 32767
// to fit a sample.
std::vector<u8> Tone(std::size_t samples, double hz, u32 rate, double amplitude) {
  std::vector<u8> out(samples * 2);
  for (std::size_t i = 0; i < samples; ++i) {
    const auto s = static_cast<i16>(std::lround(amplitude * std::sin(2 * M_PI * hz * i / rate)));
    out[2 * i] = static_cast<u8>(s);
    // Going through u16 makes the high byte plain for negative samples: -2 is 0xFFFE, stored as
    // FE, then FF.
    out[2 * i + 1] = static_cast<u8>(static_cast<u16>(s) >> 8);
  }
  return out;
}

std::string Hex(const std::vector<u8>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (u8 b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::vector<u8> Unhex(const std::string& hex) {
  std::vector<u8> out;
  // Digits are taken in pairs; an odd one at the end is dropped, so "a5f" gives the single byte
  // A5.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<u8>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

std::vector<std::vector<u8>> TalkBodies(const std::vector<std::string>& log, int conn) {
  std::vector<std::vector<u8>> bodies;
  for (const std::string& line : log) {
    if (sim::JsonString(line, "event") != "talk_data" || sim::JsonInt(line, "conn") != conn) {
      continue;
    }
    bodies.push_back(Unhex(sim::JsonString(line, "data")));
  }
  return bodies;
}

std::vector<std::vector<u8>> WaitBodies(const sim::PySimulator& sim, int conn, std::size_t count,
                                        u32 timeout_ms) {
  const u32 start = TickCount();
  // The log is read at least once, even with no time allowed. When time runs out the caller gets
  // the bodies found so far, and there may also be more than count, so callers check the size
  // themselves.
  for (;;) {
    auto bodies = TalkBodies(sim.LogWith({"talk_data"}), conn);
    if (bodies.size() >= count || TickCount() - start > timeout_ms) return bodies;
    SleepMs(10);
  }
}

// FormatSetting(1, 100) gives [1, 1, 16, 8000, 100, 1, 16, 8000]; both directions share the rate.
std::string FormatSetting(u32 recv_tag, u32 send_tag, u32 rate) {
  const std::string r = std::to_string(rate);
  return "\"talk_format\": [" + std::to_string(recv_tag) + ", 1, 16, " + r + ", " +
         std::to_string(send_tag) + ", 1, 16, " + r + "]";
}

std::string RunCommand(const std::string& command) { return vx::testing::CommandValue(command); }

std::string BuildPath(const std::string& name) {
  const char* dir = std::getenv("VX_BINARY_DIR");
  return std::string(dir ? dir : ".") + "/" + name;
}

std::vector<i16> Samples(const std::vector<u8>& pcm) {
  std::vector<i16> s(pcm.size() / 2);
  for (std::size_t i = 0; i < s.size(); ++i) {
    s[i] = static_cast<i16>(pcm[2 * i] | pcm[2 * i + 1] << 8);
  }
  return s;
}

// Tries each delay of got, since a codec may shift its output. Noise a hundredth of the signal's
// energy gives 20 dB; an all-zero want gives -1e9.
double SnrDb(const std::vector<i16>& want, const std::vector<i16>& got, int max_lag) {
  double best = -1e9;
  for (int lag = 0; lag <= max_lag; ++lag) {
    double signal = 0, noise = 0;
    for (std::size_t i = 0; i + lag < got.size() && i < want.size(); ++i) {
      const double d = double(got[i + lag]) - want[i];
      signal += double(want[i]) * want[i];
      noise += d * d;
    }
    // The floor of 1.0 keeps an exact match finite instead of dividing by zero.
    if (signal > 0) best = std::max(best, 10 * std::log10(signal / std::max(noise, 1.0)));
  }
  return best;
}

}  // namespace vx::talk_test
