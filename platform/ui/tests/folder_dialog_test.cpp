// The folder picker: a hooked choice comes back, Cancel gives nothing, a start that does not
// exist opens at its nearest existing folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "temp_folder.h"
#include "vx/ui/file_dialog.h"
#include "vx/ui/wnd.h"

namespace vx::ui {
namespace {

TEST(FolderDialog, HookedChoiceCancelAndStart) {
  vx::testing::TempFolder dir;
  std::filesystem::create_directories(dir.File("logs/old"));
  const std::u16string root = FromQString(QString::fromStdString(dir.Path()));
  struct Case {
    std::u16string start, answer, opened, chosen;
    bool folder_mode = true;
  } cases[] = {
      {root + u"/logs/old", root + u"/logs", root + u"/logs/old", root + u"/logs"},
      {root + u"/logs/none/deeper", root + u"/x", root + u"/logs", root + u"/x"},
      {root + u"/logs", u"", root + u"/logs", u""},  // Cancel
  };
  for (const Case& c : cases) {
    std::u16string opened;
    bool folders_only = false;
    testing::SetFolderDialogHook([&](QFileDialog& d, const std::u16string& start) {
      opened = start;
      folders_only = d.fileMode() == QFileDialog::Directory && d.testOption(QFileDialog::ShowDirsOnly) &&
                     d.testOption(QFileDialog::DontUseNativeDialog);
      return c.answer;
    });
    EXPECT_EQ(BrowseForFolder(nullptr, u"Log file directory", c.start), c.chosen);
    EXPECT_EQ(opened, c.opened);
    EXPECT_TRUE(folders_only);
  }
  testing::SetFolderDialogHook({});
}

}  // namespace
}  // namespace vx::ui
