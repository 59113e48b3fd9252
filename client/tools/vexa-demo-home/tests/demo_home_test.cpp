/*
 * Checks the demo home tool at three depths: the argument parser, the folder builder called in
 * process, and the built executable run as a command. The folder is judged by reopening it through
 * the client's own stores, wall reader and profile reader, so a test passes only when that side
 * can use what was written. The device password reaches the parser through an environment variable
 * shared by the whole process, so each test that sets it unsets it right after parsing.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "command_output.h"
#include "demo_home/demo_home.h"
#include "devices/store_tree.h"
#include "devices/stores.h"
#include "settings/window_setting.h"
#include "temp_folder.h"
#include "vx/code_page.h"
#include "vx/file.h"
#include "vx/profile.h"

namespace demo_home {
namespace {

// Low byte first, so 'A' (0x0041) becomes 41 00, the way UTF-16 text lies in a file written on a
// little-endian machine.
std::string Utf16Bytes(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

// No file of the folder holds the password in the clear.
void ExpectNoClearPassword(const std::string& folder, const std::u16string& password) {
  // Both encodings are searched, since a password could stand as UTF-8 in a text file or as UTF-16
  // in a binary record. The iterator does not descend into subfolders, and a failed read ends this
  // helper but not the test that called it.
  const std::string utf8 = vx::WideToUtf8(password), utf16 = Utf16Bytes(password);
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string bytes;
    ASSERT_TRUE(vx::ReadWholeFile(entry.path().string(), bytes));
    EXPECT_EQ(std::string::npos, bytes.find(utf8)) << entry.path();
    EXPECT_EQ(std::string::npos, bytes.find(utf16)) << entry.path();
  }
}

TEST(DemoHome, ParsesTheCommandLine) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    std::size_t devices;
  } cases[] = {
      {{"--home", "h", "--host", "127.0.0.1", "--port", "5000", "--channels", "4"}, true, 1},
      {{"--home", "h", "--host", "127.0.0.1", "--port", "5000,5001,5002", "--channels", "16,16,4"},
       true, 3},
      {{"--home", "h", "--host", "127.0.0.1", "--port", "5000,5001", "--channels", "4"}, true, 2},
      {{"--home", "h", "--host", "127.0.0.1", "--port", "5000,5001", "--channels", "4,4,4"}, false, 0},
      {{"--home", "h", "--host", "127.0.0.1", "--port", "0", "--channels", "4"}, false, 0},
      {{"--home", "h", "--host", "127.0.0.1", "--port", "65536", "--channels", "4"}, false, 0},
      {{"--home", "h", "--host", "127.0.0.1", "--port", "5000x", "--channels", "4"}, false, 0},
      {{"--home", "h", "--host", "127.0.0.1", "--port", "5000", "--channels", "0"}, false, 0},
      {{"--home", "h", "--host", "127.0.0.1", "--port", "5000", "--channels", "65"}, false, 0},
      {{"--home", "h", "--host", "127.0.0.1", "--port", "5000"}, false, 0},
      {{"--home", "h", "--host", "127.0.0.1", "--port", "5000", "--channels"}, false, 0},
      {{"--home", "h", "--host", "127.0.0.1", "--port", "5000", "--channels", "4", "--x", "1"}, false, 0},
      {{"--home", "h", "--host", "127.0.0.1", "--port", "5000", "--channels", "4",
        "--device-password", "secret"}, false, 0},  // never on the command line
      {{"--home", "h", "--host", "127.0.0.1", "--port", "5000", "--channels", "4", "--device-user",
        "admin"}, false, 0},  // with the too long password below
  };
  for (const Case& c : cases) {
    std::string error;
    // The row with the 18-character password is picked by its address as the last one, so new rows
    // have to go in before it.
    if (&c == &cases[std::size(cases) - 1]) setenv(kDevicePasswordVariable, "eighteen-chars-xyz", 1);
    auto o = ParseDemoHomeArgs(c.args, &error);
    unsetenv(kDevicePasswordVariable);
    // args[5] is the port list in each row, so a failure shows it next to the parser's message.
    EXPECT_EQ(c.ok, o.has_value()) << c.args[5] << " " << error;
    if (o) {
      EXPECT_EQ(c.devices, o->devices.size());
    } else {
      // A refused row must give a reason; its device count of 0 is a filler that is not compared.
      EXPECT_FALSE(error.empty());
    }
  }
}

TEST(DemoHome, RandomPasswordsFitTheStore) {
  std::u16string a = RandomPassword(kPasswordLength), b = RandomPassword(kPasswordLength);
  EXPECT_EQ(kPasswordLength, a.size());
  // The limit is written as a number of its own, so raising kPasswordLength past 17 fails here
  // although the check above would still agree.
  EXPECT_LE(a.size(), 17u);
  EXPECT_NE(a, b);
}

TEST(DemoHome, MakesAFolderTheClientLogsInTo) {
  vx::testing::TempFolder dir;
  // The closing slash matters: the paths below are made by plain joining, as in folder +
  // "LocalSet.ini".
  const std::string folder = dir.Path() + "/home/";
  std::string error;
  setenv(kDevicePasswordVariable, "secret", 1);
  auto o = ParseDemoHomeArgs({"--home", folder, "--host", "127.0.0.1", "--port", "5000,5001,5002",
                              "--channels", "16,16,8", "--device-user", "admin"},
                             &error);
  // Unset before the folder is made: the parsed options carry the password, and MakeDemoHome has
  // to manage without the variable.
  unsetenv(kDevicePasswordVariable);
  ASSERT_TRUE(o) << error;
  DemoHomeResult r;
  ASSERT_TRUE(MakeDemoHome(*o, &r, &error)) << error;
  EXPECT_EQ(36, r.panes);  // 40 channels: the wall holds the first 36

  std::string box_error;
  // A box opened anew from the folder has only the written files to work from, so the login and
  // passwords below are checked as a later start of the client would find them.
  auto box = devices::SecretBox::OpenFolder(folder, &box_error);
  ASSERT_TRUE(box) << box_error;
  devices::ClientStores stores(folder, box);
  vx::u8 rights[devices::kRightsBytes];
  EXPECT_EQ(1, stores.CheckLogin(r.operator_name, r.password, rights,
                                 devices::LoginCaller::kLocalOperator, ""));
  EXPECT_EQ(0xFF, rights[0]);
  EXPECT_NE(0u, stores.OperatorLevel());

  devices::ServerTree tree;
  EXPECT_EQ(16, devices::LoadServerTree(stores, tree, {}));
  // One group holds the devices in the order of the port list, and each device holds its channels:
  // the second child has port 5001, the third has 8 channels.
  ASSERT_EQ(1u, tree.Roots().size());
  const auto& group = *tree.Roots()[0];
  ASSERT_EQ(3u, group.children.size());
  EXPECT_EQ(8u, group.children[2]->children.size());
  EXPECT_EQ(u"secret", stores.Password(group.children[1]->record));
  EXPECT_EQ(5001, group.children[1]->record.port);

  // Panes 0..35 in channel order: 16 of the first device, 16 of the second, 4 of the third.
  std::string wall_bytes;
  ASSERT_TRUE(vx::ReadWholeFile(folder + settings::kWindowSettingFile, wall_bytes));
  // 1296 bytes over 36 panes is 36 each, which fits the 32-byte id and the 32-bit channel compared
  // below.
  EXPECT_EQ(1296u, wall_bytes.size());
  auto wall = settings::ReadWindowSetting(folder + settings::kWindowSettingFile);
  // Dividing by 16 finds the device only because the first two have 16 channels each. Pane 20 is
  // channel 4 of the second device, and pane 35 is channel 3 of the third.
  for (int pane = 0; pane < 36; ++pane) {
    const auto& server = *group.children[pane / 16];
    EXPECT_EQ(0, std::memcmp(wall.panes[pane].server_id, server.record.id, 32)) << pane;
    EXPECT_EQ(static_cast<vx::u32>(pane % 16), wall.panes[pane].channel) << pane;
  }

  const std::string ini = folder + "LocalSet.ini";
  struct stat st {};
  ASSERT_EQ(0, ::stat(ini.c_str(), &st));
  // The mask drops the file type bits; what is left must give access to the owner alone.
  EXPECT_EQ(0600u, st.st_mode & 0777);
  EXPECT_EQ(36, vx::ReadProfileInt(ini, "DISPLAY", "ImageCount", 0));
  EXPECT_EQ(1, vx::ReadProfileInt(ini, "GENERAL", "ConnectOnStart", 0));
  EXPECT_EQ(1, vx::ReadProfileInt(ini, "GENERAL", "LoginOnStart", 0));
  EXPECT_EQ(1, vx::ReadProfileInt(ini, "LOGININFO", "AutoLogin", 0));
  EXPECT_EQ("admin", vx::ReadProfileString(ini, "LOGININFO", "UserName", ""));
  // The second argument repeats the section and key the text was read from. The result must be the
  // operator's generated password, not the device's "secret".
  auto clear = stores.RevealText(vx::ReadProfileString(ini, "LOGININFO", "Password", ""),
                                 "LOGININFO/Password");
  ASSERT_TRUE(clear);
  EXPECT_EQ(vx::WideToUtf8(r.password), *clear);
  ExpectNoClearPassword(folder, r.password);
  ExpectNoClearPassword(folder, u"secret");

  // A second run over the same folder overwrites nothing.
  DemoHomeResult again;
  EXPECT_FALSE(MakeDemoHome(*o, &again, &error));
  EXPECT_EQ(1, stores.CheckLogin(r.operator_name, r.password, rights,
                                 devices::LoginCaller::kLocalOperator, ""));
}

TEST(DemoHome, LayoutCoversTheChannels) {
  struct Case {
    const char* channels;
    // Each expected count is the smallest square that holds the channels: 5 channels need 3 x 3 =
    // 9 panes, 17 need 5 x 5 = 25.
    int image_count;
  } cases[] = {{"1", 1}, {"4", 4}, {"5", 9}, {"16", 16}, {"17", 25}, {"26", 36}};
  for (const Case& c : cases) {
    vx::testing::TempFolder dir;
    std::string error;
    // Unlike the test above, the path has no closing slash, and the device user and password are
    // left out.
    auto o = ParseDemoHomeArgs({"--home", dir.Path(), "--host", "127.0.0.1", "--port", "5000",
                                "--channels", c.channels},
                               &error);
    ASSERT_TRUE(o);
    DemoHomeResult r;
    ASSERT_TRUE(MakeDemoHome(*o, &r, &error)) << error;
    EXPECT_EQ(c.image_count,
              vx::ReadProfileInt(dir.File("LocalSet.ini"), "DISPLAY", "ImageCount", 0))
        << c.channels;
  }
}

TEST(DemoHome, PrintsTheOperatorAndPassword) {
  vx::testing::TempFolder dir;
  int status = -1;
  const std::string out = vx::testing::CommandOutput(
      std::string(VX_DEMO_HOME_EXE) + " --home " + dir.Path() +
          " --host 127.0.0.1 --port 5000 --channels 4",
      &status);
  EXPECT_EQ(0, status);
  // Asserted because the password is then cut out by position: 10 is the length of "password: ".
  ASSERT_EQ(0u, out.find("operator: admin\npassword: ")) << out;
  const std::string password = out.substr(out.find("password: ") + 10, kPasswordLength);
  // Rebuilding the whole output from the cut password catches extra text after it, which the
  // prefix check would let through.
  EXPECT_EQ("operator: admin\npassword: " + password + "\n", out);
  devices::ClientStores stores(dir.Path() + "/", devices::SecretBox::OpenFolder(dir.Path() + "/", nullptr));
  vx::u8 rights[devices::kRightsBytes];
  EXPECT_EQ(1, stores.CheckLogin(u"admin", vx::Utf8ToWide(password), rights,
                                 devices::LoginCaller::kLocalOperator, ""));

  // Host, port and channels are missing, so main stops at parsing with 2; a folder that could not
  // be made would give 1.
  vx::testing::CommandOutput(std::string(VX_DEMO_HOME_EXE) + " --home " + dir.Path() + " 2>/dev/null",
                             &status);
  EXPECT_EQ(2, status);
}

}  // namespace
}  // namespace demo_home
