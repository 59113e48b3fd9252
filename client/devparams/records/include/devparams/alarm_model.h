// The alarm and schedule pages' records as values, without the window toolkit: what one alarm
// event makes the device do, the weekly time table, the spins, the motion area and sensitivity,
// the alarm input's presets and name, the output's name, the snapshot schedule, the record
// options and manual record requests. Each store starts from the record as read, so the bytes a
// page does not show go back unchanged.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "devparams/fields.h"
#include "devparams/records.h"
#include "devparams/system_model.h"

namespace devparams {

// More the pages do not handle.
inline constexpr int kPageLimit = 4;

// Status texts of the alarm pages.
enum AlarmNoteId {
  kNoteTooManyChannels = 920,  // "The device has %s channels; this page handles at most four."
  kNoteTooManyInputs = 921,    // "... %s alarm inputs; ..."
  kNoteTooManyOutputs = 922,   // "... %s alarm outputs; ..."
  kNoteSeveralDestinations = 923,  // "Several destinations are set (bits %s); the first is shown and sent."
};

// The destination radios in the order they are tested.
enum class Destination { kEmail, kFtp, kTftp, kClientEnd, kNone };
u32 DestinationBits(Destination d);
// The first set bit of e-mail, FTP, TFTP (and client end when the record has it), else none.
Destination DestinationOf(u32 bits, bool with_client_end);

struct LinkageView {
  std::array<bool, 4> outputs{}, record{}, snapshot{};
  u32 output_seconds = 0, record_minutes = 0, snapshot_seconds = 0;
  Destination destination = Destination::kNone;
};
LinkageView LoadLinkage(const AlarmLinkage& linkage, std::vector<Note>& notes);
// The linkage to send: a chosen destination turns snapshots on, and on a one-channel device
// takes its snapshots from channel 1.
AlarmLinkage StoreLinkage(const LinkageView& view, int channel_count);
// On a one-channel device the destinations follow "Enable snapshot": off, nothing is sent.
bool DestinationsUsable(int channel_count, bool snapshot_channel1);

struct ClockTime {
  int hour = 0, minute = 0;
  bool operator==(const ClockTime&) const = default;
};
struct DayRow {
  bool enabled = false;
  std::array<ClockTime, 4> times{};  // first range start, end, second range start, end
};
// Every day, then Sunday .. Saturday.
using WeekTable = std::array<DayRow, 8>;
// A time past 23:59 is shown at its field's last value, with the device's value noted.
WeekTable LoadTable(const TimeTable& table, std::vector<Note>& notes);
// Order is not checked: 23:30-01:15 goes as 23, 30, 1, 15. Disabled rows are sent too.
TimeTable StoreTable(const WeekTable& rows);

// The spins' steps: the up arrow and the down arrow.
enum class Spin { kOutputSeconds, kRecordMinutes, kSnapshotSeconds, kSnapInterval };
u32 SpinStep(Spin spin, u32 value, bool up);

// The count that keeps a page from loading, as its notice; none when the page handles them.
std::optional<Note> CountNotice(int channels, int inputs, int outputs);

// Motion area: the slider runs 0 .. 99 so that every position loads back where it was sent.
inline constexpr int kSliderMax = 99;
int SliderOfSensitivity(u8 code);
u8 SensitivityOfSlider(int position);

struct MotionView {
  int slider = 0;
  std::array<u8, 99> cells{};  // 0 or 1
};
MotionView LoadMotionArea(const MotionAreaRecord& record, std::vector<Note>& notes);
MotionAreaRecord StoreMotionArea(const MotionAreaRecord& read, const MotionView& view);

struct LinkView {
  LinkageView linkage;
  WeekTable table;
};
LinkView LoadLink(const AlarmLinkRecord& record, std::vector<Note>& notes);
AlarmLinkRecord StoreLink(const AlarmLinkRecord& read, const LinkView& view, int channel_count);

// A preset row: the byte to send; none when a checked preset is not 1 .. 255.
std::optional<u8> PresetByte(bool checked, long long value);

struct ProbeView {
  LinkView link;
  std::array<bool, 4> preset_on{};
  std::array<u32, 4> presets{};
  FieldText name;  // CP936
};
ProbeView LoadProbe(const ProbeAlarmRecord& record, std::vector<Note>& notes);
// presets: the bytes PresetByte gave; the name cut at a whole character within 31 bytes.
ProbeAlarmRecord StoreProbe(const ProbeAlarmRecord& read, const ProbeView& view,
                            const std::array<u8, 4>& presets, std::u16string_view edited_name,
                            int channel_count);

struct OutputView {
  WeekTable table;
  FieldText name;
};
OutputView LoadOutput(const AlarmOutputRecord& record, std::vector<Note>& notes);
AlarmOutputRecord StoreOutput(const AlarmOutputRecord& read, const WeekTable& table,
                              const FieldText& shown_name, std::u16string_view edited_name);

struct SnapView {
  WeekTable table;
  u32 interval = 0;
  Destination destination = Destination::kNone;  // client end is never one
};
SnapView LoadSnapSchedule(const SnapScheduleRecord& record, std::vector<Note>& notes);
SnapScheduleRecord StoreSnapSchedule(const SnapScheduleRecord& read, const SnapView& view);

RecordOptionRecord StoreRecordOption(const RecordOptionRecord& read, bool delete_oldest);
ManualRecordRequest StartRecordRequest(u32 minutes);
ManualRecordRequest StopRecordRequest();

}  // namespace devparams
