// The workers over scripted devices, stepped clocks and the loopback mail server: the mail
// queue's rules, mails and their interval, a stop during a stalled exchange, the pane watch and
// the schedule recorder.
#include "shell_workers/worker_threads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "command_output.h"
#include "eventually.h"
#include "h264_feeder.h"
#include "sim_process.h"
#include "temp_folder.h"
#include "test_device.h"
#include "vx/code_page.h"

namespace shell_workers {
namespace {

using devices::CDevice;
using devices::testing::RecordingHost;
using devices::testing::SteppedClock;
using devices::testing::TestDevice;
using vx::sim::PySimulator;

// Ten seconds unless a test says otherwise.
template <typename F>
bool Eventually(F done, int ms = 10000) {
  return vx::testing::Eventually(done, ms);
}

// Copies at most n - 1 characters and writes no terminator of its own. Callers pass fields of
// value-initialised records, whose remaining zeros end the text: with n = 32, a 40-character text
// is cut to 31.
void Put(char16_t* field, std::size_t n, const std::u16string& text) {
  std::copy_n(text.data(), std::min(text.size(), n - 1), field);
}

// Two calls with the same port, body and minute give records equal in every field, which the queue
// treats as duplicates. Tests change the body or the minute when they need a distinct mail.
AlarmMailRecord Mail(int port, const std::u16string& body, vx::u32 minute = 1000) {
  AlarmMailRecord r{};
  Put(r.smtp_server, 32, u"127.0.0.1");
  Put(r.smtp_user, 32, u"alarm");
  Put(r.sender, 32, u"cam@site.example");
  Put(r.recipient, 32, u"guard@site.example");
  Put(r.subject, 100, u"Alarm at the gate");
  Put(r.body, 100, body);
  r.smtp_port = 25;
  r.mail_mode = 3;  // plain: the loopback server speaks no TLS
  // The simulator's port travels in mail_port; smtp_port stays 25 whatever the caller passes.
  r.mail_port = vx::u32(port);
  r.event_minute = minute;
  return r;
}

// What the workers post, as the UI thread would receive it.
class FakeHost final : public WorkerHost {
 public:
  // The id fills all 32 bytes with no terminator, so the string must be built with an explicit
  // length.
  void ConnectForSchedule(const std::array<char, 32>& id, int channel) override {
    std::lock_guard<std::mutex> lock(mutex);
    connects.emplace_back(std::string(id.data(), id.size()), channel);
  }
  void RedrawChannel(CDevice&, int channel) override {
    std::lock_guard<std::mutex> lock(mutex);
    redraws.push_back(channel);
  }
  // Takes display_lock itself, so the caller must not hold it. SchedulePass decides under that
  // lock and calls the host after releasing it.
  void StopChannelRecord(CDevice& device, int channel) override {
    std::lock_guard<std::mutex> lock(mutex);
    stops.push_back(channel);
    vx::MutexGuard guard(device.Channel(channel).display_lock);
    device.Channel(channel).recording = false;
  }
  std::tm LocalNow() override {
    std::lock_guard<std::mutex> lock(mutex);
    return now;
  }
  void SetMinute(int hour, int minute) {
    std::lock_guard<std::mutex> lock(mutex);
    now.tm_hour = hour, now.tm_min = minute;
  }
  // Every override takes this because worker threads may be calling them. The schedule test reads
  // the vectors without it, which works because it runs SchedulePass on its own thread.
  std::mutex mutex;
  // SetMinute changes only the hour and minute and nothing normalises the structure, so tm_wday
  // has to be kept in step by hand if the day is changed. Months count from 0 and years from 1900.
  std::tm now{.tm_sec = 0, .tm_min = 0, .tm_hour = 8, .tm_mday = 16, .tm_mon = 11, .tm_year = 126, .tm_wday = 3};
  std::vector<std::pair<std::string, int>> connects;
  std::vector<int> redraws, stops;
};

class NoMail final : public MailSender {
 public:
  void Send(const AlarmMailRecord&, const std::atomic<bool>&) override { ++sent; }
  void Abort() override {}
  // Atomic because Send runs on the mail thread while the test reads the count.
  std::atomic<int> sent{0};
};

// ---- the queue -------------------------------------------------------------------------------

TEST(AlarmMailQueueTest, DuplicatesFullQueueClosingAndTheMemory) {
  AlarmMailQueue q;
  std::atomic<bool> closing{false};
  const AlarmMailRecord a = Mail(25, u"Gate->Cam2:Video motion alarm");
  EXPECT_TRUE(q.Queue(a, closing));
  EXPECT_FALSE(q.Queue(a, closing));  // waits already
  // Taking the record ends its wait but puts it in the memory, so the next Queue of the same
  // record is still refused.
  ASSERT_TRUE(q.Take());
  EXPECT_FALSE(q.Queue(a, closing));  // remembered after it was taken, sent or not
  EXPECT_TRUE(q.Queue(Mail(25, u"Gate->Cam2:Video motion alarm", 1001), closing));  // a minute on
  closing = true;
  EXPECT_FALSE(q.Queue(Mail(25, u"another"), closing));
  closing = false;
  // Removes the mail of minute 1001, so the burst below starts from an empty queue and can reach
  // the full limit.
  q.DropWaiting();
  for (int i = 0; i < int(AlarmMailQueue::kMaxWaiting); ++i)
    ASSERT_TRUE(q.Queue(Mail(25, u"burst", vx::u32(2000 + i)), closing));
  // Minute 9999 was not used in the burst, so the refusal comes from the full queue and not from
  // the duplicate check.
  EXPECT_FALSE(q.Queue(Mail(25, u"burst", 9999), closing));  // the 1001st
  EXPECT_EQ(q.Waiting(), AlarmMailQueue::kMaxWaiting);
  // The memory keeps the last 10000 taken: the first one taken is forgotten after 10000 more.
  q.DropWaiting();
  // A fresh queue, because q has already taken a mail and its memory would no longer start empty.
  AlarmMailQueue m;
  const AlarmMailRecord first = Mail(25, u"first");
  ASSERT_TRUE(m.Queue(first, closing));
  ASSERT_TRUE(m.Take());
  // With first already remembered, one less than the limit fills the memory exactly: 1 + 9999 =
  // 10000. The mail y then pushes out the oldest entry, which is first.
  for (int i = 0; i < int(AlarmMailQueue::kMaxRemembered) - 1; ++i) {
    ASSERT_TRUE(m.Queue(Mail(25, u"x", vx::u32(i)), closing));
    ASSERT_TRUE(m.Take());
  }
  EXPECT_FALSE(m.Queue(first, closing));
  ASSERT_TRUE(m.Queue(Mail(25, u"y"), closing));
  ASSERT_TRUE(m.Take());
  // The count stays at its limit after y, which shows that an old entry left rather than the
  // memory growing.
  EXPECT_EQ(m.Remembered(), AlarmMailQueue::kMaxRemembered);
  EXPECT_TRUE(m.Queue(first, closing));
}

TEST(AlarmMailQueueTest, TheDeviceFindsItsOwnEmailSet) {
  AlarmMailQueue q;
  devices::EmailSetRecord a{}, b{};
  std::memcpy(a.server_id, "11111111111111111111111111111111", 32);
  std::memcpy(b.server_id, "22222222222222222222222222222222", 32);
  Put(b.smtp_server, 32, u"mail.site.example");
  Put(b.title, 32, u"Gate alarm");
  b.events = 5;
  b.security = devices::kMailTlsOnConnect;
  // The set for a carries nothing but its id, so finding the text of b proves that the lookup goes
  // by id and not by position.
  q.SetEmailSets({a, b});
  EXPECT_FALSE(q.FindDeviceEmailSet("33333333333333333333333333333333"));
  auto found = q.FindDeviceEmailSet("22222222222222222222222222222222");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->server, u"mail.site.example");
  EXPECT_EQ(found->title, u"Gate alarm");
  EXPECT_EQ(found->event_bits, 5u);
  // The record sets no port; 465 has to follow from the TLS-on-connect mode alone.
  EXPECT_EQ(found->port, 465u);
}

// ---- mail ------------------------------------------------------------------------------------

class MailWorkerTest : public ::testing::Test {
 protected:
  // Lets Python's email module read the mail, so the check does not depend on the code that built
  // it. The expression must yield bytes, since it goes to the binary stdout, and must hold no
  // double quotes, since it sits inside a double-quoted shell argument.
  std::string Parsed(const std::string& content_hex, const std::string& expression) {
    const std::string file = folder_.File("mail.eml");
    const std::string bytes = vx::sim::FromHex(content_hex);
    // The stream is a temporary: it is flushed and closed at the end of this statement, before
    // Python opens the file.
    std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return vx::testing::CommandOutputIfOk(
        std::string(vx::sim::PythonInterpreter()) +
        " -c \"import email, email.header, sys; m = email.message_from_binary_file(open('" + file +
        "', 'rb')); sys.stdout.buffer.write((" + expression + "))\"");
  }
  vx::testing::TempFolder folder_{"workers"};
  FakeHost host_;
  AlarmMailQueue queue_;
  SmtpMailSender sender_{[](const AlarmMailRecord&) { return std::u16string(u"secret"); }};
  SteppedClock mail_clock_;
  vx::VirtualClock other_clock_;
};

TEST_F(MailWorkerTest, MailsArriveOneIntervalApartAndADuplicateOnce) {
  PySimulator peer("smtp_peer.py", {"--mode", "plain", "--prompts", "username"});
  ASSERT_TRUE(peer.running());
  WorkerThreads workers(host_, queue_, sender_, {&other_clock_, &mail_clock_, &other_clock_});
  const std::u16string body = u"Gate->Cam2:Video motion alarm \u00e9t\u00e9";
  ASSERT_TRUE(queue_.Queue(Mail(peer.Port(), body), workers.Closing()));
  ASSERT_FALSE(queue_.Queue(Mail(peer.Port(), body), workers.Closing()));
  ASSERT_TRUE(queue_.Queue(Mail(peer.Port(), u"Gate->Cam1:Video lost"), workers.Closing()));
  workers.Start(5);  // below 10: 10 s
  // The mail thread sleeps only after MailOne has returned, so seeing this sleeper means the first
  // send is over. The value is the mail interval and not the idle wait because a mail was taken.
  ASSERT_EQ(mail_clock_.WaitSleeper(), 10000u);
  auto mails = peer.WaitForLog({"\"event\": \"mail\""}, 1, 10000);
  ASSERT_EQ(mails.size(), 1u);
  const std::string content = vx::sim::JsonString(mails[0], "content");
  EXPECT_EQ(Parsed(content, "str(email.header.make_header(email.header.decode_header(m['Subject']))).encode()"),
            "Alarm at the gate");
  // The accented letters check the character set as well as the text. The newline is not in the
  // record; it is the line end that closes the body in the message.
  EXPECT_EQ(Parsed(content, "m.get_payload(decode=True)"), vx::WideToUtf8(body) + "\n");
  EXPECT_EQ(vx::sim::JsonText(mails[0], "rcpt"), "[\"guard@site.example\"]");
  // The second one waits for the interval to run out.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Real time has passed but the stepped clock has not moved, so the mail thread must still be in
  // its interval.
  EXPECT_EQ(peer.LogWith({"\"event\": \"mail\""}).size(), 1u);
  // Ends the sleep; the next round takes the second mail and then sleeps for a full interval
  // again.
  mail_clock_.Step();
  ASSERT_EQ(mail_clock_.WaitSleeper(), 10000u);
  EXPECT_EQ(peer.WaitForLog({"\"event\": \"mail\""}, 2, 10000).size(), 2u);
  mail_clock_.Step();
  EXPECT_EQ(mail_clock_.WaitSleeper(), 1000u);  // nothing waits: a second
  workers.Stop();
  EXPECT_EQ(peer.LogWith({"\"event\": \"mail\""}).size(), 2u);
}

TEST_F(MailWorkerTest, StopReturnsWithinASecondWhileAServerStalls) {
  // Accepts and never greets.
  PySimulator peer("smtp_peer.py", {"--mode", "raw", "--script", R"({"greeting": null, "answers": []})"});
  ASSERT_TRUE(peer.running());
  WorkerThreads workers(host_, queue_, sender_, {&other_clock_, &mail_clock_, &other_clock_});
  // Queued first: the mail thread takes it in its first round (its idle wait is on the stepped
  // clock, which nobody steps).
  ASSERT_TRUE(queue_.Queue(Mail(peer.Port(), u"stalled"), workers.Closing()));
  workers.Start(20);
  // Connected: the exchange waits for a greeting that never comes.
  ASSERT_EQ(peer.WaitForLog({"\"event\": \"accepted\""}, 1, 10000).size(), 1u);
  const auto start = std::chrono::steady_clock::now();
  // Stop raises the closing flag and then aborts the sender before joining the mail thread.
  // Without the abort, the join would last until the exchange timed out by itself.
  workers.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_FALSE(workers.Running());
  // The closing flag drops what comes later, until the next start.
  EXPECT_FALSE(queue_.Queue(Mail(peer.Port(), u"later"), workers.Closing()));
}

TEST(WorkerStopTest, RestartsAfterAStopAndDropsWaitingMails) {
  FakeHost host;
  AlarmMailQueue queue;
  NoMail sender;
  SteppedClock schedule, mail, panes;
  WorkerThreads workers(host, queue, sender, {&schedule, &mail, &panes});
  // The second round proves that Start clears the closing flag and both stop events. Were they
  // left set, the new threads would return at once instead of sleeping the lengths expected below.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    workers.Start(10);
    EXPECT_EQ(schedule.WaitSleeper(), kSchedulePassMs);
    EXPECT_EQ(panes.WaitSleeper(), kPanePassMs);
    EXPECT_EQ(mail.WaitSleeper(), kIdleMailWaitMs);
    // Every thread sleeps: a queued mail waits for the mail thread's next round.
    ASSERT_TRUE(queue.Queue(Mail(25, u"waits", vx::u32(round)), workers.Closing()));
    // The stop event ends the mail thread's sleep with false, so the thread returns without
    // another MailOne. The waiting mail is therefore dropped and not sent, which the final count
    // of 0 confirms.
    workers.Stop();
    EXPECT_EQ(queue.Waiting(), 0u);
  }
  EXPECT_EQ(sender.sent.load(), 0);
}

// ---- the pane watch --------------------------------------------------------------------------

TEST(PaneWatchTest, OneStallAfterMoreThan60000msAndOneResume) {
  vx::VirtualClock device_clock;
  RecordingHost device_host{device_clock};
  auto device = std::make_shared<TestDevice>(device_host);
  ASSERT_EQ(device->Login(u"u", u"p"), 0);
  // The count before the stall, so that the reconnect's login can be told from the one above.
  const int logins = device->Logins();
  devices::DisplayId id = 0;
  ASSERT_EQ(device->AddChannelDisplay(1, 0, 1, nullptr, nullptr, 0, 0, &id), 0);
  const auto frames = devices::testing::H264Frames(1);
  // Hands the packets of one encoded frame straight to the device's channel 1, as data arriving
  // from the stream.
  auto feed = [&](std::size_t f) {
    for (const auto& p : frames[f].packets) device->InputChannelPacket(p.data(), 0, device->Channel(1));
  };
  // Set before the first frame so that its data time is 5000; the stall limits below are counted
  // from there.
  device_clock.Set(5000);
  feed(0);

  FakeHost host;
  AlarmMailQueue queue;
  NoMail sender;
  SteppedClock panes;
  vx::VirtualClock others;
  WorkerThreads workers(host, queue, sender, {&others, &others, &panes});
  std::array<PaneView, kPanes> view{};
  // The other panes hold no device, so PanePass skips them and any event seen comes from pane 3.
  view[3] = {device, 1, true};
  workers.PublishPanes(view);
  // Keeps only the stall and resume events of this channel; login and other entries would upset
  // the exact comparisons. The log counts channels from one, so index 1 appears as 2.
  auto events = [&] {
    std::vector<int> out;
    for (const auto& e : device_host.Logs())
      if ((e.event == 16 || e.event == 17) && e.type == 2 && e.channel == 2) out.push_back(e.event);
    return out;
  };
  workers.Start(10);
  // A sleeper on this clock means that a whole pass is done. Each Step followed by WaitSleeper
  // therefore runs exactly one pass, and the events can be read without a race.
  ASSERT_EQ(panes.WaitSleeper(), kPanePassMs);
  // Exactly 60000 ms of silence is not yet a stall; one millisecond more is.
  device_clock.Set(5000 + 60000);
  panes.Step();
  ASSERT_EQ(panes.WaitSleeper(), kPanePassMs);
  EXPECT_TRUE(events().empty());
  device_clock.Set(5000 + 60001);
  panes.Step();
  ASSERT_EQ(panes.WaitSleeper(), kPanePassMs);
  EXPECT_EQ(events(), std::vector<int>{16});
  EXPECT_TRUE(workers.PaneStalled(3));
  // The reconnect logs in again.
  EXPECT_TRUE(Eventually([&] { return device->Logins() > logins && !device->ConnectThreadRunning(); }));
  // Far past the limit again, so the channel counts as stalled even if the reconnect restarted its
  // data time. The pass finds the same state as last time and reports nothing.
  device_clock.Advance(120000);
  panes.Step();
  ASSERT_EQ(panes.WaitSleeper(), kPanePassMs);
  EXPECT_EQ(events(), std::vector<int>{16});  // no repeat while it stays stalled
  // The reconnect closes and reopens the pane's stream: still the same channel's stall.
  view[3].open = false;
  // Device and channel are unchanged, so PublishPanes keeps last_stalled. If closing the pane
  // cleared it, the resume below would look like no change and event 17 would be lost.
  workers.PublishPanes(view);
  view[3].open = true;
  workers.PublishPanes(view);
  // New data satisfy both conditions for a resume: the stream is no longer stalled, and data have
  // come since it was opened.
  feed(1);
  panes.Step();
  ASSERT_EQ(panes.WaitSleeper(), kPanePassMs);
  EXPECT_EQ(events(), (std::vector<int>{16, 17}));
  panes.Step();
  ASSERT_EQ(panes.WaitSleeper(), kPanePassMs);
  EXPECT_EQ(events(), (std::vector<int>{16, 17}));
  // Joins the pane thread first, so no pass can look at the device while its display is removed
  // and it is closed.
  workers.Stop();
  device->RemoveChannelDisplay(1, id);
  device->Close();
}

// ---- the schedule recorder -------------------------------------------------------------------

TEST(ScheduleTest, WindowStartsAndEndsRecordingAndAManualOneOutlivesIt) {
  vx::VirtualClock clock;
  RecordingHost device_host{clock};
  auto device = std::make_shared<TestDevice>(device_host);
  FakeHost host;
  AlarmMailQueue queue;
  NoMail sender;
  // Never started: the test calls SchedulePass itself, so each pass runs to its end on this thread
  // and no clock is involved.
  WorkerThreads workers(host, queue, sender);
  const char* id = "12345678901234567890123456789012";
  devices::ScheduleRecRecord r{};
  r.in_use = 1;
  std::memcpy(r.server_id, id, 32);
  r.channel = 2;
  r.rows[0].enabled = 1;  // every day, 08:01 to 08:30
  r.rows[0].ranges[0] = {8, 1, 8, 30};
  devices::ScheduleRecRecord other = r;
  other.channel = 3;  // a channel the tree does not have
  workers.SetSchedules({r, other});
  ChannelView channel;
  std::memcpy(channel.server_id.data(), id, 32);
  channel.channel = 2;
  // The entry exists with an empty device pointer, which SchedulePass treats differently from a
  // channel it cannot find: the first asks the host to connect, the second is skipped.
  workers.PublishChannels({channel});  // no device yet

  host.SetMinute(8, 0);
  workers.SchedulePass();
  EXPECT_TRUE(host.connects.empty());
  host.SetMinute(8, 1);
  workers.SchedulePass();  // the UI is asked to make the device
  // One request and not two, because the schedule for channel 3 finds no published channel.
  ASSERT_EQ(host.connects.size(), 1u);
  EXPECT_EQ(host.connects[0], (std::pair<std::string, int>{id, 2}));
  channel.device = device;
  workers.PublishChannels({channel});
  // The device exists but does not record, so the pass marks the schedule reason as pending and
  // asks for a second connect. While that mark stands, further passes do not ask again.
  workers.SchedulePass();
  EXPECT_TRUE(device->Channel(2).pending.schedule);
  EXPECT_EQ(host.connects.size(), 2u);
  // The connect worker starts it: the reason becomes current.
  device->Channel(2).pending.schedule = false;
  device->Channel(2).current.schedule = true;
  device->Channel(2).recording = true;
  // The reason is already current, so a pass inside the window changes nothing.
  workers.SchedulePass();
  EXPECT_EQ(host.connects.size(), 2u);
  host.SetMinute(8, 31);
  // One minute past the window the schedule reason is cleared. Neither a manual nor an alarm
  // reason is left, so the pass stops the recording and then redraws the channel.
  workers.SchedulePass();
  EXPECT_EQ(host.stops, std::vector<int>{2});
  EXPECT_FALSE(device->Channel(2).current.schedule);

  // A manual recording when the window opens: only the reason is set, and it records on after.
  device->Channel(2).recording = true;
  device->Channel(2).current.manual = true;
  host.SetMinute(8, 10);
  workers.SchedulePass();
  EXPECT_TRUE(device->Channel(2).current.schedule);
  // The first redraw came with the stop at 08:31, the second from adding the schedule reason to
  // the running manual recording.
  EXPECT_EQ(host.redraws, (std::vector<int>{2, 2}));
  host.SetMinute(8, 45);
  // The schedule reason goes, but the manual one remains, so the pass neither stops nor redraws.
  workers.SchedulePass();
  EXPECT_FALSE(device->Channel(2).current.schedule);
  EXPECT_TRUE(device->Channel(2).recording);
  EXPECT_EQ(host.stops, std::vector<int>{2});
}

}  // namespace
}  // namespace shell_workers
