/*
 * Converts loaded settings into the form the recorder and record disks take, and picks a current
 * disk where none is set.
 */
#include "settings/record_handoff.h"

#include <algorithm>

namespace settings {
namespace {
// A plain cast would turn -1 into 4294967295.
vx::u32 NonNegative(int v) { return v < 0 ? 0u : static_cast<vx::u32>(v); }
}  // namespace

recording::LocalRecordSettings RecordSettingsOf(const LocalSettings& s) {
  recording::LocalRecordSettings r;
  r.size_mode = s.record.size_mode;
  r.time_len = NonNegative(s.record.time_len);
  r.file_len = NonNegative(s.record.file_len);
  r.alarm_rectime = NonNegative(s.alarm.alarm_rectime);
  r.alarm_record = s.alarm.alarm_record != 0;
  // The pre-alarm buffer keeps a minute at most.
  r.prerecord_seconds = std::min(NonNegative(s.alarm.prerecord_time), recording::kPrerecordMaxWindow);
  return r;
}

void ApplyRecordSet(LocalSettings& s, recording::RecordDisks& disks) {
  disks.SetSettings(s.record.sel_disks, s.record.no_disk_proc != 0);
  // SetSettings has to run first, so the choice falls among the new disks. A disk already current
  // is kept.
  if (s.current_disk == 0) s.current_disk = disks.SelectRecordDisk(200);
}

void ApplyRecordSettings(const LocalSettings& s, recording::LocalRecorder& recorder) {
  recorder.SetSettings(RecordSettingsOf(s));
}

}  // namespace settings
