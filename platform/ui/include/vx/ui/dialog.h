// Dialogs built from template tables, modal and modeless, with hooks that let tests answer
// modal dialogs and message boxes; data exchange between members and controls.
//
// A template gives each control as the resource compiler has it: control id, class, style bits,
// text and a rectangle in dialog units. Dialog units are mapped with the base units of the
// template's font (x / 4 and y / 8 of the average character width and the character height).
#pragma once

#include <QEventLoop>
#include <QLineEdit>
#include <QFont>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vx/ui/controls.h"
#include "vx/window_host.h"

namespace vx::ui {

struct DialogItem {
  int id = 0;
  std::u16string class_name;  // "Button", "Static", "Edit", or any other class
  u32 style = 0, ex_style = 0;
  std::u16string text;
  int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
};

struct DialogTemplate {
  int id = 0;
  std::string name;  // the template's name, such as "IDD_DIALOG_HOOK"
  u32 style = 0, ex_style = 0;
  std::u16string caption;
  std::u16string font = u"MS Sans Serif";
  int point_size = 8;
  int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
  std::vector<DialogItem> items;
};

// The resource compiler's statements, with the styles it adds (WS_CHILD | WS_VISIBLE always).
DialogItem LTEXT(std::u16string text, int id, int x, int y, int cx, int cy, u32 style = 0, u32 ex = 0);
DialogItem CTEXT(std::u16string text, int id, int x, int y, int cx, int cy, u32 style = 0, u32 ex = 0);
DialogItem RTEXT(std::u16string text, int id, int x, int y, int cx, int cy, u32 style = 0, u32 ex = 0);
DialogItem PUSHBUTTON(std::u16string text, int id, int x, int y, int cx, int cy, u32 style = 0, u32 ex = 0);
DialogItem DEFPUSHBUTTON(std::u16string text, int id, int x, int y, int cx, int cy, u32 style = 0, u32 ex = 0);
DialogItem EDITTEXT(int id, int x, int y, int cx, int cy, u32 style = 0, u32 ex = 0);
DialogItem AUTOCHECKBOX(std::u16string text, int id, int x, int y, int cx, int cy, u32 style = 0, u32 ex = 0);
DialogItem AUTORADIOBUTTON(std::u16string text, int id, int x, int y, int cx, int cy, u32 style = 0, u32 ex = 0);
DialogItem GROUPBOX(std::u16string text, int id, int x, int y, int cx, int cy, u32 style = 0, u32 ex = 0);
DialogItem CONTROL(std::u16string text, int id, std::u16string class_name, u32 style, int x, int y,
                   int cx, int cy, u32 ex = 0);

// Average character width (of the 52 letters, rounded) and character height of the font.
CSize DialogBaseUnits(const std::u16string& font, int point_size);
// A rectangle in dialog units to pixels: position and size each scaled, rounded as MulDiv.
CRect MapDialogUnits(const DialogTemplate& t, int x, int y, int cx, int cy);
int MulDiv(int a, int b, int c);
// A module's template as the window layer's (an item id of 0xFFFF is the static's -1).
DialogTemplate DialogFromRecord(const vx::DialogRecord& record);
// Makes this window layer the process's window host (boxes and module dialogs for libraries
// without a toolkit). The first window made does it too; a program calls it before it asks a
// module to measure a page.
void InstallWindowHost();

// Templates by id, registered by the program (a later registration replaces one of the same id).
void RegisterDialogTemplate(DialogTemplate t);
const DialogTemplate* FindDialogTemplate(int id);
// Every template registered so far, in id order.
std::vector<const DialogTemplate*> RegisteredDialogTemplates();

// A control whose text, drawn in its dialog's font, is wider (or, wrapped, taller) than the
// room its rectangle gives the text.
struct TextMisfit {
  int id = 0;
  std::u16string text;
  int needed = 0, room = 0;  // pixels: text width (or wrapped height) and the room for it
};
// The pixels a check box's or radio button's mark and its gap take from the text's room.
inline constexpr int kButtonMarkRoom = 16;
// Text the way a control draws it: "&&" is "&", a single "&" marks the next letter and goes.
std::u16string TextWithoutMnemonics(const std::u16string& text);
// The labels, buttons, check boxes, radio buttons and group boxes of a template whose text does
// not fit. `text_of` gives the text a control shows (say, the language file's); by default the
// template's own.
std::vector<TextMisfit> FindTextMisfits(const DialogTemplate& t,
                                        const std::function<std::u16string(const DialogItem&)>& text_of = nullptr);
// The same for one line of text in a font, in a room of pixels (a header, a tab, a page name).
bool TextFits(const QFont& font, const std::u16string& text, int room);

// Accelerator tables: a key, with or without Shift, Ctrl and Alt, becomes a command. Tables are
// registered by the program with an id and a name, as dialog templates are.
enum : u8 { FVIRTKEY = 0x01, FSHIFT = 0x04, FCONTROL = 0x08, FALT = 0x10 };
struct ACCEL {
  u8 fVirt = FVIRTKEY;  // the key is a virtual key; FSHIFT, FCONTROL, FALT must be down, the others up
  u16 key = 0;
  u16 cmd = 0;
};
struct AcceleratorTable {
  int id = 0;
  std::string name;
  std::vector<ACCEL> entries;
};
void RegisterAccelerators(AcceleratorTable t);
// By name without regard to case, or "#102" for id 102; null when none is registered.
const AcceleratorTable* LoadAccelerators(std::string_view name);
// A key-down message that an entry matches sends WM_COMMAND (command, 1) to window: TRUE, the
// message is used up. The modifiers are read through the query that tests may replace.
BOOL TranslateAccelerator(CWnd* window, const AcceleratorTable* table, const MSG* msg);
void SetAcceleratorModifiersForTesting(std::function<u8()> modifiers);

class CEdit : public Window<QLineEdit> {
 public:
  CEdit();
  BOOL Create(u32 style, const CRect& rect, CWnd* parent, int id);
  BOOL CreateDlgItem(const DialogItem& item, const CRect& rect, CWnd* parent) override;
  void SetSel(int start, int end);
  void SetLimitText(int max);
  // ES_READONLY on or off: the text stays shown and selectable, not editable.
  BOOL SetReadOnly(BOOL read_only = TRUE);
  bool IsReadOnly() const { return isReadOnly(); }

 protected:
  void ApplyText(const std::u16string& text) override;
};

class CDialog;

class CDataExchange {
 public:
  CDataExchange(CDialog* dialog, BOOL save) : m_pDlgWnd(dialog), m_bSaveAndValidate(save) {}
  // Marks the exchange failed (after telling the user) and keeps the focus on the control.
  void Fail(int id);
  CDialog* m_pDlgWnd;
  BOOL m_bSaveAndValidate;
  bool failed = false;
};

void DDX_Text(CDataExchange* dx, int id, std::u16string& value);
// Saving takes a decimal integer; anything else fails with a message.
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Check(CDataExchange* dx, int id, int& value);
// The index of the checked radio button of the group that starts at id; -1 for none.
void DDX_Radio(CDataExchange* dx, int id, int& value);

class CDialog : public Window<QWidget> {
 public:
  explicit CDialog(int template_id, CWnd* parent = nullptr);
  CDialog(const DialogTemplate& t, CWnd* parent = nullptr);
  ~CDialog() override;

  // Modal: returns the EndDialog result (IDCANCEL when the window cannot be made). With a modal
  // hook set, the hook runs once the dialog is initialised and its answer ends the dialog.
  virtual intptr_t DoModal();
  // Modeless: the window exists until DestroyWindow.
  BOOL Create(CWnd* parent = nullptr);
  void EndDialog(int result);
  bool IsModal() const { return modal_; }

  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  virtual void DoDataExchange(CDataExchange* dx);
  // FALSE loads the members into the controls; TRUE saves the controls into the members.
  BOOL UpdateData(BOOL save = TRUE);

  void SetDlgItemText(int id, const std::u16string& text);
  std::u16string GetDlgItemText(int id) const;
  void CheckDlgButton(int id, UINT check);
  UINT IsDlgButtonChecked(int id) const;
  const DialogTemplate* GetTemplate() const { return template_; }
  int GetTemplateId() const { return template_id_; }
  CSize BaseUnits() const { return base_units_; }

  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  void OnClose() override;

  using ModalHook = std::function<intptr_t(CDialog&)>;
  using MessageBoxHook =
      std::function<int(const std::u16string& text, const std::u16string& caption, UINT type)>;
  // Test hooks; null restores the real thing.
  static void SetModalHook(ModalHook hook);
  static void SetMessageBoxHook(MessageBoxHook hook);
  static int ShowMessageBox(CWnd* owner, const std::u16string& text, const std::u16string& caption,
                            UINT type);

 protected:
  // Makes the window and its controls from the template; sends WM_INITDIALOG.
  BOOL CreateFromTemplate(CWnd* parent, bool modal);
  // The bind pass, run before the controls are made: a dialog binds its control members to
  // their ids (Bind; binding in the constructor works too). A bound id's control is made as
  // that member, which keeps its class.
  virtual void BindControls() {}
  void Bind(int id, CWnd& member) { bound_[id] = &member; }
  CWnd* BoundControl(int id) const;
  // Makes a template control no member is bound to, at rect (pixels); null when it cannot be
  // made. The plain form below is the window system's class of the item's class name, owned by
  // the dialog.
  virtual CWnd* MakeControl(const DialogItem& item, const CRect& rect);
  CWnd* MakePlainControl(const DialogItem& item, const CRect& rect);

 private:
  const DialogTemplate* template_ = nullptr;
  DialogTemplate own_template_;
  int template_id_ = 0;
  CWnd* parent_ = nullptr;
  std::vector<std::unique_ptr<CWnd>> controls_;
  std::map<int, CWnd*> bound_;
  CSize base_units_;
  CFont template_font_;
  bool modal_ = false;
  bool ended_ = false;
  intptr_t result_ = IDCANCEL;
  ::QEventLoop* loop_ = nullptr;
};

int AfxMessageBox(const std::u16string& text, UINT type = MB_OK);

}  // namespace vx::ui
