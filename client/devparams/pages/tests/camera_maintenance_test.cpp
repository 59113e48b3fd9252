// The camera's maintenance page against camera_sim: its commands behind their questions, the
// upload of web pages or firmware with its progress, and the settings backed up into a file only
// its owner reads and restored from one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "camera_fixture.h"
#include "maintenance_page.h"
#include "temp_folder.h"
#include "vx/code_page.h"
#include "vx/ui/file_dialog.h"

namespace devparams::testing {
namespace {

using M = CMaintenancePage;

// Adds to the camera sheet what file transfers need: a temporary folder, files with known
// contents, and their bytes in the hex form in which the simulator logs uploads.
class CameraMaintenance : public CameraSheetFixture {
 protected:
  void TearDown() override {
    // The backup test's hook refers to local variables of its test body, which are gone by now, so
    // it is removed before the base class takes down the sheet.
    vx::ui::testing::SetFileDialogHook(nullptr);
    CameraSheetFixture::TearDown();
  }
  M& OpenMaintenance() { return Open<M>(CLumoSetDlg::kMaintenance); }
  std::u16string Status(M& page) { return page.GetDlgItemText(M::kUpgradeStatus); }
  // The file's bytes as hex.
  static std::string Hex(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    static const char* digits = "0123456789abcdef";
    std::string out;
    // Taken as unsigned char because a negative char would index before the digits.
    for (unsigned char c : bytes) out += digits[c >> 4], out += digits[c & 15];
    return out;
  }
  std::string Write(const std::string& name, std::size_t size) {
    const std::string path = folder.File(name);
    std::ofstream out(path, std::ios::binary);
    // 13 is odd, so the pattern runs through 256 different values before it repeats (0, 13, 26 and
    // so on). Lost, shifted or altered bytes therefore show in the comparison.
    for (std::size_t i = 0; i < size; ++i) out.put(char(i * 13 % 256));
    return path;
  }
  vx::testing::TempFolder folder{"camera_maintenance"};
};

// Both commands ask first, and the hook answers with box_answer, so changing that member between
// clicks plays the user's No and then Yes.
TEST_F(CameraMaintenance, RebootAndDefaultsGoOnlyAfterYes) {
  M& page = OpenMaintenance();
  box_answer = vx::ui::IDNO;
  Click(page, M::kReboot);
  Click(page, M::kRestore);
  // An absent request proves nothing while it may still be on its way. Settle waits for a later
  // read to be logged before the lists are checked.
  Settle();
  EXPECT_TRUE(Requests("reboot.cgi").empty());
  EXPECT_TRUE(Requests("restore_factory.cgi").empty());
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], u"are you sure to reboot the device?");
  EXPECT_EQ(boxes[1], u"are you sure to reset to default?");
  box_answer = vx::ui::IDYES;
  Click(page, M::kReboot);
  // Waits until the reboot has reached the log before the next command is given.
  Queries("reboot.cgi", 1);
  Click(page, M::kRestore);
  Queries("restore_factory.cgi", 1);
  EXPECT_TRUE(Requests("set_misc.cgi").empty());
}

TEST_F(CameraMaintenance, WebPagesByDefaultFirmwareWhenChosenTheFileWholeAndProgressToItsEnd) {
  M& page = OpenMaintenance();
  EXPECT_EQ(page.IsDlgButtonChecked(M::kWebPages), vx::ui::BST_CHECKED);
  Click(page, M::kUpgrade);  // no file: nothing
  Settle();
  EXPECT_TRUE(Requests("upgrade_htmls.cgi").empty());

  const std::string file = Write("pages.bin", 70000);
  page.SetDlgItemText(M::kPath, vx::Utf8ToWide(file));
  Click(page, M::kUpgrade);
  // The button stays disabled while the upload runs and is enabled at its end, so the waits below
  // use it as the sign of completion.
  EXPECT_FALSE(page.GetDlgItem(M::kUpgrade)->IsWindowEnabled());
  auto uploads =
      sim.WaitForLog({"\"event\": \"upload\"", "\"page\": \"upgrade_htmls.cgi\""}, 1, 20000);
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_NE(uploads[0].find("\"hex\": \"" + Hex(file) + "\""), std::string::npos);
  // The logged upload shows that the camera has the bytes. The page learns of the end through its
  // event loop, which has to run before the status and the bar can be checked.
  ASSERT_TRUE(vx::ui::testing::ProcessEventsUntil(
      [&] { return page.GetDlgItem(M::kUpgrade)->IsWindowEnabled(); }, 20000));
  EXPECT_EQ(Status(page), u"upgrade is completed");
  EXPECT_EQ(page.TotalBar(), 100);
  EXPECT_EQ(page.GetDlgItemText(M::kFileLabel), u"pages.bin");

  page.CheckDlgButton(M::kWebPages, vx::ui::BST_UNCHECKED);
  page.CheckDlgButton(M::kFirmware, vx::ui::BST_CHECKED);
  // The path is still the one set above, so just the choice of radio changes the target from
  // upgrade_htmls.cgi to upgrade_firmware.cgi.
  Click(page, M::kUpgrade);
  EXPECT_EQ(
      sim.WaitForLog({"\"event\": \"upload\"", "\"page\": \"upgrade_firmware.cgi\""}, 1, 20000)
          .size(),
      1u);
  ASSERT_TRUE(vx::ui::testing::ProcessEventsUntil(
      [&] { return page.GetDlgItem(M::kUpgrade)->IsWindowEnabled(); }, 20000));
  EXPECT_EQ(Status(page), u"upgrade is completed");

  // Closing the sheet resets the bars and the status.
  sheet->OnCancel();
  EXPECT_EQ(page.TotalBar(), 0);
  EXPECT_EQ(Status(page), u"");
}

TEST_F(CameraMaintenance, AnUploadTheCameraRefusesEndsWithTheLibrarysCode) {
  M& page = OpenMaintenance();
  page.SetDlgItemText(M::kPath, vx::Utf8ToWide(Write("pages.bin", 4000)));
  // Set before the click, so that the upload itself meets the 401, which the page reports as -12.
  ASSERT_TRUE(sim.Steer(R"({"cmd": "http", "status": 401})"));
  Click(page, M::kUpgrade);
  ASSERT_TRUE(vx::ui::testing::ProcessEventsUntil(
      [&] { return page.GetDlgItem(M::kUpgrade)->IsWindowEnabled(); }, 20000));
  EXPECT_EQ(Status(page), u"upgrade failed,Errcode:-12");
}

TEST_F(CameraMaintenance, ABackupAsksForItsPathFirstAndIsTheOwnersAloneAndARestorePostsIt) {
  ASSERT_TRUE(sim.Steer(R"({"cmd": "http", "backup_bytes": 3000})"));
  M& page = OpenMaintenance();
  std::u16string proposed;
  const std::string target = folder.File("saved.bin");
  bool accept = false;
  // The hook captures by reference, so setting accept later turns the same hook from Cancel into
  // OK. The proposed name is copied before a selection is made.
  vx::ui::testing::SetFileDialogHook([&](vx::ui::CFileDialogWnd& dialog) {
    proposed = dialog.request->lpstrFile;
    if (accept) dialog.hook_selection = {QString::fromStdString(target)};
    return accept;
  });
  // Cancelled: nothing asked of the camera, nothing written.
  Click(page, M::kBackup);
  EXPECT_EQ(proposed, u"params.bin");
  Settle();
  EXPECT_TRUE(Requests("backup_params.cgi").empty());
  EXPECT_FALSE(std::filesystem::exists(target));

  accept = true;
  Click(page, M::kBackup);
  // Checked straight after the click without a wait, so the page must have finished the backup
  // when the click returns.
  ASSERT_EQ(Requests("backup_params.cgi").size(), 1u);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mask leaves the permission bits: read and write for the owner, nothing for group or
  // others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    static const char* digits = "0123456789abcdef";
    // The simulator's backup pattern, rebuilt here: byte 1 is 7, and byte 36 is 252 % 251 = 1,
    // written as "01".
    const unsigned b = unsigned(i * 7 % 251);
    expected += digits[b >> 4], expected += digits[b & 15];
  }
  EXPECT_EQ(Hex(target), expected);

  page.SetDlgItemText(M::kSettingsPath, vx::Utf8ToWide(target));
  Click(page, M::kRestoreSettings);
  auto posts =
      sim.WaitForLog({"\"event\": \"upload\"", "\"page\": \"restore_params.cgi\""}, 1, 20000);
  ASSERT_EQ(posts.size(), 1u);
  // The restore must post the saved file byte for byte, so the backup's expected hex serves again.
  EXPECT_NE(posts[0].find("\"hex\": \"" + expected + "\""), std::string::npos);

  // A file that cannot be read is told with the library's code.
  page.SetDlgItemText(M::kSettingsPath, vx::Utf8ToWide(folder.File("missing.bin")));
  Click(page, M::kRestoreSettings);
  EXPECT_NE(page.StatusText().find(u"The settings file was not restored ("), std::u16string::npos)
      << vx::WideToUtf8(page.StatusText());
}

}  // namespace
}  // namespace devparams::testing
