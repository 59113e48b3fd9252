// A video window: a widget registered with a presenter that shows the pictures a player hands
// it, scaled into the window, so overlays drawn by a derived class composite over the video.
//
// Lock order of a presenter: present_mutex_ (held over one Present's scaling), then mutex_
// (the hand-over to the window's thread, which takes it alone); nothing is taken under mutex_.
#pragma once

#include <QImage>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "vx/presenter.h"
#include "vx/ui/wnd.h"

namespace vx {
struct ScaleTaps;
}

namespace vx::ui {

class VideoWnd;

// Takes RGB surfaces (32-bit screen) from any thread, keeps a copy of the last one and asks the
// window's thread to repaint; never waits for that thread.
class QtVideoPresenter final : public VideoPresenter {
 public:
  explicit QtVideoPresenter(VideoWnd* window);
  ~QtVideoPresenter() override;
  PresenterCaps Capabilities() const override;
  u32 Generation() const override { return 1; }
  ScreenRect ClientRectOnScreen() const override;
  ScreenSize ScreenDimensions() const override;
  PresentResult Present(const SurfaceView& surface, const ScreenRect& source,
                        const ScreenRect& dest) override;

  // UI thread: the window's place and the screen, read by the player threads.
  void SetGeometry(ScreenRect client, ScreenSize screen);
  // UI thread, before the window goes: no more repaint requests; the window's picture is let go.
  void Detach(QImage* shown);
  // The last picture (RGB32) and where it goes, in screen coordinates, in place of *image, which
  // is let go under the presenter's lock (Present reuses its buffer once no one holds it).
  bool TakeFrame(QImage* image, ScreenRect* dest);
  int PresentCount() const { return presents_.load(); }
  // The pictures presented so far and when the last of them was (steady clock, ns), read
  // together: a count of frames in the time between two marks has no slot cut by a window.
  struct PresentMark {
    int count = 0;
    std::int64_t at_ns = 0;
  };
  PresentMark LastPresent() const;

 private:
  std::mutex present_mutex_;  // one Present at a time fills spare_ through the taps
  // The following fields are protected by present_mutex_.
  QImage spare_;
  QImage third_;  // the picture the window may hold while spare_ is filled
  std::unique_ptr<ScaleTaps> columns_, rows_;
  mutable std::mutex mutex_;
  // The following fields are protected by mutex_.
  VideoWnd* window_;
  ScreenRect client_;
  ScreenSize screen_{1024, 768};
  QImage frame_;
  ScreenRect dest_;
  std::atomic<bool> update_pending_{false};
  std::atomic<int> presents_{0};
  std::int64_t last_present_ns_ = 0;  // mutex_
  friend class VideoWnd;
};

class VideoWnd : public Window<QWidget> {
 public:
  VideoWnd();
  ~VideoWnd() override;
  std::shared_ptr<VideoPresenter> MakePresenter() override;
  QtVideoPresenter* presenter() const { return presenter_.get(); }

  // Paints the last picture; a derived window draws its overlay after calling this.
  void OnPaint(CDC& dc) override;
  BOOL OnEraseBkgnd(CDC& dc) override;
  // A preview on a page lets the mouse through to the page (HTTRANSPARENT), as a picture
  // control does; a pane that handles its own clicks keeps them.
  void SetMouseThrough(bool through) { mouse_through_ = through; }
  LRESULT OnNcHitTest(CPoint point) override;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void UpdateGeometry();
  std::shared_ptr<QtVideoPresenter> presenter_;
  QWidget* watched_top_ = nullptr;
  QImage shown_;
  bool mouse_through_ = false;
};

}  // namespace vx::ui
