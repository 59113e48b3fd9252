// The local settings dialog over the running client, as its button 956 opens it: Apply runs the
// modified pages only and leaves every other file as it was; the device threads read the new
// values at once; a changed relay port moves the relay service there (a relay client logs in on
// it); the log's next record goes to the new log folder.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>
#include <vector>

#include "alarm_info_dlg.h"
#include "command_output.h"
#include "devices/stores.h"
#include "local_set_dlg.h"
#include "local_settings/local_set.h"
#include "shell_fixture.h"
#include "sim_process.h"
#include "skin_buttons.h"
#include "workers_part.h"
#include "client_base/ini_file.h"
#include "vx/code_page.h"
#include "vx/file.h"

namespace shell::testing {
namespace {

using local_settings::CLocalSetAlarmDlg;
using local_settings::CLocalSetDlg;
using local_settings::CLocalSetGenericDlg;
using local_settings::CLocalSetTransDlg;
using vx::sim::JsonInt;
using vx::sim::PySimulator;
using namespace vx::ui;

// The regular files of a folder (not its subfolders) with their bytes.
std::map<std::string, std::string> FilesOf(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::string bytes;
    vx::ReadWholeFile(entry.path().string(), bytes);
    files[entry.path().filename().string()] = bytes;
  }
  return files;
}

// LocalSet.ini as Python's configparser reads it: "section.key=value" lines of the sections.
std::string IniSections(const std::string& path, const std::string& sections) {
  return vx::testing::CommandOutputIfOk(
      "python3 -c \"import configparser,sys; c = configparser.RawConfigParser(); c.optionxform = str; "
      "c.read(sys.argv[1], encoding='latin-1'); "
      "print(''.join('%s.%s=%s\\n' % (s, k, v) for s in sys.argv[2].split(',') if c.has_section(s) "
      "for k, v in c.items(s)), end='')\" " + path + " " + sections);
}

class LocalSettingsOnTheWall : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    local_settings::RegisterLocalSettings();
    ASSERT_TRUE(sim.running());
    TestServer s;
    s.port = sim.Port();
    TestHome home;
    home.servers = {s};
    home.connect_on_start = false;
    MakeHome(home);
    old_port = ReservedPort();
    new_port = ReservedPort();
    CIniFile ini((folder_ + "LocalSet.ini").c_str());
    ini.WriteInt("TRANSSET", "EnableTrans", 1);
    ini.WriteString("TRANSSET", "RelayHubIp", "0.0.0.0");
    ini.WriteInt("TRANSSET", "RelayHubPort", old_port);
    ini.WriteInt("VAULTSERVERSET", "VaultServerPort", ReservedPort());
    // Stores of the pages left alone: they must stay byte for byte.
    std::string error;
    devices::ClientStores stores(folder_, devices::SecretBox::OpenFolder(folder_, &error));
    // Motion alarms of the server mail to a port where nothing listens.
    devices::EmailSetRecord mail{};
    std::memcpy(mail.server_id, ServerId(0).data(), 32);
    devices::SetFieldText(mail.smtp_server, 32, u"127.0.0.1");
    mail.events = 1;
    mail.security = devices::kMailPlain;
    mail.port = ReservedPort();
    ASSERT_TRUE(stores.WriteEmailSets({mail}));
    devices::ScheduleRecRecord schedule{};
    schedule.in_use = 1;
    std::memcpy(schedule.server_id, ServerId(0).data(), 32);
    schedule.rows[2].enabled = 1;
    schedule.rows[2].ranges[0].end_hour = 7;
    ASSERT_TRUE(stores.WriteScheduleRecs({schedule}));
    devices::TransSetRecord relay{};
    std::memcpy(relay.server_id, ServerId(0).data(), 32);
    relay.allow_live = 1;
    ASSERT_TRUE(stores.WriteTransSets({relay}));
  }
  void TearDown() override {
    app_windows::Windows() = {};
    ShellFixture::TearDown();
  }
  // A motion alarm of the channel (from 0), as the device reports it.
  bool Motion(vx::u16 channel) {
    std::vector<vx::u8> payload(16 + 8, 0);
    const vx::u32 head[4] = {0, 0x101F5, 0, 0}, sub = 0x1002;
    std::memcpy(payload.data(), head, 16);
    std::memcpy(payload.data() + 16, &sub, 4);
    std::memcpy(payload.data() + 20, &channel, 2);
    std::string hex;
    for (vx::u8 b : payload) {
      char two[3];
      std::snprintf(two, sizeof two, "%02x", b);
      hex += two;
    }
    return sim.Steer(R"({"cmd":"send","command":32785,"payload":")" + hex + R"("})");
  }
  void Click(CWnd& window, int id) { window.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
  void Type(CDialog& page, int id, const std::u16string& text) {
    page.SetDlgItemText(id, text);
    page.SendMessage(WM_COMMAND, MAKEWPARAM(id, EN_CHANGE), 0);
  }
  template <class Page>
  static Page* PageOf(CLocalSetDlg& dlg) {
    for (const auto& p : dlg.Pages())
      if (auto* page = dynamic_cast<Page*>(p.get())) return page;
    return nullptr;
  }

  PySimulator sim{"devsim.py"};
  PySimulator relay_client{"relayclient.py"};
  vx::u16 old_port = 0, new_port = 0;
};

TEST_F(LocalSettingsOnTheWall, ApplyWritesTheEditedPagesAndTheClientTakesThemAtOnce) {
  ASSERT_TRUE(relay_client.running());
  const std::string ini_path = folder_ + "LocalSet.ini";
  const std::string new_log = folder_ + "NewLog/";
  const std::string untouched = "DISKSET,RECORDSET,VAULTSERVERSET,DISPLAY,SEARCHSERVER";
  std::string old_log_bytes, untouched_before;
  std::map<std::string, std::string> files_before;
  bool played = false;
  play_other_ = [&](CRTDialog& d) -> intptr_t {
    auto* dlg = dynamic_cast<CLocalSetDlg*>(&d);
    EXPECT_NE(dlg, nullptr) << d.GetTemplateName();
    if (!dlg) return IDCANCEL;
    played = true;
    files_before = FilesOf(folder_);
    untouched_before = IniSections(ini_path, untouched);
    // General: the last frame off after 30 s, frame buffer 10, the log to a new folder.
    auto* general = PageOf<CLocalSetGenericDlg>(*dlg);
    general->CheckDlgButton(CLocalSetGenericDlg::kShowLastFrame, BST_UNCHECKED);
    Click(*general, CLocalSetGenericDlg::kShowLastFrame);
    Type(*general, CLocalSetGenericDlg::kLastFrameTime, u"30");
    static_cast<CComboBox*>(general->GetDlgItem(CLocalSetGenericDlg::kBuffer))->SetCurSel(3);
    Type(*general, CLocalSetGenericDlg::kLogPath, vx::Utf8ToWide(new_log));
    // Alarm: mails on, 25 s of pre-record.
    auto* alarm = PageOf<CLocalSetAlarmDlg>(*dlg);
    alarm->CheckDlgButton(CLocalSetAlarmDlg::kSendEmail, BST_CHECKED);
    Click(*alarm, CLocalSetAlarmDlg::kSendEmail);
    Type(*alarm, CLocalSetAlarmDlg::kPrerecordTime, u"25");
    // Data forwarding: a new port.
    auto* trans = PageOf<CLocalSetTransDlg>(*dlg);
    EXPECT_EQ(trans->GetDlgItemText(CLocalSetTransDlg::kPort), vx::Utf8ToWide(std::to_string(old_port)));
    Type(*trans, CLocalSetTransDlg::kPort, vx::Utf8ToWide(std::to_string(new_port)));
    vx::ReadWholeFile(folder_ + "Log/VexaLog.dat", old_log_bytes);
    Click(*dlg, local_settings::kApplyButton);
    EXPECT_FALSE(dlg->GetDlgItem(local_settings::kApplyButton)->IsWindowEnabled());

    // The files of the pages not edited are as they were; LocalSet.ini holds what the pages
    // wrote, its other sections unchanged.
    const auto files_after = FilesOf(folder_);
    for (const auto& [name, bytes] : files_before) {
      if (name == "LocalSet.ini" || name == "TransSet.cfg" || name == "trace.txt") continue;
      const auto after = files_after.find(name);
      EXPECT_TRUE(after != files_after.end() && after->second == bytes) << name << " changed";
    }
    EXPECT_EQ(IniSections(ini_path, untouched), untouched_before);
    const std::string written = IniSections(ini_path, "GENERAL,ALARMSET,TRANSSET");
    for (const std::string& line : std::vector<std::string>{"GENERAL.ShowLastFrame=0\n", "GENERAL.LastFrameTime=30\n", "GENERAL.BufferCount=10\n",
          "GENERAL.LogFilePath=" + new_log + "\n", "ALARMSET.Send email=1\n", "ALARMSET.Prerecord time=25\n",
          "TRANSSET.RelayHubPort=" + std::to_string(new_port) + "\n"})
      EXPECT_NE(written.find(line), std::string::npos) << line << written;
    return IDOK;
  };
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.LoggedIn(); }));
    ASSERT_TRUE(Until([&] { return Listening(old_port); }));
    auto device = dlg.Tree().GetNodeDevice(dlg.Wall().Entry(0).node);
    ASSERT_TRUE(device);
    ASSERT_TRUE(Until([&] { return device->LoggedIn(); }));
    // Mails off: the device's thread queues none for a motion alarm (it lists the alarm after
    // deciding).
    CAlarmInfoDlg* alarms = dlg.AlarmWindow();
    ASSERT_NE(alarms, nullptr);
    for (int ch : {1, 2}) device->Channel(ch).alarm_watch.store(1);
    ASSERT_TRUE(Motion(1));
    ASSERT_TRUE(Until([&] { return alarms->List().GetItemCount() == 1; }));
    EXPECT_EQ(dlg.Workers().MailQueue().Waiting() + dlg.Workers().MailQueue().Remembered(), 0u);
    ASSERT_TRUE(dlg.Button(956)->IsWindowEnabled());
    dlg.SendMessage(kBitmapButtonUp, 956, 0);
    ASSERT_TRUE(played);

    // The device's thread reads the new values: the next motion alarm queues its mail, and its
    // log record goes to the new folder.
    ASSERT_TRUE(Motion(2));
    ASSERT_TRUE(Until([&] { return alarms->List().GetItemCount() == 2; }));
    EXPECT_GE(dlg.Workers().MailQueue().Waiting() + dlg.Workers().MailQueue().Remembered(), 1u);
    EXPECT_EQ(dlg.Settings().alarm.prerecord_time, 25);
    EXPECT_EQ(dlg.Settings().general.last_frame_time, 30);

    // The relay service moved to the new port: a relay client logs in there.
    EXPECT_TRUE(Listening(new_port));
    EXPECT_FALSE(Listening(old_port));
    std::string login;
    std::atomic<bool> done{false};
    std::thread peer([&] {
      relay_client.Steer("{\"cmd\":\"login\",\"port\":" + std::to_string(new_port) +
                         ",\"name\":\"devsim\",\"user\":\"operator\",\"password\":\"Op-pass-1\"}");
      login = relay_client.NextEvent("login_reply");
      done = true;
    });
    Until([&] { return done.load(); });
    peer.join();
    EXPECT_EQ(JsonInt(login, "status"), 0) << login;
    EXPECT_EQ(JsonInt(login, "channels"), 4) << login;
    device.reset();
    dlg.close_without_asking = true;
    Close(dlg);
  });
  ASSERT_TRUE(played);
  // The records after Apply went to the new folder; the old log is as it was.
  std::string old_after;
  vx::ReadWholeFile(folder_ + "Log/VexaLog.dat", old_after);
  EXPECT_EQ(old_after, old_log_bytes);
  int status = -1;
  const std::string read = vx::testing::CommandOutput(
      "PYTHONIOENCODING=utf-8 python3 " VX_VEXALOG " " + new_log, &status);
  EXPECT_EQ(status, 0) << read;
  EXPECT_NE(read.find("event=10 channel=3"), std::string::npos) << read;
  EXPECT_NE(read.find(" problems 0"), std::string::npos) << read;
}

}  // namespace
}  // namespace shell::testing
