// The plug-ins' test clips (made once per build by make_fixtures.sh) and helpers to read them.
#pragma once

#include <string>
#include <vector>

#include "vx/types.h"

namespace plugin_fixtures {

// The fixture folder, made on first use; empty when the script failed.
const std::string& Dir();
std::string Path(const std::string& name);
bool Exists(const std::string& name);
std::vector<vx::u8> ReadAll(const std::string& name);
// An elementary stream cut into access units by its .sizes list.
std::vector<std::vector<vx::u8>> Units(const std::string& stream, const std::string& sizes);
// The output of a shell command, and its exit status.
std::string Run(const std::string& command, int* status = nullptr);
// The hash column of a framemd5 list.
std::vector<std::string> FrameHashes(const std::string& framemd5_text);
bool HaveTool(const char* tool);
// How far our 24- or 32-bit BGR pixels lie from a reference's (the fourth byte not compared).
struct RgbDistance {
  int worst = 0;
  std::size_t over_two = 0;  // pixels with a channel more than 2 away
};
RgbDistance CompareBgr(const vx::u8* ours, const vx::u8* theirs, std::size_t pixels, int bytes_per_pixel);
// Our matrix is BT.601's with every coefficient 0.4 % larger: a few saturated pixels land 3
// away from ffmpeg's conversion, none further, and at most one in a thousand more than 2.
inline bool NearFfmpegRgb(const RgbDistance& d, std::size_t pixels) { return d.worst <= 3 && d.over_two <= pixels / 1000; }
// The libraries a module names as NEEDED (readelf -d) and its defined dynamic symbols (nm -D).
std::vector<std::string> Needed(const std::string& module);
std::vector<std::string> Exports(const std::string& module);
// A new empty registry file the plug-ins register into (VX_PLUGIN_REGISTRY points at it); empty
// when it cannot be made. The caller removes it.
std::string UseTempRegistry(const std::string& stem);
// A registry's sections as Python's configparser reads them (not our reader), one a line:
// "section key=value|key=value".
std::string RegistryDump(const std::string& registry);
// True when one of the names starts with the prefix.
bool AnyStartsWith(const std::vector<std::string>& names, const std::string& prefix);

// Sound: 16-bit PCM through the engine's G.726 coder into its voice-kit frames (4-byte heads,
// 160 samples a frame), the payloads of such frames, and the signal-to-noise ratio in dB of
// test against ref over the bytes both have.
std::vector<vx::u8> G726Frames(const std::vector<vx::u8>& pcm);
std::vector<vx::u8> StripVoiceHeads(const std::vector<vx::u8>& frames);
double SnrDb(const std::vector<vx::u8>& ref, const std::vector<vx::u8>& test);
// The frames of an AMR-NB storage file (its 6-byte magic left off).
std::vector<vx::u8> AmrFrames(const std::string& name);

// A recording by the engine's .asf writer: the video units of a clip (fixture names of the
// stream and its sizes list) at 25 frames a second, and with each frame the next piece of an
// audio stream of the tag (0: none). The name written, or empty when the writer failed.
struct AsfClip {
  std::string stream, sizes;
  vx::u32 fourcc = 0, width = 0, height = 0;
  vx::u32 audio_tag = 0;
  std::vector<vx::u8> audio;
  std::size_t audio_piece = 0;
};
std::string WriteAsf(const std::string& path, const AsfClip& clip);

}  // namespace plugin_fixtures
