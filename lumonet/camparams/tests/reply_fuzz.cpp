// A camera's reply body read into every block, and as a Wi-Fi scan.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "camparams/params.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The view has no terminator, so the parsers must keep to its length.
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const lumo::ReplyPairs reply(body);
  for (vx::u32 code = lumo::kCamStatus; code <= lumo::kCamImage; ++code) {
    const lumo::BlockSpec* spec = lumo::GetBlock(code);
    if (!spec) continue;
    // The heap block has exactly the table's size, so a memory checker can catch a field that
    // reaches past it; zeros stand in for fields the reply lacks.
    std::vector<char> block(spec->size);
    lumo::FillBlock(*spec, reply, block.data());
    std::string query;
    lumo::BuildSetQuery(code, block.data(), &query);
  }
  lumo::ParseWifiScan(reply, [](const lumo::WifiAccessPoint&) {});
  char out[8];
  lumo::FindValue(body, "alias", out, lumo::FieldKind::kAlias, sizeof out);
  return 0;
}
