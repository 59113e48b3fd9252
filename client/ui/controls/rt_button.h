// The skinned push button, check box and radio button that replace the standard buttons of every
// skinned dialog: drawn from skin pictures, with hover tracking, their own check state and a
// rounded window region.
#pragma once

#include "vx/ui/controls.h"

namespace vx::ui {

// Skin bitmaps of the family: five 19-pixel cells; eight 13 x 13 cells each.
enum : u32 { kSkinPushButton = 348, kSkinCheckBox = 346, kSkinRadioBox = 347 };
// The face colour drawn transparent, RGB(154, 133, 106).
inline constexpr COLORREF kPushButtonKey = RGB(154, 133, 106);
// The bitmaps the check boxes and radio buttons of this program take their faces from (a
// program with its own resources names its ids; the skin's by default).
void SetBoxFaceBitmaps(u32 check_box, u32 radio);

// Redraws the window's rectangle in its parent at once, so that a see-through control's old
// look is wiped out (after a text or enable change).
void RedrawInParent(CWnd* window);

class CRTButton : public CButton {
 public:
  CRTButton();
  void ResetColors(BOOL redraw);

  // The reflected BN_CLICKED: takes the focus; a check-style button toggles, an automatic
  // radio button checks itself. FALSE: the parent gets BN_CLICKED as usual.
  virtual BOOL OnClicked();
  virtual int DrawBackground(CDC* dc, const CRect& rect) { return 0; }
  virtual void DrawIcon(CDC* dc, BOOL has_caption, const CRect& item, CRect* caption, BOOL pressed,
                        BOOL disabled);
  virtual void DrawCaption(CDC* dc, const std::u16string& text, const CRect& item, CRect* caption,
                           BOOL pressed, BOOL disabled);
  // The box or circle of a check box or radio button (nothing for a push button).
  virtual void DrawFace(CDC* dc, const CRect& item) {}

  void PreSubclassWindow() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  void DrawItem(DRAWITEMSTRUCT* item) override;
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;
  CBrush* CtlColor(CDC* dc, UINT ctl_type) override;

  BOOL hover() const { return hover_; }
  BOOL is_default() const { return default_; }
  // The face cell a push button draws with its current state (0 normal, 1 hover, 2 pressed,
  // 3 disabled, 4 default).
  int FaceCell() const;

  // The face of a push button of the width from one cell of pushbutton.bmp (a cell_w-wide
  // cell at x 0 of cell): the cell's left and right ends kept, the middle from column 4 on.
  static void ComposeFace(CDC* face, int width, int height, const CDC* cell, int cell_x, int cell_w);

 protected:
  BOOL ReflectClicked() override { return OnClicked(); }
  void SetCheckState(WPARAM check);
  // The check box and radio button drawing: the face cell, then the caption beside it.
  void DrawBoxItem(DRAWITEMSTRUCT* item, bool radio);
  // The cell 1-8 of a box's state: 1 normal, 2 hover, 3 pressed, 4 disabled; +4 checked.
  int BoxCellNumber() const;

  BOOL pressed_ = FALSE, focused_ = FALSE, disabled_ = FALSE, hover_ = FALSE;
  BOOL check_style_ = FALSE, auto_radio_ = FALSE, default_ = FALSE;
  int icon_margin_ = 3;
  CPoint pressed_shift_{1, 1};
  struct Colours {
    COLORREF back, text;
  };
  Colours active_{}, normal_{}, focus_colours_{};
};

class CRTCheckBox : public CRTButton {
 public:
  void DrawItem(DRAWITEMSTRUCT* item) override { DrawBoxItem(item, false); }
  void DrawFace(CDC* dc, const CRect& item) override;
  int FaceCellNumber() const { return BoxCellNumber(); }
};

class CRTRadioButton : public CRTButton {
 public:
  BOOL OnClicked() override;
  void DrawFace(CDC* dc, const CRect& item) override;
  void DrawItem(DRAWITEMSTRUCT* item) override { DrawBoxItem(item, true); }
  int FaceCellNumber() const { return BoxCellNumber(); }
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;
};

}  // namespace vx::ui
