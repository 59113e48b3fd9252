// Search and configuration replies from the network: never read beyond the datagram.
#include <cstddef>
#include <cstdint>

#include "camsearch/cam_search.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lumo::CamFound found;
  lumo::ParseSearchReply(data, size, &found);
  int result;
  lumo::ParseConfigReply(data, size, &result);
  return 0;
}
