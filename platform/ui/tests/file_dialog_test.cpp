// Where the file dialog starts: the folder its request names, else the folder of the file it
// names, else the program's start folder (its record tree), else the toolkit's own (the last
// folder shown).
#include <gtest/gtest.h>

#include <QDir>
#include <filesystem>
#include <fstream>

#include "temp_folder.h"
#include "vx/ui/file_dialog.h"

namespace vx::ui {
namespace {

// Runs the open dialog against a real folder tree and checks which folder it would show first. A
// hook reads the dialog's directory before any choice is made, then returns false, so
// GetOpenFileName reports no file. The hook and the start-folder callback are process-wide
// settings that capture locals by reference, so both are cleared before the test ends.
TEST(FileDialog, StartsInTheNamedFolderTheFilesFolderOrTheProgramsStartFolder) {
  vx::testing::TempFolder dir;
  for (const char* f : {"tree", "named", "other"}) std::filesystem::create_directories(dir.File(f));
  std::ofstream(dir.File("other/firmware.bin")) << "x";
  const std::u16string root = FromQString(QString::fromStdString(dir.Path()));
  const std::u16string kNone;
  struct Case {
    const char* what;
    std::u16string start, initial, file, shown;
  } cases[] = {
      {"nothing named", root + u"/tree", kNone, kNone, root + u"/tree"},
      {"a folder named", root + u"/tree", root + u"/named", kNone, root + u"/named"},
      {"a named folder that is gone", root + u"/tree", root + u"/gone", kNone, root + u"/tree"},
      {"a file in a folder", root + u"/tree", kNone, root + u"/other/firmware.bin", root + u"/other"},
      {"a bare file name", root + u"/tree", kNone, u"params.bin", root + u"/tree"},
      {"a start folder that is gone", root + u"/gone", kNone, kNone, kNone},  // the toolkit's
  };
  for (const Case& c : cases) {
    SetFileDialogStartFolder([&] { return c.start; });
    std::u16string file = c.file;
    // The name becomes a 260-unit buffer padded with NULs: "params.bin" is 10 units of text and
    // 250 of padding, which also terminate it.
    file.resize(260, u'\0');
    OPENFILENAME ofn;
    ofn.lStructSize = kOpenFileNameSize;
    ofn.lpstrFilter = u"All files\0*.*\0";
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = u32(file.size());
    ofn.lpstrInitialDir = c.initial.empty() ? nullptr : c.initial.c_str();
    std::u16string shown;
    testing::SetFileDialogHook([&](CFileDialogWnd& d) {
      shown = FromQString(d.directory().absolutePath());
      return false;
    });
    EXPECT_FALSE(GetOpenFileName(&ofn)) << c.what;
    // An empty expectation means the toolkit chose the folder, which depends on the machine, so
    // the check is just that it exists.
    if (c.shown.empty()) EXPECT_TRUE(QDir(ToQString(shown)).exists()) << c.what << ": " << ToQString(shown).toStdString();
    else EXPECT_EQ(shown, c.shown) << c.what;
  }
  testing::SetFileDialogHook(nullptr);
  SetFileDialogStartFolder(nullptr);
}

}  // namespace
}  // namespace vx::ui
