/*
 * Checks packets and login blocks byte by byte against sizes written out as numbers: a 20-byte
 * header, 356 fixed reply bytes and 80 per channel. Using literals instead of the library's
 * constants makes a change of layout fail here. RecordingSink stands in for the connection, and
 * Reply makes the payloads for both login reply tests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "protocol/login.h"
#include "protocol/packet.h"

namespace vx {
namespace {

// Keeps the last packet sent. A nonzero result is returned in place of the length, which lets a
// test play a failed send.
class RecordingSink : public PacketSink {
 public:
  int result = 0;  // 0: the length sent
  std::vector<u8> sent;
  int Send(const void* data, u32 length) override {
    sent.assign(static_cast<const u8*>(data), static_cast<const u8*>(data) + length);
    return result ? result : static_cast<int>(length);
  }
};

TEST(Protocol, SendCommandFramesOnePacket) {
  RecordingSink sink;
  EXPECT_EQ(20, SendCommand(sink, CMD_HEARTBEAT, nullptr, 0, 1234));
  // Words are little-endian: the command at offset 4 is 0x800F, and the value at offset 16 is
  // 1234, or 0x04D2.
  const u8 heartbeat[20] = {'Q', 'V', 'E', 'X', 0x0F, 0x80, 0, 0, 0, 0, 0, 0,
                            0,   0,   0,   0,   0xD2, 0x04, 0, 0};
  EXPECT_EQ(std::vector<u8>(heartbeat, heartbeat + 20), sink.sent);

  const StreamRequest request{7, kTransportUdp, 1, 3, 0};
  // 20 header bytes and a 20-byte request.
  EXPECT_EQ(40, SendCommand(sink, CMD_OPEN_STREAM, &request, sizeof request, 1));
  PacketHeader h;
  std::memcpy(&h, sink.sent.data(), 20);
  EXPECT_TRUE(HasMagic(h));
  EXPECT_EQ(CMD_OPEN_STREAM, h.command);
  EXPECT_EQ(0u, h.status);
  EXPECT_EQ(20u, h.length);
  EXPECT_EQ(1u, h.value);
  EXPECT_EQ(0, std::memcmp(sink.sent.data() + 20, &request, 20));

  // The sink's own code must come back unchanged from SendCommand.
  sink.result = -1;  // no socket
  EXPECT_EQ(-1, SendCommand(sink, CMD_LOGOUT, nullptr, 0, 0));
  EXPECT_EQ(ERR_PARAM, SendCommand(sink, CMD_PARAM, nullptr, 4, 0));
  // The length is refused before any copying, so the 20-byte request is not read beyond its end.
  EXPECT_EQ(ERR_PARAM, SendCommand(sink, CMD_PARAM, &request, kMaxPayload + 1, 0));
}

TEST(Protocol, TextFieldsAreCutAndPadded) {
  // 31, 32 and 40 characters sit around the 32-byte field: one short of full, exactly full with no
  // terminator, and cut to 32.
  struct Case { std::string text; std::size_t kept; } cases[] = {
      {"", 0}, {"admin", 5}, {std::string(31, 'a'), 31}, {std::string(32, 'b'), 32},
      {std::string(40, 'c'), 32}};
  for (const Case& c : cases) {
    LoginRequest r = MakeLoginRequest(c.text.c_str(), "pw", "dvr");
    EXPECT_EQ(c.text.substr(0, c.kept), ReadText(r.user, sizeof r.user)) << c.text;
    for (std::size_t i = c.kept; i < sizeof r.user; ++i) EXPECT_EQ(0, r.user[i]);
    EXPECT_EQ("pw", ReadText(r.password, 32));
    EXPECT_EQ("dvr", ReadText(r.server, 32));
  }
}

// A reply of the given length, all zeros but for the channel count at offset 108 and a running
// pattern over the formats. The count and the length are set apart so that they can disagree.
std::vector<u8> Reply(u32 channels, std::size_t length) {
  std::vector<u8> p(length, 0);
  // The count takes bytes 108 to 111, so a shorter reply has no room for it.
  if (length >= 112) std::memcpy(p.data() + 108, &channels, 4);
  for (std::size_t i = 356; i < length; ++i) p[i] = static_cast<u8>(i);
  return p;
}

TEST(Protocol, LoginReplyNeedsItsChannelsFormats) {
  // Each count is tried at its exact length and one byte short: 16 channels need 356 + 16 x 80 =
  // 1636 bytes. 33 channels come with all their bytes and are still refused, for the count alone.
  struct Case { u32 channels; std::size_t length; int expected; } cases[] = {
      {0, 356, 0},       {0, 355, ERR_NO_REPLY}, {1, 436, 0},
      {1, 435, ERR_NO_REPLY}, {16, 356 + 1280, 0}, {16, 356 + 1279, ERR_NO_REPLY},
      {32, 356 + 2560, 0}, {33, 356 + 2640, ERR_NO_REPLY}, {0xFFFFFFFF, 4096, ERR_NO_REPLY},
      {2, 1000, 0},  // longer than needed: the rest is ignored
  };
  for (const Case& c : cases) {
    std::vector<u8> p = Reply(c.channels, c.length);
    LoginData data;
    EXPECT_EQ(c.expected, DecodeLoginReply(p.data(), p.size(), &data))
        << c.channels << " channels, " << c.length << " bytes";
    if (c.expected == 0) {
      EXPECT_EQ(c.channels, data.channels);
      EXPECT_EQ(0, std::memcmp(data.formats, p.data() + 356, 80 * c.channels));
    }
  }
}

// Neighbouring fields get different values, so a swapped pair shows up.
TEST(Protocol, DeviceInfoTakesEachFieldFromItsBlock) {
  LoginData d;
  CopyText(d.device.name, 32, "front door");
  // Fills the 48-byte field to its last byte, leaving no terminator to lean on.
  CopyText(d.device.serial, 48, std::string(48, 's').c_str());
  d.device.version1 = 0x01020304;
  d.device.version2 = 5;
  d.device.build_date = 20240101;
  d.device.word96 = 96;
  d.device.word100 = 100;
  d.device.word104 = 104;
  d.device.channel_count = 4;
  d.device.device_type = 7;
  d.device.alarm_inputs = 8;
  d.device.alarm_outputs = 2;
  d.device.port_count1 = 1;
  d.device.port_count2 = 3;
  d.device.word128 = 128;
  CopyText(d.network.ip, 16, "198.18.0.2");
  d.network.data_port = 7000;
  const DeviceInfo info = ComposeDeviceInfo(d, 0x0200A8C0);
  EXPECT_EQ(156u, info.size);
  EXPECT_EQ(7u, info.device_type);
  EXPECT_EQ(0x0200A8C0u, info.address);
  EXPECT_EQ("198.18.0.2", ReadText(info.ip, 16));
  EXPECT_EQ(7000u, info.data_port);
  EXPECT_EQ(4u, info.channel_count);
  EXPECT_EQ(8, info.alarm_inputs);
  EXPECT_EQ(2, info.alarm_outputs);
  EXPECT_EQ("front door", ReadText(info.name, 32));
  EXPECT_EQ(std::string(48, 's'), ReadText(info.serial, 48));
  // Gathered into an array so that one memcmp covers all nine words.
  const u32 words[] = {info.version1, info.version2, info.build_date, info.word96, info.word100,
                       info.word104, info.port_count1, info.port_count2, info.word128};
  const u32 expected[] = {0x01020304, 5, 20240101, 96, 100, 104, 1, 3, 128};
  EXPECT_EQ(0, std::memcmp(words, expected, sizeof words));
}

TEST(Protocol, LoginReplyIsRebuiltFromTheCachedLogin) {
  // No channels, a few, and the full table of 32.
  for (u32 channels : {0u, 3u, 32u}) {
    std::vector<u8> payload = Reply(channels, LoginReplyLength(channels));
    LoginData d;
    ASSERT_EQ(0, DecodeLoginReply(payload.data(), payload.size(), &d));
    // The 356 fixed bytes plus the 20-byte header; 616 for three channels.
    const u32 needed = 376 + 80 * channels;
    // The 0xAA fill shows whether a refused call wrote to the start of the buffer, and the 8 spare
    // bytes let the later call prove that size comes back as the packet's length, not the
    // buffer's.
    std::vector<u8> buffer(needed + 8, 0xAA);
    u32 size = needed - 1;
    EXPECT_EQ(0, BuildLoginReplyPacket(d, buffer.data(), &size));
    EXPECT_EQ(needed - 1, size);
    EXPECT_EQ(0xAA, buffer[0]);  // nothing written
    EXPECT_EQ(0, BuildLoginReplyPacket(d, nullptr, &size));
    EXPECT_EQ(0, BuildLoginReplyPacket(d, buffer.data(), nullptr));
    size = static_cast<u32>(buffer.size());
    ASSERT_EQ(1, BuildLoginReplyPacket(d, buffer.data(), &size));
    EXPECT_EQ(needed, size);
    PacketHeader h;
    std::memcpy(&h, buffer.data(), 20);
    EXPECT_TRUE(HasMagic(h));
    EXPECT_EQ(CMD_LOGIN, h.command);
    EXPECT_EQ(0u, h.status);
    EXPECT_EQ(356 + 80 * channels, h.length);
    // The rebuilt payload must equal the device's own bytes, fixed blocks and formats alike.
    EXPECT_EQ(0, std::memcmp(buffer.data() + 20, payload.data(), payload.size()));
  }
}

}  // namespace
}  // namespace vx
