#include "vx/ui/system.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <array>
#include <mutex>

namespace vx::ui {

namespace {

// The classic colour scheme.
constexpr std::array<COLORREF, kSysColorCount> kClassic = {
    RGB(192, 192, 192),  // scroll bar
    RGB(0, 128, 128),    // desktop
    RGB(0, 0, 128),      // active caption
    RGB(128, 128, 128),  // inactive caption
    RGB(192, 192, 192),  // menu
    RGB(255, 255, 255),  // window
    RGB(0, 0, 0),        // window frame
    RGB(0, 0, 0),        // menu text
    RGB(0, 0, 0),        // window text
    RGB(255, 255, 255),  // caption text
    RGB(192, 192, 192),  // active border
    RGB(192, 192, 192),  // inactive border
    RGB(128, 128, 128),  // application workspace
    RGB(0, 0, 128),      // highlight
    RGB(255, 255, 255),  // highlight text
    RGB(192, 192, 192),  // button face
    RGB(128, 128, 128),  // button shadow
    RGB(128, 128, 128),  // grey text
    RGB(0, 0, 0),        // button text
    RGB(192, 192, 192),  // inactive caption text
    RGB(255, 255, 255),  // button highlight
    RGB(0, 0, 0),        // 3D dark shadow
    RGB(223, 223, 223),  // 3D light
    RGB(0, 0, 0),        // tooltip text
    RGB(255, 255, 225),  // tooltip background
    RGB(180, 180, 180),  // (unused slot 25)
    RGB(0, 0, 255),      // hot-tracked item
    RGB(16, 132, 208),   // gradient of the active caption
    RGB(181, 181, 181),  // gradient of the inactive caption
};

}  // namespace

COLORREF GetSysColor(int index) {
  return index >= 0 && index < kSysColorCount ? kClassic[std::size_t(index)] : 0;
}

CBrush* GetSysColorBrush(int index) {
  static std::array<CBrush, kSysColorCount> brushes = [] {
    std::array<CBrush, kSysColorCount> b;
    for (int i = 0; i < kSysColorCount; ++i) b[std::size_t(i)].CreateSolidBrush(kClassic[std::size_t(i)]);
    return b;
  }();
  return index >= 0 && index < kSysColorCount ? &brushes[std::size_t(index)] : nullptr;
}

int GetSystemMetrics(int index) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QSize size = screen ? screen->size() : QSize(1024, 768);
  switch (index) {
    case SM_CXSCREEN: return size.width();
    case SM_CYSCREEN: return size.height();
    case SM_CXFULLSCREEN: return size.width();
    case SM_CYFULLSCREEN: return size.height() - 19;
    case SM_CXVSCROLL: case SM_CYHSCROLL: case SM_CXHTHUMB: return 16;
    case SM_CYCAPTION: return 19;
    case SM_CXBORDER: case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME: case SM_CYDLGFRAME: return 3;
    case SM_CXFRAME: case SM_CYFRAME: return 4;
    case SM_CXEDGE: case SM_CYEDGE: return 2;
    case SM_CXICON: case SM_CYICON: case SM_CXCURSOR: case SM_CYCURSOR: return 32;
    case SM_CXSMICON: case SM_CYSMICON: return 16;
    case SM_CYMENU: return 19;
    case SM_CYSMCAPTION: return 15;
    default: return 0;
  }
}

void InstallFontSubstitutions() {
  static std::once_flag once;
  std::call_once(once, [] {
    const QString cjk = QStringLiteral("WenQuanYi Micro Hei");
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), cjk});
    QFont::insertSubstitutions(QStringLiteral("Tahoma"), {QStringLiteral("Liberation Sans"), cjk});
    QFont::insertSubstitutions(QStringLiteral("Arial"), {QStringLiteral("Liberation Sans"), cjk});
    QFont::insertSubstitutions(QStringLiteral("Times New Roman"),
                               {QStringLiteral("Liberation Serif"), cjk});
    // The Chinese UI fonts the language files may name.
    for (const char* name : {"SimSun", "NSimSun", "MingLiU", "Microsoft YaHei", "宋体"})
      QFont::insertSubstitutions(QString::fromUtf8(name), {cjk, QStringLiteral("Liberation Sans")});
  });
}

QFont SuiteFont(const std::u16string& family, int point_size, bool bold) {
  InstallFontSubstitutions();
  QFont f(QString::fromStdU16String(family));
  // Points at 96 pixels per inch, rounded as the window system does.
  f.setPixelSize((point_size * 96 + 36) / 72);
  f.setBold(bold);
  f.setStyleStrategy(QFont::NoSubpixelAntialias);
  f.setHintingPreference(QFont::PreferFullHinting);
  return f;
}

QFont DefaultGuiFont() { return SuiteFont(u"MS Sans Serif", 8); }

QFont CaptionFont() {
  QFont f = SuiteFont(u"Tahoma", 8, true);
  if (f.pixelSize() < 11) f.setPixelSize(11);
  return f;
}

}  // namespace vx::ui
