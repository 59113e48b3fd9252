// The video, overlay, disk and terminal pages over the simulated device: the sets devsim logged
// since a mark, raw or decoded, and the pages' combo boxes.
#pragma once

#include "alarm_fixture.h"
#include "vx/code_page.h"

namespace devparams::testing {

class MediaPages : public AlarmPages {
 protected:
  // The raw sets (of codes without a typed record) since the mark.
  std::vector<std::string> Raw(vx::u32 code) { return Since({"\"event\":\"param_set\"", Code(code) + ","}); }
  static vx::ui::CComboBox& Box(vx::ui::CWnd& page, int id) {
    return *static_cast<vx::ui::CComboBox*>(page.GetDlgItem(id));
  }
};

}  // namespace devparams::testing
