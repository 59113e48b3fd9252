// A parent window for tests that logs every message it gets, in order.
#pragma once

#include <vector>

#include "vx/ui/wnd.h"

namespace vx::ui::testing {

struct LoggedMessage {
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
  // A notification's code, read while it is sent: its record is gone once the sender returns.
  UINT notify_code = 0;
  friend bool operator==(const LoggedMessage&, const LoggedMessage&) = default;
};

class RecordingParent : public Window<QWidget> {
 public:
  // A visible top-level window of the size, at (0, 0) of the screen.
  explicit RecordingParent(int width = 400, int height = 300);
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;
  // The messages at or above WM_USER (the toolkit's reports), in order.
  std::vector<LoggedMessage> UserMessages() const;
  std::vector<LoggedMessage> messages;
};

}  // namespace vx::ui::testing
