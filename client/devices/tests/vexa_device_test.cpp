// The adapter over a recording binding: login handle rules and message decoding with bounds.
#include <gtest/gtest.h>

#include <cstring>

#include "devices/find_row.h"
#include "devices/vexa_device.h"
#include "test_device.h"

namespace devices {
namespace {

using testing::RecordingHost;

// Runs CVexaDevice over a table of fake library functions, so login, message decoding and file
// searches need no real device. The fakes share g_fake: a test sets the login result or the linked
// mask there before it acts, and the fakes note there what was called. Messages go straight into
// HandleMessage, and their effect is read from the host's log or the device's getters. The later
// tests parse file names into a channel and start time, then send found files through the search
// callback that a fake captured.
struct Fake {
  int login_result = 0;
  bool saw_pending_before_connect = false;
  u32 linked_mask = 0;
  int opens = 0;
} g_fake;

// Only its address is used, as a handle that is not null for servers, channels and searches alike.
int dummy_server;

int FakeOpenServer(const char*, const char*, uint16_t, const char*, const char*,
                   VEXANET_HANDLE* out, uint16_t, int) {
  *out = &dummy_server;  // written before the connect, as the library does
  g_fake.saw_pending_before_connect = true;
  if (g_fake.login_result != 0) {
    *out = nullptr;
    return g_fake.login_result;
  }
  return 0;
}
int FakeCloseServer(VEXANET_HANDLE) { return 0; }
int FakeStopConnect(VEXANET_HANDLE) { return 0; }
int FakeReg(VEXANET_HANDLE, VEXANET_MSGCALLBACK, uintptr_t) { return 0; }
// Later numbers rest on these 4 channels: the description's 676 bytes and the mask cut to 0xF.
int FakeInfo(VEXANET_HANDLE, VEXANET_DEVICEINFO* info) {
  info->channel_count = 4;
  info->device_type = 5;
  return 0;
}
// The mask takes bytes 8 to 11, hence the 12 byte minimum. Other types succeed with the buffer
// untouched.
int FakeGetParam(VEXANET_HANDLE, uint32_t type, int, void* buffer, uint32_t size, uint32_t) {
  if (type == 0x10041 && size >= 12) std::memcpy(static_cast<u8*>(buffer) + 8, &g_fake.linked_mask, 4);
  return 0;
}
int FakeSetParam(VEXANET_HANDLE, uint32_t, int, const void*, uint32_t, uint32_t) { return 0; }
int FakeAv(VEXANET_HANDLE, int, int, VEXA_AVFORMAT*) { return 0; }
int FakeOpenChannel(VEXANET_HANDLE, int, const VEXANET_CHANNELREQUEST* request, VEXANET_HANDLE* out) {
  ++g_fake.opens;
  // Checked inside the fake, so it holds for each channel opened through this binding.
  EXPECT_EQ(request->size, 28u);
  *out = &dummy_server;
  return 0;
}
int FakeStream(VEXANET_HANDLE, VEXANET_STREAMCALLBACK, uintptr_t) { return 0; }
int FakeCloseChannel(VEXANET_HANDLE) { return 0; }
int FakeTalkOpen(VEXANET_HANDLE, int, VEXANET_HANDLE*) { return 0; }
int FakeTalkClose(VEXANET_HANDLE) { return 0; }

// ServerFindFile is not set here; the search test adds it before it builds its device.
VexaNetBinding FakeBinding() {
  VexaNetBinding b;
  b.OpenServer = FakeOpenServer;
  b.CloseServer = FakeCloseServer;
  b.StopConnect = FakeStopConnect;
  b.RegServerMsgCallback = FakeReg;
  b.GetServerInfo = FakeInfo;
  b.GetServerParam = FakeGetParam;
  b.SetServerParam = FakeSetParam;
  b.GetAVInfoEx = FakeAv;
  b.OpenChannel = FakeOpenChannel;
  b.SetNetStreamCallback = FakeStream;
  b.CloseChannel = FakeCloseChannel;
  b.TalkOpen = FakeTalkOpen;
  b.TalkClose = FakeTalkClose;
  return b;
}

class VexaDeviceTest : public ::testing::Test {
 protected:
  // g_fake outlives each test, so without this a failing login result or a mask would carry over
  // into the next one.
  void SetUp() override { g_fake = Fake{}; }
  vx::VirtualClock clock;
  RecordingHost host{clock};
  VexaNetBinding binding = FakeBinding();
};

TEST_F(VexaDeviceTest, HandleIsSetOnlyAfterASuccessfulLogin) {
  CVexaDevice device(binding, host, u"d", u"127.0.0.1", 5050, false);
  // The fake answers 0 to such a call, so the -1 has to come from the adapter.
  EXPECT_EQ(device.GetServerParam(0x10066, 0, nullptr, 0), -1);  // login required
  g_fake.login_result = -12;
  EXPECT_EQ(device.Login(u"u", u"p"), -12);
  EXPECT_TRUE(g_fake.saw_pending_before_connect);
  EXPECT_EQ(device.IsOpen(), 0);
  EXPECT_EQ(device.GetDeviceKind(), -1);
  g_fake.login_result = 0;
  EXPECT_EQ(device.Login(u"u", u"p"), 0);
  EXPECT_EQ(device.IsOpen(), 1);
  EXPECT_EQ(device.GetDeviceKind(), 1);
  EXPECT_EQ(device.ChannelCount(), 4);
}

TEST_F(VexaDeviceTest, DescriptionNeedsItsCapacity) {
  CVexaDevice device(binding, host, u"d", u"127.0.0.1", 5050, false);
  ASSERT_EQ(device.Login(u"u", u"p"), 0);
  std::vector<u8> buffer(676);
  int size = 0;
  // One byte short is refused and the exact size is accepted.
  EXPECT_EQ(device.GetDeviceDescription(buffer.data(), 675, &size), -1);
  EXPECT_EQ(device.GetDeviceDescription(buffer.data(), 676, &size), 0);
  EXPECT_EQ(size, 676);  // 4 channels
}

TEST_F(VexaDeviceTest, DeviceMessagesAreBoundedAndFollowTheWatchFlags) {
  CVexaDevice device(binding, host, u"d", u"127.0.0.1", 5050, false);
  ASSERT_EQ(device.Login(u"u", u"p"), 0);
  // Builds at least 8 bytes and cuts to the wanted length afterwards, so the two copies stay
  // inside the vector for the 7 byte case too.
  auto message = [](u32 sub, u16 number, u32 length) {
    std::vector<u8> data(std::max<u32>(length, 8));
    std::memcpy(data.data(), &sub, 4);
    std::memcpy(data.data() + 4, &number, 2);
    data.resize(length);
    return data;
  };
  g_fake.linked_mask = 0xFF;  // bits beyond the 4 channels drop
  // The number is a channel index, with 16 outside the table. Motion and video loss need the watch
  // flag, while 0x1003 is logged without it and carries the linked mask: 0xFF comes out as 0xF.
  struct Case {
    u32 sub;
    u16 number;
    u32 length;
    bool watched;
    int event;       // 0: nothing logged
    u32 value;
  } cases[] = {
      {0x1002, 1, 8, true, kEventMotion, 0},   {0x1002, 1, 7, true, 0, 0},
      {0x1002, 1, 8, false, 0, 0},             {0x1001, 2, 8, true, kEventVideoLoss, 0},
      {0x1004, 16, 8, true, 0, 0},             {0x1003, 0, 8, false, kEventAlarmInput, 0xF},
      {0x1009, 0, 8, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.sub << " length " << c.length);
    RecordingHost h{clock};
    CVexaDevice d(binding, h, u"d", u"127.0.0.1", 5050, false);
    ASSERT_EQ(d.Login(u"u", u"p"), 0);
    for (int i = 0; i < 4; ++i) d.Channel(i).alarm_watch = c.watched ? 1 : 0;
    auto data = message(c.sub, c.number, c.length);
    // Taken after the login, so anything logged by then does not count.
    const auto before = h.Logs().size();
    d.HandleMessage(0x101F5, 0, data.data(), u32(data.size()));
    auto logs = h.Logs();
    if (c.event == 0) {
      EXPECT_EQ(logs.size(), before);
    } else {
      ASSERT_EQ(logs.size(), before + 1);
      EXPECT_EQ(logs.back().event, c.event);
      EXPECT_EQ(logs.back().value, c.value);
    }
  }
}

TEST_F(VexaDeviceTest, ALostLinkNamesItsChannelOnlyInsideTheTable) {
  CVexaDevice device(binding, host, u"d", u"127.0.0.1", 5050, false);
  ASSERT_EQ(device.Login(u"u", u"p"), 0);
  // One index inside the table, the first one past it, and two extremes: adding one to 0x7FFFFFFF
  // overflows a signed int, and 0xFFFFFFFF wraps to 0.
  for (u32 value : {2u, 16u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    device.HandleMessage(0x70001, value, nullptr, 0);
    const auto logs = host.Logs();
    ASSERT_FALSE(logs.empty());
    EXPECT_EQ(logs.back().event, kEventConnectionLost);
    // The loss is logged for every value; index 2 is named as channel 3, and the others as 0, no
    // channel.
    EXPECT_EQ(logs.back().channel, value == 2 ? 3 : 0) << value;
  }
  EXPECT_FALSE(device.ConnectThreadRunning());  // no reconnect for a link
}

TEST_F(VexaDeviceTest, SnapshotMessageStaysInsideItsData) {
  CVexaDevice device(binding, host, u"d", u"127.0.0.1", 5050, false);
  ASSERT_EQ(device.Login(u"u", u"p"), 0);
  // A head of 28 bytes followed by 5 bytes of picture.
  std::vector<u8> data(28 + 5, 0xAB);
  device.HandleMessage(0x101F7, 1, data.data(), u32(data.size()));  // not asked for: not kept
  EXPECT_EQ(device.GetSnapshotPicture(1), nullptr);
  EXPECT_EQ(device.RequestSnapshot(1, 0), 1);
  // Taking 28 from 27 in unsigned arithmetic would wrap to a huge picture length, so the head must
  // be checked first. The request stays open: the whole message below is still kept.
  device.HandleMessage(0x101F7, 1, data.data(), 27);  // shorter than its head
  EXPECT_EQ(device.GetSnapshotPicture(1), nullptr);
  device.HandleMessage(0x101F7, 16, data.data(), u32(data.size()));  // no such channel
  device.HandleMessage(0x101F7, 1, data.data(), u32(data.size()));
  ASSERT_NE(device.GetSnapshotPicture(1), nullptr);
  EXPECT_EQ(device.GetSnapshotPicture(1)->size(), 5u);
  EXPECT_EQ(device.RequestSnapshot(1, 0), 0);  // held: nothing asked
  EXPECT_EQ(device.RequestSnapshot(1, 1), 1);  // forced: asked
}

}  // namespace
}  // namespace devices

namespace devices {
namespace {

TEST(FindRow, ChannelAndStartTimeComeFromTheName) {
  // In "ch0012" the two characters four past the "c" are "12", so the channel is 12. In
  // "ch0/1a-x-7" they are "1a", which stops at the letter and gives 1; the clock reads 1, 0 and 7
  // by the same rule.
  struct Case {
    const char* name;
    int channel;
    vx::u16 hour, minute, second;
  } cases[] = {
      {"/rec/ch0001/12-30-05.vxr", 1, 12, 30, 5},
      {"/rec/ch0012/7-8-9", 12, 7, 8, 9},
      {"C:\\rec\\ch0003\\23-59-58.jpg", 3, 23, 59, 58},
      {"/rec/day/12-30.vxr", 0, 12, 0, 0},  // one '-': the hour only
      {"/rec/day/noclock.vxr", 0, 0, 0, 0},
      {"/rec/ch0/1a-x-7.vxr", 1, 1, 0, 7},  // the two characters four after "ch"; non-digits end
      {"/rec/.hidden", 0, 0, 0, 0},         // a leading dot is no extension
      {"/ch", 0, 0, 0, 0},                  // "ch" at the end
      {"", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FindRow row = ParseFindRow(c.name, 2026, 12, 15);
    EXPECT_EQ(row.channel, c.channel);
    EXPECT_EQ(row.start[0], 2026);
    EXPECT_EQ(row.start[1], 12);
    // Slots 2 and 7 stay 0 for each name; the day follows in slot 3 and the clock in 4 to 6.
    EXPECT_EQ(row.start[2], 0);
    EXPECT_EQ(row.start[3], 15);
    EXPECT_EQ(row.start[4], c.hour);
    EXPECT_EQ(row.start[5], c.minute);
    EXPECT_EQ(row.start[6], c.second);
    EXPECT_EQ(row.start[7], 0);
  }
}

// Holds copies of the name and time, so a row stays valid after the callback has returned.
struct Row {
  std::uintptr_t value;
  int channel;
  std::string name;
  u32 size, duration;
  u16 start[8];
  std::uintptr_t user;
};
std::vector<Row> g_rows;
// Copies 16 bytes from start, so the caller must pass eight 16-bit fields.
void CollectRow(std::uintptr_t value, int channel, const char* name, u32 size, u32 duration,
                const void* start, std::uintptr_t user) {
  Row r{value, channel, name, size, duration, {}, user};
  std::memcpy(r.start, start, sizeof r.start);
  g_rows.push_back(r);
}

VEXANET_FINDFILECALLBACK g_find_callback;
std::uintptr_t g_find_user;
// Delivers no rows itself. It keeps the callback and its user value, so the test can play the
// library and send rows when it likes.
int FakeFind(VEXANET_HANDLE, int, int, int, const VEXANET_FINDDATETIME*,
             const VEXANET_FINDDATETIME*, VEXANET_FINDFILECALLBACK callback, uintptr_t user,
             VEXANET_HANDLE* out) {
  g_find_callback = callback;
  g_find_user = user;
  *out = &dummy_server;
  return 0;
}

TEST_F(VexaDeviceTest, FileRowsReachTheRowCallbackWithTheirNameInsideItsField) {
  binding.ServerFindFile = FakeFind;
  CVexaDevice device(binding, host, u"d", u"127.0.0.1", 5050, false);
  ASSERT_EQ(device.Login(u"u", u"p"), 0);
  // SetUp does not clear the rows, so the test does.
  g_rows.clear();
  const u32 day[5] = {2026, 12, 15, 0, 0};
  VEXANET_HANDLE search = nullptr;
  ASSERT_EQ(device.ServerFindFile(0, 0, 255, day, day, &CollectRow, 77, &search), 0);
  ASSERT_NE(g_find_callback, nullptr);
  VEXANET_FINDDATETIME when{2026, 12, 15, 0, 0};
  VEXANET_FILEENTRY entry{};
  entry.word0 = 4096;
  entry.word4 = 60000;
  std::snprintf(entry.path, sizeof entry.path, "/rec/ch0002/08-15-30.vxr");
  // Passes back the user value given to the library, not the caller's 77; the row must still
  // arrive with 77.
  g_find_callback(search, &when, &entry, g_find_user);
  std::memset(entry.path, 'x', sizeof entry.path);  // no terminator in the field
  g_find_callback(search, &when, &entry, g_find_user);
  ASSERT_EQ(g_rows.size(), 2u);
  EXPECT_EQ(g_rows[0].value, reinterpret_cast<std::uintptr_t>(search));
  EXPECT_EQ(g_rows[0].channel, 2);
  EXPECT_EQ(g_rows[0].name, "/rec/ch0002/08-15-30.vxr");
  EXPECT_EQ(g_rows[0].size, 4096u);
  EXPECT_EQ(g_rows[0].duration, 60000u);
  // The search time has hour and minute 0, so the 8 can only come from the file's name.
  EXPECT_EQ(g_rows[0].start[4], 8);
  EXPECT_EQ(g_rows[0].start[6], 30);
  EXPECT_EQ(g_rows[0].user, 77u);
  // With the field full and no terminator, the name must end at the field's 64 bytes and not run
  // on into what follows.
  EXPECT_EQ(g_rows[1].name, std::string(64, 'x'));
}

}  // namespace
}  // namespace devices
