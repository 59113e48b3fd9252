// The video overlay page over the simulated device: the colour lists by the device's word, the
// record bytes behind the shown fields going back as read, the cover frame placed in the
// channel's own units and read back, and logos: only bitmaps the client reads, of at most
// 96 x 96, reach the device, as the library converts them (against ImageMagick's pixels).
#include <QImage>
#include <filesystem>
#include <fstream>

#include "media_fixture.h"
#include "oracle_tool.h"
#include "overlay_page.h"
#include "picture_fixtures.h"
#include "reference_grab.h"

namespace devparams::testing {
namespace {

constexpr int kOverlay = 4;
using O = CVexaSetVProcDlg;

class OverlayPage : public MediaPages {
 protected:
  void Word(int word) {
    ASSERT_TRUE(sim.Steer(R"({"cmd":"set","device_word":)" + std::to_string(word) + "}"));
    device = Connect();
    ASSERT_TRUE(device);
  }
  // Picks the file and applies the logo; the logo sets devsim logged since.
  std::vector<std::string> SendLogo(O& page, const std::string& path, bool on = true, int x = 0) {
    page.SetDlgItemText(O::kLogoFile, vx::Utf8ToWide(path));
    page.LoadLogoFile(vx::Utf8ToWide(path));
    page.CheckDlgButton(O::kLogo, on ? BST_CHECKED : BST_UNCHECKED);
    page.SetDlgItemText(O::kLogoX, Number(x));
    page.SetDlgItemText(O::kLogoY, u"0");
    boxes.clear();
    Mark();
    Click(page, O::kApplyLogo);
    return Sets(0x1002C);
  }
};

TEST_F(OverlayPage, ColourListsAndTheTitlePlaceFollowTheDeviceWord) {
  struct Case {
    int word, colours;
    bool placed;
  } cases[] = {{0, 5, false}, {2, 2, false}, {3, 2, true}};
  for (const Case& c : cases) {
    Word(c.word);
    auto& page = Open<O>(kOverlay);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(page.Colours(i).GetCount(), c.colours) << c.word;
    EXPECT_EQ(Visible(page, O::kTitleX), !c.placed) << c.word;
    EXPECT_EQ(Visible(page, O::kOsdNote), c.placed) << c.word;
    Open<CVexaSetMotionDlg>(kMotion);
  }
}

TEST_F(OverlayPage, TailsGoBackAsReadAndTheFrameReadsBackUnchanged) {
  OsdRecord osd{};
  osd.time_on = 1;
  osd.time_colour = 0x00FF0000;  // red, the record's way round
  osd.title_on = 1;
  std::memcpy(osd.title, "Gate", 4);
  osd.title_x = 40, osd.title_y = 50;
  osd.title_colour = 0x00FFFFFF;
  for (int i = 0; i < 132; ++i) osd.zero72[i] = vx::u8(i + 1);
  Seed(0x10029, 0, osd);
  CoverAreaRecord cover{1, 180, 144, 360, 288, {}};
  for (int i = 0; i < 36; ++i) cover.zero12[i] = vx::u8(0xC0 + i);
  Seed(0x1002B, 0, cover);
  auto& page = Open<O>(kOverlay);
  ASSERT_TRUE(page.PreviewOpen());
  EXPECT_TRUE(page.Frame().IsWindowVisible());
  // channel 0's picture is 352 x 288 at devsim: the frame holds the area in those units
  EXPECT_EQ(page.Frame().DeviceRect(), vx::ui::CRect(88, 72, 264, 216));

  Mark();
  Click(page, O::kApplyOsd);
  Click(page, O::kApplyCover);
  ASSERT_EQ(Sets(0x10028).size(), 1u);
  const QJsonObject o = LastSet(0x10028);
  EXPECT_EQ(o["rest"].toString().toStdString(), Hex(osd.zero72, 132));
  EXPECT_EQ(o["time"].toArray()[4].toInteger(), 0x00FF0000);  // not in the list: kept as read
  EXPECT_EQ(o["title_text"].toString(), "Gate");
  EXPECT_EQ(o["title"].toArray()[3].toInteger(), 0x00FFFFFF);
  ASSERT_EQ(Sets(0x1002A).size(), 1u);
  const QJsonObject c = LastSet(0x1002A);
  EXPECT_EQ((std::vector<int>{c["on"].toInt(), c["x"].toInt(), c["y"].toInt(), c["width"].toInt(), c["height"].toInt()}),
            (std::vector<int>{1, 180, 144, 360, 288}));
  EXPECT_EQ(c["rest"].toString().toStdString(), Hex(cover.zero12, 36));

  // The preview and its link end with the page.
  sim.ClearEvents();
  Open<CVexaSetVLostDlg>(kVideoLoss);
  EXPECT_FALSE(page.PreviewOpen());
  auto& channel = device->Channel(0);
  EXPECT_TRUE(Until([&] {
    vx::MutexGuard guard(channel.display_lock);
    return channel.displays.empty();
  }));
  EXPECT_FALSE(sim.NextEvent("stream_close", 20000).empty());
}

TEST_F(OverlayPage, OnlyReadableBitmapsOfAtMost96Go) {
  VX_NEED_ORACLE(vx::testing::HaveImageMagick(), "no ImageMagick");
  LogoRecord head{};
  head.width = 64, head.height = 32;
  Seed(0x1002D, 0, head);
  auto& page = Open<O>(kOverlay);
  for (const auto& kind : vx::testing::BmpKinds()) {
    if (kind.bits == 16) continue;
    const std::string path = vx::testing::MakePicture("logo96_" + std::string(kind.name), 96, 96, kind.options);
    ASSERT_FALSE(path.empty());
    const auto sets = SendLogo(page, path);
    ASSERT_EQ(sets.size(), 1u) << kind.name;
    const QJsonObject s = Json(sets[0]);
    EXPECT_EQ(s["data_length"].toInt(), 27648) << kind.name;
    EXPECT_EQ(s["pixel_bytes"].toInt(), 27648) << kind.name;
    EXPECT_EQ(s["width"].toInt(), 96);
    const std::string sha = vx::testing::Capture("convert '" + path + "' -alpha off -depth 8 bgr:- | sha1sum");
    EXPECT_EQ(s["pixels_sha1"].toString().toStdString(), sha.substr(0, 40)) << kind.name;
    EXPECT_TRUE(boxes.empty()) << kind.name;
  }

  // 97 x 10: refused with "Invalid bitmap size" and the red label.
  const std::string wide = vx::testing::MakePicture("logo97.bmp", 97, 10, "-type truecolor BMP3:");
  EXPECT_TRUE(SendLogo(page, wide).empty());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], vx::ui::GetLangText(415));
  EXPECT_TRUE(page.LogoTooLarge());
  EXPECT_EQ(page.SizeLabelColour(), vx::ui::RGB(255, 0, 0));

  // A PNG named .bmp is no bitmap.
  const std::string png = vx::testing::MakePicture("logo_png.bmp", 32, 32, "PNG:");
  EXPECT_TRUE(SendLogo(page, png).empty());
  EXPECT_EQ(boxes.size(), 1u);

  // Past the picture's right edge (352 at devsim): refused with the focus on X; off, it goes.
  const std::string ok = vx::testing::MakePicture("logo96_place.bmp", 96, 96, "-type truecolor BMP3:");
  EXPECT_TRUE(SendLogo(page, ok, true, 300).empty());
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(vx::ui::CWnd::GetFocus(), page.GetDlgItem(O::kLogoX));
  const auto off = SendLogo(page, ok, false, 300);
  ASSERT_EQ(off.size(), 1u);
  EXPECT_EQ(Json(off[0])["on"].toInt(), 0);

  // No file: the header alone with the device's own sides.
  const auto bare = SendLogo(page, "", true, 8);
  ASSERT_EQ(bare.size(), 1u);
  const QJsonObject b = Json(bare[0]);
  EXPECT_EQ((std::vector<int>{b["on"].toInt(), b["x"].toInt(), b["width"].toInt(), b["height"].toInt(),
                              b["data_length"].toInt(), b["pixel_bytes"].toInt()}),
            (std::vector<int>{1, 8, 64, 32, 0, 0}));
}

// Bitmaps the client's reader takes but the library's conversion refuses: its own codes are shown
// and nothing reaches the device.
TEST_F(OverlayPage, TheLibrarysRefusalsOfALogoShowItsCodes) {
  auto& page = Open<O>(kOverlay);
  const std::string dir = vx::testing::PictureDir();
  const auto bitmap = [&](const std::string& name, int side) {
    QImage picture(side, side, QImage::Format_RGB32);
    picture.fill(QColor(20, 200, 60));
    const std::string path = dir + "/" + name;
    EXPECT_TRUE(picture.save(QString::fromStdString(path), "BMP"));
    return path;
  };
  // The library cuts the sides to whole multiples of 16: none are left.
  const std::string tiny = bitmap("logo10.bmp", 10);
  // Two bytes past the length its header gives: the client reads the picture, the library
  // takes only a file of exactly that length.
  const std::string padded = bitmap("logo16_padded.bmp", 16);
  std::ofstream(padded, std::ios::binary | std::ios::app).write("\0\0", 2);
  struct Case {
    const std::string& path;
    int code;
  } cases[] = {{tiny, -17}, {padded, -2}};
  for (const Case& c : cases) {
    EXPECT_TRUE(SendLogo(page, c.path).empty()) << c.code;
    EXPECT_EQ(page.Logo().check, LogoFileCheck::kGood) << c.code;
    ASSERT_EQ(boxes.size(), 1u) << c.code;
    EXPECT_NE(boxes[0].find(devices::SdkErrorText(c.code)), std::u16string::npos) << vx::WideToUtf8(boxes[0]);
    EXPECT_NE(boxes[0].find(Number(c.code)), std::u16string::npos) << vx::WideToUtf8(boxes[0]);
  }
  // The same picture without the two bytes goes.
  EXPECT_EQ(SendLogo(page, bitmap("logo16.bmp", 16)).size(), 1u);
  EXPECT_TRUE(boxes.empty());
}

// The check boxes' enable rules, the cover frame dragged by a press inside its ring (the record
// sent keeps its size at the new place) and cleared by a right click on the preview.
TEST_F(OverlayPage, TheCoverFrameMovesByADragInsideItAndARightClickClearsIt) {
  Seed(0x1002B, 0, CoverAreaRecord{1, 176, 144, 352, 288, {}});
  auto& page = Open<O>(kOverlay);
  ASSERT_TRUE(page.PreviewOpen());
  struct Rule {
    int check;
    std::vector<int> follow;
  } rules[] = {{O::kTime, {O::kTimeFormat, O::kTimeX, O::kTimeY}},
               {O::kBitrate, {O::kBitrateX, O::kBitrateY}},
               {O::kTitle, {O::kTitleText, O::kTitleX, O::kTitleY}}};
  for (const Rule& r : rules)
    for (bool on : {true, false}) {
      page.CheckDlgButton(r.check, on ? BST_CHECKED : BST_UNCHECKED);
      Click(page, r.check);
      for (int id : r.follow) EXPECT_EQ(Enabled(page, id), on) << r.check << " " << id;
    }
  EXPECT_NE(page.GetDlgItemText(O::kLogoNote).find(u"cut into a multiple of 16"), std::u16string::npos);
  auto& frame = page.Frame();
  ASSERT_TRUE(frame.IsWindowVisible());
  const vx::ui::CRect before = frame.DeviceRect();  // 352 x 288 at devsim: half the 720 x 576 units
  EXPECT_EQ(before, vx::ui::CRect(88, 72, 264, 216));

  // A press inside the ring falls through the preview to the page, which drags the frame.
  vx::ui::CRect w;
  frame.GetWindowRect(&w);
  const QPoint inside(w.CenterPoint().x, w.CenterPoint().y);
  QWidget* pressed = MouseAt(page, QEvent::MouseButtonPress, inside, Qt::LeftButton);
  EXPECT_NE(pressed, frame.GetWidget());
  ASSERT_TRUE(frame.InSizeMove());
  const QPoint by(24, 16);
  MouseAt(page, QEvent::MouseMove, inside + by, Qt::LeftButton, pressed);
  MouseAt(page, QEvent::MouseButtonRelease, inside + by, Qt::LeftButton, pressed);
  EXPECT_FALSE(frame.InSizeMove());
  const vx::ui::CRect after = frame.DeviceRect();
  EXPECT_EQ(after.Size(), before.Size());
  const vx::ui::CRect& bounds = frame.Bounds();
  // The pixels moved in picture units, to the frame's grid of 8.
  EXPECT_NEAR(after.left - before.left, 352 * by.x() / bounds.Width(), 8);
  EXPECT_NEAR(after.top - before.top, 288 * by.y() / bounds.Height(), 8);
  EXPECT_GT(after.left, before.left);
  EXPECT_GT(after.top, before.top);

  Mark();
  Click(page, O::kApplyCover);
  ASSERT_EQ(Sets(0x1002A).size(), 1u);
  QJsonObject c = LastSet(0x1002A);
  EXPECT_EQ((std::vector<int>{c["on"].toInt(), c["x"].toInt(), c["y"].toInt(), c["width"].toInt(), c["height"].toInt()}),
            (std::vector<int>{1, after.left * 720 / 352, after.top * 576 / 288, 360, 288}));

  // A press on the preview outside the frame moves nothing.
  frame.GetWindowRect(&w);
  vx::ui::CRect preview;
  page.GetDlgItem(O::kPreview)->GetWindowRect(&preview);
  const QPoint outside(preview.left + 2, preview.bottom - 3);
  ASSERT_FALSE(w.PtInRect(vx::ui::CPoint(outside.x(), outside.y())));
  pressed = MouseAt(page, QEvent::MouseButtonPress, outside, Qt::LeftButton);
  EXPECT_FALSE(frame.InSizeMove());
  MouseAt(page, QEvent::MouseButtonRelease, outside, Qt::LeftButton, pressed);
  EXPECT_EQ(frame.DeviceRect(), after);

  // A right click on the preview clears the area only while "Enable" is checked.
  page.CheckDlgButton(O::kCover, BST_UNCHECKED);
  Click(page, O::kCover);
  EXPECT_FALSE(frame.IsWindowVisible());
  pressed = MouseAt(page, QEvent::MouseButtonPress, outside, Qt::RightButton);
  MouseAt(page, QEvent::MouseButtonRelease, outside, Qt::RightButton, pressed);
  EXPECT_EQ(frame.DeviceRect(), after);
  page.CheckDlgButton(O::kCover, BST_CHECKED);
  Click(page, O::kCover);
  EXPECT_TRUE(frame.IsWindowVisible());
  pressed = MouseAt(page, QEvent::MouseButtonPress, outside, Qt::RightButton);
  MouseAt(page, QEvent::MouseButtonRelease, outside, Qt::RightButton, pressed);
  EXPECT_TRUE(frame.Reset());
  Mark();
  Click(page, O::kApplyCover);
  ASSERT_EQ(Sets(0x1002A).size(), 1u);
  c = LastSet(0x1002A);
  EXPECT_EQ((std::vector<int>{c["on"].toInt(), c["x"].toInt(), c["y"].toInt(), c["width"].toInt(), c["height"].toInt()}),
            (std::vector<int>{1, 0, 0, 0, 0}));
}

// The page as a picture: the cover frame over the preview (whose live picture is masked, the
// frame's ring kept) and a logo previewed.
TEST_F(OverlayPage, GrabOfThePageWithTheFrameAndALogo) {
  OsdRecord osd{};
  osd.time_on = 1;
  osd.title_on = 1;
  std::memcpy(osd.title, "Gate", 4);
  osd.title_x = 40, osd.title_y = 50;
  Seed(0x10029, 0, osd);
  Seed(0x1002B, 0, CoverAreaRecord{1, 176, 144, 360, 288, {}});
  auto& page = Open<O>(kOverlay);
  ASSERT_TRUE(page.PreviewOpen());
  ASSERT_TRUE(page.Frame().IsWindowVisible());
  // A picture of bands, at a path of the working folder: the path is shown on the page.
  QImage logo(64, 40, QImage::Format_RGB32);
  for (int y = 0; y < logo.height(); ++y)
    for (int x = 0; x < logo.width(); ++x) logo.setPixel(x, y, qRgb(x * 4, (y / 8) * 60, 255 - x * 4));
  ASSERT_TRUE(logo.save("overlay_grab_logo.bmp", "BMP"));
  page.SetDlgItemText(O::kLogoFile, u"overlay_grab_logo.bmp");
  page.LoadLogoFile(u"overlay_grab_logo.bmp");
  ASSERT_EQ(page.Logo().check, LogoFileCheck::kGood);
  // Never enlarged: the frame is the picture's size with its border.
  vx::ui::CRect shown;
  page.LogoPreview().GetClientRect(&shown);
  EXPECT_EQ(shown.Size(), vx::ui::CSize(66, 42));
  QApplication::processEvents();
  ExpectLikeReference(page, "overlay_page.png", {{page.GetDlgItem(O::kPreview), {&page.Frame()}}});
}

}  // namespace
}  // namespace devparams::testing
