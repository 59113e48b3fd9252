// Windows: messages across threads, timers on the test clock, capture, clamping, mouse leave.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <atomic>
#include <thread>

#include "recording_parent.h"
#include "vx/window_registry.h"
#include "vx/ui/wnd.h"

namespace vx::ui {
namespace {

using testing::LoggedMessage;
using testing::RecordingParent;

// Runs the event loop until done() or a real-time limit.
bool PumpUntil(const std::function<bool()>& done, int ms = 5000) {
  for (int i = 0; i < ms && !done(); ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    if (!done()) QTest::qWait(1);
  }
  return done();
}

TEST(Window, PostsFromEightThreadsArriveInTheirOrder) {
  RecordingParent window;
  const HWND hwnd = window.GetSafeHwnd();
  constexpr int kThreads = 8, kEach = 500;
  std::vector<std::thread> threads;
  std::atomic<int> refused{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i)
        if (!PostWindowMessage(hwnd, WM_USER + 7, WPARAM(t), LPARAM(i))) ++refused;
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(0, refused.load());
  ASSERT_TRUE(PumpUntil([&] { return window.UserMessages().size() == kThreads * kEach; }));
  std::vector<int> next(kThreads, 0);
  for (const LoggedMessage& m : window.UserMessages()) {
    ASSERT_EQ(UINT(WM_USER + 7), m.message);
    ASSERT_EQ(next[m.wparam], m.lparam) << "thread " << m.wparam;
    ++next[m.wparam];
  }
}

struct RecordSink : Window<QWidget> {
  std::string seen;
  LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
    if (m == WM_USER + 9) seen = std::to_string(w) + ":" + reinterpret_cast<const char*>(l);
    return Window<QWidget>::WindowProc(m, w, l);
  }
};

TEST(Window, RecordPostedCopyReachesTheHandler) {
  RecordSink window;
  ASSERT_TRUE(window.CreateEx(0, u"S", u"", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0));
  char record[8] = "abc";
  ASSERT_TRUE(PostWindowRecord(window.GetSafeHwnd(), WM_USER + 9, 3, record, sizeof record));
  record[0] = 'x';  // the sender's buffer may change at once
  ASSERT_TRUE(PumpUntil([&] { return !window.seen.empty(); }));
  EXPECT_EQ("3:abc", window.seen);
}

TEST(Window, PostToDestroyedWindowIsRefused) {
  auto window = std::make_unique<RecordingParent>();
  const HWND hwnd = window->GetSafeHwnd();
  EXPECT_TRUE(window->PostMessage(WM_USER + 1));
  window->DestroyWindow();
  EXPECT_FALSE(PostWindowMessage(hwnd, WM_USER + 2, 0, 0));
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(nullptr, CWnd::FromHandle(hwnd));
  window.reset();
  QCoreApplication::processEvents();  // the queued post died with its window
}

TEST(Window, SendMessageFromAnotherThreadIsRefused) {
  RecordingParent window;
  LRESULT result = -1;
  std::thread([&] { result = window.SendMessage(WM_USER + 3, 1, 2); }).join();
  EXPECT_EQ(0, result);
  EXPECT_TRUE(window.UserMessages().empty());
  window.SendMessage(WM_USER + 3, 1, 2);
  EXPECT_EQ((std::vector<LoggedMessage>{{WM_USER + 3, 1, 2}}), window.UserMessages());
}

struct TimerWindow : Window<QWidget> {
  std::vector<std::pair<int, uintptr_t>> fired;  // (time, id)
  int* clock = nullptr;
  void OnTimer(uintptr_t id) override { fired.emplace_back(*clock, id); }
};

TEST(Window, TimersOnTheTestClock) {
  testing::UseTestTimerClock(true);
  int now = 0;
  TimerWindow w;
  w.clock = &now;
  ASSERT_TRUE(w.CreateEx(0, u"T", u"", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0));
  auto advance = [&](int ms) {
    // Steps of 1 ms so the handler sees the time each timer fired at.
    for (int i = 0; i < ms; ++i) {
      ++now;
      testing::AdvanceTimers(1);
    }
  };
  w.SetTimer(1, 100);
  w.SetTimer(2, 30);
  w.SetTimer(3, 100);  // due with timer 1: after it, as it was set later
  advance(100);
  EXPECT_EQ((std::vector<std::pair<int, uintptr_t>>{{30, 2}, {60, 2}, {90, 2}, {100, 1}, {100, 3}}),
            w.fired);
  w.fired.clear();
  w.SetTimer(2, 50);  // replaced: the new interval counts from now
  EXPECT_TRUE(w.KillTimer(3));
  EXPECT_FALSE(w.KillTimer(3));
  advance(100);
  EXPECT_EQ((std::vector<std::pair<int, uintptr_t>>{{150, 2}, {200, 1}, {200, 2}}), w.fired);
  // One call that passes several periods fires each of them, in time order.
  w.fired.clear();
  testing::AdvanceTimers(100);
  EXPECT_EQ((std::vector<std::pair<int, uintptr_t>>{{200, 2}, {200, 1}, {200, 2}}), w.fired);
  w.DestroyWindow();
  EXPECT_EQ(0, testing::ActiveTimerCount());
  testing::UseTestTimerClock(false);
}

struct MouseWindow : Window<QWidget> {
  std::vector<LoggedMessage> log;
  bool capture_on_down = true;
  LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
    if ((m >= WM_MOUSEMOVE && m <= WM_MBUTTONUP) || m == WM_CAPTURECHANGED || m == WM_MOUSELEAVE)
      log.push_back({m, w, l});
    return Window<QWidget>::WindowProc(m, w, l);
  }
  void OnLButtonDown(UINT, CPoint) override {
    if (capture_on_down) SetCapture();
  }
  void OnLButtonUp(UINT, CPoint) override {
    if (GetCapture() == this) ReleaseCapture();
  }
};

TEST(Window, CaptureKeepsTheMouseAndClampingHoldsIt) {
  RecordingParent parent(300, 200);
  MouseWindow a, b;
  ASSERT_TRUE(a.CreateEx(0, u"A", u"", WS_CHILD | WS_VISIBLE, CRect(10, 10, 60, 40), &parent, 1));
  ASSERT_TRUE(b.CreateEx(0, u"B", u"", WS_CHILD | WS_VISIBLE, CRect(100, 10, 150, 40), &parent, 2));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(parent.GetWidget()));
  QTest::mousePress(a.GetWidget(), Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_EQ(&a, CWnd::GetCapture());
  a.log.clear();
  // Over b while a holds the capture: a gets the move, in its own coordinates.
  QTest::mouseMove(b.GetWidget(), QPoint(10, 10));
  ASSERT_FALSE(a.log.empty());
  EXPECT_EQ(UINT(WM_MOUSEMOVE), a.log.back().message);
  EXPECT_EQ(100 - 10 + 10, GET_X_LPARAM(a.log.back().lparam));
  EXPECT_EQ(10, GET_Y_LPARAM(a.log.back().lparam));
  EXPECT_EQ(UINT(MK_LBUTTON), a.log.back().wparam);
  EXPECT_TRUE(std::none_of(b.log.begin(), b.log.end(),
                           [](auto& m) { return m.message == WM_MOUSEMOVE; }));
  // Confined to a's window rectangle: positions beyond it come in at its last pixel.
  CRect r;
  a.GetWindowRect(&r);
  ClipCursor(&r);
  QTest::mouseMove(b.GetWidget(), QPoint(20, 40));
  EXPECT_EQ(49, GET_X_LPARAM(a.log.back().lparam));
  EXPECT_EQ(29, GET_Y_LPARAM(a.log.back().lparam));
  ClipCursor(nullptr);
  QTest::mouseRelease(b.GetWidget(), Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(nullptr, CWnd::GetCapture());
  // The release went to a (outside its client area), and a heard that it lost the capture.
  auto up = std::find_if(a.log.begin(), a.log.end(), [](auto& m) { return m.message == WM_LBUTTONUP; });
  ASSERT_NE(a.log.end(), up);
  EXPECT_EQ(100, GET_X_LPARAM(up->lparam));
  EXPECT_EQ(UINT(WM_CAPTURECHANGED), a.log.back().message);
  // Taking the capture from another window tells the old holder who has it now.
  a.SetCapture();
  a.log.clear();
  b.SetCapture();
  ASSERT_EQ(1u, a.log.size());
  EXPECT_EQ((LoggedMessage{WM_CAPTURECHANGED, 0, LPARAM(b.GetSafeHwnd())}), a.log[0]);
  CWnd::ReleaseCapture();
}

// A top-level window that draws its own caption: every point of it is the caption. It logs the
// move loop's proposals and places, and may pull each place's top edge to a row of its own.
class CaptionWindow : public testing::RecordingParent {
 public:
  CaptionWindow() : RecordingParent(200, 100) {}
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override {
    if (message == WM_NCHITTEST) return HTCAPTION;
    if (message == WM_WINDOWPOSCHANGING) {
      auto* pos = reinterpret_cast<WINDOWPOS*>(lparam);
      places.push_back(*pos);
      if (pin_top >= 0) pos->y = pin_top;
    }
    return RecordingParent::WindowProc(message, wparam, lparam);
  }
  void OnMoving(UINT edge, CRect* rect) override {
    EXPECT_EQ(UINT(WMSZ_TOPLEFT), edge);
    proposed.push_back(*rect);
    rect->OffsetRect(moving_dx, 0);
  }
  std::vector<CRect> proposed;
  std::vector<WINDOWPOS> places;
  int pin_top = -1;
  int moving_dx = 0;  // what OnMoving adds to each proposal
};

// Dragging it runs the layer's move loop: each mouse move proposes the moved rectangle (WM_MOVING)
// and then places the window with SWP_NOSIZE alone; the place the window answers is where it goes.
TEST(Window, ATopLevelCaptionMovesByTheLayersLoopThroughPositionChanges) {
  CaptionWindow w;
  w.MoveWindow(100, 50, 200, 100);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.GetWidget()));
  ASSERT_EQ(1u, w.places.size());
  EXPECT_EQ(UINT(SWP_NOZORDER | SWP_NOACTIVATE), w.places[0].flags);  // MoveWindow's
  EXPECT_EQ(100, w.places[0].x);
  EXPECT_EQ(200, w.places[0].cx);
  w.places.clear();
  QTest::mousePress(w.GetWidget(), Qt::LeftButton, {}, QPoint(20, 10));
  ASSERT_TRUE(w.InSizeMove());
  QTest::mouseMove(w.GetWidget(), QPoint(50, 40));  // 30 right, 30 down
  ASSERT_EQ(1u, w.proposed.size());
  EXPECT_EQ(CRect(130, 80, 330, 180), w.proposed[0]);
  ASSERT_EQ(1u, w.places.size());
  EXPECT_EQ(UINT(SWP_NOSIZE), w.places[0].flags);
  EXPECT_EQ(130, w.places[0].x);
  EXPECT_EQ(80, w.places[0].y);
  CRect r;
  w.GetWindowRect(&r);
  EXPECT_EQ(CRect(130, 80, 330, 180), r);
  // The window answers another top edge: it goes there, the size kept (the mouse is 30 right of
  // and 90 below where it was pressed).
  w.pin_top = 20;
  QTest::mouseMove(w.GetWidget(), QPoint(20, 70));
  w.GetWindowRect(&r);
  EXPECT_EQ(CRect(130, 20, 330, 120), r);
  QTest::mouseRelease(w.GetWidget(), Qt::LeftButton, {}, QPoint(20, 70));
  EXPECT_FALSE(w.InSizeMove());
  EXPECT_EQ(nullptr, CWnd::GetCapture());
  // A drag whose WM_MOVING handler moves the proposal 7 more to the right: the loop's messages
  // come in order and the place follows the handler's rectangle.
  w.pin_top = -1;
  w.moving_dx = 7;
  w.messages.clear();
  w.places.clear();
  QTest::mousePress(w.GetWidget(), Qt::LeftButton, {}, QPoint(20, 10));
  QTest::mouseMove(w.GetWidget(), QPoint(30, 10));
  QTest::mouseRelease(w.GetWidget(), Qt::LeftButton, {}, QPoint(30, 10));
  std::vector<UINT> loop;
  for (const LoggedMessage& m : w.messages)
    if (m.message == WM_ENTERSIZEMOVE || m.message == WM_MOVING || m.message == WM_WINDOWPOSCHANGING ||
        m.message == WM_EXITSIZEMOVE)
      loop.push_back(m.message);
  EXPECT_EQ((std::vector<UINT>{WM_ENTERSIZEMOVE, WM_MOVING, WM_WINDOWPOSCHANGING, WM_EXITSIZEMOVE}), loop);
  ASSERT_EQ(1u, w.places.size());
  EXPECT_EQ(147, w.places[0].x);
  EXPECT_EQ(20, w.places[0].y);
  w.GetWindowRect(&r);
  EXPECT_EQ(CRect(147, 20, 347, 120), r);
  w.moving_dx = 0;
  // Placing by hand: SWP_NOMOVE keeps the place, SWP_NOSIZE the size.
  ASSERT_TRUE(w.SetWindowPos(nullptr, 0, 0, 150, 60, SWP_NOMOVE));
  w.GetWindowRect(&r);
  EXPECT_EQ(CRect(147, 20, 297, 80), r);
  ASSERT_TRUE(w.SetWindowPos(nullptr, 10, 30, 0, 0, SWP_NOSIZE));
  w.GetWindowRect(&r);
  EXPECT_EQ(CRect(10, 30, 160, 90), r);
}

TEST(Window, MouseLeaveOnceAfterTracking) {
  RecordingParent parent(300, 200);
  MouseWindow a;
  a.capture_on_down = false;
  ASSERT_TRUE(a.CreateEx(0, u"A", u"", WS_CHILD | WS_VISIBLE, CRect(10, 10, 60, 40), &parent, 1));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(parent.GetWidget()));
  QTest::mouseMove(a.GetWidget(), QPoint(5, 5));
  TRACKMOUSEEVENT t{TME_LEAVE, a.GetSafeHwnd()};
  ASSERT_TRUE(TrackMouseEvent(t));
  QTest::mouseMove(parent.GetWidget(), QPoint(200, 150));
  QTest::mouseMove(a.GetWidget(), QPoint(6, 6));
  QTest::mouseMove(parent.GetWidget(), QPoint(200, 150));
  EXPECT_EQ(1, std::count_if(a.log.begin(), a.log.end(),
                             [](auto& m) { return m.message == WM_MOUSELEAVE; }));
}

}  // namespace
}  // namespace vx::ui

namespace vx::ui {
namespace {

// A paint event's DC knows the rectangle it was asked to paint.
class ClipBoxWindow : public testing::RecordingParent {
 public:
  void OnPaint(CDC& dc) override {
    CRect box;
    kinds.push_back(dc.GetClipBox(&box));
    boxes.push_back(box);
  }
  std::vector<CRect> boxes;
  std::vector<int> kinds;
};

TEST(Window, ClipBoxOfAPaintEventIsItsUpdateRectangle) {
  ClipBoxWindow window;
  ASSERT_TRUE(PumpUntil([&] { return !window.boxes.empty(); }));
  for (const CRect r : {CRect(10, 20, 40, 60), CRect(0, 0, 1, 1), CRect(399, 299, 400, 300)}) {
    window.boxes.clear();
    window.GetWidget()->repaint(ToQRect(r));
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_EQ(window.boxes[0], r);
    EXPECT_EQ(window.kinds[0], SIMPLEREGION);
  }
}

}  // namespace
}  // namespace vx::ui
