// The toolkit's gallery: a window on the skin background showing every toolkit control built so
// far, for a person to look at and for the screenshot check.
//   vx_gallery [--lang en|zh] [--grab <png>] [--hold <ms>] [--page views --clip <h264> --sizes <list>]
// Over the window stands a captioned skinned dialog made from a template, its texts from a
// language file: English, or (--lang zh) switched live to a Chinese file in code page 936 once
// the dialog is up. --grab saves the screen as painted (the window with the dialog over it) and
// exits; --hold shows both for that long, printing "ready" once they are painted (the
// screenshot script waits for that). --page views shows the second page (gallery_views.h).
#include <QApplication>
#include <QEventLoop>
#include <QPainter>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gallery_views.h"
#include "rt_dialog.h"
#include "rt_picture.h"
#include "skin_background.h"
#include "skin_buttons.h"
#include "skin_draw.h"
#include "simple_controls.h"
#include "skin_loaders.h"
#include "sliders.h"
#include "client_base/lang_file.h"
#include "vx/program_folder.h"
#include "client_base/paths.h"
#include "client_base/skin_files.h"
#include "client_base/text.h"
#include "ui_resources/client_resources.h"
#include "vx/ui/dialog.h"
#include "vx/ui/system.h"

namespace vx::ui {
namespace {

constexpr u32 kMainBack = 132, kCaptionActive = 363, kTreeBack = 321, kPushButton = 348,
              kTabSheet = 395, kPrevPic = 239, kExit = 137, kMinimize = 138, kAbout = 139,
              kMainIcon = 128;

// The main window's skin buttons with their face bitmaps.
struct SkinButton {
  // Matched against the names of the skin's layout, which supplies the position; a name the layout
  // lacks gives no button.
  const char* name;
  u32 face;
};
// The order matters: control ids are handed out along this table from 2000, and the constructor of
// Gallery picks the checked button by its index.
constexpr SkinButton kSkinButtons[] = {
    {"onepic", 179}, {"fourpic", 182}, {"ninepic", 183}, {"sixteenpic", 184},
    {"twentyfive", 181}, {"thirtysix", 180}, {"fullscreen", 189}, {"screenstyle", 379},
    {"login", 191}, {"logout", 190}, {"serverset", 200}, {"connect", 193},
    {"disconnect", 192}, {"snapshot", 185}, {"record", 194}, {"talkback", 195},
    {"clearalarm", 196}, {"sound", 186}, {"prevpage", 187}, {"cycle", 373},
    {"nextpage", 188}, {"showmap", 197}, {"editmap", 365}, {"servergroup", 209},
    {"localset", 199}, {"logview", 249}, {"localplay", 380},
};

// ---- the skinned dialog ---------------------------------------------------------------------

enum : int { kGalleryDialog = 9000, kPicturePage = 9001, kNetworkPage = 9002 };

// The numbers are more than control ids: the language files build their keys from them, so 1003 is
// looked up as IDD_GALLERY_DLG_1003, and IDOK and IDCANCEL (1 and 2) as IDD_GALLERY_DLG_1 and _2.
// Renumbering an item here needs the same change in kTexts. WS_GROUP on 1005 starts the radio
// group that 1006 continues.
DialogTemplate DialogTemplateOfGallery() {
  DialogTemplate t;
  t.id = kGalleryDialog;
  t.name = "IDD_GALLERY_DLG";
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
  t.caption = u"Device settings";
  t.cx = 200, t.cy = 180;
  t.items = {
      LTEXT(u"Device name:", 1001, 7, 7, 60, 8),
      EDITTEXT(1002, 70, 5, 120, 12),
      AUTOCHECKBOX(u"Enable recording", 1003, 7, 22, 90, 10),
      AUTOCHECKBOX(u"Connect at start", 1004, 100, 22, 90, 10),
      AUTORADIOBUTTON(u"Main stream", 1005, 7, 36, 80, 10, WS_GROUP),
      AUTORADIOBUTTON(u"Sub stream", 1006, 100, 36, 80, 10),
      CONTROL(u"", 1007, u"Static", SS_ETCHEDHORZ | WS_CHILD | WS_VISIBLE, 7, 50, 186, 1),
      CONTROL(u"", 1008, u"SysTabControl32", WS_CHILD | WS_VISIBLE, 7, 54, 186, 68),
      LTEXT(u"Progress", 1009, 7, 128, 40, 8),
      CONTROL(u"", 1010, u"msctls_progress32", WS_CHILD | WS_VISIBLE, 50, 127, 143, 10),
      CONTROL(u"", 1011, u"ComboBox", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 7, 142, 60, 60),
      LTEXT(u"Volume", 1012, 75, 143, 34, 8),
      PUSHBUTTON(u"Apply", 1013, 7, 160, 50, 14, WS_DISABLED),
      DEFPUSHBUTTON(u"OK", IDOK, 80, 160, 50, 14),
      PUSHBUTTON(u"Cancel", IDCANCEL, 140, 160, 50, 14),
  };
  return t;
}

// The name has to equal the section that kTexts uses for the page. An id other than kPicturePage
// takes the network name, so a third page needs its own case here. The 180 by 50 size stays inside
// the 186 by 68 tab sheet item of the dialog.
DialogTemplate PageTemplate(int id, std::vector<DialogItem> items) {
  DialogTemplate t;
  t.id = id;
  t.name = id == kPicturePage ? "IDD_GALLERY_PICTURE" : "IDD_GALLERY_NETWORK";
  t.style = WS_CHILD;
  t.cx = 180, t.cy = 50;
  t.items = std::move(items);
  return t;
}

// One class serves both tab pages, told apart by the template id. The slider is bound on the
// picture page alone, because the network template has no item 3002.
class GalleryPage : public CParamPageDlg {
 public:
  explicit GalleryPage(const DialogTemplate& t) : CParamPageDlg(t) {}
  std::string GetTemplateName() const override { return GetTemplate()->name; }
  void BindControls() override {
    if (GetTemplateId() == kPicturePage) Bind(3002, brightness);
  }
  CNotifySlider brightness;
};

// Owns its two pages as members and hands the tab sheet pointers to them, so the pages live
// exactly as long as the dialog. The template supplies most controls; the volume slider and the
// tab titles are added by hand in OnInitDialog, and the titles have to be refreshed by hand in
// ApplyLanguage.
class GalleryDialog : public CRTDialog {
 public:
  GalleryDialog()
      : CRTDialog(DialogTemplateOfGallery()),
        picture_(PageTemplate(kPicturePage, {LTEXT(u"Brightness", 3001, 6, 8, 50, 8),
                                             CONTROL(u"", 3002, u"msctls_trackbar32", WS_CHILD | WS_VISIBLE, 60, 6, 110, 14),
                                             AUTOCHECKBOX(u"Auto exposure", 3003, 6, 26, 100, 10)})),
        network_(PageTemplate(kNetworkPage, {LTEXT(u"Port:", 4001, 6, 8, 40, 8), EDITTEXT(4002, 50, 6, 60, 12),
                                             AUTOCHECKBOX(u"Use DHCP", 4003, 6, 26, 100, 10)})) {}
  std::string GetTemplateName() const override { return "IDD_GALLERY_DLG"; }
  // The ids tie these members to the progress bar and combo box items of the template, which
  // OnInitDialog then fills through the members.
  void BindControls() override {
    Bind(1010, progress_);
    Bind(1011, colours_);
  }
  BOOL OnInitDialog() override {
    CRTDialog::OnInitDialog();
    // The cast gives null both when the item is missing and when it is another kind of control. In
    // that case sheet_ stays null, and ApplyLanguage later skips the titles.
    if (auto* sheet = dynamic_cast<CTabSheet*>(GetDlgItem(1008))) {
      sheet_ = sheet;
      // 5001 and 5002 belong to no item of the template. They are keys for the tab titles, which
      // is why kTexts gives them an English text while the real items have none.
      sheet->AddPage(GetItemText(5001), &picture_);
      sheet->AddPage(GetItemText(5002), &network_);
    }
    picture_.brightness.SetRange(0, 100);
    picture_.brightness.SetPos(60);
    progress_.SetPos(64);
    for (COLORREF c : {RGB(255, 255, 255), RGB(255, 0, 0), RGB(0, 160, 0), RGB(0, 0, 255)}) colours_.AddColor(c);
    // Selects by colour value and not by position, so the value should be one of the four added
    // just before; here it is the second.
    colours_.SelectColor(RGB(255, 0, 0));
    // The slider has no template item, so it is placed from the label's actual geometry, four
    // pixels to its right, which follows the label wherever the template puts it. The label is
    // used without a null check: item 1012 must stay in the template.
    const CRect volume_label = FromQRect(GetDlgItem(1012)->GetWidget()->geometry());
    volume_.Create(volume_label.right + 4, volume_label.top, 1014, 136, 135, this, 1.0, 1.0);
    volume_.range = 100;
    volume_.SetPos(70);
    CheckDlgButton(1004, BST_CHECKED);
    CheckDlgButton(1005, BST_CHECKED);
    SetDlgItemText(1002, u"Camera 01");
    return TRUE;
  }
  // The tab titles are not template items, so they are read again under their keys once the base
  // has done its part. Without this the tabs would keep the English titles after the live switch.
  void ApplyLanguage() override {
    CRTDialog::ApplyLanguage();
    if (sheet_) {
      sheet_->SetPageTitle(&picture_, GetItemText(5001));
      sheet_->SetPageTitle(&network_, GetItemText(5002));
    }
  }
  // The gallery always shows the active look, whichever window the platform activates.
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override {
    // WA_ACTIVE is 1, which serves both messages: as the state of WM_ACTIVATE and as the TRUE of
    // WM_ACTIVATEAPP. A deactivation that arrives with 0 is therefore handled by the base as an
    // activation.
    if (message == WM_ACTIVATE || message == WM_ACTIVATEAPP) wparam = WA_ACTIVE;
    return CRTDialog::WindowProc(message, wparam, lparam);
  }

 private:
  GalleryPage picture_, network_;
  CPercentProgressCtrl progress_;
  CMyCrComboBox colours_;
  CRTSkinSlider volume_;
  // Found among the dialog's controls in OnInitDialog and not owned here; null until then.
  CTabSheet* sheet_ = nullptr;
};

// The two language files of the dialog: English with a few texts (the rest are collected from
// the template), Chinese in code page 936 with all of them.
struct LangText {
  const char* section;
  const char* key;
  // Null leaves the key out of the English file.
  const char16_t* english;
  const char16_t* chinese;
};
// Entries of one section must stay next to each other, since WriteLanguageFile starts a new
// section header whenever the section changes; a section split in two would get its header twice.
constexpr LangText kTexts[] = {
    {"IDD_GALLERY_DLG", "Title", u"Device settings", u"设备设置"},
    {"IDD_GALLERY_DLG", "IDD_GALLERY_DLG_1001", nullptr, u"设备名称:"},
    {"IDD_GALLERY_DLG", "IDD_GALLERY_DLG_1003", nullptr, u"启用录像"},
    {"IDD_GALLERY_DLG", "IDD_GALLERY_DLG_1004", nullptr, u"启动时连接"},
    {"IDD_GALLERY_DLG", "IDD_GALLERY_DLG_1005", nullptr, u"主码流"},
    {"IDD_GALLERY_DLG", "IDD_GALLERY_DLG_1006", nullptr, u"子码流"},
    {"IDD_GALLERY_DLG", "IDD_GALLERY_DLG_1009", nullptr, u"进度"},
    {"IDD_GALLERY_DLG", "IDD_GALLERY_DLG_1012", nullptr, u"音量"},
    {"IDD_GALLERY_DLG", "IDD_GALLERY_DLG_1013", nullptr, u"应用"},
    {"IDD_GALLERY_DLG", "IDD_GALLERY_DLG_1", nullptr, u"确定"},
    {"IDD_GALLERY_DLG", "IDD_GALLERY_DLG_2", nullptr, u"取消"},
    {"IDD_GALLERY_DLG", "IDD_GALLERY_DLG_5001", u"Picture", u"图像"},
    {"IDD_GALLERY_DLG", "IDD_GALLERY_DLG_5002", u"Network", u"网络"},
    {"IDD_GALLERY_PICTURE", "IDD_GALLERY_PICTURE_3001", nullptr, u"亮度"},
    {"IDD_GALLERY_PICTURE", "IDD_GALLERY_PICTURE_3003", nullptr, u"自动曝光"},
    {"IDD_GALLERY_NETWORK", "IDD_GALLERY_NETWORK_4001", nullptr, u"端口:"},
    {"IDD_GALLERY_NETWORK", "IDD_GALLERY_NETWORK_4003", nullptr, u"使用 DHCP"},
};

// Writes the file of the language (lcid 0x0409 or 0x0804) into the Language folder; its path.
std::string WriteLanguageFile(u16 lcid) {
  const std::string folder = vx::ProgramFolder() + "Language/";
  std::filesystem::create_directories(folder);
  // A value other than 0x0804 selects the English name, and the same test below selects the
  // English text.
  const std::string path = folder + (lcid == 0x0804 ? "gallery_zh.ini" : "gallery_en.ini");
  std::string bytes, section;
  for (const LangText& t : kTexts) {
    const char16_t* text = lcid == 0x0804 ? t.chinese : t.english;
    if (!text) continue;
    // The section is remembered only for texts that are written, so a section whose texts are all
    // null leaves no empty header. The English file thus has the single header [IDD_GALLERY_DLG]
    // followed by Title, 5001 and 5002.
    if (section != t.section) bytes += "[" + (section = t.section) + "]\r\n";
    bytes += std::string(t.key) + "=" + WideToMbcs(text, lcid, 1000) + "\r\n";
  }
  // Binary mode keeps the converted bytes and the CR LF ends as they are, and truncation drops
  // what an earlier run left behind.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  return path;
}

// Makes the language current for texts looked up from now on, but does not touch dialogs that are
// already open; for those the caller must also run ApplyLanguageToAll, as main does after
// switching to Chinese.
void ChooseLanguage(u16 lcid) {
  SetChosenLanguage(lcid);
  GlobalLangFile().Load(WriteLanguageFile(lcid).c_str());
}

// ---- the window -----------------------------------------------------------------------------

class Gallery : public Window<QWidget> {
 public:
  // The window comes first because the controls need it as their parent, and the background is
  // attached before the skin buttons because they take its scale. The positions of the skin
  // buttons come from the layout, while the controls of the lower row have fixed pixel positions.
  Gallery() {
    CreateEx(0, u"Gallery", u"Vexa toolkit gallery", WS_POPUP, CRect(0, 0, 1024, 768), nullptr, 0);
    const QImage icon = LoadSkinIcon(kMainIcon);
    if (!icon.isNull()) SetIcon(icon, FALSE);
    background_.Attach(this, kMainBack, -1, -1, FALSE);
    bitmaps_.Load();
    // Set on the class and not on one sheet, so it also covers the tab sheet of the dialog that
    // main creates afterwards.
    CTabSheet::SetSkinBitmaps({bitmaps_.tab(), bitmaps_.tab_bottom(), nullptr, nullptr, nullptr});
    const SkinLayout& layout = GlobalSkinLayout();
    int id = 2000;
    for (const SkinButton& b : kSkinButtons) {
      const SkinLayout::Button* at = layout.FindButton(b.name);
      // A skipped name uses up no id: if fourpic had no place in the layout, ninepic would become
      // 2001 in its stead.
      if (!at) continue;
      auto button = std::make_unique<CRTBitmapButton>();
      button->Create(at->x, at->y, id++, 0, this, b.face, FALSE, background_.scale_x(), background_.scale_y());
      buttons_.push_back(std::move(button));
    }
    // The index counts the buttons created, not the rows of the table, so 1 means fourpic as long
    // as onepic and fourpic both have a place in the layout.
    if (buttons_.size() > 4) buttons_[1]->SetCheck(TRUE);  // the four-pane view is chosen
    // The ids run on from the skin buttons: with all 27 of those placed, these three get 2027 to
    // 2029.
    const std::pair<u32, CPoint> system[] = {{kExit, {layout.exit_x, layout.exit_y}},
                                             {kMinimize, {layout.minimize_x, layout.minimize_y}},
                                             {kAbout, {layout.about_x, layout.about_y}}};
    for (const auto& [face, p] : system) {
      auto button = std::make_unique<CRTBitmapButton>();
      button->Create(p.x, p.y, id++, 0, this, face, FALSE, background_.scale_x(), background_.scale_y());
      buttons_.push_back(std::move(button));
    }
    // The buttons start 90 pixels apart, at 200, 290 and 380, with ids 3000 to 3002, and the first
    // is shown as the chosen one.
    for (int i = 0; i < 3; ++i) {
      auto page = std::make_unique<CHoverButton>();
      const std::u16string text = i == 0 ? u"Devices" : i == 1 ? u"Control" : u"Maps";
      page->Create(text, WS_CHILD | WS_VISIBLE, CRect(200 + i * 90, 520, 201, 521), this, 3000 + i);
      page->SetSkin(kTabSheet, TRUE);
      page->checked = i == 0;
      pages_.push_back(std::move(page));
    }
    picture_button_.Create(u"", WS_CHILD | WS_VISIBLE, CRect(500, 520, 530, 548), this, 1158);
    picture_button_.SetBitmap(kPrevPic);
    push_.Create(u"Push button", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, CRect(560, 520, 660, 544), this, 1);
    check_.Create(u"Check box", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, CRect(680, 520, 780, 540), this, 2);
    check_.SetCheck(1);
    label_.Create(u"Label: 中文 text", WS_CHILD | WS_VISIBLE, CRect(800, 520, 990, 540), this, 3);
    edit_.Create(WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(800, 548, 990, 570), this, 4);
    edit_.SetWindowText(u"Edit");
  }

  // Everything is drawn into the memory context from back to front: black, the skin background
  // with its title, then the video wall with its samples. A step moved ahead of the background
  // would be painted over.
  void OnPaint(CDC& dc) override {
    if (!painted_) {
      // Ready once the first picture has had time to reach the screen.
      painted_ = true;
      // The flag lets this happen on the first paint alone, so a repaint does not announce the
      // window twice. The callback captures nothing and can run even when the window is already
      // gone.
      QTimer::singleShot(300, [] {
        std::printf("ready\n");
        // Output to a pipe is buffered in blocks, so without the flush a waiting script would not
        // see the line while the gallery runs.
        std::fflush(stdout);
      });
    }
    CRect client;
    GetClientRect(&client);
    CRTMemDC mem(&dc, client);
    mem.FillSolidRect(client, RGB(0, 0, 0));
    background_.Draw(&mem, TRUE, 0, 0);
    background_.DrawTitle(&mem);
    // The drawing modes and the caption strip in the video wall, with their names.
    CRect wall;
    background_.GetScaledRect(&wall, FALSE);
    mem.FillSolidRect(wall, RGB(24, 28, 40));
    const CBitmap* tile = bitmaps_.tree_back();
    CBitmap face;
    LoadSkinBitmap(face, kPushButton);
    mem.SetBkMode(TRANSPARENT);
    mem.SetTextColor(RGB(230, 230, 230));
    // Two rows of four samples, 200 apart across and 130 down. Mode 5 falls in column 1 of row 1:
    // its left edge is 20 + 200 = 220 and its top 20 + 130 = 150 from the corner of the wall, and
    // it is 170 by 90 in size.
    for (int mode = 0; mode < 8; ++mode) {
      const CRect r(wall.left + 20 + (mode % 4) * 200, wall.top + 20 + (mode / 4) * 130,
                    wall.left + 20 + (mode % 4) * 200 + 170, wall.top + 20 + (mode / 4) * 130 + 90);
      // Modes 4, 6 and 7 are shown with the push button face, the others with the tree background
      // tile.
      DrawSkinBitmap(&mem, r, mode == 4 || mode == 6 || mode == 7 ? &face : tile, mode);
      CRect label(r.left, r.bottom + 4, r.right, r.bottom + 22);
      const std::string name = "mode " + std::to_string(mode);
      // Copying the characters one by one into the wide string is right here because the name is
      // plain ASCII.
      mem.DrawText(std::u16string(name.begin(), name.end()), &label, DT_LEFT | DT_SINGLELINE);
    }
    // The second row of samples ends with its labels at 20 + 130 + 90 + 22 = 262 below the top of
    // the wall, so the strip at 300 stays clear of them.
    const CRect strip(wall.left + 20, wall.top + 300, wall.right - 20, wall.top + 329);
    DrawSkinStrip(&mem, strip, bitmaps_.caption(true));
    CRect title(strip.left + 8, strip.top, strip.right, strip.bottom);
    mem.SetTextColor(RGB(255, 255, 255));
    mem.DrawText(u"Caption strip", &title, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    LOGFONT lf;
    // A negative height asks for the height of the characters, 14 pixels, instead of the height of
    // the whole cell.
    lf.lfHeight = -14;
    lf.lfFaceName = u"MS Sans Serif";
    DrawVerticalText(&mem, CRect(wall.right - 60, wall.top + 340, wall.right - 20, wall.bottom - 20),
                     u"视频墙", 3, 0, lf);
    CRect edge(wall.left + 20, wall.top + 350, wall.left + 220, wall.top + 420);
    mem.DrawEdge(&edge, EDGE_RAISED, BF_RECT | BF_MIDDLE);
    CBrush hatch(HS_DIAGCROSS, RGB(0, 72, 241));
    // A hatch brush fills the gaps between its lines with the background colour only in opaque
    // mode. In the transparent mode set for the texts above, the wall would show through.
    mem.SetBkMode(OPAQUE);
    mem.SetBkColor(RGB(206, 211, 222));
    mem.FillRect(CRect(wall.left + 240, wall.top + 350, wall.left + 440, wall.top + 420), &hatch);
  }

 private:
  bool painted_ = false;
  CRTSkinBackground background_;
  CRTSkinBitmaps bitmaps_;
  // Held by pointer so that a control keeps its address when the vector grows.
  std::vector<std::unique_ptr<CRTBitmapButton>> buttons_;
  std::vector<std::unique_ptr<CHoverButton>> pages_;
  CPicButton picture_button_;
  CButton push_, check_;
  CStatic label_;
  CEdit edit_;
};

}  // namespace
}  // namespace vx::ui

int main(int argc, char** argv) {
  const char* grab = nullptr;
  int hold_ms = -1;
  bool chinese = false, views = false;
  std::string clip, sizes;
  // The bound leaves room for a value after the option, so an option that comes last without one
  // is ignored. The increment inside a branch steps over the value; an unknown word is passed over
  // alone.
  for (int i = 1; i + 1 < argc; ++i) {
    if (!std::strcmp(argv[i], "--page")) views = !std::strcmp(argv[++i], "views");
    else if (!std::strcmp(argv[i], "--clip")) clip = argv[++i];
    else if (!std::strcmp(argv[i], "--sizes")) sizes = argv[++i];
    else if (!std::strcmp(argv[i], "--grab")) grab = argv[++i];
    else if (!std::strcmp(argv[i], "--hold")) hold_ms = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--lang")) chinese = !std::strcmp(argv[++i], "zh");
  }
  // Qt reads this when the application object is made, so it has to be set before. With scaling
  // off, the fixed pixel coordinates of the gallery are also the pixels of the saved picture.
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  QApplication app(argc, argv);
  vx::ui::InstallFontSubstitutions();
  // Must come before a window is built, since the constructors load icons and bitmaps from the
  // resources by id.
  vx::RegisterResources(vx::ui::ClientResources());
  vx::ui::LoadSkinSettings();
  if (views) {
    vx::ui::ChooseLanguage(0x0409);
    QEventLoop wait;
    bool ready = false;
    // The callback refers to the loop and the flag above, which are declared before the page and
    // therefore outlive it.
    auto page = vx::ui::MakeViewsGallery(clip, sizes, [&] {
      ready = true;
      std::printf("ready\n");
      std::fflush(stdout);
      wait.quit();
    });
    page->ShowWindow(vx::ui::SW_SHOW);
    if (grab) {
      // The flag is needed because quitting a loop that is not yet running has no effect: had the
      // callback already come, exec would wait for a second one that never arrives.
      if (!ready) wait.exec();
      app.processEvents();
      const bool saved = page->GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32).save(QString::fromLocal8Bit(grab));
      // On success the format is empty and the spare argument is ignored, so nothing is printed.
      std::fprintf(stderr, saved ? "" : "vx_gallery: cannot write %s\n", grab);
      return saved ? 0 : 1;
    }
    // Without --hold the value stays -1 and the window runs until it is closed; 0 quits as soon as
    // the event loop starts.
    if (hold_ms >= 0) QTimer::singleShot(hold_ms, &app, &QApplication::quit);
    return app.exec();
  }
  vx::ui::Gallery gallery;
  gallery.ShowWindow(vx::ui::SW_SHOW);
  gallery.UpdateWindow();
  vx::ui::ChooseLanguage(0x0409);
  // Declared after its parent window, so it is destroyed before it. The English texts are chosen
  // first because the dialog reads its tab titles while it is being set up.
  vx::ui::GalleryDialog dialog;
  dialog.Create(&gallery);
  dialog.MoveWindow(600, 40, dialog.GetWidget()->width() + 6, dialog.GetWidget()->height() + 25);
  dialog.ShowWindow(vx::ui::SW_SHOW);
  // Gives the dialog its active look even when the platform has not activated it, as can happen in
  // a scripted run.
  dialog.SendMessage(vx::ui::WM_ACTIVATE, vx::ui::WA_ACTIVE);
  if (vx::ui::CWnd* ok = dialog.GetDlgItem(vx::ui::IDOK)) ok->SetFocus();
  app.processEvents();
  if (chinese) {
    // The live switch: another file, another code page, every open dialog again.
    vx::ui::ChooseLanguage(0x0804);
    // Reaches the dialog's own ApplyLanguage too, which renews the tab titles.
    vx::ui::CRTDialog::ApplyLanguageToAll();
  }
  if (grab) {
    // Lets the repaints caused by a language switch finish before the picture is taken.
    app.processEvents();
    // The screen as the platform composes it: the dialog over the window, cut by its region.
    QImage screen = gallery.GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QWidget* host = dialog.FrameWidget();
    {
      // The block ends the painter before the image is saved.
      QPainter painter(&screen);
      // An empty mask means that the frame has no cut shape, and clipping to it would hide the
      // whole dialog. The mask is in the frame's own coordinates, so it moves with the frame: for
      // a frame at 600, 40 its corner 0, 0 becomes 600, 40. The gallery window starts at 0, 0, so
      // positions on the screen serve as positions in the image.
      if (!host->mask().isEmpty()) painter.setClipRegion(host->mask().translated(host->pos()));
      painter.drawImage(host->pos(), host->grab().toImage());
    }
    const bool saved = screen.save(QString::fromLocal8Bit(grab));
    std::fprintf(stderr, saved ? "" : "vx_gallery: cannot write %s\n", grab);
    return saved ? 0 : 1;
  }
  if (hold_ms >= 0) QTimer::singleShot(hold_ms, &app, &QApplication::quit);
  return app.exec();
}
