/*
 * Shows alarms as rows of a modeless list and answers each with sound, map and recording as the
 * alarm settings say. AddAlarmEntry only queues the record under lock_ and posts a message;
 * WindowProc passes that to OnAlarmEntries, which takes the queue and does all the window work.
 * rows_ mirrors the list row for row, so code that adds, trims or clears must change both. One
 * timer, kTimerSoundStop, ends a sound after the configured time.
 */
#include "alarm_info_dlg.h"

#include <QFontMetrics>
#include <QString>
#include <cstdio>

#include "vx/window_registry.h"

namespace shell {

using namespace vx::ui;

namespace {

constexpr int kRowMargin = 10;
constexpr int kInitialColumn = 400;

// Reads at most n units, so a field filled to the end without a closing zero is fine.
std::u16string FieldText(const char16_t* f, std::size_t n) {
  std::size_t len = 0;
  while (len < n && f[len] != 0) ++len;
  return std::u16string(f, len);
}

// The sound of an event: the channel's file for video events, else the first.
int SoundSlot(int event, int channel) {
  // Event 11 on channel 3 gives slot 2; on channel 5, or for event 7, it gives slot 0.
  const bool video = event == 6 || (event >= 10 && event <= 13);
  return video && channel >= 1 && channel <= 4 ? channel - 1 : 0;
}

}  // namespace

void RegisterAlarmInfoTemplate() {
  DialogTemplate t;
  t.id = CAlarmInfoDlg::kTemplateId;
  t.name = "IDD_ALARMINFO_DLG";
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  t.caption = u"Alarm information";
  t.cx = 280, t.cy = 180;
  t.items = {CONTROL(u"", CAlarmInfoDlg::kList, u"SysListView32",
                     WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
                     6, 6, 268, 148),
             DEFPUSHBUTTON(u"OK", IDOK, 224, 160, 50, 14)};
  RegisterDialogTemplate(t);
}

CAlarmInfoDlg::CAlarmInfoDlg(AlarmReactions reactions, vx::SoundBackend& sound)
    : CRTDialog(kTemplateId), reactions_(std::move(reactions)), sound_(sound) {}

// The sound backend belongs to the caller and outlives the dialog, so a sound still playing is
// stopped here.
CAlarmInfoDlg::~CAlarmInfoDlg() { sound_.Stop(); }

BOOL CAlarmInfoDlg::OnInitDialog() {
  CRTDialog::OnInitDialog();
  list_.InsertColumn(0, u"", LVCFMT_LEFT, kInitialColumn);
  // No header: the list starts at the top.
  if (list_.GetHeaderCtrl() && list_.GetHeaderCtrl()->GetWidget()) list_.GetHeaderCtrl()->GetWidget()->hide();
  sound_.Create(GetSafeHwnd());
  // AddAlarmEntry posts to this handle. An entry queued before it was set stays in waiting_ and is
  // taken along by the next message handled.
  window_.store(GetSafeHwnd());
  return TRUE;
}

std::u16string CAlarmInfoDlg::RowText(const app_log::LogRecord& r, const std::u16string& event_text) {
  char head[64];
  std::snprintf(head, sizeof head, "%04d-%02d-%02d(%02d:%02d:%02d)  ", r.time.wYear, r.time.wMonth,
                r.time.wDay, r.time.wHour, r.time.wMinute, r.time.wSecond);
  std::u16string text(head, head + std::strlen(head));
  text += FieldText(r.text, 64);
  text += u":";
  text += event_text;
  return text;
}

void CAlarmInfoDlg::AddAlarmEntry(const app_log::LogRecord& record, const std::u16string& server) {
  {
    vx::MutexGuard guard(lock_);
    waiting_.push_back({record, server, 0});
  }
  // Posted after the lock is released, so the handler does not have to wait for this call to let
  // go of it.
  vx::PostWindowMessage(window_.load(), kMsgAlarmEntries, 0, 0);
}

int CAlarmInfoDlg::MeasureRow(const std::u16string& text) {
  QWidget* w = list_.GetWidget() ? list_.GetWidget() : GetWidget();
  const QFontMetrics metrics(w ? w->font() : QFont());
  return metrics.horizontalAdvance(QString::fromUtf16(text.data(), qsizetype(text.size()))) + kRowMargin;
}

int CAlarmInfoDlg::ColumnWidth() {
  HDITEM item;
  item.mask = HDI_WIDTH;
  return list_.GetHeaderCtrl() && list_.GetHeaderCtrl()->GetItem(0, &item) ? item.cxy : 0;
}

void CAlarmInfoDlg::SetColumnWidth(int width) {
  HDITEM item;
  item.mask = HDI_WIDTH;
  item.cxy = width;
  if (list_.GetHeaderCtrl()) list_.GetHeaderCtrl()->SetItem(0, item);
}

void CAlarmInfoDlg::OnAlarmEntries() {
  // The entries leave the queue under its lock; the reactions run without it, since they may
  // log (and the log calls AddAlarmEntry under its own lock).
  std::deque<Entry> arrived;
  {
    vx::MutexGuard guard(lock_);
    arrived.swap(waiting_);
  }
  // After three quick alarms the first message takes all three entries; the other two find the
  // queue empty and end here.
  if (arrived.empty()) return;
  const settings::AlarmSet s = reactions_.settings ? reactions_.settings() : settings::AlarmSet{};
  // Trimmed and filled in one stroke: a burst does not redraw the list row by row.
  list_.SetRedraw(FALSE);
  while (list_.GetItemCount() - int(arrived.size()) >= kKeptRows && list_.GetItemCount() > 0) {
    if (!rows_.empty()) {
      // The column may now be too wide. Measuring again waits until the new rows are in, as one of
      // them may be just as wide.
      if (rows_.front().width == widest_) widest_removed_ = true;
      rows_.erase(rows_.begin());
    }
    list_.DeleteItem(0);
  }
  bool widened = false;
  for (Entry& e : arrived) {
    const app_log::LogRecord& r = e.record;
    const std::u16string text = RowText(r, reactions_.event_text ? reactions_.event_text(r.event) : u"");
    e.width = MeasureRow(text);
    // Equal counts too: a new row as wide as the one removed settles the width without a pass over
    // the rows.
    if (e.width >= widest_) {
      widest_ = e.width;
      widened = true;
    }
    const int row = list_.InsertItem(list_.GetItemCount(), text);
    rows_.push_back(e);
    list_.SelectItem(row);
    // Each sound stops the one before, so in a burst the last alarm decides what is heard.
    if (s.play_sound) PlayAlarmSound(r.event, r.channel);
    if (reactions_.map) reactions_.map(r.event, e.server, r.channel);
    if (s.alarm_record && reactions_.record) {
      if (r.event == app_log::kMotionAlarm || r.event == app_log::kVideoCover) {
        reactions_.record(e.server, r.channel);
      } else if (r.event == app_log::kProbeAlarm) {
        // The parameter of a probe alarm is a bit mask of channels, lowest bit first: 0x5 records
        // channels 1 and 3.
        for (int bit = 0; bit < 32; ++bit)
          if (vx::u32(r.param) & (1u << bit)) reactions_.record(e.server, bit + 1);
      }
    }
  }
  if (widened) {
    SetColumnWidth(std::max(widest_, kInitialColumn));
  } else if (widest_removed_) {
    // The widest row is gone and no new one reaches it. With rows of 420 and 410 left after one of
    // 500, the column shrinks to 420, but never below kInitialColumn.
    widest_ = 0;
    for (const Entry& e : rows_) widest_ = std::max(widest_, e.width);
    SetColumnWidth(std::max(widest_, kInitialColumn));
  }
  widest_removed_ = false;
  list_.SetRedraw(TRUE);
  if (s.popup_dialog) ShowWindow(SW_SHOW);
}

void CAlarmInfoDlg::PlayAlarmSound(int event, int channel) {
  const settings::AlarmSet s = reactions_.settings ? reactions_.settings() : settings::AlarmSet{};
  const std::u16string& file = s.sound_files[SoundSlot(event, channel)];
  // Comes before the checks, so an alarm without a usable sound file still silences the previous
  // one.
  StopAlarmSound();
  if (file.empty()) return;
  if (sound_.Load(file.c_str(), nullptr) != 0) return;
  // The clamp keeps the time between one second and a day: 0 becomes 1000 ms, and the largest
  // product, 86400000, fits a UINT.
  if (s.alarm_autoclear) SetTimer(kTimerSoundStop, UINT(std::clamp(s.alarm_cleartime, 1, 86400)) * 1000u);
  sound_.Play(1);
  playing_ = file;
}

void CAlarmInfoDlg::StopAlarmSound() {
  sound_.Stop();
  playing_.clear();
}

// Applies changed settings to a sound already playing; the time counts from this call, not from
// the start of the sound.
void CAlarmInfoDlg::ApplySoundTimer() {
  const settings::AlarmSet s = reactions_.settings ? reactions_.settings() : settings::AlarmSet{};
  if (s.alarm_autoclear) SetTimer(kTimerSoundStop, UINT(std::clamp(s.alarm_cleartime, 1, 86400)) * 1000u);
  else KillTimer(kTimerSoundStop);
}

void CAlarmInfoDlg::OnTimer(uintptr_t id) {
  if (id == kTimerSoundStop) {
    // The timer would fire again and again; killing it makes it a single shot.
    KillTimer(kTimerSoundStop);
    StopAlarmSound();
    return;
  }
  CRTDialog::OnTimer(id);
}

// Entries still in waiting_ are not touched and appear with the next message. The width marks are
// reset with the rows they were measured from.
void CAlarmInfoDlg::ClearAlarms() {
  list_.DeleteAllItems();
  rows_.clear();
  widest_ = 0;
  widest_removed_ = false;
  KillTimer(kTimerSoundStop);
  StopAlarmSound();
}

void CAlarmInfoDlg::OnOK() {
  ClearAlarms();
  // Modeless: hidden, kept for the next alarms.
  ShowWindow(SW_HIDE);
}

// The event text depends on the language, so each row is built again from its kept record.
void CAlarmInfoDlg::ApplyLanguage() {
  CRTDialog::ApplyLanguage();
  for (std::size_t i = 0; i < rows_.size(); ++i)
    list_.SetItemText(int(i), 0, RowText(rows_[i].record, reactions_.event_text ? reactions_.event_text(rows_[i].record.event) : u""));
}

LRESULT CAlarmInfoDlg::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kMsgAlarmEntries) {
    OnAlarmEntries();
    return 0;
  }
  return CRTDialog::WindowProc(message, wparam, lparam);
}

}  // namespace shell
