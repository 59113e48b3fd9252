/*
 * Converts on-screen text, cover area and logo records to view values and back. The store
 * functions begin with the record as read, so what the view does not carry returns unchanged,
 * while LogoRequest builds a fresh header. LogoRequest checks nothing itself, so CheckLogoFile and
 * CheckLogoPlace belong before it.
 */
#include "devparams/overlay_model.h"

#include <cstring>

#include "bmp_to_jpeg/bmp_to_jpeg.h"

namespace devparams {

// Bytes 0 and 2 trade places and the others stay: 0x00112233 becomes 0x00332211. Applying it twice
// restores the value, so loading and storing share it.
u32 SwapRedBlue(u32 c) { return (c & 0xFF00FF00u) | (c & 0xFF) << 16 | (c >> 16 & 0xFF); }

std::vector<u32> ColourList(u32 device_word) {
  if (device_word == 2 || device_word == 3) return {0, 0xFFFFFF};
  return {0xFFFF, 0, 0xFFFFFF, 0xFF00, 0x808080};
}

OsdView LoadOsd(const OsdRecord& r) {
  OsdView v;
  v.time_on = r.time_on != 0;
  v.time_format = int(r.time_format);
  v.time_x = r.time_x, v.time_y = r.time_y;
  v.time_colour = SwapRedBlue(r.time_colour);
  v.bitrate_on = r.bitrate_on != 0;
  v.bitrate_x = r.bitrate_x, v.bitrate_y = r.bitrate_y;
  v.bitrate_colour = SwapRedBlue(r.bitrate_colour);
  v.title_on = r.title_on != 0;
  v.title_x = r.title_x, v.title_y = r.title_y;
  v.title = ReadField(r.title, sizeof r.title, kCp936);
  v.title_colour = SwapRedBlue(r.title_colour);
  return v;
}

OsdRecord StoreOsd(const OsdRecord& read, const OsdView& v, std::u16string_view edited_title) {
  OsdRecord out = read;
  out.time_on = v.time_on ? 1 : 0;
  out.time_format = u32(v.time_format);
  out.time_x = i16(v.time_x), out.time_y = i16(v.time_y);
  out.time_colour = SwapRedBlue(v.time_colour);
  out.bitrate_on = v.bitrate_on ? 1 : 0;
  out.bitrate_x = i16(v.bitrate_x), out.bitrate_y = i16(v.bitrate_y);
  out.bitrate_colour = SwapRedBlue(v.bitrate_colour);
  out.title_on = v.title_on ? 1 : 0;
  out.title_x = i16(v.title_x), out.title_y = i16(v.title_y);
  // v.title must be the reading LoadOsd made from this record; if the edit equals it, the title
  // bytes stay as read.
  StoreField(out.title, sizeof out.title, v.title, edited_title, kCp936);
  out.title_colour = SwapRedBlue(v.title_colour);
  return out;
}

// Right and bottom lie one past the area: x 10 and width 100 give right 110, which StoreCover
// turns back into 100.
AreaRect CoverRect(const CoverAreaRecord& r) {
  return {r.x, r.y, r.x + r.width, r.y + r.height};
}

CoverAreaRecord StoreCover(const CoverAreaRecord& read, bool on, const AreaRect& a) {
  CoverAreaRecord out = read;
  out.on = on ? 1 : 0;
  out.x = u16(a.left), out.y = u16(a.top);
  out.width = u16(a.right - a.left), out.height = u16(a.bottom - a.top);
  return out;
}

LogoFile CheckLogoFile(std::vector<u8> bytes) {
  LogoFile f;
  vx::PaddedBgr picture;
  if (bytes.empty() || vx::BmpToPaddedBgr(bytes.data(), bytes.size(), picture) != 0) {
    f.check = LogoFileCheck::kNotBitmap;
    return f;
  }
  f.width = picture.width, f.height = picture.height;
  f.stride = picture.padded_width * 3;
  f.bgr = std::move(picture.pixels);
  // The side limit is reported first when both are exceeded. A file over a limit still comes back
  // with its pixels and bytes; one that fails to decode comes back without them.
  if (f.width > kLogoMaxSide || f.height > kLogoMaxSide) f.check = LogoFileCheck::kTooLarge;
  else if (bytes.size() > kLogoMaxBytes) f.check = LogoFileCheck::kTooManyBytes;
  else f.check = LogoFileCheck::kGood;
  f.bytes = std::move(bytes);
  return f;
}

LogoPlace CheckLogoPlace(bool on, int x, int y, u32 w, u32 h, u32 pw, u32 ph) {
  if (!on) return LogoPlace::kFits;
  // Widened so that the sum cannot wrap. Touching the edge is allowed: x 604 with w 100 fits a pw
  // of 704, x 605 does not.
  if (x < 0 || static_cast<long long>(x) + w > pw) return LogoPlace::kBadX;
  if (y < 0 || static_cast<long long>(y) + h > ph) return LogoPlace::kBadY;
  return LogoPlace::kFits;
}

std::vector<u8> LogoRequest(const LogoRecord& read, bool on, int x, int y, const std::vector<u8>& file) {
  LogoRecord head{};
  head.on = on ? 1 : 0;
  head.x = i16(x), head.y = i16(y);
  // Width and height come from the record as read, not from the file.
  head.width = read.width, head.height = read.height;
  head.data_length = u32(file.size());
  std::vector<u8> out(sizeof head + file.size());
  std::memcpy(out.data(), &head, sizeof head);
  if (!file.empty()) std::memcpy(out.data() + sizeof head, file.data(), file.size());
  return out;
}

}  // namespace devparams
