// A damaged or unreadable ServerGroup.cfg: the operator is told on screen which file and why, the
// file is left as it was, and the wall keeps its assignment for the day the file is mended.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <fstream>

#include "settings/window_setting.h"
#include "shell_fixture.h"
#include "vx/code_page.h"

namespace shell::testing {
namespace {

namespace fs = std::filesystem;

class ShellDamagedStores : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    TestHome home;
    for (int i = 0; i < 2; ++i) {
      TestServer s;
      s.port = 1;  // never reached: nothing connects at start
      home.servers.push_back(s);
    }
    home.connect_on_start = false;
    home.panes_filled = 4;
    MakeHome(home);
    servers_ = ReadFile("ServerGroup.cfg");
    wall_ = ReadFile(settings::kWindowSettingFile);
    ASSERT_EQ(wall_.size(), 1296u);
  }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(folder_ + name, std::ios::binary | std::ios::trunc) << bytes;
  }
  // Runs the client to its logged-in wall and closes it; the warning boxes it showed (their
  // texts), the first one grabbed as grab_name.
  std::vector<std::u16string> RunAndClose(const std::string& grab_name, int* assigned) {
    std::vector<std::u16string> told;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible()) return;
      if (told.empty() && !grab_name.empty()) GrabWindow(box, grab_name);
      told.push_back(box->text().toStdU16String());
      box->accept();
    });
    watch.start();
    *assigned = 0;
    RunClient([&](CVexaImageClientDlg& dlg) {
      ASSERT_TRUE(Until([&] { return dlg.LoggedIn(); }));
      for (int i = 0; i < 4; ++i) *assigned += dlg.Wall().Entry(i).Assigned() ? 1 : 0;
      dlg.close_without_asking = true;
      Close(dlg);
    });
    return told;
  }
  std::string servers_, wall_;
};

// Each damage in turn, then the file mended: the devices come back on the wall they had.
TEST_F(ShellDamagedStores, AGrabShowsTheCauseAndTheWallIsKept) {
  struct Case {
    const char* grab;
    std::function<void()> damage;
    const char* cause;
  };
  const Case cases[] = {
      {"damaged_servers",
       [&] {
         std::string bytes = servers_;
         for (std::size_t i = 6; i < bytes.size(); i += 7) bytes[i] = char(bytes[i] ^ 0x5A);
         Write("ServerGroup.cfg", bytes);
       },
       "ServerGroup.cfg is damaged ("},
      // Not readable as a file (mode 000 is readable to root, the CI's user).
      {"unreadable_servers",
       [&] {
         fs::remove(folder_ + "ServerGroup.cfg");
         fs::create_directory(folder_ + "ServerGroup.cfg");
       },
       "ServerGroup.cfg cannot be read (it is not a file)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.grab);
    c.damage();
    const std::string damaged = fs::is_regular_file(folder_ + "ServerGroup.cfg") ? ReadFile("ServerGroup.cfg") : "";
    const bool had_backup = fs::exists(folder_ + "ServerGroup.cfg.bak");
    const std::string backup = ReadFile("ServerGroup.cfg.bak");
    int assigned = -1;
    const std::vector<std::u16string> told = RunAndClose(c.grab, &assigned);
    ASSERT_EQ(told.size(), 1u);
    const std::string text = vx::WideToUtf8(told[0]);
    EXPECT_NE(text.find(c.cause), std::string::npos) << text;
    EXPECT_NE(text.find("nothing is written over it"), std::string::npos) << text;
    EXPECT_NE(text.find("the wall keeps"), std::string::npos) << text;
    EXPECT_EQ(assigned, 0);  // its devices are not in the tree
    // Nothing is written over the store, and the wall's assignment is saved as it was.
    if (!damaged.empty()) {
      EXPECT_EQ(ReadFile("ServerGroup.cfg"), damaged);
    }
    EXPECT_EQ(fs::exists(folder_ + "ServerGroup.cfg.bak"), had_backup);
    EXPECT_EQ(ReadFile("ServerGroup.cfg.bak"), backup);
    EXPECT_EQ(ReadFile(settings::kWindowSettingFile), wall_);

    fs::remove_all(folder_ + "ServerGroup.cfg");
    Write("ServerGroup.cfg", servers_);
    EXPECT_TRUE(RunAndClose("", &assigned).empty());
    EXPECT_EQ(assigned, 4);
    EXPECT_EQ(ReadFile(settings::kWindowSettingFile), wall_);
  }
}

}  // namespace
}  // namespace shell::testing
