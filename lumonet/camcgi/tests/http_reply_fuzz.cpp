// A camera's reply arriving in pieces whose sizes the input chooses; the body then parsed.
#include <cstddef>
#include <cstdint>

#include "camcgi/http_reply.h"
#include "camparams/params.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lumo::HttpReplyReader reader(4096);
  size_t i = 0;
  while (i < size && reader.state() == lumo::HttpReplyReader::State::kMore) {
    const size_t piece = 1 + data[i] % 64;
    ++i;
    const size_t n = piece < size - i ? piece : size - i;
    reader.Feed(reinterpret_cast<const char*>(data + i), n);
    i += n;
  }
  reader.Close();
  lumo::CamAllParams all{};
  lumo::FillBlock(*lumo::GetBlock(lumo::kCamAllParams), lumo::ReplyPairs(reader.body()), &all);
  return 0;
}
