/*
 * Gives Qt widgets the behaviour of Win32 windows. HandleQtEvent turns a Qt event into a message,
 * WindowProc hands it to the matching On... handler through Dispatch, and what is left goes to
 * DefWindowProc, which may pass the original event back to the Qt class. Other threads reach a
 * window through its QtPoster, which queues messages as Qt events. Handles, capture, cursor
 * target, clip rectangle, timers and the size loop are globals without locks, for the window
 * thread. A handler may destroy its window, so code keeps the handle in a local and asks
 * FromHandle before going on.
 */
#include "vx/ui/wnd.h"

#include <QWindow>
#include "vx/ui/dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QIcon>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QGuiApplication>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "cursor.h"
#include "vx/ui/system.h"
#include "tsan_handover.h"
#include "vx/presenter.h"
#include "vx/window_registry.h"

namespace vx::ui {

// ---- posting through the window registry ----------------------------------------------------

namespace {

// Has to differ from the other event numbers posted to these widgets, such as the repaint request
// at QEvent::User + 0x101.
const QEvent::Type kMessageEvent = QEvent::Type(QEvent::User + 0x100);

// A posted message on its way through Qt's queue. The record's bytes travel inside the event, so
// the pointer to them that HandleQtEvent puts in lParam is good just while the message is being
// handled.
class MessageEvent final : public QEvent {
 public:
  MessageEvent(UINT m, WPARAM w, LPARAM l, std::vector<u8> r)
      : QEvent(kMessageEvent), message(m), wparam(w), lparam(l), record(std::move(r)) {
    HandOver(this);
  }
  // Also when the event goes undelivered, on the thread that drops it.
  ~MessageEvent() override { TakeOver(this); }
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
  std::vector<u8> record;
};

}  // namespace

// Queues messages to the window's thread as Qt events; cut off before the widget goes away.
class QtPoster final : public WindowPoster {
 public:
  explicit QtPoster(QObject* target) : target_(target) {}
  void Post(u32 message, std::uintptr_t wparam, std::intptr_t lparam) override {
    // The lock is held across the test and the post. Detach therefore cannot clear the target in
    // between, and once it has returned no thread queues anything more to the widget.
    std::lock_guard<std::mutex> lock(mutex_);
    if (target_) QCoreApplication::postEvent(target_, new MessageEvent(message, wparam, lparam, {}));
  }
  void PostRecord(u32 message, std::uintptr_t wparam, std::vector<u8> record) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (target_)
      QCoreApplication::postEvent(target_, new MessageEvent(message, wparam, 0, std::move(record)));
  }
  void Detach() {
    std::lock_guard<std::mutex> lock(mutex_);
    target_ = nullptr;
  }

 private:
  std::mutex mutex_;
  // Null once detached; later posts are then dropped. Guarded by mutex_.
  QObject* target_;
};

namespace {

// Live windows by handle: CreateEx adds an entry and ReleaseWindow removes it. A lookup that fails
// is how the code below learns that a handler destroyed the window.
std::unordered_map<HWND, CWnd*>& Windows() {
  static std::unordered_map<HWND, CWnd*> windows;
  return windows;
}

// The window that gets the mouse messages wherever the pointer is, or null. SetCapture and
// ReleaseCapture change it, and ReleaseWindow clears it when its owner goes.
CWnd* g_capture = nullptr;
HWND g_focus_lost = 0;  // the window that last lost the focus (WM_SETFOCUS's wParam)
// The window whose WM_SETCURSOR was sent last. The free function SetCursor has no window parameter
// and changes this one's cursor.
CWnd* g_cursor_target = nullptr;
// The clip changes the positions reported to windows, through Clamped; the real pointer is not
// held back.
bool g_clip = false;
CRect g_clip_rect;

// ---- timers ---------------------------------------------------------------------------------

struct TimerEntry {
  HWND hwnd;
  uintptr_t id;
  u32 interval;
  // In milliseconds on the clock of Timers::Now, not a time left to wait.
  u64 due;
  // Grows with every Set, so of two timers due at the same moment the one set first fires first.
  u64 seq;
};

// The timers of every window, driven by one single-shot QTimer that is armed for the earliest due
// time. Under the test clock that QTimer stays stopped and Advance fires the timers instead. There
// is no lock: it belongs to the window thread.
class Timers {
 public:
  static Timers& Get() {
    static Timers timers;
    return timers;
  }

  void Set(HWND hwnd, uintptr_t id, u32 ms) {
    // At least 10 ms, so Set(hwnd, 1, 0) fires every 10 ms. The lower bound also lets Advance come
    // to an end, since each firing moves a timer's due time forward.
    ms = std::max<u32>(ms, 10);
    auto it = Find(hwnd, id);
    // A window has one timer per id: setting it again starts it afresh with the new interval.
    if (it != entries_.end()) entries_.erase(it);
    entries_.push_back({hwnd, id, ms, Now() + ms, seq_++});
    Rearm();
  }
  bool Kill(HWND hwnd, uintptr_t id) {
    auto it = Find(hwnd, id);
    if (it == entries_.end()) return false;
    entries_.erase(it);
    Rearm();
    return true;
  }
  void KillAll(HWND hwnd) {
    // No rearming here. The QTimer may still go off for an entry that is gone; FireDue then finds
    // nothing due and arms it for what is left.
    std::erase_if(entries_, [&](const TimerEntry& e) { return e.hwnd == hwnd; });
  }
  void UseTestClock(bool on) {
    test_ = on;
    test_now_ = 0;
    // Due times of the real clock and the test clock cannot be compared, so a switch in either
    // direction drops the timers, and windows have to set them again.
    entries_.clear();
    if (qt_) qt_->stop();
  }
  // Steps the test clock from one due time to the next, so handlers see the time at which their
  // timer was due. With timers of 100 and 250 ms set at 0, Advance(250) fires the first at 100 and
  // 200 and the second at 250, and leaves the first due at 300.
  void Advance(u32 ms) {
    const u64 target = test_now_ + ms;
    for (;;) {
      // Looked up anew on each round, because the handler just run may have set or killed timers.
      auto next = Earliest();
      if (next == entries_.end() || next->due > target) break;
      test_now_ = next->due;
      Fire(*next);
    }
    test_now_ = target;
  }
  int Count() const { return int(entries_.size()); }
  u64 Clock() { return Now(); }

 private:
  std::vector<TimerEntry>::iterator Find(HWND hwnd, uintptr_t id) {
    return std::find_if(entries_.begin(), entries_.end(),
                        [&](const TimerEntry& e) { return e.hwnd == hwnd && e.id == id; });
  }
  // Gives end() when there are no timers; callers test for it before they read the entry.
  std::vector<TimerEntry>::iterator Earliest() {
    return std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
      return a.due != b.due ? a.due < b.due : a.seq < b.seq;
    });
  }
  u64 Now() {
    if (test_) return test_now_;
    // Started by the first call, so times count from there and not from the start of the system.
    static QElapsedTimer clock = [] {
      QElapsedTimer c;
      c.start();
      return c;
    }();
    return u64(clock.elapsed());
  }
  // The handler may set and kill timers: the entry is found again by its key afterwards.
  void Fire(TimerEntry& entry) {
    // The handler may grow or shrink entries_ and leave the reference dangling, so what is needed
    // is copied, and the new due time written, before the message is sent.
    const HWND hwnd = entry.hwnd;
    const uintptr_t id = entry.id;
    // Counted from now, so missed ticks are not made up for: a 100 ms timer due at 100 but fired
    // at 130 is next due at 230.
    entry.due = Now() + entry.interval;
    if (CWnd* w = CWnd::FromHandle(hwnd)) w->SendMessage(WM_TIMER, id, 0);
  }
  void FireDue() {
    const u64 now = Now();
    // Keys are collected first and the handlers run afterwards. A timer thus fires at most once in
    // a pass even if it is due again by the end, and one killed by an earlier handler is not found
    // and is skipped.
    std::vector<std::pair<HWND, uintptr_t>> due;
    std::vector<TimerEntry> sorted = entries_;
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
      return a.due != b.due ? a.due < b.due : a.seq < b.seq;
    });
    for (const auto& e : sorted)
      if (e.due <= now) due.emplace_back(e.hwnd, e.id);
    for (const auto& [hwnd, id] : due) {
      auto it = Find(hwnd, id);
      if (it != entries_.end()) Fire(*it);
    }
    Rearm();
  }
  void Rearm() {
    if (test_) return;
    if (!qt_) {
      // Made when a timer is first armed on the real clock; the application object must exist by
      // then, as it becomes the parent.
      qt_ = new QTimer(QCoreApplication::instance());
      qt_->setSingleShot(true);
      QObject::connect(qt_, &QTimer::timeout, [this] { FireDue(); });
    }
    auto next = Earliest();
    if (next == entries_.end()) {
      qt_->stop();
      return;
    }
    const u64 now = Now();
    // An overdue timer gets a wait of 0 and fires when control is back in the event loop.
    qt_->start(int(next->due > now ? next->due - now : 0));
  }

  std::vector<TimerEntry> entries_;
  u64 seq_ = 0;
  bool test_ = false;
  u64 test_now_ = 0;
  QTimer* qt_ = nullptr;
};

// ---- translation helpers --------------------------------------------------------------------

UINT MouseKeys(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
  // Qt reports the buttons held after the event, so the flags of a release no longer include the
  // button let go.
  UINT flags = 0;
  if (buttons & Qt::LeftButton) flags |= MK_LBUTTON;
  if (buttons & Qt::RightButton) flags |= MK_RBUTTON;
  if (buttons & Qt::MiddleButton) flags |= MK_MBUTTON;
  if (mods & Qt::ShiftModifier) flags |= MK_SHIFT;
  if (mods & Qt::ControlModifier) flags |= MK_CONTROL;
  return flags;
}

UINT MouseMessage(QEvent::Type type, Qt::MouseButton button) {
  // Buttons other than right and middle share the left button's entries. For a move the index is
  // not used.
  const int index = button == Qt::RightButton ? 1 : button == Qt::MiddleButton ? 2 : 0;
  static const UINT down[] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
  static const UINT up[] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
  // The second press of the middle button is reported as a plain press, so no double-click message
  // is sent for it.
  static const UINT dbl[] = {WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDOWN};
  switch (type) {
    case QEvent::MouseButtonPress: return down[index];
    case QEvent::MouseButtonRelease: return up[index];
    case QEvent::MouseButtonDblClick: return dbl[index];
    default: return WM_MOUSEMOVE;
  }
}

// Qt's codes for digits and capital letters equal the Windows virtual key codes and pass
// unchanged. F5 is four after F1 and gives 0x74. A key not listed gives 0; its WM_KEYDOWN is still
// sent, and its text follows as WM_CHAR.
UINT VirtualKey(int key) {
  if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z)) return UINT(key);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return 0x70 + UINT(key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Backspace: return 0x08;
    case Qt::Key_Tab: return 0x09;
    case Qt::Key_Return: case Qt::Key_Enter: return 0x0D;
    case Qt::Key_Shift: return 0x10;
    case Qt::Key_Control: return 0x11;
    case Qt::Key_Alt: return 0x12;
    case Qt::Key_Escape: return 0x1B;
    case Qt::Key_Space: return 0x20;
    case Qt::Key_PageUp: return 0x21;
    case Qt::Key_PageDown: return 0x22;
    case Qt::Key_End: return 0x23;
    case Qt::Key_Home: return 0x24;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Down: return 0x28;
    case Qt::Key_Insert: return 0x2D;
    case Qt::Key_Delete: return 0x2E;
    default: return 0;
  }
}

// The child window being sized or moved by the layer's loop.
struct SizeMove {
  // Null while nothing is being sized or moved; the other fields mean something just while it is
  // set.
  CWnd* window = nullptr;
  // The hit code that started the loop: HTCAPTION moves the window, the sizing codes say which
  // edges follow the pointer.
  int hit = 0;
  // The pointer at the start, in screen coordinates; TrackSizeMove measures the distance from
  // here.
  CPoint start;
  CRect rect;  // the window rectangle at the start, screen coordinates
} g_size_move;

QPoint Clamped(QPoint global) {
  if (!g_clip) return global;
  // Right and bottom lie outside the rectangle: one from 0 to 100 lets x reach 99. It must be at
  // least one pixel wide and high, because std::clamp needs its lower bound not above the upper
  // one.
  return QPoint(std::clamp(global.x(), g_clip_rect.left, g_clip_rect.right - 1),
                std::clamp(global.y(), g_clip_rect.top, g_clip_rect.bottom - 1));
}

}  // namespace

// The frame of a window with non-client margins: a frameless top-level window holding the
// window's widget as its client area.
class NcHost final : public QWidget {
 public:
  // Mouse tracking makes Qt report moves with no button down, without which the margins would get
  // no WM_NCMOUSEMOVE while the pointer just hovers.
  explicit NcHost(CWnd* owner) : owner_(owner) { setMouseTracking(true); }
  void PlaceClient() {
    // With margins of 4 left, 23 top, 4 right and 4 bottom, a 200 by 100 frame holds a 192 by 73
    // client at (4, 23). A frame smaller than its margins gives a client of size 0, not a negative
    // one.
    const CRect m = owner_->margins_;
    owner_->widget_->setGeometry(m.left, m.top, std::max(0, width() - m.left - m.right),
                                 std::max(0, height() - m.top - m.bottom));
  }

 protected:
  bool event(QEvent* event) override {
    switch (event->type()) {
      case QEvent::Paint: {
        // The frame exists before CreateEx registers the window and may outlast its handle; in
        // both cases there is no window to paint for.
        if (!owner_->hwnd_) return true;
        QPainter painter(this);
        CDC dc(&painter);
        // lParam carries the drawing context itself, which lives on this stack frame: a handler
        // must not keep the pointer.
        owner_->SendMessage(WM_NCPAINT, 1, reinterpret_cast<LPARAM>(&dc));
        return true;
      }
      case QEvent::Resize:
        // Resizing the client widget here is what leads to the window's own WM_SIZE.
        PlaceClient();
        break;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
        return owner_->DeliverHostMouse(event);
      case QEvent::Leave:
        if (owner_->hwnd_) owner_->SendMessage(WM_NCMOUSELEAVE);
        break;
      case QEvent::Close:
        // Ignored so that Qt does not close the frame by itself; the handler of WM_CLOSE decides
        // whether the window goes.
        event->ignore();
        if (owner_->hwnd_) owner_->SendMessage(WM_CLOSE);
        return true;
      default:
        break;
    }
    return QWidget::event(event);
  }

 private:
  CWnd* owner_;
};

HCURSOR LoadStandardCursor(int idc) { return idc; }

HCURSOR SetCursor(HCURSOR cursor) {
  // Without a target nothing changes and the arrow is returned. DeliverMouse and DeliverHostMouse
  // set the target just before they send WM_SETCURSOR.
  CWnd* w = g_cursor_target;
  if (!w) return IDC_ARROW;
  const HCURSOR old = w->cursor_;
  w->cursor_ = cursor;
  if (QWidget* widget = w->GetWidget()) widget->setCursor(QtCursor(cursor));
  return old;
}

// Unlike the free SetCursor, this changes its own window whatever the current cursor target is.
void CWnd::SetCursorNow(HCURSOR cursor) {
  cursor_ = cursor;
  if (widget_) widget_->setCursor(QtCursor(cursor));
}

// The rectangle is copied, so the caller's need not live on; null ends the clipping.
BOOL ClipCursor(const CRect* rect) {
  g_clip = rect != nullptr;
  if (rect) g_clip_rect = *rect;
  return TRUE;
}

BOOL GetClipCursor(CRect* rect) {
  // With no clip set the answer is a square of 32768 pixels from the origin, not the real size of
  // the screen.
  if (!rect) return FALSE;
  *rect = g_clip ? g_clip_rect : CRect(0, 0, 1 << 15, 1 << 15);
  return TRUE;
}

CPoint GetCursorPos() {
  const QPoint p = Clamped(QCursor::pos());
  return {p.x(), p.y()};
}

BOOL TrackMouseEvent(const TRACKMOUSEEVENT& e) {
  CWnd* w = CWnd::FromHandle(e.hwndTrack);
  if (!w) return FALSE;
  // One flag holds the request and is cleared when WM_MOUSELEAVE is sent, so a window asks again
  // for the next leave. A call without TME_LEAVE, or with TME_CANCEL, withdraws it.
  w->tracking_leave_ = (e.dwFlags & TME_LEAVE) && !(e.dwFlags & TME_CANCEL);
  return TRUE;
}

// Milliseconds on the timers' clock, so the test clock moves it too. The 32-bit value wraps after
// about 49.7 days: compare times by unsigned subtraction.
u32 GetTickCount() { return u32(Timers::Get().Clock()); }

namespace testing {
void UseTestTimerClock(bool on) { Timers::Get().UseTestClock(on); }
void AdvanceTimers(UINT ms) { Timers::Get().Advance(ms); }
int ActiveTimerCount() { return Timers::Get().Count(); }
}  // namespace testing

// ---- CWnd -----------------------------------------------------------------------------------

CWnd::CWnd() = default;

// Drops the registrations without sending WM_DESTROY: the derived classes' parts are gone by now
// and their handlers could not run. A window that needs that message has to be destroyed earlier
// with DestroyWindow.
CWnd::~CWnd() { ReleaseWindow(); }

// Null for 0 and for handles of destroyed windows. Since it reads the map and no object, it can be
// asked about a window that may already be gone.
CWnd* CWnd::FromHandle(HWND hwnd) {
  auto it = Windows().find(hwnd);
  return it == Windows().end() ? nullptr : it->second;
}

// A cast across the class tree: it succeeds for a widget whose class also derives from CWnd, and
// gives null for plain Qt widgets and for the NcHost frame.
CWnd* CWnd::FromWidget(const QWidget* widget) {
  return widget ? dynamic_cast<CWnd*>(const_cast<QWidget*>(widget)) : nullptr;
}

BOOL CWnd::CreateEx(u32 ex_style, const std::u16string& class_name, const std::u16string& text,
                    u32 style, const CRect& rect, CWnd* parent, int id) {
  // An object holds one window at a time; after DestroyWindow it may be created again.
  if (!widget_ || hwnd_) return FALSE;
  class_name_ = class_name;
  style_ = style;
  ex_style_ = ex_style;
  id_ = id;
  QWidget* parent_widget = parent ? parent->FrameWidget() : nullptr;
  // Child windows get no margins and so no frame host.
  margins_ = (style & WS_CHILD) ? CRect() : NonClientMargins(style);
  const bool hosted = margins_ != CRect();
  if (style & WS_CHILD) {
    widget_->setParent(parent ? parent->GetWidget() : nullptr);
    widget_->setGeometry(ToQRect(rect));
  } else {
    Qt::WindowFlags flags = Qt::Window;
    // WS_CAPTION consists of two bits, so it counts when both are set. A hosted window is
    // frameless because the host's margins are its frame.
    if (hosted || (style & WS_CAPTION) != WS_CAPTION) flags |= Qt::FramelessWindowHint;
    if (ex_style & WS_EX_TOOLWINDOW) flags |= Qt::Tool;
    if (hosted) {
      if (!host_) host_ = new NcHost(this);
      host_->setParent(parent_widget, flags);
      widget_->setParent(host_);
      host_->setGeometry(ToQRect(rect));
      // Placed by hand, since Qt holds back the resize event of a hidden widget until it is shown.
      host_->PlaceClient();
    } else {
      widget_->setParent(parent_widget, flags);
      widget_->setGeometry(ToQRect(rect));
    }
  }
  widget_->setEnabled(!(style & WS_DISABLED));
  destroyed_ = false;
  poster_ = std::make_shared<QtPoster>(widget_);
  // HandleQtEvent ignores events while there is no handle, so the parenting and sizing above send
  // no messages. The handle must be registered before the text is set and WM_CREATE sent, or
  // handlers could neither set timers nor be found by FromHandle.
  hwnd_ = RegisterWindow(poster_, MakePresenter());
  Windows()[hwnd_] = this;
  InstallWindowHost();
  SetWindowText(text);
  // A handler refuses the window with -1. It is then taken down the usual way, WM_DESTROY
  // included, and no member is read afterwards.
  if (SendMessage(WM_CREATE) == -1) {
    DestroyWindow();
    return FALSE;
  }
  if (style & WS_VISIBLE) {
    // Inside a hidden host this only marks the client as shown; it appears together with the host.
    widget_->show();
    if (host_) host_->show();
  }
  return TRUE;
}

BOOL CWnd::CreateDlgItem(const DialogItem& item, const CRect& rect, CWnd* parent) {
  // Made hidden even if the item is visible, so that PreSubclassWindow has finished before the
  // control is first seen.
  if (!CreateEx(item.ex_style, item.class_name, item.text, item.style & ~WS_VISIBLE, rect, parent, item.id))
    return FALSE;
  PreSubclassWindow();
  if (item.style & WS_VISIBLE) ShowWindow(SW_SHOW);
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(int id, CWnd* parent) {
  if (!parent || hwnd_ || !widget_) return FALSE;
  CWnd* old = parent->GetDlgItem(id);
  return old && old != this ? SubclassWindow(old) : FALSE;
}

// The old window is not taken over but replaced: its properties are read, it is destroyed, and
// this object makes a new window with the same id, class name, styles, text, font and place. The
// handle is therefore a new one, and state kept by the old control is not carried over.
BOOL CWnd::SubclassWindow(CWnd* old) {
  if (!old || old == this || hwnd_ || !widget_ || !old->hwnd_) return FALSE;
  CWnd* parent = old->GetParent();
  if (!parent) return FALSE;
  DialogItem item;
  item.id = old->GetDlgCtrlID();
  item.class_name = old->GetClassName();
  item.style = old->GetStyle();
  item.ex_style = old->GetExStyle();
  item.text = old->GetWindowText();
  // Still used after the old window is destroyed, to find its place among its siblings, so the old
  // object must outlive that call.
  QWidget* old_widget = old->GetWidget();
  const CRect rect = FromQRect(old_widget->geometry());
  const QFont font = old_widget->font();
  CFont* cfont = old->GetFont();
  old->DestroyWindow();
  // Set before the window is made, so WM_CREATE already sees the right font. SetFont below also
  // records the CFont that GetFont reports.
  widget_->setFont(font);
  if (!CreateDlgItem(item, rect, parent)) return FALSE;
  if (cfont) SetFont(cfont, FALSE);
  // Puts the new control next to the old one in the stacking order; Qt can do that just between
  // widgets of the same parent.
  if (old_widget->parentWidget() == widget_->parentWidget()) widget_->stackUnder(old_widget);
  return TRUE;
}

// The outermost widget of the window. Position, visibility and title belong to it, while client
// size, focus and painting belong to widget_.
QWidget* CWnd::FrameWidget() const { return host_ ? static_cast<QWidget*>(host_) : widget_; }

void CWnd::RedrawNonClient() {
  if (host_) host_->update();
}

void CWnd::DropFrameHost() {
  if (!host_) return;
  // Deleting a Qt widget deletes its children, so the client is taken out of the host first. The
  // member is null before the delete runs, and nothing reached from there sees a dying host.
  if (widget_) widget_->setParent(nullptr);
  delete std::exchange(host_, nullptr);
}

BOOL CWnd::DestroyWindow() {
  if (!hwnd_ || destroyed_) return FALSE;
  // Set first, so a call from inside the WM_DESTROY handler returns FALSE instead of starting
  // over.
  destroyed_ = true;
  // The parent hears of it while its children still exist. They follow, then the widgets are
  // hidden with the handle still valid, so WM_SHOWWINDOW gets through. PostNcDestroy comes last,
  // without a handle, and no member is used after it.
  SendMessage(WM_DESTROY);
  for (CWnd* child : GetChildren()) child->DestroyWindow();
  if (widget_) widget_->hide();
  if (host_) host_->hide();
  ReleaseWindow();
  PostNcDestroy();
  return TRUE;
}

void CWnd::ReleaseWindow() {
  // Makes a second call harmless: DestroyWindow comes through here, and later the destructor.
  if (!hwnd_) return;
  // Cut off first, so that other threads stop posting. Messages already in the queue are ignored
  // when they arrive, as hwnd_ is 0 by then.
  if (poster_) poster_->Detach();
  UnregisterWindow(hwnd_);
  Windows().erase(hwnd_);
  Timers::Get().KillAll(hwnd_);
  // The capture is dropped without WM_CAPTURECHANGED, as this window is past taking messages.
  if (g_capture == this) {
    g_capture = nullptr;
    if (widget_ && QWidget::mouseGrabber() == widget_) widget_->releaseMouse();
  }
  if (g_cursor_target == this) g_cursor_target = nullptr;
  if (g_size_move.window == this) g_size_move.window = nullptr;
  if (g_focus_lost == hwnd_) g_focus_lost = 0;
  poster_.reset();
  // Cleared last, because the steps above still look things up by the handle.
  hwnd_ = 0;
}

BOOL CWnd::ModifyStyle(u32 remove, u32 add, UINT) {
  const u32 old = style_;
  style_ = (style_ & ~remove) | add;
  // WS_DISABLED is the one bit carried over to the widget; other bits are merely stored, so adding
  // WS_VISIBLE here shows nothing.
  if (widget_ && ((old ^ style_) & WS_DISABLED)) widget_->setEnabled(!(style_ & WS_DISABLED));
  return old != style_;
}

BOOL CWnd::ModifyStyleEx(u32 remove, u32 add, UINT) {
  const u32 old = ex_style_;
  ex_style_ = (ex_style_ & ~remove) | add;
  return old != ex_style_;
}

CWnd* CWnd::GetParent() const {
  // The client of a hosted window has the host for its Qt parent, so the owner is found one level
  // further out.
  if (host_) return FromWidget(host_->parentWidget());
  return widget_ ? FromWidget(widget_->parentWidget()) : nullptr;
}

CWnd* CWnd::SetParent(CWnd* parent) {
  CWnd* old = GetParent();
  // A hosted window and a null parent change nothing, yet the current parent is still returned.
  if (!widget_ || host_ || !parent || !parent->widget_) return old;
  const QRect geometry = widget_->geometry();
  // Asked relative to the parent, since isVisible would say no whenever an ancestor is hidden. Qt
  // hides a widget when its parent changes, so both geometry and visibility are put back.
  const bool visible = widget_->isVisibleTo(widget_->parentWidget());
  widget_->setParent(parent->widget_);
  widget_->setGeometry(geometry);
  widget_->setVisible(visible);
  return old;
}

// The direct children with a live handle, as a snapshot: callers may destroy windows while they
// walk it. Qt counts an owned top-level window as a child too, so one without a host can be in the
// list.
std::vector<CWnd*> CWnd::GetChildren() const {
  std::vector<CWnd*> out;
  if (!widget_) return out;
  for (QObject* o : widget_->children())
    if (auto* w = qobject_cast<QWidget*>(o))
      if (CWnd* c = FromWidget(w); c && c->hwnd_) out.push_back(c);
  return out;
}

CWnd* CWnd::GetDlgItem(int id) const {
  // Looks at direct children and returns the first match if an id occurs twice.
  for (CWnd* c : GetChildren())
    if (c->id_ == id) return c;
  return nullptr;
}

// The window to be placed behind is ignored, so the stacking order stays as it is. Coordinates are
// the parent's for a child and the screen's for a top-level window.
BOOL CWnd::SetWindowPos(const CWnd*, int x, int y, int cx, int cy, UINT flags) {
  if (!widget_) return FALSE;
  QWidget* frame = FrameWidget();
  WINDOWPOS pos{hwnd_, 0, x, y, cx, cy, flags};
  if (hwnd_) {
    const HWND hwnd = hwnd_;
    // The handler gets a pointer to pos and may change the place, size or flags; what it leaves
    // there is used below.
    SendMessage(WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
    // The local handle is checked first, so widget_ is not read if the handler destroyed the
    // window.
    if (FromHandle(hwnd) != this || !widget_) return FALSE;
  }
  const QPoint at = (pos.flags & SWP_NOMOVE) ? frame->pos() : QPoint(pos.x, pos.y);
  const QSize size = (pos.flags & SWP_NOSIZE) ? frame->size() : QSize(std::max(pos.cx, 0), std::max(pos.cy, 0));
  frame->setGeometry(QRect(at, size));
  if (!(pos.flags & SWP_NOREDRAW)) frame->update();
  return TRUE;
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
  SetWindowPos(nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// The client's size with its corner at (0, 0), without the margins; GetWindowRect gives the whole
// frame in screen coordinates.
void CWnd::GetClientRect(CRect* rect) const {
  if (rect) *rect = widget_ ? CRect(0, 0, widget_->width(), widget_->height()) : CRect();
}

void CWnd::GetWindowRect(CRect* rect) const {
  if (!rect || !widget_) return;
  const QWidget* w = FrameWidget();
  const QPoint p = w->mapToGlobal(QPoint(0, 0));
  *rect = CRect(p.x(), p.y(), p.x() + w->width(), p.y() + w->height());
}

void CWnd::CenterWindow(CWnd* over) {
  if (!widget_ || (GetStyle() & WS_CHILD)) return;
  QWidget* frame = FrameWidget();
  // A maximised, minimised or full-screen window has its place; a move would undo its state
  // on a real window system.
  if (frame->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)) return;
  CWnd* owner = over ? over : GetParent();
  QWidget* owner_frame = owner && owner->GetWidget() ? owner->GetWidget()->window() : nullptr;
  QScreen* screen = owner_frame && owner_frame->screen() ? owner_frame->screen() : QGuiApplication::primaryScreen();
  const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  // Centred over the owner if that can be seen, else over the screen's free area.
  const QRect target = owner_frame && owner_frame->isVisible() && !owner_frame->isMinimized()
                           ? owner_frame->frameGeometry() : work;
  const QSize size = frame->frameGeometry().size();
  QPoint at(target.left() + (target.width() - size.width()) / 2, target.top() + (target.height() - size.height()) / 2);
  // Keeps the window on the screen. Over an owner at 1800, 100 wide, a window 400 wide would start
  // at 1650; with a free area of 1920 it is moved to 1520. Taking the maximum last keeps the left
  // and top edges in view when the window is larger than the area. The + 1 is there because
  // QRect::right() is the last pixel inside.
  at.setX(std::max(work.left(), std::min(at.x(), work.right() + 1 - size.width())));
  at.setY(std::max(work.top(), std::min(at.y(), work.bottom() + 1 - size.height())));
  frame->move(at);
}

void CWnd::ScreenToClient(CPoint* p) const {
  if (!p || !widget_) return;
  const QPoint q = widget_->mapFromGlobal(QPoint(p->x, p->y));
  *p = {q.x(), q.y()};
}

void CWnd::ScreenToClient(CRect* r) const {
  if (!r) return;
  CPoint a = r->TopLeft(), b = r->BottomRight();
  ScreenToClient(&a), ScreenToClient(&b);
  *r = CRect(a.x, a.y, b.x, b.y);
}

void CWnd::ClientToScreen(CPoint* p) const {
  if (!p || !widget_) return;
  const QPoint q = widget_->mapToGlobal(QPoint(p->x, p->y));
  *p = {q.x(), q.y()};
}

void CWnd::ClientToScreen(CRect* r) const {
  if (!r) return;
  CPoint a = r->TopLeft(), b = r->BottomRight();
  ClientToScreen(&a), ClientToScreen(&b);
  *r = CRect(a.x, a.y, b.x, b.y);
}

BOOL CWnd::ShowWindow(int command) {
  if (!widget_) return FALSE;
  const bool was = widget_->isVisible();
  QWidget* frame = FrameWidget();
  // The client may have been left hidden inside its host; showing the host alone would then give
  // an empty frame.
  if (host_ && command != SW_HIDE) widget_->show();
  switch (command) {
    case SW_HIDE: frame->hide(); style_ &= ~WS_VISIBLE; break;
    case SW_MAXIMIZE: frame->showMaximized(); style_ |= WS_VISIBLE; break;
    case SW_MINIMIZE: frame->showMinimized(); style_ |= WS_VISIBLE; break;
    case SW_RESTORE: frame->showNormal(); style_ |= WS_VISIBLE; break;
    // Other commands simply show the window; no difference is made about activating it.
    default: frame->show(); style_ |= WS_VISIBLE; break;
  }
  // Tells whether it was visible before, not whether the call worked.
  return was;
}

BOOL CWnd::IsWindowVisible() const { return widget_ && widget_->isVisible(); }

BOOL CWnd::EnableWindow(BOOL enable) {
  if (!widget_) return FALSE;
  // The result says whether the window was disabled before the call.
  const bool was_disabled = !widget_->isEnabled();
  if (enable) style_ &= ~WS_DISABLED;
  else style_ |= WS_DISABLED;
  widget_->setEnabled(enable);
  return was_disabled;
}

BOOL CWnd::IsWindowEnabled() const { return widget_ && widget_->isEnabled(); }
BOOL CWnd::IsZoomed() const { return widget_ && FrameWidget()->isMaximized(); }
BOOL CWnd::IsIconic() const { return widget_ && FrameWidget()->isMinimized(); }

void CWnd::SetWindowText(const std::u16string& text) {
  // The message carries a pointer to the string, which is fine for a send because the handler has
  // finished before this returns. Such a message must not be posted.
  SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(&text));
}

std::u16string CWnd::GetWindowText() const { return text_; }

void CWnd::SetIcon(const QImage& icon, BOOL big) {
  SendMessage(WM_SETICON, big ? 1 : 0, reinterpret_cast<LPARAM>(&icon));
}

const QImage* CWnd::GetIcon(BOOL big) const {
  const QImage& icon = icons_[big ? 1 : 0];
  // Points into the window, so it is good until the icon is replaced or the object goes.
  return icon.isNull() ? nullptr : &icon;
}

void CWnd::SetFont(CFont* font, BOOL redraw) {
  // Just the pointer is kept, so the CFont must live as long as the window may report it. Null
  // forgets it but leaves the widget's font as it is.
  font_ = font;
  if (widget_ && font) widget_->setFont(font->ToQFont());
  if (redraw) Invalidate();
}

void CWnd::SetRedraw(BOOL redraw) {
  if (!widget_) return;
  widget_->setUpdatesEnabled(redraw != FALSE);
  if (redraw) widget_->update();
}

void CWnd::Invalidate(BOOL) {
  if (widget_) widget_->update();
}

void CWnd::InvalidateRect(const CRect* rect, BOOL) {
  if (!widget_) return;
  if (rect) widget_->update(ToQRect(*rect));
  else widget_->update();
}

void CWnd::UpdateWindow() {
  // Paints before it returns, where Invalidate waits for the event loop.
  if (widget_ && widget_->isVisible()) widget_->repaint();
}

BOOL CWnd::RedrawWindow(const CRect* rect, UINT flags) {
  if (!widget_) return FALSE;
  if (flags & RDW_INVALIDATE) InvalidateRect(rect);
  if ((flags & RDW_UPDATENOW) && widget_->isVisible()) widget_->repaint();
  return TRUE;
}

int CWnd::SetWindowRgn(const CRgn* rgn, BOOL redraw) {
  has_region_ = rgn && !rgn->IsNull();
  region_ = has_region_ ? rgn->region() : QRegion();
  if (QWidget* w = widget_ ? FrameWidget() : nullptr) {
    // The region is applied to the frame widget and so counted from the frame's corner, not the
    // client's.
    if (has_region_) w->setMask(region_);
    else w->clearMask();
    if (redraw) w->update();
  }
  return 1;
}

CWnd* CWnd::SetFocus() {
  CWnd* old = GetFocus();
  if (widget_) widget_->setFocus(Qt::OtherFocusReason);
  return old;
}

CWnd* CWnd::GetFocus() { return FromWidget(QApplication::focusWidget()); }

// Runs the handler at once, past the queue and PreTranslateMessage. From another thread the
// message is dropped and 0 returned; such a thread has to use PostMessage.
LRESULT CWnd::SendMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  // Only the window's own thread may run its window procedure.
  if (!widget_ || QThread::currentThread() != widget_->thread()) return 0;
  return Deliver(MSG{hwnd_, message, wparam, lparam, {}});
}

BOOL CWnd::PostMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  return PostWindowMessage(hwnd_, message, wparam, lparam);
}

LRESULT CWnd::Deliver(const MSG& msg) {
  // Lives on the stack and lets Default find the message being handled. A send from inside a
  // handler sets its own record and puts the outer one back. The event is null, so DefWindowProc
  // has nothing to hand to Qt.
  Current current{msg.message, msg.wParam, msg.lParam, nullptr, false};
  Current* outer = std::exchange(current_, &current);
  const LRESULT result = WindowProc(msg.message, msg.wParam, msg.lParam);
  current_ = outer;
  return result;
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

bool CWnd::WalkPreTranslate(MSG* msg) {
  // Starts with the window itself and goes up through its parents until one takes the message.
  // They get a pointer and may change the message that is then delivered.
  for (CWnd* w = this; w; w = w->GetParent())
    if (w->PreTranslateMessage(msg)) return true;
  return false;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  bool handled = false;
  const LRESULT result = Dispatch(message, wparam, lparam, &handled);
  return handled ? result : DefWindowProc(message, wparam, lparam);
}

LRESULT CWnd::Dispatch(UINT message, WPARAM wp, LPARAM lp, bool* handled) {
  *handled = true;
  // Unpacked for every message but meaningful just for those that carry a point. The words are
  // read as signed, so 0xFFFB is -5, a place left of the origin.
  const CPoint pt(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
  const UINT flags = UINT(wp);
  switch (message) {
    case WM_CREATE: return OnCreate();
    case WM_DESTROY: OnDestroy(); return 0;
    case WM_CLOSE: OnClose(); return 0;
    // Here wParam is a pointer to the drawing context, not a handle.
    case WM_PAINT: OnPaint(*reinterpret_cast<CDC*>(wp)); return 0;
    case WM_ERASEBKGND: return OnEraseBkgnd(*reinterpret_cast<CDC*>(wp));
    case WM_SIZE: OnSize(UINT(wp), LOWORD(uintptr_t(lp)), HIWORD(uintptr_t(lp))); return 0;
    case WM_MOVE: OnMove(GET_X_LPARAM(lp), GET_Y_LPARAM(lp)); return 0;
    case WM_LBUTTONDOWN: OnLButtonDown(flags, pt); return 0;
    case WM_LBUTTONUP: OnLButtonUp(flags, pt); return 0;
    case WM_LBUTTONDBLCLK: OnLButtonDblClk(flags, pt); return 0;
    case WM_RBUTTONDOWN: OnRButtonDown(flags, pt); return 0;
    case WM_RBUTTONUP: OnRButtonUp(flags, pt); return 0;
    case WM_RBUTTONDBLCLK: OnRButtonDblClk(flags, pt); return 0;
    case WM_MBUTTONDOWN: OnMButtonDown(flags, pt); return 0;
    case WM_MBUTTONUP: OnMButtonUp(flags, pt); return 0;
    case WM_MOUSEMOVE: OnMouseMove(flags, pt); return 0;
    // The high word is signed: 0xFF88 is a turn of -120.
    case WM_MOUSEWHEEL: return OnMouseWheel(UINT(LOWORD(wp)), short(HIWORD(wp)), pt);
    case WM_MOUSELEAVE: return OnMouseLeave(wp, lp);
    case WM_SETCURSOR: return OnSetCursor(FromHandle(HWND(wp)), UINT(LOWORD(uintptr_t(lp))), UINT(HIWORD(uintptr_t(lp))));
    case WM_TIMER: OnTimer(uintptr_t(wp)); return 0;
    case WM_CAPTURECHANGED: OnCaptureChanged(FromHandle(HWND(lp))); return 0;
    case WM_CANCELMODE: OnCancelMode(); return 0;
    case WM_SETFOCUS: OnSetFocus(FromHandle(HWND(wp))); return 0;
    case WM_KILLFOCUS: OnKillFocus(FromHandle(HWND(wp))); return 0;
    case WM_ACTIVATE: OnActivate(UINT(LOWORD(wp)), FromHandle(HWND(lp)), HIWORD(wp) != 0); return 0;
    case WM_ENABLE: OnEnable(BOOL(wp)); return 0;
    case WM_SHOWWINDOW: OnShowWindow(BOOL(wp), UINT(lp)); return 0;
    case WM_KEYDOWN: OnKeyDown(UINT(wp), UINT(lp & 0xFFFF), UINT(lp >> 16)); return 0;
    case WM_KEYUP: OnKeyUp(UINT(wp), UINT(lp & 0xFFFF), UINT(lp >> 16)); return 0;
    case WM_CHAR: OnChar(UINT(wp), UINT(lp & 0xFFFF), UINT(lp >> 16)); return 0;
    // OnCommand answers whether it took the command; if not, the default is run from here, since
    // the base handler does not call Default.
    case WM_COMMAND: return OnCommand(wp, lp) ? 0 : DefWindowProc(message, wp, lp);
    case WM_SYSCOLORCHANGE: OnSysColorChange(); return 0;
    case WM_NCHITTEST: return OnNcHitTest(pt);
    case WM_SIZING: OnSizing(UINT(wp), reinterpret_cast<CRect*>(lp)); return TRUE;
    case WM_MOVING: OnMoving(UINT(wp), reinterpret_cast<CRect*>(lp)); return TRUE;
    case WM_GETMINMAXINFO: OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lp)); return 0;
    case WM_EXITSIZEMOVE: OnExitSizeMove(); return 0;
    // Tells WindowProc to run the default processing.
    default: *handled = false; return 0;
  }
}

LRESULT CWnd::Default() {
  // Outside a message there is nothing to repeat. Otherwise the default gets the parameters the
  // message came with, not values a handler has changed in its own copies.
  if (!current_) return 0;
  return DefWindowProc(current_->message, current_->wparam, current_->lparam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  bool handled = false;
  // The control class is asked first, before the Qt class and the defaults below.
  const LRESULT by_class = ClassProc(message, wparam, lparam, &handled);
  if (handled) return by_class;
  // A message that came from a Qt event goes back to the Qt class once.
  if (current_ && current_->event && !current_->defaulted && current_->message == message) {
    // Marked before Qt is called, so a second Default() in the same handler does not run the Qt
    // event twice.
    current_->defaulted = true;
    if (message == WM_PAINT || message == WM_ERASEBKGND) {
      // The Qt class paints with its own painter.
      if (message == WM_ERASEBKGND) {
        if (!background_) return FALSE;
        CRect r;
        GetClientRect(&r);
        reinterpret_cast<CDC*>(wparam)->FillRect(r, background_);
        return TRUE;
      }
      // Qt allows one active painter on a widget, so ours is ended first. A handler that wants to
      // draw something itself must do so before it calls Default().
      if (QPainter* p = reinterpret_cast<CDC*>(wparam)->painter()) p->end();
    }
    if (message != WM_ERASEBKGND) QtBaseEvent(current_->event);
    return 0;
  }
  // Reached by messages that were sent or posted, and by a repeated Default() for a Qt event.
  switch (message) {
    case WM_CLOSE: DestroyWindow(); return 0;
    case WM_ERASEBKGND:
      if (background_) {
        CRect r;
        GetClientRect(&r);
        reinterpret_cast<CDC*>(wparam)->FillRect(r, background_);
        return TRUE;
      }
      return FALSE;
    case WM_SETCURSOR: {
      // The parent is asked first and can settle the cursor for its children by answering TRUE.
      // The arrow is set just by the window under the pointer, not by each parent on the way.
      if (CWnd* parent = GetParent(); parent && (GetStyle() & WS_CHILD))
        if (parent->SendMessage(WM_SETCURSOR, wparam, lparam)) return TRUE;
      if (LOWORD(uintptr_t(lparam)) == HTCLIENT && g_cursor_target == this) SetCursor(IDC_ARROW);
      return FALSE;
    }
    case WM_SETICON:
      icons_[wparam ? 1 : 0] = lparam ? *reinterpret_cast<const QImage*>(lparam) : QImage();
      // Icon 0 is the one shown by the window system; icon 1 is kept for WM_GETICON alone.
      if (widget_ && FrameWidget()->isWindow() && wparam == 0)
        FrameWidget()->setWindowIcon(QIcon(QPixmap::fromImage(icons_[0])));
      return 0;
    case WM_GETICON: {
      const QImage* icon = GetIcon(wparam != 0);
      return reinterpret_cast<LRESULT>(icon);
    }
    case WM_SETFONT: SetFont(reinterpret_cast<CFont*>(wparam), LOWORD(uintptr_t(lparam)) != 0); return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(font_);
    case WM_SETTEXT:
      // Copied, as the sender's string need not outlive the message; a null pointer clears the
      // text.
      text_ = lparam ? *reinterpret_cast<const std::u16string*>(lparam) : std::u16string();
      ApplyText(text_);
      return TRUE;
    case WM_NCHITTEST: {
      // The point is in screen coordinates.
      const CPoint p(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
      CRect window;
      GetWindowRect(&window);
      if (!window.PtInRect(p)) return HTNOWHERE;
      CPoint c = p;
      ScreenToClient(&c);
      CRect client;
      GetClientRect(&client);
      if (client.PtInRect(c)) return HTCLIENT;
      const int x = p.x - window.left, y = p.y - window.top;
      // The caption is the top margin without a strip as wide as the left margin. With margins of
      // 4 left, 23 top and 4 right, y = 10 at x = 50 is caption, while y = 2 there and x = 2
      // anywhere beside the client are border.
      if (y < margins_.top && y >= margins_.left && x >= margins_.left &&
          x < window.Width() - margins_.right)
        return HTCAPTION;
      return HTBORDER;
    }
    case WM_NCLBUTTONDOWN:
      // A press on the caption moves the window, as the window manager does it; a child
      // window runs the layer's own loop for the caption and the sizing codes.
      if (wparam == HTCAPTION && host_ && host_->windowHandle()) host_->windowHandle()->startSystemMove();
      else if (!host_ && (wparam == HTCAPTION || (wparam >= HTLEFT && wparam <= HTBOTTOMRIGHT)))
        BeginSizeMove(int(wparam), CPoint(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)));
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of a system command are not part of its code: 0xF032 counts as 0xF030.
      switch (UINT(wparam) & 0xFFF0) {
        case SC_MINIMIZE: ShowWindow(SW_MINIMIZE); break;
        case SC_MAXIMIZE: ShowWindow(SW_MAXIMIZE); break;
        case SC_RESTORE: ShowWindow(SW_RESTORE); break;
        case SC_CLOSE: SendMessage(WM_CLOSE); break;
        default: break;
      }
      return 0;
    default: return 0;
  }
}

void CWnd::ApplyText(const std::u16string& text) {
  // A child has no title; its text stays in text_.
  if (widget_ && FrameWidget()->isWindow()) FrameWidget()->setWindowTitle(ToQString(text));
}

uintptr_t CWnd::SetTimer(uintptr_t id, UINT elapse_ms) {
  if (!hwnd_) return 0;
  Timers::Get().Set(hwnd_, id, elapse_ms);
  return id;
}

BOOL CWnd::KillTimer(uintptr_t id) { return hwnd_ && Timers::Get().Kill(hwnd_, id); }

CWnd* CWnd::SetCapture() {
  CWnd* old = g_capture;
  g_capture = this;
  // The layer routes mouse messages to the capture itself; a real grab also keeps the pointer
  // outside the application's windows (not offered by the offscreen platform).
  if (widget_ && QGuiApplication::platformName() != QLatin1String("offscreen")) widget_->grabMouse();
  // Sent after the change, so GetCapture in the old owner's handler already names the new one. A
  // window that captures again hears nothing.
  if (old && old != this) old->SendMessage(WM_CAPTURECHANGED, 0, LPARAM(hwnd_));
  return old;
}

BOOL CWnd::ReleaseCapture() {
  // Cleared before the message goes out, so a capture set by the handler is kept.
  CWnd* old = std::exchange(g_capture, nullptr);
  if (!old) return TRUE;
  if (old->widget_ && QWidget::mouseGrabber() == old->widget_) old->widget_->releaseMouse();
  old->SendMessage(WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

CWnd* CWnd::GetCapture() { return g_capture; }

// ---- Qt events to messages ------------------------------------------------------------------

bool CWnd::HandleQtEvent(QEvent* event) {
  // True means the event is dealt with, false that it was not turned into a message that settles
  // it. Without a handle no messages are made.
  if (!hwnd_) return false;
  MSG msg{hwnd_, 0, 0, 0, {}};
  TakeOver(event);  // before its type is read: it may be a message posted from another thread
  switch (int(event->type())) {  // an int: our own event types lie outside Qt's enumeration
    case kMessageEvent: {
      auto* m = static_cast<MessageEvent*>(event);
      msg.message = m->message;
      msg.wParam = m->wparam;
      // A record takes the place of lParam: the handler gets a pointer to bytes owned by the event
      // and must copy what it wants to keep.
      msg.lParam = m->record.empty() ? m->lparam : reinterpret_cast<LPARAM>(m->record.data());
      // Posted messages pass through PreTranslateMessage, sent ones do not.
      if (WalkPreTranslate(&msg)) return true;
      Deliver(msg);
      return true;
    }
    case QEvent::Paint: {
      QPainter painter(widget_);
      CDC dc(&painter);
      dc.SetPaintBox(FromQRect(static_cast<QPaintEvent*>(event)->rect()));
      // One Qt paint event becomes two messages, the background first and then the content, with
      // the same drawing context.
      Current current{WM_ERASEBKGND, WPARAM(&dc), 0, event, false};
      Current* outer = std::exchange(current_, &current);
      WindowProc(WM_ERASEBKGND, WPARAM(&dc), 0);
      // A fresh record: the erase message may have used up the one call to the default, and
      // OnPaint needs its own to reach the Qt class.
      current = Current{WM_PAINT, WPARAM(&dc), 0, event, false};
      WindowProc(WM_PAINT, WPARAM(&dc), 0);
      current_ = outer;
      return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
      return DeliverMouse(event);
    case QEvent::Wheel: {
      auto* w = static_cast<QWheelEvent*>(event);
      const QPoint g = Clamped(w->globalPosition().toPoint());
      msg.message = WM_MOUSEWHEEL;
      msg.wParam = MAKEWPARAM(int(MouseKeys(w->buttons(), w->modifiers())), w->angleDelta().y());
      // Unlike the button and move messages, the wheel gives its point in screen coordinates.
      msg.lParam = MAKELPARAM(g.x(), g.y());
      break;
    }
    case QEvent::Leave:
      // While this window has the capture the leave is held back; DeliverMouse sends it on the
      // first move outside the client area.
      if (tracking_leave_ && g_capture != this) {
        tracking_leave_ = false;
        SendMessage(WM_MOUSELEAVE);
      }
      return false;
    case QEvent::Resize: {
      auto* r = static_cast<QResizeEvent*>(event);
      msg.message = WM_SIZE;
      msg.wParam = widget_->isMaximized() ? SIZE_MAXIMIZED : widget_->isMinimized() ? SIZE_MINIMIZED : SIZE_RESTORED;
      msg.lParam = MAKELPARAM(r->size().width(), r->size().height());
      break;
    }
    case QEvent::Move:
      msg.message = WM_MOVE;
      msg.lParam = MAKELPARAM(widget_->x(), widget_->y());
      break;
    case QEvent::FocusIn:
      msg.message = WM_SETFOCUS;
      // Qt's event does not name the widget that had the focus, so the last FocusOut supplies it,
      // provided that window still exists.
      msg.wParam = FromHandle(g_focus_lost) ? g_focus_lost : 0;
      break;
    case QEvent::FocusOut:
      msg.message = WM_KILLFOCUS;
      msg.wParam = GetFocus() ? GetFocus()->hwnd_ : 0;
      g_focus_lost = hwnd_;
      break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      auto* k = static_cast<QKeyEvent*>(event);
      msg.message = event->type() == QEvent::KeyPress ? WM_KEYDOWN : WM_KEYUP;
      msg.wParam = VirtualKey(k->key());
      // A repeat count of 1, with no scan code or flags in the high word.
      msg.lParam = 1;
      if (WalkPreTranslate(&msg)) return true;
      Current current{msg.message, msg.wParam, msg.lParam, event, false};
      Current* outer = std::exchange(current_, &current);
      WindowProc(msg.message, msg.wParam, msg.lParam);
      current_ = outer;
      // The character follows the key message, unless that was eaten above or its handler
      // destroyed the window. The first UTF-16 unit of the text is sent.
      if (event->type() == QEvent::KeyPress && !k->text().isEmpty() && hwnd_)
        SendMessage(WM_CHAR, k->text().at(0).unicode(), 1);
      return true;
    }
    case QEvent::Close:
      event->ignore();  // closing is the window procedure's business
      msg.message = WM_CLOSE;
      break;
    case QEvent::EnabledChange:
      msg.message = WM_ENABLE;
      msg.wParam = widget_->isEnabled();
      break;
    case QEvent::Show:
    case QEvent::Hide:
      msg.message = WM_SHOWWINDOW;
      msg.wParam = event->type() == QEvent::Show;
      break;
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
      msg.message = WM_ACTIVATE;
      msg.wParam = event->type() == QEvent::WindowActivate ? WA_ACTIVE : WA_INACTIVE;
      break;
    default:
      return false;
  }
  if (WalkPreTranslate(&msg)) return true;
  // The events that just filled in msg end here. The event goes along in the record, so Default()
  // can hand it to the Qt class.
  Current current{msg.message, msg.wParam, msg.lParam, event, false};
  Current* outer = std::exchange(current_, &current);
  WindowProc(msg.message, msg.wParam, msg.lParam);
  current_ = outer;
  return true;
}

bool CWnd::DeliverMouse(QEvent* event) {
  auto* m = static_cast<QMouseEvent*>(event);
  event->accept();  // mouse messages go to one window only, never on to the parent
  // The capture, if there is one, gets the event instead of the widget Qt chose.
  CWnd* target = g_capture && g_capture != this && g_capture->hwnd_ ? g_capture : this;
  const QPoint global = Clamped(m->globalPosition().toPoint());
  // A child window that answers HTTRANSPARENT lets the mouse through to its parent.
  if (!g_capture) {
    // Hit tests use screen coordinates, so the same point serves each parent on the way up.
    const LPARAM at = MAKELPARAM(global.x(), global.y());
    while ((target->GetStyle() & WS_CHILD) && target->GetParent() && target->GetParent()->hwnd_ &&
           int(target->SendMessage(WM_NCHITTEST, 0, at)) == HTTRANSPARENT)
      target = target->GetParent();
  }
  // A running size or move loop sees the mouse before the window's handlers do.
  if (g_size_move.window == target &&
      target->TrackSizeMove(MouseMessage(event->type(), m->button()), {global.x(), global.y()}))
    return true;
  // A left press on a window without a frame host asks where it is: the sizing codes and the
  // caption start the size and move loop.
  if (!g_capture && event->type() == QEvent::MouseButtonPress && m->button() == Qt::LeftButton &&
      !target->host_) {
    const LPARAM at = MAKELPARAM(global.x(), global.y());
    const HWND hwnd = target->hwnd_;
    const int hit = int(target->SendMessage(WM_NCHITTEST, 0, at));
    if (!FromHandle(hwnd)) return true;
    if (hit == HTCAPTION || (hit >= HTLEFT && hit <= HTBOTTOMRIGHT)) {
      g_cursor_target = target;
      // The low word says where the pointer is and the high word which mouse message is the cause,
      // so the cursor fits the edge about to be dragged.
      target->SendMessage(WM_SETCURSOR, hwnd, MAKELPARAM(hit, int(WM_NCLBUTTONDOWN)));
      if (FromHandle(hwnd)) target->SendMessage(WM_NCLBUTTONDOWN, WPARAM(hit), at);
      return true;
    }
  }
  // With a capture the point may lie outside the client area and even be negative.
  const QPoint local = target->widget_->mapFromGlobal(global);
  MSG msg{target->hwnd_, MouseMessage(event->type(), m->button()),
          MouseKeys(m->buttons(), m->modifiers()), MAKELPARAM(local.x(), local.y()),
          {global.x(), global.y()}};
  const HWND hwnd = target->hwnd_;
  // No cursor is asked for during a capture or on a release; the window keeps the one it has.
  if (!g_capture && msg.message != WM_LBUTTONUP && msg.message != WM_RBUTTONUP &&
      msg.message != WM_MBUTTONUP) {
    g_cursor_target = target;
    target->SendMessage(WM_SETCURSOR, hwnd, MAKELPARAM(HTCLIENT, int(msg.message)));
    if (!FromHandle(hwnd)) return true;
  }
  if (target->WalkPreTranslate(&msg)) return true;
  // The Qt event belongs to this widget. When the message goes to another window no event is
  // passed, or that window's Qt class would handle an event with foreign coordinates.
  Current current{msg.message, msg.wParam, msg.lParam, target == this ? event : nullptr, false};
  Current* outer = std::exchange(target->current_, &current);
  target->WindowProc(msg.message, msg.wParam, msg.lParam);
  // The record is put back only in a window that still exists.
  if (FromHandle(hwnd) == target) target->current_ = outer;
  else return true;
  // Stands in for the Leave event, which does not count during a capture.
  if (msg.message == WM_MOUSEMOVE && target->tracking_leave_ &&
      !target->widget_->rect().contains(local)) {
    target->tracking_leave_ = false;
    target->SendMessage(WM_MOUSELEAVE);
  }
  event->accept();
  return true;
}

// A mouse event in the frame host's margin: the client's message while a window holds the
// capture, else the non-client message of the hit code.
bool CWnd::DeliverHostMouse(QEvent* event) {
  auto* m = static_cast<QMouseEvent*>(event);
  event->accept();
  const QPoint global = Clamped(m->globalPosition().toPoint());
  if (g_capture && g_capture->hwnd_) {
    CWnd* target = g_capture;
    const QPoint local = target->widget_->mapFromGlobal(global);
    // Sent without PreTranslateMessage and without a Qt event; the point is in the capturing
    // window's client coordinates.
    target->SendMessage(MouseMessage(event->type(), m->button()), MouseKeys(m->buttons(), m->modifiers()),
                        MAKELPARAM(local.x(), local.y()));
    return true;
  }
  if (!hwnd_) return true;
  const LPARAM at = MAKELPARAM(global.x(), global.y());
  const HWND hwnd = hwnd_;
  const int hit = int(SendMessage(WM_NCHITTEST, 0, at));
  const bool right = m->button() == Qt::RightButton;
  UINT message = WM_NCMOUSEMOVE;
  switch (event->type()) {
    case QEvent::MouseButtonPress: message = right ? WM_NCRBUTTONDOWN : WM_NCLBUTTONDOWN; break;
    case QEvent::MouseButtonRelease: message = right ? WM_NCRBUTTONUP : WM_NCLBUTTONUP; break;
    // The second right press counts as a press, so just the left button has a non-client double
    // click.
    case QEvent::MouseButtonDblClick: message = right ? WM_NCRBUTTONDOWN : WM_NCLBUTTONDBLCLK; break;
    default: break;
  }
  if (message != WM_NCLBUTTONUP && message != WM_NCRBUTTONUP) {
    g_cursor_target = this;
    SendMessage(WM_SETCURSOR, hwnd, MAKELPARAM(hit, int(message)));
    if (!FromHandle(hwnd)) return true;
  }
  // Non-client messages carry the hit code in wParam and the screen point in lParam.
  SendMessage(message, WPARAM(hit), at);
  return true;
}

// ---- the size and move loop of child windows -------------------------------------------------

bool CWnd::InSizeMove() const { return g_size_move.window == this; }

void CWnd::BeginSizeMove(int hit, CPoint screen) {
  // One loop at a time; a second start is ignored. Nothing waits here: the state is stored, and
  // the mouse events that follow reach TrackSizeMove through DeliverMouse until the left button is
  // released.
  if (g_size_move.window) return;
  g_size_move.window = this;
  g_size_move.hit = hit;
  g_size_move.start = screen;
  GetWindowRect(&g_size_move.rect);
  // The pointer soon leaves the window when an edge is dragged, and the capture keeps its moves
  // coming here.
  SetCapture();
  SendMessage(WM_ENTERSIZEMOVE);
}

bool CWnd::TrackSizeMove(UINT message, CPoint screen) {
  if (message == WM_LBUTTONUP) {
    // Ended before the messages go out, so InSizeMove is already false in the handlers of
    // WM_CAPTURECHANGED and WM_EXITSIZEMOVE.
    g_size_move.window = nullptr;
    if (g_capture == this) ReleaseCapture();
    SendMessage(WM_EXITSIZEMOVE);
    return true;
  }
  // Other mouse messages are swallowed while the loop runs.
  if (message != WM_MOUSEMOVE) return true;
  const int dx = screen.x - g_size_move.start.x, dy = screen.y - g_size_move.start.y;
  const int hit = g_size_move.hit;
  // Worked out from the rectangle at the start and the whole distance, not from the last step. An
  // edge stopped by the minimum size therefore meets the pointer again on the way back.
  CRect r = g_size_move.rect;
  const HWND hwnd = hwnd_;
  const bool move = hit == HTCAPTION;
  if (move) {
    r.OffsetRect(dx, dy);
    SendMessage(WM_MOVING, WMSZ_TOPLEFT, LPARAM(&r));
  } else {
    const bool left = hit == HTLEFT || hit == HTTOPLEFT || hit == HTBOTTOMLEFT;
    const bool right = hit == HTRIGHT || hit == HTTOPRIGHT || hit == HTBOTTOMRIGHT;
    const bool top = hit == HTTOP || hit == HTTOPLEFT || hit == HTTOPRIGHT;
    const bool bottom = hit == HTBOTTOM || hit == HTBOTTOMLEFT || hit == HTBOTTOMRIGHT;
    MINMAXINFO info;
    // Used unless the handler of WM_GETMINMAXINFO puts in its own limits.
    info.ptMinTrackSize = {1, 1};
    info.ptMaxTrackSize = {1 << 15, 1 << 15};
    SendMessage(WM_GETMINMAXINFO, 0, LPARAM(&info));
    if (!FromHandle(hwnd)) return true;
    const int min_w = std::max(info.ptMinTrackSize.x, 0), min_h = std::max(info.ptMinTrackSize.y, 0);
    // The opposite edge stays where it is. For a window from 100 to 300 with a minimum width of
    // 80, a drag of 150 to the right takes the left edge to 220 and not to 250.
    if (left) r.left = std::min(r.left + dx, r.right - min_w);
    if (right) r.right = std::max(r.right + dx, r.left + min_w);
    if (top) r.top = std::min(r.top + dy, r.bottom - min_h);
    if (bottom) r.bottom = std::max(r.bottom + dy, r.top + min_h);
    // The sizing codes run in the same order as the hit codes, nine lower: HTLEFT, 10, becomes 1.
    // The handler may change the rectangle, and the changed one is used.
    SendMessage(WM_SIZING, UINT(hit - 9), LPARAM(&r));
  }
  if (!FromHandle(hwnd)) return true;
  CRect current;
  GetWindowRect(&current);
  // A move that changes nothing, for example against the minimum size, causes no further messages.
  if (current == r) return true;
  // A top-level window's place is on the screen (its parent is its owner).
  if (CWnd* parent = GetParent(); parent && (GetStyle() & WS_CHILD)) parent->ScreenToClient(&r);
  if (move) SetWindowPos(nullptr, r.left, r.top, 0, 0, SWP_NOSIZE);
  else SetWindowPos(nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
  return true;
}

// ---- default handlers -----------------------------------------------------------------------

LRESULT CWnd::OnNcHitTest(CPoint) { return Default(); }
// These base handlers pass the message to Default, so a derived class that overrides one must call
// Default itself if it still wants the standard behaviour.
void CWnd::OnSizing(UINT, CRect*) { Default(); }
void CWnd::OnMoving(UINT, CRect*) { Default(); }
void CWnd::OnGetMinMaxInfo(MINMAXINFO*) { Default(); }
void CWnd::OnExitSizeMove() { Default(); }

// Default gives 0 unless the control class answers otherwise, and CreateEx goes on; -1 would
// cancel the window.
int CWnd::OnCreate() { return int(Default()); }
void CWnd::OnDestroy() { Default(); }
void CWnd::OnClose() { Default(); }
void CWnd::OnPaint(CDC&) { Default(); }
BOOL CWnd::OnEraseBkgnd(CDC&) { return BOOL(Default()); }
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnMove(int, int) { Default(); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnRButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnMButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnMButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
BOOL CWnd::OnMouseWheel(UINT, short, CPoint) { return BOOL(Default()); }
LRESULT CWnd::OnMouseLeave(WPARAM, LPARAM) { return Default(); }
BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT) { return BOOL(Default()); }
void CWnd::OnTimer(uintptr_t) { Default(); }
void CWnd::OnCaptureChanged(CWnd*) { Default(); }
void CWnd::OnCancelMode() { Default(); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
void CWnd::OnActivate(UINT, CWnd*, BOOL) { Default(); }
void CWnd::OnEnable(BOOL) { Default(); }
void CWnd::OnShowWindow(BOOL, UINT) { Default(); }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnKeyUp(UINT, UINT, UINT) { Default(); }
void CWnd::OnChar(UINT, UINT, UINT) { Default(); }
// FALSE means not taken; Dispatch then runs the default processing.
BOOL CWnd::OnCommand(WPARAM, LPARAM) { return FALSE; }
void CWnd::OnSysColorChange() { Default(); }
CBrush* CWnd::CtlColor(CDC*, UINT) { return nullptr; }
// A hook for derived classes, called once the handle is gone.
void CWnd::PostNcDestroy() {}

}  // namespace vx::ui
