// A logged-in session's packets: the bytes are cut into packets by the reader and each is
// served as the session thread serves it, the host allowing everything.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "src/record_listener.h"

namespace {
int Allow(void*, void*, vx::u32, const void*, vx::u32, void*) { return 0; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static vx::vault::CRecordListener listener(vx::SystemClock());
  listener.SetCallback(Allow, nullptr);
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv) != 0) return 0;
  {
    vx::vault::CRecordSession session(listener, sv[0], 0, 0, "fuzz");
    vx::vault::PacketReader reader(vx::vault::kMaxSessionPayload);
    while (size) {
      std::size_t used = 0;
      const auto r = reader.Feed(data, size, &used);
      data += used;
      size -= used;
      if (r != vx::vault::PacketReader::Result::kComplete) break;
      session.Serve(reader.header(), reader.payload());
      reader.Reset();
      char drain[8192];
      while (read(sv[1], drain, sizeof drain) > 0) {
      }
    }
  }
  close(sv[1]);
  return 0;
}
