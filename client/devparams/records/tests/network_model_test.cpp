// The network models without a window: dotted texts read as inet_addr reads them, port texts,
// and a form's fields read and written over the record as read.
#include <gtest/gtest.h>

#include <cstring>

#include "devparams/form_model.h"
#include "devparams/network_model.h"
#include "devparams/wifi_model.h"

namespace devparams {
namespace {

TEST(NetworkModel, AddressTextsReadAsInetAddrReadsThem) {
  const struct {
    const char* text;
    u32 address;
  } cases[] = {
      {"192.168.1.64", 0xC0A80140u}, {"0.0.0.0", 0}, {"255.255.255.255", 0xFFFFFFFFu},
      {"10.1", 0x0A000001u},  // inet_addr's short forms
      {"0x7f.1", 0x7F000001u}, {"not an address", 0xFFFFFFFFu}, {"", 0xFFFFFFFFu},
      {"1.2.3.256", 0xFFFFFFFFu},
  };
  for (const auto& c : cases) {
    char field[16] = {};
    std::strncpy(field, c.text, sizeof field);
    EXPECT_EQ(AddressOfText(field, sizeof field), c.address) << c.text;
  }
  // A full field without a terminator is read within its width.
  char full[16];
  std::memcpy(full, "1.2.3.4.5.6.7.89", 16);
  EXPECT_EQ(AddressOfText(full, sizeof full), 0xFFFFFFFFu);
  WriteAddress(full, sizeof full, 0xC0A80101u);
  EXPECT_STREQ(full, "192.168.1.1");
}

TEST(NetworkModel, PortTexts) {
  EXPECT_EQ(PortNumber(u"8000"), 8000);
  EXPECT_EQ(PortNumber(u"-80"), -80);
  EXPECT_EQ(PortNumber(u" 21 "), 21);
  EXPECT_EQ(PortNumber(u"80a"), std::nullopt);
  EXPECT_EQ(PortNumber(u""), std::nullopt);
  EXPECT_EQ(PortNumber(u"99999999999999999999"), std::nullopt);
}

TEST(FormModel, FieldsGoBackAsReadUnlessEditedAndLimitsRefuse) {
  struct Record {
    u32 flag;
    char text[8];
    u32 number;
    char shown[4];
    u8 rest[4];
  } r{7, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}, 0xFFFFFFFFu, {'x', 0, 'y', 'z'}, {1, 2, 3, 4}};
  FormModel m({{1, FormField::kFlag, 0}, {2, FormField::kText, 4, 8, 0, 0, 6},
               {3, FormField::kSigned, 12}, {4, FormField::kShownText, 16, 4}},
              sizeof r);
  m.Load(&r, sizeof r);
  EXPECT_EQ(m.Shown().at(1), u"1");
  EXPECT_EQ(m.Shown().at(2), u"abcdefgh");  // full, without a terminator
  EXPECT_FALSE(m.ShownText(2)->terminated);
  EXPECT_EQ(m.Shown().at(3), u"-1");
  EXPECT_EQ(m.Shown().at(4), u"x");
  // As shown: the same bytes, but the flag goes as 1.
  auto same = m.Store(m.Shown());
  ASSERT_TRUE(same.bytes);
  Record back;
  std::memcpy(&back, same.bytes->data(), sizeof back);
  EXPECT_EQ(back.flag, 1u);
  EXPECT_EQ(std::memcmp(back.text, r.text, 8), 0);
  EXPECT_EQ(std::memcmp(back.shown, r.shown, 4), 0);
  EXPECT_EQ(std::memcmp(back.rest, r.rest, 4), 0);
  EXPECT_FALSE(m.Changed(m.Shown()));

  FormValues edited = m.Shown();
  edited[2] = u"hello";
  edited[3] = u"42";
  edited[4] = u"ignored";
  EXPECT_TRUE(m.Changed(edited));
  EXPECT_FALSE(m.Changed(edited, {2, 3, 4}));
  auto out = m.Store(edited);
  ASSERT_TRUE(out.bytes);
  std::memcpy(&back, out.bytes->data(), sizeof back);
  EXPECT_STREQ(back.text, "hello");
  EXPECT_EQ(back.number, 42u);
  EXPECT_EQ(std::memcmp(back.shown, r.shown, 4), 0);

  edited[2] = u"toolong";  // over the six characters
  EXPECT_EQ(m.Store(edited).bad_control, 2);
  edited[2] = u"ok";
  edited[3] = u"2147483648";
  EXPECT_EQ(m.Store(edited).bad_control, 3);
}

}  // namespace
}  // namespace devparams
