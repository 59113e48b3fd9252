// The snapshot schedule page, the record options page (full disk, manual recording) and the
// scheduled recording page, each per channel of a device of one to four channels.
#pragma once

#include "record_page.h"

namespace devparams {

// Picking a channel reads its record at once, and Apply writes to the channel picked last.
class CVexaSetScheSnapDlg : public CRecordPage<SnapScheduleRecord> {
 public:
  enum : int {
    kGroup = 589, kApply = 586, kOptions = 587, kIntervalLabel = 268, kUnit = 269, kSendLabel = 588,
  };
  explicit CVexaSetScheSnapDlg(CVexaSetDlg& sheet);

  void Load() override;
  void LoadChannel(int channel);
  void Apply() override;

 protected:
  void Select(int index) override { LoadChannel(index); }
};

// The base class's record_ holds the option record of index 0, whichever channel is selected;
// current_ serves manual recording alone.
class CVexaSetRecordDlg : public CRecordPage<RecordOptionRecord> {
 public:
  enum : int {
    kSettings = 476, kApply = 1122, kFullLabel = 466, kDeleteOld = 467, kStopRecording = 468,
    kAudio = 469, kManualGroup = 471, kMinutesLabel = 405, kMinutes = 1269, kStart = 1543,
    kStop = 1017,
  };
  explicit CVexaSetRecordDlg(CVexaSetDlg& sheet);

  BOOL OnInitDialog() override;
  void Load() override;
  void Apply() override;
  void StartRecord();
  void StopRecord();
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;

 protected:
  // Reads nothing, so changing the channel leaves unsaved option edits in place.
  void Select(int index) override { current_ = index; }
};

// Follows the snapshot page's order of calls, but its record is written from the time table only.
class CVexaSetScheRecDlg : public CRecordPage<RecordScheduleRecord> {
 public:
  enum : int { kGroup = 1449, kApply = 1450 };
  explicit CVexaSetScheRecDlg(CVexaSetDlg& sheet);

  void Load() override;
  void LoadChannel(int channel);
  void Apply() override;

 protected:
  void Select(int index) override { LoadChannel(index); }
};

// Copies each base template and puts the page's controls ahead of the items it already has; the
// bases themselves are not changed.
void RegisterScheduleTemplates(const vx::ui::DialogTemplate& snapshot, const vx::ui::DialogTemplate& options,
                               const vx::ui::DialogTemplate& recording);

}  // namespace devparams
