// The pages' combo boxes: found by id, and refilled in the chosen language.
#pragma once

#include <span>

#include "client_base/lang_file.h"
#include "vx/types.h"
#include "vx/ui/common_controls.h"

namespace devparams {

inline vx::ui::CComboBox* ComboBox(const vx::ui::CWnd& page, int id) {
  return static_cast<vx::ui::CComboBox*>(page.GetDlgItem(id));
}

// The texts of these string ids, in order, in place of what box holds; its selection stays.
inline void RefillTexts(vx::ui::CComboBox* box, std::span<const vx::u32> string_ids) {
  if (!box) return;
  const int selected = box->GetCurSel();
  box->ResetContent();
  for (vx::u32 id : string_ids) box->AddString(vx::ui::GetLangText(id));
  box->SetCurSel(selected);
}

}  // namespace devparams
