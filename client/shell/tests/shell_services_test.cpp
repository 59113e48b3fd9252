// The client's relay and record services as the running shell hosts them: started after the first
// operator login when their settings say so, reached by other installations (relayclient.py,
// vault_sim.py, devsim dialling in, the program itself as another client), switched by the
// settings pages' calls, and stopped before any device goes.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "devices/stores.h"
#include "services.h"
#include "h264_feeder.h"
#include "net_testing.h"
#include "recording/record_folders.h"
#include "recording/record_index.h"
#include "shell_fixture.h"
#include "sim_process.h"
#include "client_base/ini_file.h"
#include "vx/code_page.h"
#include "vx/file.h"
#include "stream_clips.h"

namespace shell::testing {
namespace {

using vx::sim::JsonInt;
using vx::sim::JsonText;
using vx::sim::PySimulator;

// Runs work on a thread of its own while the UI thread keeps processing events, as a peer of
// the running shell would.
void OffUi(const std::function<void()>& work) {
  std::atomic<bool> done{false};
  std::thread peer([&] {
    work();
    done = true;
  });
  Until([&] { return done.load(); });
  peer.join();
}

// The program itself as another installation: its own folder, offscreen, ended by SIGTERM as
// an operator's "Close" would end it.
class Installation {
 public:
  explicit Installation(const std::string& folder) : folder_(folder) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      if (v.rfind("VEXA_HOME=", 0) && v.rfind("QT_QPA_PLATFORM=", 0) && v.rfind("ASAN_OPTIONS=", 0))
        env.push_back(v);
    }
    env.push_back("VEXA_HOME=" + folder);
    env.push_back("QT_QPA_PLATFORM=offscreen");
    // Whole stacks, as in this program (shell_fixture.cpp): a leak shows whose it is.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                  "fast_unwind_on_malloc=0");
    std::vector<char*> envp, argv;
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string program = VX_SHELL_PROGRAM, trace_flag = "--trace", trace = folder + "trace.txt";
    argv = {program.data(), trace_flag.data(), trace.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = folder + "output.txt";
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Installation() { End(); }
  // SIGTERM and its exit status (-1 when it had to be killed).
  int End() {
    if (pid_ <= 0) return status_;
    kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 1500; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      usleep(10000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status_ = -1;
  }
  bool running() const { return pid_ > 0; }
  std::string Output() const {
    std::string text;
    vx::ReadWholeFile(folder_ + "output.txt", text, 1u << 20);
    return text;
  }

 private:
  std::string folder_;
  pid_t pid_ = -1;
  int status_ = -1;
};

class ShellServices : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    ASSERT_TRUE(sim.running());
    ASSERT_TRUE(
        sim.Steer(vx::sim::StreamOrder(devices::testing::ClipFolder() + "/stream.h264", 20, 1000)));
    TestServer s;
    s.port = sim.Port();
    TestHome home;
    home.servers = {s};
    // Nothing connects by itself: what logs the device in is the relay client.
    home.login_on_start = home.connect_on_start = false;
    MakeHome(home);
    relay_port = ReservedPort();
    vault_port = ReservedPort();
    std::filesystem::create_directories(folder_ + "D");
    std::ofstream(folder_ + "RecordDisks.ini") << "[Disks]\nD=" << folder_ << "D\n";
    Ini().WriteString("DISKSET", "SelDisks", "D");
    Configure(false, false);
    AllowLive(true);
  }
  vx::ui::CIniFile Ini() { return vx::ui::CIniFile((folder_ + "LocalSet.ini").c_str()); }
  void Configure(bool relay, bool vault) {
    vx::ui::CIniFile ini = Ini();
    ini.WriteInt("TRANSSET", "EnableTrans", relay);
    ini.WriteString("TRANSSET", "RelayHubIp", "127.0.0.1");
    ini.WriteInt("TRANSSET", "RelayHubPort", relay_port);
    ini.WriteInt("VAULTSERVERSET", "EnableVaultServer", vault);
    ini.WriteString("VAULTSERVERSET", "VaultServerIp", "127.0.0.1");
    ini.WriteInt("VAULTSERVERSET", "VaultServerPort", vault_port);
  }
  // TransSet.cfg: channel 0 of the server, its live stream allowed or not.
  void AllowLive(bool allow) {
    std::string error;
    devices::ClientStores stores(folder_, devices::SecretBox::OpenFolder(folder_, &error));
    devices::TransSetRecord r{};
    std::memcpy(r.server_id, ServerId(0).data(), 32);
    r.channel = 0;
    r.allow_live = allow ? 1 : 0;
    ASSERT_TRUE(stores.WriteTransSets({r}));
  }
  std::string RelayLogin(PySimulator& client, const std::string& user, const std::string& password) {
    EXPECT_TRUE(client.Steer("{\"cmd\":\"login\",\"port\":" + std::to_string(relay_port) +
                             ",\"name\":\"devsim\",\"user\":\"" + user + "\",\"password\":\"" +
                             password + "\"}"));
    return client.NextEvent("login_reply");
  }
  // A TCP stream of channel 0; the first line about it: its answer or its end.
  std::string RelayStream(PySimulator& client, int id, const std::string& out) {
    const std::string tag = "\"id\":" + std::to_string(id) + ",";
    EXPECT_TRUE(client.Steer("{\"cmd\":\"stream\",\"transport\":0,\"channel\":0,\"stream\":0,"
                             "\"channel_id\":" + std::to_string(id) + ",\"out\":\"" + out + "\"}"));
    const auto lines = client.WaitForLog({tag, "\"event\":\"stream_"}, 1, 10000);
    return lines.empty() ? std::string() : lines[0];
  }
  int Count(const std::string& event) {
    const auto lines = TraceLines();
    return int(std::count(lines.begin(), lines.end(), event));
  }

  PySimulator sim{"devsim.py"};
  vx::u16 relay_port = 0, vault_port = 0;
};

// A relay client logs in by the server's name with an operator account: the shell's tree makes
// the server's device and logs it in; channel 0 then reaches the client frame for frame, only
// while TransSet.cfg allows it (read again without a restart). A tree reload keeps the streams;
// a restart of the service, or "Logout server" of the device, ends them and takes their sinks off
// the device. Closing the shell while the client streams ends its stream
// and session before the devices go.
TEST_F(ShellServices, ARelayClientReceivesTheDevicesFramesUntilTheShellCloses) {
  Configure(true, false);
  AllowLive(false);
  PySimulator client("relayclient.py");
  ASSERT_TRUE(client.running());
  const std::string refused_out = folder_ + "refused.h264", out = folder_ + "relayed.h264";
  std::vector<std::string> frames;
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.LoggedIn(); }));
    ASSERT_TRUE(dlg.Services() && dlg.Services()->Relay().Running());
    EXPECT_FALSE(dlg.Services()->Record().Running());
    EXPECT_FALSE(Listening(vault_port));
    Node* server = dlg.Tree().FindServerNodeByName(u"devsim");
    ASSERT_TRUE(server);
    EXPECT_FALSE(dlg.Tree().DeviceOf(server)) << "no device before the relay login";

    std::string login;
    OffUi([&] { login = RelayLogin(client, "operator", "Op-pass-1"); });
    ASSERT_EQ(JsonInt(login, "status"), 0) << login;
    EXPECT_EQ(JsonInt(login, "channels"), 4) << login;
    const auto device = dlg.Tree().DeviceOf(server);
    ASSERT_TRUE(device);
    // The login's posts reached the tree: the server shows logged in.
    EXPECT_TRUE(Until([&] { return dlg.Tree().NodeState(server->item) == 1; }));

    std::string refused = RelayStream(client, 7, refused_out);
    if (refused.find("stream_answer") != std::string::npos) {
      EXPECT_NE(JsonInt(refused, "status"), 0) << refused;
    }
    EXPECT_EQ(dlg.Services()->Relay().ClientCount(), 0u);

    AllowLive(true);
    dlg.ReloadTransSet(false);
    EXPECT_TRUE(dlg.Services()->Relay().Running());
    const std::string answer = RelayStream(client, 8, out);
    ASSERT_NE(answer.find("stream_answer"), std::string::npos) << answer;
    EXPECT_EQ(JsonInt(answer, "status"), 0) << answer;
    EXPECT_EQ(dlg.Services()->Relay().ClientCount(), 1u);
    frames = client.WaitForLog({"\"event\":\"frame\"", "\"id\":8,"}, 30, 15000);
    ASSERT_GE(frames.size(), 30u);
    // A reload that keeps the server's device keeps its streams.
    dlg.ReloadDeviceTree();
    EXPECT_EQ(dlg.Tree().DeviceOf(dlg.Tree().FindServerNodeByName(u"devsim")), device);
    EXPECT_GE(client.WaitForLog({"\"event\":\"frame\"", "\"id\":8,"}, frames.size() + 5, 10000).size(),
              frames.size() + 5);
    // A restart of the service (the settings page saved) ends the streams and takes their
    // sinks off the device, also those opened before the reload.
    dlg.ReloadTransSet(true);
    EXPECT_TRUE(dlg.Services()->Relay().Running());
    EXPECT_EQ(dlg.Services()->Relay().ClientCount(), 0u);
    {
      auto& channel = device->Channel(0);
      vx::MutexGuard guard(channel.display_lock);
      EXPECT_TRUE(channel.displays.empty()) << "a relay sink left on the device";
    }
    EXPECT_FALSE(client.WaitForLog({"\"event\":\"stream_closed\"", "\"id\":8,"}, 1, 10000).empty());
    EXPECT_FALSE(client.WaitForLog({"\"event\":\"session_closed\""}, 1, 10000).empty());
    Until([] { return false; }, 200);  // the device goes on receiving

    // Logged in again and streaming: "Logout server" ends the stream before the device goes.
    OffUi([&] { login = RelayLogin(client, "operator", "Op-pass-1"); });
    ASSERT_EQ(JsonInt(login, "status"), 0) << login;
    const std::string again = RelayStream(client, 10, folder_ + "again.h264");
    EXPECT_EQ(JsonInt(again, "status"), 0) << again;
    EXPECT_FALSE(client.WaitForLog({"\"event\":\"frame\"", "\"id\":10,"}, 5, 10000).empty());
    dlg.LogoutNode(dlg.Tree().FindServerNodeByName(u"devsim"));
    EXPECT_EQ(dlg.Services()->Relay().ClientCount(), 0u);
    EXPECT_FALSE(client.WaitForLog({"\"event\":\"stream_closed\"", "\"id\":10,"}, 1, 10000).empty());
    EXPECT_FALSE(dlg.Tree().DeviceOf(dlg.Tree().FindServerNodeByName(u"devsim")));

    // Logged in again (a new device), a stream open while the shell closes.
    OffUi([&] { login = RelayLogin(client, "operator", "Op-pass-1"); });
    ASSERT_EQ(JsonInt(login, "status"), 0) << login;
    const std::string last = RelayStream(client, 11, folder_ + "last.h264");
    EXPECT_EQ(JsonInt(last, "status"), 0) << last;
    EXPECT_FALSE(client.WaitForLog({"\"event\":\"frame\"", "\"id\":11,"}, 5, 10000).empty());
    dlg.close_without_asking = false;
    login_tries_ = {{u"operator", u"Op-pass-1", u"", -1, 0}};
    Close(dlg);
  });
  // The stream and the session ended with the service.
  EXPECT_FALSE(client.WaitForLog({"\"event\":\"stream_closed\"", "\"id\":11,"}, 1, 10000).empty());
  EXPECT_GE(client.WaitForLog({"\"event\":\"session_closed\""}, 2, 10000).size(), 2u);
  EXPECT_FALSE(Listening(relay_port));
  const auto trace = TraceLines();
  const auto stop = std::find(trace.begin(), trace.end(), "relay.stop");
  const auto deleted = std::find(trace.begin(), trace.end(), "devices.delete");
  ASSERT_NE(stop, trace.end());
  EXPECT_LT(stop, deleted);
  EXPECT_EQ(Count("relay.start"), 1);
  EXPECT_EQ(Count("vault.start"), 0);

  // What came is the device's channel, byte for byte, from wherever the clip was.
  std::string got, clip;
  ASSERT_TRUE(vx::ReadWholeFile(out, got, 64u << 20));
  ASSERT_TRUE(vx::ReadWholeFile(devices::testing::ClipFolder() + "/stream.h264", clip, 64u << 20));
  ASSERT_GE(got.size(), clip.size() / 2);
  std::string repeated;
  while (repeated.size() < got.size() + 2 * clip.size()) repeated += clip;
  EXPECT_NE(repeated.find(got), std::string::npos) << got.size() << " bytes relayed";
  std::string nothing;
  vx::ReadWholeFile(refused_out, nothing, 1u << 20);
  EXPECT_TRUE(nothing.empty());
}

// The group page saved another port for the server: the reload retires its device, and the
// streams relayed from it end before it is deleted.
TEST_F(ShellServices, ARelayedStreamEndsWhenATreeReloadRetiresItsDevice) {
  Configure(true, false);
  PySimulator client("relayclient.py");
  ASSERT_TRUE(client.running());
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.LoggedIn(); }));
    std::string login;
    OffUi([&] { login = RelayLogin(client, "operator", "Op-pass-1"); });
    ASSERT_EQ(JsonInt(login, "status"), 0) << login;
    const std::string answer = RelayStream(client, 3, folder_ + "relayed.h264");
    EXPECT_EQ(JsonInt(answer, "status"), 0) << answer;
    EXPECT_FALSE(client.WaitForLog({"\"event\":\"frame\"", "\"id\":3,"}, 5, 10000).empty());
    auto old_device = dlg.Tree().DeviceOf(dlg.Tree().FindServerNodeByName(u"devsim"));
    TestServer moved;
    moved.port = sim.Port() + 1;
    TestHome home;
    home.servers = {moved};
    home.login_on_start = home.connect_on_start = false;
    MakeHome(home);
    dlg.ReloadDeviceTree();
    EXPECT_EQ(dlg.Services()->Relay().ClientCount(), 0u);
    EXPECT_FALSE(client.WaitForLog({"\"event\":\"stream_closed\"", "\"id\":3,"}, 1, 10000).empty());
    EXPECT_FALSE(dlg.Tree().DeviceOf(dlg.Tree().FindServerNodeByName(u"devsim")));
    std::weak_ptr<devices::CDevice> gone = old_device;
    old_device.reset();
    EXPECT_TRUE(gone.expired()) << "the retired device was deleted";
    dlg.close_without_asking = true;
    Close(dlg);
  });
}

// A record client logs in with an operator account and finds the one recording of the selected
// disk, which it reads whole; a wrong password is refused.
TEST_F(ShellServices, ARecordClientFindsAndReadsTheRecordingsOfTheSelectedDisks) {
  Configure(false, true);
  vx::SystemTime at{};
  at.wYear = 2009, at.wMonth = 3, at.wDay = 1, at.wHour = 12;
  const std::string dir =
      recording::RecordDisks::ChannelFolder('D', at, u"devsim", 0, recording::FolderKind::kRecord);
  ASSERT_FALSE(dir.empty());
  std::filesystem::create_directories(dir);
  const std::string file = dir + "/12_00_00.vxr";
  const std::string make = std::string(vx::sim::PythonInterpreter()) + " " + vx::sim::ToolPath("vxrgen.py") +
                           " --clip " + devices::testing::ClipFolder() + "/stream.h264 --out " + file +
                           " >/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  ASSERT_TRUE(recording::WriteRecordIndex(u"devsim", file, 0, at, 0,
                                          vx::u32(std::filesystem::file_size(file)), 2000, 0xFFFFFFFF));
  PySimulator client("vault_sim.py");
  ASSERT_TRUE(client.running());
  auto ask = [&](const std::string& json, const std::string& event) {
    EXPECT_TRUE(client.Steer(json)) << json;
    return client.NextEvent(event, 10000);
  };
  const std::string port = std::to_string(vault_port);
  std::string empty_day, day, open, read, refused;
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.LoggedIn(); }));
    ASSERT_TRUE(dlg.Services()->Record().Running());
    EXPECT_FALSE(dlg.Services()->Relay().Running());
    OffUi([&] {
      const std::string login = ask(R"({"cmd":"login","conn":1,"port":)" + port +
                                        R"(,"user":"operator","password":"Op-pass-1"})", "login_reply");
      EXPECT_EQ(JsonInt(login, "status"), 0) << login;
      const std::string query = R"({"cmd":"query","conn":1,"device":"devsim","channel":0,"kind":0,)";
      empty_day = ask(query + R"("start":[2009,3,2,0,0],"end":[2009,3,2,23,59]})", "query_reply");
      day = ask(query + R"("start":[2009,3,1,0,0],"end":[2009,3,1,23,59]})", "query_reply");
      open = ask(R"({"cmd":"open","conn":1,"name":")" + file + R"("})", "open_reply");
      read = ask(R"({"cmd":"read","conn":1})", "read_done");
      refused = ask(R"({"cmd":"login","conn":2,"port":)" + port +
                        R"(,"user":"operator","password":"wrong"})", "login_reply");
    });
    Close(dlg);
  });
  EXPECT_EQ(JsonInt(empty_day, "status"), 0) << empty_day;
  EXPECT_EQ(JsonInt(empty_day, "n"), 0) << empty_day;
  EXPECT_EQ(JsonInt(day, "n"), 1) << day;
  EXPECT_EQ(JsonText(day, "names"), "[\"" + file + "\"]");
  EXPECT_EQ(JsonInt(open, "status"), 0) << open;
  EXPECT_EQ(JsonInt(read, "frames"), long(devices::testing::H264Frames().size())) << read;
  EXPECT_NE(JsonInt(refused, "status"), 0) << refused;
  EXPECT_FALSE(Listening(vault_port));
  EXPECT_EQ(Count("vault.start"), 1);
}

// With both switches off nothing listens; the settings pages' calls start and stop each service
// only when asked to, following what was saved (a port out of range stops it); a "Logout server"
// and a new login leave them stopped.
TEST_F(ShellServices, TheSwitchesStartAndStopTheServicesAndARelogInLeavesThemStopped) {
  struct Step {
    bool relay, vault;      // saved settings
    bool restart, apply;    // the pages' arguments
    bool relay_after, vault_after;
  };
  const Step steps[] = {
      {true, true, false, false, false, false},  // saved, not applied: nothing changes
      {true, false, true, false, true, false},
      {true, true, false, true, true, true},
      {false, true, true, false, false, true},
      {false, false, false, true, false, false},
      {true, true, true, true, true, true},
  };
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.LoggedIn(); }));
    EXPECT_FALSE(dlg.Services()->Relay().Running());
    EXPECT_FALSE(dlg.Services()->Record().Running());
    EXPECT_FALSE(Listening(relay_port));
    EXPECT_FALSE(Listening(vault_port));
    int n = 0;
    for (const Step& s : steps) {
      SCOPED_TRACE(n++);
      Configure(s.relay, s.vault);
      dlg.ReloadTransSet(s.restart);
      dlg.ApplyVaultServerSet(s.apply);
      EXPECT_EQ(dlg.Services()->Relay().Running(), s.relay_after);
      EXPECT_EQ(Listening(relay_port), s.relay_after);
      EXPECT_EQ(dlg.Services()->Record().Running(), s.vault_after);
      EXPECT_EQ(Listening(vault_port), s.vault_after);
    }
    // A port out of range: the service stops instead of listening somewhere else.
    Ini().WriteInt("TRANSSET", "RelayHubPort", 70000);
    dlg.ReloadTransSet(true);
    EXPECT_FALSE(dlg.Services()->Relay().Running());
    EXPECT_FALSE(Listening(relay_port));
    // "Logout server" and the same operator again: the services stay stopped.
    login_tries_ = {{u"operator", u"Op-pass-1", u"", -1, 1}, {u"operator", u"Op-pass-1"}};
    Close(dlg);
    ASSERT_TRUE(dlg.LoggedIn());
    EXPECT_FALSE(dlg.Services()->Relay().Running());
    EXPECT_FALSE(dlg.Services()->Record().Running());
    EXPECT_FALSE(Listening(relay_port));
    EXPECT_FALSE(Listening(vault_port));
    login_tries_ = {{u"operator", u"Op-pass-1", u"", -1, 0}};
    Close(dlg);
  });
  EXPECT_EQ(Count("relay.start"), 0);
  EXPECT_EQ(Count("relay.stop"), 2);
}

// A server configured to connect back: the device dials in to the relay service, the tree's
// device takes the call and the pane waiting for its channel shows it live. From another address
// than the configured one only with "dial-in from any address", and then the node takes the
// caller's address.
TEST_F(ShellServices, ADeviceDiallingInAttachesToTheTreesDeviceAndShowsLive) {
  struct Case {
    const char* from;
    bool any_address;
    bool attaches;
  } cases[] = {{"127.0.0.1", false, true}, {"127.0.0.2", false, false}, {"127.0.0.2", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + (c.any_address ? " with" : " without") + " the flag");
    TestServer s;
    s.port = 0;  // the device calls: nothing is dialled
    s.reverse_connect = true;
    s.dial_in_any = c.any_address;
    TestHome home;
    home.servers = {s};
    home.login_on_start = false;
    home.connect_on_start = true;
    home.panes_filled = 1;
    MakeHome(home);
    relay_port = ReservedPort();
    Configure(true, false);
    ASSERT_TRUE(sim.Steer(std::string("{\"cmd\":\"set\",\"backcon_bind\":\"") + c.from + "\"}"));
    const std::size_t closed = sim.LogWith({"\"event\":\"dial_closed\""}).size();
    RunClient([&](CVexaImageClientDlg& dlg) {
      ASSERT_TRUE(Until([&] { return dlg.LoggedIn(); }));
      Node* server = dlg.Tree().FindServerNodeByName(u"devsim");
      ASSERT_TRUE(server);
      auto device = dlg.Tree().DeviceOf(server);
      ASSERT_TRUE(device) << "the waiting pane made the device";
      EXPECT_FALSE(device->LoggedIn());
      ASSERT_TRUE(sim.Steer("{\"cmd\":\"dial\",\"port\":" + std::to_string(relay_port) +
                            ",\"host\":\"127.0.0.1\",\"bind\":\"" + c.from + "\"}"));
      TreeDirectory directory(dlg.Tree());
      const devices::ServerNodeId id = directory.FindServerNodeByName(u"devsim");
      if (!c.attaches) {
        EXPECT_EQ(sim.WaitForLog({"\"event\":\"dial_closed\""}, closed + 1, 10000).size(), closed + 1);
        Until([] { return false; }, 300);
        EXPECT_FALSE(device->LoggedIn());
        EXPECT_FALSE(dlg.Wall().Entry(0).open);
        EXPECT_EQ(devices::FieldText(directory.NodeRecord(id)->address, 32), u"127.0.0.1");
      } else {
        ASSERT_TRUE(Until([&] { return device->LoggedIn(); })) << "the call was taken";
        EXPECT_EQ(dlg.Tree().DeviceOf(server), device);
        EXPECT_TRUE(Until([&] { return dlg.Tree().NodeState(server->item) == 1; }));
        ASSERT_TRUE(Until([&] { return dlg.Wall().Entry(0).open; })) << "the pane opened";
        const int shown = dlg.Wall().Pane(0).VideoArea().presenter()->PresentCount();
        EXPECT_TRUE(Until([&] { return dlg.Wall().Pane(0).VideoArea().presenter()->PresentCount() >= shown + 5; }));
        EXPECT_EQ(vx::WideToUtf8(devices::FieldText(directory.NodeRecord(id)->address, 32)), c.from);
        // A reload keeps the attached device where it called from.
        dlg.ReloadDeviceTree();
        ASSERT_EQ(directory.FindServerNodeByName(u"devsim"), id);
        EXPECT_EQ(vx::WideToUtf8(devices::FieldText(directory.NodeRecord(id)->address, 32)), c.from);
        EXPECT_EQ(directory.NodeDevice(id), device);
        Until([] { return false; }, 300);
        EXPECT_TRUE(device->LoggedIn());
      }
      dlg.close_without_asking = true;
      Close(dlg);
    });
  }
}

// Two installations: the program runs as installation A with the device and its relay service;
// this client, B, knows the server only by way of A's relay. B's pane shows A's device live, and A
// ends cleanly while B still watches.
TEST_F(ShellServices, AnotherInstallationWatchesThisOnesDeviceThroughItsRelay) {
  const std::string a_folder = folder_ + "A/";
  {
    TestServer device;
    device.port = sim.Port();
    TestHome a;
    a.folder = a_folder;
    a.servers = {device};
    a.login_on_start = a.connect_on_start = false;
    ASSERT_TRUE(WriteTestHome(a));
    vx::ui::CIniFile ini((a_folder + "LocalSet.ini").c_str());
    ini.WriteInt("TRANSSET", "EnableTrans", 1);
    ini.WriteString("TRANSSET", "RelayHubIp", "127.0.0.1");
    ini.WriteInt("TRANSSET", "RelayHubPort", relay_port);
    std::string error;
    devices::ClientStores stores(a_folder, devices::SecretBox::OpenFolder(a_folder, &error));
    devices::TransSetRecord r{};
    std::memcpy(r.server_id, ServerId(0).data(), 32);
    r.allow_live = 1;
    ASSERT_TRUE(stores.WriteTransSets({r}));
  }
  TestServer relayed;  // B's record of the same server: by way of A's relay service
  relayed.port = relay_port;
  relayed.via_relay = true;
  relayed.user = "operator";
  relayed.password = "Op-pass-1";
  TestHome b;
  b.servers = {relayed};
  b.login_on_start = false;
  b.connect_on_start = true;
  b.panes_filled = 1;
  MakeHome(b);

  Installation a(a_folder);
  ASSERT_TRUE(a.running());
  ASSERT_TRUE(Until([&] { return Listening(b.servers[0].port); })) << a.Output();
  int a_status = -2;
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.LoggedIn(); }));
    ASSERT_TRUE(Until([&] { return dlg.Wall().Entry(0).open; })) << a.Output();
    const int shown = dlg.Wall().Pane(0).VideoArea().presenter()->PresentCount();
    EXPECT_TRUE(Until([&] { return dlg.Wall().Pane(0).VideoArea().presenter()->PresentCount() >= shown + 10; }));
    EXPECT_FALSE(sim.LogWith({"\"event\":\"login\""}).empty()) << "A logged its device in";
    a_status = a.End();
    dlg.close_without_asking = true;
    Close(dlg);
  });
  EXPECT_EQ(a_status, 0) << a.Output();
  std::string trace;
  vx::ReadWholeFile(a_folder + "trace.txt", trace, 1u << 20);
  EXPECT_NE(trace.find("relay.start"), std::string::npos) << trace;
  EXPECT_LT(trace.find("relay.stop"), trace.find("devices.delete")) << trace;
}

}  // namespace
}  // namespace shell::testing
