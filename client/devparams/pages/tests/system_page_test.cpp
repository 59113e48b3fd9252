// The system page against the simulated device: what it shows of each record, what it sends
// back, and records that are refused, silent, short or odd.
#include <cstring>
#include <fstream>
#include <optional>

#include "sheet_fixture.h"
#include "vx/code_page.h"

namespace devparams::testing {
namespace {

using S = CVexaSetSystemDlg;

std::string Hex(const void* data, std::size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  const auto* p = static_cast<const vx::u8*>(data);
  for (std::size_t i = 0; i < n; ++i) out += {digits[p[i] >> 4], digits[p[i] & 15]};
  return out;
}

DeviceBlock Block() {
  DeviceBlock b{};
  const auto name = vx::EncodeText(u"\u524d\u95e8\u6444\u50cf\u673a", 936);  // five CJK characters
  std::memcpy(b.name, name->data(), name->size());
  std::memcpy(b.serial, "VX-0001", 7);
  b.language = 0x0804;
  b.version1 = (1u << 16) | 2;
  b.version2 = (3u << 16) | 4;
  b.build_date = (2009u << 16) | (12u << 8) | 5;
  b.channel_count = 4;
  b.kind = 3;
  for (std::size_t i = 0; i < sizeof b.unused132; ++i) b.unused132[i] = vx::u8(0x30 + i % 50);
  return b;
}

class SystemPage : public SheetFixture {
 protected:
  void Seed(vx::u32 code, const void* data, std::size_t n) {
    ASSERT_TRUE(sim.Steer(R"({"cmd":"params","blocks":{")" + std::to_string(code) + R"(":")" +
                          Hex(data, n) + R"("}})"));
  }
  S& Page() { return sheet->SystemPage(); }
  std::u16string Text(int id) { return Page().GetDlgItemText(id); }
  vx::ui::CComboBox& Combo(int id) { return *static_cast<vx::ui::CComboBox*>(Page().GetDlgItem(id)); }
  bool Enabled(int id) { return Page().GetDlgItem(id)->IsWindowEnabled(); }
};

TEST_F(SystemPage, ReadsBackEveryRecordAndSendsTheBlockWithOnlyNameAndLanguageChanged) {
  {
    std::filesystem::create_directories(home_ / "Language");
    std::ofstream(home_ / "Language" / "zh.ini") << "[Language]\r\nLanguage=Chinese\r\nLangID=0x0804\r\n";
    std::ofstream(home_ / "Language" / "none.ini") << "[Other]\r\nLanguage=x\r\n";
  }
  // The language list is built when the page is made: a new sheet reads the folder.
  sheet = std::make_unique<CVexaSetDlg>(nullptr, [] {});
  ASSERT_TRUE(sheet->CreatePage(nullptr));
  const DeviceBlock b = Block();
  Seed(0x1007A, &b, sizeof b);
  const DeviceTimeRecord t{2010, 3, 5, 4, 13, 14, 15};
  Seed(0x100DE, &t, sizeof t);
  NtpRecord n{};
  n.ntp_on = 1;
  std::strcpy(n.server, "ntp.example");
  n.zone_code = 19;
  n.zone_index = 9999;
  Seed(0x100E0, &n, sizeof n);
  Show(device);

  EXPECT_EQ(Text(S::kName), u"\u524d\u95e8\u6444\u50cf\u673a");
  EXPECT_EQ(Text(S::kSerial), u"VX-0001");
  EXPECT_EQ(Text(S::kVersion), u"01.02.03.04");
  EXPECT_EQ(Text(S::kBuildDate), u"2009/12/05");
  EXPECT_EQ(Text(S::kChannels), u"4");
  ASSERT_EQ(Combo(S::kLanguage).GetCount(), 2);  // "auto select" and the one named file
  EXPECT_EQ(Combo(S::kLanguage).GetItemData(0), 0);
  EXPECT_EQ(Combo(S::kLanguage).GetCurSel(), 1);
  EXPECT_EQ(Page().IsDlgButtonChecked(S::kNtp), vx::ui::BST_CHECKED);
  EXPECT_EQ(Combo(S::kServer).GetEditText(), u"ntp.example");
  // Code 19 (+6 h): the first zone of that code, since the stored index is outside the list.
  const int sel = Combo(S::kZone).GetCurSel();
  ASSERT_GE(sel, 0);
  EXPECT_EQ(Combo(S::kZone).GetItemData(sel), 19);
  for (int i = 0; i < sel; ++i) EXPECT_NE(Combo(S::kZone).GetItemData(i), 19);

  // A long name is cut at 31 bytes on a character; the rest goes back as read.
  Page().SetDlgItemText(S::kName, u"a" + std::u16string(20, u'\u4e2d'));
  Combo(S::kLanguage).SetCurSel(0);
  Click(Page(), S::kApplyInfo);
  auto sets = Sets(0x10079);
  ASSERT_EQ(sets.size(), 1u);
  const std::string name_hex = vx::sim::JsonString(sets[0], "name_hex");
  std::string want = "61";
  for (int i = 0; i < 15; ++i) want += "d6d0";
  want += "00";
  EXPECT_EQ(name_hex, want);
  EXPECT_EQ(vx::sim::JsonInt(sets[0], "language"), 0);
  EXPECT_EQ(vx::sim::JsonString(sets[0], "rest"), Hex(b.unused132, sizeof b.unused132));
}

TEST_F(SystemPage, TheFourTimePathsSendWhatTheyShould) {
  Show(device);
  CVexaSetSystemDlg::SetWallClock([] { return vx::SystemTime{2024, 2, 4, 29, 8, 9, 10, 0}; });
  // NTP: only the NTP record, with the chosen zone.
  Page().CheckDlgButton(S::kKeep, 0);
  Page().CheckDlgButton(S::kNtp, vx::ui::BST_CHECKED);
  Combo(S::kZone).SetCurSel(3);
  Click(Page(), S::kApplyTime);
  ASSERT_EQ(Sets(0x100DF).size(), 1u);
  EXPECT_EQ(Sets(0x100DD).size(), 0u);
  EXPECT_EQ(vx::sim::JsonInt(Sets(0x100DF)[0], "ntp_on"), 1);
  EXPECT_EQ(vx::sim::JsonInt(Sets(0x100DF)[0], "zone_index"), 3);
  EXPECT_EQ(vx::sim::JsonInt(Sets(0x100DF)[0], "zone_code"), Combo(S::kZone).GetItemData(3));

  // Computer time: NTP off first, then the injected time with its weekday, then a read.
  Page().CheckDlgButton(S::kNtp, 0);
  Page().CheckDlgButton(S::kComputer, vx::ui::BST_CHECKED);
  const std::size_t gets = sim.LogWith({"\"event\":\"param_get\"", Code(0x100DE)}).size();
  Click(Page(), S::kApplyTime);
  ASSERT_EQ(Sets(0x100DF).size(), 2u);
  EXPECT_EQ(vx::sim::JsonInt(Sets(0x100DF)[1], "ntp_on"), 0);
  ASSERT_EQ(Sets(0x100DD).size(), 1u);
  const std::string time = Sets(0x100DD)[0];
  EXPECT_EQ(vx::sim::JsonInt(time, "year"), 2024);
  EXPECT_EQ(vx::sim::JsonInt(time, "day"), 29);
  EXPECT_EQ(vx::sim::JsonInt(time, "weekday"), 5);  // a Thursday
  EXPECT_EQ(vx::sim::JsonInt(time, "second"), 10);
  EXPECT_GT(sim.LogWith({"\"event\":\"param_get\"", Code(0x100DE)}).size(), gets);
  EXPECT_EQ(Page().IsDlgButtonChecked(S::kKeep), vx::ui::BST_CHECKED);
  vx::ui::CDateTimeCtrl& manual = *static_cast<vx::ui::CDateTimeCtrl*>(Page().GetDlgItem(S::kManualDate));
  vx::SystemTime shown{};
  manual.GetTime(&shown);
  EXPECT_EQ(shown.wDay, 29);

  // Keep, unchanged: nothing. Manual: the pickers' time.
  Click(Page(), S::kApplyTime);
  EXPECT_EQ(Sets(0x100DF).size(), 2u);
  EXPECT_EQ(Sets(0x100DD).size(), 1u);
  Page().CheckDlgButton(S::kKeep, 0);
  Page().CheckDlgButton(S::kManual, vx::ui::BST_CHECKED);
  Click(Page(), S::kApplyTime);
  ASSERT_EQ(Sets(0x100DD).size(), 2u);
  EXPECT_EQ(vx::sim::JsonInt(Sets(0x100DD)[1], "day"), 29);
  CVexaSetSystemDlg::SetWallClock(nullptr);
}

// Kinds 4 and 6 have no PAL/NTSC group: it is hidden, not read, and its Apply sends nothing;
// the other kinds read the standard and send the one chosen.
TEST_F(SystemPage, PalAndNtscAreHiddenForKindsFourAndSixAndSentForTheOthers) {
  const ParamWord ntsc{1};
  for (int kind : {3, 4, 5, 6}) {
    SCOPED_TRACE(kind);
    ASSERT_TRUE(sim.Steer(R"({"cmd":"set","device_type":)" + std::to_string(kind) + "}"));
    Seed(0x10002, &ntsc, sizeof ntsc);
    auto d = Connect();
    ASSERT_TRUE(d);
    const std::size_t gets = sim.LogWith({"\"event\":\"param_get\"", Code(0x10002) + ","}).size();
    Show(d);
    const bool has = kind != 4 && kind != 6;
    for (int id : {int(S::kVideoGroup), int(S::kPal), int(S::kNtsc), int(S::kApplyVideo)})
      EXPECT_EQ((Page().GetDlgItem(id)->GetStyle() & vx::ui::WS_VISIBLE) != 0, has) << id;
    EXPECT_EQ(sim.LogWith({"\"event\":\"param_get\"", Code(0x10002) + ","}).size() > gets, has);
    if (has) {
      EXPECT_EQ(Page().IsDlgButtonChecked(S::kNtsc), vx::ui::BST_CHECKED);
      Page().CheckDlgButton(S::kNtsc, vx::ui::BST_UNCHECKED);
      Page().CheckDlgButton(S::kPal, vx::ui::BST_CHECKED);
    }
    Mark();
    Click(Page(), S::kApplyVideo);
    const auto sets = Since({"\"event\":\"param_set\"", Code(0x10001) + ","});
    ASSERT_EQ(sets.size(), has ? 1u : 0u);
    if (has) {
      EXPECT_EQ(vx::sim::JsonString(sets[0], "data"), "00000000");
    }
  }
}

TEST_F(SystemPage, BadRecordsAreShownAsFarAsTheyGoAndNothingGarbledIsSent) {
  struct Case {
    const char* faults;
    bool settable;
    const char16_t* status;  // a part of the status line
  } cases[] = {
      {R"({"0x1007A":{"kind":"refuse","code":4}})", false, u"The device did not send the device information ("},
      {R"({"0x1007A":{"kind":"short","n":100}})", false, u"The device did not answer the device information; they cannot be applied."},
      {R"({"0x1007A":{"kind":"silent"}})", false, u"The device did not send the device information ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults);
    // Only the silent device's reply wait runs out; the others answer within the designed 10 s.
    std::optional<vx::testing::ScaledWaits> quick;
    if (std::strstr(c.faults, "silent")) quick.emplace(0.05);
    ASSERT_TRUE(sim.Steer(std::string(R"({"cmd":"params","reset":true,"faults":)") + c.faults + "}"));
    Show(device);
    EXPECT_EQ(Enabled(S::kApplyInfo), c.settable);
    EXPECT_NE(Page().StatusText().find(c.status), std::u16string::npos) << vx::WideToUtf8(Page().StatusText());
    // The record's own name and byte counts are for the trace, not the operator.
    EXPECT_EQ(Page().StatusText().find(u"DeviceBlock"), std::u16string::npos);
    EXPECT_EQ(Page().StatusText().find(u"256"), std::u16string::npos);
    Click(Page(), S::kApplyInfo);
    EXPECT_TRUE(Sets(0x10079).empty());
  }
  ASSERT_TRUE(sim.Steer(R"({"cmd":"params","reset":true})"));
  // The library gives up a connection whose device fell silent.
  device = Connect();
  ASSERT_TRUE(device);

  // A whole block ending in the filler's value; month 13; an unterminated name; a bad byte.
  DeviceBlock b = Block();
  b.unused132[123] = 0xA5;
  b.build_date = (2009u << 16) | (13u << 8) | 5;
  std::memset(b.name, 'N', sizeof b.name);
  b.serial[0] = char(0x81);
  b.serial[1] = 0;
  Seed(0x1007A, &b, sizeof b);
  NtpRecord n{};
  n.zone_code = 26;
  Seed(0x100E0, &n, sizeof n);
  const long before = sheet->RoundTrips();
  Show(device);
  EXPECT_TRUE(Enabled(S::kApplyInfo));
  EXPECT_EQ(sheet->RoundTrips() - before, 5);  // four records, the block twice
  EXPECT_EQ(Text(S::kBuildDate), u"2009/13/05");
  EXPECT_EQ(Text(S::kName), std::u16string(32, u'N'));
  const std::u16string status = Page().StatusText();
  for (const char16_t* part : {u"out of range: build date 2009/13/05", u"without an end, kept as read: name",
                               u"code page, kept as read: ID", u"out of range: time zone code 26"})
    EXPECT_NE(status.find(part), std::u16string::npos) << vx::WideToUtf8(part);
  EXPECT_EQ(Combo(S::kZone).GetCurSel(), -1);
  Click(Page(), S::kApplyInfo);
  ASSERT_EQ(Sets(0x10079).size(), 1u);
  std::string ns;
  for (int k = 0; k < 32; ++k) ns += "4e";
  EXPECT_EQ(vx::sim::JsonString(Sets(0x10079)[0], "name_hex"), ns);
  EXPECT_EQ(vx::sim::JsonString(Sets(0x10079)[0], "rest"), Hex(b.unused132, sizeof b.unused132));
}

}  // namespace
}  // namespace devparams::testing
