// The skinned dialog base of every dialog and page of the client, the per-dialog set of skinned
// controls, the parameter-page base and the tab sheet.
//
// A dialog's texts come from the language store by its template name; every standard control of
// its template is made as its skinned class (unless the dialog bound a member of its own to the
// id); a top-level dialog with a caption gets the skinned frame: its window is a frameless host
// that paints the frame rings and the caption bar with its own minimise, maximise/restore and
// close buttons in the margin around the client area.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vx/ui/common_controls.h"
#include "vx/ui/dialog.h"

namespace vx::ui {

// Where a dialog's language texts are read and where the texts a file lacks are added.
class DialogTextStore {
 public:
  virtual ~DialogTextStore() = default;
  // The text of the key to show; nullopt when the key is missing or its value empty.
  virtual std::optional<std::u16string> Read(const std::string& section, const std::string& key) = 0;
  virtual void Add(const std::string& section, const std::string& key, const std::u16string& text) = 0;
};

// What a dialog takes of the skinned base. The client's dialogs keep every default; a program
// that paints its own windows turns the frame, the control skins and the size layout off.
struct RTDialogOptions {
  bool skin_frame = true;     // the skinned frame, its region and caption buttons
  bool skin_controls = true;  // template controls made as their skinned classes
  bool size_layout = true;    // WM_SIZE lays the frame out again
  DialogTextStore* texts = nullptr;  // null: the process-wide language store
};

class CRTDialog : public CDialog {
 public:
  CRTDialog(int template_id, CWnd* parent = nullptr, const RTDialogOptions& options = {});
  CRTDialog(const DialogTemplate& t, CWnd* parent = nullptr, const RTDialogOptions& options = {});
  ~CRTDialog() override;

  // The template's name: the dialog's section in the language files.
  virtual std::string GetTemplateName() const = 0;
  // Caption and child texts from the language store; missing keys are added with the texts of
  // the template.
  virtual void ApplyLanguage();
  // ApplyLanguage of every live dialog, in the order they were initialised.
  static void ApplyLanguageToAll();
  // The dialogs initialised and not yet destroyed.
  static const std::vector<CRTDialog*>& LiveDialogs();
  // The language text of the control's key; empty when missing.
  std::u16string GetItemText(int id) const;
  // The text a control of a template shows in the loaded language: the process-wide store's
  // text of its key, else the template's own (a control without an id always keeps its own).
  static std::u16string LanguageText(const DialogTemplate& t, const DialogItem& item);
  // Whether the loaded language file carries the text of a control that takes one (a button or
  // label with an id and a text of its own); true for the controls that take none.
  static bool HasLanguageText(const DialogTemplate& t, const DialogItem& item);
  // Modeless, from the dialog's template, child or owned window of the parent.
  virtual BOOL Create(CWnd* parent = nullptr) { return CDialog::Create(parent); }

  BOOL OnInitDialog() override;
  void OnDestroy() override;
  void OnSize(UINT type, int cx, int cy) override;
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;
  CRect NonClientMargins(u32 style) const override;

  // Caption button states: 0 normal, 1 pressed, 2 hover; buttons 0 close, 1 maximise/restore,
  // 2 minimise.
  enum { kClose = 0, kMaximise = 1, kMinimise = 2 };
  int ButtonState(int button) const { return states_[std::size_t(button)]; }
  int PressedButton() const { return pressed_; }
  BOOL IsCaptured() const { return captured_; }
  BOOL IsActiveLook() const { return active_; }
  BOOL IsInitialised() const { return initialised_; }
  const RTDialogOptions& Options() const { return options_; }
  // Where each button is drawn, in window coordinates (empty without the button's place).
  CRect ButtonRect(int button) const { return rects_[std::size_t(button)]; }
  // The caption-button hit code of a screen point (HTMINBUTTON, HTMAXBUTTON, HTCLOSE), else hit.
  int ButtonHitTest(CPoint screen, int hit) const;

 protected:
  CWnd* MakeControl(const DialogItem& item, const CRect& rect) override;
  // The template's text of a control (what the language file collects); empty for none.
  std::u16string TemplateText(int id) const;

 private:
  void UpdateFrameRegion();
  void LayoutCaptionButtons();
  void PaintNonClient(CDC* dc);
  void DrawFrame(CDC* dc, int width, int height) const;
  void DrawCaptionBar(CDC* dc, int width);
  void SetAllStates(int state);
  void OnNcHover(int hit);
  void OnNcRelease(int hit, LPARAM lparam);
  bool HasCaption() const { return (GetStyle() & WS_CAPTION) == WS_CAPTION; }
  DialogTextStore& Texts() const;

  RTDialogOptions options_;
  BOOL initialised_ = FALSE, active_ = FALSE, captured_ = FALSE;
  std::array<int, 3> states_{};
  int pressed_ = -1;
  std::array<CRect, 3> rects_{};
};

// The skinned controls of one dialog, by kind, owned by the set; the set is registered under
// the dialog's window and released when the dialog is destroyed.
class CSkinCtrlSet {
 public:
  enum Kind { kPushButton, kEdit, kCheckBox, kEtchedStatic, kRadioButton, kTabControl, kKinds };
  explicit CSkinCtrlSet(HWND dialog) : dialog_(dialog) {}
  virtual ~CSkinCtrlSet();
  CSkinCtrlSet(const CSkinCtrlSet&) = delete;
  CSkinCtrlSet& operator=(const CSkinCtrlSet&) = delete;

  // The kind of skinned control a template item becomes, -1 for none: "Edit"; "Button" by the
  // low 5 style bits (1 counts as 0, 3 as 2, 9 without BS_PUSHLIKE as 4; 0 push button, 2 check
  // box, 4 radio button); "Static" with bit 0x10 (the etched kinds); "SysTabControl32".
  static int KindOf(const std::u16string& class_name, u32 style);
  // Makes the item's skinned control as the dialog's child and keeps it; null when the item has
  // no skinned kind or the control cannot be made.
  CWnd* MakeControl(CWnd* dialog, const DialogItem& item, const CRect& rect);
  // Puts the kind's skinned control in the place of a child made as its plain class (by code
  // or by the window system's class); null when the child has no skinned kind.
  CWnd* Attach(CWnd* child);
  const std::vector<std::unique_ptr<CWnd>>& Controls(Kind kind) const { return lists_[kind]; }
  HWND dialog() const { return dialog_; }

 private:
  HWND dialog_;
  std::array<std::vector<std::unique_ptr<CWnd>>, kKinds> lists_;
};

// The set registered under the dialog's window, null when none.
CSkinCtrlSet* FindSkinControls(HWND dialog);
// A new set for the dialog's window (one registered before is released).
CSkinCtrlSet& RegisterSkinControls(HWND dialog);
// Skins the dialog's standard child controls that are still of their plain class (a control
// the dialog made as a member of its own class keeps it), in child order, into a new set
// registered for the dialog. FALSE when the dialog has no child window.
BOOL SubclassSkinControls(CWnd* dialog);
// Deletes the dialog's set and its controls; nothing when there is none.
void ReleaseSkinControls(HWND dialog);

// A page of a tab sheet or page bar: a skinned dialog made modeless as a child of its container.
// Enter and Escape inside it go nowhere.
class CParamPageDlg : public CRTDialog {
 public:
  CParamPageDlg(int template_id, CWnd* parent = nullptr);
  CParamPageDlg(const DialogTemplate& t, CWnd* parent = nullptr);

  u32 GetPageTemplateId() const { return template_id_; }
  // The page has a tab (or button) in its container; set from construction.
  BOOL shown = TRUE;

  // Makes the page from its template as a child of the container.
  virtual BOOL CreatePage(CWnd* parent) { return Create(parent); }
  BOOL PreTranslateMessage(MSG* msg) override;

 private:
  u32 template_id_;
};

// The skinned tab control: a page container (AddPage) or a plain tab control whose host puts
// the page window of each tab into the item's parameter. Tabs are drawn from the tab skin
// pictures with 3D edges and their texts.
class CTabSheet : public CTabCtrl {
 public:
  // Clears TCS_MULTISELECT.
  BOOL Create(u32 style, const CRect& rect, CWnd* parent, int id);

  // Makes the page as a child of the sheet and adds its tab; the first page is current and
  // shown, later ones hidden.
  void AddPage(const std::u16string& title, CParamPageDlg* page);
  void AddPageById(u32 string_id, CParamPageDlg* page);
  // Adds or removes the tab of a page, at its place in the order of adding.
  void ShowPage(CParamPageDlg* page, const std::u16string& title, BOOL show);
  CParamPageDlg* GetCurrentPage() const;
  u32 GetCurrentPageId() const;
  // The page shown (it may have lost its tab).
  CParamPageDlg* ShownPage() const { return current_; }
  void SetPageTitle(CParamPageDlg* page, const std::u16string& title);

  // The tab pictures of all sheets: 0 tabs at the top, 1 at the bottom (others unused).
  static void SetSkinBitmaps(const std::array<const CBitmap*, 5>& bitmaps);
  // The strip of one tab from a tab picture (two 18-pixel images side by side): the image's
  // 9-pixel ends with the middle tiled from image column 4; selected takes the second image.
  static void ComposeTab(CDC* strip, int width, int height, const CDC* picture, bool selected);

  BOOL OnEraseBkgnd(CDC& dc) override;
  void OnPaint(CDC& dc) override;
  void OnSize(UINT type, int cx, int cy) override;
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;

 protected:
  BOOL ReflectNotify(NMHDR* header, LRESULT* result) override;

 private:
  enum class Layout { kTop, kBottom, kVertical };
  Layout TabLayout() const;
  void PositionPage(CParamPageDlg* page);
  void SyncItemWindows();
  int last_selection_ = 0;
  std::vector<CParamPageDlg*> tab_pages_, all_pages_;
  CParamPageDlg* current_ = nullptr;
};

}  // namespace vx::ui
