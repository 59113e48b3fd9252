// Conversions of arbitrary camera bytes at every output size.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "camtext/camtext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // Sizes run from 0 to 39, and each buffer has exactly that many units, so a write beyond the
  // stated size leaves its allocation.
  const int out_size = data[0] % 40;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<char16_t> wide(out_size, u'#');
  std::vector<char> narrow(out_size, '#');
  lumo::Utf8ToUtf16(text.c_str(), wide.data(), out_size);
  lumo::AnsiToUtf16(text.c_str(), wide.data(), out_size);
  std::u16string units;
  // Pairs bytes with the low one first and drops an odd last byte; a zero unit ends the text early
  // for the conversions.
  for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    units.push_back(static_cast<char16_t>(static_cast<uint8_t>(text[i]) |
                                          static_cast<uint8_t>(text[i + 1]) << 8));
  lumo::Utf16ToUtf8(units.c_str(), narrow.data(), out_size);
  lumo::Utf16ToAnsi(units.c_str(), narrow.data(), out_size);
  return 0;
}
