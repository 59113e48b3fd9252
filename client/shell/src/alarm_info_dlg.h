// "Alarm information": the modeless window that lists device alarms as they arrive and reacts to
// each one (the alarm sound, the map, alarm recording). Entries come from the operation log on
// any thread; the window lists them on the UI thread when its message arrives.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "alarm_sound/alarm_sound.h"
#include "rt_dialog.h"
#include "settings/local_settings.h"
#include "app_log/log_record.h"
#include "vx/mutex.h"
#include "vx/ui/list_ctrl.h"

namespace shell {

// The window's reactions, given by the main window.
struct AlarmReactions {
  std::function<settings::AlarmSet()> settings;
  std::function<std::u16string(int event)> event_text;
  // The map's reaction (nothing without a map window).
  std::function<void(int event, const std::u16string& server, int channel)> map;
  // Alarm recording of the server's channel (from 1).
  std::function<void(const std::u16string& server, int channel)> record;
};

class CAlarmInfoDlg : public vx::ui::CRTDialog {
 public:
  static constexpr int kTemplateId = 375;
  static constexpr int kList = 1349;
  static constexpr vx::ui::UINT kMsgAlarmEntries = vx::ui::WM_USER + 3001;
  static constexpr uintptr_t kTimerSoundStop = 1001;
  // Rows kept before the oldest go (with the waiting entries counted against them).
  static constexpr int kKeptRows = 200;

  explicit CAlarmInfoDlg(AlarmReactions reactions, vx::SoundBackend& sound = vx::DefaultSoundBackend());
  ~CAlarmInfoDlg() override;
  std::string GetTemplateName() const override { return "IDD_ALARMINFO_DLG"; }
  void BindControls() override { Bind(kList, list_); }
  vx::ui::BOOL OnInitDialog() override;
  void ApplyLanguage() override;
  void OnTimer(uintptr_t id) override;
  void OnOK() override;
  vx::ui::LRESULT WindowProc(vx::ui::UINT message, vx::ui::WPARAM wparam, vx::ui::LPARAM lparam) override;

  // Any thread (the log calls it under its lock): queues the entry and posts the message.
  void AddAlarmEntry(const app_log::LogRecord& record, const std::u16string& server);
  // The message's handler: the waiting entries listed oldest first, each reacted to.
  void OnAlarmEntries();
  // Empties the list and stops the sound (OK and Clear Alarm).
  void ClearAlarms();
  void PlayAlarmSound(int event, int channel);
  void StopAlarmSound();
  // The sound-stop timer after the alarm settings were saved.
  void ApplySoundTimer();

  static std::u16string RowText(const app_log::LogRecord& record, const std::u16string& event_text);
  vx::ui::CListCtrl& List() { return list_; }
  int ColumnWidth();
  // The sound file playing (empty when none), and the loaded sound, for tests.
  const std::u16string& PlayingFile() const { return playing_; }
  vx::CAlarmSound& Sound() { return sound_; }

 private:
  struct Entry {
    app_log::LogRecord record;
    std::u16string server;
    int width = 0;
  };
  int MeasureRow(const std::u16string& text);
  void SetColumnWidth(int width);

  AlarmReactions reactions_;
  vx::ui::CListCtrl list_;
  vx::CAlarmSound sound_;
  vx::Mutex lock_;  // the waiting entries
  std::deque<Entry> waiting_;
  std::atomic<vx::WindowId> window_{0};
  std::vector<Entry> rows_;  // the list's rows, UI thread
  int widest_ = 0;
  bool widest_removed_ = false;
  std::u16string playing_;
};

void RegisterAlarmInfoTemplate();

}  // namespace shell
