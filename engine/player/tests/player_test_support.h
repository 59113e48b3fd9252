// What the player tests share: the pictures a player's YUV callback saw, and the clip's key frames.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "h264_units.h"
#include "player/player.h"
#include "vx/clock.h"

namespace vx::test {

// True when an H.264 access unit holds an IDR picture.
using h264_units::HasIdr;

// Cuts one frame into StreamPacketHeader fragments and feeds them; the first refusal, or 0.
int FeedAsPackets(CPlayer& player, const std::vector<u8>& data, bool key, u32 ts, u16 width,
                  u16 height, u8 codec);

// 40 ms of A-law sound a frame (the clips' fixture sound_8k.al), as the frames of the voice
// kit {u16 0x0100, u16 80 words, 160 codes} that G.711 streams carry, and ffmpeg's decoding
// of the same codes as the sound each frame must give.
struct AlawSound {
  std::vector<std::vector<u8>> frames;  // 2 x 164 bytes each
  std::vector<std::vector<u8>> pcm;     // 640 bytes of 16-bit samples each
};
AlawSound ReadAlawSound(std::size_t count);

// Every picture handed to the YUV callback: its MD5 (packed yuv420p, as ffmpeg's framemd5) and
// the clock's time.
struct SeenPictures {
  std::mutex mutex;
  std::vector<std::string> md5;
  std::vector<u32> times;
  Clock* clock = nullptr;

  std::size_t Count();
  std::string Last();
  // Registers as the player's YUV callback.
  void Watch(CPlayer& player, Clock& on);
};

}  // namespace vx::test
