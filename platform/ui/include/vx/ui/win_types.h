// The window system's value types, numbers and flags, as the suite's windows use them.
//
// Rectangles keep the window system's rule: right and bottom are exclusive, so a rectangle
// (0, 0, 10, 10) covers 10 x 10 pixels. Colours are COLORREF values 0x00BBGGRR.
#pragma once

#include <algorithm>
#include <cstdint>

#include "vx/types.h"

namespace vx::ui {

using UINT = std::uint32_t;
using BOOL = int;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using COLORREF = std::uint32_t;
using HWND = std::uintptr_t;  // a window registry id (vx::WindowId); 0 is no window
#ifndef TRUE
inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
#endif

constexpr COLORREF RGB(int r, int g, int b) {
  return COLORREF(r & 0xFF) | (COLORREF(g & 0xFF) << 8) | (COLORREF(b & 0xFF) << 16);
}
constexpr int GetRValue(COLORREF c) { return int(c & 0xFF); }
constexpr int GetGValue(COLORREF c) { return int((c >> 8) & 0xFF); }
constexpr int GetBValue(COLORREF c) { return int((c >> 16) & 0xFF); }
constexpr COLORREF kInvalidColor = 0xFFFFFFFF;

constexpr WPARAM MAKEWPARAM(int lo, int hi) { return WPARAM(u16(lo)) | (WPARAM(u16(hi)) << 16); }
constexpr LPARAM MAKELPARAM(int lo, int hi) {
  return LPARAM(u32(u16(lo)) | (u32(u16(hi)) << 16));
}
constexpr int LOWORD(std::uintptr_t v) { return int(v & 0xFFFF); }
constexpr int HIWORD(std::uintptr_t v) { return int((v >> 16) & 0xFFFF); }
// Signed coordinates packed in an lParam.
constexpr int GET_X_LPARAM(LPARAM v) { return int(i16(u16(v & 0xFFFF))); }
constexpr int GET_Y_LPARAM(LPARAM v) { return int(i16(u16((v >> 16) & 0xFFFF))); }

struct CSize {
  int cx = 0, cy = 0;
  constexpr CSize() = default;
  constexpr CSize(int x, int y) : cx(x), cy(y) {}
  friend constexpr bool operator==(const CSize&, const CSize&) = default;
};

struct CPoint {
  int x = 0, y = 0;
  constexpr CPoint() = default;
  constexpr CPoint(int px, int py) : x(px), y(py) {}
  constexpr void Offset(int dx, int dy) { x += dx, y += dy; }
  friend constexpr bool operator==(const CPoint&, const CPoint&) = default;
};

struct CRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  constexpr CRect() = default;
  constexpr CRect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
  constexpr CRect(CPoint p, CSize s) : left(p.x), top(p.y), right(p.x + s.cx), bottom(p.y + s.cy) {}
  constexpr int Width() const { return right - left; }
  constexpr int Height() const { return bottom - top; }
  constexpr CSize Size() const { return {Width(), Height()}; }
  constexpr CPoint TopLeft() const { return {left, top}; }
  constexpr CPoint BottomRight() const { return {right, bottom}; }
  constexpr CPoint CenterPoint() const { return {(left + right) / 2, (top + bottom) / 2}; }
  constexpr bool IsRectEmpty() const { return right <= left || bottom <= top; }
  constexpr bool PtInRect(CPoint p) const {
    return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
  }
  constexpr void SetRect(int l, int t, int r, int b) { left = l, top = t, right = r, bottom = b; }
  constexpr void SetRectEmpty() { left = top = right = bottom = 0; }
  constexpr void OffsetRect(int dx, int dy) { left += dx, right += dx, top += dy, bottom += dy; }
  constexpr void OffsetRect(CPoint p) { OffsetRect(p.x, p.y); }
  constexpr void InflateRect(int dx, int dy) { left -= dx, right += dx, top -= dy, bottom += dy; }
  constexpr void DeflateRect(int dx, int dy) { InflateRect(-dx, -dy); }
  constexpr void DeflateRect(int l, int t, int r, int b) { left += l, top += t, right -= r, bottom -= b; }
  constexpr void MoveToXY(int x, int y) { OffsetRect(x - left, y - top); }
  // Empty (all zero) when the two do not overlap; false then.
  constexpr bool IntersectRect(const CRect& a, const CRect& b) {
    *this = {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
             std::min(a.bottom, b.bottom)};
    if (IsRectEmpty()) SetRectEmpty();
    return !IsRectEmpty();
  }
  constexpr void NormalizeRect() {
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
  }
  friend constexpr bool operator==(const CRect&, const CRect&) = default;
};

// Messages.
enum : UINT {
  WM_NULL = 0x0000, WM_CREATE = 0x0001, WM_DESTROY = 0x0002, WM_MOVE = 0x0003, WM_SIZE = 0x0005,
  WM_ACTIVATE = 0x0006, WM_SETFOCUS = 0x0007, WM_KILLFOCUS = 0x0008, WM_ENABLE = 0x000A,
  WM_SETTEXT = 0x000C, WM_GETTEXT = 0x000D, WM_PAINT = 0x000F, WM_CLOSE = 0x0010,
  WM_ERASEBKGND = 0x0014, WM_SYSCOLORCHANGE = 0x0015, WM_SHOWWINDOW = 0x0018,
  WM_ACTIVATEAPP = 0x001C, WM_CANCELMODE = 0x001F, WM_SETCURSOR = 0x0020, WM_QUERYDRAGICON = 0x0037,
  WM_DRAWITEM = 0x002B, WM_SETFONT = 0x0030, WM_GETFONT = 0x0031, WM_NOTIFY = 0x004E,
  WM_GETICON = 0x007F, WM_SETICON = 0x0080, WM_NCHITTEST = 0x0084, WM_NCPAINT = 0x0085,
  WM_NCACTIVATE = 0x0086, WM_GETDLGCODE = 0x0087, WM_NCMOUSEMOVE = 0x00A0,
  WM_NCLBUTTONDOWN = 0x00A1, WM_NCLBUTTONUP = 0x00A2, WM_NCRBUTTONDOWN = 0x00A4,
  WM_NCRBUTTONUP = 0x00A5, BM_GETCHECK = 0x00F0, BM_SETCHECK = 0x00F1, BM_GETSTATE = 0x00F2,
  BM_SETSTATE = 0x00F3, BM_SETSTYLE = 0x00F4, BM_CLICK = 0x00F5, BM_GETIMAGE = 0x00F6,
  BM_SETIMAGE = 0x00F7, WM_KEYDOWN = 0x0100, WM_KEYUP = 0x0101, WM_CHAR = 0x0102,
  WM_SYSKEYDOWN = 0x0104, WM_INITDIALOG = 0x0110, WM_COMMAND = 0x0111,
  WM_SYSCOMMAND = 0x0112, WM_TIMER = 0x0113, WM_HSCROLL = 0x0114, WM_VSCROLL = 0x0115,
  WM_INITMENUPOPUP = 0x0117, WM_CTLCOLORSTATIC = 0x0138, WM_MOUSEMOVE = 0x0200,
  WM_LBUTTONDOWN = 0x0201, WM_LBUTTONUP = 0x0202, WM_LBUTTONDBLCLK = 0x0203,
  WM_RBUTTONDOWN = 0x0204, WM_RBUTTONUP = 0x0205, WM_RBUTTONDBLCLK = 0x0206,
  WM_MBUTTONDOWN = 0x0207, WM_MBUTTONUP = 0x0208, WM_MOUSEWHEEL = 0x020A,
  WM_CAPTURECHANGED = 0x0215, WM_SIZING = 0x0214, WM_MOVING = 0x0216, WM_ENTERSIZEMOVE = 0x0231,
  WM_EXITSIZEMOVE = 0x0232, WM_GETMINMAXINFO = 0x0024, WM_WINDOWPOSCHANGING = 0x0046, WM_NCMOUSELEAVE = 0x02A2, WM_MOUSELEAVE = 0x02A3,
  WM_NCLBUTTONDBLCLK = 0x00A3, WM_CTLCOLOREDIT = 0x0133, WM_CTLCOLORLISTBOX = 0x0134,
  WM_CTLCOLORBTN = 0x0135, WM_USER = 0x0400,
  // Combo box, list box, progress bar, slider, tab control and tool-tip messages.
  CB_GETCOUNT = 0x0146, CB_GETCURSEL = 0x0147, CB_ADDSTRING = 0x0143, CB_SETCURSEL = 0x014E,
  CB_RESETCONTENT = 0x014B, LB_ADDSTRING = 0x0180, LB_GETCOUNT = 0x018B,
  PBM_SETPOS = WM_USER + 2, PBM_SETRANGE32 = WM_USER + 6, PBM_GETRANGE = WM_USER + 7,
  PBM_GETPOS = WM_USER + 8,
  TBM_GETPOS = WM_USER, TBM_SETPOS = WM_USER + 5, TBM_SETRANGEMIN = WM_USER + 7,
  TBM_SETRANGEMAX = WM_USER + 8, TBM_GETRANGEMIN = WM_USER + 1, TBM_GETRANGEMAX = WM_USER + 2,
  TBM_SETTICFREQ = WM_USER + 20,
  TCM_GETITEMCOUNT = 0x1304, TCM_GETITEM = 0x133C, TCM_SETITEM = 0x133D, TCM_INSERTITEM = 0x133E,
  TCM_DELETEITEM = 0x1308, TCM_DELETEALLITEMS = 0x1309, TCM_GETITEMRECT = 0x130A,
  TCM_GETCURSEL = 0x130B, TCM_SETCURSEL = 0x130C, TCM_SETITEMSIZE = 0x1329,
  TTM_ADDTOOLW = WM_USER + 50,
};

// Virtual keys.
enum : UINT { VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11,
              VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27,
              VK_DOWN = 0x28 };

// Mouse key flags of the mouse messages' wParam.
inline constexpr UINT MK_LBUTTON = 0x01, MK_RBUTTON = 0x02, MK_SHIFT = 0x04, MK_CONTROL = 0x08,
                      MK_MBUTTON = 0x10;

// Window styles: plain words, so that they mix with each other and with 0 in any expression.
inline constexpr u32
  WS_OVERLAPPED = 0x00000000, WS_POPUP = 0x80000000, WS_CHILD = 0x40000000,
  WS_MINIMIZE = 0x20000000, WS_VISIBLE = 0x10000000, WS_DISABLED = 0x08000000,
  WS_CLIPSIBLINGS = 0x04000000, WS_CLIPCHILDREN = 0x02000000, WS_MAXIMIZE = 0x01000000,
  WS_CAPTION = 0x00C00000, WS_BORDER = 0x00800000, WS_DLGFRAME = 0x00400000,
  WS_VSCROLL = 0x00200000, WS_HSCROLL = 0x00100000, WS_SYSMENU = 0x00080000,
  WS_THICKFRAME = 0x00040000, WS_GROUP = 0x00020000, WS_TABSTOP = 0x00010000,
  WS_MINIMIZEBOX = 0x00020000, WS_MAXIMIZEBOX = 0x00010000,
  WS_EX_CLIENTEDGE = 0x00000200, WS_EX_STATICEDGE = 0x00020000, WS_EX_TOOLWINDOW = 0x00000080,
  // Button styles.
  BS_PUSHBUTTON = 0x0, BS_DEFPUSHBUTTON = 0x1, BS_CHECKBOX = 0x2, BS_AUTOCHECKBOX = 0x3,
  BS_RADIOBUTTON = 0x4, BS_3STATE = 0x5, BS_AUTO3STATE = 0x6, BS_GROUPBOX = 0x7,
  BS_AUTORADIOBUTTON = 0x9, BS_OWNERDRAW = 0xB, BS_TYPEMASK = 0xF, BS_LEFTTEXT = 0x20,
  BS_ICON = 0x40, BS_BITMAP = 0x80, BS_LEFT = 0x100, BS_RIGHT = 0x200, BS_CENTER = 0x300,
  BS_PUSHLIKE = 0x1000,
  // Static styles.
  SS_LEFT = 0x0, SS_CENTER = 0x1, SS_RIGHT = 0x2, SS_ICON = 0x3, SS_BITMAP = 0xE,
  SS_ENHMETAFILE = 0xF, SS_TYPEMASK = 0x1F, SS_NOTIFY = 0x100, SS_CENTERIMAGE = 0x200,
  SS_SUNKEN = 0x1000,
  // Tab control styles.
  TCS_BOTTOM = 0x2, TCS_RIGHT = 0x2, TCS_MULTISELECT = 0x4, TCS_VERTICAL = 0x80,
  TCS_MULTILINE = 0x200, TCS_FIXEDWIDTH = 0x400,
  // Combo box styles.
  CBS_DROPDOWN = 0x2, CBS_DROPDOWNLIST = 0x3, CBS_OWNERDRAWFIXED = 0x10,
  // Edit styles.
  ES_LEFT = 0x0, ES_CENTER = 0x1, ES_RIGHT = 0x2, ES_MULTILINE = 0x4, ES_PASSWORD = 0x20,
  ES_AUTOHSCROLL = 0x80, ES_READONLY = 0x800, ES_NUMBER = 0x2000,
  // Dialog styles.
  DS_MODALFRAME = 0x80, DS_SETFONT = 0x40, DS_CONTROL = 0x400;

// Button notifications and states.
enum : UINT { BN_CLICKED = 0, BST_UNCHECKED = 0, BST_CHECKED = 1, BST_INDETERMINATE = 2 };
// WM_GETDLGCODE answers.
enum : UINT { DLGC_WANTARROWS = 0x1, DLGC_DEFPUSHBUTTON = 0x10, DLGC_UNDEFPUSHBUTTON = 0x20,
              DLGC_RADIOBUTTON = 0x40, DLGC_BUTTON = 0x2000 };
// Owner-draw item states.
enum : UINT { ODS_SELECTED = 0x1, ODS_DISABLED = 0x4, ODS_FOCUS = 0x10 };
// The head of every WM_NOTIFY record (lParam).
struct NMHDR {
  std::uintptr_t hwndFrom = 0;
  std::uintptr_t idFrom = 0;
  UINT code = 0;
};
// Notifications (WM_NOTIFY codes).
enum : UINT { NM_CLICK = UINT(-2), NM_DBLCLK = UINT(-3), NM_RCLICK = UINT(-5) };
enum : UINT { TCN_SELCHANGE = UINT(-551), TCN_SELCHANGING = UINT(-552) };
// Combo box notifications (WM_COMMAND, the high word of wParam).
enum : UINT { CBN_SELCHANGE = 1 };
// Edit notifications: EN_CHANGE comes for the user's edits (not for text the program sets).
enum : UINT { EN_CHANGE = 0x0300 };
// Track bar styles: ticks at every step (or every TBM_SETTICFREQ steps), below the channel
// unless TBS_TOP or TBS_BOTH; TBS_NOTICKS draws none.
enum : u32 { TBS_AUTOTICKS = 0x1, TBS_TOP = 0x4, TBS_BOTH = 0x8, TBS_NOTICKS = 0x10 };
// Hit codes.
enum : int { HTERROR = -2, HTTRANSPARENT = -1, HTNOWHERE = 0, HTCLIENT = 1, HTCAPTION = 2, HTMINBUTTON = 8,
             HTMAXBUTTON = 9, HTLEFT = 10, HTRIGHT = 11, HTTOP = 12, HTTOPLEFT = 13,
             HTTOPRIGHT = 14, HTBOTTOM = 15, HTBOTTOMLEFT = 16, HTBOTTOMRIGHT = 17, HTBORDER = 18, HTCLOSE = 20 };
// WM_SIZING edges (the sizing hit code - 9).
enum : UINT { WMSZ_LEFT = 1, WMSZ_RIGHT = 2, WMSZ_TOP = 3, WMSZ_TOPLEFT = 4, WMSZ_TOPRIGHT = 5,
              WMSZ_BOTTOM = 6, WMSZ_BOTTOMLEFT = 7, WMSZ_BOTTOMRIGHT = 8 };
struct MINMAXINFO {
  CPoint ptReserved, ptMaxSize, ptMaxPosition, ptMinTrackSize, ptMaxTrackSize;
};
// SetWindowPos flags, and the place WM_WINDOWPOSCHANGING proposes (the window may change it).
enum : UINT { SWP_NOSIZE = 0x0001, SWP_NOMOVE = 0x0002, SWP_NOZORDER = 0x0004, SWP_NOREDRAW = 0x0008,
              SWP_NOACTIVATE = 0x0010 };
struct WINDOWPOS {
  HWND hwnd;
  HWND hwndInsertAfter;
  int x, y, cx, cy;  // a child's in its parent's client coordinates, a top-level window's on the screen
  UINT flags;
};
// WM_SETICON / WM_GETICON.
enum : UINT { ICON_SMALL = 0, ICON_BIG = 1 };
// WM_ACTIVATE states, WM_SYSCOMMAND codes.
enum : UINT { WA_INACTIVE = 0, WA_ACTIVE = 1, SC_MINIMIZE = 0xF020, SC_MAXIMIZE = 0xF030,
              SC_CLOSE = 0xF060, SC_RESTORE = 0xF120 };
// Common dialog results and message-box types.
inline constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6,
                     IDNO = 7;
enum : UINT { MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_YESNOCANCEL = 0x3, MB_YESNO = 0x4,
              MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30,
              MB_ICONINFORMATION = 0x40 };

// Raster operations of the blits.
enum : u32 { SRCCOPY = 0x00CC0020, SRCPAINT = 0x00EE0086, SRCAND = 0x008800C6,
             SRCINVERT = 0x00660046, NOTSRCCOPY = 0x00330008, BLACKNESS = 0x00000042,
             WHITENESS = 0x00FF0062, PATCOPY = 0x00F00021 };

// Background modes.
enum : int { TRANSPARENT = 1, OPAQUE = 2 };

// DrawText formats.
enum : UINT {
  DT_TOP = 0x0, DT_LEFT = 0x0, DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4,
  DT_BOTTOM = 0x8, DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20, DT_EXPANDTABS = 0x40,
  DT_NOCLIP = 0x100, DT_CALCRECT = 0x400, DT_NOPREFIX = 0x800, DT_END_ELLIPSIS = 0x8000,
};
// ExtTextOut options.
enum : UINT { ETO_OPAQUE = 0x2, ETO_CLIPPED = 0x4 };

// DrawEdge.
enum : UINT {
  BDR_RAISEDOUTER = 0x1, BDR_SUNKENOUTER = 0x2, BDR_RAISEDINNER = 0x4, BDR_SUNKENINNER = 0x8,
  EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER, EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER,
  EDGE_ETCHED = BDR_SUNKENOUTER | BDR_RAISEDINNER, EDGE_BUMP = BDR_RAISEDOUTER | BDR_SUNKENINNER,
  BF_LEFT = 0x1, BF_TOP = 0x2, BF_RIGHT = 0x4, BF_BOTTOM = 0x8,
  BF_TOPLEFT = BF_TOP | BF_LEFT, BF_BOTTOMRIGHT = BF_BOTTOM | BF_RIGHT,
  BF_RECT = BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM, BF_MIDDLE = 0x800, BF_SOFT = 0x1000,
  BF_ADJUST = 0x2000, BF_FLAT = 0x4000,
};

// DrawState.
enum : UINT { DST_ICON = 0x3, DST_BITMAP = 0x4, DSS_NORMAL = 0x0, DSS_DISABLED = 0x20 };

// Hatch styles.
enum : int { HS_HORIZONTAL = 0, HS_VERTICAL = 1, HS_FDIAGONAL = 2, HS_BDIAGONAL = 3,
             HS_CROSS = 4, HS_DIAGCROSS = 5 };

// Region combination and results.
enum : int { RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5 };
enum : int { RGN_ERROR = 0, NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3 };

// Pen styles.
enum : int { PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_NULL = 5 };
// Pen mixes: the pen's colour as it is, or the inverse of pen XOR screen (drawn twice, nothing).
enum : int { R2_NOTXORPEN = 10, R2_COPYPEN = 13 };

// System colours (the classic table, see GetSysColor).
enum : int {
  COLOR_SCROLLBAR = 0, COLOR_BACKGROUND = 1, COLOR_ACTIVECAPTION = 2, COLOR_INACTIVECAPTION = 3,
  COLOR_MENU = 4, COLOR_WINDOW = 5, COLOR_WINDOWFRAME = 6, COLOR_MENUTEXT = 7,
  COLOR_WINDOWTEXT = 8, COLOR_CAPTIONTEXT = 9, COLOR_ACTIVEBORDER = 10,
  COLOR_INACTIVEBORDER = 11, COLOR_APPWORKSPACE = 12, COLOR_HIGHLIGHT = 13,
  COLOR_HIGHLIGHTTEXT = 14, COLOR_BTNFACE = 15, COLOR_BTNSHADOW = 16, COLOR_GRAYTEXT = 17,
  COLOR_BTNTEXT = 18, COLOR_INACTIVECAPTIONTEXT = 19, COLOR_BTNHIGHLIGHT = 20,
  COLOR_3DDKSHADOW = 21, COLOR_3DLIGHT = 22, COLOR_INFOTEXT = 23, COLOR_INFOBK = 24,
  COLOR_HOTLIGHT = 26, COLOR_GRADIENTACTIVECAPTION = 27, COLOR_GRADIENTINACTIVECAPTION = 28,
  COLOR_3DFACE = COLOR_BTNFACE, COLOR_3DSHADOW = COLOR_BTNSHADOW,
  COLOR_3DHILIGHT = COLOR_BTNHIGHLIGHT, COLOR_3DHIGHLIGHT = COLOR_BTNHIGHLIGHT,
};
inline constexpr int kSysColorCount = 29;

// System metrics (pinned values, see GetSystemMetrics).
enum : int {
  SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXVSCROLL = 2, SM_CYHSCROLL = 3, SM_CYCAPTION = 4,
  SM_CXBORDER = 5, SM_CYBORDER = 6, SM_CXDLGFRAME = 7, SM_CYDLGFRAME = 8, SM_CXICON = 11,
  SM_CYICON = 12, SM_CXCURSOR = 13, SM_CYCURSOR = 14, SM_CYMENU = 15, SM_CXFULLSCREEN = 16,
  SM_CYFULLSCREEN = 17, SM_CXFRAME = 32, SM_CYFRAME = 33, SM_CXEDGE = 45, SM_CYEDGE = 46,
  SM_CXHTHUMB = 10, SM_CXSMICON = 49, SM_CYSMICON = 50, SM_CYSMCAPTION = 51,
};

// Mouse-leave tracking.
enum : u32 { TME_LEAVE = 0x2, TME_CANCEL = 0x80000000 };

}  // namespace vx::ui
