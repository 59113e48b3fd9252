// The video, overlay, disk and terminal pages' models, and the slider's send pacing.
#include <gtest/gtest.h>

#include <cstring>

#include "devparams/disk_model.h"
#include "devparams/overlay_model.h"
#include "devparams/slider_sends.h"
#include "devparams/terminal_model.h"
#include "devparams/video_model.h"

namespace devparams {
namespace {

// Drives the page models with hand-built records and compares their results with fixed values.
// Most record tests follow one path: fill a record, load it into a view, change the view, store it
// over the record as read, then check both the edited fields and the bytes that must stay. Filler
// bytes are nonzero so that a field wrongly cleared or copied shows up. The slider test runs on a
// virtual clock, so its timing does not depend on the machine.
TEST(SliderSends, ADragSendsAtMostOnceAPeriodAndEndsOnTheLastValue) {
  vx::VirtualClock clock(5000);
  SliderSends sends(clock);
  std::vector<int> sent;
  // 256 moves, 10 clock units apart. With a period of 100 units the values 0, 10 and so on up to
  // 250 are sent, which is 26, and the release adds 255 as the 27th.
  for (int v = 0; v <= 255; ++v) {
    if (sends.Moved()) sent.push_back(v);
    clock.Advance(10);
  }
  // Ended() is true when the last move was held back, so the caller must then send the final value
  // itself.
  if (sends.Ended()) sent.push_back(255);
  EXPECT_LE(sent.size(), 27u);
  EXPECT_GE(sent.size(), 25u);  // about one a period: the device follows the drag
  EXPECT_EQ(sent.front(), 0);
  EXPECT_EQ(sent.back(), 255);
  // Stops before the last pair: the value sent on release may follow the previous one within a
  // period, as 255 follows 250.
  for (std::size_t i = 1; i + 1 < sent.size(); ++i) EXPECT_GE(sent[i] - sent[i - 1], 10);
  // A release right after a sent move sends nothing more; separate steps each go at once.
  EXPECT_TRUE(sends.Moved());
  EXPECT_FALSE(sends.Ended());
  // The clock has not advanced since the previous move, so this passes only because Ended() also
  // resets the pacing.
  EXPECT_TRUE(sends.Moved());
  EXPECT_FALSE(sends.Ended());
}

TEST(VideoModel, SizesSelectByNameOrData) {
  // The wanted number is an index into the list for that kind and standard. A size the list lacks,
  // such as 999x99 for kind 6, selects entry 0.
  struct Case {
    int kind;
    bool ntsc;
    u32 w, h;
    int want;
  } cases[] = {
      {1, false, 704, 576, 0}, {1, false, 720, 288, 1}, {1, false, 352, 288, 2},
      {1, true, 176, 120, 3},  {1, false, 640, 480, 0}, {6, false, 1280, 720, 1},
      {6, false, 999, 99, 0},  {4, true, 320, 240, 1},
  };
  for (const Case& c : cases) {
    const auto items = PictureSizes(c.kind, c.ntsc);
    EXPECT_EQ(SelectSize(items, c.kind, c.w, c.h), c.want) << c.kind << " " << c.w << "x" << c.h;
  }
  // The same entry has a different height under each standard, so an index means nothing without
  // the flag its list was built with.
  EXPECT_EQ(PictureSizes(1, true)[0].Height(), 480u);
  EXPECT_EQ(PictureSizes(1, false)[0].Height(), 576u);
}

TEST(VideoModel, EncodeChecksAndWhatGoes) {
  VideoEncodeRecord read{};
  read.variable_rate = 1;
  read.width = 352, read.height = 288;
  read.key_interval = 50, read.frame_rate = 25, read.max_bitrate = 512000;
  read.quality_set = read.quality = 3;
  // Distinct bytes in a field the edit does not cover, to show that it is carried over.
  std::memcpy(read.unused32, "\x71\x72\x73\x74", 4);
  const auto pal = PictureSizes(1, false);
  // In order: mode, size index, key interval, frame rate, bitrate, quality. Index 2 is 352x288 in
  // the PAL list of kind 1.
  EncodeEdit e{1, 2, 50, 25, 512000, 2};
  // The bitrate limits 16000 and 8192000 are themselves accepted. A rate of 30 is refused for kind
  // 1 under PAL but accepted under NTSC or for kind 4. Quality 4 is refused in mode 1, while mode
  // 0 accepts even 7 because it does not use the level.
  struct Case {
    long long bitrate, fps;
    int kind;
    bool ntsc;
    int mode;
    long long quality;
    EncodeField bad;
  } cases[] = {
      {15999, 25, 1, false, 1, 2, EncodeField::kMaxBitrate}, {16000, 25, 1, false, 1, 2, EncodeField::kNone},
      {8192000, 25, 1, false, 1, 2, EncodeField::kNone},     {8192001, 25, 1, false, 1, 2, EncodeField::kMaxBitrate},
      {512000, 30, 1, false, 1, 2, EncodeField::kFrameRate}, {512000, 30, 1, true, 1, 2, EncodeField::kNone},
      {512000, 30, 4, false, 1, 2, EncodeField::kNone},      {512000, 0, 1, false, 1, 2, EncodeField::kFrameRate},
      {512000, 25, 1, false, 1, 4, EncodeField::kQuality},   {512000, 25, 1, false, 0, 7, EncodeField::kNone},
  };
  for (const Case& c : cases) {
    EncodeEdit edit = e;
    edit.max_bitrate = c.bitrate, edit.frame_rate = c.fps, edit.mode = c.mode, edit.quality = c.quality;
    const auto store = StoreEncode(read, edit, PictureSizes(c.kind, c.ntsc), c.ntsc, c.kind);
    EXPECT_EQ(store.bad, c.bad) << c.bitrate << " " << c.fps << " " << c.kind << " " << c.quality;
    // A record comes back exactly when no field is bad, so callers must check before dereferencing
    // it.
    EXPECT_EQ(store.record.has_value(), c.bad == EncodeField::kNone);
  }
  // CBR keeps the quality codes as read; VBR level 2 writes 3 to both.
  EncodeEdit cbr = e;
  cbr.mode = 0, cbr.quality = 7;
  EXPECT_EQ(StoreEncode(read, cbr, pal, false, 1).record->quality_set, 3u);
  EncodeEdit vbr = e;
  // Level 3 is written as code 5, in both quality fields.
  vbr.quality = 3;
  const VideoEncodeRecord out = *StoreEncode(read, vbr, pal, false, 1).record;
  EXPECT_EQ(out.quality_set, 5u);
  EXPECT_EQ(out.quality, 5u);
  EXPECT_EQ(std::memcmp(out.unused32, read.unused32, 4), 0);
  // No size selected: the size stays as read.
  EncodeEdit none = e;
  none.size = -1;
  // A size the list does not offer, so these numbers can only have come from the record.
  read.width = 1234, read.height = 567;
  const VideoEncodeRecord kept = *StoreEncode(read, none, pal, false, 1).record;
  EXPECT_EQ(kept.width, 1234u);
  EXPECT_EQ(kept.height, 567u);
  // Codes pair up into levels: 0 and 1 give 1, 2 and 3 give 2, and 4 gives 3. Larger codes such as
  // 99 stay at 3.
  EXPECT_EQ((std::vector<int>{QualityLevel(0), QualityLevel(1), QualityLevel(2), QualityLevel(3),
                              QualityLevel(4), QualityLevel(99)}),
            (std::vector<int>{1, 1, 2, 2, 3, 3}));
}

TEST(OverlayModel, ColoursSwapAndListsByDeviceWord) {
  // Only the lowest and third bytes trade places: 0x123456 becomes 0x563412, and the top byte of
  // 0xFF000001 stays.
  struct Swap {
    u32 in, out;
  } swaps[] = {{0xFFFF, 0xFFFF00}, {0xFF00, 0xFF00}, {0x123456, 0x563412}, {0xFF000001, 0xFF010000}};
  for (const Swap& s : swaps) {
    EXPECT_EQ(SwapRedBlue(s.in), s.out);
    // The swap is its own inverse, so one function serves both reading and writing.
    EXPECT_EQ(SwapRedBlue(s.out), s.in);
  }
  EXPECT_EQ(ColourList(0), (std::vector<u32>{0xFFFF, 0, 0xFFFFFF, 0xFF00, 0x808080}));
  EXPECT_EQ(ColourList(2), (std::vector<u32>{0, 0xFFFFFF}));
  EXPECT_EQ(ColourList(3), (std::vector<u32>{0, 0xFFFFFF}));
}

TEST(OverlayModel, RecordsKeepTheirTailsAndUneditedTitle) {
  OsdRecord osd{};
  osd.time_colour = 0x00FF0000;  // red in the record
  std::memcpy(osd.title, "\xff\xfe" "ab", 4);  // not text of its code page
  for (int i = 0; i < 132; ++i) osd.zero72[i] = u8(i + 1);
  OsdView v = LoadOsd(osd);
  EXPECT_EQ(v.time_colour, 0xFFu);  // red on the screen
  v.time_x = 700;
  // Passing the loaded text marks the title as unedited. Its bytes must then be kept, since
  // encoding the decoded text again could not restore ones that are not valid text.
  OsdRecord out = StoreOsd(osd, v, v.title.text);
  EXPECT_EQ(std::memcmp(out.zero72, osd.zero72, 132), 0);
  EXPECT_EQ(std::memcmp(out.title, osd.title, 32), 0);
  EXPECT_EQ(out.time_x, 700);
  EXPECT_EQ(out.time_colour, 0x00FF0000u);
  out = StoreOsd(osd, v, u"Gate");
  EXPECT_STREQ(out.title, "Gate");

  CoverAreaRecord cover{};
  for (int i = 0; i < 36; ++i) cover.zero12[i] = u8(0xA0 + i);
  // The rectangle is left, top, right, bottom, while the record holds a size: 116 - 16 = 100 wide
  // and 72 - 8 = 64 high.
  const CoverAreaRecord c = StoreCover(cover, true, {16, 8, 116, 72});
  EXPECT_EQ(std::memcmp(c.zero12, cover.zero12, 36), 0);
  EXPECT_EQ((std::vector<int>{c.x, c.y, c.width, c.height}), (std::vector<int>{16, 8, 100, 64}));
  EXPECT_EQ(CoverRect(c), (AreaRect{16, 8, 116, 72}));
}

TEST(OverlayModel, LogoPlaceAndRequest) {
  EXPECT_EQ(CheckLogoPlace(true, 700, 0, 40, 40, 720, 576), LogoPlace::kBadX);
  // Touching the edge still fits: 680 + 40 = 720 and 536 + 40 = 576. One more row, 537 + 40 = 577,
  // is refused below.
  EXPECT_EQ(CheckLogoPlace(true, 680, 536, 40, 40, 720, 576), LogoPlace::kFits);
  EXPECT_EQ(CheckLogoPlace(true, 0, 537, 40, 40, 720, 576), LogoPlace::kBadY);
  EXPECT_EQ(CheckLogoPlace(true, -1, 0, 40, 40, 720, 576), LogoPlace::kBadX);
  EXPECT_EQ(CheckLogoPlace(true, 0, 0, 40, 40, 0, 0), LogoPlace::kBadX);
  // A logo that is switched off is not checked, so the same 700 that failed above passes.
  EXPECT_EQ(CheckLogoPlace(false, 700, 0, 40, 40, 720, 576), LogoPlace::kFits);
  LogoRecord read{};
  read.width = 64, read.height = 32;
  // Nonzero on purpose: the request must clear these bytes, not copy them from the record.
  std::memset(read.zero4, 0x77, 8);
  const auto head = LogoRequest(read, true, 10, 20, {});
  ASSERT_EQ(head.size(), 28u);
  LogoRecord sent;
  std::memcpy(&sent, head.data(), 28);
  EXPECT_EQ((std::vector<u32>{sent.on, u32(sent.x), u32(sent.y), sent.width, sent.height, sent.data_length}),
            (std::vector<u32>{1, 10, 20, 64, 32, 0}));
  EXPECT_EQ(sent.zero4[0], 0);
  const auto with = LogoRequest(read, false, 0, 0, {'B', 'M', 1, 2});
  ASSERT_EQ(with.size(), 32u);
  // Byte 24 holds the length of the four file bytes, which follow the 28-byte head.
  EXPECT_EQ(with[24], 4);
  EXPECT_EQ(with[28], 'B');
  EXPECT_EQ(CheckLogoFile({}).check, LogoFileCheck::kNotBitmap);
  // The two signature letters are not enough; a file too short to be a bitmap is refused as well.
  EXPECT_EQ(CheckLogoFile({'B', 'M', 0, 0, 0}).check, LogoFileCheck::kNotBitmap);
}

TEST(DiskModel, ButtonsRowsAndRequests) {
  StorageInfoRecord r{};
  r.disk_count = 3;
  // The count says five but only two partitions are filled in, and only those two become rows.
  r.disks[0].partition_count = 5;
  r.disks[0].partitions[0] = {1, 1, 1000, 0, 0, 0, 7};
  r.disks[0].partitions[1] = {0, 1, 2000, 500, 1500, 25, 2};
  EXPECT_EQ(DiskButtons(r), 3);
  const auto rows = DiskRows(r, 0);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].number, 0);
  EXPECT_EQ(rows[1].number, 1);
  EXPECT_EQ(rows[0].type, kStringOtherPartition);
  EXPECT_TRUE(rows[0].write_protected);
  EXPECT_EQ(rows[1].type, kStringBackupPartition);
  EXPECT_EQ(rows[1].mounted, kStringNo);
  EXPECT_EQ(rows[1].formatted, kStringYes);
  EXPECT_FALSE(rows[1].write_protected);
  EXPECT_TRUE(DiskRows(r, 8).empty());
  // Nine disks are too many, so there is no button count at all instead of a clipped one.
  r.disk_count = 9;
  EXPECT_FALSE(DiskButtons(r));
  EXPECT_EQ(FormatArguments(0, 1), (FormatArgument{0, 1, 0}));
  EXPECT_FALSE(PartitionRequest(-1, 100, 200));
  const FormatRequest p = *PartitionRequest(2, 100, 200);
  EXPECT_EQ((std::vector<u32>{p.disk, p.partition1_mb, p.partition2_mb, p.zero}),
            (std::vector<u32>{2, 100, 200, 0}));
}

TEST(TerminalModel, PortsLinesAndProtocols) {
  const auto one = PortTypes(0, 1);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].name, u"RS232");
  EXPECT_EQ(one[0].get, 0x10125u);
  EXPECT_EQ(one[0].set, 0x10124u);
  // Rows stand for kinds of port, not single ports: counts of two and one still give two rows.
  EXPECT_EQ(PortTypes(2, 1).size(), 2u);
  EXPECT_TRUE(PortTypes(0, 0).empty());

  // Several values do not survive a round trip. The unlisted rate 1000 selects entry 0 and is
  // stored as 300, stop bits 5 selects entry 1 and is stored as 0, and the last field goes out as
  // zero.
  SerialPortRecord r{1000, 8, 2, 5, 1, 0xEEEE};
  SerialView v = LoadSerial(r);
  EXPECT_EQ(v.baud, 0);
  EXPECT_TRUE(v.unlisted_baud);
  EXPECT_EQ(v.data_bits, 3);
  EXPECT_EQ(v.stop_bits, 1);  // "1.5"
  const SerialPortRecord out = StoreSerial(v);
  EXPECT_EQ((std::vector<u32>{out.baud, out.data_bits, out.parity, out.stop_bits, out.flow, out.zero}),
            (std::vector<u32>{300, 8, 2, 0, 1, 0}));
  v.stop_bits = 2;
  EXPECT_EQ(StoreSerial(v).stop_bits, 2u);

  PtzProtocolList list{};
  // The number of names is bounded three ways: by the 80 the list yields at most, by the reply
  // length (4 bytes, then 32 for each name) and by this count.
  list.count = 120;
  for (int i = 0; i < 80; ++i) std::snprintf(list.names[i], 32, "proto%02d", i);
  std::memset(list.names[5], 'x', 32);  // fills its field: read up to the field's end
  EXPECT_EQ(ProtocolNames(list, sizeof list).size(), 80u);
  EXPECT_EQ(ProtocolNames(list, 4 + 10 * 32).size(), 10u);  // a reply of ten names
  list.count = 3;
  const auto names = ProtocolNames(list, sizeof list);
  ASSERT_EQ(names.size(), 3u);
  PtzChannelRecord ptz{};
  std::strcpy(ptz.protocol, "proto02");
  EXPECT_EQ(ProtocolIndex(names, ptz), 2);
  // Names must match exactly; "proto2" is not taken for "proto02".
  std::strcpy(ptz.protocol, "proto2");
  EXPECT_EQ(ProtocolIndex(names, ptz), -1);
  // A name of 32 characters is cut to 31 so that the terminator fits in the field.
  const PtzChannelRecord sent = StorePtz(ptz, std::string(32, 'x'), 7, 9);
  EXPECT_EQ(std::string(sent.protocol), std::string(31, 'x'));
  EXPECT_EQ(sent.address, 7u);
  // A positive step lowers the address and a negative one raises it. At 0 it stays put, since the
  // unsigned value would otherwise wrap.
  EXPECT_EQ(AddressStep(0, 1), 0u);
  EXPECT_EQ(AddressStep(3, 1), 2u);
  EXPECT_EQ(AddressStep(3, -1), 4u);
}

}  // namespace
}  // namespace devparams
