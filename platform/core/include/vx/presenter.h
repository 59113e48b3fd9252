// What a video window offers the engine's display: filled in by the display layer.
#pragma once

namespace vx {

class VideoPresenter {
 public:
  virtual ~VideoPresenter() = default;
};

}  // namespace vx
