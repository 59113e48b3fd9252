/*
 * Runs the settings file against real files in temporary folders and checks both the loaded values
 * and the raw text left on disk. The fixture points VEXA_HOME at such a folder and fakes the free
 * space of two record disks, so disk selection has a known result. Most tests write a profile text
 * or save settings, load them again and compare. The file mode and the absence of clear passwords
 * are checked along the way, and the last test follows the values on to the recorder's settings.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "devices/stores.h"
#include "settings/local_settings.h"
#include "settings/record_handoff.h"
#include "temp_folder.h"
#include "vx/code_page.h"
#include "vx/file.h"
#include "vx/profile.h"
#include "vx/record_disks.h"

namespace settings {
namespace {

// Gives each test its own home folder, disk map and stores, and puts the process-wide environment
// variable and space hook back afterwards.
class LocalSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = home_.Path() + "/";
    // The value is copied because setenv may invalidate the pointer getenv returned. had_ tells an
    // unset variable from one set to an empty string.
    if (const char* saved = std::getenv("VEXA_HOME")) saved_ = saved, had_ = true;
    setenv("VEXA_HOME", home_.Path().c_str(), 1);
    // Two record disks: D: with 150 MB free, E: with 300 MB.
    std::ofstream(folder_ + vx::kRecordDiskMapFile)
        << "[Disks]\nD=" << d_.Path() << "\nE=" << e_.Path() << "\n";
    // The temporary folders would otherwise report the real free space of the machine, and the
    // chosen disk would vary with it.
    vx::SetRecordDriveSpaceHookForTesting([](char letter, const std::string&, vx::u64& free_bytes,
                                             vx::u64& total) {
      // Shifting by 20 turns megabytes into bytes. The two sizes lie on either side of the 200 MB
      // threshold, so only E qualifies.
      free_bytes = (letter == 'D' ? 150ull : 300ull) << 20;
      total = 1ull << 40;
      return true;
    });
    stores_ = std::make_unique<devices::ClientStores>(
        folder_, std::make_shared<devices::SecretBox>(devices::SecretKey{7}));
    stores_->SetLogSink([](const std::string&) {});
  }
  void TearDown() override {
    // The hook is global and would otherwise stay in force for later tests.
    vx::SetRecordDriveSpaceHookForTesting({});
    if (had_)
      setenv("VEXA_HOME", saved_.c_str(), 1);
    else
      unsetenv("VEXA_HOME");
  }
  // Replaces the whole file. The temporary stream is closed at the end of the statement, so the
  // text is on disk before a test loads it.
  void WriteIni(const std::string& text) { std::ofstream(folder_ + kLocalSetFile) << text; }
  std::string Ini() {
    std::string bytes;
    vx::ReadWholeFile(folder_ + kLocalSetFile, bytes);
    return bytes;
  }
  // Returns 0 when the file is missing, so expecting 0600 also proves that it exists.
  unsigned Mode() {
    struct stat st {};
    return ::stat((folder_ + kLocalSetFile).c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
  }

  // Members are destroyed in reverse order, so the stores go before the folder they were opened
  // on.
  vx::testing::TempFolder home_, d_, e_;
  std::string folder_, saved_;
  bool had_ = false;
  std::unique_ptr<devices::ClientStores> stores_;
};

// Loads without a settings file, so each value comes from the defaults except the record disk,
// which is searched for.
TEST_F(LocalSettingsTest, FirstStartDefaults) {
  LocalSettingsFile file(folder_, stores_.get());
  LocalSettings s = file.LoadAll();
  EXPECT_EQ(0, s.logininfo.auto_login);
  EXPECT_EQ(1, s.alarm.play_sound);
  EXPECT_EQ(vx::Utf8ToWide(folder_ + "alert.wav"), s.alarm.sound_files[0]);
  EXPECT_EQ(vx::Utf8ToWide(folder_ + "alert.wav"), s.alarm.sound_files[3]);
  EXPECT_EQ(1, s.alarm.alarm_record);
  EXPECT_EQ(120, s.alarm.alarm_rectime);
  EXPECT_EQ(10, s.alarm.prerecord_time);
  EXPECT_EQ(0, s.trans.enable_trans);
  EXPECT_EQ("0.0.0.0", s.trans.relay_hub_ip);
  EXPECT_EQ(5000, s.trans.relay_hub_port);
  EXPECT_EQ("234.5.6.7", s.trans.trans_multi_ip);
  EXPECT_EQ(0, s.vault.enable_vault_server);
  EXPECT_EQ(6000, s.vault.vault_server_port);
  EXPECT_EQ(0, s.record.size_mode);
  EXPECT_EQ(60, s.record.time_len);
  EXPECT_EQ(36, s.display.image_count);
  EXPECT_EQ(1, s.general.show_last_frame);
  EXPECT_EQ(-1, s.general.log_saved_days);
  EXPECT_EQ(vx::Utf8ToWide(folder_ + "Log/"), s.general.log_file_path);
  // The first drive with more than 200 MB free, written at once (the only key a load writes).
  EXPECT_EQ("E", s.record.sel_disks);
  EXPECT_EQ("E", vx::ReadProfileString(file.Path(), "DISKSET", "SelDisks", ""));
  // A single section in the file shows that the load stored nothing but the disk choice.
  EXPECT_EQ(1u, vx::ProfileSectionNames(file.Path()).size());
  EXPECT_EQ(0600u, Mode());

  // ApplyRecordSet starts with no current disk and picks E out of the selection the load has just
  // made.
  recording::RecordDisks disks;
  ApplyRecordSet(s, disks);
  EXPECT_EQ('E', s.current_disk);
  EXPECT_EQ("E", disks.SelectedDisks());
}

// Each case stores one key and reads one field back, covering values on both sides of the limits
// as well as values that pass unchanged.
TEST_F(LocalSettingsTest, CorrectedValues) {
  auto email = [](const LocalSettings& s) { return s.alarm.email_interval; };
  auto buffers = [](const LocalSettings& s) { return s.general.buffer_count; };
  auto last = [](const LocalSettings& s) { return s.general.last_frame_time; };
  auto quit = [](const LocalSettings& s) { return s.logininfo.quit_action; };
  auto saved = [](const LocalSettings& s) { return s.general.log_saved_days; };
  auto quality = [](const LocalSettings& s) { return s.general.snapshot_quality; };
  auto lang = [](const LocalSettings& s) { return s.lang_id; };
  const struct {
    const char* section;
    const char* key;
    const char* stored;
    int expected;
    // The lambdas above capture nothing, so they convert to this plain function pointer.
    int (*get)(const LocalSettings&);
  } cases[] = {
      {"ALARMSET", "Email interval", "5", 10, email},
      {"ALARMSET", "Email interval", "25", 25, email},
      {"GENERAL", "BufferCount", "80", 50, buffers},
      {"GENERAL", "BufferCount", "-7", -1, buffers},
      {"GENERAL", "BufferCount", "12", 12, buffers},
      {"GENERAL", "LastFrameTime", "0", 180, last},
      {"GENERAL", "LastFrameTime", "-3", 180, last},
      {"GENERAL", "LastFrameTime", "100", 100, last},
      {"LOGININFO", "QuitAction", "2", 0, quit},
      {"LOGININFO", "QuitAction", "1", 1, quit},
      {"LOGININFO", "QuitAction", "-1", 0, quit},
      {"GENERAL", "LogSavedDays", "-1", -1, saved},
      {"general", "logsaveddays", " 30 ", 30, saved},  // names without regard to case
      {"GENERAL", "SnapshotQuality", "400", 400, quality},  // not checked
      {"LANGUAGE", "LangID", "0x0804", 0x0804, lang},
      {"LANGUAGE", "LangID", "1042", 0x0412, lang},  // decimal too
      {"LANGUAGE", "LangID", "0x10409", 0x0409, lang},  // a 16-bit id
  };
  // Each round overwrites the file, so neither the previous case nor the disk key its load added
  // can affect the next.
  for (const auto& c : cases) {
    WriteIni(std::string("[") + c.section + "]\n" + c.key + "=" + c.stored + "\n");
    LocalSettings s = LocalSettingsFile(folder_).LoadAll();
    EXPECT_EQ(c.expected, c.get(s)) << c.key << "=" << c.stored;
  }
}

// Saves five groups one after another into a file that already has foreign content, then checks
// that this content, the mode and the new values all hold.
TEST_F(LocalSettingsTest, SavesKeepOtherLinesAndTheOwnerOnly) {
  // The comment line, the CRLF endings, the unknown section and the spaces around "=" would each
  // show if a save reformatted the file.
  WriteIni("; kept\r\n[DISPLAY]\r\nImageCount=9\r\n[Other]\r\nx = 1\r\n");
  ::chmod((folder_ + kLocalSetFile).c_str(), 0644);
  LocalSettingsFile file(folder_, stores_.get());
  LocalSettings s = file.LoadAll();
  EXPECT_EQ(9, s.display.image_count);
  s.alarm.email_interval = 30;
  s.general.log_saved_days = 20;
  s.lang_id = 0;
  ASSERT_TRUE(file.SaveAlarmSet(s));
  // Auto login is 0 here, so neither the name nor the text passed as password may reach the file.
  ASSERT_TRUE(file.SaveGeneralSet(s, u"admin", "unused while AutoLogin is off"));
  ASSERT_TRUE(file.SaveRecordSet(s));
  ASSERT_TRUE(file.SaveLocalTransSet(s));
  ASSERT_TRUE(file.SaveVaultServerSet(s));
  EXPECT_EQ(0600u, Mode());
  const std::string ini = Ini();
  // Position 0 means the original text still stands unchanged at the start, with the new sections
  // after it.
  EXPECT_EQ(0u, ini.find("; kept\r\n[DISPLAY]\r\nImageCount=9\r\n[Other]\r\nx = 1\r\n"));
  EXPECT_EQ("0x0000", vx::ReadProfileString(file.Path(), "LANGUAGE", "LangID", ""));
  // These reads give no fallback, so they tell a missing key from an empty one: the save must not
  // have created either.
  EXPECT_FALSE(vx::ReadProfileString(file.Path(), "LOGININFO", "UserName"));
  EXPECT_FALSE(vx::ReadProfileString(file.Path(), "LOGININFO", "Password"));
  LocalSettings back = file.LoadAll();
  EXPECT_EQ(30, back.alarm.email_interval);
  EXPECT_EQ(20, back.general.log_saved_days);
  EXPECT_EQ(s.alarm.sound_files[2], back.alarm.sound_files[2]);
  EXPECT_EQ(s.trans.trans_multi_ip, back.trans.trans_multi_ip);
  EXPECT_EQ(s.general.log_file_path, back.general.log_file_path);
}

// Covers both ways of cutting: wide text through Narrow and text that is already narrow through
// CutNarrow.
TEST_F(LocalSettingsTest, TextsAreCutToTheirLimitsInTheNarrowCodePage) {
  LocalSettingsFile file(folder_);
  LocalSettings s = file.Defaults();
  // 200 two-byte characters: 400 bytes in code page 936, cut to 259 on a character boundary.
  s.general.log_file_path = std::u16string(200, u'\u65e5');
  // 17 characters against a limit of 16 with the terminating zero: 15 stay and ":1" is dropped.
  s.trans.relay_hub_ip = "192.168.100.200:1";
  ASSERT_TRUE(file.SaveGeneralSet(s, u"", ""));
  ASSERT_TRUE(file.SaveLocalTransSet(s));
  std::string raw = vx::ReadProfileString(file.Path(), "GENERAL", "LogFilePath", "");
  // 259 bytes would end in the middle of a character, so the cut falls back to 258.
  EXPECT_EQ(258u, raw.size());
  // 258 bytes at two per character are 129 characters, read back whole.
  EXPECT_EQ(std::u16string(129, u'\u65e5'), file.LoadAll().general.log_file_path);
  EXPECT_EQ("192.168.100.200", vx::ReadProfileString(file.Path(), "TRANSSET", "RelayHubIp", ""));
}

// Switches auto login on and off again, using a name outside ASCII to take it through the narrow
// code page both ways.
TEST_F(LocalSettingsTest, AutoLoginKeys) {
  LocalSettingsFile file(folder_, stores_.get());
  const std::string sealed = stores_->ProtectText("pa55word", kLoginPasswordKey);
  ASSERT_TRUE(file.SaveAutoLogin(1, u"\u7ba1\u7406", sealed));
  EXPECT_EQ(0600u, Mode());
  LocalSettings s = file.LoadAll();
  EXPECT_EQ(1, s.logininfo.auto_login);
  EXPECT_EQ(u"\u7ba1\u7406", s.logininfo.user_name);
  EXPECT_EQ(sealed, s.logininfo.protected_password);
  EXPECT_EQ(std::string::npos, Ini().find("pa55word"));
  // Turning it off writes AutoLogin and clears the password; the name stays for the dialog.
  ASSERT_TRUE(file.SaveAutoLogin(0, u"other", stores_->ProtectText("other", kLoginPasswordKey)));
  s = file.LoadAll();
  EXPECT_EQ(0, s.logininfo.auto_login);
  EXPECT_EQ(u"\u7ba1\u7406", s.logininfo.user_name);
  EXPECT_EQ("", s.logininfo.protected_password);
  // Looks for the sealed text itself, since an empty loaded value alone would not show that it had
  // left the file.
  EXPECT_EQ(std::string::npos, Ini().find(sealed));
  ASSERT_TRUE(file.SaveQuitAction(1));
  EXPECT_EQ(1, file.LoadAll().logininfo.quit_action);
}

// The stored password has no "v1:" prefix, so the load has to seal it, rewrite the file and hand
// out the sealed form.
TEST_F(LocalSettingsTest, AClearStoredPasswordIsProtectedAsItIsRead) {
  WriteIni("[LOGININFO]\nAutoLogin=1\nUserName=admin\nPassword=old-clear\n");
  LocalSettingsFile file(folder_, stores_.get());
  LocalSettings s = file.LoadAll();
  EXPECT_EQ(std::string::npos, Ini().find("old-clear"));
  EXPECT_EQ(0600u, Mode());
  // Memory and file must hold the same sealed text.
  EXPECT_EQ(s.logininfo.protected_password,
            vx::ReadProfileString(file.Path(), "LOGININFO", "Password", ""));
  // Revealing it proves that the password was converted and not just removed.
  auto clear = stores_->RevealText(s.logininfo.protected_password, kLoginPasswordKey);
  ASSERT_TRUE(clear);
  EXPECT_EQ("old-clear", *clear);
}

// Goes from the defaults through a full round trip to the cases in which no password may come
// back.
TEST_F(LocalSettingsTest, TheSearchServerKeepsItsPasswordProtected) {
  LocalSettingsFile file(folder_, stores_.get());
  SearchServer fresh = file.LoadSearchServer();
  EXPECT_EQ(u"", fresh.address);
  EXPECT_EQ(6000, fresh.port);
  EXPECT_EQ(u"admin", fresh.user);
  EXPECT_EQ(u"", fresh.password);

  // The last character of the password is outside ASCII, which checks the way through UTF-8 before
  // sealing and after revealing.
  SearchServer s{u"192.168.1.20", 6010, u"op", u"s3cret-\u5bc6"};
  ASSERT_TRUE(file.SaveSearchServer(s));
  EXPECT_EQ(0600u, Mode());
  EXPECT_EQ(std::string::npos, Ini().find("s3cret"));
  const SearchServer back = file.LoadSearchServer();
  EXPECT_EQ(s.address, back.address);
  EXPECT_EQ(6010, back.port);
  EXPECT_EQ(u"op", back.user);
  EXPECT_EQ(s.password, back.password);

  // Texts are cut to their field; a password put in by hand, in the clear, is not taken; a
  // file without stores never gets a password.
  s.address = std::u16string(40, u'a');
  ASSERT_TRUE(file.SaveSearchServer(s));
  // The limit of 32 counts the terminating zero, so 31 of the 40 letters remain.
  EXPECT_EQ(std::u16string(31, u'a'), file.LoadSearchServer().address);
  // Written past SaveSearchServer, as if edited by hand; RevealText does not accept it and the
  // password stays empty.
  vx::WriteProfileString(file.Path(), "SEARCHSERVER", "VaultServerPasswd", "clear");
  EXPECT_EQ(u"", file.LoadSearchServer().password);
  LocalSettingsFile bare(folder_);
  // s still carries a password, but without stores it cannot be sealed, so an empty value replaces
  // the stored one.
  ASSERT_TRUE(bare.SaveSearchServer(s));
  // The fallback "x" would appear if the key were missing, so this shows that it exists and is
  // empty.
  EXPECT_EQ("", vx::ReadProfileString(file.Path(), "SEARCHSERVER", "VaultServerPasswd", "x"));
}

// Follows stored numbers through LoadAll and RecordSettingsOf. SelDisks is given, so the load
// makes no choice of its own.
TEST_F(LocalSettingsTest, RecordSettingsHandedToTheRecorder) {
  WriteIni("[RECORDSET]\nSizeMode=1\nFileLen=8\nTimeLen=30\n[ALARMSET]\nAlarm record=0\n"
           "Alarm rectime=45\nPrerecord time=90\n[DISKSET]\nSelDisks=D\n");
  LocalSettings s = LocalSettingsFile(folder_).LoadAll();
  recording::LocalRecordSettings r = RecordSettingsOf(s);
  EXPECT_EQ(1, r.size_mode);
  EXPECT_EQ(8u, r.file_len);
  EXPECT_EQ(30u, r.time_len);
  EXPECT_FALSE(r.alarm_record);
  EXPECT_EQ(45u, r.alarm_rectime);
  // The stored 90 is cut by the upper bound, while the 45 seconds of alarm recording pass
  // unchanged.
  EXPECT_EQ(60u, r.prerecord_seconds);  // the buffer holds a minute
  recording::RecordDisks disks;
  ApplyRecordSet(s, disks);
  // E has room but is not in SelDisks, so it must not be chosen in place of D.
  EXPECT_EQ(0, s.current_disk);  // D: has 150 MB: no disk to record on
}

}  // namespace
}  // namespace settings
