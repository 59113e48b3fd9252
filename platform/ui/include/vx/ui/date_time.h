// The date and time picker ("SysDateTimePick32"): a date (the default) or a time of day
// (DTS_TIMEFORMAT, or a format such as "HH:mm"). A change the user makes reaches the parent as
// DTN_DATETIMECHANGE (WM_NOTIFY); a change by SetTime does not.
#pragma once

#include <QDateTimeEdit>
#include <string>

#include "vx/time.h"
#include "vx/ui/controls.h"

namespace vx::ui {

enum : u32 { DTS_UPDOWN = 0x1, DTS_SHORTDATEFORMAT = 0x0, DTS_TIMEFORMAT = 0x9 };
enum : UINT { DTN_DATETIMECHANGE = UINT(-759) };

class CDateTimeCtrl : public Window<QDateTimeEdit> {
 public:
  CDateTimeCtrl();
  BOOL Create(u32 style, const CRect& rect, CWnd* parent, int id);
  BOOL CreateDlgItem(const DialogItem& item, const CRect& rect, CWnd* parent) override;
  // A display format in the picker's letters (yyyy, MM, dd, HH, mm, ss).
  BOOL SetFormat(const std::u16string& format);
  // The shown date and time (milliseconds 0, the day of the week filled in).
  BOOL GetTime(SystemTime* time) const;
  // FALSE and unchanged for a time that names no moment.
  BOOL SetTime(const SystemTime& time);

 private:
  bool setting_ = false;
};

}  // namespace vx::ui
