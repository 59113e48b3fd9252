// The picture open dialog: the request and its filter, the preview panel beside the file dialog
// (pictures, folders, files that are no picture, the enlarged small picture, preview off) and
// the preview window's size for a large picture.
#include <gtest/gtest.h>

#include <QDir>
#include <filesystem>
#include <fstream>

#include "image_compare.h"
#include "recording_parent.h"
#include "client_base/lang_file.h"
#include "ui_picture/picture_file_dlg.h"
#include "ui_resources/client_resources.h"
#include "vx/ui/system.h"

namespace vx::ui {
namespace {

using testing::RecordingParent;

// Pictures made by ImageMagick in a folder of their own, once per run.
struct Pictures {
  // Builds the folder with one entry for each kind of selection: small and large pictures,
  // folders, and a text file with a picture's name. The resources are registered here as well, so
  // the language texts exist once Files() has been called.
  Pictures() {
    vx::RegisterResources(ClientResources());
    dir = QDir::tempPath().toStdString() + "/vx_picture_dlg_" + std::to_string(::getpid());
    // A folder whose name ends like a picture shows that folders are not told by their extension.
    std::filesystem::create_directories(dir + "/folder.jpg");
    std::filesystem::create_directories(dir + "/.locked");
    // The leading dot makes the folder hidden and the missing write permission makes it read-only,
    // so its attributes hold more than the directory bit.
    std::filesystem::permissions(dir + "/.locked", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    small = dir + "/small.bmp";
    big = dir + "/big.jpg";
    other = dir + "/other.jpg";
    text = dir + "/notes.jpg";
    ok = ui::testing::Shell("convert -size 64x48 xc:'#FF0000' -type TrueColor BMP3:'" + small + "'; " +
                            "convert -size 4000x3000 xc:'#0000FF' -quality 50 '" + big + "'; " +
                            "convert -size 30x20 xc:'#00FF00' '" + other + "'") == 0;
    // The extension says JPEG but the first bytes do not, and loading goes by the bytes. The
    // temporary stream closes the file at the end of this statement.
    std::ofstream(text) << "not a picture\n";
  }
  ~Pictures() {
    std::error_code ec;
    // Write permission comes back before the folder is removed. The error_code forms are used so
    // that a failure here does not throw out of a destructor.
    std::filesystem::permissions(dir + "/.locked", std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(dir, ec);
  }
  static std::u16string U(const std::string& s) { return FromQString(QString::fromStdString(s)); }
  std::string dir, small, big, other, text;
  bool ok = false;
};

Pictures& Files() {
  // Made on the first call and destroyed at the end of the process, so the tests share one set of
  // pictures.
  static Pictures p;
  return p;
}

// A literal with its inner zeros, without the terminator.
template <std::size_t N>
std::u16string Z(const char16_t (&s)[N]) {
  // The length is given explicitly, since building the string from a plain pointer would stop at
  // the first inner zero.
  return std::u16string(s, N - 1);
}

TEST(PictureFileDlg, TheRequestAndItsFilter) {
  Files();  // the built-in texts
  CPictureFileDlg dlg;
  const std::u16string expected = Z(u"All supported Files(*.jpg;*.jpeg;*.bmp)\0*.jpg;*.jpeg;*.bmp\0") +
                                  Z(u"Jpeg Files(*.jpg;*.jpeg)\0*.jpg;*.jpeg\0") +
                                  Z(u"Bitmap Files(*.bmp)\0*.bmp\0") + Z(u"All Files(*.*)\0*.*\0\0");
  // The length is passed for the same reason: the filter holds a zero after every part. The last
  // part brings two, and the comparison covers both.
  EXPECT_EQ(expected, std::u16string(dlg.Filter(), expected.size()));
  const OPENFILENAME& r = dlg.Request();
  EXPECT_EQ(88u, r.lStructSize);
  EXPECT_EQ(u32(OFN_HIDEREADONLY | OFN_ENABLEHOOK | OFN_EXPLORER | OFN_ENABLESIZING), r.Flags);
  EXPECT_EQ(260u, r.nMaxFile);
  // The hook has only the request to go by, so the panel's address must be in it.
  EXPECT_EQ(reinterpret_cast<LPARAM>(&dlg.Preview()), r.lCustData);
  EXPECT_EQ(88u, CPictureFileDlg::RequestSize(5, 0));
  // Version 4.90 is the lowest that gets the full size; 4.10 below still gets the shorter one.
  EXPECT_EQ(88u, CPictureFileDlg::RequestSize(4, 90));
  EXPECT_EQ(76u, CPictureFileDlg::RequestSize(4, 10));
}

TEST(PictureFileDlg, ThePanelBesideTheFileDialogFollowsTheSelection) {
  ASSERT_TRUE(Files().ok);
  const Pictures& f = Files();
  CPictureFileDlg dlg;
  bool ran = false;
  // The hook stands in for the user while DoModal runs: it moves the selection, looks at the panel
  // and returns true to accept the current file.
  ui::testing::SetFileDialogHook([&](CFileDialogWnd& w) {
    // Checked after DoModal, because the expectations in here would pass unnoticed if the hook
    // were never called.
    ran = true;
    CPicturePreviewDlg& p = dlg.Preview();
    EXPECT_TRUE(p.IsCreated());
    EXPECT_EQ(w.GetWidget(), p.GetWidget()->parentWidget());
    CRect panel, dialog;
    p.GetWindowRect(&panel);
    w.GetWindowRect(&dialog);
    EXPECT_EQ(dialog.right, panel.right);  // along the right edge
    EXPECT_EQ(dialog.top, panel.top);
    w.CurrentChanged(QString::fromStdString(f.small));
    EXPECT_EQ(u"(64x48)", p.GetDlgItemText(CPicturePreviewDlg::kLabel));
    EXPECT_TRUE(p.GetDlgItem(CPicturePreviewDlg::kViewButton)->IsWindowEnabled());
    // Folders keep the preview, also one with a picture's name, hidden and read-only ones.
    for (const char* folder : {"/folder.jpg", "/.locked"}) {
      // The small picture was selected just before, so its path and size must still be there after
      // each folder.
      w.CurrentChanged(QString::fromStdString(f.dir + folder));
      EXPECT_EQ(Pictures::U(f.small), p.Path()) << folder;
      EXPECT_EQ(u"(64x48)", p.GetDlgItemText(CPicturePreviewDlg::kLabel)) << folder;
    }
    // A file that is no picture: the initial texts, the view button off.
    w.CurrentChanged(QString::fromStdString(f.text));
    EXPECT_EQ(u"Picture:", p.GetDlgItemText(CPicturePreviewDlg::kLabel));
    EXPECT_EQ(u"(None)", p.GetDlgItemText(CPicturePreviewDlg::kPreviewArea));
    EXPECT_FALSE(p.GetDlgItem(CPicturePreviewDlg::kViewButton)->IsWindowEnabled());
    // Selected again so that the accepted file is a known one; GetPathName is compared with it
    // below.
    w.CurrentChanged(QString::fromStdString(f.small));
    return true;
  });
  EXPECT_EQ(1, dlg.DoModal());
  // The hook refers to local variables of this test and must not stay behind for the next one.
  ui::testing::SetFileDialogHook(nullptr);
  EXPECT_TRUE(ran);
  EXPECT_EQ(Pictures::U(f.small), dlg.GetPathName());
  EXPECT_FALSE(dlg.Preview().IsCreated());  // destroyed with the file dialog
}

// In RGB32 the alpha part is always opaque, as it is in qRgb, so pixels can be compared with it
// directly.
QImage Grab(CWnd& w) { return w.GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

TEST(PictureFileDlg, ASmallPictureIsEnlargedAndPreviewOffStillUpdatesTheSize) {
  ASSERT_TRUE(Files().ok);
  RecordingParent parent(300, 400);
  CPicturePreviewDlg panel;
  ASSERT_TRUE(panel.Create(&parent));
  panel.ShowWindow(SW_SHOW);
  panel.ShowFile(Pictures::U(Files().small));
  // The rectangle is kept for the pixel checks, also for those after the preview is off, when
  // PictureRect is empty.
  CRect area, drawn = panel.PictureRect();
  panel.PreviewArea().GetClientRect(&area);
  // The same 4 pixels that PictureRect leaves free at the right and bottom.
  area.right -= 4, area.bottom -= 4;
  // Scale min(w / 64, h / 48): the width is reached first in the tall preview area.
  EXPECT_EQ(area.Width(), drawn.Width());
  // Written with the same order of division and truncation as the code under test, so rounding
  // cannot make the two differ.
  EXPECT_EQ(int(48 * (double(area.Width()) / 64)), drawn.Height());
  EXPECT_EQ((area.Height() - drawn.Height()) / 2, drawn.top);
  QImage shot = Grab(panel.PreviewArea());
  EXPECT_EQ(qRgb(255, 0, 0), shot.pixel(drawn.CenterPoint().x, drawn.CenterPoint().y));
  EXPECT_EQ(qRgb(255, 0, 0), shot.pixel(drawn.left + 1, drawn.top + 1));
  // Two rows above the rectangle lies outside the picture, which shows that it was centred and not
  // stretched over the whole area.
  EXPECT_NE(qRgb(255, 0, 0), shot.pixel(drawn.left + 1, drawn.top - 2));

  // The click goes through the check box itself, so the panel learns of it through OnCommand as it
  // would from a user.
  panel.GetDlgItem(CPicturePreviewDlg::kEnablePreview)->SendMessage(BM_CLICK);
  EXPECT_FALSE(panel.PreviewEnabled());
  panel.ShowFile(Pictures::U(Files().other));
  EXPECT_EQ(u"(30x20)", panel.GetDlgItemText(CPicturePreviewDlg::kLabel));
  EXPECT_TRUE(panel.PictureRect().IsRectEmpty());
  shot = Grab(panel.PreviewArea());
  // The new picture is plain green, so a green pixel here would mean it was drawn despite the
  // setting.
  EXPECT_NE(qRgb(0, 255, 0), shot.pixel(drawn.CenterPoint().x, drawn.CenterPoint().y));
}

TEST(PictureFileDlg, ALargePictureOpensAtThreeQuartersOfTheScreen) {
  ASSERT_TRUE(Files().ok);
  CHookViewDlg view;
  view.SetPicture(Pictures::U(Files().big));
  ASSERT_TRUE(view.PictureLoaded());
  CRect client, window;
  // The hook takes the place of the modal loop: it measures the window after OnInitDialog has
  // sized it and ends with IDOK at once.
  CDialog::SetModalHook([&](CDialog& d) {
    d.GetClientRect(&client);
    d.GetWindowRect(&window);
    return intptr_t(IDOK);
  });
  view.DoModal();
  // Removed again because it writes to local variables of this test.
  CDialog::SetModalHook(nullptr);
  const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  // The picture would ask for 4010x3010, so the limit applies as long as three quarters of the
  // screen is no larger than that.
  EXPECT_EQ(sw * 3 / 4, client.Width());
  EXPECT_EQ(sh * 3 / 4, client.Height());
  EXPECT_EQ((sw - window.Width()) / 2, window.left);  // centred
  EXPECT_EQ(u"Preview", view.GetWindowText());
}

}  // namespace
}  // namespace vx::ui
