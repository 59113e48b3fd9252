// The group setup's LAN search of both families inside the shared test namespace: devsim
// answers the device family's multicast search on one end of the veth pair, camera_sim the
// camera family's broadcast; the dialog's list takes one row each, the repeats dropped and the
// camera's name converted from the GBK text the library hands over.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "devices/lumo_device.h"
#include "devices/vexa_device.h"
#include "local_groups/found_devices.h"
#include "local_groups/lan_search.h"
#include "net_testing.h"
#include "sim_process.h"
#include "vx/clock.h"

namespace local_groups {
namespace {

TEST(LanSearchInTheTestNamespace, BothFamiliesGiveOneRowEach) {
  ASSERT_TRUE(vx::testing::InTestNamespace()) << "runs only in the test namespace";
  vx::sim::PySimulator device("devsim.py", {"--host", "198.18.0.2", "--search", "vxb"});
  ASSERT_TRUE(device.running());
  ASSERT_FALSE(device.WaitForLog({"\"event\":\"search_ready\""}, 1, 10000).empty());
  vx::sim::PySimulator camera("camera_sim.py", {"--search"});
  ASSERT_TRUE(camera.running());
  // One camera, answering every request twice.
  ASSERT_TRUE(camera.Steer("{\"cmd\": \"cameras\", \"repeat\": 2, \"list\": [{\"id\": \"CAM0000000001\", "
                           "\"name\": \"\\u95e8\\u53e3\", \"ip\": \"198.18.0.21\", \"port\": 8080}]}"));

  const devices::VexaNetBinding* vexa = devices::BindVexaNetClient(VX_NET_LIBRARY);
  const devices::LumoNetBinding* lumo = devices::BindLumoNetClient(VX_CAMERA_LIBRARY);
  ASSERT_NE(nullptr, vexa);
  ASSERT_NE(nullptr, lumo);
  FoundDeviceQueue& queue = FoundDeviceQueue::Instance();
  queue.SetDialog(1);  // a window nobody has: the entries wait in the queue
  // The designed 3 s between rounds, shortened: three rounds of 100 ms.
  LanSearch search({vexa, lumo}, 100);
  ASSERT_TRUE(search.Start());
  EXPECT_EQ(0, search.Progress());
  const vx::u32 start = vx::TickCount();
  while (!search.Tick()) {
    EXPECT_LT(search.Progress(), 100);
    ASSERT_LT(vx::TickCount() - start, 20000u) << "the device family's search never ended";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(100, search.Progress());
  EXPECT_FALSE(search.Running());

  // The camera family's search may still be answering: the rows are taken until both are in.
  FoundList list;
  int taken = 0;
  while (list.Rows().size() < 2 && vx::TickCount() - start < 20000) {
    while (auto entry = queue.Take()) {
      ++taken;
      list.Add(*entry);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // late repeats
  while (auto entry = queue.Take()) ++taken, list.Add(*entry);
  ASSERT_EQ(2u, list.Rows().size());
  EXPECT_GE(taken, 2);
  // A second search's finds are the same devices: listed already, they are dropped.
  queue.SetDialog(1);
  LanSearch again({vexa, lumo}, 100);
  ASSERT_TRUE(again.Start());
  const vx::u32 second = vx::TickCount();
  while (!again.Tick()) {
    ASSERT_LT(vx::TickCount() - second, 20000u);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int repeats = 0;
  while (auto entry = queue.Take()) {
    ++repeats;
    EXPECT_FALSE(list.Add(*entry));
  }
  queue.SetDialog(0);
  EXPECT_GE(repeats, 1);
  ASSERT_EQ(2u, list.Rows().size());
  const FoundRow* dvr = &list.Rows()[0];
  const FoundRow* cam = &list.Rows()[1];
  if (dvr->record.device_kind != 2) std::swap(dvr, cam);
  EXPECT_EQ(2u, dvr->record.device_kind);
  EXPECT_EQ(u"devsim", dvr->name);
  EXPECT_EQ(u"198.18.0.20", dvr->address);
  EXPECT_EQ(u"6100", dvr->port);
  EXPECT_EQ(u"4", dvr->channels);
  EXPECT_EQ(u"255.255.255.0", dvr->mask);
  EXPECT_EQ(3u, cam->record.device_kind);
  EXPECT_EQ(u"\u95e8\u53e3", cam->name);
  EXPECT_EQ(u"198.18.0.21", cam->address);
  EXPECT_EQ(u"8080", cam->port);
  EXPECT_EQ(u"198.18.0.1", cam->gateway);
  EXPECT_FALSE(device.LogWith({"\"event\":\"search_request\""}).empty());
}

}  // namespace
}  // namespace local_groups
