// The three framings of a link's input: a TCP byte stream cut into reads of the input's
// choosing, and the same bytes as datagrams (UDP and multicast share their reading), through
// the packet steps, with a recording running.
#include <cstddef>
#include <cstdint>

#include "channel/net_channel.h"
#include "fake_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vx::test::FakeHost host;
  if (size < 2) return 0;
  const vx::u32 cut = 1 + data[0] * 16u;
  {
    vx::CTcpChannel tcp(host, 1, 0, 0);
    tcp.StartRecord(1, 2, "/tmp/vx_fuzz_stream_link", nullptr, 0);
    for (size_t at = 1; at < size; at += cut) {
      const vx::u32 n = vx::u32(size - at < cut ? size - at : cut);
      if (tcp.TakeBytes(data + at, n) != 0) break;
    }
  }
  vx::CUdpChannel udp(host, 2, 0, 0);
  udp.StartRecord(1, 1, "/tmp/vx_fuzz_stream_link", nullptr, 0);
  for (size_t at = 1; at < size; at += cut) {
    const vx::u32 n = vx::u32(size - at < cut ? size - at : cut);
    udp.HandlePacket(data + at, n);
  }
  return 0;
}
