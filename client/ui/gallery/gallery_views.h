// The gallery's page of views, trees, overlays on live video and the schedule grid.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "vx/ui/wnd.h"

namespace vx::ui {

// A 1024 x 768 window; ready runs once the last picture of the clip (H.264 units and their
// sizes, one a line) is shown in both panes, or at once without a clip.
std::unique_ptr<CWnd> MakeViewsGallery(const std::string& clip, const std::string& sizes,
                                       std::function<void()> ready);

}  // namespace vx::ui
