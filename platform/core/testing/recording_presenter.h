// A presenter for tests: capabilities and geometry are set by the test; every Present is counted
// and the last surface (a copy of its bytes) and rectangles are kept.
#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

#include "vx/presenter.h"

namespace vx::testing {

struct PresentedFrame {
  SurfaceKind kind = SurfaceKind::kNone;
  i32 width = 0, height = 0, pitch = 0;
  std::vector<u8> bytes;  // the surface's bytes as handed over
  ScreenRect source, dest;
};

class RecordingPresenter final : public VideoPresenter {
 public:
  RecordingPresenter();  // RGB32 screen 1920 x 1080, no FourCC blits, window (0, 0, 704, 576)

  PresenterCaps Capabilities() const override;
  u32 Generation() const override;
  ScreenRect ClientRectOnScreen() const override;
  ScreenSize ScreenDimensions() const override;
  PresentResult Present(const SurfaceView& surface, const ScreenRect& source,
                        const ScreenRect& dest) override;

  void SetCapabilities(PresenterCaps caps);
  // YUV surfaces of these FourCCs, scaled, on the current screen format.
  void SetFourCCs(std::vector<u32> fourccs);
  void SetClientRect(ScreenRect rect);
  void SetScreenSize(ScreenSize size);
  // Loses every surface made so far (a screen mode change): the generation moves on.
  void LoseSurfaces();
  // Makes the next count Present calls fail as a faulting blit would.
  void FailNextPresents(int count);
  // Present calls past the first count wait until Release (at most kHoldLimitMs, so a test
  // that never releases fails instead of hanging): a test can act before later pictures show.
  static constexpr int kHoldLimitMs = 10000;
  void HoldFrom(int count);
  void Release();
  // True once a Present call waits at the hold, false after timeout_ms.
  bool WaitHeld(int timeout_ms);

  // Off: Present checks and counts but keeps no copy of the bytes, as a bench's peer that
  // converts into a buffer and stops there; LastFrame's bytes then stay empty.
  void KeepBytes(bool keep);

  int PresentCount() const;
  // The last frame shown; empty (kind kNone) before the first.
  PresentedFrame LastFrame() const;

 private:
  mutable std::mutex mutex_;
  PresenterCaps caps_;
  u32 generation_ = 1;
  ScreenRect client_{0, 0, 704, 576};
  ScreenSize screen_{1920, 1080};
  int fail_presents_ = 0;
  int present_count_ = 0;
  int hold_from_ = -1;  // -1: no hold
  int waiting_ = 0;     // Present calls waiting at the hold
  bool keep_bytes_ = true;
  std::condition_variable released_, held_;
  PresentedFrame last_;
};

}  // namespace vx::testing
