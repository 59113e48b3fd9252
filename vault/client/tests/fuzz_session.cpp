// A file session's receive path: the first 12 bytes give the open reply's entry size and
// duration and the format's picture size, the rest is cut into replies handled as the stream thread handles them, by a download (frames
// to a record writer) and by a fetch (bytes to a file).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "src/remote_session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vx::vault::OpenReply reply{};
  if (size < 12) return 0;
  std::memcpy(&reply.entry.size, data, 4);
  std::memcpy(&reply.entry.duration, data + 4, 4);
  vx::u16 width, height;
  std::memcpy(&width, data + 8, 2);
  std::memcpy(&height, data + 10, 2);
  reply.format.width = width;
  reply.format.height = height;
  reply.format.video_fourcc = 0x34363248;  // "H264"
  data += 12;
  size -= 12;
  static const std::string folder = [] {
    char dir[] = "/tmp/vault-fuzz-XXXXXX";
    return std::string(mkdtemp(dir) ? dir : "/tmp");
  }();
  {
    vx::vault::CRemoteDownload download((folder + "/d.asf").c_str(), 2);
    download.OpenedForTesting(reply);
    download.Start();
    download.FeedForTesting(data, size);
  }
  {
    vx::vault::CRemoteFetch fetch((folder + "/f.bin").c_str());
    fetch.OpenedForTesting(reply);
    fetch.Start();
    fetch.FeedForTesting(data, size);
  }
  return 0;
}
