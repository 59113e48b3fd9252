// The client's record service against the Python record client (tests/sim/vault_sim.py): logins
// checked against the operator accounts, rights per session, day-by-day and disk-by-disk search
// of the record folders, and files served only from under the record roots.
#include "devices/record_service_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "record_service_fixture.h"
#include "sim_process.h"
#include "vx/designed_wait.h"
#include "vx/file.h"

namespace devices {
namespace {

using testing::Day;
using vx::sim::JsonInt;
using vx::sim::JsonText;
using vx::sim::PySimulator;

class RecordServiceHostTest : public testing::RecordServiceFixture {
 protected:
  std::string Do(PySimulator& sim, const std::string& json, const std::string& event,
                 int wait_ms = 10000) {
    EXPECT_TRUE(sim.Steer(json, wait_ms)) << json;
    return sim.NextEvent(event, wait_ms);
  }
  std::string Login(PySimulator& sim, int conn, const std::string& user, const std::string& pw) {
    return Do(sim,
              "{\"cmd\":\"login\",\"conn\":" + std::to_string(conn) + ",\"port\":" +
                  std::to_string(port_) + ",\"user\":\"" + user + "\",\"password\":\"" + pw + "\"}",
              "login_reply");
  }
  // wait_ms bounds the peer's wait for the answer and ours for its report.
  std::string Query(PySimulator& sim, int conn, const std::string& from, const std::string& to,
                    int wait_ms = 5000) {
    return Do(sim,
              "{\"cmd\":\"query\",\"conn\":" + std::to_string(conn) +
                  ",\"device\":\"cam\",\"channel\":2,\"kind\":0,\"start\":" + from +
                  ",\"end\":" + to + ",\"wait_ms\":" + std::to_string(wait_ms) + "}",
              "query_reply", wait_ms + 5000);
  }
  std::string Open(PySimulator& sim, int conn, const std::string& name) {
    return Do(sim, "{\"cmd\":\"open\",\"conn\":" + std::to_string(conn) + ",\"name\":\"" + name + "\"}",
              "open_reply");
  }
};

// A query from 2009-03-01 10:30 to 03-03 08:00 walks the days in order and, within a day, the
// selected disks in the order stored; the files found open and read through the service.
TEST_F(RecordServiceHostTest, SearchesDayByDayAndDiskByDiskAndServesWhatItFound) {
  const auto [e1, d1, d2, e3] = RecordThreeDays();

  PySimulator sim("vault_sim.py");
  ASSERT_TRUE(sim.running());
  EXPECT_EQ(JsonInt(Login(sim, 1, "viewer", "look"), "status"), 0);
  std::string q = Query(sim, 1, "[2009,3,1,10,30]", "[2009,3,3,8,0]");
  EXPECT_EQ(JsonInt(q, "n"), 4);
  EXPECT_EQ(JsonText(q, "names"),
            "[\"" + d1 + "\",\"" + e1 + "\",\"" + d2 + "\",\"" + e3 + "\"]");

  EXPECT_EQ(JsonInt(Open(sim, 1, d2), "status"), 0);
  std::string read = Do(sim, "{\"cmd\":\"read\",\"conn\":1}", "read_done");
  EXPECT_EQ(JsonInt(read, "frames"), kClipFrames) << read;

  // The end the day before the start: an answer with no entries. Month 13: refused.
  EXPECT_EQ(JsonInt(Query(sim, 1, "[2009,3,2,0,0]", "[2009,3,1,0,0]"), "n"), 0);
  EXPECT_NE(JsonInt(Query(sim, 1, "[2009,13,1,0,0]", "[2009,13,2,0,0]"), "status"), 0);
}

// A drive given more than once in the selection is searched once, where it first stands.
TEST_F(RecordServiceHostTest, ARepeatedDriveIsSearchedOnce) {
  const std::string d = Record('D', Day(2009, 3, 1, 12, 0));
  const std::string e = Record('E', Day(2009, 3, 1, 11, 0));
  PySimulator sim("vault_sim.py");
  ASSERT_TRUE(sim.running());
  EXPECT_EQ(JsonInt(Login(sim, 1, "viewer", "look"), "status"), 0);
  const struct {
    const char* disks;
    std::string names;
  } cases[] = {{"DD", "[\"" + d + "\"]"},
               {"DED", "[\"" + d + "\",\"" + e + "\"]"},
               {"EdDe", "[\"" + e + "\",\"" + d + "\"]"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.disks);
    SelectDisks(c.disks);
    EXPECT_EQ(JsonText(Query(sim, 1, "[2009,3,1,0,0]", "[2009,3,1,23,59]"), "names"), c.names);
  }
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

// A day with more files than one answer can carry (16 MiB) is answered with the first that
// fit, not left unanswered.
TEST_F(RecordServiceHostTest, AnAnswerCarriesTheEntriesThatFitIn16MiB) {
  const vx::SystemTime at = Day(2009, 3, 1, 12, 0);
  Record('D', at);
  const std::string index = Folder('D', at) + "/Index";
  std::string entry;
  ASSERT_TRUE(vx::ReadWholeFile(index, entry, 1024));
  ASSERT_EQ(entry.size(), sizeof(recording::RecordIndexEntry));
  std::string many;
  for (int i = 0; i < 60000; ++i) many += entry;
  ASSERT_TRUE(vx::WriteFileAtomic(index, many.data(), many.size()));

  // The answer is what is checked, not how fast a peer under a sanitizer on a loaded machine
  // reads 16 MiB: the session's 2 s send limit is stretched for this test only.
  vx::ScaleDesignedWaitsForTesting(10.0);
  struct Restore {
    ~Restore() { vx::ScaleDesignedWaitsForTesting(1.0); }
  } restore;
  PySimulator sim("vault_sim.py");
  ASSERT_TRUE(sim.running());
  EXPECT_EQ(JsonInt(Login(sim, 1, "viewer", "look"), "status"), 0);
  // Sixty thousand entries searched and sent under a sanitizer: a hang guard, not a target.
  const std::string q = Query(sim, 1, "[2009,3,1,0,0]", "[2009,3,1,23,59]", 120000);
  EXPECT_EQ(JsonInt(q, "n"), ((16 << 20) - 56) / 296) << q.substr(0, 200);
}

// What a client asks outside the record roots, or beyond what the service searches, is refused
// or capped: names through a symbolic link or ".." out of the roots, files of another kind, a
// disk no longer selected, a month that does not exist; ten years are searched as 366 days.
TEST_F(RecordServiceHostTest, AsksOutsideTheRootsAreRefusedOrCapped) {
  const std::string outside = folder_ + "outside/secret.vxr";
  std::ofstream(outside) << std::string(20000, 'x');
  const vx::SystemTime day = Day(2009, 3, 1, 12, 0);
  const std::string link = Listed('D', day, "12_00_00.vxr", outside);
  const std::string text = Listed('D', Day(2009, 3, 1, 14, 0), "14_00_00.txt");
  const std::string on_e = Record('E', Day(2009, 3, 1, 13, 0));
  const std::string up = Folder('D', day) + "/../../../../../../outside/secret.vxr";
  for (const vx::SystemTime& t : {Day(2010, 1, 1, 10, 0), Day(2011, 1, 1, 10, 0),  // days 1, 366
                                  Day(2011, 1, 2, 10, 0)})                          // day 367
    Record('D', t);

  PySimulator sim("vault_sim.py");
  ASSERT_TRUE(sim.running());
  EXPECT_EQ(JsonInt(Login(sim, 1, "viewer", "look"), "status"), 0);
  EXPECT_EQ(JsonInt(Query(sim, 1, "[2009,3,1,0,0]", "[2009,3,1,23,59]"), "n"), 3);  // all listed
  struct Ask {
    const char* what;
    const char* disks;
    std::string open;      // a file to open, or
    const char *from, *to;  // a query
    int want;              // open: 0 opened; query: entries; -1 refused
  };
  const Ask asks[] = {
      {"a recording on a selected disk", "DE", on_e, nullptr, nullptr, 0},
      {"a symbolic link out of the roots", "DE", link, nullptr, nullptr, -1},
      {"\"..\" out of the roots", "DE", up, nullptr, nullptr, -1},
      {"another extension", "DE", text, nullptr, nullptr, -1},
      {"the folder's Index", "DE", Folder('D', day) + "/Index", nullptr, nullptr, -1},
      {"a disk no longer selected", "D", on_e, nullptr, nullptr, -1},
      {"month 13", "DE", {}, "[2009,13,1,0,0]", "[2009,13,2,0,0]", -1},
      {"ten years: 366 days", "DE", {}, "[2010,1,1,0,0]", "[2020,1,1,23,59]", 2},
  };
  for (const Ask& a : asks) {
    SCOPED_TRACE(a.what);
    SelectDisks(a.disks);
    if (!a.open.empty()) {
      EXPECT_EQ(JsonInt(Open(sim, 1, a.open), "status") == 0 ? 0 : -1, a.want);
      continue;
    }
    const std::string q = Query(sim, 1, a.from, a.to);
    if (a.want < 0) EXPECT_NE(JsonInt(q, "status"), 0) << q;
    else EXPECT_EQ(JsonInt(q, "n"), a.want) << q;
  }
}

// A name that was a file of the roots when it was checked and leads out of them right after
// (its last part or a folder on its way swapped for a symbolic link) is served as checked.
TEST_F(RecordServiceHostTest, ANameSwappedForALinkAfterTheCheckServesWhatWasChecked) {
  const std::string recording = Record('D', Day(2009, 3, 1, 12, 0));
  const std::string elsewhere = Record('E', Day(2009, 3, 1, 12, 0), 10);  // E is not selected
  const std::string picture = Listed('D', Day(2009, 3, 2, 12, 0), "12_00_00.jpg");
  const std::string folder = picture.substr(0, picture.rfind('/'));
  const std::string outside = folder_ + "outside/record";
  std::filesystem::create_directories(outside);
  std::ofstream(outside + "/12_00_00.jpg") << std::string(20000, 'S');
  SelectDisks("D");

  PySimulator sim("vault_sim.py");
  ASSERT_TRUE(sim.running());
  EXPECT_EQ(JsonInt(Login(sim, 1, "viewer", "look"), "status"), 0);
  EXPECT_EQ(JsonInt(Query(sim, 1, "[2009,3,1,0,0]", "[2009,3,2,23,59]"), "n"), 2);
  // As checked, nothing swapped: what the swapped opens must still give.
  ASSERT_EQ(JsonInt(Open(sim, 1, picture), "status"), 0);
  const std::string checked_picture = JsonText(Do(sim, "{\"cmd\":\"read\",\"conn\":1}", "picture"), "md5");

  const struct {
    const char* what;
    std::string name, moved, link, target;
  } swaps[] = {
      {"the recording's own name", recording, recording + ".was", recording, elsewhere},
      {"the picture's folder", picture, folder + ".was", folder, outside},
  };
  std::mutex swapping;  // the hook runs on the service's thread
  for (const auto& s : swaps) {
    SCOPED_TRACE(s.what);
    host_->SetAfterCheckForTesting([&](const std::string& name) {
      std::lock_guard lock(swapping);
      if (name != s.name) return;
      std::filesystem::rename(s.link, s.moved);
      std::filesystem::create_symlink(s.target, s.link);
    });
    const int status = JsonInt(Open(sim, 1, s.name), "status");
    host_->SetAfterCheckForTesting({});
    std::lock_guard lock(swapping);
    ASSERT_TRUE(std::filesystem::is_symlink(s.link));
    ASSERT_EQ(status, 0);
    if (s.name == picture) {
      const std::string got = Do(sim, "{\"cmd\":\"read\",\"conn\":1}", "picture");
      EXPECT_EQ(JsonText(got, "md5"), checked_picture) << got;
    } else {
      const std::string got = Do(sim, "{\"cmd\":\"read\",\"conn\":1}", "read_done");
      EXPECT_EQ(JsonInt(got, "frames"), kClipFrames) << got.substr(0, 200);
    }
  }
}

}  // namespace
}  // namespace devices
