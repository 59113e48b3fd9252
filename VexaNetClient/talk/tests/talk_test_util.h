// What the talk tests share: a device simulator with talk settings, tones, hex, the bodies the
// simulator logged, commands run through the shell.
#pragma once

#include <string>
#include <vector>

#include "sim_process.h"
#include "vx/types.h"

namespace vx::talk_test {

// 16-bit little-endian mono sine of the given length in samples.
std::vector<u8> Tone(std::size_t samples, double hz, u32 rate = 8000, double amplitude = 8000);
std::string Hex(const std::vector<u8>& bytes);
std::vector<u8> Unhex(const std::string& hex);
// The bodies of "talk_data" lines of talk connection conn, in order.
std::vector<std::vector<u8>> TalkBodies(const std::vector<std::string>& log, int conn);
// Waits until conn logged count bodies (or the time is up) and gives them.
std::vector<std::vector<u8>> WaitBodies(const sim::PySimulator& sim, int conn, std::size_t count,
                                        u32 timeout_ms = 5000);
// The talk_format setting: receive tag, channels, bits, rate, send tag, channels, bits, rate.
std::string FormatSetting(u32 recv_tag, u32 send_tag, u32 rate = 8000);
std::string RunCommand(const std::string& command);
std::string BuildPath(const std::string& name);
// Signal-to-noise ratio in dB of got against want (16-bit samples), at the best lag 0..max_lag.
double SnrDb(const std::vector<i16>& want, const std::vector<i16>& got, int max_lag = 40);
std::vector<i16> Samples(const std::vector<u8>& pcm);

}  // namespace vx::talk_test
