/*
 * Exercises SecretBox in three ways: as the owner of a key file in a folder, as a sealer of
 * fixed-width UTF-16 fields, and as a sealer of text values. Each test seals a value, opens it
 * again, then alters one input at a time and expects a refusal. A field needs its nonce and tag
 * kept beside it, while a text value travels as one string. The label given when sealing must be
 * given again when opening.
 */
#include "devices/secret.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "temp_folder.h"
#include "vx/file.h"

namespace devices {
namespace {
using vx::u8;

TEST(SecretTest, KeyFileIsMadeOwnerOnlyAndReadAgain) {
  vx::testing::TempFolder dir;
  const std::string folder = dir.Path() + "/";
  std::string error;
  auto box = SecretBox::OpenFolder(folder, &error);
  ASSERT_TRUE(box) << error;
  struct stat st{};
  ASSERT_EQ(::stat(dir.File("Secret.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);

  char16_t field[18];
  u8 nonce[12], tag[16];
  ASSERT_TRUE(box->SealField(field, 18, u"pw", "a", nonce, tag));
  // The second box can open the field only if it loaded the key the first one wrote; a newly made
  // key would fail the tag check.
  auto again = SecretBox::OpenFolder(folder, &error);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->OpenField(field, 18, "a", nonce, tag), std::u16string(u"pw"));
}

TEST(SecretTest, KeyFileOthersCanReadOrALinkIsRefused) {
  vx::testing::TempFolder dir;
  const std::string folder = dir.Path() + "/";
  std::string error;
  ASSERT_TRUE(SecretBox::OpenFolder(folder, &error));
  ASSERT_EQ(::chmod(dir.File("Secret.key").c_str(), 0644), 0);
  EXPECT_FALSE(SecretBox::OpenFolder(folder, &error));
  EXPECT_NE(error.find("others"), std::string::npos);

  vx::testing::TempFolder other;
  // Owner-only mode is put back first, so that the symbolic link is the only reason left for the
  // refusal.
  ASSERT_EQ(::chmod(dir.File("Secret.key").c_str(), 0600), 0);
  ASSERT_EQ(::symlink(dir.File("Secret.key").c_str(), other.File("Secret.key").c_str()), 0);
  EXPECT_FALSE(SecretBox::OpenFolder(other.Path() + "/", &error));

  vx::testing::TempFolder shortkey;
  ASSERT_TRUE(vx::WriteFileAtomic(shortkey.File("Secret.key"), "0123", 4, 0600));
  EXPECT_FALSE(SecretBox::OpenFolder(shortkey.Path() + "/", &error));
}

TEST(SecretTest, FieldFormHidesLengthAndRefusesAnyChange) {
  SecretKey key{};
  key[0] = 7;
  SecretBox box(key);
  char16_t a[18], b[18];
  u8 nonce[12], tag[16], nonce2[12], tag2[16];
  ASSERT_TRUE(box.SealField(a, 18, u"x", "s/f", nonce, tag));
  ASSERT_TRUE(box.SealField(b, 18, u"a much longer pw", "s/f", nonce2, tag2));
  EXPECT_TRUE(IsProtectedField(a, 18));
  EXPECT_EQ(a[17], kProtectedMarker);
  // Both fill the field: no zero run tells the length.
  int zeros_a = 0;
  for (int i = 0; i < 17; ++i) zeros_a += a[i] == 0;
  // Sealed units can be zero by chance, so a few are tolerated; a clear "x" padded with zeros
  // would give 16 of 17.
  EXPECT_LT(zeros_a, 3);
  EXPECT_FALSE(box.SealField(a, 18, u"eighteen-chars-pw!", "s/f", nonce, tag));  // 18 > 17

  // Sealed afresh, so the checks below don't depend on what the refused call left in the field,
  // nonce and tag.
  ASSERT_TRUE(box.SealField(a, 18, u"x", "s/f", nonce, tag));
  EXPECT_EQ(box.OpenField(a, 18, "s/f", nonce, tag), std::u16string(u"x"));
  EXPECT_FALSE(box.OpenField(a, 18, "other/f", nonce, tag));  // another store or field
  tag[3] ^= 1;
  EXPECT_FALSE(box.OpenField(a, 18, "s/f", nonce, tag));
  // Flipping the same bit again restores the tag, leaving the changed field unit as the sole cause
  // of the next refusal.
  tag[3] ^= 1;
  a[2] ^= 0x100;
  EXPECT_FALSE(box.OpenField(a, 18, "s/f", nonce, tag));
  SecretKey other{};
  EXPECT_FALSE(SecretBox(other).OpenField(b, 18, "s/f", nonce2, tag2));
}

TEST(SecretTest, TextForm) {
  SecretKey key{};
  SecretBox box(key);
  std::string v = box.SealText("record-pw", "VAULTSERVERSET/Password");
  ASSERT_EQ(v.rfind("v1:", 0), 0u);
  EXPECT_EQ(v.find("record-pw"), std::string::npos);
  EXPECT_EQ(box.OpenText(v, "VAULTSERVERSET/Password"), std::string("record-pw"));
  EXPECT_FALSE(box.OpenText(v, "LOGININFO/Password"));
  // An empty text opens as a present but empty string, which differs from the empty optional of a
  // refusal.
  EXPECT_EQ(box.OpenText(box.SealText("", "k"), "k"), std::string());
  for (std::string bad : {std::string("record-pw"), std::string("v1:"), std::string("v1:!!!!"),
                          v.substr(0, v.size() - 4), std::string("v1:AAAA")})
    EXPECT_FALSE(box.OpenText(bad, "VAULTSERVERSET/Password")) << bad;
  std::string flipped = v;
  // Index 5 lies past the three-character prefix, and the choice of letter guarantees a real
  // change.
  flipped[5] = flipped[5] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(box.OpenText(flipped, "VAULTSERVERSET/Password"));
}

}  // namespace
}  // namespace devices
