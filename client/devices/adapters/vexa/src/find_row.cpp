#include "devices/find_row.h"

#include "vx/code_page.h"

namespace devices {
namespace {

// Decimal digits until the first non-digit; non-digits read as 0, and the value is bounded.
int ReadNumber(std::u16string_view text) {
  int value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') break;
    value = value * 10 + (c - u'0');
    if (value > 100000) break;
  }
  return value;
}

}  // namespace

FindRow ParseFindRow(std::string_view name, vx::u32 year, vx::u32 month, vx::u32 day) {
  FindRow row;
  row.start[0] = vx::u16(year);
  row.start[1] = vx::u16(month);
  row.start[3] = vx::u16(day);
  // Searched as wide text: a CP936 trail byte may look like 'c' or 'h'.
  std::u16string wide = vx::DecodeText(name.substr(0, name.find('\0')), 936).value_or(u"");
  const std::u16string_view text(wide);
  if (std::size_t ch = text.find(u"ch"); ch != text.npos && ch + 4 < text.size())
    row.channel = ReadNumber(text.substr(ch + 4, 2));
  std::size_t slash = text.rfind(u'/');
  if (slash == text.npos) slash = text.rfind(u'\\');
  std::u16string_view base = slash == text.npos ? text : text.substr(slash + 1);
  if (std::size_t dot = base.rfind(u'.'); dot != base.npos && dot != 0) base = base.substr(0, dot);
  if (std::size_t dash = base.find(u'-'); dash != base.npos) {
    row.start[4] = vx::u16(ReadNumber(base.substr(0, dash)));
    std::u16string_view rest = base.substr(dash + 1);
    if (std::size_t dash2 = rest.find(u'-'); dash2 != rest.npos) {
      row.start[5] = vx::u16(ReadNumber(rest.substr(0, dash2)));
      row.start[6] = vx::u16(ReadNumber(rest.substr(dash2 + 1)));
    }
  }
  return row;
}

}  // namespace devices
