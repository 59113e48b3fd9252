// The audio and video page over the simulated device: the size lists and their selection, the
// encoding's checks, what each Apply sends (and does not), the sensor panel's one set per click,
// the picture panel's paced drag and its defaults, and the preview's end.
#include <QJsonArray>
#include <QTest>

#include "media_fixture.h"
#include "reference_grab.h"
#include "still_clips.h"
#include "stream_clips.h"
#include "video_page.h"
#include "vx/code_page.h"

namespace devparams::testing {
namespace {

constexpr int kVideo = 3;
using V = CVexaSetVideoDlg;
using vx::ui::CComboBox;

// The quality is a device code, not the number shown on the page, and goes into both quality
// fields. The four marked bytes in the unused part let a test see that they come back unchanged,
// as "71727374".
VideoEncodeRecord Encode(u32 w, u32 h, u32 quality = 3) {
  VideoEncodeRecord r{};
  r.variable_rate = 1;
  r.width = w, r.height = h;
  r.key_interval = 50, r.frame_rate = 25, r.max_bitrate = 512000;
  r.quality_set = r.quality = quality;
  std::memcpy(r.unused32, "\x71\x72\x73\x74", 4);
  return r;
}

class VideoPage : public MediaPages {
 protected:
  // The clock is set before the base fixture starts, so the picture panel's pacing runs on test
  // time from the beginning.
  void SetUp() override {
    CVexaSetVParamDlg::SetClock(&clock);
    MediaPages::SetUp();
  }
  // The clock is a member of this fixture while the pointer to it is static. It is withdrawn after
  // the base has torn down, so nothing still running loses it, and before the member is destroyed.
  void TearDown() override {
    MediaPages::TearDown();
    CVexaSetVParamDlg::SetClock(nullptr);
  }
  void Type(V& page, int id, const std::u16string& text) { page.SetDlgItemText(id, text); }
  vx::VirtualClock clock{1000};
};

TEST_F(VideoPage, SizesSelectByNameOnMostKindsAndByDataOnKindsFourAndSix) {
  struct Case {
    int kind;
    VideoEncodeRecord record;
    int index;
    // 704 by 576 on kind 3 and 640 by 480 on kind 1 both appear as D1, so there the name decides
    // the row. Kind 6 lists the size in figures, and its record must select row 1.
    const char16_t* text;
  } cases[] = {{3, Encode(704, 576), 0, u"D1"}, {1, Encode(640, 480), 0, u"D1"},
               {6, Encode(1280, 720), 1, u"1280*720"}};
  for (const Case& c : cases) {
    Counts(4, 4, 2, c.kind);
    Seed(0x1000A, 0, c.record);
    auto& page = Open<V>(kVideo);
    CComboBox& size = Box(page, V::kSize);
    EXPECT_EQ(size.GetCurSel(), c.index) << c.kind;
    EXPECT_EQ(size.GetLBText(size.GetCurSel()), c.text) << c.kind;
    // Opening another page leaves this one, so the next round's Open shows it afresh and reads the
    // newly seeded record.
    Open<CVexaSetMotionDlg>(kMotion);
  }
}

TEST_F(VideoPage, EncodingIsCheckedAndOnlyAChangeIsSent) {
  Seed(0x1000A, 0, Encode(352, 288, 3));
  auto& page = Open<V>(kVideo);
  EXPECT_EQ(page.GetDlgItemText(V::kQuality), u"2");  // code 3
  // Mark starts a new stretch of the log, and Sets then counts what was sent after it. An Apply
  // with nothing edited must send no record, show no message and leave the sheet unmodified.
  Mark();
  Click(page, V::kApplyEncoding);
  EXPECT_TRUE(Sets(0x10009).empty());
  EXPECT_FALSE(sheet->IsModified());
  EXPECT_TRUE(boxes.empty());

  // The bit rate is tried at both ends of its range and one step outside: 16000 and 8192000 are
  // taken, 15999 and 8192001 refused. Each accepted value also differs from what the device holds
  // by then, since an unchanged record would not be sent.
  struct Case {
    int id;
    const char16_t* text;
    bool taken;
  } cases[] = {{V::kMaxBitrate, u"15999", false}, {V::kMaxBitrate, u"16000", true},
               {V::kMaxBitrate, u"8192000", true}, {V::kMaxBitrate, u"8192001", false},
               {V::kFrameRate, u"30", false},      {V::kQuality, u"4", false},
               {V::kQuality, u"3", true}};
  for (const Case& c : cases) {
    // Leaving the page and coming back drops a refused edit from the round before, which would
    // otherwise spoil the next Apply.
    Open<CVexaSetMotionDlg>(kMotion);
    Open<V>(kVideo);
    boxes.clear();
    Mark();
    Type(page, c.id, c.text);
    Click(page, V::kApplyEncoding);
    if (c.taken) {
      ASSERT_EQ(Sets(0x10009).size(), 1u) << c.id;
      const QJsonObject set = LastSet(0x10009);
      if (c.id == V::kMaxBitrate) {
        EXPECT_EQ(set["max_bitrate"].toInteger(), std::stoll(vx::WideToUtf8(c.text)));
      }
      if (c.id == V::kQuality) {
        // The quality shown is not the code sent: the typed 3 goes out as code 5, just as code 3
        // was shown as 2 above.
        EXPECT_EQ(set["quality"].toInt(), 5);
      }
      EXPECT_EQ(set["rest"].toString(), "71727374");
      EXPECT_TRUE(boxes.empty());
    } else {
      EXPECT_TRUE(Sets(0x10009).empty()) << c.id;
      ASSERT_EQ(boxes.size(), 1u) << c.id;
      EXPECT_EQ(boxes[0], vx::ui::GetLangText(117));
      // A refusal also puts the focus on the field at fault, so the operator can correct it
      // straight away.
      EXPECT_EQ(vx::ui::CWnd::GetFocus(), page.GetDlgItem(c.id)) << c.id;
    }
  }

  // 30 frames a second: refused on PAL kinds 3 (above) and 1, taken on NTSC and on kind 4.
  struct Rate {
    int kind;
    u32 standard;
    bool taken;
  } rates[] = {{1, 0, false}, {3, 1, true}, {4, 0, true}};
  for (const Rate& r : rates) {
    Counts(4, 4, 2, r.kind);
    // The seeded record has 25 frames a second, so typing 30 is a real change and an accepted rate
    // must produce a set.
    Seed(0x1000A, 0, Encode(640, 480));
    Seed(0x10002, 0, ParamWord{r.standard});
    Open<CVexaSetMotionDlg>(kMotion);
    auto& p = Open<V>(kVideo);
    boxes.clear();
    Mark();
    Type(p, V::kFrameRate, u"30");
    Click(p, V::kApplyEncoding);
    if (!r.taken) {
      EXPECT_TRUE(Sets(0x10009).empty()) << r.kind;
      EXPECT_EQ(boxes.size(), 1u) << r.kind;
      continue;
    }
    ASSERT_EQ(Sets(0x10009).size(), 1u) << r.kind;
    EXPECT_EQ(LastSet(0x10009)["frame_rate"].toInt(), 30);
  }
}

TEST_F(VideoPage, CbrLeavesTheQualityAloneAndARefusalKeepsTheEdits) {
  VideoEncodeRecord r = Encode(352, 288, 3);
  r.variable_rate = 0;
  Seed(0x1000A, 0, r);
  auto& page = Open<V>(kVideo);
  // In CBR the quality is shown, not editable; VBR makes it editable again.
  auto& quality = *static_cast<vx::ui::CEdit*>(page.GetDlgItem(V::kQuality));
  EXPECT_TRUE(quality.IsReadOnly());
  EXPECT_TRUE(quality.IsWindowEnabled());
  // SetCurSel does not notify the page, so the CBN_SELCHANGE that switches the quality field
  // between read-only and editable is sent by hand.
  Box(page, V::kRateMode).SetCurSel(1);
  page.SendMessage(vx::ui::WM_COMMAND, vx::ui::MAKEWPARAM(V::kRateMode, vx::ui::CBN_SELCHANGE), 0);
  EXPECT_FALSE(quality.IsReadOnly());
  Box(page, V::kRateMode).SetCurSel(0);
  page.SendMessage(vx::ui::WM_COMMAND, vx::ui::MAKEWPARAM(V::kRateMode, vx::ui::CBN_SELCHANGE), 0);
  EXPECT_TRUE(quality.IsReadOnly());
  Mark();
  // 7 is above the highest quality taken in VBR, yet in CBR it is neither refused nor sent, and
  // both quality fields stay at 3. The new key interval is there to give Apply a change to send.
  Type(page, V::kQuality, u"7");
  Type(page, V::kKeyInterval, u"60");
  Click(page, V::kApplyEncoding);
  ASSERT_EQ(Sets(0x10009).size(), 1u);
  EXPECT_EQ(LastSet(0x10009)["quality"].toInt(), 3);
  EXPECT_EQ(LastSet(0x10009)["quality_set"].toInt(), 3);
  EXPECT_EQ(LastSet(0x10009)["key_interval"].toInt(), 60);

  ASSERT_TRUE(sim.Steer(R"({"cmd":"params","faults":{"0x10009":{"kind":"refuse","code":5}}})"));
  // The successful Apply above marked the sheet as modified. Clearing the mark lets the last check
  // show that a refused Apply does not set it.
  sheet->SetModified(FALSE);
  boxes.clear();
  Type(page, V::kKeyInterval, u"70");
  Click(page, V::kApplyEncoding);
  ASSERT_EQ(boxes.size(), 1u);
  // The same refused write is made directly to learn the library's error code, so the test
  // compares the message with the real code and not with a fixed number.
  const std::u16string code = Number(device->SetServerParam(0x10009, 0, &r, sizeof r));
  EXPECT_NE(boxes[0].find(code), std::u16string::npos) << vx::WideToUtf8(boxes[0]);
  EXPECT_EQ(page.GetDlgItemText(V::kKeyInterval), u"70");
  EXPECT_FALSE(sheet->IsModified());
}

// The switch and the input are separate records, each sent when its own part changed. Mark is
// called once, so the counts add up: after the third Apply 0x10019 still stands at one.
TEST_F(VideoPage, AudioAndItsInputGoOnlyWhenChanged) {
  auto& page = Open<V>(kVideo);
  Mark();
  Click(page, V::kApplyAudio);
  EXPECT_TRUE(Sets(0x10019).empty());
  EXPECT_TRUE(Sets(0x10134).empty());
  page.CheckDlgButton(V::kAudio, BST_CHECKED);
  Click(page, V::kApplyAudio);
  ASSERT_EQ(Sets(0x10019).size(), 1u);
  EXPECT_EQ(LastSet(0x10019)["on"].toInt(), 1);
  EXPECT_TRUE(Sets(0x10134).empty());
  // Both radio buttons are set, because CheckDlgButton changes one button and does not clear its
  // neighbour.
  page.CheckDlgButton(V::kLineIn, BST_UNCHECKED);
  page.CheckDlgButton(V::kMicrophone, BST_CHECKED);
  Click(page, V::kApplyAudio);
  EXPECT_EQ(Sets(0x10019).size(), 1u);
  ASSERT_EQ(Sets(0x10134).size(), 1u);
  EXPECT_EQ(LastSet(0x10134)["value"].toInt(), 1);
  EXPECT_TRUE(sheet->IsModified());
}

TEST_F(VideoPage, EachSensorClickSendsOneSet) {
  Counts(4, 4, 2, 4);
  auto& page = Open<V>(kVideo);
  ASSERT_TRUE(Enabled(page, V::kCmosSettings));
  page.CheckDlgButton(V::kCmosSettings, BST_CHECKED);
  Click(page, V::kCmosSettings);
  auto& sensor = page.SensorPanel();
  ASSERT_TRUE(sensor.IsWindowVisible());
  Mark();
  for (u32 want : {1u, 0u}) {
    // The box is put in its new state before the click, and the handler sends the state it finds:
    // ticked gives 1, cleared gives 0.
    sensor.CheckDlgButton(CVexaSetVCmosDlg::kFlip, want ? BST_CHECKED : BST_UNCHECKED);
    Click(sensor, CVexaSetVCmosDlg::kFlip);
  }
  const auto flips = Sets(0x10130);
  ASSERT_EQ(flips.size(), 2u);
  EXPECT_EQ(Json(flips[0])["value"].toInt(), 1);
  EXPECT_EQ(Json(flips[1])["value"].toInt(), 0);
  EXPECT_TRUE(Sets(0x10132).empty());
}

TEST_F(VideoPage, ADragIsPacedAndEndsOnItsLastValueAndDefaultShowsTheDevices) {
  // Four different values make a mix-up of sliders visible, and the last four bytes must travel
  // along untouched.
  PictureParamRecord seeded{10, 20, 30, 40, {0xA1, 0xA2, 0xA3, 0xA4}};
  Seed(0x10004, 0, seeded);
  auto& page = Open<V>(kVideo);
  page.CheckDlgButton(V::kImageSettings, BST_CHECKED);
  Click(page, V::kImageSettings);
  auto& panel = page.PicturePanel();
  ASSERT_TRUE(panel.IsWindowVisible());
  EXPECT_EQ(panel.GetDlgItemText(CVexaSetVParamDlg::kFirstNumber + 2), u"30");

  // One step of the hue: all four go, the others as shown.
  Mark();
  // One key press moves the hue from 20 to 21. The record holds all four values, so the other
  // three must go out as they were read.
  QTest::keyClick(panel.Slider(1).GetWidget(), Qt::Key_Right);
  ASSERT_EQ(Sets(0x10003).size(), 1u);
  QJsonObject set = LastSet(0x10003);
  EXPECT_EQ((std::vector<int>{set["brightness"].toInt(), set["hue"].toInt(), set["contrast"].toInt(),
                              set["saturation"].toInt()}),
            (std::vector<int>{10, 21, 30, 40}));
  EXPECT_EQ(set["rest"].toString(), "a1a2a3a4");

  // A drag from 0 to 255 over 2.55 s of the test clock.
  panel.Slider(0).SetPos(0);
  // A second passes before the drag, so the pacing left over from the key press does not hold back
  // its first step.
  clock.Advance(1000);
  Mark();
  auto& slider = panel.Slider(0);
  // While the slider is down, changes of position count as a drag, and raising it is the release.
  // The release has to send the end value if pacing held it back.
  slider.setSliderDown(true);
  for (int v = 1; v <= 255; ++v) {
    clock.Advance(10);
    slider.setSliderPosition(v);
  }
  slider.setSliderDown(false);
  const auto drag = Sets(0x10003);
  // 255 steps of 10 ms last 2550 ms. The bound of 27 leaves room for about one set every 100 ms
  // and the final one, where an unpaced drag would send 255.
  EXPECT_LE(drag.size(), 27u);
  ASSERT_GE(drag.size(), 2u);
  EXPECT_EQ(Json(drag.back())["brightness"].toInt(), 255);
  EXPECT_EQ(panel.GetDlgItemText(CVexaSetVParamDlg::kFirstNumber), u"255");

  // Default: the device's own values after 0x1012F.
  sheet->SetModified(FALSE);
  Mark();
  Click(panel, CVexaSetVParamDlg::kDefault);
  EXPECT_EQ(Since({"\"event\":\"param_command\"", Code(0x1012F)}).size(), 1u);
  // The numbers must be read back from the device after the command, not left at the drag's 255.
  // They are the seeded 10, 20, 30 and 40, which is 10 * (i + 1).
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(panel.GetDlgItemText(CVexaSetVParamDlg::kFirstNumber + i), Number(10 * (i + 1)));
  EXPECT_EQ(panel.Slider(3).GetPos(), 40);
  EXPECT_TRUE(sheet->IsModified());
}

// A refused picture or sensor write is told once, with the library's code, not at every step of
// a drag; it is told again once a write went through. The sliders show a tick every 20.
TEST_F(VideoPage, ARefusedPictureOrSensorWriteIsToldOnce) {
  Counts(4, 4, 2, 4);
  auto& page = Open<V>(kVideo);
  page.CheckDlgButton(V::kImageSettings, BST_CHECKED);
  Click(page, V::kImageSettings);
  auto& panel = page.PicturePanel();
  ASSERT_TRUE(panel.IsWindowVisible());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(panel.Slider(i).TicFreq(), 20) << i;

  ASSERT_TRUE(sim.Steer(R"({"cmd":"params","faults":{"0x10003":{"kind":"refuse","code":5}}})"));
  sheet->SetModified(FALSE);
  boxes.clear();
  auto& slider = panel.Slider(0);
  slider.setSliderDown(true);
  for (int v = 1; v <= 5; ++v) {
    // Half a second between steps keeps the pacing from hiding the refusals, so the single message
    // shows that repeats are suppressed.
    clock.Advance(500);
    slider.setSliderPosition(v);
  }
  slider.setSliderDown(false);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find(vx::ui::GetLangText(105)), std::u16string::npos) << vx::WideToUtf8(boxes[0]);
  const PictureParamRecord probe{};
  const std::u16string code = Number(device->SetServerParam(0x10003, 0, &probe, sizeof probe));
  EXPECT_NE(boxes[0].find(code), std::u16string::npos) << vx::WideToUtf8(boxes[0]);
  EXPECT_FALSE(sheet->IsModified());

  // A write that goes through; the next refusal is told again.
  ASSERT_TRUE(sim.Steer(R"({"cmd":"params","faults":{"0x10003":{}}})"));
  clock.Advance(500);
  QTest::keyClick(slider.GetWidget(), Qt::Key_Right);
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(sheet->IsModified());
  ASSERT_TRUE(sim.Steer(R"({"cmd":"params","faults":{"0x10003":{"kind":"refuse","code":5}}})"));
  clock.Advance(500);
  QTest::keyClick(slider.GetWidget(), Qt::Key_Right);
  clock.Advance(500);
  QTest::keyClick(slider.GetWidget(), Qt::Key_Right);
  // Two more refused key presses add one message: one from before and one now make two.
  EXPECT_EQ(boxes.size(), 2u);

  // The sensor's flip: two refused clicks, one message.
  page.CheckDlgButton(V::kCmosSettings, BST_CHECKED);
  Click(page, V::kCmosSettings);
  auto& sensor = page.SensorPanel();
  ASSERT_TRUE(sensor.IsWindowVisible());
  ASSERT_TRUE(sim.Steer(R"({"cmd":"params","faults":{"0x10130":{"kind":"refuse","code":5}}})"));
  boxes.clear();
  for (u32 want : {1u, 0u}) {
    sensor.CheckDlgButton(CVexaSetVCmosDlg::kFlip, want ? BST_CHECKED : BST_UNCHECKED);
    Click(sensor, CVexaSetVCmosDlg::kFlip);
  }
  EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(VideoPage, ThePreviewLeavesNoDisplayOrLinkBehind) {
  ASSERT_TRUE(sim.Steer(vx::sim::StreamOrder(devices::testing::StillClip("smptebars", 352, 288, true), 40, 100000)));
  auto& page = Open<V>(kVideo);
  ASSERT_TRUE(page.PreviewOpen());
  // Earlier events are dropped, so the stream_close awaited at the end cannot be one from before
  // this point.
  sim.ClearEvents();
  Open<CVexaSetMotionDlg>(kMotion);
  Open<V>(kVideo);
  ASSERT_TRUE(page.PreviewOpen());
  // The second channel is chosen so that both channels 0 and 1 have had a preview by the time the
  // sheet is closed; the loop below checks the two of them.
  Click(page, kChannel1 + 1);
  ASSERT_TRUE(page.PreviewOpen());
  sheet->SendMessage(vx::ui::WM_COMMAND, vx::ui::MAKEWPARAM(vx::ui::IDCANCEL, vx::ui::BN_CLICKED), 0);
  QApplication::processEvents();
  EXPECT_FALSE(page.PreviewOpen());
  for (int ch : {0, 1}) {
    auto& channel = device->Channel(ch);
    // The displays may go a little after the sheet is closed, so the list is polled, under its
    // lock because other threads may change it.
    EXPECT_TRUE(Until([&] {
      vx::MutexGuard guard(channel.display_lock);
      return channel.displays.empty();
    })) << ch;
  }
  EXPECT_FALSE(sim.NextEvent("stream_close", 20000).empty());
}

// The page as a picture with its picture panel open (the preview's live picture masked).
TEST_F(VideoPage, GrabOfThePageWithThePicturePanel) {
  Seed(0x1000A, 0, Encode(704, 576, 3));
  Seed(0x10004, 0, PictureParamRecord{64, 128, 192, 255, {}});
  auto& page = Open<V>(kVideo);
  ASSERT_TRUE(page.PreviewOpen());
  page.CheckDlgButton(V::kImageSettings, BST_CHECKED);
  Click(page, V::kImageSettings);
  ASSERT_TRUE(page.PicturePanel().IsWindowVisible());
  // Pending layout and paint events are handled before the grab, so the picture shows the opened
  // panel in its final state.
  QApplication::processEvents();
  ExpectLikeReference(page, "video_page.png", {{page.GetDlgItem(V::kPreview), {}}});
}

}  // namespace
}  // namespace devparams::testing
