// The common controls the suite's templates use besides buttons, statics and edits: combo box,
// list box, progress bar, slider, tab control, tool tips and a plain tool bar window. Each keeps
// the window system's messages and numbers that the suite's code relies on; Qt draws what the
// suite does not draw itself.
#pragma once

#include <QComboBox>
#include <QListWidget>
#include <QSlider>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vx/ui/controls.h"
#include "vx/ui/image_list.h"

namespace vx::ui {

enum : int { CB_ERR = -1, LB_ERR = -1 };

// The control of a template class name ("ComboBox", "ListBox", "msctls_progress32",
// "msctls_trackbar32", "SysTabControl32", "Button", "Static", "Edit"); a plain window for any
// other name. Not created yet.
std::unique_ptr<CWnd> MakeCommonControl(const std::u16string& class_name);

// A choice the user makes in the list reaches the parent as WM_COMMAND CBN_SELCHANGE; one made
// by SetCurSel does not.
class CComboBox : public Window<QComboBox> {
 public:
  CComboBox();
  BOOL Create(u32 style, const CRect& rect, CWnd* parent, int id);
  // A template's rectangle includes the dropped-down list: the box itself is one line high.
  BOOL CreateDlgItem(const DialogItem& item, const CRect& rect, CWnd* parent) override;
  int AddString(const std::u16string& text);
  // At index (past the end or -1: at the end); the index.
  int InsertString(int index, const std::u16string& text);
  // The count left, CB_ERR for an index outside the list.
  int DeleteString(int index);
  // An item's value (0 until set); CB_ERR for an index outside the list.
  LPARAM GetItemData(int index) const;
  int SetItemData(int index, LPARAM data);
  // The edit field's text of a CBS_DROPDOWN box (else the selected item's text).
  std::u16string GetEditText() const;
  void SetEditText(const std::u16string& text);
  int GetCount() const { return count(); }
  int GetCurSel() const { return currentIndex(); }
  // CB_ERR (and no selection) for an index outside the list.
  int SetCurSel(int index);
  void ResetContent() { clear(); }
  // Owner-drawn boxes (CBS_OWNERDRAWFIXED) draw each list item and the closed box's item here.
  virtual void DrawItem(DRAWITEMSTRUCT* item) {}
  void OnPaint(CDC& dc) override;
  // An item's text; empty for an index outside the list.
  std::u16string GetLBText(int index) const;

 protected:
  LRESULT ClassProc(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) override;
  // SetWindowText of a CBS_DROPDOWN box fills its edit field.
  void ApplyText(const std::u16string& text) override;
};

enum : u32 { LBS_NOTIFY = 0x0001 };
enum : UINT { LBN_SELCHANGE = 1 };

// With LBS_NOTIFY, a choice the user makes reaches the parent as WM_COMMAND LBN_SELCHANGE; one
// made by the program does not.
class CListBox : public Window<QListWidget> {
 public:
  CListBox();
  BOOL Create(u32 style, const CRect& rect, CWnd* parent, int id);
  BOOL CreateDlgItem(const DialogItem& item, const CRect& rect, CWnd* parent) override;
  int AddString(const std::u16string& text);
  int GetCount() const { return count(); }
  // LB_ERR for no selection.
  int GetCurSel() const;
  // -1 clears the selection; LB_ERR for another index outside the list.
  int SetCurSel(int index);
  void ResetContent();
  // Empty for an index outside the list.
  std::u16string GetText(int index) const;
  // An item's value (0 until set); LB_ERR for an index outside the list.
  LPARAM GetItemData(int index) const;
  int SetItemData(int index, LPARAM data);
  // Takes the background and text colour from CtlColor (the reflected colour message).
  void ApplyCtlColor();

 protected:
  LRESULT ClassProc(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) override;

 private:
  bool quiet_ = false;  // a change the program makes
};

enum : UINT { CLBN_CHKCHANGE = 40 };

// A list box with a check box per entry. A change the user makes (a click on the box, the space
// key) to an enabled entry makes it the caret entry and reaches the parent as WM_COMMAND
// CLBN_CHKCHANGE; SetCheck does not report. A disabled entry is greyed and keeps its check.
class CCheckListBox : public CListBox {
 public:
  CCheckListBox();
  // BST_CHECKED or BST_UNCHECKED; LB_ERR for an index outside the list.
  int GetCheck(int index) const;
  int SetCheck(int index, int check);
  void Enable(int index, BOOL enabled = TRUE);
  BOOL IsEnabled(int index) const;
  // The entry the user last changed or chose; LB_ERR for none.
  int GetCaretIndex() const;
  // Replaces an entry's text; its check and enable state stay.
  int SetText(int index, const std::u16string& text);
  // An entry's check box in client coordinates of the list's viewport (empty outside the list).
  CRect CheckBoxRect(int index) const;

 protected:
  LRESULT ClassProc(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) override;

 private:
  bool syncing_ = false;
};

class CProgressCtrl : public Window<QWidget> {
 public:
  BOOL Create(u32 style, const CRect& rect, CWnd* parent, int id);
  void SetRange32(int lower, int upper) { SendMessage(PBM_SETRANGE32, WPARAM(lower), LPARAM(upper)); }
  void GetRange(int& lower, int& upper) const { lower = lower_, upper = upper_; }
  int SetPos(int pos) { return int(SendMessage(PBM_SETPOS, WPARAM(pos))); }
  int GetPos() const { return pos_; }
  void OnPaint(CDC& dc) override;

 protected:
  LRESULT ClassProc(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) override;
  int lower_ = 0, upper_ = 100, pos_ = 0;
};

// Scroll codes of a slider's WM_HSCROLL (low word of wParam).
enum : UINT { TB_LINEUP = 0, TB_LINEDOWN = 1, TB_PAGEUP = 2, TB_PAGEDOWN = 3, TB_THUMBPOSITION = 4,
              TB_THUMBTRACK = 5, TB_TOP = 6, TB_BOTTOM = 7, TB_ENDTRACK = 8 };

// A horizontal slider. The user's moves reach the parent as WM_HSCROLL (the code in the low
// word, the position in the high word, lParam the slider's handle) once the position changed:
// TB_THUMBTRACK while the thumb is dragged, TB_THUMBPOSITION and TB_ENDTRACK at its release, a
// step code and TB_ENDTRACK for a key or a click on the track. SetPos notifies nobody.
class CSliderCtrl : public Window<QSlider> {
 public:
  CSliderCtrl();
  BOOL Create(u32 style, const CRect& rect, CWnd* parent, int id);
  void SetRange(int minimum, int maximum, BOOL redraw = FALSE) { setRange(minimum, maximum); }
  void SetPos(int pos) { setValue(pos); }
  int GetPos() const { return value(); }
  // With TBS_AUTOTICKS, a tick every frequency steps (TBM_SETTICFREQ); 1 when never set.
  void SetTicFreq(int frequency);
  // The ticks' step, 0 when the slider draws none.
  int TicFreq() const { return tickPosition() == QSlider::NoTicks ? 0 : tickInterval(); }

 protected:
  LRESULT ClassProc(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) override;

 private:
  void Notify(UINT code);
  void ApplyTicks();
  int tic_freq_ = 1;
  int pending_ = -1;  // the code of the user's action whose value is not applied yet
};

// A tab control: items with a text, an image index and an item parameter; tabs at the top, at
// the bottom (TCS_BOTTOM) or down the left (TCS_VERTICAL; the right with TCS_RIGHT too). The
// first item inserted is selected. A click on another tab sends TCN_SELCHANGING and
// TCN_SELCHANGE (WM_NOTIFY to the parent, unless ReflectNotify takes them).
class CTabCtrl : public Window<QWidget> {
 public:
  CTabCtrl();
  BOOL Create(u32 style, const CRect& rect, CWnd* parent, int id);
  int InsertItem(int index, const std::u16string& text, LPARAM param = 0, int image = -1);
  BOOL DeleteItem(int index);
  BOOL DeleteAllItems();
  int GetItemCount() const { return int(items_.size()); }
  int GetCurSel() const { return cur_; }
  // Selects without notifying; -1 for an index outside the list.
  int SetCurSel(int index);
  BOOL GetItemRect(int index, CRect* rect) const;
  std::u16string GetItemText(int index) const;
  BOOL SetItemText(int index, const std::u16string& text);
  LPARAM GetItemData(int index) const;
  BOOL SetItemData(int index, LPARAM data);
  int GetItemImage(int index) const;
  // With TCS_FIXEDWIDTH the width of every tab; the height of every tab (0 keeps the font's).
  CSize SetItemSize(CSize size);
  // The index of the tab at a client point, -1 for none.
  int HitTest(CPoint point) const;
  // The icons of the tabs (by each item's image index); not owned.
  CImageList* SetImageList(CImageList* list);
  CImageList* GetImageList() const { return images_; }
  bool HasImageList() const { return images_ != nullptr; }

  void OnPaint(CDC& dc) override;
  void OnLButtonDown(UINT flags, CPoint point) override;

 protected:
  // A notification of this control for its owner; TRUE keeps it from the parent.
  virtual BOOL ReflectNotify(NMHDR* header, LRESULT* result) { return FALSE; }
  LRESULT Notify(UINT code);
  LRESULT ClassProc(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) override;

 private:
  struct Item {
    std::u16string text;
    LPARAM param = 0;
    int image = -1;
  };
  std::vector<Item> items_;
  int cur_ = -1;
  CSize item_size_;
  CImageList* images_ = nullptr;
};

// An up-down control without a buddy ("msctls_updown32"): a click on an arrow proposes a step
// to the parent (UDN_DELTAPOS, a non-zero answer refuses it) and then moves the position within
// the range. The default range runs from 100 down to 0, so the up arrow gives a negative delta.
struct NMUPDOWN {
  NMHDR hdr;
  int iPos = 0;
  int iDelta = 0;
};
enum : UINT { UDN_DELTAPOS = UINT(-722) };

class CSpinButtonCtrl : public Window<QWidget> {
 public:
  BOOL Create(u32 style, const CRect& rect, CWnd* parent, int id);
  void SetRange32(int lower, int upper) { lower_ = lower, upper_ = upper; }
  void GetRange32(int& lower, int& upper) const { lower = lower_, upper = upper_; }
  int GetPos32() const { return pos_; }
  void SetPos32(int pos);
  // A click on the upper (up) or lower (down) arrow, as a press there makes it.
  void Step(bool up);

  void OnPaint(CDC& dc) override;
  void OnLButtonDown(UINT flags, CPoint point) override;

 private:
  int lower_ = 100, upper_ = 0, pos_ = 0;
};

struct TOOLINFO {
  UINT cbSize = 44;
  UINT uFlags = 0;
  HWND hwnd = 0;
  std::uintptr_t uId = 0;
  CRect rect;
  const std::u16string* lpszText = nullptr;
};
enum : UINT { TTF_IDISHWND = 0x1, TTF_SUBCLASS = 0x10 };

// Tool tips: a tool registered with TTF_IDISHWND shows its text as the tool window's tip.
class CToolTipCtrl : public Window<QWidget> {
 public:
  BOOL Create(CWnd* parent);
  CWnd* GetOwner() const { return owner_; }
  void SetOwner(CWnd* owner) { owner_ = owner; }
  // The tools by window: the tip text and the owner the tool was registered with.
  struct Tool {
    std::u16string text;
    HWND owner = 0;
    UINT flags = 0;
  };
  const std::map<HWND, Tool>& Tools() const { return tools_; }

 protected:
  LRESULT ClassProc(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) override;

 private:
  CWnd* owner_ = nullptr;
  std::map<HWND, Tool> tools_;
};

// A tool bar (class "ToolbarWindow32"): flat buttons with images from one strip, separators
// (which may hold a control of the owner's, placed at the separator's rectangle), check
// buttons, tool tips from the command's string ("prompt\ntip": the part after the line break),
// and WM_COMMAND to the owner (the parent) when a button is clicked.
enum : UINT { ID_SEPARATOR = 0, TBSTATE_CHECKED = 0x1, TBSTATE_PRESSED = 0x2, TBSTATE_ENABLED = 0x4,
              TBSTYLE_BUTTON = 0x0, TBSTYLE_SEP = 0x1, TBSTYLE_CHECK = 0x2, TBBS_SEPARATOR = TBSTYLE_SEP,
              TBBS_CHECKBOX = TBSTYLE_CHECK, TBSTYLE_DROPDOWN = 0x8 };
// A press on a drop-down button's arrow: WM_NOTIFY to the owner, the button's command in iItem.
enum : UINT { TBN_DROPDOWN = UINT(-710) };
struct NMTOOLBAR {
  NMHDR hdr;
  int iItem = 0;
};

class CToolBar : public Window<QWidget> {
 public:
  BOOL Create(CWnd* parent, u32 style, int id);
  // The images (each size wide, magenta transparent) of the buttons in order.
  BOOL SetBitmap(const QImage& strip, CSize image_size);
  // The buttons by command: ID_SEPARATOR makes a separator; the others take the images in order.
  BOOL SetButtons(const UINT* ids, int count);
  // A "TOOLBAR" resource (version 1: u16 version, width, height, count, then count u16 ids)
  // with the "BITMAP" resource of the same id.
  BOOL LoadToolBar(u32 resource_id);
  int GetCount() const { return int(buttons_.size()); }
  // The picture button index shows (see-through where its strip is magenta); null for a
  // separator or a button past the strip's images.
  const QImage* ButtonImage(int index) const;
  int CommandToIndex(UINT id) const;
  UINT GetItemID(int index) const;
  void GetItemRect(int index, CRect* rect) const;
  // A separator's image value is its width.
  void SetButtonInfo(int index, UINT id, UINT style, int image);
  void GetButtonInfo(int index, UINT& id, UINT& style, int& image) const;
  UINT GetButtonStyle(int index) const;
  void SetButtonStyle(int index, UINT style);
  BOOL IsButtonChecked(UINT id) const;
  void CheckButton(UINT id, BOOL check);
  void EnableButton(UINT id, BOOL enable);
  BOOL IsButtonEnabled(UINT id) const;
  // The tip shown for the button: one the owner set, else the text after the first line break
  // of string id.
  std::u16string TipText(int index) const;
  void SetButtonTip(UINT id, const std::u16string& tip);
  // The arrow part of a TBSTYLE_DROPDOWN button, right of its image.
  static constexpr int kDropArrowWidth = 12;
  CSize ButtonSize() const { return {image_.cx + 7, image_.cy + 7}; }

  void OnPaint(CDC& dc) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  LRESULT OnMouseLeave(WPARAM wparam, LPARAM lparam) override;

 private:
  struct Button {
    UINT id = 0;
    UINT style = 0;
    UINT state = TBSTATE_ENABLED;
    int image = 0;  // the separator's width
    std::u16string tip;
    bool own_tip = false;
  };
  int HitButton(CPoint point) const;
  void UpdateTip(int index);
  std::vector<Button> buttons_;
  std::vector<QImage> images_;
  CSize image_{16, 15};
  int hot_ = -1, pressed_ = -1;
};

}  // namespace vx::ui
