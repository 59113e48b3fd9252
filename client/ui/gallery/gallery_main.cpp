// The toolkit's gallery: a window on the skin background showing every toolkit control built so
// far, for a person to look at and for the screenshot check.
//   vx_gallery [--grab <png>] [--hold <ms>]
// --grab saves the window as painted and exits; --hold shows it for that long, printing "ready"
// once it is painted (the screenshot script waits for that).
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "rt_picture.h"
#include "skin_background.h"
#include "skin_buttons.h"
#include "skin_draw.h"
#include "skin_loaders.h"
#include "ui_base/skin_files.h"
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
  const char* name;
  u32 face;
};
constexpr SkinButton kSkinButtons[] = {
    {"onepic", 179}, {"fourpic", 182}, {"ninepic", 183}, {"sixteenpic", 184},
    {"twentyfive", 181}, {"thirtysix", 180}, {"fullscreen", 189}, {"screenstyle", 379},
    {"login", 191}, {"logout", 190}, {"serverset", 200}, {"connect", 193},
    {"disconnect", 192}, {"snapshot", 185}, {"record", 194}, {"talkback", 195},
    {"clearalarm", 196}, {"sound", 186}, {"prevpage", 187}, {"cycle", 373},
    {"nextpage", 188}, {"showmap", 197}, {"editmap", 365}, {"servergroup", 209},
    {"localset", 199}, {"logview", 249}, {"localplay", 380},
};

class Gallery : public Window<QWidget> {
 public:
  Gallery() {
    CreateEx(0, u"Gallery", u"Vexa toolkit gallery", WS_POPUP, CRect(0, 0, 1024, 768), nullptr, 0);
    const QImage icon = LoadSkinIcon(kMainIcon);
    if (!icon.isNull()) SetIcon(icon, FALSE);
    background_.Attach(this, kMainBack, -1, -1, FALSE);
    bitmaps_.Load();
    const SkinLayout& layout = GlobalSkinLayout();
    int id = 2000;
    for (const SkinButton& b : kSkinButtons) {
      const SkinLayout::Button* at = layout.FindButton(b.name);
      if (!at) continue;
      auto button = std::make_unique<CRTBitmapButton>();
      button->Create(at->x, at->y, id++, 0, this, b.face, FALSE, background_.scale_x(), background_.scale_y());
      buttons_.push_back(std::move(button));
    }
    if (buttons_.size() > 4) buttons_[1]->SetCheck(TRUE);  // the four-pane view is chosen
    const std::pair<u32, CPoint> system[] = {{kExit, {layout.exit_x, layout.exit_y}},
                                             {kMinimize, {layout.minimize_x, layout.minimize_y}},
                                             {kAbout, {layout.about_x, layout.about_y}}};
    for (const auto& [face, p] : system) {
      auto button = std::make_unique<CRTBitmapButton>();
      button->Create(p.x, p.y, id++, 0, this, face, FALSE, background_.scale_x(), background_.scale_y());
      buttons_.push_back(std::move(button));
    }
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

  void OnPaint(CDC& dc) override {
    if (!painted_) {
      // Ready once the first picture has had time to reach the screen.
      painted_ = true;
      QTimer::singleShot(300, [] {
        std::printf("ready\n");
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
    for (int mode = 0; mode < 8; ++mode) {
      const CRect r(wall.left + 20 + (mode % 4) * 200, wall.top + 20 + (mode / 4) * 130,
                    wall.left + 20 + (mode % 4) * 200 + 170, wall.top + 20 + (mode / 4) * 130 + 90);
      DrawSkinBitmap(&mem, r, mode == 4 || mode == 6 || mode == 7 ? &face : tile, mode);
      CRect label(r.left, r.bottom + 4, r.right, r.bottom + 22);
      const std::string name = "mode " + std::to_string(mode);
      mem.DrawText(std::u16string(name.begin(), name.end()), &label, DT_LEFT | DT_SINGLELINE);
    }
    const CRect strip(wall.left + 20, wall.top + 300, wall.right - 20, wall.top + 329);
    DrawSkinStrip(&mem, strip, bitmaps_.caption(true));
    CRect title(strip.left + 8, strip.top, strip.right, strip.bottom);
    mem.SetTextColor(RGB(255, 255, 255));
    mem.DrawText(u"Caption strip", &title, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    LOGFONT lf;
    lf.lfHeight = -14;
    lf.lfFaceName = u"MS Sans Serif";
    DrawVerticalText(&mem, CRect(wall.right - 60, wall.top + 340, wall.right - 20, wall.bottom - 20),
                     u"视频墙", 3, 0, lf);
    CRect edge(wall.left + 20, wall.top + 350, wall.left + 220, wall.top + 420);
    mem.DrawEdge(&edge, EDGE_RAISED, BF_RECT | BF_MIDDLE);
    CBrush hatch(HS_DIAGCROSS, RGB(0, 72, 241));
    mem.SetBkMode(OPAQUE);
    mem.SetBkColor(RGB(206, 211, 222));
    mem.FillRect(CRect(wall.left + 240, wall.top + 350, wall.left + 440, wall.top + 420), &hatch);
  }

 private:
  bool painted_ = false;
  CRTSkinBackground background_;
  CRTSkinBitmaps bitmaps_;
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
  for (int i = 1; i + 1 < argc; ++i) {
    if (!std::strcmp(argv[i], "--grab")) grab = argv[++i];
    else if (!std::strcmp(argv[i], "--hold")) hold_ms = std::atoi(argv[++i]);
  }
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  QApplication app(argc, argv);
  vx::ui::InstallFontSubstitutions();
  vx::RegisterResources(vx::ui::ClientResources());
  vx::ui::LoadSkinSettings();
  vx::ui::Gallery gallery;
  gallery.ShowWindow(vx::ui::SW_SHOW);
  gallery.UpdateWindow();
  if (grab) {
    app.processEvents();
    const bool saved = gallery.GetWidget()->grab().toImage().save(QString::fromLocal8Bit(grab));
    std::fprintf(stderr, saved ? "" : "vx_gallery: cannot write %s\n", grab);
    return saved ? 0 : 1;
  }
  if (hold_ms >= 0) QTimer::singleShot(hold_ms, &app, &QApplication::quit);
  return app.exec();
}
