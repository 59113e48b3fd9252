// The system's colours, metrics and fonts as the suite's windows expect them.
//
// Colours are the classic table, metrics are pinned to the values the suite's layouts were made
// with (a dialog frame of 3 pixels, a caption of 19), and the suite's font names are mapped to
// installed fonts with a CJK fallback, so the same layout comes out on every machine.
#pragma once

#include <QFont>
#include <string>

#include "vx/ui/gdi.h"

namespace vx::ui {

COLORREF GetSysColor(int index);
// A solid brush of the colour; lives for the whole run.
CBrush* GetSysColorBrush(int index);
int GetSystemMetrics(int index);

// Installs the font substitutions (idempotent; called by UiApplication).
void InstallFontSubstitutions();
// The dialog font: "MS Sans Serif" 8 point.
QFont DefaultGuiFont();
// The caption font of the non-client metrics (bold, 11 pixels at least).
QFont CaptionFont();
// A QFont for a family named by the suite, at a point size.
QFont SuiteFont(const std::u16string& family, int point_size, bool bold = false);

}  // namespace vx::ui
