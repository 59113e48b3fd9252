/*
 * Checks the rules behind the settings pages without opening a dialog: stored numbers are mapped
 * to list entries and back, typed values are accepted or refused by message number, and two copies
 * of a settings struct are compared for a restart. The disk test alone changes state outside
 * itself, the VEXA_HOME variable and the drive space hook, and puts both back at its end.
 */
#include "local_settings/local_pages.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "command_output.h"
#include "temp_folder.h"
#include "vx/code_page.h"
#include "vx/record_disks.h"

namespace local_settings {
namespace {

TEST(LocalPages, ListEntriesAndTheirValues) {
  struct Case {
    const EntryTable& table;
    int stored, entry, applied;
  } cases[] = {
      {kBufferEntries, 7, 0, -1},  // not listed: "auto adjust"
      {kBufferEntries, 25, 5, 25},
      {kReconnectEntries, 50, 2, 50},
      {kReconnectEntries, 3, 5, -1},
      {kLogDaysEntries, 30, 2, 30},
      {kLogDaysEntries, 7, 3, -1},
  };
  // The second check feeds the entry back in: 25 gives entry 5 and 25 again, while the unlisted 3
  // gives reconnect entry 5, which applies -1 instead of the stored 3.
  for (const Case& c : cases) {
    EXPECT_EQ(c.table.EntryOf(c.stored), c.entry) << c.stored;
    EXPECT_EQ(c.table.ValueOf(c.table.EntryOf(c.stored)), c.applied) << c.stored;
  }
}

TEST(LocalPages, LogFolderIsRefusedWhenItDoesNotFitAndDefaultsWhenEmpty) {
  struct Case {
    std::u16string typed;
    int message;
    std::u16string kept;
  } cases[] = {
      {u"", 0, u"/pf/Log/"},
      {u"/var/log/vx", 0, u"/var/log/vx/"},
      {u"/" + std::u16string(257, u'a') + u"/", 0, u"/" + std::u16string(257, u'a') + u"/"},  // 259 bytes
      {u"/" + std::u16string(258, u'a') + u"/", 117, u"/" + std::u16string(258, u'a') + u"/"},
      {u"/" + std::u16string(129, u'汉'), 117, u"/" + std::u16string(129, u'汉')},  // 260 bytes in CP936
  };
  // CheckLogFolder rewrites its argument, so each case passes a copy. The limit counts bytes after
  // the closing slash is added: 1 + 129 * 2 + 1 = 260 is refused, and a refused folder comes back
  // as typed.
  for (Case c : cases) {
    std::u16string folder = c.typed;
    EXPECT_EQ(CheckLogFolder(folder, "/pf/"), c.message) << c.typed.size();
    EXPECT_EQ(folder, c.kept);
  }
  EXPECT_EQ(CheckEmailInterval(5), 117);
  EXPECT_EQ(CheckEmailInterval(10), 0);
}

TEST(LocalPages, DiskRowsLeaveOutDrivesWithoutBlocks) {
  vx::testing::TempFolder home, c, d, e;
  const char* saved = std::getenv("VEXA_HOME");
  const std::string old = saved ? saved : "";
  setenv("VEXA_HOME", home.Path().c_str(), 1);
  std::ofstream(home.File(vx::kRecordDiskMapFile))
      << "[Disks]\nC=" << c.Path() << "\nD=" << d.Path() << "\nE=" << e.Path() << "\n";
  vx::u64 c_free = 300ull << 20;
  vx::SetRecordDriveSpaceHookForTesting([&](char letter, const std::string&, vx::u64& f, vx::u64& t) {
    if (letter == 'C') f = c_free, t = 1200ull << 20;
    if (letter == 'D') f = t = 0;  // no blocks
    if (letter == 'E') f = 10ull << 20, t = 40ull << 20;
    return true;
  });
  // D reports a total of 0 and gets no row, so rows[1] is E. The lower-case "e" still ticks it.
  auto rows = ListDiskRows("e");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(vx::WideToUtf8(rows[0].text), "C:\\ (" + c.Path() + ")");
  EXPECT_EQ(rows[0].free_percent, 25);
  EXPECT_EQ(rows[0].free_mb, 300);
  EXPECT_EQ(rows[0].total_mb, 1200);
  EXPECT_FALSE(rows[0].ticked);
  EXPECT_TRUE(rows[1].ticked);
  EXPECT_EQ(SelDisksOf(rows), "E");
  c_free = 600ull << 20;
  // The refresh asks the hook again for the rows already listed: 600 of 1200 MB is 50 percent.
  RefreshDiskRows(rows);
  EXPECT_EQ(rows[0].free_percent, 50);
  rows[1].ticked = false;
  EXPECT_EQ(SelDisksOf(rows), "C") << "none ticked: the first drive with more than 200 MB";
  vx::SetRecordDriveSpaceHookForTesting({});
  if (saved) setenv("VEXA_HOME", old.c_str(), 1);
  else unsetenv("VEXA_HOME");
}

TEST(LocalPages, AddressListStartsWithAnyAndLeavesOutLoopback) {
  const auto list = ListAddresses();
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list[0].text, u"Any(0.0.0.0)");
  for (std::size_t i = 1; i < list.size(); ++i) EXPECT_NE(list[i].address.rfind("127.", 0), 0u);
  // An address that is not in the list falls back to entry 0, the "Any" entry.
  EXPECT_EQ(AddressEntryOf(list, "203.0.113.77"), 0);
}

TEST(LocalPages, ServiceRestartFollowsTheListedKeysOnly) {
  settings::TransSet a, b;
  EXPECT_FALSE(TransChanged(a, b));
  b.max_user_count = 3;
  b.accept_back_con = 0;
  EXPECT_FALSE(TransChanged(a, b));
  b.relay_hub_port = 5001;
  EXPECT_TRUE(TransChanged(a, b));
  settings::VaultServerSet v, w;
  w.vault_server_ip = "198.18.0.1";
  EXPECT_TRUE(VaultChanged(v, w));
}

}  // namespace
}  // namespace local_settings
