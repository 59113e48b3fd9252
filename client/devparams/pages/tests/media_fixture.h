// The video, overlay, disk and terminal pages over the simulated device: the sets devsim logged
// since a mark, and the pages' combo boxes.
#pragma once

#include "alarm_fixture.h"
#include "vx/code_page.h"

namespace devparams::testing {

class MediaPages : public AlarmPages {
 protected:
  // What follows is counted from here.
  void Mark() { mark_ = sim.Log().size(); }
  // The lines since the mark that hold every needle.
  std::vector<std::string> Since(const std::vector<std::string>& needles) {
    const auto log = sim.Log();
    std::vector<std::string> out;
    for (std::size_t i = std::min(mark_, log.size()); i < log.size(); ++i) {
      bool all = true;
      for (const std::string& n : needles) all = all && log[i].find(n) != std::string::npos;
      if (all) out.push_back(log[i]);
    }
    return out;
  }
  // The decoded sets of a code since the mark.
  std::vector<std::string> New(vx::u32 code) { return Since({"\"event\":\"param_fields\"", Code(code) + ","}); }
  // The raw sets (of codes without a typed record) since the mark.
  std::vector<std::string> Raw(vx::u32 code) { return Since({"\"event\":\"param_set\"", Code(code) + ","}); }
  QJsonObject Last(vx::u32 code) {
    const auto sets = New(code);
    return sets.empty() ? QJsonObject() : Json(sets.back());
  }
  static vx::ui::CComboBox& Box(vx::ui::CWnd& page, int id) {
    return *static_cast<vx::ui::CComboBox*>(page.GetDlgItem(id));
  }
  std::size_t mark_ = 0;
};

}  // namespace devparams::testing
