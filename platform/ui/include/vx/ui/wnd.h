// Windows: the CWnd mix-in and its binding to a Qt widget.
//
// A window class derives from Window<QtBase> (QtBase is QWidget or a Qt control): the Qt side
// gives it a widget, the CWnd side keeps what the suite's code expects of a window: a control
// id, a class name and style bits, a window registry id as its handle, messages sent and posted
// to WindowProc, handlers with the designed names, timers by id, mouse capture and a window
// region. Qt events become the window messages the handlers expect (mouse keys as MK_ flags,
// points in client coordinates); messages a handler does not take go to DefWindowProc, which
// hands a translated Qt event back to the Qt class.
//
// Threads: a window belongs to the UI thread. SendMessage works on that thread only (from any
// other it is refused and returns 0); PostMessage works from any thread through the registry and
// is refused (false) once the window is destroyed.
//
// Lifetime: a window object must not outlive its parent's widget; as a member of its parent's
// class or owned by Qt's parent-child tree it is safe.
#pragma once

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "vx/ui/gdi.h"
#include "vx/ui/win_types.h"

class QEvent;

namespace vx { class VideoPresenter; }

namespace vx::ui {

class CWnd;
class QtPoster;
class NcHost;
struct DialogItem;

struct MSG {
  HWND hwnd = 0;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  CPoint pt;  // cursor in screen coordinates
};

using HCURSOR = int;
enum : int { IDC_ARROW = 32512, IDC_IBEAM = 32513, IDC_WAIT = 32514, IDC_CROSS = 32515,
             IDC_SIZEWE = 32644, IDC_SIZENS = 32645, IDC_SIZEALL = 32646, IDC_NO = 32648,
             IDC_HAND = 32649 };
HCURSOR LoadStandardCursor(int idc);
// A cursor of the program's resources: the "GROUP_CURSOR" directory and its 32 x 32 image (else
// its first) in "CURSOR", each image its hot spot (two u16) and a DIB of colour rows, then mask
// rows (height twice the cursor's). Loaded once, the same handle after; IDC_ARROW when it is
// missing or does not read.
HCURSOR LoadCursor(u32 resource_id);
// A loaded resource cursor's picture (ARGB: see-through where the mask is set and the colour is
// black, black where the screen would be inverted) and its hot spot; false for any other handle.
bool GetCursorImage(HCURSOR cursor, QImage* image, CPoint* hot);
// Sets the cursor of the window whose WM_SETCURSOR is being handled; returns the previous one.
HCURSOR SetCursor(HCURSOR cursor);

// Confines the reported mouse positions to the rectangle (screen coordinates); null lifts it.
BOOL ClipCursor(const CRect* rect);
// Milliseconds of the timers' clock (the test clock while tests use it), as GetTickCount.
u32 GetTickCount();
BOOL GetClipCursor(CRect* rect);
CPoint GetCursorPos();

enum : int { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOW = 5, SW_SHOWNA = 8, SW_MINIMIZE = 6,
             SW_MAXIMIZE = 3, SW_RESTORE = 9 };
enum : UINT { SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2 };
enum : UINT { RDW_INVALIDATE = 0x1, RDW_ERASE = 0x4, RDW_UPDATENOW = 0x100 };

struct TRACKMOUSEEVENT {
  u32 dwFlags = 0;
  HWND hwndTrack = 0;
};
BOOL TrackMouseEvent(const TRACKMOUSEEVENT& e);

class CWnd {
 public:
  CWnd();
  virtual ~CWnd();
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  // The widget of this window (set by Window<QtBase>).
  QWidget* GetWidget() const { return widget_; }
  HWND GetSafeHwnd() const { return hwnd_; }
  HWND m_hWnd() const { return hwnd_; }
  static CWnd* FromHandle(HWND hwnd);
  static CWnd* FromWidget(const QWidget* widget);

  // Creates the window: class name, text, style, rectangle in the parent's client coordinates,
  // parent (null: a top-level window) and control id. Registers it, then sends WM_CREATE.
  virtual BOOL CreateEx(u32 ex_style, const std::u16string& class_name,
                        const std::u16string& text, u32 style, const CRect& rect, CWnd* parent,
                        int id);
  BOOL Create(const std::u16string& class_name, const std::u16string& text, u32 style,
              const CRect& rect, CWnd* parent, int id) {
    return CreateEx(0, class_name, text, style, rect, parent, id);
  }
  // Creates the window as a dialog template's control at rect (client coordinates of the
  // parent). Controls override it to set themselves up from the item (a button's
  // PreSubclassWindow, an edit's styles) as subclassing would.
  virtual BOOL CreateDlgItem(const DialogItem& item, const CRect& rect, CWnd* parent);
  // Called once the window exists and before it is shown (subclassing).
  virtual void PreSubclassWindow() {}
  // Takes the place of the parent's control of the id: that window is destroyed and this one
  // made in its place (class name, styles, text, rectangle, font, child order) through
  // CreateDlgItem. FALSE when there is no such control or this window exists already.
  BOOL SubclassDlgItem(int id, CWnd* parent);
  // The same for a given child window (controls sharing an id, windows made by code).
  BOOL SubclassWindow(CWnd* old);
  // Sends WM_DESTROY, hides the widget, unregisters it and kills its timers; the object lives on.
  virtual BOOL DestroyWindow();
  bool IsCreated() const { return hwnd_ != 0; }

  // The non-client area of a top-level window: the widths of its frame on each side (left,
  // top, right, bottom). When not empty the window is shown in a frameless host window of that
  // frame: the widget is the client area at (left, top) of the host, so client coordinates stay
  // as they are, and the host turns its own painting, mouse and close events into WM_NCPAINT
  // (lParam: a CDC in window coordinates), WM_NCHITTEST, the WM_NC mouse messages and WM_CLOSE.
  virtual CRect NonClientMargins(u32 style) const { return {}; }
  // The host when there is one, else the widget: what is shown, moved and maximised.
  QWidget* FrameWidget() const;
  bool HasFrameHost() const { return host_ != nullptr; }
  // Repaints the non-client area (the host); nothing without a host.
  void RedrawNonClient();

  int GetDlgCtrlID() const { return id_; }
  void SetDlgCtrlID(int id) { id_ = id; }
  const std::u16string& GetClassName() const { return class_name_; }
  void SetClassName(std::u16string name) { class_name_ = std::move(name); }
  u32 GetStyle() const { return style_; }
  u32 GetExStyle() const { return ex_style_; }
  BOOL ModifyStyle(u32 remove, u32 add, UINT flags = 0);
  BOOL ModifyStyleEx(u32 remove, u32 add, UINT flags = 0);

  CWnd* GetParent() const;
  // Makes a child window a child of another window, at the same place in it; the old parent.
  CWnd* SetParent(CWnd* parent);
  CWnd* GetDlgItem(int id) const;
  // Children in creation order (the Z order of the window system).
  std::vector<CWnd*> GetChildren() const;

  // Places the window; WM_WINDOWPOSCHANGING first shows the window the place (and the flags), which
  // it may change. SWP_NOMOVE and SWP_NOSIZE keep the position or the size, SWP_NOREDRAW leaves
  // the repaint out; the z-order is never changed (insert_after is taken for SWP_NOZORDER).
  BOOL SetWindowPos(const CWnd* insert_after, int x, int y, int cx, int cy, UINT flags);
  // SetWindowPos with SWP_NOZORDER | SWP_NOACTIVATE (and SWP_NOREDRAW without repaint).
  void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
  void MoveWindow(const CRect& rect, BOOL repaint = TRUE) {
    MoveWindow(rect.left, rect.top, rect.Width(), rect.Height(), repaint);
  }
  void GetClientRect(CRect* rect) const;
  // Screen coordinates (the host's rectangle for a window with a frame host).
  void GetWindowRect(CRect* rect) const;
  // A top-level window centred over its owner's top-level window (or `over` when given), or
  // on the screen when there is none or it is hidden; kept inside the screen's work area.
  void CenterWindow(CWnd* over = nullptr);
  void ScreenToClient(CPoint* p) const;
  void ScreenToClient(CRect* r) const;
  void ClientToScreen(CPoint* p) const;
  void ClientToScreen(CRect* r) const;
  BOOL ShowWindow(int command);
  BOOL IsWindowVisible() const;
  BOOL EnableWindow(BOOL enable = TRUE);
  BOOL IsWindowEnabled() const;
  BOOL IsZoomed() const;
  BOOL IsIconic() const;
  void SetWindowText(const std::u16string& text);
  std::u16string GetWindowText() const;
  // The window's icons (WM_SETICON, WM_GETICON with ICON_SMALL 0 or ICON_BIG 1).
  void SetIcon(const QImage& icon, BOOL big);
  const QImage* GetIcon(BOOL big) const;
  // WM_SETFONT and WM_GETFONT: the window keeps the caller's font, not a copy; none (null) by
  // default, a dialog's template font for a dialog.
  void SetFont(CFont* font, BOOL redraw = TRUE);
  CFont* GetFont() const { return font_; }
  // WM_SETREDRAW: FALSE freezes the window's drawing while it changes in many steps; TRUE
  // draws again, once.
  void SetRedraw(BOOL redraw = TRUE);
  void Invalidate(BOOL erase = TRUE);
  void InvalidateRect(const CRect* rect, BOOL erase = TRUE);
  void UpdateWindow();
  BOOL RedrawWindow(const CRect* rect = nullptr, UINT flags = RDW_INVALIDATE);
  // The window takes the region (a copy); null removes it. Children are masked with it; a
  // top-level window's region is real on X11 and kept as a value where the platform has none.
  int SetWindowRgn(const CRgn* rgn, BOOL redraw);
  bool HasWindowRgn() const { return has_region_; }
  const QRegion& WindowRgn() const { return region_; }
  CWnd* SetFocus();
  static CWnd* GetFocus();

  LRESULT SendMessage(UINT message, WPARAM wparam = 0, LPARAM lparam = 0);
  BOOL PostMessage(UINT message, WPARAM wparam = 0, LPARAM lparam = 0);
  virtual LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT DefWindowProc(UINT message, WPARAM wparam, LPARAM lparam);
  // Default handling of the message being handled.
  LRESULT Default();
  // Called for every mouse and key message before it is handled, from the target window up to
  // its top-level window; TRUE stops the message. The message may be changed.
  virtual BOOL PreTranslateMessage(MSG* msg);

  // Timers fire WM_TIMER; an id already set is replaced. Intervals under 10 ms count as 10.
  uintptr_t SetTimer(uintptr_t id, UINT elapse_ms);
  BOOL KillTimer(uintptr_t id);

  CWnd* SetCapture();
  static BOOL ReleaseCapture();
  static CWnd* GetCapture();

  // The brush the default WM_ERASEBKGND fills with; null (the default) erases nothing.
  void SetBackgroundBrush(const CBrush* brush) { background_ = brush; }

  // The cursor set while the pointer is over the window (tests read it).
  HCURSOR CurrentCursor() const { return cursor_; }
  // Shows the cursor over the window now, outside WM_SETCURSOR (a drag's feedback).
  void SetCursorNow(HCURSOR cursor);

  // ---- handlers: each default calls Default() -----------------------------------------------
  virtual int OnCreate();
  virtual void OnDestroy();
  virtual void OnClose();
  virtual void OnPaint(CDC& dc);
  virtual BOOL OnEraseBkgnd(CDC& dc);
  virtual void OnSize(UINT type, int cx, int cy);
  virtual void OnMove(int x, int y);
  virtual void OnLButtonDown(UINT flags, CPoint point);
  virtual void OnLButtonUp(UINT flags, CPoint point);
  virtual void OnLButtonDblClk(UINT flags, CPoint point);
  virtual void OnRButtonDown(UINT flags, CPoint point);
  virtual void OnRButtonUp(UINT flags, CPoint point);
  virtual void OnRButtonDblClk(UINT flags, CPoint point);
  virtual void OnMButtonDown(UINT flags, CPoint point);
  virtual void OnMButtonUp(UINT flags, CPoint point);
  virtual void OnMouseMove(UINT flags, CPoint point);
  virtual BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
  virtual LRESULT OnMouseLeave(WPARAM wparam, LPARAM lparam);
  virtual BOOL OnSetCursor(CWnd* wnd, UINT hit_test, UINT message);
  virtual void OnTimer(uintptr_t id);
  virtual void OnCaptureChanged(CWnd* wnd);
  virtual void OnCancelMode();
  virtual void OnSetFocus(CWnd* old);
  virtual void OnKillFocus(CWnd* next);
  virtual void OnActivate(UINT state, CWnd* other, BOOL minimized);
  virtual void OnEnable(BOOL enable);
  virtual void OnShowWindow(BOOL show, UINT status);
  virtual void OnKeyDown(UINT key, UINT repeat, UINT flags);
  virtual void OnKeyUp(UINT key, UINT repeat, UINT flags);
  virtual void OnChar(UINT ch, UINT repeat, UINT flags);
  virtual BOOL OnCommand(WPARAM wparam, LPARAM lparam);
  virtual void OnSysColorChange();
  // The size and move loop of a child window, and of a top-level window without a frame host
  // (one that draws its own caption): a left press whose WM_NCHITTEST gives a sizing code (HTLEFT
  // to HTBOTTOMRIGHT) or HTCAPTION, or a WM_NCLBUTTONDOWN of such a code sent to the window,
  // starts it (WM_ENTERSIZEMOVE). Every mouse move proposes the new window rectangle (screen
  // coordinates) to OnSizing or OnMoving, which may change it; a size keeps the minimum track
  // size of OnGetMinMaxInfo. The window then goes there by SetWindowPos: a move with SWP_NOSIZE
  // as its only flag, a size with SWP_NOZORDER | SWP_NOACTIVATE. The release ends it
  // (WM_EXITSIZEMOVE). A window with a frame host is moved by the window system.
  virtual LRESULT OnNcHitTest(CPoint point);
  virtual void OnSizing(UINT edge, CRect* rect);
  virtual void OnMoving(UINT edge, CRect* rect);
  virtual void OnGetMinMaxInfo(MINMAXINFO* info);
  virtual void OnExitSizeMove();
  bool InSizeMove() const;
  // The reflected colour message of a control (WM_CTLCOLOR...): it may set the DC's colours
  // and background mode; the brush returned fills the background (NullBrush: none), null leaves
  // the control's own look.
  virtual CBrush* CtlColor(CDC* dc, UINT ctl_type);
  // After the window is destroyed; a window that deletes itself does it here.
  virtual void PostNcDestroy();

  // ---- used by Window<QtBase> ---------------------------------------------------------------
  // Handles a Qt event as window messages; false lets the Qt class handle it.
  bool HandleQtEvent(QEvent* event);
  virtual bool QtBaseEvent(QEvent* event) = 0;
  // Makes the presenter registered with the window (video windows); none by default.
  virtual std::shared_ptr<VideoPresenter> MakePresenter() { return nullptr; }

 protected:
  void BindWidget(QWidget* widget) { widget_ = widget; }
  // Takes the widget out of its host and deletes the host (before the widget is destroyed).
  void DropFrameHost();
  void ReleaseWindow();  // the part of destruction every window needs
  // Shows the window text on the widget (a top-level window's title by default); controls
  // over Qt widgets show it their way. The text itself is kept by DefWindowProc(WM_SETTEXT).
  virtual void ApplyText(const std::u16string& text);
  // The window class's own procedure (a button's, an edit's): what DefWindowProc does first for
  // a message the class handles; handled false passes the message on.
  virtual LRESULT ClassProc(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) {
    *handled = false;
    return 0;
  }
  std::u16string text_;
  // The font WM_GETFONT answers, leaving the widget's own font as it is (a dialog's template
  // font, already on the widget).
  void KeepFont(CFont* font) { font_ = font; }

 private:
  friend class WindowMessageSink;
  LRESULT Dispatch(UINT message, WPARAM wparam, LPARAM lparam, bool* handled);
  bool DeliverMouse(QEvent* event);
  LRESULT Deliver(const MSG& msg);
  bool WalkPreTranslate(MSG* msg);

  friend class NcHost;
  bool DeliverHostMouse(QEvent* event);
  void BeginSizeMove(int hit, CPoint screen);
  bool TrackSizeMove(UINT message, CPoint screen);
  QWidget* widget_ = nullptr;
  NcHost* host_ = nullptr;
  CRect margins_;
  HWND hwnd_ = 0;
  std::shared_ptr<QtPoster> poster_;
  int id_ = 0;
  std::u16string class_name_;
  u32 style_ = 0, ex_style_ = 0;
  CFont* font_ = nullptr;
  const CBrush* background_ = nullptr;
  QImage icons_[2];
  bool has_region_ = false;
  QRegion region_;
  bool destroyed_ = false;
  bool tracking_leave_ = false;
  HCURSOR cursor_ = IDC_ARROW;
  // The message being handled and its Qt event, for Default().
  struct Current {
    UINT message = 0;
    WPARAM wparam = 0;
    LPARAM lparam = 0;
    QEvent* event = nullptr;
    bool defaulted = false;
  };
  Current* current_ = nullptr;
  friend BOOL TrackMouseEvent(const TRACKMOUSEEVENT& e);
  friend HCURSOR SetCursor(HCURSOR cursor);
};

// Binds a Qt widget class to CWnd.
template <class QtBase = QWidget>
class Window : public QtBase, public CWnd {
 public:
  Window() {
    BindWidget(this);
    this->setAttribute(Qt::WA_NoSystemBackground, false);
    this->setMouseTracking(true);
  }
  ~Window() override {
    ReleaseWindow();
    DropFrameHost();
  }

  bool QtBaseEvent(QEvent* event) override { return QtBase::event(event); }

 protected:
  bool event(QEvent* event) override { return HandleQtEvent(event) || QtBase::event(event); }
};

// ---- timers on a test clock -----------------------------------------------------------------
namespace testing {
// From now on timers run on a clock that only AdvanceTimers moves (set before windows start
// timers); false goes back to real time.
void UseTestTimerClock(bool on);
// Moves the test clock by ms, firing every timer that falls due on the way, in order of time
// (timers due at the same moment in the order they were set).
void AdvanceTimers(UINT ms);
// Timers set and not killed.
int ActiveTimerCount();
}  // namespace testing

}  // namespace vx::ui
