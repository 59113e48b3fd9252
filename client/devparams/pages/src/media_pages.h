// The video, overlay, disk and terminal pages as the sheet makes them: by template id.
#pragma once

#include <functional>
#include <memory>

#include "dev_param_page.h"

namespace devparams {

// The page of the template id; null for a template these pages do not own.
std::unique_ptr<CDevParamPage> MakeMediaPage(int template_id, CVexaSetDlg& sheet);
// Registers their templates over the sheet's page base of each template id.
void RegisterMediaTemplates(const std::function<vx::ui::DialogTemplate(int template_id)>& base);

}  // namespace devparams
