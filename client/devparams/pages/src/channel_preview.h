// A page's live picture of one channel: a display of the device's channel in a window of the
// page, removed on the device it was opened on even after the page was bound to another.
#pragma once

#include <memory>

#include "devices/device.h"

namespace devparams {

class ChannelPreview {
 public:
  ChannelPreview() = default;
  ChannelPreview(const ChannelPreview&) = delete;
  ChannelPreview& operator=(const ChannelPreview&) = delete;
  ~ChannelPreview() { Stop(); }

  // Stops what runs and opens the channel in the window; true when a display opened.
  bool Start(const std::shared_ptr<devices::CDevice>& device, int channel, vx::WindowId window);
  void Stop();
  bool Open() const { return display_ != 0; }
  int Channel() const { return channel_; }

 private:
  std::weak_ptr<devices::CDevice> device_;
  int channel_ = -1;
  devices::DisplayId display_ = 0;
};

}  // namespace devparams
