// The apply steps of the local settings pages, without the window toolkit: each checks its page's
// values, writes its file or store, and has the main window take the result at once. Each
// returns 0, or the string id of the message that stopped it (nothing saved then).
#pragma once

#include "local_settings/record_pages.h"
#include "local_settings/users_model.h"
#include "settings/local_settings.h"
#include "app_windows/windows_registry.h"

namespace local_settings {

// The general page: [GENERAL], [LOGININFO] AutoLogin, [LANGUAGE]. The log folder is checked
// (CheckLogFolder); a changed frame buffer count goes to every open channel first; the language
// is read again. AutoLogin off clears the stored auto-login password (the name stays).
int ApplyGeneralPage(app_windows::MainWindowCalls& main, settings::GeneralSet general,
                     int auto_login, int lang_id);
// The alarm page: a mail interval below 10 is refused.
int ApplyAlarmPage(app_windows::MainWindowCalls& main, const settings::AlarmSet& alarm);
// The record page: SelDisks (the default rule for none) and [RECORDSET].
int ApplyRecordPage(app_windows::MainWindowCalls& main, const settings::RecordSet& record);
// The data forwarding page: [TRANSSET], TransSet.cfg, the relay selections reloaded and the
// service restarted when a listed key changed.
int ApplyTransPage(app_windows::MainWindowCalls& main, const settings::TransSet& trans,
                   const TransModel& rows);
int ApplyVaultPage(app_windows::MainWindowCalls& main, const settings::VaultServerSet& vault);
int ApplySchedulePage(app_windows::MainWindowCalls& main, const ScheduleModel& model);
int ApplyEmailPage(app_windows::MainWindowCalls& main, const EmailModel& model);

}  // namespace local_settings
