// Small skinned controls: transparent and click-forwarding labels, edits, the flat and the colour
// combo box, the coloured list box, the percentage progress bar, tool tips, the captioned skin
// picture label, and the locale-aware text comparison of the list views.
#pragma once

#include <QImage>
#include <string>
#include <vector>

#include "rt_picture.h"
#include "vx/ui/common_controls.h"
#include "vx/ui/dialog.h"

namespace vx::ui {

// The skinning manager's edit and etched static: they only give the control an object of the
// dialog's skinned set.
class CRTEdit : public CEdit {};
class CRTEtchedStatic : public CStatic {};

// An edit box showing its text in a face of its own.
class CFontEdit : public CEdit {
 public:
  // Cut to 31 characters; an empty name changes nothing else.
  void SetFaceName(const std::u16string& face);
  const std::u16string& GetFaceName() const { return face_; }

 private:
  std::u16string face_;
  std::unique_ptr<CFont> font_;
};

// A label over its parent's background, in a colour of its own and the font it was given; a
// change of text or enable state repaints the parent under it.
class CClearStatic : public CStatic {
 public:
  CClearStatic();
  void SetTextColor(COLORREF colour) { colour_ = colour; }
  COLORREF GetTextColor() const { return colour_; }
  CBrush* CtlColor(CDC* dc, UINT ctl_type) override;
  void OnPaint(CDC& dc) override;
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  COLORREF colour_;
};

// Messages of the video area of a pane.
enum : UINT {
  kClickStaticWantsPicture = WM_USER + 103,  // posted to the parent; wParam the static
  kConnectReport = WM_USER + 2002,           // sent on to the parent with the static as wParam
  kConnectReportEnd = WM_USER + 2003,
};

// The black video area of a pane: white text when it has one; without text it shows the
// picture its parent handed it and asks for the last picture once per paint.
class CClickStatic : public CStatic {
 public:
  // Exact comparison; a new text repaints at once.
  void SetText(const std::u16string& text);
  const std::u16string& GetText() const { return text_shown_; }
  // The picture shown without text, stretched to the area. The same picture again changes
  // nothing (no repaint), so answering every request cannot loop.
  void SetPicture(const QImage& picture);

  void OnPaint(CDC& dc) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  std::u16string text_shown_;
  QImage picture_;
};

// A combo box with a flat frame of its own: raised while the pointer is over it, sunken while
// pressed. One hover frame is shown at a time in the program.
class CFlatComboBox : public CComboBox {
 public:
  enum State { kFlat = 1, kRaised = 2, kSunken = 4 };
  int FrameState() const { return state_; }
  void OnPaint(CDC& dc) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  LRESULT OnMouseLeave(WPARAM wparam, LPARAM lparam) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;
  // The frame of the state over the client rectangle.
  void DrawFlat(CDC* dc, int state, COLORREF top_left, COLORREF bottom_right);
  ~CFlatComboBox() override;

 private:
  BOOL pressed_ = FALSE;
  int state_ = kFlat;
};

// A tool bar holding one flat combo box (its window is made by the tool bar's owner).
class CFlatToolBar : public CToolBar {
 public:
  CFlatComboBox m_combo;
};

// A combo box of colour items.
class CMyCrComboBox : public CComboBox {
 public:
  BOOL Attach(int id, CWnd* parent) { return SubclassDlgItem(id, parent); }
  void AddColor(COLORREF colour);
  // Empties the list of its colours.
  void ResetColors();
  // 0 when nothing is selected or the selection has no colour.
  COLORREF GetSelectedColor() const;
  // The first item of the colour; no selection when none holds it.
  void SelectColor(COLORREF colour);
  void PreSubclassWindow() override;
  void DrawItem(DRAWITEMSTRUCT* item) override;

 private:
  std::vector<COLORREF> colours_;
};

// A list box on a fixed background colour, RGB(103, 127, 171).
class CColorListBox : public CListBox {
 public:
  CColorListBox() : brush_(RGB(103, 127, 171)) {}
  CBrush* CtlColor(CDC* dc, UINT ctl_type) override;

 private:
  CBrush brush_;
};

// A progress bar of range 0-100 drawn blue with its percentage written over it.
class CPercentProgressCtrl : public CProgressCtrl {
 public:
  void PreSubclassWindow() override { SetRange32(0, 100); }
  void OnPaint(CDC& dc) override;
  // position x 100 / (upper - lower), within 0..100; 0 for an empty range.
  int Percent() const;
};

class CRTToolTip : public CToolTipCtrl {
 public:
  // TTF_IDISHWND | TTF_SUBCLASS, owner = the tool tip's owner or else its parent.
  LRESULT AddTool(CWnd* tool, const std::u16string& text);
};

// A window of a skin picture's size showing the picture with a caption written over it.
class CRTPictureLabel : public Window<QWidget> {
 public:
  BOOL Create(int x, int y, u32 picture_id, CWnd* parent, COLORREF text_colour, int weight, BOOL centred);
  void SetText(const std::u16string& text);
  void OnPaint(CDC& dc) override;
  // Where the caption starts (signed: a caption wider than the picture starts left of 0).
  CPoint CaptionOrigin(CDC* dc) const;

 private:
  void MakeFont(CFont* font) const;
  int width_ = 0, height_ = 0;
  CRTPicture picture_;
  std::u16string text_;
  COLORREF colour_ = 0;
  int weight_ = 400;
  BOOL centred_ = TRUE;
};

// -1, 0 or 1 by the locale's collation, case ignored; 0 when the texts cannot be compared.
int CompareStringsInLocale(const std::u16string& a, const std::u16string& b);

}  // namespace vx::ui
