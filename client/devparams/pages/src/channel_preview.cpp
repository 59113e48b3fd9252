/*
 * Start adds a display and Stop removes it; a nonzero display_ marks one as running.
 */
#include "channel_preview.h"

namespace devparams {

bool ChannelPreview::Start(const std::shared_ptr<devices::CDevice>& device, int channel,
                           vx::WindowId window) {
  Stop();
  if (!device) return false;
  devices::DisplayId display = 0;
  // Members are set only after success, so a failed start leaves the preview stopped.
  if (device->AddChannelDisplay(channel, 0, 0, nullptr, nullptr, 0, window, &display) != 0) return false;
  display_ = display;
  channel_ = channel;
  device_ = device;
  return true;
}

void ChannelPreview::Stop() {
  if (display_ == 0) return;
  // A device already gone needs no removal.
  if (auto device = device_.lock()) device->RemoveChannelDisplay(channel_, display_);
  display_ = 0;
  channel_ = -1;
  device_.reset();
}

}  // namespace devparams
