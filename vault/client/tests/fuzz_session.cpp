// A file session's receive path: the first bytes are the open reply's format and entry, the
// rest is cut into replies handled as the stream thread handles them, by a download (frames
// to a record writer) and by a fetch (bytes to a file).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "src/remote_session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vx::vault::OpenReply reply{};
  const std::size_t head = std::min(size, sizeof reply);
  std::memcpy(&reply, data, head);
  data += head;
  size -= head;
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
