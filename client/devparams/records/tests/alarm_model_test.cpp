// The alarm and schedule pages' models: the simulator's golden records read and written back byte
// for byte, the destination and single-channel rules, the time table, spins, sensitivity, counts,
// presets and names.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "devparams/alarm_model.h"
#include "golden_blocks.h"
#include "oracle_tool.h"
#include "vx/code_page.h"

namespace devparams {
namespace {

// Copies a named golden block into a record. A block of another size fails the test, but the copy
// is still limited to the smaller size, so it cannot run past either buffer.
template <typename T>
T From(const std::map<std::string, std::string>& blocks, const std::string& name) {
  T r{};
  const std::string& b = blocks.at(name);
  EXPECT_EQ(b.size(), sizeof r) << name;
  std::memcpy(&r, b.data(), std::min(b.size(), sizeof r));
  return r;
}
// Compares bytes rather than fields, so unused and reserved bytes have to survive a round trip
// too.
template <typename T>
bool Same(const T& a, const T& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Each record is loaded, some fields are compared with known values, and the unedited view is
// stored again. The field checks catch two fields swapped alike in load and store, which a plain
// round trip would miss.
TEST(AlarmModels, GoldenRecordsLoadEveryFieldAndStoreTheSameBytes) {
  const auto blocks = Golden();
  VX_NEED_ORACLE(blocks.count("AlarmLinkRecord") == 1, "python3 and tests/sim/vexaparams.py");
  // One list collects the notes of the whole test, so the check at the end covers the loads
  // together.
  std::vector<Note> notes;

  const auto link = From<AlarmLinkRecord>(blocks, "AlarmLinkRecord");
  const LinkView lv = LoadLink(link, notes);
  EXPECT_EQ(lv.linkage.outputs, (std::array<bool, 4>{false, true, false, true}));
  EXPECT_EQ(lv.linkage.record, (std::array<bool, 4>{true, false, true, false}));
  EXPECT_EQ(lv.linkage.snapshot, (std::array<bool, 4>{false, true, true, false}));
  EXPECT_EQ(lv.linkage.output_seconds, 17u);
  EXPECT_EQ(lv.linkage.record_minutes, 23u);
  EXPECT_EQ(lv.linkage.snapshot_seconds, 29u);
  EXPECT_EQ(lv.linkage.destination, Destination::kTftp);
  EXPECT_TRUE(lv.table[1].enabled);
  EXPECT_FALSE(lv.table[2].enabled);
  EXPECT_EQ(lv.table[0].times[0], (ClockTime{1, 1}));
  EXPECT_TRUE(Same(StoreLink(link, lv, 4), link));

  const auto area = From<MotionAreaRecord>(blocks, "MotionAreaRecord");
  const MotionView mv = LoadMotionArea(area, notes);
  EXPECT_EQ(mv.slider, 63);
  EXPECT_EQ(mv.cells[0], 0);
  EXPECT_EQ(mv.cells[1], 1);
  EXPECT_TRUE(Same(StoreMotionArea(area, mv), area));

  const auto probe = From<ProbeAlarmRecord>(blocks, "ProbeAlarmRecord");
  const ProbeView pv = LoadProbe(probe, notes);
  EXPECT_EQ(pv.name.text, u"\u5317\u95e8\u63a2\u5934");
  EXPECT_EQ(pv.preset_on, (std::array<bool, 4>{true, false, true, true}));
  // Values above 127 show that a preset byte is read as unsigned. The second preset is 0 and also
  // switched off above.
  EXPECT_EQ(pv.presets, (std::array<u32, 4>{5, 0, 200, 255}));
  EXPECT_EQ(pv.link.linkage.destination, Destination::kClientEnd);
  // The presets and the name are passed beside the view, in the way an edit would supply them.
  EXPECT_TRUE(Same(StoreProbe(probe, pv, {5, 0, 200, 255}, pv.name.text, 4), probe));

  const auto output = From<AlarmOutputRecord>(blocks, "AlarmOutputRecord");
  const OutputView ov = LoadOutput(output, notes);
  EXPECT_EQ(ov.name.text, u"\u8b66\u94c3\u4e8c");
  EXPECT_TRUE(Same(StoreOutput(output, ov.table, ov.name, ov.name.text), output));

  const auto snap = From<SnapScheduleRecord>(blocks, "SnapScheduleRecord");
  const SnapView sv = LoadSnapSchedule(snap, notes);
  EXPECT_EQ(sv.interval, 77u);
  EXPECT_EQ(sv.destination, Destination::kFtp);
  EXPECT_TRUE(Same(StoreSnapSchedule(snap, sv), snap));

  const auto option = From<RecordOptionRecord>(blocks, "RecordOptionRecord");
  EXPECT_TRUE(Same(StoreRecordOption(option, option.delete_oldest != 0), option));
  const auto schedule = From<RecordScheduleRecord>(blocks, "RecordScheduleRecord");
  // No original record is handed in here, so the table conversion alone has to reproduce the
  // bytes.
  RecordScheduleRecord back{StoreTable(LoadTable(schedule.table, notes))};
  EXPECT_TRUE(Same(back, schedule));
  // Well-formed records must load without a single note.
  EXPECT_TRUE(notes.empty());
}

// The columns are the word read, the destination shown, the word written back and whether a note
// is expected. The lowest set bit wins: 6 has bits 1 and 2, so it shows FTP, writes 2 and adds a
// note.
TEST(AlarmModels, DestinationsShowTheFirstBitAndSendOne) {
  struct Case {
    u32 read;
    Destination shown;
    u32 written;
    bool noted;
  } cases[] = {
      {1, Destination::kEmail, 1, false},    {2, Destination::kFtp, 2, false},
      {4, Destination::kTftp, 4, false},     {8, Destination::kClientEnd, 8, false},
      {0, Destination::kNone, 0, false},     {6, Destination::kFtp, 2, true},
      {9, Destination::kEmail, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.read);
    AlarmLinkage l{};
    l.destination = c.read;
    // Uses channel 3's bit, so that replacing the mask with channel 1's bit can be told from
    // keeping it.
    l.snapshot_mask = 0b0100;
    std::vector<Note> notes;
    const LinkageView v = LoadLinkage(l, notes);
    EXPECT_EQ(v.destination, c.shown);
    EXPECT_EQ(notes.size(), c.noted ? 1u : 0u);
    // The same view is stored for one channel and for four, as only the single-channel case
    // rewrites the mask.
    for (int channels : {1, 4}) {
      const AlarmLinkage out = StoreLinkage(v, channels);
      EXPECT_EQ(out.destination, c.written);
      // The snapshot switch follows the destination and is off when none is chosen.
      EXPECT_EQ(out.snapshot_on, c.written != 0 ? 1u : 0u);
      // One channel: a chosen destination takes channel 1's snapshots.
      EXPECT_EQ(out.snapshot_mask, channels == 1 && c.written != 0 ? 1u : 0b0100u);
    }
  }
  // The snapshot schedule has no client end: bit 3 alone is none, several bits give the first.
  std::vector<Note> notes;
  SnapScheduleRecord s{};
  s.destination = 8;
  EXPECT_EQ(LoadSnapSchedule(s, notes).destination, Destination::kNone);
  s.destination = 6;
  const SnapView v = LoadSnapSchedule(s, notes);
  EXPECT_EQ(StoreSnapSchedule(s, v).destination, 2u);
  // The list is shared by both loads of the snapshot schedule, so this is one note in total.
  EXPECT_EQ(notes.size(), 1u);
  // With a count of 1 the answer depends on the flag, while a count of 2 is enough without it.
  EXPECT_FALSE(DestinationsUsable(1, false));
  EXPECT_TRUE(DestinationsUsable(1, true));
  EXPECT_TRUE(DestinationsUsable(2, false));
}

TEST(AlarmModels, RowsSendTheirTimesUncheckedAndSensitivityRoundTrips) {
  WeekTable rows{};
  rows[0].enabled = true;
  // The first range runs from 23:30 to 1:15, so its end lies before its start. It must still be
  // stored as entered.
  rows[3].times = {ClockTime{23, 30}, {1, 15}, {0, 0}, {23, 59}};
  const TimeTable t = StoreTable(rows);
  const u8* b = reinterpret_cast<const u8*>(&t.rows[3]);
  // The eight time bytes follow the first four bytes of the row, hour before minute and start
  // before end.
  EXPECT_EQ(std::vector<int>(b + 4, b + 12), (std::vector<int>{23, 30, 1, 15, 0, 0, 23, 59}));
  EXPECT_EQ(t.rows[0].enabled, 1u);
  std::vector<Note> notes;
  EXPECT_EQ(LoadTable(t, notes)[3].times, rows[3].times);
  TimeTable bad = t;
  bad.rows[5].ranges[1].end_hour = 24;
  // Two times belong to each range, so the end of range 1 is time 3. The hour 24 is shown as 23
  // and noted.
  EXPECT_EQ(LoadTable(bad, notes)[5].times[3].hour, 23);
  EXPECT_EQ(notes.size(), 1u);

  // Covers both ends, the position next to zero and the middle.
  for (int position : {0, 1, 50, 99}) {
    SCOPED_TRACE(position);
    EXPECT_EQ(SliderOfSensitivity(SensitivityOfSlider(position)), position);
  }
  // Zero stays zero, while the other positions run backwards: 99 gives 1 and 1 gives 99.
  EXPECT_EQ(SensitivityOfSlider(0), 0);
  EXPECT_EQ(SensitivityOfSlider(99), 1);
  EXPECT_EQ(SensitivityOfSlider(1), 99);
  MotionAreaRecord high{};
  high.sensitivity = 120;
  // A sensitivity of 120 shows as slider 1, the same position as 99. It adds the second note,
  // after the one for the hour.
  EXPECT_EQ(LoadMotionArea(high, notes).slider, 1);
  EXPECT_EQ(notes.size(), 2u);
}

// The columns are the field, the value before, the direction and the value after. Output seconds
// go on past 600, while record minutes and snapshot seconds stop there. The snapshot seconds and
// the interval do not step from 1 to 0, but an interval already at 0 stays. The largest 32-bit
// value must not wrap to 0.
TEST(AlarmModels, SpinsKeepTheirBounds) {
  struct Case {
    Spin spin;
    u32 value;
    bool up;
    u32 after;
  } cases[] = {
      {Spin::kOutputSeconds, 0, false, 0},     {Spin::kOutputSeconds, 1, false, 0},
      {Spin::kOutputSeconds, 600, true, 601},  {Spin::kOutputSeconds, 100000, true, 100001},
      {Spin::kRecordMinutes, 0, false, 0},     {Spin::kRecordMinutes, 599, true, 600},
      {Spin::kRecordMinutes, 600, true, 600},  {Spin::kSnapshotSeconds, 1, false, 1},
      {Spin::kSnapshotSeconds, 2, false, 1},   {Spin::kSnapshotSeconds, 600, true, 600},
      {Spin::kSnapInterval, 1, false, 1},      {Spin::kSnapInterval, 0, false, 0},
      {Spin::kSnapInterval, 5000, true, 5001}, {Spin::kOutputSeconds, ~u32(0), true, ~u32(0)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SpinStep(c.spin, c.value, c.up), c.after) << int(c.spin) << " " << c.value << " " << c.up;
}

// Four of a kind is still accepted and five is not. When several counts are too high, as with 16,
// 16 and 16, the channels are the ones reported.
TEST(AlarmModels, CountsAbovePageLimitNameTheirCount) {
  struct Case {
    int channels, inputs, outputs;
    int note;  // 0: none
  } cases[] = {{1, 1, 1, 0}, {4, 4, 4, 0}, {5, 1, 1, kNoteTooManyChannels},
               {16, 16, 16, kNoteTooManyChannels}, {2, 5, 0, kNoteTooManyInputs},
               {4, 0, 16, kNoteTooManyOutputs}};
  for (const Case& c : cases) {
    const auto n = CountNotice(c.channels, c.inputs, c.outputs);
    // A missing notice is compared as 0, the value the table uses for none.
    EXPECT_EQ(n ? n->string_id : 0, c.note) << c.channels << " " << c.inputs << " " << c.outputs;
  }
  EXPECT_EQ(CountNotice(16, 0, 0)->value, u"16");
}

// An unchecked preset is sent as 0 whatever number stands beside it, even 999. A checked one must
// be 1 to 255, and anything else gives no value, so 256 does not turn into 0.
TEST(AlarmModels, PresetsAndNames) {
  struct Case {
    bool checked;
    long long value;
    std::optional<u8> sent;
  } cases[] = {{false, 77, u8(0)}, {false, 999, u8(0)}, {true, 1, u8(1)}, {true, 255, u8(255)},
               {true, 0, std::nullopt}, {true, 256, std::nullopt}, {true, -1, std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(PresetByte(c.checked, c.value), c.sent) << c.value;

  // 40 two-byte characters: cut at a whole character within 31 bytes (30 bytes, 15 of them).
  std::u16string forty(40, u'\u4e2d');
  ProbeAlarmRecord probe{};
  std::vector<Note> notes;
  const ProbeView pv = LoadProbe(probe, notes);
  const ProbeAlarmRecord named = StoreProbe(probe, pv, {}, forty, 1);
  const std::size_t n = ::strnlen(named.name, sizeof named.name);
  // Fifteen characters take 30 bytes, and the one byte left under the limit of 31 cannot hold half
  // of the next.
  EXPECT_EQ(n, 30u);
  EXPECT_EQ(vx::DecodeText(std::string_view(named.name, n), kCp936), std::u16string(15, u'\u4e2d'));
  // iconv as a reference that the bytes end on a character.
  const std::string path = ::testing::TempDir() + "/probe_name.bin";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  std::fwrite(named.name, 1, n, f);
  std::fclose(f);
  FILE* p = ::popen(("iconv -f GBK -t UTF-8 " + path + " 2>/dev/null").c_str(), "r");
  ASSERT_TRUE(p);
  char out[256] = {};
  const std::size_t got = std::fread(out, 1, sizeof out, p);
  const int status = ::pclose(p);
  // A shell reports a command it cannot find with exit code 127, which sits in the second byte of
  // the status. That tells a machine without iconv from an iconv that rejects the bytes.
  VX_NEED_ORACLE(got > 0 || status != 127 * 256, "iconv");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(std::string(out, got), vx::WideToUtf8(std::u16string(15, u'\u4e2d')));

  // An output name of exactly 31 bytes is whole with its end; 32 is cut to 31.
  AlarmOutputRecord output{};
  const OutputView ov = LoadOutput(output, notes);
  const std::u16string n31(31, u'a'), n32(32, u'b');
  AlarmOutputRecord a = StoreOutput(output, ov.table, ov.name, n31);
  // Building the string reads up to the first zero byte, so equality also shows that the
  // terminator follows directly after byte 31.
  EXPECT_EQ(std::string(a.name), std::string(31, 'a'));
  a = StoreOutput(output, ov.table, ov.name, n32);
  EXPECT_EQ(std::string(a.name), std::string(31, 'b'));
  // Loading records filled with zeros must not add notes either.
  EXPECT_TRUE(notes.empty());
}

TEST(AlarmModels, RecordOptionsKeepTheAudioFlagAndRequestsAreFixed) {
  // Both leading words are stored as 1, although neither was read as 1. The filler bytes are
  // distinct, so a lost or moved one would show.
  RecordOptionRecord r{0, 7, {9, 8, 7, 6}};
  const RecordOptionRecord out = StoreRecordOption(r, true);
  EXPECT_EQ(out.delete_oldest, 1u);
  EXPECT_EQ(out.record_audio, 1u);
  EXPECT_EQ(out.unused8[0], 9);
  EXPECT_EQ(StoreRecordOption(r, false).delete_oldest, 0u);
  // The two requests differ only in the start word, and the minutes and the last word stay 0 in
  // both.
  const ManualRecordRequest start = StartRecordRequest(0), stop = StopRecordRequest();
  EXPECT_EQ((std::vector<u32>{start.start, start.minutes, start.zero}), (std::vector<u32>{1, 0, 0}));
  EXPECT_EQ((std::vector<u32>{stop.start, stop.minutes, stop.zero}), (std::vector<u32>{0, 0, 0}));
}

}  // namespace
}  // namespace devparams
