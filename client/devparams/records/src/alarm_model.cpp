/*
 * Turns the alarm, schedule, motion, probe and snapshot records into view values and back. The
 * Load functions map what a page cannot show to a nearby value and append a remark to the caller's
 * notes. The Store functions for whole records start from the record as read and overwrite the
 * edited fields, so unused bytes return unchanged. Linkages and time tables are instead built from
 * zero, by helpers the larger records share.
 */
#include "devparams/alarm_model.h"

#include <algorithm>
#include <string>

#include "vx/code_page.h"

namespace devparams {

namespace {

std::u16string Text(long long v) { return vx::Utf8ToWide(std::to_string(v)); }

// Bit 0 is the first entry. Bits above 3 are dropped and Mask cannot restore them: 0x15 loads as
// entries 0 and 2 and goes back as 0x05.
std::array<bool, 4> Bits(u32 mask) {
  std::array<bool, 4> out{};
  for (int i = 0; i < 4; ++i) out[std::size_t(i)] = (mask >> i) & 1;
  return out;
}
u32 Mask(const std::array<bool, 4>& bits) {
  u32 m = 0;
  for (int i = 0; i < 4; ++i)
    if (bits[std::size_t(i)]) m |= 1u << i;
  return m;
}

// Clearing the lowest set bit leaves something only when two or more were set: 6 & 5 is 4, so 6 is
// noted, while 4 & 3 is 0. Bits outside the known set do not count.
void NoteDestinations(u32 bits, u32 known, std::vector<Note>& notes) {
  bits &= known;
  if (bits & (bits - 1)) notes.push_back({kNoteSeveralDestinations, Text(bits)});
}

// Hour and minute are limited separately, so 24:10 becomes 23:10 and the note keeps the value as
// sent. Storing the view later writes the limited time.
ClockTime LoadTime(u8 hour, u8 minute, std::vector<Note>& notes) {
  if (hour > 23 || minute > 59) {
    notes.push_back({kNoteOutOfRange, Text(hour) + u":" + Text(minute)});
  }
  return {std::min<int>(hour, 23), std::min<int>(minute, 59)};
}

}  // namespace

u32 DestinationBits(Destination d) {
  switch (d) {
    case Destination::kEmail: return 1;
    case Destination::kFtp: return 2;
    case Destination::kTftp: return 4;
    case Destination::kClientEnd: return 8;
    case Destination::kNone: break;
  }
  return 0;
}

// With several bits set the lowest one wins: 6 selects FTP. A view holds one destination, so
// storing it drops the other bits.
Destination DestinationOf(u32 bits, bool with_client_end) {
  if (bits & 1) return Destination::kEmail;
  if (bits & 2) return Destination::kFtp;
  if (bits & 4) return Destination::kTftp;
  if (with_client_end && (bits & 8)) return Destination::kClientEnd;
  return Destination::kNone;
}

LinkageView LoadLinkage(const AlarmLinkage& l, std::vector<Note>& notes) {
  LinkageView v;
  v.outputs = Bits(l.output_mask);
  v.record = Bits(l.record_mask);
  v.snapshot = Bits(l.snapshot_mask);
  v.output_seconds = l.output_seconds;
  v.record_minutes = l.record_minutes;
  v.snapshot_seconds = l.snapshot_seconds;
  v.destination = DestinationOf(l.destination, true);
  NoteDestinations(l.destination, 0xF, notes);
  return v;
}

// The snapshot switch follows from the destination; the value read from the device is not
// consulted.
AlarmLinkage StoreLinkage(const LinkageView& v, int channel_count) {
  AlarmLinkage l{};
  l.output_mask = Mask(v.outputs);
  l.output_seconds = v.output_seconds;
  l.record_mask = Mask(v.record);
  l.record_minutes = v.record_minutes;
  l.snapshot_mask = Mask(v.snapshot);
  l.snapshot_seconds = v.snapshot_seconds;
  l.destination = DestinationBits(v.destination);
  l.snapshot_on = l.destination != 0 ? 1 : 0;
  // With one channel there is nothing to choose, so a destination forces channel 1 whatever the
  // view holds. This must follow the assignments of the mask and the destination.
  if (l.destination != 0 && channel_count == 1) l.snapshot_mask = 1;
  return l;
}

// A single-channel device needs its one snapshot box checked; with any other count the boxes do
// not matter.
bool DestinationsUsable(int channel_count, bool snapshot_channel1) {
  return channel_count != 1 || snapshot_channel1;
}

WeekTable LoadTable(const TimeTable& table, std::vector<Note>& notes) {
  WeekTable rows;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ScheduleRow& r = table.rows[i];
    rows[i].enabled = r.enabled != 0;
    for (std::size_t k = 0; k < 2; ++k) {
      // Times lie flat as start, end, start, end: range 1 fills entries 2 and 3.
      const devices::ScheduleRange& g = r.ranges[k];
      rows[i].times[2 * k] = LoadTime(g.start_hour, g.start_minute, notes);
      rows[i].times[2 * k + 1] = LoadTime(g.end_hour, g.end_minute, notes);
    }
  }
  return rows;
}

TimeTable StoreTable(const WeekTable& rows) {
  TimeTable table{};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ScheduleRow& r = table.rows[i];
    r.enabled = rows[i].enabled ? 1 : 0;
    for (std::size_t k = 0; k < 2; ++k) {
      const ClockTime& s = rows[i].times[2 * k];
      const ClockTime& e = rows[i].times[2 * k + 1];
      r.ranges[k] = {u8(s.hour), u8(s.minute), u8(e.hour), u8(e.minute)};
    }
  }
  return table;
}

// A value already outside the limits is not pulled back: record minutes of 700 stay at 700 on up
// and go to 699 on down. A snapshot time of 0 stays 0 on down.
u32 SpinStep(Spin spin, u32 value, bool up) {
  // The lowest value the down arrow leaves, and the highest the up arrow reaches (0: none).
  u32 low = 0, high = 0;
  switch (spin) {
    case Spin::kOutputSeconds: break;
    case Spin::kRecordMinutes: high = 600; break;
    case Spin::kSnapshotSeconds: low = 1, high = 600; break;
    case Spin::kSnapInterval: low = 1; break;
  }
  // The test against the largest u32 keeps an unlimited value from wrapping to 0.
  if (up) return (high == 0 || value < high) && value != ~u32(0) ? value + 1 : value;
  return value > low ? value - 1 : value;
}

// Only the first excess is reported, in the order channels, inputs, outputs.
std::optional<Note> CountNotice(int channels, int inputs, int outputs) {
  if (channels > kPageLimit) return Note{kNoteTooManyChannels, Text(channels)};
  if (inputs > kPageLimit) return Note{kNoteTooManyInputs, Text(inputs)};
  if (outputs > kPageLimit) return Note{kNoteTooManyOutputs, Text(outputs)};
  return std::nullopt;
}

// The scale runs backwards, and position 0 is kept for code 0 alone: code 99 gives 1, and so does
// 120, whose difference of -20 is clamped.
int SliderOfSensitivity(u8 code) {
  if (code == 0) return 0;
  return std::clamp(100 - int(code), 1, kSliderMax);
}

// Position 1 goes out as 99, so a code of 120 does not survive a load and store.
u8 SensitivityOfSlider(int position) {
  if (position < 1) return 0;
  return u8(100 - std::min(position, kSliderMax));
}

MotionView LoadMotionArea(const MotionAreaRecord& r, std::vector<Note>& notes) {
  MotionView v;
  if (r.sensitivity > kSliderMax) notes.push_back({kNoteOutOfRange, Text(r.sensitivity)});
  v.slider = SliderOfSensitivity(r.sensitivity);
  for (std::size_t i = 0; i < v.cells.size(); ++i) v.cells[i] = r.cells[i] != 0 ? 1 : 0;
  return v;
}

MotionAreaRecord StoreMotionArea(const MotionAreaRecord& read, const MotionView& v) {
  MotionAreaRecord r = read;
  r.sensitivity = SensitivityOfSlider(v.slider);
  for (std::size_t i = 0; i < v.cells.size(); ++i) r.cells[i] = v.cells[i] != 0 ? 1 : 0;
  return r;
}

LinkView LoadLink(const AlarmLinkRecord& r, std::vector<Note>& notes) {
  // Braced initializers run left to right, so the linkage's notes come before the table's.
  return {LoadLinkage(r.linkage, notes), LoadTable(r.table, notes)};
}

AlarmLinkRecord StoreLink(const AlarmLinkRecord& read, const LinkView& v, int channel_count) {
  AlarmLinkRecord r = read;
  r.linkage = StoreLinkage(v.linkage, channel_count);
  r.table = StoreTable(v.table);
  return r;
}

// An unchecked preset sends 0 whatever its number. A checked one refuses 0, since that byte means
// no preset, and anything above 255, which would not fit.
std::optional<u8> PresetByte(bool checked, long long value) {
  if (!checked) return u8(0);
  if (value < 1 || value > 255) return std::nullopt;
  return u8(value);
}

ProbeView LoadProbe(const ProbeAlarmRecord& r, std::vector<Note>& notes) {
  ProbeView v;
  v.link = {LoadLinkage(r.linkage, notes), LoadTable(r.table, notes)};
  for (std::size_t i = 0; i < 4; ++i) {
    v.preset_on[i] = r.presets[i] != 0;
    v.presets[i] = r.presets[i];
  }
  v.name = ReadField(r.name, sizeof r.name, kCp936);
  return v;
}

// The preset bytes come from the argument, not from the view's own presets. The view's name is the
// text as loaded, handed to StoreField beside the edited one.
ProbeAlarmRecord StoreProbe(const ProbeAlarmRecord& read, const ProbeView& v,
                            const std::array<u8, 4>& presets, std::u16string_view edited_name,
                            int channel_count) {
  ProbeAlarmRecord r = read;
  r.linkage = StoreLinkage(v.link.linkage, channel_count);
  r.table = StoreTable(v.link.table);
  for (std::size_t i = 0; i < 4; ++i) r.presets[i] = presets[i];
  StoreField(r.name, sizeof r.name, v.name, edited_name, kCp936);
  return r;
}

OutputView LoadOutput(const AlarmOutputRecord& r, std::vector<Note>& notes) {
  return {LoadTable(r.table, notes), ReadField(r.name, sizeof r.name, kCp936)};
}

AlarmOutputRecord StoreOutput(const AlarmOutputRecord& read, const WeekTable& table,
                              const FieldText& shown_name, std::u16string_view edited_name) {
  AlarmOutputRecord r = read;
  r.table = StoreTable(table);
  StoreField(r.name, sizeof r.name, shown_name, edited_name, kCp936);
  return r;
}

SnapView LoadSnapSchedule(const SnapScheduleRecord& r, std::vector<Note>& notes) {
  SnapView v;
  v.table = LoadTable(r.table, notes);
  v.interval = r.interval_seconds;
  v.destination = DestinationOf(r.destination, false);
  // The client end bit is not known here: 9 selects e-mail without a note, and 8 alone selects
  // none.
  NoteDestinations(r.destination, 0x7, notes);
  return v;
}

SnapScheduleRecord StoreSnapSchedule(const SnapScheduleRecord& read, const SnapView& v) {
  SnapScheduleRecord r = read;
  r.table = StoreTable(v.table);
  r.interval_seconds = v.interval;
  // This record has no client end code, so that choice is sent as 0.
  r.destination = DestinationBits(v.destination == Destination::kClientEnd ? Destination::kNone
                                                                            : v.destination);
  return r;
}

RecordOptionRecord StoreRecordOption(const RecordOptionRecord& read, bool delete_oldest) {
  RecordOptionRecord r = read;
  r.delete_oldest = delete_oldest ? 1 : 0;
  // Audio is not an argument here: the setting read goes back, with any nonzero value made 1.
  r.record_audio = read.record_audio != 0 ? 1 : 0;
  return r;
}

// The minutes are passed on unchecked, 0 included.
ManualRecordRequest StartRecordRequest(u32 minutes) { return {1, minutes, 0}; }
ManualRecordRequest StopRecordRequest() { return {0, 0, 0}; }

}  // namespace devparams
