/*
 * Builds the list of picture sizes for a device kind and video standard, and moves encoder and
 * picture settings between records and views. LoadEncode finds the list item for a record, and
 * StoreEncode reads the size back by position. Both therefore need the same list from
 * PictureSizes. StoreEncode checks the numbers as it goes and names the first field that fails.
 */
#include "devparams/video_model.h"

namespace devparams {

namespace {

// Packs the height above the width: 720 by 576 gives 0x024002D0. The width must fit 16 bits or it
// would run into the height.
constexpr u32 Data(u32 width, u32 height) { return height << 16 | width; }

// The name a size of kinds other than 4 and 6 is selected by; empty for none.
std::u16string SizeName(u32 width, u32 height) {
  if (width == 176) return u"Q-CIF";
  if (width == 352) return u"CIF";
  if (width == 720 || width == 704) {
    if (height == 288 || height == 240) return u"Half-D1";
    if (height == 576 || height == 480) return u"D1";
  }
  return {};
}

}  // namespace

// The video standard matters only for kinds other than 4 and 6.
std::vector<SizeItem> PictureSizes(int kind, bool ntsc) {
  if (kind == 6) return {{u"1600*1200", Data(1600, 1200)}, {u"1280*720", Data(1280, 720)}};
  if (kind == 4) return {{u"VGA", Data(640, 480)}, {u"Q-VGA", Data(320, 240)}};
  if (ntsc)
    return {{u"D1", Data(720, 480)}, {u"Half-D1", Data(720, 240)}, {u"CIF", Data(352, 240)},
            {u"Q-CIF", Data(176, 120)}};
  return {{u"D1", Data(720, 576)}, {u"Half-D1", Data(720, 288)}, {u"CIF", Data(352, 288)},
          {u"Q-CIF", Data(176, 144)}};
}

// Kinds 4 and 6 need an exact size, and others match by name, so 704 by 576 selects D1 although
// the item says 720. An unknown size selects the first item, and an empty list gives -1.
int SelectSize(const std::vector<SizeItem>& items, int kind, u32 width, u32 height) {
  if (kind == 4 || kind == 6) {
    for (std::size_t i = 0; i < items.size(); ++i)
      if (items[i].data == Data(width, height)) return int(i);
    return items.empty() ? -1 : 0;
  }
  const std::u16string name = SizeName(width, height);
  if (name.empty()) return items.empty() ? -1 : 0;
  // The first item whose text begins with the name ("D1" is not the start of "Half-D1").
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].name.starts_with(name)) return int(i);
  return -1;
}

// Codes 0 and 1 are level 1, 2 and 3 are level 2, and higher ones level 3.
int QualityLevel(u32 code) { return code <= 1 ? 1 : code <= 3 ? 2 : 3; }

// Gives 1, 3 and 5 for levels 1 to 3, which QualityLevel maps back to the same levels.
u32 QualityCode(int level) { return u32(2 * level - 1); }

EncodeView LoadEncode(const VideoEncodeRecord& r, const std::vector<SizeItem>& items, int kind) {
  EncodeView v;
  v.mode = int(r.variable_rate);
  v.size = SelectSize(items, kind, r.width, r.height);
  v.key_interval = r.key_interval;
  v.frame_rate = r.frame_rate;
  v.max_bitrate = r.max_bitrate;
  v.quality = QualityLevel(r.quality);
  return v;
}

EncodeStore StoreEncode(const VideoEncodeRecord& read, const EncodeEdit& e,
                        const std::vector<SizeItem>& items, bool ntsc, int kind) {
  // An empty value fails like one out of range, so the values may be dereferenced once these
  // checks have passed.
  const auto in = [](const std::optional<long long>& v, long long lo, long long hi) {
    return v && *v >= lo && *v <= hi;
  };
  if (!in(e.max_bitrate, kMinBitrate, kMaxBitrate)) return {std::nullopt, EncodeField::kMaxBitrate};
  const long long max_rate = ntsc || kind == 4 || kind == 6 ? 30 : 25;
  if (!in(e.frame_rate, 1, max_rate)) return {std::nullopt, EncodeField::kFrameRate};
  // The interval is not checked by range, but it has to be a number the field holds.
  if (!in(e.key_interval, 0, 0xFFFFFFFFLL)) return {std::nullopt, EncodeField::kKeyInterval};
  VideoEncodeRecord out = read;
  out.variable_rate = u32(e.mode);
  // With no valid selection the width and height stay as read.
  if (e.size >= 0 && e.size < int(items.size())) {
    out.width = items[std::size_t(e.size)].Width();
    out.height = items[std::size_t(e.size)].Height();
  }
  out.key_interval = u32(*e.key_interval);
  out.frame_rate = u32(*e.frame_rate);
  out.max_bitrate = u32(*e.max_bitrate);
  // Quality is checked and written only in mode 1. In other modes a bad entry does not block the
  // save, and the stored quality stays.
  if (out.variable_rate == 1) {
    if (!in(e.quality, 1, 3)) return {std::nullopt, EncodeField::kQuality};
    out.quality_set = out.quality = QualityCode(int(*e.quality));
  }
  return {out, EncodeField::kNone};
}

PictureValues LoadPicture(const PictureParamRecord& r) {
  // The order brightness, hue, contrast, saturation is shared with StorePicture, and both must
  // change together.
  return {{r.brightness, r.hue, r.contrast, r.saturation}};
}

PictureParamRecord StorePicture(const PictureParamRecord& read, const PictureValues& values) {
  PictureParamRecord out = read;
  out.brightness = values.v[0];
  out.hue = values.v[1];
  out.contrast = values.v[2];
  out.saturation = values.v[3];
  return out;
}

}  // namespace devparams
