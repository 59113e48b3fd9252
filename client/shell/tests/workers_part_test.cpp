// The workers' part without the main window: the channels the schedule worker wants connected
// wait for the UI thread, oldest first, each with one post to the main window; a stopped part
// wants nothing; the devices find their own mail settings, and queued mails wait once.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "test_device.h"
#include "vx/clock.h"
#include "workers_part.h"

namespace shell {
namespace {

constexpr const char* kServer = "12345678901234567890123456789012";

// Scheduled on every day, the whole day.
devices::ScheduleRecRecord AllDay(int channel) {
  devices::ScheduleRecRecord r{};
  r.in_use = 1;
  std::memcpy(r.server_id, kServer, 32);
  r.channel = vx::u32(channel);
  r.rows[0].enabled = 1;
  r.rows[0].ranges[0] = {0, 0, 23, 59};
  return r;
}

shell_workers::ChannelView View(int channel) {
  shell_workers::ChannelView v;
  std::memcpy(v.server_id.data(), kServer, 32);
  v.channel = channel;
  return v;  // no device yet: the UI thread makes it
}

class WorkersPartAlone : public ::testing::Test {
 protected:
  std::size_t Posted(vx::u32 message) {
    std::size_t n = 0;
    for (const auto& m : host_.main.poster().Messages()) n += m.message == message ? 1 : 0;
    return n;
  }
  devices::testing::RecordingHost host_{vx::SystemClock()};
  WorkersPart part_{host_, [](const devices::AlarmMailRecord&) { return std::u16string(u"secret"); }, "", {}};
};

TEST_F(WorkersPartAlone, WantedChannelsWaitForTheUiThreadOldestFirst) {
  part_.SetSchedules({AllDay(3), AllDay(1)});
  part_.Publish({View(1), View(3)}, {});
  part_.Threads().SchedulePass();
  using Wanted = std::vector<WorkersPart::ChannelWanted>;
  std::array<char, 32> id{};
  std::memcpy(id.data(), kServer, 32);
  EXPECT_EQ(part_.TakeWanted(), (Wanted{{id, 3}, {id, 1}}));
  EXPECT_EQ(Posted(kMsgScheduleConnect), 2u);
  EXPECT_TRUE(part_.TakeWanted().empty());
  // A channel the tree does not have is never wanted.
  part_.SetSchedules({AllDay(7)});
  part_.Threads().SchedulePass();
  EXPECT_TRUE(part_.TakeWanted().empty());
}

TEST_F(WorkersPartAlone, AStoppedPartWantsNothing) {
  part_.SetSchedules({AllDay(1)});
  part_.Publish({View(1)}, {});
  part_.Stop();
  part_.Threads().SchedulePass();
  EXPECT_TRUE(part_.TakeWanted().empty());
  EXPECT_EQ(Posted(kMsgScheduleConnect), 0u);
}

TEST_F(WorkersPartAlone, DevicesFindTheirMailSettingsAndAMailWaitsOnce) {
  devices::EmailSetRecord set{};
  std::memcpy(set.server_id, kServer, 32);
  set.events = 3;
  part_.SetEmailSets({set});
  auto found = part_.FindDeviceEmailSet(kServer);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->event_bits, 3u);
  EXPECT_FALSE(part_.FindDeviceEmailSet("99999999999999999999999999999999"));
  devices::AlarmMailRecord mail{};
  mail.event_minute = 100;
  part_.QueueAlarmMail(mail);
  part_.QueueAlarmMail(mail);  // the same alarm in the same minute
  EXPECT_EQ(part_.MailQueue().Waiting(), 1u);
}

}  // namespace
}  // namespace shell
