// The client's built-in resources: skin icons, bitmaps and pictures, and the English string table.
// The program registers them once at start (vx::RegisterResources).
#pragma once

#include "vx/resource.h"

namespace vx::ui {

const vx::ResourceTable& ClientResources();

}  // namespace vx::ui
