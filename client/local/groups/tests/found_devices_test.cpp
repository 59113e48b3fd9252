// The found devices: what the search threads may queue, and the list's rows.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "local_groups/found_devices.h"
#include "vx/code_page.h"

namespace local_groups {
namespace {

FoundDevice Entry(const std::string& name, const char* address, u16 port, u32 type = 2) {
  FoundDevice e;
  std::memset(&e, 0, sizeof e);
  e.type = type;
  std::memcpy(e.name, name.data(), std::min(name.size(), sizeof e.name));
  std::strncpy(e.address, address, sizeof e.address);
  std::strncpy(e.mask, "255.255.255.0", sizeof e.mask);
  std::strncpy(e.gateway, "198.18.0.1", sizeof e.gateway);
  e.data_port = port;
  e.channels = 4;
  return e;
}

TEST(FoundDevices, OnlyTheOpenDialogGetsEntries) {
  FoundDeviceQueue& queue = FoundDeviceQueue::Instance();
  while (queue.Take()) {}
  EXPECT_FALSE(queue.Push(Entry("dvr", "198.18.0.2", 4000)));  // no dialog open
  queue.SetDialog(777);
  struct Case {
    const char* what;
    FoundDevice entry;
    bool queued;
  };
  const Case cases[] = {
      {"a device", Entry("dvr", "198.18.0.2", 4000), true},
      {"no name", Entry("", "198.18.0.3", 4000), false},
      {"no address", Entry("cam", "", 80), false},
      {"no port", Entry("cam", "198.18.0.4", 0), false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.queued, queue.Push(c.entry)) << c.what;
  // Searches on two threads while the dialog closes: nothing waits after it has, and nothing is
  // queued later.
  std::thread a([&] { for (int n = 0; n < 200; ++n) queue.Push(Entry("a", "198.18.0.5", 4000)); });
  std::thread b([&] { for (int n = 0; n < 200; ++n) queue.Push(Entry("b", "198.18.0.6", 4000)); });
  queue.SetDialog(0);
  EXPECT_FALSE(queue.Take());
  a.join();
  b.join();
  EXPECT_FALSE(queue.Push(Entry("late", "198.18.0.7", 4000)));
  EXPECT_FALSE(queue.Take());
  // The next dialog starts with an empty queue: what an older one left is not its.
  queue.SetDialog(778);
  EXPECT_TRUE(queue.Push(Entry("old", "198.18.0.8", 4000)));
  queue.SetDialog(0);
  queue.SetDialog(779);
  EXPECT_FALSE(queue.Take());
  queue.SetDialog(0);
}

TEST(FoundDevices, RowsConvertTheNameAndDropRepeats) {
  FoundList list;
  const std::string gbk = *vx::EncodeText(u"\u95e8\u53e3\u6444\u50cf\u673a", 936);  // a GBK name
  EXPECT_TRUE(list.Add(Entry(gbk, "198.18.0.2", 4000, 2)));
  EXPECT_FALSE(list.Add(Entry("again", "198.18.0.2", 4000, 3)));  // the same address and port
  EXPECT_TRUE(list.Add(Entry(std::string(36, 'x'), "198.18.0.2", 4001, 3)));
  ASSERT_EQ(2u, list.Rows().size());
  const FoundRow& first = list.Rows()[0];
  EXPECT_EQ(u"\u95e8\u53e3\u6444\u50cf\u673a", first.name);
  EXPECT_EQ(u"198.18.0.2", first.address);
  EXPECT_EQ(u"4000", first.port);
  EXPECT_EQ(u"4", first.channels);
  EXPECT_EQ(u"255.255.255.0", first.mask);
  EXPECT_EQ(2u, first.record.device_kind);
  EXPECT_EQ(std::u16string(17, u'x'), list.Rows()[1].name);  // a full field, cut to 17
  EXPECT_EQ(3u, list.Rows()[1].record.device_kind);
}

TEST(FoundDevices, TheSearchCallbackQueuesWholeFields) {
  FoundDeviceQueue& queue = FoundDeviceQueue::Instance();
  while (queue.Take()) {}
  queue.SetDialog(778);
  const u8 mac[6] = {1, 2, 3, 4, 5, 6};
  // 17 two-byte GBK characters and one more byte: the name keeps the 17 whole characters.
  std::string gbk;
  for (int i = 0; i < 18; ++i) gbk += *vx::EncodeText(u"\u95e8", 936);
  OnDeviceFound(0, gbk.c_str(), "sn", "198.18.0.9", mac, 80, 4000, "255.255.0.0", "198.18.0.1",
                "239.1.1.1", "", 0, 8, 0, 3);
  OnDeviceFound(0, "far", "sn", "198.18.0.10", mac, 80, 70000, "", "", "", "", 0, 1, 0, 2);
  OnDeviceFound(0, "long", "sn", "198.18.100.100.1", mac, 80, 4000, "", "", "", "", 0, 1, 0, 2);
  OnDeviceFound(0, nullptr, "sn", "198.18.0.11", mac, 80, 4000, "", "", "", "", 0, 1, 0, 2);
  auto e = queue.Take();
  ASSERT_TRUE(e);
  EXPECT_FALSE(queue.Take());  // a port over 65535, a 16-byte address and no name: none queued
  queue.SetDialog(0);
  EXPECT_EQ(3u, e->type);
  EXPECT_EQ(8u, e->channels);
  EXPECT_EQ(4000, e->data_port);
  EXPECT_EQ(0, std::memcmp(mac, e->mac, 6));
  EXPECT_STREQ("239.1.1.1", e->multicast);
  FoundList list;
  ASSERT_TRUE(list.Add(*e));
  EXPECT_EQ(std::u16string(17, u'\u95e8'), list.Rows()[0].name);
}

}  // namespace
}  // namespace local_groups
