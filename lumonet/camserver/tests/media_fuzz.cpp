// Media payloads as the receive thread hands them on, and the picture size walk, over any bytes.
#include <cstddef>
#include <cstdint>

#include "camserver/cam_channel.h"
#include "camserver/cam_server.h"
#include "camserver/jpeg_size.h"
#include "fake_sound_backend.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vx::u32 width = 0, height = 0;
  lumo::ParseJpegSize(data, size, &width, &height);
  static vx::FakeSoundBackend sound;
  static lumo::CCamServer server("fuzz", "127.0.0.1", 1);
  lumo::CCamChannel channel(server, sound, vx::SystemClock());
  const vx::u32 length = static_cast<vx::u32>(size);
  channel.Dispatch(lumo::kCamMediaVideo, data, length);
  channel.Dispatch(lumo::kCamMediaAudio, data, length);
  return 0;
}
