// A server link's receive path: the bytes are cut into packets and each is handled as the
// receive thread handles it (query answers to a find callback, user messages queued,
// upgrade acknowledgements).
#include <cstddef>
#include <cstdint>

#include "src/store_link.h"

namespace {
void Found(void*, vx::u32, const vx::RecordFileEntry* entry, void*) {
  volatile char c = entry->name[259];
  (void)c;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vx::vault::CStoreLink link;
  link.SetFindCallback(Found, nullptr);
  link.FeedForTesting(data, size);
  return 0;
}
