// What the local settings pages share: their template frame, numbers in fields, the copy-target
// list and the columns of their lists.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "client_base/lang_file.h"
#include "skin_loaders.h"
#include "vx/code_page.h"
#include "vx/ui/common_controls.h"
#include "vx/ui/dialog.h"
#include "vx/ui/list_ctrl.h"

namespace local_settings {

inline vx::ui::DialogTemplate PageTemplate(int id, const char* name) {
  vx::ui::DialogTemplate t;
  t.id = id;
  t.name = name;
  t.style = vx::ui::WS_CHILD;
  t.cx = 330, t.cy = 215;
  return t;
}

inline std::u16string Number(int n) { return vx::Utf8ToWide(std::to_string(n)); }
// A typed number; 0 for none.
inline int ToInt(const std::u16string& text) {
  try {
    return std::stoi(vx::WideToUtf8(text));
  } catch (...) {
    return 0;
  }
}

inline vx::ui::CComboBox* Combo(vx::ui::CDialog& d, int id) {
  return static_cast<vx::ui::CComboBox*>(d.GetDlgItem(id));
}

struct Column {
  vx::u32 text;
  int width;
  vx::ui::UINT format = vx::ui::LVCFMT_LEFT;
};
// The columns' captions in the current language, made the first time.
inline void SetColumns(vx::ui::CListCtrl& list, const std::vector<Column>& columns) {
  for (int i = 0; i < int(columns.size()); ++i) {
    const Column& c = columns[std::size_t(i)];
    if (list.GetColumnCount() > i) list.SetColumn(i, vx::ui::GetLangText(c.text), c.width);
    else list.InsertColumn(i, vx::ui::GetLangText(c.text), c.format, c.width);
  }
}

// A skin icon at the size a small control shows it (transparent when the skin has none).
inline QImage SmallSkinIcon(vx::u32 id, int side = 16) {
  QImage icon = vx::ui::LoadSkinIcon(id);
  if (icon.isNull()) {
    icon = QImage(side, side, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    return icon;
  }
  return icon.size() == QSize(side, side) ? icon
                                          : icon.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// A list of language texts, its selection kept (the first entry when there was none).
inline void FillTexts(vx::ui::CComboBox* box, const std::vector<vx::u32>& texts) {
  if (!box) return;
  const int selected = std::max(0, box->GetCurSel());
  box->ResetContent();
  for (vx::u32 t : texts) box->AddString(vx::ui::GetLangText(t));
  box->SetCurSel(selected);
}

}  // namespace local_settings
