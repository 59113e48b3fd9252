// A page of one record per channel, input or output (the selector's buttons) with its Apply
// button: the record as read, whether it may go back, and the selection it belongs to. Binding
// a device forgets them: nothing read from one device is sent to another.
#pragma once

#include <memory>

#include "alarm_page.h"

namespace devparams {

template <class Record>
class CRecordPage : public CAlarmPage {
 public:
  void SetDevice(std::weak_ptr<devices::CDevice> device) override {
    record_ = {};
    settable_ = false;
    current_ = -1;
    EnableItem(apply_id_, false);
    CAlarmPage::SetDevice(std::move(device));
  }
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override {
    if (vx::ui::HIWORD(wparam) == vx::ui::BN_CLICKED && vx::ui::LOWORD(wparam) == apply_id_) {
      Apply();
      return vx::ui::TRUE;
    }
    return CAlarmPage::OnCommand(wparam, lparam);
  }
  // Sends the edited record.
  virtual void Apply() = 0;

 protected:
  CRecordPage(int template_id, int title_string, CVexaSetDlg& sheet, int first_button, int selector_label,
              int apply_id)
      : CAlarmPage(template_id, title_string, sheet, first_button, selector_label), apply_id_(apply_id) {}

  // Reads index's record into r as the current selection: its button checked, the status line
  // cleared and then told of a failed or short read. The record is kept, settable when whole.
  ReadOutcome ReadSelected(devices::CDevice& device, vx::u32 code, int index, Record& r, const char* name) {
    current_ = index;
    CheckSelector(index);
    ClearStatus();
    r = {};
    const ReadOutcome read = ReadRecord(device, code, index, &r, sizeof r);
    NoteRead(read, sizeof r, name);
    record_ = r;
    settable_ = read.Whole(sizeof r);
    return read;
  }
  // The Apply button by what was read.
  void EnableApply() { EnableItem(apply_id_, settable_); }
  // The device when the current selection's record may be sent, else null.
  std::shared_ptr<devices::CDevice> Sendable() const {
    return current_ >= 0 && settable_ ? Device() : nullptr;
  }
  // Writes out for the current selection under code; it becomes the record once sent.
  bool Send(devices::CDevice& device, vx::u32 code, const Record& out) {
    if (!WriteRecord(device, code, current_, &out, sizeof out)) return false;
    record_ = out;
    return true;
  }

  Record record_{};
  bool settable_ = false;

 private:
  const int apply_id_;
};

}  // namespace devparams
