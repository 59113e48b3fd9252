// Whatever a camera sends on the control connection, read by the control thread to its end.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <thread>

#include "camserver/cam_server.h"
#include "vx/event.h"

namespace {
void OnMessage(void*, vx::u32 code, vx::u32, void*, vx::u32, void* user) {
  if (code == lumo::kCamMsgConnectionLost) static_cast<vx::Event*>(user)->Set();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  vx::Event lost(vx::Event::Reset::Manual);
  {
    lumo::CCamServer server("fuzz", "127.0.0.1", 1);
    server.SetMsgCallback(&OnMessage, &lost);
    server.AdoptControlSocketForTesting(fds[0]);
    // The camera side reads what the client answers (keep-alives), as a camera would.
    std::thread drain([&] {
      char sink[4096];
      while (read(fds[1], sink, sizeof sink) > 0) {
      }
    });
    for (size_t done = 0; done < size;) {
      const ssize_t n = write(fds[1], data + done, size - done);
      if (n <= 0) break;
      done += n;
    }
    shutdown(fds[1], SHUT_WR);
    lost.Wait(2000);
    server.Disconnect();
    drain.join();
  }
  close(fds[1]);
  return 0;
}
