// The storage and terminal pages over the simulated device: the disk table's buttons and rows,
// what may be formatted and what the format and the partitioning send; the serial ports by the
// device's counts, the line values that are no list entry, the protocol list's bounds, the PTZ
// record, the address spin and the protocol file's upload.
#include <fstream>

#include "disk_page.h"
#include "media_fixture.h"
#include "reference_grab.h"
#include "terminal_page.h"

namespace devparams::testing {
namespace {

// Runs the two pages against the simulated device and checks both what they show and what reaches
// the device. A test first steers or seeds the device's state, then opens the page so that it
// reads that state, and works it through clicks and edits as a user would. Mark sets the point in
// the device's log from which Raw, Sets and LastSet look, so it has to come before the action
// under test. The two fixtures below only prepare state.
constexpr int kDisk = 9, kTerminal = 13;
using D = CVexaSetDiskDlg;
using T = CVexaSetTerminalDlg;
using vx::ui::CComboBox;

// Three disks in different states: the first has one partition that may not be formatted and one
// that may, the second a single partition without capacity, the third no partitions. Three of the
// first disk's five partitions stay all zero, and the row count of two depends on that.
StorageInfoRecord Disks() {
  StorageInfoRecord r{};
  r.disk_count = 3;
  r.disks[0].partition_count = 5;
  r.disks[0].partitions[0] = {1, 1, 1000, 0, 0, 0, 7};       // used and free 0: write-protected
  // 500 used of 2000 leaves 1500 free and makes 25 percent. The last number selects the type text:
  // 1 is data, 2 backup, 7 other.
  r.disks[0].partitions[1] = {1, 1, 2000, 500, 1500, 25, 1};
  r.disks[1].partition_count = 1;
  r.disks[1].partitions[0] = {0, 0, 0, 5, 5, 50, 2};         // no capacity: the library refuses it
  return r;
}

class DiskPage : public MediaPages {
 protected:
  // Passes the record as the hex of its own bytes, so the struct's layout is part of what is
  // tested. An open page needs a Refresh to show a new table.
  void Table(const StorageInfoRecord& r) {
    ASSERT_TRUE(sim.Steer(R"({"cmd":"files","disk_table":")" + Hex(&r, sizeof r) + "\"}"));
  }
};

TEST_F(DiskPage, ButtonsRowsAndFormat) {
  Table(Disks());
  auto& page = Open<D>(kDisk);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Visible(page, D::kDisk1 + i), i < 3) << i;
  EXPECT_EQ(page.IsDlgButtonChecked(D::kDisk1), BST_CHECKED);
  auto& list = page.List();
  ASSERT_EQ(list.GetItemCount(), 2);  // five reported, two shown
  EXPECT_EQ(list.GetItemText(0, 0), u"0");
  EXPECT_EQ(list.GetItemText(1, 0), u"1");
  EXPECT_EQ(list.GetItemText(0, 7), u"other Partition");
  EXPECT_EQ(list.GetItemText(1, 7), u"data Partition");
  EXPECT_EQ(list.GetItemText(1, 5), u"1500");

  // Used and free 0: refused with 438, nothing sent.
  Mark();
  list.SelectItem(0);
  Click(page, D::kFormat);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], vx::ui::GetLangText(438));
  EXPECT_TRUE(Raw(0x4EEF).empty());

  boxes.clear();
  list.SelectItem(1);
  Click(page, D::kFormat);
  ASSERT_EQ(boxes.size(), 1u);  // the question
  const auto sent = Raw(0x4EEF);
  ASSERT_EQ(sent.size(), 1u);
  // Twelve bytes, read as little-endian words 0, 1, 0: the first two match the first disk and the
  // selected row 1, both counted from zero.
  EXPECT_EQ(Json(sent[0])["data"].toString(), "000000000100000000000000");
  EXPECT_EQ(page.GetDlgItemText(D::kState), vx::ui::GetLangText(411));

  // The second disk's partition has no capacity: the library's -15.
  Click(page, D::kDisk1 + 1);
  ASSERT_EQ(list.GetItemCount(), 1);
  EXPECT_EQ(list.GetItemText(0, 7), u"backup Partition");
  Click(page, D::kFormat);
  EXPECT_EQ(page.GetDlgItemText(D::kState), u"Error:-15");
  // Still the one request from the first disk, as no mark was set in between: the refusal comes
  // before anything is sent.
  EXPECT_EQ(Raw(0x4EEF).size(), 1u);
}

TEST_F(DiskPage, PartitioningSendsTheTypedSizesForTheChosenDiskOnly) {
  Table(Disks());
  auto& page = Open<D>(kDisk);
  Click(page, D::kDisk1 + 2);
  page.SetDlgItemText(D::kSize1, u"100");
  // Above 2147483647, the largest signed 32-bit value, but still within 32 unsigned bits, so a
  // signed conversion on the way would show up as a wrong size2.
  page.SetDlgItemText(D::kSize2, u"4000000000");
  Mark();
  Click(page, D::kRepartition);
  ASSERT_EQ(Sets(20206).size(), 1u);
  const QJsonObject set = LastSet(20206);
  EXPECT_EQ((std::vector<qint64>{set["disk"].toInteger(), set["size1"].toInteger(), set["size2"].toInteger(),
                                 set["zero"].toInteger()}),
            (std::vector<qint64>{2, 100, 4000000000LL, 0}));
  EXPECT_FALSE(sheet->IsModified());

  // A refused request says so.
  ASSERT_TRUE(sim.Steer(R"({"cmd":"set","param_result":{"20206":1}})"));
  boxes.clear();
  Click(page, D::kRepartition);
  EXPECT_EQ(boxes.size(), 2u);  // the question, then the refusal

  // No disk: nothing to divide.
  StorageInfoRecord none{};
  Table(none);
  Click(page, D::kRefresh);
  for (int i = 0; i < 8; ++i) EXPECT_FALSE(Visible(page, D::kDisk1 + i));
  EXPECT_EQ(page.CurrentDisk(), -1);
  Mark();
  boxes.clear();
  Click(page, D::kRepartition);
  // With no current disk even the question is left out, so an empty list here means the click
  // stopped before asking.
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(Sets(20206).empty());
}

// The page as a picture: the first disk's two partitions, the second one chosen.
TEST_F(DiskPage, GrabOfThePage) {
  Table(Disks());
  auto& page = Open<D>(kDisk);
  page.List().SelectItem(1);
  QApplication::processEvents();
  ExpectLikeReference(page, "disk_page.png");
}

class TerminalPage : public MediaPages {
 protected:
  // Connects again after steering, so that the page works with a device that connected under the
  // new port counts. Call it before Open.
  void Ports(int rs232, int rs485) {
    ASSERT_TRUE(sim.Steer(R"({"cmd":"set","rs232":)" + std::to_string(rs232) + R"(,"rs485":)" +
                          std::to_string(rs485) + "}"));
    device = Connect();
    ASSERT_TRUE(device);
  }
  // The announced count and the number of names are separate, so a test can make them disagree.
  // Two names give the list "proto0","proto1", whatever count says.
  void Protocols(int count, int names) {
    std::string list = "[";
    for (int i = 0; i < names; ++i) list += std::string(i ? "," : "") + "\"proto" + std::to_string(i) + "\"";
    ASSERT_TRUE(sim.Steer(R"({"cmd":"params","protocols":{"count":)" + std::to_string(count) +
                          R"(,"names":)" + list + "]}}"));
  }
};

TEST_F(TerminalPage, OneRs232PortUsesItsCodesOnChannelZero) {
  Ports(1, 0);
  // 1000 and 5 are the values no list holds. They come back from Apply as 300 and 0, the entries
  // shown in their place, while 8, 2 and 1 return as seeded and the trailing 0xEE is sent as 0.
  Seed(0x10125, 0, SerialPortRecord{1000, 8, 2, 5, 1, 0xEE});
  // Set before Open, unlike in the disk tests, because the reads made while the page opens are
  // what is checked.
  Mark();
  auto& page = Open<T>(kTerminal);
  CComboBox& type = Box(page, T::kPortType);
  ASSERT_EQ(type.GetCount(), 1);
  EXPECT_EQ(type.GetLBText(0), u"RS232");
  EXPECT_EQ(type.GetCurSel(), 0);
  EXPECT_FALSE(Since({"\"event\":\"param_get\"", Code(0x10125) + ",", "\"channel\":0"}).empty());
  EXPECT_TRUE(Since({"\"event\":\"param_get\"", Code(0x10121) + ","}).empty());
  EXPECT_EQ(Box(page, T::kBaud).GetLBText(Box(page, T::kBaud).GetCurSel()), u"300");
  // The combo box can only show 300, so the status text is where the device's real value stays
  // visible.
  EXPECT_NE(page.StatusText().find(u"1000"), std::u16string::npos);
  EXPECT_EQ(Box(page, T::kStopBits).GetLBText(Box(page, T::kStopBits).GetCurSel()), u"1.5");

  Click(page, kChannel1 + 1);  // the PTZ channel does not move the port's channel
  Click(page, T::kApplySerial);
  ASSERT_EQ(Sets(0x10124).size(), 1u);
  const QJsonObject set = Json(Sets(0x10124).back());
  EXPECT_EQ(set["channel"].toInt(), 0);
  EXPECT_EQ((std::vector<int>{set["baud"].toInt(), set["data_bits"].toInt(), set["parity"].toInt(),
                              set["stop_bits"].toInt(), set["flow"].toInt(), set["zero"].toInt()}),
            (std::vector<int>{300, 8, 2, 0, 1, 0}));
}

TEST_F(TerminalPage, ProtocolListsAreBoundedAndAnUnlistedNameSendsNothing) {
  // The first case goes over the limit of 80 entries, the second fits, and the third announces 50
  // but names only 10, so the missing 40 must not become blank entries.
  struct Case {
    int count, names, shown;
  } cases[] = {{120, 120, 80}, {10, 10, 10}, {50, 10, 10}};
  for (const Case& c : cases) {
    Protocols(c.count, c.names);
    auto& page = Open<T>(kTerminal);
    Click(page, T::kRefresh);
    EXPECT_EQ(Box(page, T::kProtocol).GetCount(), c.shown) << c.count << " " << c.names;
  }
  PtzChannelRecord ptz{};
  std::strcpy(ptz.protocol, "unknown");
  ptz.address = 1;
  Seed(0x1011F, 0, ptz);
  Protocols(3, 3);
  auto& page = Open<T>(kTerminal);
  page.SetDevice(device);  // the channel is read again
  Open<CVexaSetMotionDlg>(kMotion);
  Open<T>(kTerminal);
  // The list holds proto0 to proto2, so "unknown" leaves nothing selected, and Apply then has no
  // name it could send.
  EXPECT_EQ(Box(page, T::kProtocol).GetCurSel(), -1);
  Mark();
  Click(page, T::kApplyPtz);
  EXPECT_TRUE(Sets(0x1011E).empty());

  // The address spin stops at 0.
  for (int i = 0; i < 3; ++i) Spin(page, T::kAddressSpin, false);
  // The seeded address is 1: the first step down reaches 0 and the other two must leave it there
  // instead of wrapping or going negative.
  EXPECT_EQ(page.GetDlgItemText(T::kAddress), u"0");
  Spin(page, T::kAddressSpin, true);
  EXPECT_EQ(page.GetDlgItemText(T::kAddress), u"1");

  Box(page, T::kProtocol).SetCurSel(2);
  Click(page, T::kApplyPtz);
  ASSERT_EQ(Sets(0x1011E).size(), 1u);
  EXPECT_EQ(LastSet(0x1011E)["protocol"].toString(), "proto2");
  EXPECT_EQ(LastSet(0x1011E)["address"].toInt(), 1);
}

TEST_F(TerminalPage, TheUploadReadsTheFileAsText) {
  const std::string path = std::string(std::getenv("VX_BINARY_DIR") ? std::getenv("VX_BINARY_DIR") : ".") +
                           "/terminal_upload.cod";
  {
    // Binary mode keeps the \r\n pairs exactly as written on every platform; the test needs them
    // in the file to see them turned into \n.
    std::ofstream f(path, std::ios::binary);
    f << "A=1\r\nB=2\r\n";
  }
  auto& page = Open<T>(kTerminal);
  page.SetDlgItemText(T::kFile, vx::Utf8ToWide(path));
  Mark();
  Click(page, T::kUpload);
  const auto sent = Raw(0x1011C);
  ASSERT_EQ(sent.size(), 1u);
  const std::string data = Json(sent[0])["data"].toString().toStdString();
  // The data starts with the bare file name without its directory: 19 characters and two zero
  // bytes make 21 bytes, or 42 hex digits.
  EXPECT_EQ(data.substr(0, 2 * 21), Hex("terminal_upload.cod\0\0", 21));
  EXPECT_NE(data.find(Hex("A=1\nB=2\n", 8)), std::string::npos);
  EXPECT_EQ(data.find("0d0a"), std::string::npos);
}

}  // namespace
}  // namespace devparams::testing
