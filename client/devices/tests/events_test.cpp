// Event logging, alarm mail records and the error texts.
#include <gtest/gtest.h>

#include <cstring>

#include "test_device.h"

namespace devices {
namespace {

using testing::LogEntry;
using testing::RecordingHost;
using testing::TestDevice;

// Reports channel and server events on a test device and checks what reaches the recording host: a
// log entry for each event, and a mail record when the mail switch, the e-mail set and the set's
// event bits agree. The fixture's set is complete but has no bits on, so a test that wants mail
// picks its bits first. The table test builds a fresh host and device per row from the fixture's
// values. The error texts are checked last, without a device.
class EventsTest : public ::testing::Test {
 protected:
  EventsTest() {
    device.device_id_text = u"0123456789ABCDEF0123456789ABCDEF";
    host.email_device_id = "0123456789ABCDEF0123456789ABCDEF";
    DeviceEmailSet set;
    set.server = u"smtp.example";
    set.user = u"mailer";
    set.sender = u"cam@example";
    set.recipient = u"guard@example";
    set.title = u"Alarm";
    set.protected_password[0] = u'\x7f';
    set.password_nonce[0] = 9;
    set.event_bits = 0;
    host.email_set = set;
    host.settings.send_email = true;
  }
  // Needs email_set to hold a set, which the constructor provides.
  void Bits(vx::u32 bits) { host.email_set->event_bits = bits; }
  vx::VirtualClock clock;
  RecordingHost host{clock};
  TestDevice device{host};
};

TEST_F(EventsTest, MailFollowsTheSwitchTheSetAndItsBits) {
  // Channel events 10, 11 and 12 go with bits 1, 2 and 4, and server events 2, 14 and 21 with bit
  // 8. Bits 7 therefore leave event 2 unmailed, while 8 alone mails it.
  struct Case {
    bool send;
    bool has_set;
    vx::u32 bits;
    int event;
    bool channel_event;
    bool mailed;
  } cases[] = {
      {false, true, 0xF, 10, true, false},  // mail off
      {true, false, 0xF, 10, true, false},  // no e-mail settings
      {true, true, 1, 10, true, true},      {true, true, 2, 10, true, false},
      {true, true, 2, 11, true, true},      {true, true, 4, 12, true, true},
      {true, true, 0xF, 13, true, false},   // video cover is never mailed
      {true, true, 8, 2, false, true},      {true, true, 7, 2, false, false},
      {true, true, 8, 14, false, true},     {true, true, 8, 21, false, true},
      {true, true, 0xF, 1, false, false},   // logged in: never
      {true, true, 0xF, 7, false, false},   // channel opened: never
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.event << " bits " << c.bits);
    // New for each row, so the counts below belong to that row alone.
    RecordingHost h{clock};
    h.email_device_id = host.email_device_id;
    h.email_set = host.email_set;
    if (!c.has_set) h.email_set.reset();
    else h.email_set->event_bits = c.bits;
    h.settings.send_email = c.send;
    TestDevice d{h};
    d.device_id_text = device.device_id_text;
    if (c.channel_event) d.ReportChannelEvent(c.event, 0, 5);
    else d.ReportServerEvent(c.event, -1);
    EXPECT_EQ(h.Mails().size(), c.mailed ? 1u : 0u);
    ASSERT_EQ(h.Logs().size(), 1u);  // logged in every case
    // Channel index 0 is logged as 1 and the -1 of a server event as 0.
    EXPECT_EQ(h.Logs()[0], c.channel_event ? (LogEntry{2, c.event, u"dev", 1, 5})
                                           : (LogEntry{3, c.event, u"dev", 0, 0}));
  }
}

TEST_F(EventsTest, MailRecordCarriesTheSetTheBodyAndTheEventMinute) {
  Bits(1);
  host.minutes = 29000000;
  device.ReportChannelEvent(kEventMotion, 2, 0);
  ASSERT_EQ(host.Mails().size(), 1u);
  AlarmMailRecord mail = host.Mails()[0];
  // Index 2 reads as Channel03: counted from one and padded to two digits.
  EXPECT_EQ(std::u16string(mail.body), u"dev(10.0.0.5:5050) Channel03Motion detection!");
  EXPECT_EQ(std::u16string(mail.smtp_server), u"smtp.example");
  EXPECT_EQ(std::u16string(mail.subject), u"Alarm");
  EXPECT_EQ(mail.smtp_password[0], u'\x7f');  // still protected
  EXPECT_EQ(mail.password_nonce[0], 9);
  EXPECT_EQ(mail.smtp_port, 25u);
  EXPECT_EQ(mail.event_minute, 29000000u);

  // The same event within the minute is byte-identical (the queue drops it); a minute later not.
  device.ReportChannelEvent(kEventMotion, 2, 0);
  host.minutes += 1;
  device.ReportChannelEvent(kEventMotion, 2, 0);
  auto mails = host.Mails();
  ASSERT_EQ(mails.size(), 3u);
  // memcmp also sees the bytes after each text's end and any padding, so the records are equal
  // only if unused bytes are filled the same way each time.
  EXPECT_EQ(std::memcmp(&mails[0], &mails[1], sizeof(AlarmMailRecord)), 0);
  EXPECT_NE(std::memcmp(&mails[1], &mails[2], sizeof(AlarmMailRecord)), 0);
}

TEST_F(EventsTest, ServerEventTextHasNoChannelAndIsCutTo99) {
  EXPECT_EQ(device.BuildEventText(kEventLoginFailed, -1), u"dev(10.0.0.5:5050)event2");
  EXPECT_LE(device.BuildEventText(kEventLoginFailed, 15).size(), 99u);
}

TEST(SdkErrorText, CodesGiveTheirTexts) {
  EXPECT_EQ(SdkErrorText(-6), u"Unknown error!");
  EXPECT_EQ(SdkErrorText(-12), u"User or password error!");
  EXPECT_EQ(SdkErrorText(-8), u"Connect error!");
  EXPECT_EQ(SdkErrorText(7), u"Unknown error!");
}

}  // namespace
}  // namespace devices
