#include <gtest/gtest.h>

#include <cstring>

#include "devparams/system_model.h"
#include "vx/code_page.h"

namespace devparams {
namespace {

DeviceBlock SampleBlock() {
  DeviceBlock b{};
  std::memcpy(b.name, "\xd6\xd0\xce\xc4 cam", 8);  // "中文 cam" in CP936
  std::memcpy(b.serial, "SN-0042", 7);
  b.language = 0x0804;
  b.version1 = (1u << 16) | 2;
  b.version2 = (3u << 16) | 4;
  b.build_date = (2009u << 16) | (12u << 8) | 5;
  b.channel_count = 4;
  for (std::size_t i = 0; i < sizeof b.unused132; ++i) b.unused132[i] = vx::u8(i * 7 + 1);
  return b;
}

TEST(DeviceBlockModel, ShowsEveryFieldAndSendsTheBlockBackWithNameAndLanguage) {
  DeviceBlockModel m;
  const DeviceBlock b = SampleBlock();
  m.Load(b, sizeof b);
  EXPECT_EQ(m.name.text, u"\u4e2d\u6587 cam");
  EXPECT_EQ(m.serial.text, u"SN-0042");
  EXPECT_EQ(m.language, 0x0804u);
  EXPECT_EQ(m.version, u"01.02.03.04");
  EXPECT_EQ(m.build_date, u"2009/12/05");
  EXPECT_EQ(m.channel_count, 4u);
  EXPECT_TRUE(m.notes.empty());
  EXPECT_TRUE(m.Settable());

  // Unedited: the same bytes.
  DeviceBlock same = m.Store(m.name.text, m.language);
  EXPECT_EQ(std::memcmp(&same, &b, sizeof b), 0);

  // A long CJK name is cut at 31 bytes on a character; nothing else changes.
  DeviceBlock out = m.Store(u"x" + std::u16string(20, u'\u4e2d'), 0x0409u);
  EXPECT_EQ(::strnlen(out.name, sizeof out.name), 31u);
  EXPECT_EQ(out.language, 0x0409u);
  DeviceBlock rest = b;
  std::memcpy(rest.name, out.name, sizeof out.name);
  rest.language = 0x0409;
  EXPECT_EQ(std::memcmp(&out, &rest, sizeof b), 0);
}

TEST(DeviceBlockModel, ShortOddAndBrokenBlocksAreShownAsFarAsTheyGoWithNotes) {
  DeviceBlock b = SampleBlock();
  DeviceBlockModel m;
  m.Load(b, 92);  // name, serial, language, version; no build date, no channel count
  EXPECT_EQ(m.name.text, u"\u4e2d\u6587 cam");
  EXPECT_EQ(m.version, u"01.02.03.04");
  EXPECT_TRUE(m.build_date.empty());
  EXPECT_FALSE(m.channel_count);
  EXPECT_FALSE(m.Settable());

  b.build_date = (2009u << 16) | (13u << 8) | 5;
  std::memset(b.name, 'N', sizeof b.name);  // no terminator
  b.serial[2] = char(0x81);                 // a lead byte before '-'... still a pair
  b.serial[3] = char(0x00);                 // lead byte at the end: no character
  m.Load(b, sizeof b);
  EXPECT_EQ(m.build_date, u"2009/13/05");
  EXPECT_EQ(m.name.text, std::u16string(32, u'N'));
  const std::vector<Note> want = {{kNoteUnterminated, u"name"}, {kNoteBadText, u"ID"},
                                  {kNoteOutOfRange, u"build date 2009/13/05"}};
  EXPECT_EQ(m.notes, want);
  DeviceBlock back = m.Store(m.name.text, m.language);
  EXPECT_EQ(std::memcmp(&back, &b, sizeof b), 0);
}

TEST(DeviceTime, RecordsOutOfRangeAreLeftOffAndWeekdaysAreComputed) {
  DeviceTimeRecord r{2009, 12, 7, 5, 13, 14, 15};
  DeviceTimeView v = LoadDeviceTime(r, sizeof r);
  ASSERT_TRUE(v.time);
  EXPECT_EQ(v.time->year, 2009);
  EXPECT_EQ(v.time->second, 15);
  r.month = 13;
  v = LoadDeviceTime(r, sizeof r);
  EXPECT_FALSE(v.time);
  ASSERT_EQ(v.notes.size(), 1u);
  EXPECT_EQ(v.notes[0].value, u"time 2009/13/5 13:14:15");
  EXPECT_FALSE(LoadDeviceTime(r, 27).time);
  EXPECT_EQ(WeekdayOf(2009, 12, 5), 7);  // a Saturday
  EXPECT_EQ(WeekdayOf(2024, 2, 29), 5);  // a Thursday
  DeviceTimeRecord s = StoreDeviceTime({2024, 2, 29, 1, 2, 3});
  EXPECT_EQ(s.weekday, 5u);
}

TEST(Ntp, TheStoredIndexWinsOnlyWhenItsCodeMatches) {
  const std::vector<int> codes = {1, 13, 13, 19, 25};
  NtpRecord r{};
  r.ntp_on = 1;
  std::strcpy(r.server, "pool.example");
  struct {
    int index, code, want;
  } cases[] = {{2, 13, 2}, {3, 13, 1}, {-5, 19, 3}, {99, 25, 4}, {0, 26, -1}};
  for (auto c : cases) {
    r.zone_index = c.index;
    r.zone_code = c.code;
    NtpView v = LoadNtp(r, sizeof r, codes);
    EXPECT_EQ(v.zone_selection, c.want) << c.index << " " << c.code;
    EXPECT_TRUE(v.ntp_on);
    EXPECT_EQ(v.server.text, u"pool.example");
    EXPECT_EQ(v.notes.empty(), c.code != 26);
  }
}

TEST(TimeApply, TheFourPathsSendWhatTheyShould) {
  NtpRecord loaded{};
  loaded.zone_code = 13;
  loaded.zone_index = 4;
  std::strcpy(loaded.server, "a.example");
  for (std::size_t i = 0; i < sizeof loaded.server; ++i)
    if (loaded.server[i] == 0 && i > 12) loaded.server[i] = 0;  // all zero already
  const FieldText shown{u"a.example"};
  const DateTime now{2024, 2, 29, 1, 2, 3};

  // NTP: only the NTP record, with the selection's index and code.
  auto w = PlanTimeApply(&loaded, TimeChoice::kNtp, 7, 19, shown, u"b.example", now);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].code, 0x100DFu);
  EXPECT_TRUE(w[0].modifies);
  NtpRecord sent;
  std::memcpy(&sent, w[0].data.data(), sizeof sent);
  EXPECT_EQ(sent.ntp_on, 1u);
  EXPECT_EQ(sent.zone_index, 7);
  EXPECT_EQ(sent.zone_code, 19);
  EXPECT_STREQ(sent.server, "b.example");

  // Keep with NTP off and the zone unchanged: nothing.
  EXPECT_TRUE(PlanTimeApply(&loaded, TimeChoice::kKeep, 4, 13, shown, u"a.example", now).empty());
  // Keep with another zone: the NTP record with NTP off.
  w = PlanTimeApply(&loaded, TimeChoice::kKeep, 5, 14, shown, u"a.example", now);
  ASSERT_EQ(w.size(), 1u);
  std::memcpy(&sent, w[0].data.data(), sizeof sent);
  EXPECT_EQ(sent.ntp_on, 0u);
  EXPECT_EQ(sent.zone_index, 5);

  // Computer and manual time: the clock record, unmodifying; after an NTP-on read, NTP off first.
  loaded.ntp_on = 1;
  for (TimeChoice c : {TimeChoice::kComputer, TimeChoice::kManual}) {
    w = PlanTimeApply(&loaded, c, 4, 13, shown, u"a.example", now);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].code, 0x100DFu);
    EXPECT_EQ(w[1].code, 0x100DDu);
    EXPECT_FALSE(w[1].modifies);
    DeviceTimeRecord t;
    std::memcpy(&t, w[1].data.data(), sizeof t);
    EXPECT_EQ(t.weekday, 5u);
    EXPECT_EQ(t.day, 29u);
  }
  // Without an NTP record read whole no NTP record goes out.
  EXPECT_TRUE(PlanTimeApply(nullptr, TimeChoice::kNtp, 4, 13, shown, u"a", now).empty());
  w = PlanTimeApply(nullptr, TimeChoice::kManual, 4, 13, shown, u"a", now);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].code, 0x100DDu);
}

}  // namespace
}  // namespace devparams
