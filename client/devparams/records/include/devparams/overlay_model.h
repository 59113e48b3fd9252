// The video overlay page's records as values, without the window toolkit: the colour lists and
// the byte swap between a screen colour and a record's, the on-screen display and cover records
// (their bytes behind the shown fields go back as read), the logo file's checks and the logo
// request.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "devparams/fields.h"
#include "devparams/records.h"

namespace devparams {

// 0x00BBGGRR <-> 0x00RRGGBB: the lowest and the third byte swapped (its own inverse).
u32 SwapRedBlue(u32 colour);
// The colour lists' screen colours (0x00BBGGRR) in list order; the device information's word
// at 132 of 2 or 3 leaves black and white only.
std::vector<u32> ColourList(u32 device_word);

struct OsdView {
  bool time_on = false, bitrate_on = false, title_on = false;
  int time_format = 0;
  int time_x = 0, time_y = 0, bitrate_x = 0, bitrate_y = 0, title_x = 0, title_y = 0;
  u32 time_colour = 0, bitrate_colour = 0, title_colour = 0;  // screen colours
  FieldText title;  // CP936
};
OsdView LoadOsd(const OsdRecord& record);
inline constexpr int kTitleChars = 15;
// The record as read with the shown fields; an unedited title keeps its bytes.
OsdRecord StoreOsd(const OsdRecord& read, const OsdView& view, std::u16string_view edited_title);

struct AreaRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const AreaRect&) const = default;
};
AreaRect CoverRect(const CoverAreaRecord& record);
CoverAreaRecord StoreCover(const CoverAreaRecord& read, bool on, const AreaRect& rect);

// Logo files: what the page checks before anything goes.
inline constexpr int kLogoMaxSide = 96;
inline constexpr std::size_t kLogoMaxBytes = 64 * 1024;
enum class LogoFileCheck { kGood, kNotBitmap, kTooLarge, kTooManyBytes };
struct LogoFile {
  LogoFileCheck check = LogoFileCheck::kNotBitmap;
  int width = 0, height = 0;  // the bitmap's sides when it parsed
  std::vector<u8> bytes;      // the file as stored
  std::vector<u8> bgr;        // its pixels: blue, green, red rows from the top, stride apart
  int stride = 0;
};
// The file's bytes as the client's bitmap reader parses them: sides at most 96, 64 KiB at most.
LogoFile CheckLogoFile(std::vector<u8> bytes);

enum class LogoPlace { kFits, kBadX, kBadY };
// With the logo on it must lie inside the picture from x, y at least 0.
LogoPlace CheckLogoPlace(bool on, int x, int y, u32 logo_width, u32 logo_height, u32 picture_width,
                         u32 picture_height);
// The set request: the header (on, x, y, the device's width and height, the data length) and
// the bitmap file behind it when there is one.
std::vector<u8> LogoRequest(const LogoRecord& read, bool on, int x, int y, const std::vector<u8>& file);

}  // namespace devparams
