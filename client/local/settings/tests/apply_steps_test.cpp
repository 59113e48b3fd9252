/*
 * Runs the pages' Apply steps against a FakeMain in a temporary folder and checks the return code,
 * the calls made to the main window and the files left on disk. The files are read back or rebuilt
 * with Python, so a mistake shared by the program's own reader and writer would still show. calls
 * grows through a test until it is cleared, so an expected string covers every call since then, in
 * order.
 */
#include "local_settings/apply_steps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>

#include "command_output.h"
#include "devices/stores.h"
#include "fake_main.h"
#include "local_settings/local_pages.h"
#include "temp_folder.h"
#include "vx/code_page.h"
#include "vx/file.h"
#include "vx/profile.h"

namespace local_settings {
namespace {

// Each test gets its own folder and main window. dir_ is declared before main_ and so outlives it,
// which keeps the folder there while the stores are being destroyed.
class ApplyStepsTest : public ::testing::Test {
 protected:
  void SetUp() override { main_ = std::make_unique<FakeMain>(dir_.Path() + "/"); }
  // What Python's configparser reads from LocalSet.ini ("<missing>" when absent).
  std::string Ini(const char* section, const char* key) {
    // Section and key are quoted for the shell because some keys hold a space, such as "Email
    // interval". configparser ignores the case of keys but not of sections, so a key written in
    // another case would still be found.
    return vx::testing::CommandValue(
        std::string("python3 -c \"import configparser,sys; c=configparser.RawConfigParser(); "
                    "c.read(sys.argv[1]); print(c.get(sys.argv[2], sys.argv[3], fallback='<missing>'))\" ") +
        main_->file.Path() + " '" + section + "' '" + key + "'");
  }
  std::string FileBytes() {
    std::string bytes;
    vx::ReadWholeFile(main_->file.Path(), bytes);
    return bytes;
  }
  vx::testing::TempFolder dir_;
  std::unique_ptr<FakeMain> main_;
};

// A count of 7 has no entry in the list, so the round trip through EntryOf and ValueOf turns it
// into -1. That differs from the 7 in use, which is why the channels are told.
TEST_F(ApplyStepsTest, UnlistedBufferCountAppliesAutoAdjust) {
  main_->settings.general.buffer_count = 7;
  settings::GeneralSet g = main_->settings.general;
  g.buffer_count = kBufferEntries.ValueOf(kBufferEntries.EntryOf(g.buffer_count));
  g.log_saved_days = kLogDaysEntries.ValueOf(2);
  ASSERT_EQ(ApplyGeneralPage(*main_, g, 0, 0x0804), 0);
  EXPECT_EQ(main_->calls, "ApplyBufferCount(-1);ApplyLocalSettings;ReloadLanguage;");
  EXPECT_EQ(Ini("GENERAL", "BufferCount"), "-1");
  EXPECT_EQ(Ini("GENERAL", "LogSavedDays"), "30");
  EXPECT_EQ(Ini("LANGUAGE", "LangID"), "0x0804");
  EXPECT_EQ(main_->settings.general.buffer_count, -1);
  // Unchanged the second time: no channel is told again.
  main_->calls.clear();
  // FakeMain took over the applied settings, so the count now equals the one in use and
  // ApplyBufferCount drops out.
  ASSERT_EQ(ApplyGeneralPage(*main_, main_->settings.general, 0, 0x0804), 0);
  EXPECT_EQ(main_->calls, "ApplyLocalSettings;ReloadLanguage;");
}

TEST_F(ApplyStepsTest, RefusedValuesSaveNothing) {
  const std::string before = FileBytes();
  settings::AlarmSet alarm = main_->settings.alarm;
  // The interval of 5 is what gets the page refused. The 77 is valid, as the later run with an
  // interval of 10 saves it.
  alarm.email_interval = 5;
  alarm.alarm_rectime = 77;
  EXPECT_EQ(ApplyAlarmPage(*main_, alarm), 117);
  settings::GeneralSet g = main_->settings.general;
  // With the leading slash the path has 301 characters, which the page refuses with the same
  // message.
  g.log_file_path = u"/" + std::u16string(300, u'l');
  EXPECT_EQ(ApplyGeneralPage(*main_, g, 0, 0), 117);
  EXPECT_EQ(FileBytes(), before);
  EXPECT_EQ(main_->calls, "");
  alarm.email_interval = 10;
  ASSERT_EQ(ApplyAlarmPage(*main_, alarm), 0);
  EXPECT_EQ(main_->calls, "ApplyLocalSettings;ApplyPrerecordToDevices;");
  EXPECT_EQ(Ini("ALARMSET", "Email interval"), "10");
  EXPECT_EQ(Ini("ALARMSET", "Alarm rectime"), "77");
  EXPECT_EQ(Ini("GENERAL", "LogFilePath"), "<missing>") << "the alarm page wrote another section";
}

// The third argument switches automatic login. The name and the sealed password come from
// FakeMain. An empty password, rather than "<missing>", shows that the key stays in the file with
// its value cleared.
TEST_F(ApplyStepsTest, AutoLoginOffClearsThePasswordAndKeepsTheName) {
  settings::GeneralSet g = main_->settings.general;
  ASSERT_EQ(ApplyGeneralPage(*main_, g, 1, 0), 0);
  EXPECT_EQ(Ini("LOGININFO", "UserName"), "op");
  EXPECT_EQ(Ini("LOGININFO", "Password"), "sealed-form");
  ASSERT_EQ(ApplyGeneralPage(*main_, g, 0, 0), 0);
  EXPECT_EQ(Ini("LOGININFO", "AutoLogin"), "0");
  EXPECT_EQ(Ini("LOGININFO", "UserName"), "op");
  EXPECT_EQ(Ini("LOGININFO", "Password"), "");
}

// t carries over between the two calls, so the second one differs from the running settings in the
// port alone. The user count gives ReloadTransSet(0) and the port gives ReloadTransSet(1).
TEST_F(ApplyStepsTest, RelayRestartsOnlyForItsListedKeys) {
  CameraRow cam;
  std::strcpy(cam.server_id, "S1");
  cam.channel = 2;
  TransModel rows;
  rows.Load({cam}, {});
  rows.allow_params = true;
  rows.Setup();
  settings::TransSet t = main_->settings.trans;
  t.max_user_count = 5;
  ASSERT_EQ(ApplyTransPage(*main_, t, rows), 0);
  t.relay_hub_port = 5100;
  ASSERT_EQ(ApplyTransPage(*main_, t, rows), 0);
  EXPECT_EQ(main_->calls, "ApplyLocalSettings;ReloadTransSet(0);ApplyLocalSettings;ReloadTransSet(1);");
  EXPECT_EQ(Ini("TRANSSET", "RelayHubPort"), "5100");
  EXPECT_EQ(Ini("TRANSSET", "MaxUserCount"), "5");
  std::string bytes;
  ASSERT_TRUE(vx::ReadWholeFile(main_->stores->PathOf(devices::kTransSetFile), bytes));
  // A writer from the layout: id, channel, parameter flag, live flag, 32 zero bytes.
  const std::string python = vx::testing::CommandOutputIfOk(
      "python3 -c \"import struct,sys; sys.stdout.buffer.write(struct.pack('<32sIII32x', b'S1', 2, 1, 0))\"");
  EXPECT_EQ(bytes, python);
  settings::VaultServerSet v = main_->settings.vault;
  main_->calls.clear();
  // The same pattern as for the relay: applying unchanged settings reports 0, and switching the
  // server on reports 1.
  ASSERT_EQ(ApplyVaultPage(*main_, v), 0);
  v.enable_vault_server = 1;
  ASSERT_EQ(ApplyVaultPage(*main_, v), 0);
  EXPECT_EQ(main_->calls, "ApplyLocalSettings;ApplyVaultServerSet(0);ApplyLocalSettings;ApplyVaultServerSet(1);");
}

// The relay page's two files change together: a TransSet.cfg that cannot be written leaves
// [TRANSSET] holding what runs, and nothing is handed on.
TEST_F(ApplyStepsTest, TheRelayPageWritesBothFilesOrNeither) {
  const std::string store = main_->stores->PathOf(devices::kTransSetFile);
  ASSERT_EQ(::mkdir(store.c_str(), 0700), 0);  // no file can be renamed over a folder
  TransModel rows;
  rows.Load({}, {});
  settings::TransSet t = main_->settings.trans;
  // Taken before the change, this is the value the file must still hold after the failed call, not
  // the one raised by 5.
  const std::string running = std::to_string(t.max_user_count);
  t.max_user_count += 5;
  EXPECT_EQ(ApplyTransPage(*main_, t, rows), -1);
  EXPECT_EQ(Ini("TRANSSET", "MaxUserCount"), running);
  EXPECT_EQ(main_->calls, "");
  ASSERT_EQ(::rmdir(store.c_str()), 0);
  // The same call succeeds once the folder is gone, so the folder was what made the first one
  // fail.
  ASSERT_EQ(ApplyTransPage(*main_, t, rows), 0);
  EXPECT_EQ(Ini("TRANSSET", "MaxUserCount"), std::to_string(t.max_user_count));
}

// A general page whose save fails hands no new buffer count to the channels.
TEST_F(ApplyStepsTest, BufferCountReachesTheChannelsOnlyOnceSaved) {
  ASSERT_EQ(::chmod(main_->file.Path().c_str(), 0400), 0);
  settings::GeneralSet g = main_->settings.general;
  g.buffer_count = 25;
  EXPECT_EQ(ApplyGeneralPage(*main_, g, 0, 0), -1);
  EXPECT_EQ(main_->calls, "");
  ASSERT_EQ(::chmod(main_->file.Path().c_str(), 0600), 0);
  // The failed call must not have touched the settings in use. Had it stored the 25, this call
  // would see no change and ApplyBufferCount(25) would be missing.
  ASSERT_EQ(ApplyGeneralPage(*main_, g, 0, 0), 0);
  EXPECT_EQ(main_->calls, "ApplyBufferCount(25);ApplyLocalSettings;ReloadLanguage;");
}

// Empty models are enough here, since only the calls count. Neither page goes through
// ApplyLocalSettings; each asks for the reload of its own list.
TEST_F(ApplyStepsTest, StorePagesReloadTheMainWindowsLists) {
  ScheduleModel schedule;
  schedule.Load({}, {});
  EmailModel email(*main_->stores);
  email.Load({}, {});
  ASSERT_EQ(ApplySchedulePage(*main_, schedule), 0);
  ASSERT_EQ(ApplyEmailPage(*main_, email), 0);
  EXPECT_EQ(main_->calls, "ReloadScheduleRec;ReloadEmailSet;");
}

}  // namespace
}  // namespace local_settings
