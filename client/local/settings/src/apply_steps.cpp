/*
 * Carries a settings page's edits to disk and then to the running main window. Five of the steps
 * go through SaveAndHand, which copies the settings in use, replaces one page's part, saves and
 * hands the copy over; the schedule and e-mail steps write a device store and ask for a reload
 * instead. The order is check, save, hand over, so a step that is refused or cannot save leaves
 * the running settings as they were. Follow-up calls such as the language reload or a service
 * restart run after success.
 */
#include "local_settings/apply_steps.h"

#include <functional>

#include "devices/stores.h"
#include "local_settings/local_pages.h"

namespace local_settings {

namespace {

// Negative, so it cannot be taken for a string id; the dialog shows kMsgNotSaved in its place.
constexpr int kNotSaved = -1;

// The settings in use with one page's part replaced, saved by save, then handed back (saved,
// when given, runs between the save and the hand-over).
template <class Change, class Save>
int SaveAndHand(app_windows::MainWindowCalls& main, Change change, Save save,
                const std::function<void()>& saved = {}) {
  const settings::LocalSettings* now = main.CurrentSettings();
  const settings::LocalSettingsFile* file = main.SettingsFile();
  if (!now || !file) return kNotSaved;
  // A full copy: the other pages' parts go through the save and the hand-over with their present
  // values, and a failed save leaves the settings in use untouched.
  settings::LocalSettings next = *now;
  change(next);
  if (!save(*file, next)) return kNotSaved;
  if (saved) saved();
  main.ApplyLocalSettings(next);
  return 0;
}

}  // namespace

int ApplyGeneralPage(app_windows::MainWindowCalls& main, settings::GeneralSet general,
                     int auto_login, int lang_id) {
  const settings::LocalSettings* now = main.CurrentSettings();
  const settings::LocalSettingsFile* file = main.SettingsFile();
  if (!now || !file) return kNotSaved;
  // The check rewrites the path, which is why general is taken by value: "/var/log" becomes
  // "/var/log/".
  if (int msg = CheckLogFolder(general.log_file_path, file->ProgramFolder())) return msg;
  // A time below 1 is not refused but replaced by 180; 1 and above are kept.
  if (general.last_frame_time < 1) general.last_frame_time = 180;
  // Compared before SaveAndHand, because afterwards the settings in use already hold the new
  // count.
  const bool buffers_changed = general.buffer_count != now->general.buffer_count;
  const int done = SaveAndHand(
      main,
      [&](settings::LocalSettings& s) {
        s.general = general;
        s.logininfo.auto_login = auto_login;
        s.lang_id = lang_id;
      },
      [&](const settings::LocalSettingsFile& f, const settings::LocalSettings& s) {
        return f.SaveGeneralSet(s, main.LoginUser(), main.LoginProtectedPassword());
      },
      // The channels take a new buffer count only once the file holds it.
      [&] {
        if (buffers_changed) main.ApplyBufferCount(general.buffer_count);
      });
  if (done == 0) main.ReloadLanguage();
  return done;
}

int ApplyAlarmPage(app_windows::MainWindowCalls& main, const settings::AlarmSet& alarm) {
  // Checked even while send_email is off, so an interval of 9 stops the page either way.
  if (int msg = CheckEmailInterval(alarm.email_interval)) return msg;
  const int done = SaveAndHand(
      main, [&](settings::LocalSettings& s) { s.alarm = alarm; },
      [](const settings::LocalSettingsFile& f, const settings::LocalSettings& s) { return f.SaveAlarmSet(s); });
  // The sound-stop timer and every device's pre-record time follow the file.
  if (done == 0) main.ApplyPrerecordToDevices();
  return done;
}

int ApplyRecordPage(app_windows::MainWindowCalls& main, const settings::RecordSet& record) {
  return SaveAndHand(
      main,
      [&](settings::LocalSettings& s) {
        s.record = record;
        // The default has to be in place before the test below. With "CD" selected, a current_disk
        // of 'E' is reset to 0 and one of 'D' stays.
        if (s.record.sel_disks.empty()) s.record.sel_disks = settings::LocalSettingsFile::DefaultSelDisks();
        // The recorder picks its disk again when the one in use is no longer selected.
        if (s.current_disk && s.record.sel_disks.find(s.current_disk) == std::string::npos) s.current_disk = 0;
      },
      [](const settings::LocalSettingsFile& f, const settings::LocalSettings& s) { return f.SaveRecordSet(s); });
}

int ApplyTransPage(app_windows::MainWindowCalls& main, const settings::TransSet& trans,
                   const TransModel& rows) {
  devices::ClientStores* stores = main.Stores();
  const settings::LocalSettings* now = main.CurrentSettings();
  if (!stores || !now) return kNotSaved;
  // Taken while the old values are still in use; ReloadTransSet needs the answer after they have
  // been replaced.
  const bool changed = TransChanged(now->trans, trans);
  const int done = SaveAndHand(
      main, [&](settings::LocalSettings& s) { s.trans = trans; },
      [&](const settings::LocalSettingsFile& f, const settings::LocalSettings& s) {
        // The section goes first because it can be put back: now holds the old values until the
        // hand-over. When the row records then fail, the section is the one thing to restore.
        if (!f.SaveLocalTransSet(s)) return false;
        if (stores->WriteTransSets(rows.Records())) return true;
        // The relay reads both files: the section goes back to what runs, so they never disagree.
        f.SaveLocalTransSet(*now);
        return false;
      });
  if (done == 0) main.ReloadTransSet(changed);
  return done;
}

int ApplyVaultPage(app_windows::MainWindowCalls& main, const settings::VaultServerSet& vault) {
  const settings::LocalSettings* now = main.CurrentSettings();
  if (!now) return kNotSaved;
  // ApplyVaultServerSet is called after a successful save whether or not this is true; the flag
  // tells it if the service's values differ.
  const bool changed = VaultChanged(now->vault, vault);
  const int done = SaveAndHand(
      main, [&](settings::LocalSettings& s) { s.vault = vault; },
      [](const settings::LocalSettingsFile& f, const settings::LocalSettings& s) { return f.SaveVaultServerSet(s); });
  if (done == 0) main.ApplyVaultServerSet(changed);
  return done;
}

int ApplySchedulePage(app_windows::MainWindowCalls& main, const ScheduleModel& model) {
  devices::ClientStores* stores = main.Stores();
  // No store and a refused write end the same way, before the reload, so the main window keeps
  // working with the schedule it has.
  if (!stores || !stores->WriteScheduleRecs(model.InUseRecords())) return kNotSaved;
  main.ReloadScheduleRec();
  return 0;
}

int ApplyEmailPage(app_windows::MainWindowCalls& main, const EmailModel& model) {
  devices::ClientStores* stores = main.Stores();
  if (!stores || !stores->WriteEmailSets(model.Records())) return kNotSaved;
  main.ReloadEmailSet();
  return 0;
}

}  // namespace local_settings
