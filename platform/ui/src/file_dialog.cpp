/*
 * Gives Qt's file dialog the calling convention of the Win32 common dialogs. An OPENFILENAME
 * request is turned into filters, start folder, mode and selection on a CFileDialogWnd, which then
 * runs modally; on the way the request's hook procedure is told of set-up, selection changes,
 * acceptance and closing. The accepted path is copied into the caller's buffer, and the call fails
 * when it does not fit. Folder picking and file attributes stand beside this and take no request.
 * Test hooks and the start folder live in function-local statics shared by the whole process.
 */
#include "vx/ui/file_dialog.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLayout>
#include <QTimer>
#include <filesystem>
#include <unistd.h>

namespace vx::ui {

namespace {
std::function<bool(CFileDialogWnd&)>& TestHook() {
  static std::function<bool(CFileDialogWnd&)> hook;
  return hook;
}

// "Text (*.a;*.b)" pairs as Qt name filters.
QStringList NameFilters(const char16_t* filter) {
  QStringList out;
  // The list is zero-terminated strings in label and pattern pairs, ended by an empty string:
  // Text, *.a;*.b becomes Text (*.a *.b), as Qt parts patterns with spaces. A label with no
  // patterns ends the walk and is dropped.
  while (filter && *filter) {
    const std::u16string label(filter);
    filter += label.size() + 1;
    if (!*filter) break;
    const std::u16string patterns(filter);
    filter += patterns.size() + 1;
    out << ToQString(label) + " (" + ToQString(patterns).replace(';', ' ') + ")";
  }
  return out;
}

std::uintptr_t CallHook(CFileDialogWnd& dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  OPENFILENAME* ofn = dialog.request;
  if (!ofn || !(ofn->Flags & OFN_ENABLEHOOK) || !ofn->lpfnHook) return 0;
  return ofn->lpfnHook(&dialog, message, wparam, lparam);
}

// The record and the file pointer in it live for this call, so a hook must copy what it wants to
// keep.
std::uintptr_t Notify(CFileDialogWnd& dialog, UINT code, const std::u16string& file) {
  OFNOTIFY nm;
  nm.hdr = NMHDR{dialog.GetSafeHwnd(), 0, code};
  nm.lpOFN = dialog.request;
  nm.pszFile = file.c_str();
  return CallHook(dialog, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&nm));
}
}  // namespace

namespace {
std::function<std::u16string()>& StartFolder() {
  static std::function<std::u16string()> folder;
  return folder;
}

// The request's folder, else the folder of the file it names, else the program's start folder;
// empty for the toolkit's own.
QString FirstFolder(const OPENFILENAME& ofn) {
  if (ofn.lpstrInitialDir && *ofn.lpstrInitialDir && QFileInfo(ToQString(ofn.lpstrInitialDir)).isDir())
    return ToQString(ofn.lpstrInitialDir);
  if (ofn.lpstrFile && *ofn.lpstrFile) {
    const QFileInfo file(ToQString(ofn.lpstrFile));
    if (file.isAbsolute() && file.absoluteDir().exists()) return {};  // the file's folder, as it is selected
  }
  const QString start = StartFolder() ? ToQString(StartFolder()()) : QString();
  return !start.isEmpty() && QFileInfo(start).isDir() ? start : QString();
}
}  // namespace

// The function is asked at the time a dialog opens, not here, so its answer may change between
// dialogs.
void SetFileDialogStartFolder(std::function<std::u16string()> folder) { StartFolder() = std::move(folder); }

namespace {
using FolderHook = std::function<std::u16string(QFileDialog&, const std::u16string&)>;
FolderHook& FolderTestHook() {
  static FolderHook hook;
  return hook;
}
}  // namespace

namespace testing {
void SetFileDialogHook(std::function<bool(CFileDialogWnd&)> hook) { TestHook() = std::move(hook); }
void SetFolderDialogHook(FolderHook hook) { FolderTestHook() = std::move(hook); }
}  // namespace testing

std::u16string BrowseForFolder(CWnd* owner, const std::u16string& title, const std::u16string& start) {
  // The nearest folder of start that exists, so the picker opens somewhere sensible.
  std::filesystem::path at(ToQString(start).toStdString());
  // The error code form keeps is_directory from throwing. With only /a present, /a/b/c is tried,
  // then /a/b, then /a is taken; the root is its own parent, which ends the climb.
  std::error_code ec;
  while (!at.empty() && !std::filesystem::is_directory(at, ec) && at != at.parent_path()) at = at.parent_path();
  const std::u16string from = FromQString(QString::fromStdString(at.string()));
  QFileDialog dialog(owner ? owner->GetWidget() : nullptr, ToQString(title), ToQString(from));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  dialog.setWindowModality(Qt::ApplicationModal);
  std::u16string chosen;
  if (FolderTestHook()) {
    // The timer fires once exec runs its event loop, so the hook sees an open dialog; the captured
    // locals are still alive then because exec blocks here.
    QTimer::singleShot(0, &dialog, [&] {
      chosen = FolderTestHook()(dialog, from);
      static_cast<QDialog&>(dialog).done(chosen.empty() ? QDialog::Rejected : QDialog::Accepted);
    });
    if (dialog.exec() != QDialog::Accepted) chosen.clear();
  } else if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
    chosen = FromQString(dialog.selectedFiles().front());
  }
  return chosen;
}

// Follows symbolic links. A writable folder named .git gives directory plus hidden; a path that
// cannot be examined gives INVALID_FILE_ATTRIBUTES.
u32 GetFileAttributes(const std::u16string& path) {
  std::error_code ec;
  const std::string utf8 = ToQString(path).toStdString();
  const auto status = std::filesystem::status(utf8, ec);
  if (ec || !std::filesystem::exists(status)) return INVALID_FILE_ATTRIBUTES;
  u32 attributes = 0;
  if (std::filesystem::is_directory(status)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  const std::string name = std::filesystem::path(utf8).filename().string();
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") attributes |= FILE_ATTRIBUTE_HIDDEN;
  // Asks whether the running user may write, rather than reading permission bits.
  if (::access(utf8.c_str(), W_OK) != 0) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes ? attributes : u32(FILE_ATTRIBUTE_NORMAL);
}

CFileDialogWnd::CFileDialogWnd() {
  // ReservePanel relies on the widget's own Qt layout, which a native dialog would not show.
  setOption(QFileDialog::DontUseNativeDialog, true);
  setFileMode(QFileDialog::ExistingFile);
  setAcceptMode(QFileDialog::AcceptOpen);
  QObject::connect(this, &QFileDialog::currentChanged, this, [this](const QString& path) { CurrentChanged(path); });
}

CFileDialogWnd::~CFileDialogWnd() {
  for (QObject* child : children())
    if (panel_ && child == panel_->GetWidget()) static_cast<QWidget*>(child)->setParent(nullptr);
}

// current_ is stored before the hook is told, so GetFilePath called from within CDN_SELCHANGE
// gives the new path.
void CFileDialogWnd::CurrentChanged(const QString& path) {
  current_ = FromQString(path);
  Notify(*this, CDN_SELCHANGE, current_);
}

// Returns the size needed with the terminating zero, or 0 with nothing selected. For /tmp/a that
// is 7; a buffer of 6 is left untouched and 7 still comes back, so compare before reading it.
int CFileDialogWnd::GetFilePath(char16_t* buffer, int size) const {
  if (current_.empty()) return 0;
  const int needed = int(current_.size()) + 1;
  if (buffer && size >= needed) std::copy(current_.c_str(), current_.c_str() + needed, buffer);
  return needed;
}

// Qt's controls are kept out of a strip at the right by a wider margin, and the window grows by as
// much: 560 wide with a panel of 200 becomes 760, the panel at x 560.
void CFileDialogWnd::ReservePanel(CWnd* panel, int width) {
  panel_ = panel;
  panel_width_ = std::max(0, width);
  if (QLayout* l = layout()) {
    QMargins m = l->contentsMargins();
    m.setRight(m.right() + panel_width_);
    l->setContentsMargins(m);
  }
  resize(this->width() + panel_width_, height());
  PlacePanel();
}

void CFileDialogWnd::PlacePanel() {
  if (!panel_ || !panel_->GetWidget()) return;
  panel_->MoveWindow(width() - panel_width_, 0, panel_width_, height());
}

bool CFileDialogWnd::event(QEvent* e) {
  const bool r = Window<QFileDialog>::event(e);
  if (e->type() == QEvent::Resize) PlacePanel();
  return r;
}

namespace {

BOOL RunFileDialog(OPENFILENAME* ofn, bool save) {
  if (!ofn || ofn->lStructSize < kOpenFileNameSize400) return FALSE;
  CFileDialogWnd dialog;
  dialog.request = ofn;
  if (!dialog.CreateEx(0, u"#32770", u"", WS_POPUP | WS_CAPTION | WS_SYSMENU, CRect(0, 0, 560, 360),
                       ofn->hwndOwner, 0))
    return FALSE;
  if (save) {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !(ofn->Flags & OFN_OVERWRITEPROMPT));
  }
  const QStringList filters = NameFilters(ofn->lpstrFilter);
  dialog.setNameFilters(filters);
  // nFilterIndex counts from 1: 2 picks filters[1], while 0 or a number past the end leaves Qt's
  // choice.
  if (ofn->nFilterIndex >= 1 && int(ofn->nFilterIndex) <= filters.size())
    dialog.selectNameFilter(filters[int(ofn->nFilterIndex) - 1]);
  // The folder comes before the file: selectFile looks up a bare name there, and moves to the
  // folder of an absolute path.
  if (const QString first = FirstFolder(*ofn); !first.isEmpty()) dialog.setDirectory(first);
  if (ofn->lpstrFile && *ofn->lpstrFile) dialog.selectFile(ToQString(ofn->lpstrFile));
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.CenterWindow(ofn->hwndOwner);
  const bool multiple = ofn->Flags & OFN_ALLOWMULTISELECT;
  if (multiple) dialog.setFileMode(QFileDialog::ExistingFiles);
  QStringList files;
  // Both messages go out before exec shows the dialog, so a hook can reserve its panel in time.
  CallHook(dialog, WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(ofn));
  Notify(dialog, CDN_INITDONE, u"");
  bool chosen = false;
  std::u16string path;
  if (TestHook()) {
    QTimer::singleShot(0, &dialog, [&] {
      const bool accept = TestHook()(dialog);
      char16_t buffer[1024];
      if (accept && !dialog.hook_selection.isEmpty()) files = dialog.hook_selection;
      else if (accept && dialog.GetFilePath(buffer, 1024) > 0) path = buffer;
      if (!files.isEmpty()) path = FromQString(files.front());
      static_cast<QDialog&>(dialog).done(accept ? QDialog::Accepted : QDialog::Rejected);
    });
    chosen = dialog.exec() == QDialog::Accepted && !path.empty();
  } else {
    chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    if (chosen) path = FromQString(dialog.selectedFiles().front());
    if (chosen && multiple) files = dialog.selectedFiles();
  }
  // Several files of one folder: the folder, then the names, as the explorer-style dialog gives.
  if (chosen && files.size() > 1) {
    // For /d/a.txt and /d/b.txt the buffer gets /d, a.txt and b.txt, each ended by a zero, and one
    // zero more: 16 units, with nFileOffset 3 at the first name.
    const std::u16string first = FromQString(files.front());
    const std::size_t slash = first.rfind(u'/');
    std::u16string folder = slash == std::u16string::npos ? std::u16string() : first.substr(0, slash);
    path = folder;
    path.push_back(u'\0');
    for (const QString& f : files) {
      const std::u16string name = FromQString(f);
      path += name.substr(name.rfind(u'/') + 1);
      path.push_back(u'\0');
    }
    // The copy adds one more zero: the list ends in two.
    if (ofn->lpstrFile && path.size() + 1 <= ofn->nMaxFile) {
      std::copy(path.begin(), path.end(), ofn->lpstrFile);
      ofn->lpstrFile[path.size()] = 0;
      ofn->nFileOffset = u16(folder.size() + 1);
    } else {
      chosen = false;
    }
    CallHook(dialog, WM_DESTROY, 0, 0);
    dialog.DestroyWindow();
    return chosen ? TRUE : FALSE;
  }
  // A hook that answers non-zero refuses the file, and the call returns FALSE with the buffer
  // unwritten.
  if (chosen && Notify(dialog, CDN_FILEOK, path) != 0) chosen = false;
  if (chosen) {
    if (!ofn->lpstrFile || path.size() + 1 > ofn->nMaxFile) {
      chosen = false;  // the buffer cannot take the path
    } else {
      std::copy(path.c_str(), path.c_str() + path.size() + 1, ofn->lpstrFile);
      const std::size_t slash = path.rfind(u'/');
      // Index of the name within the path, 3 for /d/a.txt, capped to fit the 16-bit field.
      ofn->nFileOffset = u16(slash == std::u16string::npos ? 0 : std::min<std::size_t>(slash + 1, 0xFFFF));
    }
  }
  CallHook(dialog, WM_DESTROY, 0, 0);
  dialog.DestroyWindow();
  return chosen ? TRUE : FALSE;
}

}  // namespace

BOOL GetOpenFileName(OPENFILENAME* ofn) { return RunFileDialog(ofn, false); }

BOOL GetSaveFileName(OPENFILENAME* ofn) { return RunFileDialog(ofn, true); }

}  // namespace vx::ui
