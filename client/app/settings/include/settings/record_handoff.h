// The record settings of LocalSettings handed to local recording.
#pragma once

#include "recording/local_recorder.h"
#include "recording/record_folders.h"
#include "settings/local_settings.h"

namespace settings {

recording::LocalRecordSettings RecordSettingsOf(const LocalSettings& s);

// [DISKSET] and [RECORDSET] NoDiskProc to the disks; when no disk is current yet, one with more
// than 200 MB free among SelDisks becomes current (0 when none has room).
void ApplyRecordSet(LocalSettings& s, recording::RecordDisks& disks);
// [RECORDSET] and the alarm recording keys to the recorder.
void ApplyRecordSettings(const LocalSettings& s, recording::LocalRecorder& recorder);

}  // namespace settings
