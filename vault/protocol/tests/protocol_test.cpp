/*
 * Checks the packet reader and the record text helpers against hand-built bytes. Packets made by
 * one helper go through the reader twice over, fed directly in chosen cuts and read from a socket
 * pair, and the text tests work at the exact edges of the fixed fields.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "vault_protocol/framing.h"
#include "vault_protocol/records.h"

namespace vx::vault {
namespace {

// The default length stands for "the payload's real size"; another value puts a false length in
// the header while the payload stays as it is.
std::string Packet(u32 command, const std::string& payload, const char* magic = "QVEX",
                   u32 length = 0xFFFFFFFFu) {
  PacketHeader h = MakeHeader(command, length == 0xFFFFFFFFu ? u32(payload.size()) : length, 7);
  std::memcpy(h.magic, magic, 4);
  return std::string(reinterpret_cast<const char*>(&h), sizeof h) + payload;
}

// The reader takes a packet however the bytes arrive, and refuses what the header gives away.
TEST(VaultPacketReader, AssemblesAnyCutAndBoundsTheHeader) {
  const std::string p = Packet(0x9004, std::string(300, 'x'));
  // The header is 20 bytes and the packet 320, so the cuts fall inside the magic, right after it,
  // one byte before, at and after the header's end, and one byte short of the whole.
  for (std::size_t cut : {1u, 4u, 19u, 20u, 21u, 319u}) {
    PacketReader r(8192);
    std::size_t used = 0;
    EXPECT_EQ(r.Feed(reinterpret_cast<const u8*>(p.data()), cut, &used), PacketReader::Result::kMore);
    EXPECT_EQ(used, cut);
    EXPECT_EQ(r.Feed(reinterpret_cast<const u8*>(p.data()) + cut, p.size() - cut + 5, &used),
              PacketReader::Result::kComplete);
    EXPECT_EQ(used, p.size() - cut);  // the next packet's bytes are left
    EXPECT_EQ(r.length(), 300u);
    EXPECT_EQ(r.payload()[299], 'x');
  }
  // No payload follows the false lengths, so the refusal must come from the header alone. 8193 is
  // one over the reader's cap, and 0xFFFFFFF0 plus the 20 header bytes would wrap to 4 in 32 bits.
  struct Case {
    std::string bytes;
    PacketReader::Result want;
  } cases[] = {
      {Packet(1, "", "QVEY"), PacketReader::Result::kBadMagic},
      {Packet(1, "", "QVEX", 8193), PacketReader::Result::kTooLong},
      {Packet(1, "", "QVEX", 0xFFFFFFF0u), PacketReader::Result::kTooLong},
      {Packet(1, ""), PacketReader::Result::kComplete},
  };
  for (const Case& c : cases) {
    PacketReader r(8192);
    std::size_t used = 0;
    EXPECT_EQ(r.Feed(reinterpret_cast<const u8*>(c.bytes.data()), c.bytes.size(), &used), c.want);
  }
}

TEST(VaultPacketReader, ReadsFromASocketAndTellsClosedFromSilent) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv), 0);
  const std::string p = Packet(0x81F4, "abcd") + Packet(0x9003, "");
  ASSERT_EQ(write(sv[0], p.data(), p.size()), ssize_t(p.size()));
  PacketReader r(64);
  // Both packets are already waiting in the socket, so this read has to stop at the end of the
  // first for the next one to find the second.
  EXPECT_EQ(r.Read(sv[1], nullptr, 1000, 1000), PacketReader::Result::kComplete);
  EXPECT_EQ(r.header().command, 0x81F4u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.payload()), 4), "abcd");
  EXPECT_EQ(r.Read(sv[1], nullptr, 1000, 1000), PacketReader::Result::kComplete);
  EXPECT_EQ(r.header().command, 0x9003u);
  EXPECT_EQ(r.Read(sv[1], nullptr, 20, 20), PacketReader::Result::kTimeout);
  // Ten bytes are half a header, so the packet cannot be completed.
  ASSERT_EQ(write(sv[0], p.data(), 10), 10);
  EXPECT_EQ(r.Read(sv[1], nullptr, 1000, 20), PacketReader::Result::kTimeout);  // cut short
  // The peer goes away in the middle of a packet, which must show as closed and not as one more
  // timeout.
  close(sv[0]);
  EXPECT_EQ(r.Read(sv[1], nullptr, 1000, 1000), PacketReader::Result::kClosed);
  close(sv[1]);
}

TEST(VaultRecords, NamesAndSecrets) {
  char name[kNameField];
  std::memset(name, 'a', sizeof name);
  std::string_view out;
  EXPECT_FALSE(TerminatedName(name, &out));
  // A terminator in the last byte gives the longest name accepted, 259 characters.
  name[259] = 0;
  ASSERT_TRUE(TerminatedName(name, &out));
  EXPECT_EQ(out.size(), 259u);
  EXPECT_TRUE(ConstantTimeEquals("secret", "secret"));
  EXPECT_FALSE(ConstantTimeEquals("secret", "secreT"));
  EXPECT_FALSE(ConstantTimeEquals("secret", "secret2"));
  EXPECT_FALSE(ConstantTimeEquals("", "x"));
  LoginRequest login;
  CopyText(login.user, sizeof login.user, std::string(40, 'u').c_str());
  EXPECT_EQ(ReadText(login.user, sizeof login.user).size(), 32u);  // cut, no terminator
}

}  // namespace
}  // namespace vx::vault
