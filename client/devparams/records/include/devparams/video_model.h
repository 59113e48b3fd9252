// The video page's records as values, without the window toolkit: the picture size lists and
// which item a read size selects, the encoding's checks and the record they send, the quality
// level and its codes, the picture adjustment values and the sensor words.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "devparams/records.h"

namespace devparams {

// The picture size list's item: its text and its data, height x 65536 + width.
struct SizeItem {
  std::u16string name;
  u32 data;
  u32 Width() const { return data & 0xFFFF; }
  u32 Height() const { return data >> 16; }
};
std::vector<SizeItem> PictureSizes(int kind, bool ntsc);
// The item a read size selects; -1 when its name is not in the list.
int SelectSize(const std::vector<SizeItem>& items, int kind, u32 width, u32 height);

// Quality: codes 0 and 1 read as level 1, 2 and 3 as 2, above as 3; levels 1 .. 3 go as 1, 3, 5.
int QualityLevel(u32 code);
u32 QualityCode(int level);

struct EncodeView {
  int mode = 0;  // 0 CBR, 1 VBR: the combo index
  int size = -1;
  u32 key_interval = 0, frame_rate = 0, max_bitrate = 0;
  int quality = 1;
};
EncodeView LoadEncode(const VideoEncodeRecord& record, const std::vector<SizeItem>& items, int kind);

// The edits as typed; nullopt where the edit holds no number.
struct EncodeEdit {
  int mode = 0;
  int size = -1;  // no item selected: width and height stay as read
  std::optional<long long> key_interval, frame_rate, max_bitrate, quality;
};
enum class EncodeField { kNone, kKeyInterval, kFrameRate, kMaxBitrate, kQuality };
struct EncodeStore {
  std::optional<VideoEncodeRecord> record;  // nullopt: refused at `bad`
  EncodeField bad = EncodeField::kNone;
};
inline constexpr u32 kMinBitrate = 16000, kMaxBitrate = 8192000;
// The checks in the page's order (bit rate, frame rate, then the quality in VBR); CBR leaves
// the quality codes as read and does not check the level.
EncodeStore StoreEncode(const VideoEncodeRecord& read, const EncodeEdit& edit,
                        const std::vector<SizeItem>& items, bool ntsc, int kind);

// Picture adjustment: brightness, hue, contrast, saturation, each 0 .. 255.
struct PictureValues {
  std::array<u32, 4> v{};
  bool operator==(const PictureValues&) const = default;
};
PictureValues LoadPicture(const PictureParamRecord& record);
PictureParamRecord StorePicture(const PictureParamRecord& read, const PictureValues& values);

// The sensor panel's words: get and set codes in the panel's order (flip, mirror, frequency).
struct SensorWord {
  u32 get, set;
};
inline constexpr SensorWord kFlipWord{0x10131, 0x10130}, kMirrorWord{0x10133, 0x10132},
    kFrequencyWord{0x10137, 0x10136};

}  // namespace devparams
