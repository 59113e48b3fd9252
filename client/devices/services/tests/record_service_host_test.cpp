// The client's record service against the Python record client (tests/sim/vault_sim.py): logins
// checked against the operator accounts, rights per session, day-by-day and disk-by-disk search
// of the record folders, and files served only from under the record roots.
#include "devices/record_service_host.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "recording/record_folders.h"
#include "recording/record_index.h"
#include "sim_process.h"
#include "temp_folder.h"
#include "vx/clock.h"
#include "vx/code_page.h"
#include "vx/file.h"

namespace devices {
namespace {

using vx::sim::JsonInt;
using vx::sim::JsonText;
using vx::sim::PySimulator;

u16 FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  close(fd);
  return ntohs(a.sin_port);
}

vx::SystemTime Day(int y, int m, int d, int h = 0, int mi = 0) {
  vx::SystemTime t{};
  t.wYear = vx::u16(y), t.wMonth = vx::u16(m), t.wDay = vx::u16(d);
  t.wHour = vx::u16(h), t.wMinute = vx::u16(mi);
  return t;
}

class RecordServiceHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = home_.Path() + "/";
    setenv("VEXA_HOME", folder_.c_str(), 1);
    for (const char* d : {"D", "E", "outside"}) std::filesystem::create_directories(folder_ + d);
    std::ofstream(folder_ + "RecordDisks.ini")
        << "[Disks]\nD=" << folder_ << "D\nE=" << folder_ << "E\n";
    stores_ = std::make_unique<ClientStores>(folder_, std::make_shared<SecretBox>(SecretKey{7}),
                                             clock_);
    stores_->SetLogSink([](const std::string&) {});
    std::vector<UserRecord> users = {User(u"viewer", u"look", true), User(u"guest", u"in", false)};
    ASSERT_TRUE(stores_->WriteUsers(users));
    host_ = std::make_unique<RecordServiceHost>(*stores_, [this] {
      std::lock_guard lock(disks_mutex_);
      return disks_;
    });
    port_ = FreePort();
    ASSERT_EQ(host_->Start({true, "127.0.0.1", port_}), 0);
    ASSERT_TRUE(host_->Running());
  }
  void TearDown() override {
    host_.reset();
    unsetenv("VEXA_HOME");
  }
  UserRecord User(const char16_t* name, const char16_t* password, bool connect_video) {
    UserRecord u{};
    SetFieldText(u.user, 18, name);
    EXPECT_TRUE(stores_->SetPassword(u, password));
    u.level = 0;
    if (connect_video) u.rights[1] = 0x01;  // right 8
    u.encoding = 1;
    return u;
  }
  // A record file of the layout on a disk, listed in its folder's Index; gives its path.
  std::string Record(char letter, const vx::SystemTime& at, const std::string& target = {}) {
    const std::string dir = recording::RecordDisks::ChannelFolder(letter, at, u"cam", 2,
                                                                  recording::FolderKind::kRecord);
    std::filesystem::create_directories(dir);
    char name[32];
    snprintf(name, sizeof name, "%02u_%02u_00.vxr", at.wHour, at.wMinute);
    const std::string path = dir + "/" + name;
    if (target.empty()) {
      const std::string cmd = std::string(vx::sim::PythonInterpreter()) + " " +
                              vx::sim::ToolPath("vxrgen.py") + " --synthetic 20000 --out " + path +
                              " >/dev/null";
      EXPECT_EQ(std::system(cmd.c_str()), 0);
    } else {
      std::filesystem::create_symlink(target, path);
    }
    EXPECT_TRUE(recording::WriteRecordIndex(u"cam", path, 2, at, 0, 20000, 1000, 0xFFFFFFFF));
    return path;
  }
  std::string Do(PySimulator& sim, const std::string& json, const std::string& event) {
    EXPECT_TRUE(sim.Steer(json)) << json;
    return sim.NextEvent(event, 10000);
  }
  std::string Login(PySimulator& sim, int conn, const std::string& user, const std::string& pw) {
    return Do(sim,
              "{\"cmd\":\"login\",\"conn\":" + std::to_string(conn) + ",\"port\":" +
                  std::to_string(port_) + ",\"user\":\"" + user + "\",\"password\":\"" + pw + "\"}",
              "login_reply");
  }
  std::string Query(PySimulator& sim, int conn, const std::string& from, const std::string& to) {
    return Do(sim,
              "{\"cmd\":\"query\",\"conn\":" + std::to_string(conn) +
                  ",\"device\":\"cam\",\"channel\":2,\"kind\":0,\"start\":" + from +
                  ",\"end\":" + to + "}",
              "query_reply");
  }

  vx::testing::TempFolder home_;
  std::string folder_;
  void SelectDisks(const std::string& disks) {
    std::lock_guard lock(disks_mutex_);
    disks_ = disks;
  }
  std::mutex disks_mutex_;  // the service's threads read the selection
  std::string disks_ = "DE";
  vx::VirtualClock clock_{1000};
  std::unique_ptr<ClientStores> stores_;
  std::unique_ptr<RecordServiceHost> host_;
  u16 port_ = 0;
};

// A query from 2009-03-01 10:30 to 03-03 08:00 walks the days in order and, within a day, the
// selected disks in the order stored; the files found open and read through the service.
TEST_F(RecordServiceHostTest, SearchesDayByDayAndDiskByDiskAndServesWhatItFound) {
  const std::string e1 = Record('E', Day(2009, 3, 1, 11, 0));
  const std::string d1 = Record('D', Day(2009, 3, 1, 12, 0));
  Record('D', Day(2009, 3, 1, 9, 0));  // before the start time
  const std::string d2 = Record('D', Day(2009, 3, 2, 23, 0));
  const std::string e3 = Record('E', Day(2009, 3, 3, 7, 59));
  Record('E', Day(2009, 3, 3, 8, 1));  // after the end time

  PySimulator sim("vault_sim.py");
  ASSERT_TRUE(sim.running());
  EXPECT_EQ(JsonInt(Login(sim, 1, "viewer", "look"), "status"), 0);
  std::string q = Query(sim, 1, "[2009,3,1,10,30]", "[2009,3,3,8,0]");
  EXPECT_EQ(JsonInt(q, "n"), 4);
  EXPECT_EQ(JsonText(q, "names"),
            "[\"" + d1 + "\",\"" + e1 + "\",\"" + d2 + "\",\"" + e3 + "\"]");

  std::string open = Do(sim, "{\"cmd\":\"open\",\"conn\":1,\"name\":\"" + d2 + "\"}", "open_reply");
  EXPECT_EQ(JsonInt(open, "status"), 0);
  std::string read = Do(sim, "{\"cmd\":\"read\",\"conn\":1}", "read_done");
  EXPECT_EQ(JsonInt(read, "frames"), 1) << read;

  // The end the day before the start: an answer with no entries. Month 13: refused.
  EXPECT_EQ(JsonInt(Query(sim, 1, "[2009,3,2,0,0]", "[2009,3,1,0,0]"), "n"), 0);
  EXPECT_NE(JsonInt(Query(sim, 1, "[2009,13,1,0,0]", "[2009,13,2,0,0]"), "status"), 0);
}

// Logins go through the operator accounts; a session without the right to connect video gets
// neither answers nor files; upgrade blocks are refused to everyone.
TEST_F(RecordServiceHostTest, LoginsAndRightsAreChecked) {
  Record('D', Day(2009, 3, 1, 12, 0));
  PySimulator sim("vault_sim.py");
  ASSERT_TRUE(sim.running());
  EXPECT_NE(JsonInt(Login(sim, 1, "nobody", "look"), "status"), 0);
  EXPECT_NE(JsonInt(Login(sim, 2, "viewer", "wrong"), "status"), 0);
  clock_.Advance(1000);  // past the refusal's back-off
  EXPECT_EQ(JsonInt(Login(sim, 3, "guest", "in"), "status"), 0);
  EXPECT_NE(JsonInt(Query(sim, 3, "[2009,3,1,0,0]", "[2009,3,1,23,59]"), "status"), 0);

  EXPECT_EQ(JsonInt(Login(sim, 4, "viewer", "look"), "status"), 0);
  EXPECT_EQ(JsonInt(Query(sim, 4, "[2009,3,1,0,0]", "[2009,3,1,23,59]"), "n"), 1);
  EXPECT_TRUE(sim.Steer("{\"cmd\":\"send\",\"conn\":4,\"command\":36869,\"payload\":\"00\"}"));
  std::string upgrade = Do(sim, "{\"cmd\":\"expect\",\"conn\":4}", "packet");
  EXPECT_EQ(JsonInt(upgrade, "command"), 0x9005);
  EXPECT_NE(JsonInt(upgrade, "status"), 0);
}

// A listed file that leads out of the record roots (a symbolic link), or one on a disk no longer
// selected, is not opened.
TEST_F(RecordServiceHostTest, FilesOutsideTheRecordRootsAreRefused) {
  const std::string outside = folder_ + "outside/secret.vxr";
  {
    std::ofstream(outside) << std::string(20000, 'x');
  }
  const std::string link = Record('D', Day(2009, 3, 1, 12, 0), outside);
  const std::string on_e = Record('E', Day(2009, 3, 1, 13, 0));
  PySimulator sim("vault_sim.py");
  ASSERT_TRUE(sim.running());
  EXPECT_EQ(JsonInt(Login(sim, 1, "viewer", "look"), "status"), 0);
  EXPECT_EQ(JsonInt(Query(sim, 1, "[2009,3,1,0,0]", "[2009,3,1,23,59]"), "n"), 2);
  std::string open = Do(sim, "{\"cmd\":\"open\",\"conn\":1,\"name\":\"" + link + "\"}", "open_reply");
  EXPECT_NE(JsonInt(open, "status"), 0);
  SelectDisks("D");
  open = Do(sim, "{\"cmd\":\"open\",\"conn\":1,\"name\":\"" + on_e + "\"}", "open_reply");
  EXPECT_NE(JsonInt(open, "status"), 0);
}

}  // namespace
}  // namespace devices
