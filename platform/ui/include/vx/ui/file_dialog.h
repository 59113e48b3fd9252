// The file-open dialog with a hook, over a non-native Qt file dialog: the request record, the
// hook's messages (WM_INITDIALOG, then WM_NOTIFY with CDN_INITDONE, CDN_SELCHANGE from the
// dialog's current-file change, CDN_FILEOK, and WM_DESTROY) and the calls the hook makes on the
// dialog window (the selected path, room for a panel at its right side).
#pragma once

#include <QFileDialog>
#include <functional>
#include <string>

#include "vx/ui/wnd.h"

namespace vx::ui {

enum : u32 { OFN_READONLY = 0x1, OFN_OVERWRITEPROMPT = 0x2, OFN_HIDEREADONLY = 0x4, OFN_ENABLEHOOK = 0x20,
             OFN_ALLOWMULTISELECT = 0x200,
             OFN_PATHMUSTEXIST = 0x800, OFN_FILEMUSTEXIST = 0x1000, OFN_EXPLORER = 0x80000,
             OFN_ENABLESIZING = 0x800000 };
// The request's size: with the extension fields, and the older form without them.
enum : u32 { kOpenFileNameSize = 88, kOpenFileNameSize400 = 76 };
enum : UINT { CDN_INITDONE = UINT(-601), CDN_SELCHANGE = UINT(-602), CDN_FILEOK = UINT(-606) };
enum : u32 { FILE_ATTRIBUTE_READONLY = 0x1, FILE_ATTRIBUTE_HIDDEN = 0x2,
             FILE_ATTRIBUTE_DIRECTORY = 0x10, FILE_ATTRIBUTE_NORMAL = 0x80,
             INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF };

class CFileDialogWnd;
using OFNHookProc = std::uintptr_t (*)(CFileDialogWnd* dialog, UINT message, WPARAM wparam, LPARAM lparam);

struct OPENFILENAME {
  u32 lStructSize = 0;
  CWnd* hwndOwner = nullptr;
  const char16_t* lpstrFilter = nullptr;  // pairs of texts, each zero-terminated, then a zero
  u32 nFilterIndex = 1;
  // in: the start name; out: the chosen path, zero-terminated. With OFN_ALLOWMULTISELECT and
  // several files: the folder, then each name, each zero-terminated, then a zero.
  char16_t* lpstrFile = nullptr;
  u32 nMaxFile = 0;
  u16 nFileOffset = 0;  // out: where the (first) name starts in lpstrFile
  u32 Flags = 0;
  OFNHookProc lpfnHook = nullptr;
  LPARAM lCustData = 0;
  const char16_t* lpstrInitialDir = nullptr;  // the folder shown first, when it exists
};

struct OFNOTIFY {
  NMHDR hdr;
  OPENFILENAME* lpOFN = nullptr;
  const char16_t* pszFile = nullptr;
};

// Shows the dialog modally; TRUE when a file was chosen (its path in lpstrFile).
BOOL GetOpenFileName(OPENFILENAME* ofn);
// The same for a file to write; OFN_OVERWRITEPROMPT asks before an existing file is chosen.
BOOL GetSaveFileName(OPENFILENAME* ofn);

// The folder a file dialog shows first when its request names neither a folder nor a file in
// a folder: the program's own choice (the programs give their record tree), asked at each
// dialog; one that does not exist, or none set, leaves the toolkit's. Null clears it.
void SetFileDialogStartFolder(std::function<std::u16string()> folder);

// The file's attributes as the window system gives them (the directory bit for folders, the
// hidden bit for dot names, read-only when not writable); INVALID_FILE_ATTRIBUTES when missing.
u32 GetFileAttributes(const std::u16string& path);

class CFileDialogWnd : public Window<QFileDialog> {
 public:
  CFileDialogWnd();
  // The panel belongs to the hook's owner: it leaves with the dialog, not deleted.
  ~CFileDialogWnd() override;
  // The selected path copied with its zero when it fits; the length it needs, zero included
  // (0 without a selection).
  int GetFilePath(char16_t* buffer, int size) const;
  // Widens the dialog by width and keeps the panel along its right edge, over the client height.
  void ReservePanel(CWnd* panel, int width);
  // The current file changed (the Qt dialog's currentChanged).
  void CurrentChanged(const QString& path);

  OPENFILENAME* request = nullptr;
  // Set by a test hook in place of choosing in the dialog: the file chosen, or the files with
  // multiple selection.
  QStringList hook_selection;

 protected:
  bool event(QEvent* event) override;

 private:
  void PlacePanel();
  std::u16string current_;
  CWnd* panel_ = nullptr;
  int panel_width_ = 0;
};

// A folder picker over a non-native Qt file dialog in folder mode, started in start (the
// nearest existing folder of it); the chosen folder, empty for Cancel.
std::u16string BrowseForFolder(CWnd* owner, const std::u16string& title, const std::u16string& start);

namespace testing {
// Runs in the folder picker's event loop with the dialog and the folder it starts in: the folder
// it returns is chosen, an empty one cancels. Null restores the operator's dialog.
void SetFolderDialogHook(std::function<std::u16string(QFileDialog&, const std::u16string& start)> hook);
// Runs once the dialog is initialised, in its event loop; true accepts the current file, false
// cancels. Null restores the operator's dialog.
void SetFileDialogHook(std::function<bool(CFileDialogWnd&)> hook);
}  // namespace testing

}  // namespace vx::ui
