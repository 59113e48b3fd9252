// The maintenance page: reboot and defaults behind their questions; an upgrade's reports, its
// end, a device error, a report while the UI thread is busy, and a device deleted mid-upgrade.
#include "sheet_fixture.h"
#include "vx/code_page.h"

namespace devparams::testing {
namespace {

using M = CVexaSetMaintenanceDlg;

std::string Package(const std::string& name, const std::string& args) {
  const char* b = std::getenv("VX_BINARY_DIR");
  const std::string path = std::string(b ? b : ".") + "/devparams_" + name + "_" +
                           std::to_string(getpid()) + ".pkg";
  const std::string command = std::string("'") + vx::sim::PythonInterpreter() + "' '" +
                              vx::sim::ToolPath("mkupgrade.py") + "' '" + path + "' " + args;
  EXPECT_EQ(0, std::system(command.c_str()));
  return path;
}

class Maintenance : public SheetFixture {
 protected:
  M& Page() { return sheet->MaintenancePage(); }
  void SetUp() override {
    SheetFixture::SetUp();
    Show(device);
    sheet->PageBar().SelectPage(sheet->PageBar().GetPageCount() - 1);
  }
  std::size_t Commands(vx::u32 code) { return sim.LogWith({"\"event\":\"param_command\"", Code(code)}).size(); }
  bool UpgradeEnabled() { return Page().GetDlgItem(M::kUpgrade)->IsWindowEnabled(); }
  std::u16string Status() { return Page().GetDlgItemText(M::kUpgradeStatus); }
};

TEST_F(Maintenance, RebootAndDefaultsAskFirstAndSendOnlyOnYes) {
  struct {
    int button;
    vx::u32 code;
    const char16_t* question;
  } cases[] = {{M::kReboot, 0x100F3, u"are you sure to reboot the device?"},
               {M::kRestore, 0x100F2, u"are you sure to reset to default?"}};
  for (auto c : cases) {
    boxes.clear();
    box_answer = vx::ui::IDNO;
    Click(Page(), c.button);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], c.question);
    EXPECT_EQ(Commands(c.code), 0u);
    box_answer = vx::ui::IDYES;
    const std::size_t drops = Drops();
    Click(Page(), c.button);
    sim.WaitForLog({"\"event\":\"param_command\"", Code(c.code)}, 1, 10000);
    EXPECT_EQ(Commands(c.code), 1u);
    if (c.code == 0x100F3) {
      ASSERT_TRUE(WaitForDrops(drops + 1));
      device = Connect();
      ASSERT_TRUE(device);
      Show(device);
      sheet->PageBar().SelectPage(sheet->PageBar().GetPageCount() - 1);
    }
  }
  EXPECT_EQ(captions[1], u"Reboot Notice");
  EXPECT_FALSE(sheet->IsModified());
}

TEST_F(Maintenance, AnUpgradeRunsToItsEndOrItsErrorWithTheBarsAndTexts) {
  // An empty path sends nothing and shows nothing.
  Click(Page(), M::kUpgrade);
  EXPECT_EQ(Status(), u"");
  EXPECT_TRUE(UpgradeEnabled());

  Page().SetDlgItemText(M::kPath, vx::Utf8ToWide(Package("ok", "--sub kernel:2500:0 --sub root:100:3")));
  Click(Page(), M::kUpgrade);
  EXPECT_FALSE(UpgradeEnabled());
  ASSERT_TRUE(Until([&] { return UpgradeEnabled(); }));
  EXPECT_EQ(Status(), u"upgrade is completed");
  EXPECT_EQ(Page().TotalBar(), 100);

  // Three checksum errors on a block end it with the library's code.
  const std::size_t blocks = sim.LogWith({"\"event\":\"upgrade_block\""}).size();
  std::string answers = "[";
  for (std::size_t i = 0; i < blocks; ++i) answers += "0,";
  answers += "4096,4096,4096]";
  ASSERT_TRUE(sim.Steer(R"({"cmd":"set","upgrade_answers":)" + answers + "}"));
  Page().SetDlgItemText(M::kPath, vx::Utf8ToWide(Package("crc", "--sub kernel:100:0")));
  Click(Page(), M::kUpgrade);
  ASSERT_TRUE(Until([&] { return UpgradeEnabled(); }));
  EXPECT_EQ(Status(), u"upgrade failed,Errcode:-7");

  // A package that cannot be read is refused at once.
  Page().SetDlgItemText(M::kPath, u"/nonexistent/firmware.fls");
  Click(Page(), M::kUpgrade);
  ASSERT_TRUE(Until([&] { return UpgradeEnabled() && !Status().empty(); }));
  EXPECT_EQ(Status().substr(0, 14), u"upgrade failed");

  // Closing the sheet resets the display.
  Click(*sheet, vx::ui::IDCANCEL);
  EXPECT_EQ(Status(), u"");
  EXPECT_EQ(Page().TotalBar(), 0);
  EXPECT_EQ(Page().GetDlgItemText(M::kFileLabel), u"Current File Progress:");
}

TEST_F(Maintenance, ReportsWaitForTheUiThreadNeverTheOtherWayAndLateOnesAreDropped) {
  // The UI thread is in a blocking read while the library reports: the reports queue.
  ASSERT_TRUE(sim.Steer(R"({"cmd":"set","param_delay_ms":{"65658":300}})"));
  Page().SetDlgItemText(M::kPath, vx::Utf8ToWide(Package("slow", "--sub kernel:3000:0")));
  Click(Page(), M::kUpgrade);
  DeviceBlock block{};
  EXPECT_EQ(device->GetServerParam(0x1007A, 0, &block, sizeof block), 0);
  ASSERT_TRUE(Until([&] { return UpgradeEnabled(); }));
  EXPECT_EQ(Status(), u"upgrade is completed");
  ASSERT_TRUE(sim.Steer(R"({"cmd":"set","param_delay_ms":{}})"));

  // The device deleted mid-upgrade: its reports find it gone and are dropped.
  // Mid-upgrade is once the device has this upgrade's first block: a device deleted before the
  // run's thread began would end the run before it had anything to report.
  ASSERT_TRUE(sim.Steer(R"({"cmd":"set","upgrade_silent":true})"));
  Page().SetDlgItemText(M::kPath, vx::Utf8ToWide(Package("gone", "--sub kernel:100:0")));
  const std::vector<std::string> blocks = {"\"event\":\"upgrade_block\""};
  const std::size_t blocks_before = sim.LogWith(blocks).size();
  Click(Page(), M::kUpgrade);
  ASSERT_FALSE(UpgradeEnabled());
  ASSERT_GT(sim.WaitForLog(blocks, blocks_before + 1, 30000).size(), blocks_before);
  device.reset();
  ASSERT_TRUE(Until([&] { return UpgradeEnabled(); }, 30000));
  EXPECT_EQ(Status(), u"upgrade is completed");  // the last text shown stays
}

}  // namespace
}  // namespace devparams::testing
