/*
 * Presents Qt's date and time editor as a picker that tells its parent about changes through
 * WM_NOTIFY. SetTime raises setting_ around its own change, which keeps the dateTimeChanged
 * handler quiet, so the parent hears of edits but not of values set by SetTime.
 */
#include "vx/ui/date_time.h"

#include <QDate>
#include <QTime>

#include "vx/ui/dialog.h"

namespace vx::ui {

CDateTimeCtrl::CDateTimeCtrl() {
  setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  setDateTime(QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
  QObject::connect(this, &QDateTimeEdit::dateTimeChanged, [this](const QDateTime&) {
    if (setting_) return;
    CWnd* parent = GetParent();
    if (!parent) return;
    NMHDR header{GetSafeHwnd(), std::uintptr_t(GetDlgCtrlID()), DTN_DATETIMECHANGE};
    // The header is on the stack, so the parent must not keep the pointer after the call.
    parent->SendMessage(WM_NOTIFY, WPARAM(GetDlgCtrlID()), reinterpret_cast<LPARAM>(&header));
  });
}

BOOL CDateTimeCtrl::Create(u32 style, const CRect& rect, CWnd* parent, int id) {
  DialogItem item{id, u"SysDateTimePick32", style, 0, u"", 0, 0, 0, 0};
  return CreateDlgItem(item, rect, parent);
}

BOOL CDateTimeCtrl::CreateDlgItem(const DialogItem& item, const CRect& rect, CWnd* parent) {
  // DTS_TIMEFORMAT has more than one bit, so all of them are compared.
  if ((item.style & DTS_TIMEFORMAT) == DTS_TIMEFORMAT) setDisplayFormat(QStringLiteral("HH:mm:ss"));
  return CWnd::CreateDlgItem(item, rect, parent);
}

BOOL CDateTimeCtrl::SetFormat(const std::u16string& format) {
  setDisplayFormat(QString::fromStdU16String(format));
  return TRUE;
}

BOOL CDateTimeCtrl::GetTime(SystemTime* t) const {
  if (!t) return FALSE;
  const QDateTime v = dateTime();
  // Qt numbers Monday 1 to Sunday 7; the remainder by 7 turns Sunday into 0.
  const QDate d = v.date();
  const QTime tm = v.time();
  *t = {u16(d.year()), u16(d.month()), u16(d.dayOfWeek() % 7), u16(d.day()), u16(tm.hour()),
        u16(tm.minute()), u16(tm.second()), 0};
  return TRUE;
}

BOOL CDateTimeCtrl::SetTime(const SystemTime& t) {
  const QDate d(t.wYear, t.wMonth, t.wDay);
  const QTime tm(t.wHour, t.wMinute, t.wSecond);
  // An impossible date or time leaves the shown value alone.
  if (!d.isValid() || !tm.isValid()) return FALSE;
  setting_ = true;
  setDateTime(QDateTime(d, tm));
  setting_ = false;
  return TRUE;
}

}  // namespace vx::ui
