/*
 * Each message is logged before the base class handles it, so one sent during that handling stands
 * after its cause in the log, and UserMessages filters the log without changing it.
 */
#include "recording_parent.h"

namespace vx::ui::testing {

RecordingParent::RecordingParent(int width, int height) {
  CreateEx(0, u"RecordingParent", u"", WS_POPUP | WS_VISIBLE, CRect(0, 0, width, height), nullptr,
           0);
}

LRESULT RecordingParent::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  // A WM_NOTIFY without a record is logged with code 0.
  const UINT code = message == WM_NOTIFY && lparam ? reinterpret_cast<const NMHDR*>(lparam)->code : 0;
  messages.push_back({message, wparam, lparam, code});
  return Window<QWidget>::WindowProc(message, wparam, lparam);
}

std::vector<LoggedMessage> RecordingParent::UserMessages() const {
  std::vector<LoggedMessage> out;
  for (const auto& m : messages)
    if (m.message >= WM_USER) out.push_back(m);
  return out;
}

}  // namespace vx::ui::testing
