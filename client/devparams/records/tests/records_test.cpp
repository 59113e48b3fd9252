/*
 * Checks the parameter table, the set trace, the length-finding read and the text fields against
 * values written out here. The table is compared row by row with a second copy, and its nonzero
 * codes are then looked up again. Reads run against a fake device whose sent length and answer
 * code are chosen per case, so the length found can be compared with the length sent. The text
 * checks go down to single bytes, terminators included.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "devparams/fields.h"
#include "devparams/param_types.h"
#include "devparams/records.h"
#include "vx/code_page.h"

namespace devparams {
namespace {

// The sheet's table as the device protocol lists it: get, set, bytes.
struct Row {
  // Zero means the record has no such code: {20107, 0, 492} can only be read, {0, 20206, 16} only
  // set.
  vx::u32 get, set;
  int bytes;
};
// Rows are matched to kParamTypes by index, so a row added or moved there needs the same change at
// the same place here.
const Row kProtocol[] = {
    {0x10002, 0x10001, 4},    {0x1007A, 0x10079, 256},  {0x100DE, 0x100DD, 28},
    {0x100E0, 0x100DF, 140},  {0x10066, 0x10065, 100},  {0x100B6, 0x100B5, 72},
    {0x100B8, 0x100B7, 240},  {0x100A2, 0x100A1, 84},   {0x100A4, 0x100A3, 20},
    {0x100A6, 0x100A5, 452},  {0x10068, 0x10067, 144},  {0x1006E, 0x1006D, 144},
    {0x101FD, 0x101FC, 252},  {0x1006A, 0x10069, 292},  {0x100CA, 0x100C9, 1152},
    {20107, 0, 492},          {0, 20206, 16},           {20101, 20201, 12},
    {0, 20202, 12},           {20103, 20203, 96},       {0x1011F, 0x1011E, 40},
    {0x10121, 0x10120, 24},   {0x10125, 0x10124, 24},   {0x1011B, 0, 2568},
    {0x1003F, 0x1003E, 132},  {0x1000C, 0x1000B, 104},  {0x10041, 0x10040, 196},
    {0x10054, 0x10053, 128},  {0x101FF, 0x101FE, 108},  {0x10010, 0x1000F, 36},
    {0x1000A, 0x10009, 36},   {0x1001A, 0x10019, 20},   {0x10135, 0x10134, 4},
    {0x10131, 0x10130, 4},    {0x10133, 0x10132, 4},    {0x10137, 0x10136, 4},
    {0x1003D, 0x1003C, 132},  {0x10004, 0x10003, 20},   {0, 0x1012F, 0},
    {0x10029, 0x10028, 204},  {0x1002D, 0x1002C, 28},   {0x1002B, 0x1002A, 48},
    {0, 0x100F1, 0},          {0, 0x100F2, 0},          {0, 0x100F3, 0},
};

TEST(ParamTypes, EveryRowHasTheProtocolsCodesAndSizeAndCodesAreUnique) {
  // Stops the test on a length mismatch, since the loop below indexes kProtocol by the other
  // table's length.
  ASSERT_EQ(std::size(kProtocol), kParamTypes.size());
  std::set<vx::u32> codes;
  for (std::size_t i = 0; i < kParamTypes.size(); ++i) {
    const ParamType& t = kParamTypes[i];
    SCOPED_TRACE(t.record);
    EXPECT_EQ(t.get, kProtocol[i].get);
    EXPECT_EQ(t.set, kProtocol[i].set);
    EXPECT_EQ(t.size, kProtocol[i].bytes);
    // Paired codes: the get code is the set code plus one in the 0x1xxxx range.
    if (t.get >= 0x10000 && t.set != 0) { EXPECT_EQ(t.get, t.set + 1); }
    // Get and set codes share one set, so a code used as one row's get and another's set fails
    // too. Zeros are skipped because several rows have them.
    for (vx::u32 c : {t.get, t.set})
      if (c != 0) { EXPECT_TRUE(codes.insert(c).second) << std::hex << c; }
    // Compares addresses: the lookup has to return this very row of the table.
    if (t.get) { EXPECT_EQ(FindParamType(t.get), &t); }
    if (t.set) { EXPECT_EQ(FindParamType(t.set), &t); }
  }
  // Zero stands for a missing code, so it must find nothing although several rows hold it.
  EXPECT_EQ(FindParamType(0), nullptr);
  // An unknown code gives -1 because 0 is a real size here, as for 0x1012F.
  EXPECT_EQ(ParamSize(0x12345), -1);
}

TEST(ParamTypes, SetsOfRecordsWithSecretsAreTracedWithoutTheirBytes) {
  PppoeRecord p{};
  std::strcpy(p.password, "hunter2");
  // The line ends after the size; for a record without secrets, as at the end of this test, the
  // bytes follow in hex.
  const std::string line = DescribeSet(0x100B5, 0, &p, sizeof p);
  EXPECT_EQ(line, "set 0x100B5 ch 0 size 72");
  for (const ParamType& t : kParamTypes) {
    const std::string_view r = t.record;
    const bool has_password = r == "PppoeRecord" || r == "DdnsRecord" || r == "FtpRecord" ||
                              r == "EmailRecord" || r == "P2pRecord" || r == "Mobile3gRecord" ||
                              r == "WifiRecord" || r == "DeviceUserTable";
    // Compares both ways: a listed record without the flag fails, and so does a flagged record
    // that is not listed.
    EXPECT_EQ(t.secret, has_password) << r;
  }
  const vx::u32 ntsc = 1;
  EXPECT_EQ(DescribeSet(0x10001, 0, &ntsc, 4), "set 0x10001 ch 0 size 4 01000000");
}

// A device that fills the first `sent` bytes with `value` and answers `code`.
struct FakeRead {
  int sent;
  vx::u8 value;
  int code = 0;
  int calls = 0;
  int operator()(void* buffer, int size) {
    ++calls;
    // Bytes past `sent` keep what the caller put there, which is what lets the length be found. A
    // refused read leaves the whole buffer alone.
    if (code == 0) std::memset(buffer, value, std::size_t(std::min(sent, size)));
    return code;
  }
};

TEST(ReadWithLength, CopiedLengthComesFromTheBytesBothFillersLost) {
  struct Case {
    int sent;
    vx::u8 value;
    int code, copied, trips;
  } cases[] = {
      {256, 0x11, 0, 256, 1},   // whole, one request
      {100, 0x11, 0, 100, 2},   // short: the tail kept the first filler
      {256, 0xA5, 0, 256, 2},   // whole, ending in the filler's value
      {0, 0, 0, 0, 2},          // nothing sent
      {256, 0x11, -7, 0, 1},    // refused
  };
  for (const Case& c : cases) {
    // 0xEE is neither a sent value nor zero, so the zeros expected past the copied length must
    // have been written by the read itself.
    std::vector<vx::u8> buf(256, 0xEE);
    FakeRead dev{c.sent, c.value, c.code};
    // Passed by reference so that the calls are counted in `dev` and not in a copy.
    ReadOutcome out = ReadWithLength(std::ref(dev), buf.data(), int(buf.size()));
    SCOPED_TRACE(c.sent);
    EXPECT_EQ(out.code, c.code);
    EXPECT_EQ(out.copied, c.copied);
    EXPECT_EQ(out.round_trips, c.trips);
    EXPECT_EQ(dev.calls, c.trips);
    for (int i = 0; i < 256; ++i)
      ASSERT_EQ(buf[std::size_t(i)], i < out.copied ? c.value : 0) << i;
    EXPECT_EQ(out.Whole(256), c.code == 0 && c.copied == 256);
  }
}

TEST(Fields, TextsCutOnACharacterAndUneditedBytesGoBack) {
  char f[32];
  // 16 CJK characters are 32 bytes of CP936: 15 fit before the terminator.
  const std::u16string cjk(16, u'\u4e2d');
  ASSERT_TRUE(WriteField(f, sizeof f, cjk, kCp936));
  // 31 bytes are free before the terminator, but a two-byte character cannot use the odd one, so
  // 30 are written.
  EXPECT_EQ(::strnlen(f, sizeof f), 30u);
  EXPECT_EQ(ReadField(f, sizeof f, kCp936).text, cjk.substr(0, 15));
  // "a" and 16 CJK: 1 + 15*2 = 31 bytes.
  ASSERT_TRUE(WriteField(f, sizeof f, u"a" + cjk, kCp936));
  EXPECT_EQ(::strnlen(f, sizeof f), 31u);

  // A lead byte with no trail, and a field without terminator, are shown flagged and kept.
  char bad[8] = {'a', char(0x81), 0};
  FieldText shown = ReadField(bad, sizeof bad, kCp936);
  EXPECT_FALSE(shown.clean);
  EXPECT_TRUE(shown.terminated);
  char copy[8];
  std::memcpy(copy, bad, sizeof bad);
  // The text equals what was shown, so the original bytes go back, even the lone lead byte that
  // the text could not reproduce.
  ASSERT_TRUE(StoreField(copy, sizeof copy, shown, shown.text, kCp936));
  EXPECT_EQ(std::memcmp(copy, bad, sizeof bad), 0);
  char full[4] = {'a', 'b', 'c', 'd'};
  shown = ReadField(full, sizeof full, kCp936);
  EXPECT_EQ(shown.text, u"abcd");
  EXPECT_FALSE(shown.terminated);
  ASSERT_TRUE(StoreField(full, sizeof full, shown, u"abcd", kCp936));
  EXPECT_EQ(std::memcmp(full, "abcd", 4), 0);
  // An edited text is written afresh with a terminator: four letters in four bytes lose the last.
  // The comparison covers all four bytes, so it checks the terminator too.
  ASSERT_TRUE(StoreField(full, sizeof full, shown, u"xyzw", kCp936));
  EXPECT_EQ(std::memcmp(full, "xyz", 4), 0);
}

}  // namespace
}  // namespace devparams
