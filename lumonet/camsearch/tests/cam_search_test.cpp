// The search datagrams: replies read within their bounds, names converted whole-character.
#include "camsearch/cam_search.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace lumo {
namespace {

// A reply as a camera sends it: header, id, UTF-8 name, four addresses, two fields, the port.
std::string Reply(const std::string& id, const std::string& name, std::size_t length,
                  unsigned char mode = 0, unsigned short op = 1) {
  std::string d(std::max<std::size_t>(length, 88), '\0');
  std::memcpy(d.data(), "LU_I", 4);
  d[4] = static_cast<char>(op & 0xFF);
  d[5] = static_cast<char>(op >> 8);
  std::memcpy(d.data() + 23, id.data(), std::min<std::size_t>(id.size(), 13));
  std::memcpy(d.data() + 36, name.data(), std::min<std::size_t>(name.size(), 21));
  const unsigned char addresses[16] = {198, 18, 0, 9, 255, 255, 255, 0, 198, 18, 0, 1, 8, 8, 4, 4};
  std::memcpy(d.data() + 57, addresses, 16);
  std::memcpy(d.data() + 77, "\x01\x02\x03\x04\x05\x06\x07\x08", 8);
  d[85] = 0x1F;
  d[86] = static_cast<char>(0x90);  // 8080
  d[87] = static_cast<char>(mode);
  d.resize(length);
  return d;
}

bool Parse(const std::string& d, CamFound* found) {
  return ParseSearchReply(reinterpret_cast<const vx::u8*>(d.data()), d.size(), found);
}

TEST(CamSearchReply, LengthsMagicAndFields) {
  CamFound f;
  EXPECT_FALSE(Parse(Reply("CAM1", "gate", 86), &f));
  EXPECT_FALSE(Parse(Reply("CAM1", "gate", 90, 1, 3), &f));  // another opcode
  std::string other = Reply("CAM1", "gate", 90);
  other[3] = 'O';
  EXPECT_FALSE(Parse(other, &f));
  ASSERT_TRUE(Parse(Reply("CAM1", "gate", 87, 7), &f));
  EXPECT_EQ(0u, f.mode);  // the datagram ends before the mode byte
  ASSERT_TRUE(Parse(Reply("CAM0123456789XYZ", "gate", 88, 7), &f));
  EXPECT_EQ(7u, f.mode);
  EXPECT_STREQ("CAM0123456789", f.id);  // 13 bytes, terminated
  EXPECT_STREQ("gate", f.name);
  EXPECT_STREQ("198.18.0.9", f.ip);
  EXPECT_STREQ("255.255.255.0", f.mask);
  EXPECT_STREQ("198.18.0.1", f.gateway);
  EXPECT_STREQ("8.8.4.4", f.dns);
  EXPECT_EQ(0, std::memcmp(f.field1, "\x01\x02\x03\x04", 4));
  EXPECT_EQ(0, std::memcmp(f.field2, "\x05\x06\x07\x08", 4));
  EXPECT_EQ(8080u, f.port);
  EXPECT_TRUE(AnsweredFromItsAddress(f, 0x090012C6));  // 198.18.0.9, as it came in
  EXPECT_FALSE(AnsweredFromItsAddress(f, 0x0A0012C6));
}

TEST(CamSearchReply, AnEmptyIdIsNoCamera) {
  CamFound f;
  EXPECT_FALSE(Parse(Reply("", "gate", 88), &f));
}

// Made-up ids are bounded per sender and in all; a known id stays known, whoever repeats it.
TEST(CamSearchReported, IdsBoundedPerSenderAndInAll) {
  using V = ReportedCameras::Verdict;
  ReportedCameras r;
  const vx::u32 liar = 0x0A000001, camera = 0x0A000002;
  auto id = [](int i) { return "FAKE" + std::to_string(i); };
  for (std::size_t i = 0; i < ReportedCameras::kIdsPerSender; ++i)
    ASSERT_EQ(V::kNew, r.Admit(liar, id(int(i)).c_str()));
  EXPECT_EQ(V::kRefused, r.Admit(liar, "FAKE-MORE"));
  EXPECT_EQ(V::kKnown, r.Admit(liar, id(0).c_str()));
  EXPECT_EQ(V::kKnown, r.Admit(camera, id(1).c_str()));
  EXPECT_EQ(V::kNew, r.Admit(camera, "CAM0000000001"));  // the liar does not crowd it out
  EXPECT_EQ(V::kKnown, r.Admit(camera, "CAM0000000001"));
  // Only the first 13 bytes name a camera.
  EXPECT_EQ(V::kKnown, r.Admit(camera, "CAM0000000001-longer"));
  EXPECT_EQ(ReportedCameras::kIdsPerSender + 1, r.size());
  EXPECT_EQ(1u, r.refused());

  // Many senders with many ids each fill the search only up to the places kept free; cameras
  // heard from later take those, two ids each, up to the whole bound.
  ReportedCameras all;
  std::size_t kept = 0;
  for (vx::u32 sender = 1; sender <= 40; ++sender)
    for (int i = 0; i < 64; ++i)
      kept += all.Admit(sender, (std::to_string(sender) + "/" + std::to_string(i)).c_str()) == V::kNew;
  const std::size_t bulk = ReportedCameras::kMaxIds - ReportedCameras::kIdsKeptFree;
  // Twelve senders fill the bulk; each of the 28 after them still has its first two kept.
  EXPECT_EQ(bulk + (40 - bulk / 64) * ReportedCameras::kFewIds, kept);
  for (vx::u32 sender = 1000; sender < 1000 + ReportedCameras::kIdsKeptFree; ++sender)
    for (int i = 0; i < 3; ++i)
      kept += all.Admit(sender, ("late" + std::to_string(sender) + "/" + std::to_string(i)).c_str()) ==
              V::kNew;
  EXPECT_EQ(ReportedCameras::kMaxIds, kept);
  EXPECT_EQ(ReportedCameras::kMaxIds, all.size());
  EXPECT_EQ(V::kRefused, all.Admit(5000, "one more"));
}

TEST(CamSearchReply, NameCutAtACharacterBoundary) {
  // "a" and seven CJK characters: the 21-byte field ends inside the seventh.
  const std::string seven = "\xe4\xb8\xad\xe6\x96\x87\xe5\x90\x8d\xe5\xad\x97\xe6\xa0\x87\xe7\xad\xbe\xe5\x8f\xb7";
  CamFound f;
  ASSERT_TRUE(Parse(Reply("CAM1", "a" + seven, 88), &f));
  // Six whole characters in code page 936 (two bytes each) after the "a".
  EXPECT_EQ("a\xd6\xd0\xce\xc4\xc3\xfb\xd7\xd6\xb1\xea\xc7\xa9", std::string(f.name));
}

TEST(CamConfigRequest, Layout) {
  const std::string d = MakeConfigRequest({"CAM0123456789XY", "admin", "0123456789abcdef",
                                           "198.18.0.7", "255.255.0.0", "198.18.0.1", "8.8.8.8", 8080});
  ASSERT_EQ(kCamConfigRequestSize, d.size());
  EXPECT_EQ(std::string("LU_I\x02\x00", 6), d.substr(0, 6));
  EXPECT_EQ(61, static_cast<unsigned char>(d[15]));
  EXPECT_EQ(std::string("\0\0\0\1", 4), d.substr(23, 4));
  EXPECT_EQ("CAM0123456789", d.substr(27, 13));  // no terminator at 13 characters
  EXPECT_EQ(std::string("admin\0\0\0\0\0\0\0\0", 13), d.substr(40, 13));
  EXPECT_EQ("0123456789abc", d.substr(53, 13));
  EXPECT_EQ(std::string("\xc6\x12\x00\x07", 4), d.substr(66, 4));
  EXPECT_EQ(std::string("\x1f\x90", 2), d.substr(82, 2));
}

}  // namespace
}  // namespace lumo
