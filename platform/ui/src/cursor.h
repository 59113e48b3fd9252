// The Qt cursor of a cursor handle: a standard shape, or a resource cursor's picture.
#pragma once

#include <QCursor>

#include "vx/ui/wnd.h"

namespace vx::ui {

QCursor QtCursor(HCURSOR cursor);

}  // namespace vx::ui
