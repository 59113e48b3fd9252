/*
 * Feeds a player frames cut into packets, builds G.711 test sound with its expected samples, and
 * records the pictures a player hands out. Watch passes the recorder's address as the callback's
 * user value, so OnPicture can append to it while a test polls Count and Last under the same
 * mutex.
 */
#include "player_test_support.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "video_test_support.h"

namespace vx::test {

int FeedAsPackets(CPlayer& player, const std::vector<u8>& data, bool key, u32 ts, u16 width,
                  u16 height, u8 codec) {
  FrameHead head{};
  head.timestamp = ts;
  head.video_length = static_cast<i32>(data.size());
  head.width = width;
  head.height = height;
  head.key_frame = key;
  head.codec = codec;
  // Empty data sends no packet and returns 0; a size that is an exact multiple of kFragmentSize
  // gets no empty last fragment.
  for (u32 index = 0; index * kFragmentSize < data.size(); ++index) {
    const u32 start = index * kFragmentSize;
    const u32 length = std::min<u32>(kFragmentSize, u32(data.size()) - start);
    std::vector<u8> packet(sizeof(StreamPacketHeader) + length);
    StreamPacketHeader h{};
    h.first_fragment = index == 0;
    h.data_length = static_cast<u16>(length);
    h.fragment_index = index;
    // Each fragment repeats the whole frame's head, so video_length is the full size while
    // data_length covers this piece alone.
    h.frame = head;
    std::memcpy(packet.data(), &h, sizeof h);
    std::memcpy(packet.data() + sizeof h, data.data() + start, length);
    if (int r = player.InputOnePacket(packet.data(), ts); r != 0) return r;
  }
  return 0;
}

AlawSound ReadAlawSound(std::size_t count) {
  const std::vector<u8> codes = ReadFixture("sound_8k.al");
  const std::vector<u8> pcm = ReadFixture("sound_8k.raw");
  // One A-law code decodes to one 16-bit sample, hence twice the bytes.
  if (codes.size() < count * 320 || pcm.size() != codes.size() * 2)
    throw std::runtime_error("sound_8k holds too little sound");
  AlawSound sound;
  for (std::size_t i = 0; i < count; ++i) {
    std::vector<u8> frames;
    for (std::size_t half = 0; half < 2; ++half) {
      const u8* first = codes.data() + i * 320 + half * 160;
      frames.insert(frames.end(), {0x00, 0x01, 80, 0x00});
      frames.insert(frames.end(), first, first + 160);
    }
    sound.frames.push_back(std::move(frames));
    // Frame 2 takes codes 640 to 959 and so PCM bytes 1280 to 1919.
    sound.pcm.emplace_back(pcm.begin() + long(i * 640), pcm.begin() + long((i + 1) * 640));
  }
  return sound;
}

std::size_t SeenPictures::Count() {
  std::lock_guard<std::mutex> lock(mutex);
  return md5.size();
}

std::string SeenPictures::Last() {
  std::lock_guard<std::mutex> lock(mutex);
  return md5.empty() ? "" : md5.back();
}

namespace {
void VX_STDCALL OnPicture(const u8* y, const u8* u, const u8* v, i32 width, i32 height,
                          i32 y_pitch, std::uintptr_t user) {
  auto* seen = reinterpret_cast<SeenPictures*>(user);
  // The callback gives the luma pitch only; chroma rows are half of it.
  DecodedPicture p{y, u, v, width, height, y_pitch, y_pitch / 2};
  // Hashed before locking, so a polling test does not wait for it.
  const std::string sum = Md5Hex(PackPicture(p));
  std::lock_guard<std::mutex> lock(seen->mutex);
  seen->md5.push_back(sum);
  seen->times.push_back(seen->clock->Now());
}
}  // namespace

void SeenPictures::Watch(CPlayer& player, Clock& on) {
  // Set before registering, because the callback dereferences it.
  clock = &on;
  player.SetYUVCallBack(OnPicture, reinterpret_cast<std::uintptr_t>(this));
}

}  // namespace vx::test
