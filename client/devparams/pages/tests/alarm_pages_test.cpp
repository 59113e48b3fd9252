// The alarm and schedule pages against the simulated device: what each shows of its records,
// what its Apply sends (the bytes it does not show as read), the selectors by the device's
// counts, the one-channel rules, spins, presets and names.
#include <cstring>
#include <map>

#include "alarm_fixture.h"
#include "vx/code_page.h"

namespace devparams::testing {
namespace {

// Each case seeds a record, loads it into the motion page, checks the radios and applies. The
// lowest set bit of the destination decides the radio: 6 (0b0110) shows FTP and is written back as
// 2, 9 (0b1001) shows e-mail and is written back as 1. Records with several bits also raise a
// notice in the status text, because applying them drops the other bits.
TEST_F(AlarmPages, DestinationsShowTheFirstBitAndSendOneWithSnapshotsFollowing) {
  struct Case {
    vx::u32 read;
    int shown;
    int written;
  } cases[] = {{1, kEmail, 1}, {2, kFtp, 2}, {4, kTftp, 4}, {8, kClientEnd, 8},
               {0, kNoSend, 0}, {6, kFtp, 2}, {9, kEmail, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.read);
    // The page reads with 0x1003F and writes with 0x1003E, so seeding uses the first code and
    // LastSet the second.
    Seed(0x1003F, 0, Link(c.read));
    // Cleared for each case, so the check after Apply cannot pass on a flag left by the case
    // before.
    sheet->SetModified(FALSE);
    auto& page = Open<CVexaSetMotionDlg>(kMotion);
    // Open rebinds the sheet just when the device differs, and here it stays the same from case to
    // case. The explicit load fetches the record seeded a moment ago.
    page.LoadChannel(0);
    for (int id : kDestinations) EXPECT_EQ(page.IsDlgButtonChecked(id), id == c.shown ? BST_CHECKED : BST_UNCHECKED);
    EXPECT_EQ(page.StatusText().find(u"Several destinations") != std::u16string::npos, c.read == 6 || c.read == 9);
    Click(page, CVexaSetMotionDlg::kApplySchedule);
    const QJsonObject set = LastSet(0x1003E);
    EXPECT_EQ(set["destination"].toInt(), c.written);
    // The flag follows the destination, while the mask below goes back as it was read, even when
    // the destination is 0.
    EXPECT_EQ(set["snapshot_on"].toInt(), c.written != 0 ? 1 : 0);
    EXPECT_EQ(set["snapshot_mask"].toInt(), 0b0100);
    EXPECT_EQ(set["output_mask"].toInt(), 0b0011);
    EXPECT_EQ(set["record_minutes"].toInt(), 12);
    EXPECT_EQ(set["rest"].toString(), "d1d2d3d4");
    // Row 4 of Table(): 4 % 3 is not 0, so it is disabled. Its first range is 5:20 to 6:28 and its
    // second 14:12 to 16:55.
    EXPECT_EQ(Row(set, 4), (std::vector<int>{0, 5, 20, 6, 28, 14, 12, 16, 55}));
    EXPECT_EQ(sheet->IsModified(), TRUE);
  }

  // Kinds 4 to 6: no TFTP or client end on the motion page, but a read bit still checks its
  // hidden radio and goes back. The video loss page (kinds 0 to 3) never hides them.
  Seed(0x1003F, 0, Link(8));
  // Both records are seeded before the loop. Counts logs in anew for each kind, so Open sees
  // another device, rebinds the sheet, and the page takes the record again.
  Seed(0x1003D, 0, Link(8));
  for (int kind : {0, 3, 4, 5, 6}) {
    SCOPED_TRACE(kind);
    Counts(4, 4, 2, kind);
    auto& motion = Open<CVexaSetMotionDlg>(kMotion);
    EXPECT_EQ(Visible(motion, kTftp), kind < 4);
    EXPECT_EQ(Visible(motion, kClientEnd), kind < 4);
    EXPECT_EQ(motion.IsDlgButtonChecked(kClientEnd), BST_CHECKED);
    Click(motion, CVexaSetMotionDlg::kApplySchedule);
    EXPECT_EQ(LastSet(0x1003E)["destination"].toInt(), 8);
    if (kind >= 4) continue;
    auto& loss = Open<CVexaSetVLostDlg>(kVideoLoss);
    EXPECT_TRUE(Visible(loss, kTftp));
    EXPECT_TRUE(Visible(loss, kClientEnd));
    EXPECT_EQ(loss.IsDlgButtonChecked(kClientEnd), BST_CHECKED);
  }
}

// With one channel the single snapshot box stands for the whole snapshot choice. A record with
// destination 2 but an empty snapshot mask therefore shows as "no send", and applying it writes 0
// over the 2 that was read.
TEST_F(AlarmPages, OneChannelRenamesItsBoxesAndSnapshotsDecideTheDestination) {
  // Comes before Seed and Open because the page lays out its boxes by the counts of the device it
  // is bound to.
  Counts(1, 1, 1);
  AlarmLinkRecord r = Link(2);
  r.linkage.snapshot_mask = 0;
  Seed(0x1003D, 0, r);
  auto& page = Open<CVexaSetVLostDlg>(kVideoLoss);
  EXPECT_EQ(page.GetDlgItemText(kSnapshot1), u"Enable snapshot");
  EXPECT_EQ(page.GetDlgItemText(kRecordChecks[0]), u"Enable record");
  EXPECT_FALSE(Visible(page, kChannel1));
  EXPECT_FALSE(Visible(page, kSelectorLabel));
  EXPECT_FALSE(Visible(page, kSnapshot1 + 1));
  EXPECT_FALSE(Visible(page, kOutput1 + 1));
  // "Enable snapshot" off: nothing is sent anywhere.
  EXPECT_EQ(page.IsDlgButtonChecked(kNoSend), BST_CHECKED);
  // The record asks for FTP, but with no snapshot taken there is nothing to send, so the radio is
  // disabled as well as unchecked.
  EXPECT_FALSE(Enabled(page, kFtp));
  Click(page, CVexaSetVLostDlg::kSet);
  EXPECT_EQ(LastSet(0x1003C)["destination"].toInt(), 0);
  EXPECT_EQ(LastSet(0x1003C)["snapshot_on"].toInt(), 0);
  // On again, FTP chosen: channel 1 takes the snapshots.
  page.CheckDlgButton(kSnapshot1, BST_CHECKED);
  // CheckDlgButton sets the state and nothing more. The click runs the page's handler, which
  // enables the destinations again.
  Click(page, kSnapshot1);
  EXPECT_TRUE(Enabled(page, kFtp));
  // CheckDlgButton leaves the other radios of the group alone, so the old choice is cleared by
  // hand. Otherwise two destinations would be checked at Apply.
  page.CheckDlgButton(kNoSend, BST_UNCHECKED);
  page.CheckDlgButton(kFtp, BST_CHECKED);
  page.CheckDlgButton(kSnapshot1, BST_UNCHECKED);  // the mask follows the destination all the same
  Click(page, CVexaSetVLostDlg::kSet);
  const QJsonObject set = LastSet(0x1003C);
  EXPECT_EQ(set["destination"].toInt(), 2);
  // The seeded mask was 0 and the box is unchecked again, so this 1 can come from nothing but the
  // chosen destination.
  EXPECT_EQ(set["snapshot_mask"].toInt(), 1);
  EXPECT_EQ(set["snapshot_on"].toInt(), 1);

  // Another device of four channels gets the boxes' own texts back.
  Counts(4, 4, 4);
  auto& again = Open<CVexaSetVLostDlg>(kVideoLoss);
  EXPECT_EQ(again.GetDlgItemText(kSnapshot1), u"Channel 1");
  EXPECT_TRUE(Visible(again, kChannel1 + 3));
}

// The slider runs against the device's sensitivity code: position = 100 - code, so code 30 shows
// at 70 and position 1 is sent as 99. Zero is the exception and maps to 0 in both directions,
// which keeps 100 from being sent for position 0.
TEST_F(AlarmPages, SensitivityAndCellsRoundTripAtTheDevice) {
  MotionAreaRecord area{};
  area.sensitivity = 30;
  area.cells[0] = area.cells[98] = 1;
  std::memcpy(area.unused100, "\xe1\xe2\xe3\xe4", 4);
  Seed(0x1000C, 0, area);
  auto& page = Open<CVexaSetMotionDlg>(kMotion);
  EXPECT_EQ(page.Slider().GetPos(), 70);
  vx::u8 cells[99];
  page.Grid().GetCellMask(cells, 99);
  // Cells 0 and 98 are the two ends of the mask and 50 is an unset one between them, so the sum is
  // 2 when both ends arrive and the middle stays clear.
  EXPECT_EQ(cells[0] + cells[98] + cells[50], 2);
  struct Case {
    int position;
    int code;
  } cases[] = {{0, 0}, {1, 99}, {50, 50}, {99, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    page.Slider().SetPos(c.position);
    Click(page, CVexaSetMotionDlg::kApplyArea);
    const QJsonObject set = LastSet(0x1000B);
    EXPECT_EQ(set["sensitivity"].toInt(), c.code);
    EXPECT_EQ(set["rest"].toString(), "e1e2e3e4");
    // The log writes two hex digits per cell: cell 0 is "01" and cell 1 is "00".
    EXPECT_EQ(set["cells"].toString().toStdString().substr(0, 4), "0100");
    // Reading back from the device checks the inverse mapping on the value just sent, so an error
    // in one direction shows up here.
    page.LoadChannel(0);
    EXPECT_EQ(page.Slider().GetPos(), c.position);
  }
  Click(page, CVexaSetMotionDlg::kSelectAll);
  Click(page, CVexaSetMotionDlg::kApplyArea);
  std::string all;
  // One "01" for each of the 99 cells makes 198 digits, the same length as the string of zeros
  // expected after Clear.
  for (int i = 0; i < 99; ++i) all += "01";
  EXPECT_EQ(LastSet(0x1000B)["cells"].toString().toStdString(), all);
  Click(page, CVexaSetMotionDlg::kClear);
  Click(page, CVexaSetMotionDlg::kApplyArea);
  EXPECT_EQ(LastSet(0x1000B)["cells"].toString().toStdString(), std::string(198, '0'));
}

// Row 0 of the table is the every-day row and rows 1 to 7 are the days. Checking every day
// disables the day rows on the page but does not change what is sent for them.
TEST_F(AlarmPages, RowsGoAsShownEverydayDisablesTheDaysAndSpinsKeepTheirBounds) {
  Seed(0x1003D, 0, Link(0));
  auto& page = Open<CVexaSetVLostDlg>(kVideoLoss);
  // Every day is checked in the record: the seven day rows are disabled.
  EXPECT_EQ(page.IsDlgButtonChecked(kEveryday), BST_CHECKED);
  for (int r = 1; r < 8; ++r) {
    EXPECT_FALSE(Enabled(page, kDayChecks[std::size_t(r)])) << r;
    // Each row has four pickers, the start and end of two ranges, so adding 3 reaches the last
    // one. The check box and this picker stand for the two ends of the row.
    EXPECT_FALSE(Enabled(page, kFirstPickers[std::size_t(r)] + 3)) << r;
  }
  EXPECT_TRUE(Enabled(page, kFirstPickers[0]));
  // The first range becomes 23:30 to 1:15, whose end lies before its start. It is expected in the
  // set exactly as entered, neither swapped nor refused. The second range keeps the seeded 10:00
  // to 12:59.
  page.Picker(0, 0).SetTime({2007, 1, 1, 1, 23, 30, 0, 0});
  page.Picker(0, 1).SetTime({2007, 1, 1, 1, 1, 15, 0, 0});
  Click(page, CVexaSetVLostDlg::kSet);
  QJsonObject set = LastSet(0x1003C);
  EXPECT_EQ(Row(set, 0), (std::vector<int>{1, 23, 30, 1, 15, 10, 0, 12, 59}));
  // The disabled rows are sent with their values.
  for (int r = 1; r < 8; ++r) {
    const ScheduleRow& want = Table().rows[r];
    const auto* b = reinterpret_cast<const vx::u8*>(&want.ranges);
    std::vector<int> row{int(want.enabled)};
    row.insert(row.end(), b, b + 8);
    // For row 3 this compares {1, 4, 15, 5, 21, 13, 9, 15, 56}: the enabled flag, then hour and
    // minute of each start and end.
    EXPECT_EQ(Row(set, r), row) << r;
  }
  page.CheckDlgButton(kEveryday, BST_UNCHECKED);
  Click(page, kEveryday);
  EXPECT_TRUE(Enabled(page, kDayChecks[3]));

  // One step from a text at or next to a bound. Output seconds stop at 0 and still rise at 100000,
  // record minutes stay within 0 to 600, and snapshot seconds within 1 to 600. A step that would
  // leave the range keeps the text as it is.
  struct Case {
    int spin, edit;
    const char16_t* before;
    bool up;
    const char16_t* after;
  } cases[] = {
      {kSpinOutputAlt, kOutputSeconds, u"0", false, u"0"},
      {kSpinOutputAlt, kOutputSeconds, u"100000", true, u"100001"},
      {kSpinRecord, kRecordMinutes, u"0", false, u"0"},
      {kSpinRecord, kRecordMinutes, u"599", true, u"600"},
      {kSpinRecord, kRecordMinutes, u"600", true, u"600"},
      {kSpinSnapshot, kSnapshotSeconds, u"1", false, u"1"},
      {kSpinSnapshot, kSnapshotSeconds, u"600", true, u"600"},
      {kSpinSnapshot, kSnapshotSeconds, u"2", false, u"1"},
  };
  for (const Case& c : cases) {
    page.SetDlgItemText(c.edit, c.before);
    Spin(page, c.spin, c.up);
    EXPECT_EQ(page.GetDlgItemText(c.edit), c.after) << c.spin << " " << vx::WideToUtf8(c.before);
  }
  // The snapshot schedule's interval: up without bound, never below 1.
  auto& snap = Open<CVexaSetScheSnapDlg>(kScheduledSnapshot);
  snap.SetDlgItemText(kSnapshotSeconds, u"1");
  Spin(snap, kSpinSnapshot, false);
  EXPECT_EQ(snap.GetDlgItemText(kSnapshotSeconds), u"1");
  // The same edit id stops at 600 on the video loss page. Here 5000 still steps to 5001, so the
  // upper bound belongs to the page and not to the control's id.
  snap.SetDlgItemText(kSnapshotSeconds, u"5000");
  Spin(snap, kSpinSnapshot, true);
  EXPECT_EQ(snap.GetDlgItemText(kSnapshotSeconds), u"5001");
}

// The pages offer four selector buttons at most. Within that limit the buttons follow the device's
// counts. Above it a page shows a notice, disables its selector and neither reads nor writes,
// which the counts of logged requests confirm.
TEST_F(AlarmPages, CountsDecideTheSelectorsAndAboveFourNothingIsReadOrSent) {
  struct Case {
    int channels, inputs, outputs;
    const char16_t* notice;  // on the motion, input, output and record pages; null: none
  } cases[] = {
      {1, 1, 1, nullptr}, {2, 2, 2, nullptr}, {4, 4, 4, nullptr},
      {5, 1, 1, u"The device has 5 channels"}, {16, 16, 16, u"The device has 16 channels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channels);
    Counts(c.channels, c.inputs, c.outputs);
    // Taken after the login but before the first Open binds the sheet to this device, so the
    // differences checked below cover just the reads these pages cause.
    std::map<vx::u32, std::size_t> before;
    for (vx::u32 get : {0x1003Fu, 0x1000Cu, 0x10041u, 0x10054u, 20103u}) before[get] = Gets(get);
    const int input_reads = static_cast<CVexaSetProbeDlg&>(sheet->Page(kInput)).Reads();
    auto& motion = Open<CVexaSetMotionDlg>(kMotion);
    auto& input = Open<CVexaSetProbeDlg>(kInput);
    auto& output = Open<CVexaSetProbeOutDlg>(kOutput);
    auto& schedule = Open<CVexaSetScheRecDlg>(kScheduledRecording);
    // The limit that blocks a page is not always the count its own buttons show. The input page is
    // blocked by the channel count, the output page by the output count. In the 5/1/1 case the
    // input page is refused although there is one input, while the output page works.
    struct Selector {
      CAlarmPage& page;
      int first, label, count;
      bool noticed;
    } selectors[] = {
        {motion, kChannel1, kSelectorLabel, c.channels, c.channels > 4},
        {input, CVexaSetProbeDlg::kInput1, CVexaSetProbeDlg::kLabel, c.inputs, c.channels > 4},
        {output, CVexaSetProbeOutDlg::kOutput1, CVexaSetProbeOutDlg::kLabel, c.outputs, c.outputs > 4},
        {schedule, kChannel1, kSelectorLabel, c.channels, c.channels > 4},
    };
    for (Selector& s : selectors) {
      SCOPED_TRACE(s.first);
      if (s.noticed) {
        EXPECT_NE(s.page.StatusText().find(u"this page handles at most four"), std::u16string::npos);
        EXPECT_FALSE(Enabled(s.page, s.first + 1));
        continue;
      }
      EXPECT_TRUE(s.page.StatusText().empty()) << vx::WideToUtf8(s.page.StatusText());
      EXPECT_EQ(Visible(s.page, s.label), s.count > 1);
      // With two channels the first two buttons show. With one, none does, not even the first,
      // since there is nothing to choose.
      for (int i = 0; i < 4; ++i) EXPECT_EQ(Visible(s.page, s.first + i), s.count > 1 && i < s.count) << i;
      // Holds for the hidden button of a one-channel device too, so the page still has a current
      // selection.
      EXPECT_EQ(s.page.IsDlgButtonChecked(s.first), BST_CHECKED);
    }
    if (c.notice) {
      EXPECT_NE(motion.StatusText().find(c.notice), std::u16string::npos);
      for (vx::u32 get : {0x1003Fu, 0x1000Cu, 0x10041u, 0x10054u, 20103u}) {
        // In the 5/1/1 case the output page is not blocked and may read, so its count is compared
        // just for 16 outputs.
        if (get == 0x10054 && c.outputs <= 4) continue;
        EXPECT_EQ(Gets(get), before[get]) << get;
      }
      EXPECT_EQ(input.Reads(), input_reads);
      Click(motion, CVexaSetMotionDlg::kApplySchedule);
      Click(input, CVexaSetProbeDlg::kApply);
      // No earlier case of this test applies anything, so an empty list means that these clicks
      // sent nothing.
      EXPECT_TRUE(Sets(0x1003E).empty());
      EXPECT_TRUE(Sets(0x10040).empty());
      EXPECT_FALSE(motion.PreviewOpen());
    } else {
      EXPECT_EQ(motion.GetDlgItemText(kSnapshot1), c.channels == 1 ? u"Enable snapshot" : u"Channel 1");
      // Exactly one read for each page, although other pages were opened after it.
      EXPECT_EQ(input.Reads(), input_reads + 1);
      EXPECT_EQ(Gets(0x10041), before[0x10041] + 1);
      EXPECT_EQ(Gets(0x1003F), before[0x1003F] + 1);
    }
  }
}

// Covers the input page's record in both directions and when it is read at all. Inputs 0 and 1 get
// the same record, so a switch between them is seen by the count of reads and by Current().
TEST_F(AlarmPages, InputPresetsNameAndTheInputKeptUntilRebinding) {
  Counts(2, 4, 2, 1);
  ProbeAlarmRecord r{};
  r.linkage = Link(1).linkage;
  const vx::u8 presets[4] = {5, 0, 200, 255};
  std::memcpy(r.presets, presets, 4);
  for (int i = 0; i < 28; ++i) r.unused36[i] = vx::u8(0x40 + i);
  r.table = Table();
  // The device holds names as bytes in code page 936, so these two characters take four bytes of
  // the name field.
  const auto name = vx::EncodeText(u"\u5317\u95e8", 936);
  std::memcpy(r.name, name->data(), name->size());
  std::memcpy(r.unused192, "\xc1\xc2\xc3\xc4", 4);
  Seed(0x10041, 0, r);
  Seed(0x10041, 1, r);
  auto& page = Open<CVexaSetProbeDlg>(kInput);
  using P = CVexaSetProbeDlg;
  // Kind 1 with two channels: all four preset rows.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(Visible(page, P::kPresetEdit1 + i)) << i;
  EXPECT_EQ(page.GetDlgItemText(P::kName), u"\u5317\u95e8");
  // A preset of 0 means unused: its box is unchecked and the edit shows 0.
  EXPECT_EQ(page.IsDlgButtonChecked(P::kPresetCheck1 + 1), BST_UNCHECKED);
  EXPECT_EQ(page.GetDlgItemText(P::kPresetEdit1 + 1), u"0");
  EXPECT_EQ(page.GetDlgItemText(P::kPresetEdit1 + 3), u"255");

  // Unchecked sends 0 whatever its edit holds; a 40-character name is cut on a character.
  page.CheckDlgButton(P::kPresetCheck1, BST_UNCHECKED);
  page.SetDlgItemText(P::kPresetEdit1, u"77");
  page.SetDlgItemText(P::kName, std::u16string(40, u'\u4e2d'));
  Click(page, P::kApply);
  QJsonObject set = LastSet(0x10040);
  // The first preset was read as 5 and its edit now holds 77, yet 0 goes out because its box is
  // unchecked.
  EXPECT_EQ(set["presets"].toArray(), (QJsonArray{0, 0, 200, 255}));
  // The field has 32 bytes, logged as 64 hex digits, and the last is kept for the terminator. At
  // two bytes a character, 15 characters fill 30 of the remaining 31. A sixteenth would be split,
  // so it is dropped whole.
  EXPECT_EQ(set["name"].toString().toStdU16String(), std::u16string(15, u'\u4e2d'));
  EXPECT_EQ(set["name_hex"].toString().size(), 64);
  EXPECT_EQ(set["unused36"].toString().toStdString(), Hex(r.unused36, 28));
  EXPECT_EQ(set["rest"].toString(), "c1c2c3c4");
  EXPECT_EQ(set["destination"].toInt(), 1);

  // Checked presets must be 1 .. 255: refused with a message, focus on the edit, nothing sent.
  for (const char16_t* bad : {u"256", u"0", u"x"}) {
    page.CheckDlgButton(P::kPresetCheck1 + 2, BST_CHECKED);
    page.SetDlgItemText(P::kPresetEdit1 + 2, bad);
    // Emptied for each attempt, so a size of 1 means one message for this value alone.
    boxes.clear();
    Click(page, P::kApply);
    ASSERT_EQ(boxes.size(), 1u) << vx::WideToUtf8(bad);
    EXPECT_EQ(boxes[0], u"unvalid input");
    // Still the one set from the Apply before the loop.
    EXPECT_EQ(Sets(0x10040).size(), 1u);
  }
  // A valid value that is not applied. It serves as a marker: any new read of this input would
  // replace it with the record's 200.
  page.SetDlgItemText(P::kPresetEdit1 + 2, u"9");

  // The input shown is not read again, neither by its button nor by showing the page again;
  // its unsent edits stay. Another input, and a rebinding, read.
  const std::size_t reads = Gets(0x10041);
  Click(page, P::kInput1);
  Open<CVexaSetProbeOutDlg>(kOutput);
  Open<CVexaSetProbeDlg>(kInput);
  EXPECT_EQ(Gets(0x10041), reads);
  EXPECT_EQ(page.GetDlgItemText(P::kPresetEdit1 + 2), u"9");
  Click(page, P::kInput1 + 1);
  EXPECT_EQ(Gets(0x10041), reads + 1);
  EXPECT_EQ(page.Current(), 1);
  // Open skips Show when the sheet already has this device, so the rebinding has to be asked for.
  // It also takes the selection back to input 0.
  Show(device);
  Open<CVexaSetProbeDlg>(kInput);
  EXPECT_EQ(Gets(0x10041), reads + 2);
  EXPECT_EQ(page.Current(), 0);
}

// The output shown is not read again, neither by its button nor by showing the page again; its
// unsent name stays. Another output, and a rebinding, read.
TEST_F(AlarmPages, TheShownOutputIsNotReadAgain) {
  using O = CVexaSetProbeOutDlg;
  Counts(4, 4, 2);
  auto& out = Open<O>(kOutput);
  EXPECT_EQ(out.Current(), 0);
  const std::size_t reads = Gets(0x10054);
  // The marker: a read of output 0 would overwrite this text with the device's name.
  out.SetDlgItemText(O::kName, u"unsent");
  Click(out, O::kOutput1);
  Open<CVexaSetProbeDlg>(kInput);
  Open<O>(kOutput);
  EXPECT_EQ(Gets(0x10054), reads);
  EXPECT_EQ(out.GetDlgItemText(O::kName), u"unsent");
  Click(out, O::kOutput1 + 1);
  EXPECT_EQ(Gets(0x10054), reads + 1);
  EXPECT_EQ(out.Current(), 1);
  // Called directly because Open would not rebind the sheet to the device it already shows. The
  // selection returns to output 0.
  Show(device);
  Open<O>(kOutput);
  EXPECT_EQ(Gets(0x10054), reads + 2);
  EXPECT_EQ(out.Current(), 0);
}

// Output names are cut to 31 bytes so that the 32-byte field keeps a terminator. The scheduled
// snapshot page follows the same rule for several destination bits as the alarm pages.
TEST_F(AlarmPages, OutputNamesAndSnapshotDestinations) {
  auto& out = Open<CVexaSetProbeOutDlg>(kOutput);
  using O = CVexaSetProbeOutDlg;
  struct Case {
    std::u16string name;
    std::string sent;
  } cases[] = {{std::u16string(31, u'a'), std::string(31, 'a')},
               {std::u16string(32, u'b'), std::string(31, 'b')},
               {u"\u8b66" + std::u16string(30, u'c'), ""}};
  for (const Case& c : cases) {
    out.SetDlgItemText(O::kName, c.name);
    Click(out, O::kApply);
    const QJsonObject set = LastSet(0x10053);
    const std::string hex = set["name_hex"].toString().toStdString();
    EXPECT_EQ(hex.size(), 64u);
    // An empty expectation marks the case with a two-byte character, whose text is compared after
    // the loop.
    if (!c.sent.empty()) {
      EXPECT_EQ(hex.substr(0, c.sent.size() * 2), Hex(c.sent.data(), c.sent.size()));
    }
    // Hex digits 62 and 63 are byte 31, the last of the field, which must stay zero however long
    // the name was.
    EXPECT_EQ(hex.substr(62), "00");
  }
  // 2 bytes and 30 letters: 32 bytes, cut to the character and 29 letters.
  EXPECT_EQ(LastSet(0x10053)["name"].toString().toStdU16String(), u"\u8b66" + std::u16string(29, u'c'));

  SnapScheduleRecord s{};
  s.table = Table();
  s.interval_seconds = 45;
  // 6 holds two bits. The lower one, 2, shows as FTP and is all that is sent back.
  s.destination = 6;
  std::memcpy(s.unused104, "\xb1\xb2\xb3\xb4", 4);
  Seed(0x101FF, 0, s);
  auto& snap = Open<CVexaSetScheSnapDlg>(kScheduledSnapshot);
  EXPECT_EQ(snap.IsDlgButtonChecked(kFtp), BST_CHECKED);
  EXPECT_EQ(snap.IsDlgButtonChecked(kTftp), BST_UNCHECKED);
  EXPECT_EQ(snap.GetDlgItemText(kSnapshotSeconds), u"45");
  Click(snap, CVexaSetScheSnapDlg::kApply);
  const QJsonObject set = LastSet(0x101FE);
  EXPECT_EQ(set["destination"].toInt(), 2);
  EXPECT_EQ(set["interval"].toInt(), 45);
  EXPECT_EQ(set["rest"].toString(), "b1b2b3b4");
}

// The channel buttons count from 1 and the requests from 0. Different buttons are pressed on the
// two pages, so a page that kept sending channel 0 would fail.
TEST_F(AlarmPages, RecordPagesAddressTheSelectedChannel) {
  Counts(1, 1, 1);
  auto& options = Open<CVexaSetRecordDlg>(kRecordOptions);
  auto& schedule = Open<CVexaSetScheRecDlg>(kScheduledRecording);
  for (CAlarmPage* p : {static_cast<CAlarmPage*>(&options), static_cast<CAlarmPage*>(&schedule)}) {
    EXPECT_FALSE(Visible(*p, kChannel1));
    EXPECT_FALSE(Visible(*p, kSelectorLabel));
  }

  Counts(4, 4, 2);
  // The second field is seeded with 7 rather than 1 to show what becomes of a nonzero flag that
  // the page does not display.
  RecordOptionRecord o{1, 7, {9, 8, 7, 6}};
  Seed(20101, 0, o);
  RecordScheduleRecord rs{Table()};
  Seed(20103, 1, rs);
  auto& opt = Open<CVexaSetRecordDlg>(kRecordOptions);
  using R = CVexaSetRecordDlg;
  EXPECT_EQ(opt.IsDlgButtonChecked(R::kDeleteOld), BST_CHECKED);
  EXPECT_FALSE(Visible(opt, R::kAudio));
  opt.CheckDlgButton(R::kDeleteOld, BST_UNCHECKED);
  opt.CheckDlgButton(R::kStopRecording, BST_CHECKED);
  Click(opt, R::kApply);
  QJsonObject set = LastSet(20201);
  EXPECT_EQ(set["delete_oldest"].toInt(), 0);
  // The audio box is hidden, yet its setting survives the Apply: the 7 that was read goes back as
  // 1.
  EXPECT_EQ(set["record_audio"].toInt(), 1);
  EXPECT_EQ(set["rest"].toString(), "09080706");

  // Cleared after the Apply above, so the check further down tells whether start and stop set the
  // flag themselves. They are commands and not settings, so it must stay FALSE.
  sheet->SetModified(FALSE);
  opt.SetDlgItemText(R::kMinutes, u"0");
  // The third button, which the requests carry as channel 2.
  Click(opt, kChannel1 + 2);
  Click(opt, R::kStart);
  Click(opt, R::kStop);
  const auto requests = Sets(20202);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(vx::sim::JsonInt(requests[0], "channel"), 2);
  EXPECT_EQ((std::vector<long long>{vx::sim::JsonInt(requests[0], "start"), vx::sim::JsonInt(requests[0], "minutes"),
                                    vx::sim::JsonInt(requests[0], "zero")}),
            (std::vector<long long>{1, 0, 0}));
  EXPECT_EQ(vx::sim::JsonInt(requests[1], "start"), 0);
  EXPECT_EQ(vx::sim::JsonInt(requests[1], "minutes"), 0);
  EXPECT_EQ(sheet->IsModified(), FALSE);

  // Channel 2's schedule is the request's channel 1, read and written.
  auto& sched = Open<CVexaSetScheRecDlg>(kScheduledRecording);
  Click(sched, kChannel1 + 1);
  EXPECT_EQ(sched.IsDlgButtonChecked(kDayChecks[3]), BST_CHECKED);
  Click(sched, CVexaSetScheRecDlg::kApply);
  set = LastSet(20203);
  EXPECT_EQ(vx::sim::JsonInt(Sets(20203).back(), "channel"), 1);
  // Row 3 of Table(): enabled since 3 % 3 is 0, then 4:15 to 5:21 and 13:09 to 15:56.
  EXPECT_EQ(Row(set, 3), (std::vector<int>{1, 4, 15, 5, 21, 13, 9, 15, 56}));

  // A refused schedule read says so and cannot be sent back as "all off".
  ASSERT_TRUE(sim.Steer(R"({"cmd":"params","faults":{"20103":{"kind":"refuse","code":4}}})"));
  Click(sched, kChannel1);
  EXPECT_NE(sched.StatusText().find(u"The device did not send the recording schedule ("), std::u16string::npos);
  EXPECT_FALSE(Enabled(sched, CVexaSetScheRecDlg::kApply));
  // Clicked all the same: the count stays at the one set sent before for channel 1.
  Click(sched, CVexaSetScheRecDlg::kApply);
  EXPECT_EQ(Sets(20203).size(), 1u);
}

}  // namespace
}  // namespace devparams::testing
