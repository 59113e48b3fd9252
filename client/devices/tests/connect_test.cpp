// Requests, login and the two threads over a scripted device and a stepped clock.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <future>
#include <thread>

#include "eventually.h"
#include "test_device.h"

namespace devices {
namespace {

using testing::RecordingHost;
using testing::SteppedClock;
using testing::TestDevice;
using vx::testing::PostedMessage;
using vx::testing::RecordingWindow;

struct Msg {
  vx::u32 message;
  std::intptr_t lparam;
  bool operator==(const Msg&) const = default;
};

// Reduces a window's messages to the two fields the tests compare; filter 0 takes all of them.
std::vector<Msg> Of(RecordingWindow& window, vx::u32 message_filter = 0) {
  std::vector<Msg> out;
  for (const PostedMessage& m : window.poster().Messages())
    if (message_filter == 0 || m.message == message_filter) out.push_back({m.message, m.lparam});
  return out;
}

using vx::testing::Eventually;

constexpr vx::u32 kLogin = kMsgLoginState, kChannel = kMsgChannelState;

class ConnectTest : public ::testing::Test {
 protected:
  // Operation 0 shows a channel in a window. Each request gets a display slot of its own, starting
  // at 0, so a test can tell when a display was made for it.
  ChannelRequest Show(int channel, RecordingWindow& window) {
    ChannelRequest r;
    r.channel = channel;
    r.operation = 0;
    r.window = window.id();
    r.display = std::make_shared<std::atomic<DisplayId>>(0);
    return r;
  }
  // Declared before host, which keeps a reference to it.
  SteppedClock clock;
  RecordingHost host{clock};
  RecordingWindow pane, pane2;
};

// Runs one login per result. An attempt posts kLogin with -1 as it begins and then with the
// result; only success goes on to the channel.
TEST_F(ConnectTest, LoginResultsGiveTheirEventsAndNotices) {
  struct Case {
    int result;
    int event;
  } cases[] = {{0, kEventLoggedIn}, {-12, kEventLoginRefused}, {-13, kEventUserLimit},
               {-7, kEventLoginFailed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    // A fresh host and window for each case keep logs and messages apart; both are declared before
    // the device, so they outlive it and its threads.
    RecordingHost h{clock};
    RecordingWindow w;
    TestDevice device(h);
    device.login_results = {c.result};
    ChannelRequest r = Show(1, w);
    // Shares the atomic with the request, so the id stored while the channel is shown can be read
    // here.
    DisplaySlot slot = r.display;
    device.PostChannelRequest(r);
    device.StartConnect(u"admin", u"secret");
    if (c.result == 0) {
      ASSERT_TRUE(Eventually([&] { return !device.ConnectThreadRunning(); }));
      EXPECT_EQ(Of(w), (std::vector<Msg>{{kLogin, -1}, {kLogin, 0}, {kChannel, -1},
                                         {kChannel, 0}}));
      EXPECT_NE(slot->load(), 0u);
      EXPECT_EQ(device.QueuedRequests(), 0u);
      EXPECT_EQ(h.LoggedEvents(), (std::vector<int>{kEventLoggedIn, kEventChannelOpened}));
    } else {
      // WaitSleeper gives the length of the wait the thread is now in. Asleep on the stepped clock
      // it posts nothing more, so the exact lists below are stable.
      ASSERT_EQ(clock.WaitSleeper(), 2000u);  // the retry wait
      EXPECT_EQ(Of(w), (std::vector<Msg>{{kLogin, -1}, {kLogin, c.result}}));
      EXPECT_EQ(Of(h.main), (std::vector<Msg>{{kLogin, -1}, {kLogin, c.result}}));
      EXPECT_EQ(h.LoggedEvents(), (std::vector<int>{c.event}));
      // A failed login leaves the request queued for the retry.
      EXPECT_EQ(device.QueuedRequests(), 1u);
      device.StopThreads();
    }
    // The texts reach the library narrow; the password is never recorded.
    EXPECT_EQ(device.Calls().at(0), "OpenServer dev 10.0.0.5:5050 admin");
  }
}

TEST_F(ConnectTest, FailedLoginIsRetriedEvery2000msUntilItSucceeds) {
  TestDevice device(host);
  // Two scripted failures; the third login finds the script empty and succeeds.
  device.login_results = {-7, -7};
  device.PostChannelRequest(Show(0, pane));
  device.StartConnect(u"u", u"p");
  for (int i = 0; i < 2; ++i) {
    // The step comes only once the thread sleeps, or it could be made before there is a wait to
    // end. Two waits of 2000 take the clock to 4000.
    ASSERT_EQ(clock.WaitSleeper(), 2000u);
    clock.Step();
  }
  ASSERT_TRUE(Eventually([&] { return !device.ConnectThreadRunning(); }));
  EXPECT_EQ(device.Logins(), 3);
  EXPECT_EQ(clock.Now(), 4000u);
  EXPECT_EQ(device.Channel(0).displays.size(), 1u);
  // The main window hears "logged in" once.
  EXPECT_EQ(Of(host.main), (std::vector<Msg>{{kLogin, -1}, {kLogin, -7}, {kLogin, -1},
                                             {kLogin, -7}, {kLogin, -1}, {kLogin, 0}}));
}

TEST_F(ConnectTest, RequestListDropsDuplicatesAndServesLoginOnlyFirst) {
  TestDevice device(host);
  device.PostChannelRequest(Show(0, pane));
  device.PostChannelRequest(Show(0, pane2));   // another pane: kept
  device.PostChannelRequest(Show(0, pane));    // same channel and window: dropped
  ChannelRequest login_only;
  login_only.operation = -1;
  device.PostChannelRequest(login_only);
  device.PostChannelRequest(login_only);       // a second log-in-only: dropped
  // Five posted, two dropped. The queue is counted before StartConnect, so no thread takes
  // requests away meanwhile.
  EXPECT_EQ(device.QueuedRequests(), 3u);
  device.CancelChannelRequest(0, 0, pane2.id());
  EXPECT_EQ(device.QueuedRequests(), 2u);

  device.StartConnect(u"u", u"p");
  ASSERT_TRUE(Eventually([&] { return !device.ConnectThreadRunning(); }));
  // Only pane's request adds a display; the log-in-only one adds none, and pane2 hears nothing
  // because its request was cancelled before the start.
  EXPECT_EQ(device.Channel(0).displays.size(), 1u);
  EXPECT_TRUE(Of(pane2).empty());
  // A window that already shows the channel asks in vain.
  device.PostChannelRequest(Show(0, pane));
  EXPECT_EQ(device.QueuedRequests(), 0u);
}

TEST_F(ConnectTest, FailedOpenStaysQueuedAndReportsEvent6) {
  TestDevice device(host);
  device.refusing_channels = {2};
  device.PostChannelRequest(Show(2, pane));
  device.StartConnect(u"u", u"p");
  // A failed open leads to the same 2000 ms wait as a failed login.
  ASSERT_EQ(clock.WaitSleeper(), 2000u);
  // The value is -1 as opening begins, then 1 for the failure; after the retry below the last
  // message carries 0.
  EXPECT_EQ(Of(pane, kChannel), (std::vector<Msg>{{kChannel, -1}, {kChannel, 1}}));
  EXPECT_EQ(host.LoggedEvents(), (std::vector<int>{kEventLoggedIn, kEventChannelFailed}));
  device.refusing_channels.clear();  // the thread sleeps on the clock: no race
  clock.Step();
  ASSERT_TRUE(Eventually([&] { return !device.ConnectThreadRunning(); }));
  EXPECT_EQ(device.QueuedRequests(), 0u);
  EXPECT_EQ(Of(pane, kChannel).back(), (Msg{kChannel, 0}));
}

TEST_F(ConnectTest, ChannelOutsideTheTableGivesEvent21) {
  TestDevice device(host);
  device.channel_count = 33;  // used as 16
  device.PostChannelRequest(Show(16, pane));
  device.StartConnect(u"u", u"p");
  ASSERT_EQ(clock.WaitSleeper(), 2000u);
  EXPECT_EQ(device.ChannelCount(), 16);
  // Channels count from 0, so with 16 channels the last is 15 and request 16 is out of range; the
  // log numbers from 1 and shows 17.
  EXPECT_EQ(host.Logs().back(), (testing::LogEntry{3, kEventNoSuchChannel, u"dev", 17, 0}));
}

TEST_F(ConnectTest, RequestCancelledWhileAddingLeavesNoDisplay) {
  TestDevice device(host);
  // Stops the connect thread inside OpenChannel, so that the cancel arrives while the display is
  // being added and not before or after.
  device.HoldNextOpen();
  device.PostChannelRequest(Show(1, pane));
  device.StartConnect(u"u", u"p");
  ASSERT_TRUE(device.WaitHeld());
  device.CancelChannelRequest(0, 1, pane.id());
  device.ReleaseHeld();
  ASSERT_TRUE(Eventually([&] { return !device.ConnectThreadRunning(); }));
  EXPECT_TRUE(device.Channel(1).displays.empty());
  EXPECT_FALSE(device.IsChannelOpen(1));
  // The open still completes and is logged; the display is taken away afterwards and the channel
  // closed, which is why the removal follows the opening.
  EXPECT_EQ(host.LoggedEvents(),
            (std::vector<int>{kEventLoggedIn, kEventChannelOpened, kEventDisplayRemoved}));
}

// A start while the connect thread works is not lost: the thread looks at the pending recordings
// once more before it ends (a reason set after its last look would wait for the next start).
TEST_F(ConnectTest, AStartWhileTheThreadRunsMakesItLookAgain) {
  // Counts starts by channel without taking the recording over, so each look at the pending
  // recordings adds one. The counts are atomic because the connect thread raises them.
  struct StartCounter final : ChannelRecorder {
    void StartChannelRecord(CDevice&, int channel) override { starts[std::size_t(channel)]++; }
    void StopChannelRecord(CDevice&, int) override {}
    std::array<std::atomic<int>, kMaxChannels> starts{};
  } recorder;
  host.recorder = &recorder;
  TestDevice device(host);
  device.Channel(2).pending.alarm = true;  // the counter never starts it: it stays pending
  device.HoldNextOpen();
  device.PostChannelRequest(Show(1, pane));
  device.StartConnect(u"u", u"p");
  ASSERT_TRUE(device.WaitHeld());
  device.StartConnect(u"u", u"p");  // while it runs
  device.ReleaseHeld();
  ASSERT_TRUE(Eventually([&] { return !device.ConnectThreadRunning(); }));
  // One look of its own and one for the second start, within a single login.
  EXPECT_EQ(recorder.starts[2].load(), 2);
  EXPECT_EQ(device.Logins(), 1);
  // Without a start meanwhile it looks once.
  device.StartConnect(u"u", u"p");
  ASSERT_TRUE(Eventually([&] { return !device.ConnectThreadRunning(); }));
  EXPECT_EQ(recorder.starts[2].load(), 3);
  // The host belongs to the fixture and outlives recorder, a local of this test.
  host.recorder = nullptr;
}

// A snapshot's round trip runs unlocked: the UI thread's requests do not wait for the device.
TEST_F(ConnectTest, ASlowSnapshotDoesNotHoldTheUiThreadsRequests) {
  TestDevice device(host);
  device.HoldNextSnapshot();
  ChannelRequest snapshot = Show(1, pane);
  snapshot.operation = 1;
  device.PostChannelRequest(snapshot);
  device.StartConnect(u"u", u"p");
  ASSERT_TRUE(device.WaitHeld());
  // Posted from another thread so that a blocked post shows as a timeout instead of stopping the
  // test.
  auto posted = std::async(std::launch::async, [&] { device.PostChannelRequest(Show(2, pane2)); });
  // EXPECT lets the test go on to ReleaseHeld; leaving here would make the future's destructor
  // wait for a post that may be blocked.
  EXPECT_EQ(posted.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  device.ReleaseHeld();
  posted.wait();
  EXPECT_TRUE(Eventually([&] {
    for (const Msg& m : Of(pane, kMsgSnapshotState))
      if (m.lparam == 0) return true;
    return false;
  }));
}

// PTZ and alarm outputs run on the connect thread in the order posted: a device that does not
// answer holds neither the poster nor the requests posted meanwhile; past the bound the oldest
// that has not begun make room, never the one on its way nor the newest.
TEST_F(ConnectTest, SteeringRunsInOrderOnTheConnectThreadAndNeverHoldsThePoster) {
  TestDevice device(host);
  // Builds a request without window or display; for kRequestAlarmOutput, channel carries the
  // output number and value on or off.
  const auto steer = [](int operation, int channel, vx::u32 command, vx::u32 value) {
    ChannelRequest r;
    r.operation = operation;
    r.channel = channel;
    r.command = command;
    r.value = value;
    return r;
  };
  device.HoldNextCall("PtzControl");
  device.PostChannelRequest(steer(kRequestPtz, 1, 0, 8));
  device.StartConnect(u"u", u"p");
  ASSERT_TRUE(device.WaitHeld());
  auto posted = std::async(std::launch::async, [&] {
    device.PostChannelRequest(steer(kRequestPtz, 1, 1, 0));
    device.PostChannelRequest(steer(kRequestAlarmOutput, 2, 0, 1));
    device.PostChannelRequest(steer(kRequestPtz, 1, 1, 0));  // the same command again is kept
    device.PostChannelRequest(Show(1, pane));
    device.StartConnect(u"u", u"p");
  });
  ASSERT_EQ(posted.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // The held one and the four posted; the second StartConnect adds none.
  EXPECT_EQ(device.QueuedRequests(), 5u);  // the held one stays queued until it ends
  device.ReleaseHeld();
  ASSERT_TRUE(Eventually([&] { return !device.ConnectThreadRunning(); }));
  std::vector<std::string> calls;
  for (const std::string& c : device.Calls())
    if (c.rfind("Ptz", 0) == 0 || c.rfind("SetAlarm", 0) == 0) calls.push_back(c);
  EXPECT_EQ(calls, (std::vector<std::string>{"PtzControl 1 0 8", "PtzControl 1 1 0",
                                             "SetAlarmOutput 2 1", "PtzControl 1 1 0"}));
  EXPECT_EQ(Of(pane, kChannel), (std::vector<Msg>{{kChannel, -1}, {kChannel, 0}}));
  EXPECT_EQ(device.QueuedRequests(), 0u);

  // The bound, with the first on its way.
  device.HoldNextCall("PtzControl");
  device.PostChannelRequest(steer(kRequestPtz, 0, 100, 0));
  device.StartConnect(u"u", u"p");
  ASSERT_TRUE(device.WaitHeld());
  const int extra = 8;
  // The held request and these make kMaxQueuedSteering + 8, so the oldest waiting ones, commands 0
  // to 7, must go.
  for (int i = 0; i < int(kMaxQueuedSteering) - 1 + extra; ++i)
    device.PostChannelRequest(steer(kRequestPtz, 0, vx::u32(i), 0));
  EXPECT_EQ(device.QueuedRequests(), kMaxQueuedSteering);
  // PtzControl records itself before it is held, so the held call is the last entry and the later
  // scan starts at before - 1 to include it.
  const std::size_t before = device.Calls().size();
  device.ReleaseHeld();
  ASSERT_TRUE(Eventually([&] { return !device.ConnectThreadRunning(); }));
  std::vector<std::string> want = {"PtzControl 0 100 0"};
  for (int i = extra; i < int(kMaxQueuedSteering) - 1 + extra; ++i)
    want.push_back("PtzControl 0 " + std::to_string(i) + " 0");
  const std::vector<std::string> all = device.Calls();
  calls.clear();
  for (std::size_t i = before - 1; i < all.size(); ++i)
    if (all[i].rfind("Ptz", 0) == 0) calls.push_back(all[i]);
  EXPECT_EQ(calls, want);
}

TEST_F(ConnectTest, ReverseConnectDeviceIsPolledEvery1000msAndNeverLoggedIn) {
  TestDevice device(host, /*reverse_connect=*/true);
  device.PostChannelRequest(Show(0, pane));
  device.StartConnect(u"u", u"p");
  // After three steps the fourth wait shows that polling goes on; no login is tried although a
  // request is queued.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(clock.WaitSleeper(), 1000u);
    clock.Step();
  }
  ASSERT_EQ(clock.WaitSleeper(), 1000u);
  EXPECT_EQ(device.Logins(), 0);
  EXPECT_TRUE(Of(host.main).empty());
  device.StopThreads();
}

TEST_F(ConnectTest, StopThreadsDuringAHangingLoginReturnsAtOnce) {
  TestDevice device(host);
  device.hang_login = true;
  device.PostChannelRequest(Show(0, pane));
  device.StartConnect(u"u", u"p");
  // Logins counts before OpenServer blocks, so the stop below meets a login that is under way.
  ASSERT_TRUE(Eventually([&] { return device.Logins() == 1; }));
  // Measured in real time, as the hanging login does not wait on the stepped clock and returns
  // only after CancelLogin.
  auto start = std::chrono::steady_clock::now();
  device.StopThreads();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_FALSE(device.ConnectThreadRunning());
  EXPECT_FALSE(device.LoginInProgress());
  // Stopped for good: a new start does nothing.
  device.StartConnect(u"u", u"p");
  EXPECT_FALSE(device.ConnectThreadRunning());
}

TEST_F(ConnectTest, ReconnectRelogsEvery5000msAndReopensTheChannels) {
  TestDevice device(host);
  device.PostChannelRequest(Show(0, pane));
  device.PostChannelRequest(Show(3, pane2));
  device.StartConnect(u"u", u"p");
  ASSERT_TRUE(Eventually([&] { return !device.ConnectThreadRunning(); }));
  device.Channel(3).current.manual = true;  // a recording that runs
  // Used by the first login of the reconnect; the one after finds the script empty and succeeds.
  device.login_results = {-7};
  pane.poster().Messages();
  // Marks where the messages of the reconnect begin, as pane already has those of its first
  // opening.
  const auto before = Of(pane).size();

  device.StartReconnect();
  ASSERT_EQ(clock.WaitSleeper(), 5000u);
  // During the wait the channels are closed, but their displays stay, so the reopening needs no
  // new requests.
  EXPECT_FALSE(device.IsChannelOpen(0));
  EXPECT_EQ(device.Channel(0).displays.size(), 1u);  // windows kept
  clock.Step();
  ASSERT_TRUE(Eventually([&] { return !device.ConnectThreadRunning(); }));
  // The first login, the failed one and the one that succeeded.
  EXPECT_EQ(device.Logins(), 3);
  EXPECT_TRUE(device.IsChannelOpen(0) && device.IsChannelOpen(3));
  auto after = Of(pane);
  // The failed attempt tells pane nothing: one opening in progress and its result are all that is
  // added.
  EXPECT_EQ(std::vector<Msg>(after.begin() + before, after.end()),
            (std::vector<Msg>{{kChannel, -1}, {kChannel, 0}}));
  // The recording is pending again, for the next connect thread to start.
  EXPECT_TRUE(device.Channel(3).pending.manual);
  EXPECT_FALSE(device.Channel(3).current.manual);
  EXPECT_EQ(Of(host.main, kLogin).back(), (Msg{kLogin, 0}));
}

TEST_F(ConnectTest, ChangedCredentialsOfALoggedInDeviceReconnect) {
  TestDevice device(host);
  device.PostChannelRequest(Show(0, pane));
  device.StartConnect(u"u", u"p");
  ASSERT_TRUE(Eventually([&] { return !device.ConnectThreadRunning(); }));
  // The same credentials start nothing.
  device.SetLogin(u"u", u"p");
  EXPECT_FALSE(device.ConnectThreadRunning());
  EXPECT_EQ(device.Logins(), 1);
  device.SetLogin(u"u", u"new");
  // The count reaches 2 before the channels are reopened, so the thread's end is awaited as well.
  ASSERT_TRUE(Eventually([&] { return device.Logins() == 2 && !device.ConnectThreadRunning(); }));
  EXPECT_TRUE(device.IsChannelOpen(0));
}

}  // namespace
}  // namespace devices
