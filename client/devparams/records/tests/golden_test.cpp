// The simulator's golden blocks (every field distinct): the models read each field and write the
// same bytes back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "devparams/system_model.h"
#include "golden_blocks.h"
#include "oracle_tool.h"
#include "vx/code_page.h"

namespace devparams {
namespace {

// Checks that the models lose nothing between reading a record and writing it. Golden() supplies
// named byte blocks; each is copied into its record, loaded through its model and compared with
// expected values. For the device block, the time and the NTP record, the loaded view is then
// stored and compared byte for byte with the input. Blocks are fetched with at(), so a missing
// name throws instead of comparing empty data.
TEST(Golden, ModelsReadEveryFieldAndWriteTheSameBytes) {
  const auto blocks = Golden();
  VX_NEED_ORACLE(blocks.count("DeviceBlock") == 1, "python3 and tests/sim/vexaparams.py");
  DeviceBlock b;
  ASSERT_EQ(blocks.at("DeviceBlock").size(), sizeof b);
  std::memcpy(&b, blocks.at("DeviceBlock").data(), sizeof b);
  DeviceBlockModel m;
  m.Load(b, sizeof b);
  EXPECT_EQ(m.name.text, u"\u524d\u95e8\u6444\u50cf42");
  EXPECT_EQ(m.serial.text, u"SN-7781");
  EXPECT_EQ(m.language, 0x0412u);
  EXPECT_EQ(m.version, u"11.22.33.44");
  EXPECT_EQ(m.build_date, u"2019/07/09");
  EXPECT_EQ(m.channel_count, 16u);
  EXPECT_EQ(b.kind, 6);
  EXPECT_EQ(b.alarm_inputs, 8);
  EXPECT_EQ(b.rs232_ports, 1);
  EXPECT_EQ(b.rs485_ports, 2);
  EXPECT_EQ(b.device_word, 0xD00Du);
  EXPECT_EQ(b.device_words[2], 0x63u);
  const DeviceBlock back = m.Store(m.name.text, m.language);
  EXPECT_EQ(std::memcmp(&back, &b, sizeof b), 0);

  DeviceTimeRecord t;
  std::memcpy(&t, blocks.at("DeviceTimeRecord").data(), sizeof t);
  DeviceTimeView tv = LoadDeviceTime(t, sizeof t);
  // An assertion, because the lines below dereference the optional time.
  ASSERT_TRUE(tv.time);
  EXPECT_EQ((std::vector<int>{tv.time->year, tv.time->month, tv.time->day, tv.time->hour,
                              tv.time->minute, tv.time->second, tv.time->weekday}),
            (std::vector<int>{2031, 11, 25, 21, 47, 58, 3}));
  const DeviceTimeRecord t2 = StoreDeviceTime(*tv.time);
  EXPECT_EQ(std::memcmp(&t2, &t, sizeof t), 0);

  NtpRecord n;
  std::memcpy(&n, blocks.at("NtpRecord").data(), sizeof n);
  std::vector<int> codes(50, 13);
  // Only position 41 holds 19, so a selection of 41 shows that the record's code was searched for
  // by value and not used as an index.
  codes[41] = 19;
  NtpView nv = LoadNtp(n, sizeof n, codes);
  EXPECT_TRUE(nv.ntp_on);
  EXPECT_EQ(nv.server.text, u"time.example.cn");
  EXPECT_EQ(nv.zone_selection, 41);
  // The loaded server text is passed back unedited, so the single planned write must equal the
  // record as read.
  auto w = PlanTimeApply(&n, TimeChoice::kNtp, 41, 19, nv.server, nv.server.text, {});
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(std::memcmp(w[0].data.data(), &n, sizeof n), 0);

  ParamWord word;
  std::memcpy(&word, blocks.at("video standard").data(), sizeof word);
  EXPECT_EQ(word.value, 1u);
}

}  // namespace
}  // namespace devparams
