// Alarms: the alarm window's list, its sound and reactions; then end to end over the device
// simulator's messages: the list, the log, alarm recordings ffprobe reads, a mail at the loopback
// mail server, Clear Alarm, the pre-record window and the workers across logout.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

#include "alarm_info_dlg.h"
#include "alarm_part.h"
#include "client_base/ini_file.h"
#include "client_base/lang_file.h"
#include "command_output.h"
#include "devices/stores.h"
#include "elec_map/register.h"
#include "fake_sound_backend.h"
#include "h264_feeder.h"
#include "image_psnr.h"
#include "main_dlg_parts.h"
#include "net_testing.h"
#include "oracle_tool.h"
#include "shell_fixture.h"
#include "sim_process.h"
#include "skin_buttons.h"
#include "still_clips.h"
#include "stream_clips.h"
#include "test_device.h"
#include "vx/code_page.h"
#include "vx/ui/video_wnd.h"
#include "vx/socket.h"
#include "vx/record_disks.h"

namespace shell::testing {
namespace {

using devices::testing::Reference;
using devices::testing::StillClip;

using app_log::LogRecord;

LogRecord Record(int event, int channel, const std::u16string& text, int param = 0, int second = 9) {
  LogRecord r{};
  r.time.wYear = 2026, r.time.wMonth = 12, r.time.wDay = 16;
  r.time.wHour = 8, r.time.wMinute = 5, r.time.wSecond = vx::u16(second);
  r.type = 2;
  r.event = event;
  r.channel = channel;
  r.param = param;
  std::copy_n(text.data(), std::min<std::size_t>(text.size(), 63), r.text);
  return r;
}

std::u16string Narrow16(const std::string& s) { return vx::Utf8ToWide(s); }

// The alarm window alone, with its reactions recorded.
class AlarmWindow : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    AlarmReactions r;
    r.settings = [this] { return settings; };
    r.event_text = [](int event) { return event == 10 ? std::u16string(u"Video motion alarm") : u"Probe alarm"; };
    r.map = [this](int event, const std::u16string& server, int channel) {
      maps.push_back({event, server, channel});
    };
    r.record = [this](const std::u16string& server, int channel) { records.push_back({0, server, channel}); };
    settings.play_sound = 0;
    dlg = std::make_unique<CAlarmInfoDlg>(std::move(r), sound);
    ASSERT_TRUE(dlg->Create(nullptr));
    dlg->ShowWindow(vx::ui::SW_HIDE);
  }
  void TearDown() override {
    dlg.reset();
    ShellFixture::TearDown();
  }
  struct Call {
    int event;
    std::u16string server;
    int channel;
    bool operator==(const Call&) const = default;
  };
  // A WAVE file of sox's making: 16-bit mono at 8 kHz; its samples.
  std::vector<vx::u8> MakeWave(const std::string& name, int frequency) {
    const std::string path = folder_ + name;
    const std::string command = "sox -n -r 8000 -b 16 -c 1 '" + path + "' synth 0.25 sine " +
                                std::to_string(frequency) + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream in(path, std::ios::binary);
    std::vector<vx::u8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
      vx::u32 size;
      std::memcpy(&size, &bytes[at + 4], 4);
      if (std::memcmp(&bytes[at], "data", 4) == 0)
        return std::vector<vx::u8>(bytes.begin() + long(at + 8), bytes.begin() + long(std::min<std::size_t>(at + 8 + size, bytes.size())));
      at += 8 + size + (size & 1);
    }
    return {};
  }

  vx::FakeSoundBackend sound;
  settings::AlarmSet settings;
  std::vector<Call> maps, records;
  std::unique_ptr<CAlarmInfoDlg> dlg;
};

TEST_F(AlarmWindow, RowsAreTrimmedAgainstTheWaitingEntriesAndABurstListsOldestFirst) {
  dlg->AddAlarmEntry(Record(10, 2, u"Gate->Cam2"), u"Gate");
  dlg->OnAlarmEntries();
  ASSERT_EQ(dlg->List().GetItemCount(), 1);
  EXPECT_EQ(dlg->List().GetItemText(0, 0), u"2026-12-16(08:05:09)  Gate->Cam2:Video motion alarm");
  EXPECT_EQ(dlg->List().GetSelectedItem(), 0);
  EXPECT_FALSE(dlg->IsWindowVisible());  // "Popup dialog" off
  int most = 0;
  for (int i = 0; i < 250; ++i) {
    dlg->AddAlarmEntry(Record(10, 1, u"Gate->Cam" + Narrow16(std::to_string(i)), 0, i % 60), u"Gate");
    dlg->OnAlarmEntries();
    most = std::max(most, dlg->List().GetItemCount());
  }
  EXPECT_EQ(most, 201);
  EXPECT_EQ(dlg->List().GetItemCount(), 201);
  EXPECT_NE(dlg->List().GetItemText(200, 0).find(u"Gate->Cam249:"), std::u16string::npos);
  EXPECT_NE(dlg->List().GetItemText(0, 0).find(u"Gate->Cam49:"), std::u16string::npos);
  // OK empties and hides it; Clear Alarm does the same.
  dlg->ShowWindow(vx::ui::SW_SHOW);
  dlg->OnOK();
  EXPECT_EQ(dlg->List().GetItemCount(), 0);
  EXPECT_FALSE(dlg->IsWindowVisible());
  settings.popup_dialog = 1;
  for (int i = 0; i < 50; ++i)
    dlg->AddAlarmEntry(Record(10, 1, u"Burst" + Narrow16(std::to_string(i))), u"Gate");
  dlg->OnAlarmEntries();
  ASSERT_EQ(dlg->List().GetItemCount(), 50);
  for (int i = 0; i < 50; ++i)
    EXPECT_NE(dlg->List().GetItemText(i, 0).find(u"Burst" + Narrow16(std::to_string(i)) + u":"), std::u16string::npos);
  EXPECT_EQ(dlg->List().GetSelectedItem(), 49);
  EXPECT_TRUE(dlg->IsWindowVisible());
  // A burst of 250 on a full list: 200 - 250 < 200, nothing trimmed, all listed.
  for (int i = 0; i < 250; ++i) dlg->AddAlarmEntry(Record(10, 1, u"More"), u"Gate");
  dlg->OnAlarmEntries();
  EXPECT_EQ(dlg->List().GetItemCount(), 300);
  dlg->ClearAlarms();
  EXPECT_EQ(dlg->List().GetItemCount(), 0);
  // The posted messages find nothing more to list.
  ASSERT_TRUE(Until([] { return true; }));
  QApplication::processEvents();
  EXPECT_EQ(dlg->List().GetItemCount(), 0);
}

TEST_F(AlarmWindow, AlarmRecordingFollowsTheEventAndTheSetting) {
  struct Case {
    int event, channel, param;
    bool record_on;
    std::vector<int> recorded;
  } cases[] = {
      {10, 2, 0, true, {2}},       {13, 3, 0, true, {3}},      {12, 2, 0, true, {}},
      {11, 3, 0x9, true, {1, 4}},  {11, 3, 0, true, {}},       {10, 2, 0, false, {}},
      {11, 1, int(0x80000001u), true, {1, 32}},  // every bit is handed on; the device bounds it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event * 100 + c.param);
    records.clear();
    maps.clear();
    settings.alarm_record = c.record_on ? 1 : 0;
    dlg->AddAlarmEntry(Record(c.event, c.channel, u"Gate->x", c.param), u"Gate");
    dlg->OnAlarmEntries();
    std::vector<int> got;
    for (const Call& r : records) {
      EXPECT_EQ(r.server, u"Gate");
      got.push_back(r.channel);
    }
    EXPECT_EQ(got, c.recorded);
    EXPECT_EQ(maps, (std::vector<Call>{{c.event, u"Gate", c.channel}}));
  }
}

TEST_F(AlarmWindow, TheChannelsSoundLoopsUntilTheClearTime) {
  const auto one = MakeWave("one.wav", 440), two = MakeWave("two.wav", 1000);
  VX_NEED_ORACLE(!one.empty() && !two.empty(), "sox");
  settings.play_sound = 1;
  settings.sound_files[0] = Narrow16(folder_ + "one.wav");
  settings.sound_files[1] = Narrow16(folder_ + "two.wav");
  settings.alarm_autoclear = 0;
  dlg->AddAlarmEntry(Record(10, 2, u"Gate->Cam2"), u"Gate");
  dlg->OnAlarmEntries();
  EXPECT_EQ(dlg->PlayingFile(), settings.sound_files[1]);
  // Played whole and again from its start: looping.
  const auto played = sound.Advance(vx::u32(two.size() + 200));
  ASSERT_EQ(played.size(), two.size() + 200);
  EXPECT_TRUE(std::equal(two.begin(), two.end(), played.begin()));
  EXPECT_TRUE(std::equal(two.begin(), two.begin() + 200, played.begin() + long(two.size())));
  // Channel 5, and an event without a channel's sound: the first file.
  for (const auto& [event, channel] : {std::pair{10, 5}, std::pair{14, 2}}) {
    dlg->AddAlarmEntry(Record(event, channel, u"Gate->Cam5"), u"Gate");
    dlg->OnAlarmEntries();
    EXPECT_EQ(dlg->PlayingFile(), settings.sound_files[0]);
    const auto p = sound.Advance(vx::u32(one.size()));
    EXPECT_TRUE(std::equal(one.begin(), one.end(), p.begin()));
  }
  // An empty name stops the sound and plays nothing.
  settings.sound_files[1].clear();
  dlg->AddAlarmEntry(Record(10, 2, u"Gate->Cam2"), u"Gate");
  dlg->OnAlarmEntries();
  EXPECT_EQ(dlg->PlayingFile(), u"");
  // "Alarm cleartime" ends the loop.
  settings.sound_files[1] = Narrow16(folder_ + "two.wav");
  settings.alarm_autoclear = 1;
  settings.alarm_cleartime = 1;
  dlg->AddAlarmEntry(Record(10, 2, u"Gate->Cam2"), u"Gate");
  dlg->OnAlarmEntries();
  EXPECT_EQ(dlg->PlayingFile(), settings.sound_files[1]);
  EXPECT_TRUE(Until([&] { return dlg->PlayingFile().empty(); }, 10000));
  // Clear Alarm stops it too.
  settings.alarm_autoclear = 0;
  dlg->AddAlarmEntry(Record(10, 1, u"Gate->Cam1"), u"Gate");
  dlg->OnAlarmEntries();
  EXPECT_EQ(dlg->PlayingFile(), settings.sound_files[0]);
  dlg->ClearAlarms();
  EXPECT_EQ(dlg->PlayingFile(), u"");
}

// The same loop on the sound device itself, SDL's disk driver writing what it plays to a file:
// the file holds the sound whole, twice in a row, and nothing once Clear Alarm stopped it.
TEST_F(AlarmWindow, TheLoopReachesTheSoundDeviceInSdlsDiskDriver) {
  const auto two = MakeWave("two.wav", 1000);
  VX_NEED_ORACLE(!two.empty(), "sox");
  const std::string out = folder_ + "played.raw";
  // Before SDL's audio comes up in this process (the fixture's window has the fake output).
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
  AlarmReactions r;
  r.settings = [this] { return settings; };
  settings.play_sound = 1;
  settings.alarm_autoclear = 0;
  settings.sound_files[1] = Narrow16(folder_ + "two.wav");
  auto heard = std::make_unique<CAlarmInfoDlg>(std::move(r));
  ASSERT_TRUE(heard->Create(nullptr));
  heard->AddAlarmEntry(Record(10, 2, u"Gate->Cam2"), u"Gate");
  heard->OnAlarmEntries();
  ASSERT_EQ(heard->PlayingFile(), settings.sound_files[1]) << "no sound device in SDL's disk driver";
  auto written = [&] {
    std::error_code e;
    const auto n = std::filesystem::file_size(out, e);
    return e ? 0 : n;
  };
  // Three loops and a stdio buffer: two whole ones are on disk.
  ASSERT_TRUE(Until([&] { return written() >= 3 * two.size() + 4096; }, 30000)) << written();
  heard->ClearAlarms();
  EXPECT_EQ(heard->PlayingFile(), u"");
  heard.reset();  // closes the device: the file is complete
  std::ifstream in(out, std::ios::binary);
  const std::vector<vx::u8> played((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto first = std::search(played.begin(), played.end(), two.begin(), two.end());
  ASSERT_NE(first, played.end()) << "the sound is not among the " << played.size() << " bytes played";
  const auto second = first + long(two.size());
  ASSERT_LE(second + long(two.size()), played.end());
  EXPECT_TRUE(std::equal(two.begin(), two.end(), second)) << "played again from its start";
}

// The window system's drawing of the alarm window with rows (kept as alarm_window.png).
TEST_F(AlarmWindow, AGrabShowsItsRows) {
  for (int channel : {1, 2, 3}) {
    dlg->AddAlarmEntry(Record(10, channel, u"Gate->Cam" + Narrow16(std::to_string(channel))), u"Gate");
    dlg->OnAlarmEntries();
  }
  dlg->ShowWindow(vx::ui::SW_SHOW);
  QWidget* window = dlg->GetWidget();
  const QImage shot = GrabWindow(window, "alarm_window");
  ASSERT_EQ(shot.size(), window->size());
  EXPECT_TRUE(ShowsWidget(shot, window, dlg->List().GetWidget()));
  // The rows are drawn: the list is not one colour.
  const QImage list = dlg->List().GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  std::set<QRgb> colours;
  for (int y = 0; y < list.height(); y += 2)
    for (int x = 0; x < list.width(); x += 2) colours.insert(list.pixel(x, y));
  EXPECT_GT(colours.size(), 2u);
  dlg->ShowWindow(vx::ui::SW_HIDE);
}

// ---- end to end ------------------------------------------------------------------------------

std::string Hex(const std::vector<vx::u8>& bytes) {
  std::string out;
  for (vx::u8 b : bytes) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return out;
}

class ShellAlarms : public ShellFixture {
 protected:
  // The mail server's arguments: a plain one taking the gate's account unless given.
  explicit ShellAlarms(std::vector<std::string> smtp_args = {"--mode", "plain", "--prompts", "username",
                                                             "--user", "alarm", "--password", "secret"})
      : smtp{"smtp_peer.py", std::move(smtp_args)} {}
  // Servers after the gate.
  virtual void AddServers(TestHome&) {}
  void SetUp() override {
    ShellFixture::SetUp();
    ASSERT_TRUE(sim.running());
    ASSERT_TRUE(sim.Steer(vx::sim::StreamOrder(devices::testing::ClipFolder() + "/stream.h264", 40, 1000)));
    ASSERT_TRUE(smtp.running());
    std::filesystem::create_directories(folder_ + "disk_D");
    std::ofstream(folder_ + vx::kRecordDiskMapFile) << "[Disks]\nD=" << folder_ << "disk_D\n";
    vx::SetRecordDriveSpaceHookForTesting([](char, const std::string&, vx::u64& f, vx::u64& t) {
      f = t = vx::u64(100000) << 20;
      return true;
    });
    TestServer s;
    s.name = "Gate";
    s.port = sim.Port();
    TestHome home;
    home.servers = {s};
    AddServers(home);
    MakeHome(home);
    vx::ui::CIniFile ini((folder_ + "LocalSet.ini").c_str());
    ini.WriteString("DISKSET", "SelDisks", "D");
    ini.WriteInt("ALARMSET", "Play sound", 0);
    ini.WriteInt("ALARMSET", "Popup dialog", 1);
    ini.WriteInt("ALARMSET", "Alarm record", 1);
    ini.WriteInt("ALARMSET", "Send email", 1);
    // The gate's mails: motion only, plain text to the loopback server.
    devices::ClientStores stores(folder_, devices::OpenStoresKey(folder_, nullptr));
    devices::EmailSetRecord mail{};
    std::memcpy(mail.server_id, ServerId(0).data(), 32);
    devices::SetFieldText(mail.smtp_server, 32, u"127.0.0.1");
    devices::SetFieldText(mail.smtp_user, 32, u"alarm");
    devices::SetFieldText(mail.sender, 32, u"gate@site.example");
    devices::SetFieldText(mail.recipient, 32, u"guard@site.example");
    devices::SetFieldText(mail.title, 32, u"Gate alarm");
    ASSERT_TRUE(stores.SetPassword(mail, u"secret"));
    mail.events = 1;
    mail.security = devices::kMailPlain;
    mail.port = vx::u16(smtp.Port());
    ASSERT_TRUE(stores.WriteEmailSets({mail}));
  }
  void TearDown() override {
    vx::SetRecordDriveSpaceHookForTesting({});
    ShellFixture::TearDown();
  }
  bool Send(vx::u32 sub, vx::u16 number) {
    std::vector<vx::u8> payload(16 + 8, 0);
    const vx::u32 head[4] = {0, 0x101F5, 0, 0};
    std::memcpy(payload.data(), head, 16);
    std::memcpy(payload.data() + 16, &sub, 4);
    std::memcpy(payload.data() + 20, &number, 2);
    return sim.Steer(R"({"cmd":"send","command":32785,"payload":")" + Hex(payload) + R"("})");
  }
  std::vector<std::string> LogLines() {
    const std::string out = vx::testing::CommandOutputIfOk(std::string(vx::sim::PythonInterpreter()) + " " +
                                                           vx::sim::ToolPath("vexalog.py") + " '" + folder_ + "Log/'");
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < out.size()) {
      const std::size_t end = out.find('\n', at);
      lines.push_back(out.substr(at, end == std::string::npos ? std::string::npos : end - at));
      if (end == std::string::npos) break;
      at = end + 1;
    }
    return lines;
  }
  int VideoPackets(const std::string& file) {
    const std::string out = vx::testing::CommandOutputIfOk(
        "ffprobe -v error -select_streams v -count_packets -show_entries stream=nb_read_packets -of csv=p=0 '" + file + "'");
    return std::atoi(out.c_str());
  }

  vx::sim::PySimulator sim{"devsim.py"};
  vx::sim::PySimulator smtp;
};

TEST_F(ShellAlarms, DeviceAlarmsReachTheListTheLogTheRecorderAndTheMail) {
  VX_NEED_ORACLE(std::system("ffprobe -version >/dev/null 2>&1") == 0, "ffprobe");
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] {
      for (int i = 0; i < 4; ++i)
        if (!dlg.Wall().Entry(i).open) return false;
      return true;
    }));
    auto device = dlg.Tree().GetNodeDevice(dlg.Wall().Entry(0).node);
    ASSERT_TRUE(device && device->LoggedIn());
    CAlarmInfoDlg* window = dlg.AlarmWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->IsWindowVisible());
    dlg.UpdateButtonsForPane(dlg.Wall().Selected());
    EXPECT_TRUE(dlg.Button(910)->IsWindowEnabled());
    // Alarm input 3 links channels 1 and 4: a get of 0x10041 answers the last set of 0x10040.
    std::vector<vx::u8> input(196, 0);
    input[8] = 0x09;
    ASSERT_EQ(device->SetServerParam(0x10040, 3, input.data(), int(input.size())), 0);
    ASSERT_TRUE(Send(0x1002, 1));  // motion, channel 2
    ASSERT_TRUE(Send(0x1001, 1));  // video lost
    ASSERT_TRUE(Send(0x1004, 1));  // video cover
    ASSERT_TRUE(Send(0x1003, 3));  // alarm input 3
    ASSERT_TRUE(Until([&] { return window->List().GetItemCount() == 4; }));
    EXPECT_TRUE(window->IsWindowVisible());  // "Popup dialog"
    const std::u16string row = window->List().GetItemText(0, 0);
    EXPECT_EQ(row.substr(20), u"  Gate->Camera 02:" + vx::ui::GetLangText(255)) << vx::WideToUtf8(row);
    EXPECT_EQ(row[4], u'-');
    EXPECT_EQ(row[10], u'(');
    // Alarm recordings of channel 2 (motion, cover) and of 1 and 4 (the input's links), none of 3.
    for (int ch : {1, 0, 3})
      ASSERT_TRUE(Until([&] { return Recording(*device, ch) && !dlg.Recorder()->CurrentFile(*device, ch).empty(); }))
          << ch;
    EXPECT_FALSE(Recording(*device, 2));
    // The motion alarm's mail.
    const auto mails = smtp.WaitForLog({"\"event\": \"mail\""}, 1, 20000);
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_NE(vx::sim::FromHex(vx::sim::JsonString(mails[0], "content")).find("Gate alarm"), std::string::npos);
    // Alarm watch off: no motion row for channel 3; parameter 0 records nothing.
    device->Channel(2).alarm_watch.store(0);
    ASSERT_TRUE(Send(0x1002, 2));
    ASSERT_TRUE(Send(0x1003, 0));  // input 0 links nothing
    ASSERT_TRUE(Until([&] { return window->List().GetItemCount() == 5; }));
    dlg.Alarms().RecordChannel(u"Nobody", 3);  // a server name without a node
    EXPECT_FALSE(Recording(*device, 2));
    EXPECT_NE(window->List().GetItemText(4, 0).find(vx::ui::GetLangText(256)), std::u16string::npos);
    // Clear Alarm empties the list; the recordings run on.
    dlg.SendMessage(vx::ui::kBitmapButtonUp, 910, 0);
    EXPECT_EQ(window->List().GetItemCount(), 0);
    // The pre-record window follows [ALARMSET] as saved; 0 with "Alarm record" off.
    vx::ui::CIniFile ini((folder_ + "LocalSet.ini").c_str());
    ini.WriteInt("ALARMSET", "Prerecord time", 30);
    dlg.ApplyPrerecordToDevices();
    EXPECT_EQ(dlg.Recorder()->Buffer(*device, 2)->Window(), 30u);
    ini.WriteInt("ALARMSET", "Alarm record", 0);
    dlg.ApplyPrerecordToDevices();
    EXPECT_EQ(dlg.Recorder()->Buffer(*device, 2)->Window(), 0u);
    // The current file: a slow player may cut the first one when it learns the picture size.
    ASSERT_TRUE(Until([&] { return SizeOf(dlg.Recorder()->CurrentFile(*device, 1)) > 40000; }));
    EXPECT_TRUE(dlg.Workers().Threads().Running());
    dlg.close_without_asking = true;
    Close(dlg);
    EXPECT_FALSE(dlg.Workers().Threads().Running());
  });
  // Type 2 records 10, 12, 13, 11 in that order, then 11 for input 0.
  std::vector<std::string> alarms;
  for (const std::string& line : LogLines())
    if (line.find("type=2 ") != std::string::npos) alarms.push_back(line.substr(line.find("event=")));
  ASSERT_GE(alarms.size(), 5u);
  for (const auto& [i, event] : {std::pair{0, 10}, {1, 12}, {2, 13}, {3, 11}, {4, 11}})
    EXPECT_EQ(alarms[std::size_t(i)].rfind("event=" + std::to_string(event) + " ", 0), 0u) << alarms[std::size_t(i)];
  // Files of channels 1, 2 and 4 only, each read by ffprobe.
  std::set<std::string> channels;
  for (const std::string& f : RecordFiles(folder_ + "disk_D")) {
    channels.insert(std::filesystem::path(f).parent_path().parent_path().filename().string());
    if (SizeOf(f) > 40000) { EXPECT_GT(VideoPackets(f), 0) << f; }
  }
  EXPECT_EQ(channels, (std::set<std::string>{"CH_01", "CH_02", "CH_04"}));
}

// The group setup renames the gate while its device runs: the device keeps going under the new
// name, so an alarm's row, its recording (found by the server's name) and its folder say "Door".
TEST_F(ShellAlarms, ARenamedServersAlarmsRecordAndShowUnderTheNewName) {
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.Wall().Entry(0).open && dlg.Wall().Entry(1).open; }));
    auto device = dlg.Tree().GetNodeDevice(dlg.Wall().Entry(0).node);
    ASSERT_TRUE(device && device->LoggedIn());
    auto records = dlg.Stores().ReadServers().records;
    for (auto& r : records)
      if (r.kind == devices::kKindServer && devices::FieldText(r.name, 18) == u"Gate") devices::SetFieldText(r.name, 18, u"Door");
    ASSERT_TRUE(dlg.Stores().WriteServers(records));
    dlg.ReloadDeviceTree();
    ASSERT_EQ(dlg.Tree().GetNodeDevice(dlg.Wall().Entry(0).node), device);
    CAlarmInfoDlg* window = dlg.AlarmWindow();
    ASSERT_TRUE(Send(0x1002, 1));  // motion, channel 2
    ASSERT_TRUE(Until([&] { return window->List().GetItemCount() == 1; }));
    const std::u16string row = window->List().GetItemText(0, 0);
    EXPECT_NE(row.find(u"  Door->Camera 02:"), std::u16string::npos) << vx::WideToUtf8(row);
    ASSERT_TRUE(Until([&] { return Recording(*device, 1) && !dlg.Recorder()->CurrentFile(*device, 1).empty(); }));
    const std::filesystem::path file = dlg.Recorder()->CurrentFile(*device, 1);
    EXPECT_EQ(file.parent_path().parent_path().parent_path().filename(), "Door") << file;
    dlg.close_without_asking = true;
    Close(dlg);
  });
}

// A channel whose data stop, inside the running client: the devices on a virtual clock, the
// pane watch on a stepped one. Nothing at 60,000 ms without data; past it one event 16 and a
// reconnect; no repeat while it stays silent; once data flow again, the reconnected pane open
// and one event 17.
// One pane: the channels of a device share its frozen clock, so only the watched one may stall.
// The map's side of an alarm: the gate's camera 2 on a scene, "Popup map", "Alarm video" and
// SwitchMap set.
class ShellMapAlarms : public ShellAlarms {
 protected:
  void SetUp() override {
    ShellAlarms::SetUp();
    vx::ui::CIniFile ini((folder_ + "LocalSet.ini").c_str());
    ini.WriteInt("ALARMSET", "Popup map", 1);
    ini.WriteInt("ALARMSET", "Alarm video", 1);
    vx::ui::CIniFile map_set((folder_ + "MapSet.ini").c_str());
    map_set.WriteInt("GENERIC", "SwitchMap", 1);
    devices::ClientStores stores(folder_, devices::OpenStoresKey(folder_, nullptr));
    auto entry = [](vx::u32 kind, char id, char parent, const char16_t* name, vx::u32 index) {
      devices::ElecMapRecord r{};
      r.kind = kind;
      std::memset(r.id, id, 32);
      if (parent) std::memset(r.parent_id, parent, 32);
      if (kind != devices::kMapScene) {
        std::memcpy(r.group_id, "G0000000000000000000000000000001", 32);
        std::memcpy(r.server_id, ServerId(0).data(), 32);
      }
      devices::SetFieldText(r.name, 18, name);
      r.index = index;
      r.x = r.y = 40;
      r.encoding = 1;
      return r;
    };
    ASSERT_TRUE(stores.WriteElecMaps({entry(devices::kMapScene, 'S', 0, u"Yard", 0),
                                      entry(devices::kMapScene, 'T', 0, u"Gatehouse", 0),
                                      entry(devices::kMapCamera, 'c', 'T', u"Camera 02", 1)}));
    elec_map::RegisterElecMap();
  }
  void TearDown() override {
    app_windows::Windows() = {};
    ShellAlarms::TearDown();
  }
  // The shown map dialogs of a template.
  static std::vector<vx::ui::CRTDialog*> Shown(const char* name) {
    std::vector<vx::ui::CRTDialog*> out;
    for (vx::ui::CRTDialog* d : vx::ui::CRTDialog::LiveDialogs())
      if (d->GetTemplateName() == name && d->IsWindowVisible()) out.push_back(d);
    return out;
  }
  template <class T>
  static T* Find(vx::ui::CWnd* w) {
    if (auto* t = dynamic_cast<T*>(w)) return t;
    for (vx::ui::CWnd* c : w->GetChildren())
      if (T* t = Find<T>(c)) return t;
    return nullptr;
  }
};

TEST_F(ShellMapAlarms, AMotionAlarmOnChannel2BringsUpItsSceneAndItsLivePopup) {
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.LoggedIn() && dlg.Wall().Entry(1).open; }));
    ASSERT_NE(dlg.ElecMap(), nullptr);
    EXPECT_TRUE(Shown("IDD_ELECMAP_DLG").empty()) << "hidden until an alarm";
    ASSERT_TRUE(Send(0x1002, 1));  // motion, channel 2
    ASSERT_TRUE(Until([&] { return !Shown("IDD_ELECMAP_DLG").empty() && !Shown("IDD_DIALOG_VIDEO").empty(); }));
    // The scene tree selects the camera, so its scene is shown.
    auto* tree = Find<vx::ui::CTreeCtrl>(Shown("IDD_ELECMAP_DLG")[0]);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->GetItemText(tree->GetSelectedItem()), u"Site:Gate:Camera 02");
    EXPECT_EQ(tree->GetItemText(tree->GetParentItem(tree->GetSelectedItem())), u"Gatehouse");
    // The pop-up opens the channel through the device and shows its video.
    vx::ui::CRTDialog* popup = Shown("IDD_DIALOG_VIDEO")[0];
    EXPECT_EQ(popup->GetWindowText(), u"Site:Gate:Camera 02");
    auto* video = Find<vx::ui::VideoWnd>(popup);
    ASSERT_NE(video, nullptr);
    ASSERT_TRUE(Until([&] { return video->presenter() && video->presenter()->PresentCount() >= 5; }))
        << "the live pictures reach the pop-up";
    // A reload of the scene tree leaves the pop-up showing its camera.
    dlg.ElecMap()->LoadSceneTree();
    const int before = video->presenter()->PresentCount();
    ASSERT_TRUE(Until([&] { return video->presenter()->PresentCount() > before + 3; }));
    EXPECT_TRUE(popup->IsWindowVisible());
    popup->SendMessage(vx::ui::WM_CLOSE);
    EXPECT_FALSE(popup->IsWindowVisible());
    dlg.close_without_asking = true;
    Close(dlg);
  });
}

// The pop-up shows the camera's picture as ffmpeg decodes the same clip, at the pop-up's own
// size (no scaling between them).
TEST_F(ShellMapAlarms, ThePopupShowsTheCamerasPictureAsFfmpegDecodesIt) {
  const std::string clip = StillClip("smptebars", 352, 288, true);  // the pop-up's video size
  ASSERT_TRUE(sim.Steer(vx::sim::StreamOrder(clip, 40, 100000)));
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.LoggedIn() && dlg.Wall().Entry(1).open; }));
    ASSERT_TRUE(Send(0x1002, 1));  // motion, channel 2
    ASSERT_TRUE(Until([&] { return !Shown("IDD_DIALOG_VIDEO").empty(); }));
    auto* video = Find<vx::ui::VideoWnd>(Shown("IDD_DIALOG_VIDEO")[0]);
    ASSERT_NE(video, nullptr);
    ASSERT_TRUE(Until([&] { return video->presenter() && video->presenter()->PresentCount() >= 3; }));
    QApplication::processEvents();
    const QImage shown = video->GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(352, 288));
    const double psnr = vx::ui::testing::Psnr(shown, Reference(clip, shown.width(), shown.height()), 0);
    std::printf("pop-up against ffmpeg: %.2f dB\n", psnr);
    EXPECT_GE(psnr, 35.0);
    dlg.close_without_asking = true;
    Close(dlg);
  });
}

// The scene tree names the devices of the tree of the login: a re-login after the gate was
// renamed shows the new name without Show Electronic Map.
TEST_F(ShellMapAlarms, AReloginShowsTheScenesWithTheNamesOfItsDeviceTree) {
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.LoggedIn() && dlg.Wall().Entry(0).open; }));
    vx::ui::CTreeCtrl* view_tree = nullptr;
    for (vx::ui::CRTDialog* d : vx::ui::CRTDialog::LiveDialogs())
      if (d->GetTemplateName() == "IDD_ELECMAP_DLG") view_tree = Find<vx::ui::CTreeCtrl>(d);
    ASSERT_NE(view_tree, nullptr);
    auto camera_label = [&] {
      vx::ui::CTreeCtrl& tree = *view_tree;
      for (auto scene = tree.GetChildItem(tree.GetRootItem()); scene; scene = tree.GetNextSiblingItem(scene))
        if (auto camera = tree.GetChildItem(scene)) return tree.GetItemText(camera);
      return std::u16string();
    };
    EXPECT_EQ(camera_label(), u"Site:Gate:Camera 02");
    devices::ClientStores stores(folder_, devices::OpenStoresKey(folder_, nullptr));
    auto servers = stores.ReadServers();
    ASSERT_FALSE(servers.damaged);
    for (auto& r : servers.records)
      if (r.kind == devices::kKindServer) devices::SetFieldText(r.name, 18, u"North gate");
    ASSERT_TRUE(stores.WriteServers(servers.records));
    login_tries_ = {{u"operator", u"Op-pass-1", u"", -1, 1}, {u"operator", u"Op-pass-1"}};
    Close(dlg);
    ASSERT_TRUE(dlg.LoggedIn());
    EXPECT_EQ(camera_label(), u"Site:North gate:Camera 02");
    EXPECT_TRUE(Shown("IDD_ELECMAP_DLG").empty());
    dlg.close_without_asking = true;
    Close(dlg);
  });
}

class ShellStall : public ShellAlarms {
 protected:
  void AddServers(TestHome& home) override { home.panes_filled = 1; }
};

TEST_F(ShellStall, AStalledChannelGivesOneEvent16AndAReconnectAndNoRepeat) {
  vx::VirtualClock device_clock{1000};
  devices::testing::SteppedClock panes;
  adjust_options = [&](ShellOptions& o) {
    o.device_clock = &device_clock;
    o.worker_clocks.panes = &panes;
  };
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.Wall().Entry(0).open; }));
    // The log's records of the event (tests/sim/vexalog.py reads them).
    auto rows = [&](int event) {
      int n = 0;
      for (const std::string& line : LogLines())
        n += line.find("type=2 ") != std::string::npos &&
             line.find("event=" + std::to_string(event) + " ") != std::string::npos;
      return n;
    };
    // One pane pass over the panes as they are now (the clock's second publishes them), its
    // alarm rows listed.
    auto pass = [&] {
      dlg.OnTimer(kTimerClock);
      EXPECT_EQ(panes.WaitSleeper(), shell_workers::kPanePassMs);
      panes.Step();
      EXPECT_EQ(panes.WaitSleeper(), shell_workers::kPanePassMs);
    };
    const std::size_t logins = sim.LogWith({"\"event\":\"login\""}).size();
    ASSERT_TRUE(sim.Steer(R"({"cmd":"stream","paused":[0]})"));
    ASSERT_FALSE(sim.WaitForLog({"\"event\":\"stream_paused\"", "\"channel\":0"}, 1, 20000).empty());
    // Every data time is the frozen clock's; a packet still on its way stamps the same.
    device_clock.Advance(60000);
    pass();
    EXPECT_EQ(rows(16), 0) << "60,000 ms is not yet a stall";
    // Past it (a late packet after the move puts it one pass later, never earlier).
    for (int tries = 0; tries < 3 && rows(16) == 0; ++tries) {
      device_clock.Advance(60001);
      pass();
    }
    EXPECT_EQ(rows(16), 1);
    EXPECT_FALSE(sim.WaitForLog({"\"event\":\"login\""}, logins + 1, 30000).size() <= logins)
        << "the stalled device logs in again";
    // The reconnect over: once its messages are all handled the pane has its channel again,
    // still silent.
    const auto device = dlg.Tree().DeviceOf(dlg.Wall().Entry(0).node);
    ASSERT_TRUE(device);
    ASSERT_TRUE(Until([&] { return !device->ConnectThreadRunning(); }));
    // What the ended thread posted to the main window; the panes pass theirs on after it.
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(Until([&] { return dlg.Wall().Entry(0).open; }, 20000));
    const int channel = dlg.Wall().Entry(0).channel;
    pass();
    EXPECT_EQ(rows(17), 0) << "the reopen is no data";
    device_clock.Advance(120000);
    pass();
    EXPECT_EQ(rows(16), 1) << "no repeat while it stays silent";
    EXPECT_EQ(rows(17), 0);
    // Data again: one pass after the first packet logs event 17.
    ASSERT_TRUE(sim.Steer(R"({"cmd":"stream","paused":[]})"));
    ASSERT_TRUE(Until([&] { return device->StreamDataSinceOpen(channel); }, 20000));
    pass();
    EXPECT_EQ(rows(17), 1);
    dlg.close_without_asking = true;
    Close(dlg);
  });
}

// Closing under load: ten devices logged in, one of them a listener that accepts and never
// answers, and an alarm mail in flight to a server that never greets. The window ends within
// 5 s of the quit dialog's OK, in the built order.
class ShellShutdown : public ShellAlarms {
 protected:
  ShellShutdown() : ShellAlarms({"--mode", "raw", "--script", R"({"greeting": null, "answers": []})"}) {}
  void AddServers(TestHome& home) override {
    for (int i = 0; i < 8; ++i) {
      more.push_back(std::make_unique<vx::sim::PySimulator>("devsim.py"));
      TestServer s;
      s.name = "dev" + std::to_string(i);
      s.port = more.back()->Port();
      home.servers.push_back(s);
    }
    TestServer silent;
    silent.name = "silent";
    silent.port = vx::LocalPort(listener);
    home.servers.push_back(silent);
  }
  void TearDown() override {
    ShellAlarms::TearDown();
    vx::CloseSocket(listener);
  }
  int listener = vx::ListenTcp(vx::testing::Loopback(), 0, 16);
  std::vector<std::unique_ptr<vx::sim::PySimulator>> more;
};

TEST_F(ShellShutdown, TenDevicesOneSilentAndAMailInFlightEndWithinFiveSeconds) {
  ASSERT_NE(listener, vx::kNoSocket);
  for (const auto& m : more) ASSERT_TRUE(m->running());
  std::chrono::steady_clock::time_point asked;
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] {
      for (int i = 0; i < 4; ++i)
        if (!dlg.Wall().Entry(i).open) return false;
      return true;
    }));
    // The other devsim devices logged in; the silent one still waits for its answer.
    for (const auto& m : more) ASSERT_FALSE(m->WaitForLog({"\"event\":\"login\""}, 1, 60000).empty());
    ASSERT_TRUE(Send(0x1002, 1));  // motion on channel 2: the gate's mail
    ASSERT_FALSE(smtp.WaitForLog({"\"event\": \"accepted\""}, 1, 60000).empty()) << "the mail is under way";
    dlg.close_without_asking = false;
    login_tries_ = {{u"operator", u"Op-pass-1", u"", -1, 0}};
    asked = std::chrono::steady_clock::now();
    Close(dlg);
  });
  const auto took_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count();
  std::printf("closed in %lld ms\n", static_cast<long long>(took_ms));
  EXPECT_LT(took_ms, 5000);
  const std::vector<std::string> lines = TraceLines();
  std::vector<std::string> closing;
  const auto from = std::find(lines.begin(), lines.end(), "close.quit_dialog");
  ASSERT_NE(from, lines.end());
  closing.assign(from + 1, lines.end());
  std::vector<std::string> want = kClosing;
  want.push_back("close.end");
  EXPECT_EQ(closing, want);
}

}  // namespace
}  // namespace shell::testing
