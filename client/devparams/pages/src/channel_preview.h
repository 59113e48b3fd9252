// A page's live picture of one channel in one of its windows: a display added to the device
// and removed from that same device, also after the page was bound to another.
#pragma once

#include <memory>

#include "devices/device.h"

namespace devparams {

class ChannelPreview {
 public:
  ~ChannelPreview() { Stop(); }
  // Stops a preview running, then shows the channel's main stream in the window.
  bool Start(const std::shared_ptr<devices::CDevice>& device, int channel, vx::WindowId window);
  void Stop();
  bool Running() const { return display_ != 0; }

 private:
  std::weak_ptr<devices::CDevice> device_;
  int channel_ = -1;
  devices::DisplayId display_ = 0;
};

}  // namespace devparams
