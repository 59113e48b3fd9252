// The remote files work end to end: a recording of the device simulator found, played to its
// end, captured and downloaded through the network library; a record server's found and
// downloaded through the window itself. ffmpeg reads the downloads, ImageMagick the capture and
// Python's struct the Index entries.
#include <gtest/gtest.h>

#include <chrono>

#include <QApplication>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client_base/lang_file.h"
#include "command_output.h"
#include "devices/device_factory.h"
#include "devices/stores.h"
#include "devices/vault_device.h"
#include "devices/vexa_device.h"
#include "framemd5.h"
#include "oracle_tool.h"
#include "grab_window.h"
#include "process_events_until.h"
#include "recording/record_folders.h"
#include "recording_presenter.h"
#include "recording_window.h"
#include "remote_play_dlg.h"
#include "session_driver.h"
#include "settings/local_settings.h"
#include "sim_process.h"
#include "skin_home.h"
#include "stream_clips.h"
#include "stub_main_window.h"
#include "temp_folder.h"
#include "test_device.h"
#include "vx/code_page.h"

namespace local_files {
namespace {

using namespace vx::ui;
using vx::testing::CommandOutput;
using vx::testing::FrameMd5;

// Splits at newlines without keeping them. A newline at the end adds no empty last line, and empty
// text gives an empty vector, so the size of the result can be compared with a number of entries.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A folder's Index as Python's struct reads it, an entry a line.
std::vector<std::string> IndexEntries(const std::string& folder) {
  // VX_INDEX_READER is a string literal joined to its neighbours by the preprocessor's macro
  // expansion and literal concatenation. The quotes keep a folder name with spaces one argument.
  return Lines(CommandOutput(std::string(vx::sim::PythonInterpreter()) + " " VX_INDEX_READER " '" +
                             folder + "'"));
}

// Gives each test a temporary folder that stands for recording disk D, while the skin home,
// language and dialog template are set up once for the suite. Tests look for captures and
// downloads below disk_.
class RemoteLive : public ::testing::Test {
 protected:
  static inline std::filesystem::path home_;
  static void SetUpTestSuite() {
    home_ = vx::ui::testing::MakeSkinHome("client/local/files_live");
    GlobalLangFile().Load(vx::ui::testing::GrabLanguageFile(VX_ENGLISH_FILE).c_str());
    RegisterRemotePlayTemplate();
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(home_); }
  void SetUp() override {
    ASSERT_FALSE(vx::sim::ClipDir().empty());
    // Starts as a failure, so only a status written by the command itself can turn it into 0.
    int status = 1;
    CommandOutput("command -v ffmpeg identify", &status);
    VX_NEED_ORACLE(status == 0, "ffmpeg and ImageMagick's identify");
    disk_ = folder_.Path() + "/D";
    std::filesystem::create_directories(disk_);
    // The stream is a temporary that closes at the end of this statement, so the line that maps D
    // to the folder is on disk before SetSettings names that drive.
    std::ofstream((home_ / "RecordDisks.ini").string()) << "[Disks]\nD=" << disk_ << "\n";
    disks_.SetSettings("D", false);
  }
  static std::string Clip() { return vx::sim::ClipDir() + "/stream.h264"; }
  // The files under the disk whose names end in ext.
  std::vector<std::string> FilesEndingIn(const std::string& ext) {
    // The directory walk has no fixed order, so the tests first check that exactly one path came
    // back before they use it. A file named by the extension alone is left out by the size test.
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(disk_)) {
      const std::string path = e.path().string();
      if (e.is_regular_file() && path.size() > ext.size() &&
          path.compare(path.size() - ext.size(), ext.size(), ext) == 0)
        out.push_back(path);
    }
    return out;
  }

  vx::testing::TempFolder folder_;
  std::string disk_;
  recording::RecordDisks disks_;
  // Declared before host_, which is constructed with a reference to it; members are built in this
  // order and destroyed in reverse.
  vx::VirtualClock clock_;
  devices::testing::RecordingHost host_{clock_};
};

// Drives RemoteFilesSession without its window: the test itself makes the poll calls for search,
// end of play and download. The steps build on each other, since the row found first is the one
// played, captured and downloaded, and the stopped download relies on the file of the whole one
// being there.
TEST_F(RemoteLive, ADevicesRecordingPlaysToItsEndIsCapturedAndDownloadedWhole) {
  vx::sim::PySimulator sim{"devsim.py"};
  ASSERT_TRUE(sim.running());
  const std::string vxr = folder_.File("08-15-30.vxr");
  ASSERT_EQ(0, std::system((std::string(vx::sim::PythonInterpreter()) + " '" +
                            vx::sim::ToolPath("vxrgen.py") + "' --clip '" + Clip() +
                            "' --repeat 1 --out '" + vxr + "' > /dev/null").c_str()));
  const std::string remote = "/rec/ch0001/08-15-30.vxr";
  // Lists the recording on channel 0 for 15 December 2026 and tells the simulator which local file
  // to serve under the remote path.
  ASSERT_TRUE(sim.Steer(R"({"cmd":"files","recordings":[{"channel":0,"date":[2026,12,15],"path":")" +
                        remote + R"("}],"files":{")" + remote + R"(":")" + vxr + R"("}})"));
  const devices::VexaNetBinding* lib = devices::BindVexaNetClient(VX_NET_SDK_PATH);
  ASSERT_NE(nullptr, lib);
  devices::CVexaDevice device(*lib, host_, u"devsim", u"127.0.0.1", vx::u16(sim.Port()), false);
  device.SetLogin(u"admin", u"secret");

  vx::testing::RecordingWindow window;
  auto presenter = std::make_shared<vx::testing::RecordingPresenter>();
  // The session gets two windows: its own id goes to the constructor, while pictures go to this
  // one, whose presenter counts them and keeps the last.
  vx::testing::RecordingWindow video{presenter};
  RemoteFilesSession session(window.id(), &disks_);
  session.SetDevice(&device, u"devsim");
  session.SetVideoWindow(video.id());
  testing::WindowThread window_thread(session, window);
  // Wraps the wait with one limit for all steps. tick is optional and carries the poll a step
  // depends on, so a step without a poll passes none.
  auto until = [&](auto done, std::function<void()> tick = {}) {
    return window_thread.Until(done, tick, 60);
  };

  SearchRequest request;
  // The range runs from midnight to 23:59:00 on the 15th, which takes in the recording at
  // 08:15:30. The day of the week is left at 0.
  request.start = vx::SystemTime{2026, 12, 0, 15, 0, 0, 0, 0};
  request.end = vx::SystemTime{2026, 12, 0, 15, 23, 59, 0, 0};
  ASSERT_TRUE(session.Search(request));
  // The search reaches its final status through PollSearch, so it is called as the tick while
  // waiting.
  ASSERT_TRUE(until([](const RemoteView& v) { return v.status == u"search completed"; },
                    [&] { session.PollSearch(); }));
  ASSERT_EQ(1u, session.View().rows.size());
  // Copied, because the row's start time is needed again for the folder name long after the view
  // has moved on to playing and downloading.
  const RemoteFileRow row = session.View().rows[0];
  EXPECT_EQ(remote, row.name);
  EXPECT_EQ(8, row.start.wHour);
  EXPECT_EQ(15, row.start.wMinute);

  // Played, paused on a picture and captured, then played to its end.
  session.Play(0);
  // Playing alone is not enough: a picture must have been presented too, or the capture below
  // could be asked for before there is one.
  ASSERT_TRUE(until([&](const RemoteView& v) { return v.playing && presenter->PresentCount() > 0; }));
  session.PlayPause(0);
  ASSERT_TRUE(until([](const RemoteView& v) { return v.paused; }));
  session.Snapshot(0);
  // Snapshot may return before its file is written, so the folder is read only once the session
  // has settled.
  ASSERT_TRUE(until([&](const RemoteView&) { return session.Settled(); }));
  const auto captures = FilesEndingIn(".jpg");
  ASSERT_EQ(1u, captures.size());
  EXPECT_NE(std::string::npos, captures[0].find("/snapshot/")) << captures[0];
  EXPECT_EQ("JPEG 352 288", CommandOutput("identify -format '%m %w %h' '" + captures[0] + "'"));
  // Taken while paused, as the mark that the count must pass once play goes on.
  const int shown_when_paused = presenter->PresentCount();
  session.PlayPause(0);
  ASSERT_TRUE(until([](const RemoteView& v) { return !v.paused; }));
  // The end poll at its timer's pace: its grace is that many polls, and this loop turns at
  // every message.
  auto next_poll = std::chrono::steady_clock::now();
  // The first poll is due at once, since next_poll starts at the current time; each later one
  // waits kEndPollMs from the poll before it.
  ASSERT_TRUE(until([](const RemoteView& v) { return !v.playing; }, [&] {
    const auto now = std::chrono::steady_clock::now();
    if (now < next_poll) return;
    next_poll = now + std::chrono::milliseconds(RemoteFilesSession::kEndPollMs);
    session.PollEnd();
  }));
  // Played on to the end: the player may drop late pictures on a loaded machine (as designed),
  // so what counts is that pictures came after the pause, not how many.
  EXPECT_GT(presenter->PresentCount(), shown_when_paused);
  EXPECT_EQ(352, presenter->LastFrame().width);

  // A whole download: the clip's frames, one Index entry.
  session.Download(0);
  // The status reaches this text through PollDownload, so the wait has to keep polling.
  ASSERT_TRUE(until([](const RemoteView& v) { return v.status == u"download completed"; },
                    [&] { session.PollDownload(); }));
  // The folder is asked for with the recording's own start time, so the file belongs under 15
  // December 2026 whatever day the test runs.
  const std::string folder = recording::RecordDisks::ChannelFolder('D', row.start, u"devsim", 0,
                                                                   recording::FolderKind::kDownload);
  const std::string local = folder + "/08_15_30.asf";
  ASSERT_TRUE(std::filesystem::exists(local)) << ::testing::PrintToString(FilesEndingIn(".asf"));
  // The clip is a bare H.264 stream and the download an ASF file, so the bytes differ by design
  // and the hashes of the frames are compared instead.
  EXPECT_EQ(FrameMd5(Clip(), "h264"), FrameMd5(local));
  // The byte count comes from the file on disk, so this also checks that the Index agrees with
  // what was really written.
  const std::string entry = "08_15_30.asf devsim ch0 2026-12-15 08:15:30 first 00000000 bytes " +
                            std::to_string(std::filesystem::file_size(local)) +
                            " ms 34 mask FFFFFFFF";
  EXPECT_EQ(std::vector<std::string>{entry}, IndexEntries(folder));

  // Stopped while the device holds its reads: entered for the bytes it wrote.
  sim.ClearEvents();
  ASSERT_TRUE(sim.Steer(R"({"cmd":"files","hold_reads":true})"));
  session.Download(0);
  // rfind with position 0 tests for a prefix, as the text after the colon changes with progress.
  ASSERT_TRUE(until([](const RemoteView& v) { return v.status.rfind(u"downloading:", 0) == 0; }));
  // This event shows that the device has received a read which it now holds, so the stop below
  // happens in the middle of a transfer.
  ASSERT_FALSE(sim.NextEvent("file_read").empty());
  // The same call starts and stops: with a download running it ends it, and the status changes
  // before the call returns.
  session.Download(0);
  EXPECT_EQ(u"stopped by user!", session.View().status);
  // Settling is awaited before the reads are released, which shows that a stop does not depend on
  // the device answering.
  ASSERT_TRUE(until([&](const RemoteView&) { return session.Settled(); }));
  ASSERT_TRUE(sim.Steer(R"({"cmd":"files","release":true})"));
  session.Close();
  // The whole download already took 08_15_30.asf, so the second file of the same recording gets _1
  // and the first is not overwritten.
  const std::string part = folder + "/08_15_30_1.asf";
  ASSERT_TRUE(std::filesystem::exists(part));
  const auto entries = IndexEntries(folder);
  ASSERT_EQ(2u, entries.size());
  // The second download adds its entry after the first and leaves that one as it was.
  EXPECT_EQ(entry, entries[0]);
  // Only the start of the entry is compared, up to the word ms: how long the part lasts depends on
  // where the stop fell.
  EXPECT_EQ(0u, entries[1].find("08_15_30_1.asf devsim ch0 2026-12-15 08:15:30 first 00000000 bytes " +
                                std::to_string(std::filesystem::file_size(part)) + " ms "))
      << entries[1];
}

// The main window with one server "Gate" and record servers over the record client library.
class RecordServerMain final : public app_windows::testing::StubMainWindow {
 public:
  RecordServerMain(const std::string& folder, recording::RecordDisks* disks, devices::DeviceHost& host)
      : stores(folder, std::make_shared<devices::SecretBox>(devices::SecretKey{5})),
        file(folder, &stores),
        disks_(disks),
        host_(host) {
    // Value initialisation zeroes the record, so the fields not set here are empty.
    devices::ServerRecord server{};
    server.kind = devices::kKindServer;
    devices::SetFieldText(server.name, 18, u"Gate");
    // Added without a parent, so the server stands at the top level of the tree and not in a
    // group.
    node = tree.Add(nullptr, server);
    stores.SetLogSink([](const std::string&) {});
  }
  const settings::LocalSettingsFile* SettingsFile() override { return &file; }
  devices::ClientStores* Stores() override { return &stores; }
  recording::RecordDisks* RecordDisks() override { return disks_; }
  std::unique_ptr<devices::CDevice> MakeRecordServerDevice(const std::u16string& name,
                                                           const std::u16string& address,
                                                           vx::u16 port) override {
    // Only the vault library is bound, since the record server is the one device this window
    // makes.
    devices::AdapterBindings bindings;
    bindings.vault = devices::BindVaultClient(VX_VAULT_SDK_PATH);
    return devices::MakeRecordServerDevice(name, address, port, host_, bindings);
  }

  // Stands before file, whose constructor takes its address; the settings file uses it to protect
  // the password.
  devices::ClientStores stores;
  settings::LocalSettingsFile file;
  devices::ServerTree tree;
  app_windows::Node* node = nullptr;

 private:
  recording::RecordDisks* disks_;
  devices::DeviceHost& host_;
};

// Goes through the controls only: fields are typed, buttons clicked and results read from the list
// and status text. The window's own timers do the polling that the session test does by hand, so
// each wait has to run the event loop.
TEST_F(RemoteLive, TheWindowFindsPlaysAndDownloadsARecordServersRecording) {
  vx::sim::PySimulator vault{"vault_sim.py", {"--serve"}};
  ASSERT_TRUE(vault.running());
  const std::string remote = "/rec/Gate/ch01/09-30-00.asf";
  // The catalogue offers one file made of one clip, with the picture size given beside it.
  ASSERT_TRUE(vault.Steer(R"({"cmd":"catalogue","files":[{"name":")" + remote + R"(","clips":[[")" +
                          Clip() + R"(",352,288]]}]})"));
  // Declared before the dialog, which is built on a reference to it and so must be destroyed
  // first.
  RecordServerMain main(folder_.Path() + "/", &disks_, host_);
  CRemotePlayDlg dialog(main);
  dialog.SetServer(main.node);
  ASSERT_TRUE(dialog.Create(nullptr));
  dialog.ShowWindow(SW_SHOW);
  auto click = [&](int id) { dialog.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); };
  auto status = [&] { return dialog.GetDlgItemText(CRemotePlayDlg::kStatus); };
  using vx::ui::testing::ProcessEventsUntil;

  // Setting the tick sends no click by itself; the message on the next line is what makes the
  // window react and open the server's fields.
  dialog.CheckDlgButton(CRemotePlayDlg::kUseServer, 1);
  click(CRemotePlayDlg::kUseServer);
  dialog.SetDlgItemText(CRemotePlayDlg::kServerIp, u"127.0.0.1");
  // The simulator's port is known only at run time, so it is asked for and typed in as text.
  dialog.SetDlgItemText(CRemotePlayDlg::kServerPort, vx::Utf8ToWide(std::to_string(vault.Port())));
  dialog.SetDlgItemText(CRemotePlayDlg::kServerUser, u"admin");
  dialog.SetDlgItemText(CRemotePlayDlg::kServerPassword, u"secret");
  click(CRemotePlayDlg::kSearch);
  ASSERT_TRUE(ProcessEventsUntil([&] { return status() == u"search completed"; }, 60000));
  ASSERT_EQ(1, dialog.Files().GetItemCount());
  EXPECT_EQ(vx::Utf8ToWide(remote), dialog.Files().GetItemText(0, 0));
  EXPECT_EQ(u"00:00:01", dialog.Files().GetItemText(0, 2));  // 49 gaps of 40 ms
  const auto logins = vault.LogWith({"\"event\":\"login\""});
  // Checked before back() is used on the list, which would be undefined on an empty one.
  ASSERT_FALSE(logins.empty());
  EXPECT_EQ("true", vx::sim::JsonText(logins.back(), "accepted"));
  EXPECT_EQ("admin", vx::sim::JsonString(logins.back(), "user"));
  // The password went to the server and into LocalSet.ini only in its protected form.
  std::ifstream in(main.file.Path());
  const std::string ini((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(std::string::npos, ini.find("[SEARCHSERVER]"));
  EXPECT_NE(std::string::npos, ini.find("127.0.0.1"));
  EXPECT_EQ(std::string::npos, ini.find("secret"));

  // Played in the window's video area to its end: the end poll gives the stop back.
  dialog.Files().SelectItem(0);
  click(CRemotePlayDlg::kPlay);
  // Play has to be seen running first; otherwise the next wait, for playing to be false, could be
  // met before it began.
  ASSERT_TRUE(ProcessEventsUntil([&] { return dialog.Session().View().playing; }, 60000));
  EXPECT_TRUE(dialog.GetDlgItem(CRemotePlayDlg::kStop)->IsWindowEnabled());
  ASSERT_TRUE(ProcessEventsUntil([&] { return !dialog.Session().View().playing; }, 60000));
  EXPECT_FALSE(dialog.GetDlgItem(CRemotePlayDlg::kStop)->IsWindowEnabled());

  click(CRemotePlayDlg::kDownload);
  ASSERT_TRUE(ProcessEventsUntil([&] { return status() == u"download completed"; }, 60000));
  const auto downloads = FilesEndingIn(".asf");
  ASSERT_EQ(1u, downloads.size());
  const std::string local = downloads[0];
  EXPECT_EQ(FrameMd5(Clip(), "h264"), FrameMd5(local));
  const std::string folder = std::filesystem::path(local).parent_path().string();
  const std::string name = std::filesystem::path(local).filename().string();
  EXPECT_EQ("09_30_00.asf", name);
  const auto entries = IndexEntries(folder);
  ASSERT_EQ(1u, entries.size());
  // The prefix ends at ch, so the channel number written for a record server's file is left open.
  EXPECT_EQ(0u, entries[0].rfind("09_30_00.asf Gate ch", 0)) << entries[0];
  // 49 gaps of 40 ms make 1960 ms; the list showed the same length as 00:00:01 because it drops
  // the part below a second.
  EXPECT_NE(std::string::npos,
            entries[0].find(" bytes " + std::to_string(std::filesystem::file_size(local)) +
                            " ms 1960 mask FFFFFFFF"))
      << entries[0];
  // The window is taken down while main and the simulator still exist, as both are destroyed only
  // after the dialog.
  dialog.DestroyWindow();
}

}  // namespace
}  // namespace local_files
