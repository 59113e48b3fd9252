/*
 * Builds dialogs from registered templates, runs them modal or modeless and moves data between
 * controls and variables. CreateFromTemplate creates the window, then its items, then calls
 * OnInitDialog, which fills the controls through UpdateData(FALSE). OnOK reads them back with
 * UpdateData(TRUE) and goes no further if one exchange fails. Templates, accelerator tables and
 * test hooks sit in process-wide statics, so they have to be registered before they are looked up.
 * The rest measures whether template texts fit, translates accelerator keys and shows message
 * boxes.
 */
#include "vx/ui/dialog.h"

#include <QGuiApplication>


#include <QEventLoop>
#include <algorithm>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPushButton>
#include <cmath>
#include <map>

#include "vx/ui/common_controls.h"
#include "vx/ui/system.h"

namespace vx::ui {

namespace {

// Item adds these to each entry, so the template helpers need not name them.
constexpr u32 kChild = WS_CHILD | WS_VISIBLE;

DialogItem Item(std::u16string cls, std::u16string text, int id, u32 style, int x, int y, int cx,
                int cy, u32 ex) {
  return DialogItem{id, std::move(cls), style | kChild, ex, std::move(text), x, y, cx, cy};
}

std::map<int, DialogTemplate>& Templates() {
  static std::map<int, DialogTemplate> templates;
  return templates;
}

// An empty function means that no hook is set and DoModal runs its own event loop.
CDialog::ModalHook& TheModalHook() {
  static CDialog::ModalHook hook;
  return hook;
}

CDialog::MessageBoxHook& TheMessageBoxHook() {
  static CDialog::MessageBoxHook hook;
  return hook;
}

}  // namespace

// Labels carry WS_GROUP, so a label placed after radio buttons also ends their group.
DialogItem LTEXT(std::u16string t, int id, int x, int y, int cx, int cy, u32 s, u32 e) {
  return Item(u"Static", std::move(t), id, SS_LEFT | WS_GROUP | s, x, y, cx, cy, e);
}
DialogItem CTEXT(std::u16string t, int id, int x, int y, int cx, int cy, u32 s, u32 e) {
  return Item(u"Static", std::move(t), id, SS_CENTER | WS_GROUP | s, x, y, cx, cy, e);
}
DialogItem RTEXT(std::u16string t, int id, int x, int y, int cx, int cy, u32 s, u32 e) {
  return Item(u"Static", std::move(t), id, SS_RIGHT | WS_GROUP | s, x, y, cx, cy, e);
}
DialogItem PUSHBUTTON(std::u16string t, int id, int x, int y, int cx, int cy, u32 s, u32 e) {
  return Item(u"Button", std::move(t), id, BS_PUSHBUTTON | WS_TABSTOP | s, x, y, cx, cy, e);
}
DialogItem DEFPUSHBUTTON(std::u16string t, int id, int x, int y, int cx, int cy, u32 s, u32 e) {
  return Item(u"Button", std::move(t), id, BS_DEFPUSHBUTTON | WS_TABSTOP | s, x, y, cx, cy, e);
}
DialogItem EDITTEXT(int id, int x, int y, int cx, int cy, u32 s, u32 e) {
  return Item(u"Edit", u"", id, ES_LEFT | WS_BORDER | WS_TABSTOP | s, x, y, cx, cy, e);
}
DialogItem AUTOCHECKBOX(std::u16string t, int id, int x, int y, int cx, int cy, u32 s, u32 e) {
  return Item(u"Button", std::move(t), id, BS_AUTOCHECKBOX | WS_TABSTOP | s, x, y, cx, cy, e);
}
// Adds neither WS_GROUP nor WS_TABSTOP. The first button of a group must get WS_GROUP through s,
// or GetDlgGroup joins it to the controls before it.
DialogItem AUTORADIOBUTTON(std::u16string t, int id, int x, int y, int cx, int cy, u32 s, u32 e) {
  return Item(u"Button", std::move(t), id, BS_AUTORADIOBUTTON | s, x, y, cx, cy, e);
}
DialogItem GROUPBOX(std::u16string t, int id, int x, int y, int cx, int cy, u32 s, u32 e) {
  return Item(u"Button", std::move(t), id, BS_GROUPBOX | s, x, y, cx, cy, e);
}
DialogItem CONTROL(std::u16string t, int id, std::u16string cls, u32 s, int x, int y, int cx,
                   int cy, u32 e) {
  return Item(std::move(cls), std::move(t), id, s, x, y, cx, cy, e);
}

// The product is taken in 64 bits so it cannot overflow, and the sign is put back after rounding.
// MulDiv(7, 6, 4) is (42 + 2) / 4 = 11, and with -7 it is -11. A zero divisor gives -1.
int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  const i64 p = i64(a) * b;
  // Rounded half away from zero.
  const i64 q = (std::abs(p) + std::abs(i64(c)) / 2) / std::abs(i64(c));
  return int(((p < 0) != (c < 0)) ? -q : q);
}

// Averages the width of 52 letters. total / 26 is twice the average, so adding 1 and halving
// rounds it: a total of 340 gives 13, then 14 / 2 = 7.
CSize DialogBaseUnits(const std::u16string& font, int point_size) {
  const QFontMetrics fm(SuiteFont(font, point_size));
  const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  const int total = fm.horizontalAdvance(letters);
  return {(total / 26 + 1) / 2, fm.height()};
}

// A horizontal unit is a quarter of the base width and a vertical one an eighth of the base
// height. With a base of 6 x 13, x = 50 becomes 75 and y = 14 becomes 23. Position and size are
// rounded separately.
CRect MapDialogUnits(const DialogTemplate& t, int x, int y, int cx, int cy) {
  const CSize base = DialogBaseUnits(t.font, t.point_size);
  const int left = MulDiv(x, base.cx, 4), top = MulDiv(y, base.cy, 8);
  return CRect(left, top, left + MulDiv(cx, base.cx, 4), top + MulDiv(cy, base.cy, 8));
}

void RegisterDialogTemplate(DialogTemplate t) { Templates()[t.id] = std::move(t); }

// The pointer stays good while other templates are registered, as map nodes do not move;
// registering the same id again overwrites what it points to.
const DialogTemplate* FindDialogTemplate(int id) {
  auto it = Templates().find(id);
  return it == Templates().end() ? nullptr : &it->second;
}

std::vector<const DialogTemplate*> RegisteredDialogTemplates() {
  std::vector<const DialogTemplate*> all;
  for (const auto& [id, t] : Templates()) all.push_back(&t);
  return all;
}

// "&File" becomes "File" and "A && B" becomes "A & B"; a single "&" at the end is dropped.
std::u16string TextWithoutMnemonics(const std::u16string& text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Skips the marker, so the character after it is copied as it stands, even if it is another
    // "&".
    if (text[i] == u'&' && i + 1 < text.size()) ++i;
    else if (text[i] == u'&') continue;
    out.push_back(text[i]);
  }
  return out;
}

bool TextFits(const QFont& font, const std::u16string& text, int room) {
  return QFontMetrics(font).horizontalAdvance(QString::fromStdU16String(TextWithoutMnemonics(text))) <= room;
}

// Measures each label and button text in the template's font against its rectangle in pixels. Each
// misfit holds the id, the text, the size needed and the size there is. text_of supplies other
// texts, such as translations; if it is empty the template's own are used.
std::vector<TextMisfit> FindTextMisfits(const DialogTemplate& t,
                                        const std::function<std::u16string(const DialogItem&)>& text_of) {
  const QFontMetrics fm(SuiteFont(t.font, t.point_size));
  std::vector<TextMisfit> misfits;
  for (const DialogItem& item : t.items) {
    const bool label = item.class_name == u"Static", button = item.class_name == u"Button";
    if (!label && !button) continue;
    const u32 type = item.style & (label ? SS_TYPEMASK : BS_TYPEMASK);
    if (label && type != SS_LEFT && type != SS_CENTER && type != SS_RIGHT) continue;  // pictures, frames
    if (button && (type == BS_OWNERDRAW || (item.style & (BS_ICON | BS_BITMAP)))) continue;
    const QString text = QString::fromStdU16String(TextWithoutMnemonics(text_of ? text_of(item) : item.text));
    if (text.isEmpty()) continue;
    const CRect r = MapDialogUnits(t, item.x, item.y, item.cx, item.cy);
    int room = r.Width();
    const bool marked = button && (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON ||
                                   type == BS_3STATE || type == BS_AUTO3STATE || type == BS_AUTORADIOBUTTON);
    // The check or radio mark takes its share of the width before the text does.
    if (marked) room -= kButtonMarkRoom;
    else if (button && type == BS_GROUPBOX) room -= 2 * fm.averageCharWidth();  // the caption's inset on the frame
    else if (button) room -= 4;                                                  // the push button's bevels
    // A label with room for two lines wraps its words; everything else is one line.
    const bool wraps = label && r.Height() >= 2 * fm.height();
    if (wraps) {
      // The rectangle is practically endless downwards, so the width alone decides where lines
      // break.
      const int height = fm.boundingRect(QRect(0, 0, std::max(room, 1), 1 << 20), Qt::TextWordWrap, text).height();
      // Wrapping cannot help a word wider than the line, so this is tested as well, and a misfit
      // then reports the width in place of the height.
      int widest = 0;
      for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        widest = std::max(widest, fm.horizontalAdvance(word));
      if (height > r.Height() || widest > room)
        misfits.push_back({item.id, text.toStdU16String(), widest > room ? widest : height, widest > room ? room : r.Height()});
    } else if (const int width = fm.horizontalAdvance(text); width > room) {
      misfits.push_back({item.id, text.toStdU16String(), width, room});
    }
  }
  return misfits;
}

// ---- accelerators ---------------------------------------------------------------------------

namespace {

std::map<int, AcceleratorTable>& Accelerators() {
  static std::map<int, AcceleratorTable> tables;
  return tables;
}

std::function<u8()>& ModifierQuery() {
  static std::function<u8()> query;
  return query;
}

// Asks the keyboard for its present state unless a query has been installed to replace it.
u8 ModifiersDown() {
  if (ModifierQuery()) return ModifierQuery()();
  const Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers();
  return u8((m & Qt::ShiftModifier ? FSHIFT : 0) | (m & Qt::ControlModifier ? FCONTROL : 0) |
            (m & Qt::AltModifier ? FALT : 0));
}

}  // namespace

void RegisterAccelerators(AcceleratorTable t) { Accelerators()[t.id] = std::move(t); }

const AcceleratorTable* LoadAccelerators(std::string_view name) {
  // "#123" is looked up by number. Other names, a lone "#" included, are compared with the table
  // names without regard to case.
  if (name.size() > 1 && name[0] == '#') {
    const auto it = Accelerators().find(std::atoi(std::string(name.substr(1)).c_str()));
    return it == Accelerators().end() ? nullptr : &it->second;
  }
  const QString wanted = QString::fromUtf8(name.data(), qsizetype(name.size()));
  for (const auto& [id, table] : Accelerators())
    if (QString::fromStdString(table.name).compare(wanted, Qt::CaseInsensitive) == 0) return &table;
  return nullptr;
}

// Sends the command of the first entry that matches and returns TRUE, which tells the caller that
// the key is used up.
BOOL TranslateAccelerator(CWnd* window, const AcceleratorTable* table, const MSG* msg) {
  if (!window || !table || !msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  const u8 down = ModifiersDown();
  for (const ACCEL& a : table->entries) {
    if (!(a.fVirt & FVIRTKEY) || a.key != msg->wParam) continue;
    // The modifiers must match exactly: Ctrl+Shift+S does not trigger an entry for Ctrl+S.
    if ((a.fVirt & (FSHIFT | FCONTROL | FALT)) != down) continue;
    // The 1 in the high word marks an accelerator. CDialog::OnCommand wants BN_CLICKED there, so
    // it does not take such a command for a button click.
    window->SendMessage(WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
    return TRUE;
  }
  return FALSE;
}

void SetAcceleratorModifiersForTesting(std::function<u8()> modifiers) { ModifierQuery() = std::move(modifiers); }

// ---- edit -----------------------------------------------------------------------------------

CEdit::CEdit() {
  // textChanged comes for every change and keeps text_ current. textEdited comes for the user's
  // edits alone, so text set by the program sends no EN_CHANGE.
  QObject::connect(this, &QLineEdit::textChanged, [this](const QString& t) { text_ = FromQString(t); });
  QObject::connect(this, &QLineEdit::textEdited, [this](const QString&) {
    if (CWnd* parent = GetParent())
      parent->SendMessage(WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), EN_CHANGE), LPARAM(GetSafeHwnd()));
  });
}

namespace {

void SetUpEdit(QLineEdit* e, u32 style) {
  if (style & ES_PASSWORD) e->setEchoMode(QLineEdit::Password);
  e->setReadOnly(style & ES_READONLY);
  // The two lowest style bits hold the alignment.
  e->setAlignment((style & 3) == ES_CENTER ? Qt::AlignHCenter : (style & 3) == ES_RIGHT ? Qt::AlignRight : Qt::AlignLeft);
  e->setFrame(style & WS_BORDER);
}

}  // namespace

BOOL CEdit::SetReadOnly(BOOL read_only) {
  // The style bit and the Qt property are changed together so that GetStyle agrees with what the
  // field does.
  ModifyStyle(read_only ? 0 : ES_READONLY, read_only ? ES_READONLY : 0);
  setReadOnly(read_only != FALSE);
  return TRUE;
}

BOOL CEdit::Create(u32 style, const CRect& rect, CWnd* parent, int id) {
  SetUpEdit(this, style);
  return CreateEx(0, u"Edit", u"", style, rect, parent, id);
}

BOOL CEdit::CreateDlgItem(const DialogItem& item, const CRect& rect, CWnd* parent) {
  SetUpEdit(this, item.style);
  return CWnd::CreateDlgItem(item, rect, parent);
}

void CEdit::ApplyText(const std::u16string& text) {
  const QString t = ToQString(text);
  // Setting the same text again would still move the cursor and drop the selection.
  if (QLineEdit::text() != t) setText(t);
}

void CEdit::SetSel(int start, int end) {
  // A negative end means the end of the text, so SetSel(0, -1) selects everything.
  if (end < 0) end = int(QLineEdit::text().size());
  setSelection(start, end - start);
}

// Zero or less restores QLineEdit's default limit.
void CEdit::SetLimitText(int max) { setMaxLength(max > 0 ? max : 32767); }

// ---- data exchange --------------------------------------------------------------------------

void CDataExchange::Fail(int id) {
  // The DDX functions return at once when this is set, so the first bad field keeps the focus and
  // no second message appears.
  failed = true;
  if (CWnd* w = m_pDlgWnd->GetDlgItem(id)) w->SetFocus();
}

// Saving copies from the control to the variable, loading the other way round.
void DDX_Text(CDataExchange* dx, int id, std::u16string& value) {
  if (dx->failed) return;
  if (dx->m_bSaveAndValidate) value = dx->m_pDlgWnd->GetDlgItemText(id);
  else dx->m_pDlgWnd->SetDlgItemText(id, value);
}

void DDX_Text(CDataExchange* dx, int id, int& value) {
  if (dx->failed) return;
  if (!dx->m_bSaveAndValidate) {
    const std::string s = std::to_string(value);
    // Digits and the minus sign are ASCII, so widening each character gives valid UTF-16.
    dx->m_pDlgWnd->SetDlgItemText(id, std::u16string(s.begin(), s.end()));
    return;
  }
  const QString text = ToQString(dx->m_pDlgWnd->GetDlgItemText(id)).trimmed();
  bool ok = false;
  // Fails for empty text, for other characters and for numbers beyond int; value then keeps what
  // it had.
  const int parsed = text.toInt(&ok, 10);
  if (!ok) {
    CDialog::ShowMessageBox(dx->m_pDlgWnd, u"Please enter an integer.", u"", MB_OK | MB_ICONWARNING);
    dx->Fail(id);
    return;
  }
  value = parsed;
}

void DDX_Check(CDataExchange* dx, int id, int& value) {
  if (dx->failed) return;
  if (dx->m_bSaveAndValidate) value = int(dx->m_pDlgWnd->IsDlgButtonChecked(id));
  else dx->m_pDlgWnd->CheckDlgButton(id, UINT(value));
}

// value is the position in the group, not an id: if the second of three buttons is checked it is
// 1, and with none checked it is -1. id must name the first button. Each control in the group
// counts towards the position, whatever its class.
void DDX_Radio(CDataExchange* dx, int id, int& value) {
  if (dx->failed) return;
  // The group: this control and the following siblings up to the next WS_GROUP.
  std::vector<CWnd*> group;
  bool in = false;
  for (CWnd* c : dx->m_pDlgWnd->GetChildren()) {
    if (c->GetDlgCtrlID() == id) in = true;
    else if (in && (c->GetStyle() & WS_GROUP)) break;
    if (in) group.push_back(c);
  }
  if (dx->m_bSaveAndValidate) {
    value = -1;
    for (std::size_t i = 0; i < group.size(); ++i)
      if (group[i]->SendMessage(BM_GETCHECK) == BST_CHECKED) value = int(i);
  } else {
    for (std::size_t i = 0; i < group.size(); ++i)
      group[i]->SendMessage(BM_SETCHECK, int(i) == value ? BST_CHECKED : BST_UNCHECKED);
  }
}

// ---- dialog ---------------------------------------------------------------------------------

CDialog::CDialog(int template_id, CWnd* parent)
    : template_(FindDialogTemplate(template_id)), template_id_(template_id), parent_(parent) {}

// Keeps its own copy, so the caller's template may go away; template_ must then point at that
// copy.
CDialog::CDialog(const DialogTemplate& t, CWnd* parent)
    : own_template_(t), template_id_(t.id), parent_(parent) {
  template_ = &own_template_;
}

CDialog::~CDialog() {
  if (loop_) loop_->quit();
  // The controls are destroyed here, while the dialog and its other members still exist.
  controls_.clear();
}

void CDialog::SetModalHook(ModalHook hook) { TheModalHook() = std::move(hook); }
void CDialog::SetMessageBoxHook(MessageBoxHook hook) { TheMessageBoxHook() = std::move(hook); }

CWnd* CDialog::BoundControl(int id) const {
  auto it = bound_.find(id);
  return it == bound_.end() ? nullptr : it->second;
}

CWnd* CDialog::MakeControl(const DialogItem& item, const CRect& rect) { return MakePlainControl(item, rect); }

// On failure the unique_ptr destroys the half-made control. On success controls_ owns it, and the
// returned pointer stays good when the vector grows, because only the owning pointers move.
CWnd* CDialog::MakePlainControl(const DialogItem& item, const CRect& rect) {
  std::unique_ptr<CWnd> w = MakeCommonControl(item.class_name);
  if (!w->CreateDlgItem(item, rect, this)) return nullptr;
  controls_.push_back(std::move(w));
  return controls_.back().get();
}

BOOL CDialog::CreateFromTemplate(CWnd* parent, bool modal) {
  if (!template_ || IsCreated()) return FALSE;
  modal_ = modal;
  ended_ = false;
  base_units_ = DialogBaseUnits(template_->font, template_->point_size);
  const CRect r = MapDialogUnits(*template_, template_->x, template_->y, template_->cx, template_->cy);
  // Kept hidden until the items exist and OnInitDialog has run; the end of this function shows it.
  u32 style = template_->style & ~WS_VISIBLE;
  if (!(style & WS_CHILD)) style |= WS_POPUP;
  GetWidget()->setFont(SuiteFont(template_->font, template_->point_size));
  // CreatePointFont counts in tenths of a point, so 9 points are passed as 90.
  template_font_.CreatePointFont(template_->point_size * 10, template_->font);
  KeepFont(&template_font_);
  SetBackgroundBrush(GetSysColorBrush(COLOR_BTNFACE));
  CRect window = r;
  if (!(style & WS_CHILD)) {
    // The template gives the client size; the frame comes around it.
    const CRect m = NonClientMargins(style);
    // A client width of 200 with margins of 3 on each side gives a window 206 wide.
    window.right += m.left + m.right;
    window.bottom += m.top + m.bottom;
  }
  // Drops the controls of an earlier run, since a dialog may be created again after its window is
  // gone.
  controls_.clear();
  BindControls();
  if (!CreateEx(template_->ex_style, u"#32770", template_->caption, style, window, parent, template_->id))
    return FALSE;
  // Items are created in template order, which matters because radio groups and arrow keys follow
  // the order of the siblings.
  for (const DialogItem& item : template_->items) {
    const CRect rect = MapDialogUnits(*template_, item.x, item.y, item.cx, item.cy);
    // A control bound to this id is used for the item; otherwise MakeControl supplies one. A bound
    // control that fails to create is not replaced.
    CWnd* control = BoundControl(item.id);
    if (control && !control->CreateDlgItem(item, rect, this)) control = nullptr;
    else if (!control) control = MakeControl(item, rect);
    if (control) control->GetWidget()->setFont(GetWidget()->font());
  }
  SendMessage(WM_INITDIALOG);
  // Remembered so that a move made by OnInitDialog can be told from the default position.
  const QPoint placed = FrameWidget()->pos();
  OnInitDialog();
  // A top-level dialog its initialisation did not place opens centred over its owner.
  if (!(style & WS_CHILD) && FrameWidget()->pos() == placed) CenterWindow();
  // A modal dialog is shown even if its template lacks WS_VISIBLE, as the user could not answer it
  // otherwise.
  if (template_->style & WS_VISIBLE || modal) ShowWindow(SW_SHOW);
  return TRUE;
}

BOOL CDialog::Create(CWnd* parent) { return CreateFromTemplate(parent ? parent : parent_, false); }

// Returns IDCANCEL if the window cannot be created, otherwise the result given to EndDialog. With
// a hook set no event loop runs: the hook's answer ends the dialog unless the hook has already
// done so.
intptr_t CDialog::DoModal() {
  if (!CreateFromTemplate(parent_, true)) return IDCANCEL;
  FrameWidget()->setWindowModality(Qt::ApplicationModal);
  if (TheModalHook()) {
    const intptr_t answer = TheModalHook()(*this);
    if (!ended_) EndDialog(int(answer));
    return result_;
  }
  // OnInitDialog may already have ended the dialog. A loop started after that would have nothing
  // left to quit it.
  if (!ended_) {
    QEventLoop loop;
    loop_ = &loop;
    loop.exec();
    loop_ = nullptr;
  }
  return result_;
}

void CDialog::EndDialog(int result) {
  // The result is stored before the window is destroyed, so DoModal can still return it. For a
  // modeless dialog this only records the result; its window stays.
  result_ = result;
  ended_ = true;
  if (loop_) loop_->quit();
  if (modal_) DestroyWindow();
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  // A failed exchange leaves the dialog open for correction. A modeless dialog saves its data and
  // stays open too.
  if (!UpdateData(TRUE)) return;
  if (modal_) EndDialog(IDOK);
}

void CDialog::OnCancel() {
  if (modal_) EndDialog(IDCANCEL);
  else DestroyWindow();
}

void CDialog::OnClose() { OnCancel(); }

void CDialog::DoDataExchange(CDataExchange*) {}

// FALSE loads the controls from the variables, TRUE saves them back. Fields exchanged before a
// failure have already been written to their variables.
BOOL CDialog::UpdateData(BOOL save) {
  CDataExchange dx(this, save);
  DoDataExchange(&dx);
  return !dx.failed;
}

BOOL CDialog::OnCommand(WPARAM wparam, LPARAM) {
  // Other notifications share the same ids in the low word, so the high word is tested first.
  if (HIWORD(wparam) != BN_CLICKED) return FALSE;
  switch (LOWORD(wparam)) {
    case IDOK: OnOK(); return TRUE;
    case IDCANCEL: OnCancel(); return TRUE;
    default: return FALSE;
  }
}

BOOL CDialog::PreTranslateMessage(MSG* msg) {
  // Return chooses the default button (OK), Escape cancels, as the dialog manager does.
  if (msg->message == WM_KEYDOWN && (msg->wParam == 0x0D || msg->wParam == 0x1B) && !(GetStyle() & WS_CHILD)) {
    // Sent as a button click, so the keys take the same path through OnCommand to OnOK and
    // OnCancel as the buttons do.
    SendMessage(WM_COMMAND, MAKEWPARAM(msg->wParam == 0x0D ? IDOK : IDCANCEL, BN_CLICKED), 0);
    return TRUE;
  }
  // Arrow keys on a button move the focus through its group, as the dialog manager does; an
  // automatic radio button that gets the focus so is clicked. Other controls keep their arrows.
  const WPARAM key = msg->wParam;
  if (msg->message == WM_KEYDOWN && (key == VK_LEFT || key == VK_UP || key == VK_RIGHT || key == VK_DOWN)) {
    CWnd* focus = FromHandle(msg->hwnd);
    // Limited to direct children that report themselves as buttons and do not want the arrows;
    // elsewhere the key goes on to the control.
    if (!focus || focus->GetParent() != this || !(focus->SendMessage(WM_GETDLGCODE) & DLGC_BUTTON) ||
        (focus->SendMessage(WM_GETDLGCODE) & DLGC_WANTARROWS))
      return FALSE;
    const std::vector<CWnd*> group = GetDlgGroup(focus);
    const int n = int(group.size());
    const int at = int(std::find(group.begin(), group.end(), focus) - group.begin());
    const int step = key == VK_LEFT || key == VK_UP ? -1 : 1;
    // Visits each other member once, starting next to the focus. If none can take it, the focus
    // stays and the key is still used up.
    for (int k = 1; k < n; ++k) {
      // Adding n before the second remainder keeps the index from going negative: with n = 3, at =
      // 0 and a step of -1, it is (-1 + 3) % 3 = 2, the last member.
      CWnd* next = group[std::size_t(((at + step * k) % n + n) % n)];
      if (!next->IsWindowEnabled() || !(next->GetStyle() & WS_VISIBLE)) continue;
      next->SetFocus();
      // Other classes use the same style bits for other things, so the control must also say that
      // it is a radio button.
      if ((next->GetStyle() & BS_TYPEMASK) == BS_AUTORADIOBUTTON && (next->SendMessage(WM_GETDLGCODE) & DLGC_RADIOBUTTON))
        next->SendMessage(BM_CLICK);
      break;
    }
    return TRUE;
  }
  return FALSE;
}

// A missing control is ignored here and in CheckDlgButton; the matching getters return empty text
// or 0 for it.
void CDialog::SetDlgItemText(int id, const std::u16string& text) {
  if (CWnd* w = GetDlgItem(id)) w->SetWindowText(text);
}

std::u16string CDialog::GetDlgItemText(int id) const {
  CWnd* w = GetDlgItem(id);
  return w ? w->GetWindowText() : std::u16string();
}

void CDialog::CheckDlgButton(int id, UINT check) {
  if (CWnd* w = GetDlgItem(id)) w->SendMessage(BM_SETCHECK, check);
}

UINT CDialog::IsDlgButtonChecked(int id) const {
  CWnd* w = GetDlgItem(id);
  return w ? UINT(w->SendMessage(BM_GETCHECK)) : 0;
}

int CDialog::ShowMessageBox(CWnd* owner, const std::u16string& text, const std::u16string& caption,
                            UINT type) {
  // A hook replaces the box altogether, so nothing is shown and its answer is returned unchanged.
  if (TheMessageBoxHook()) return TheMessageBoxHook()(text, caption, type);
  QMessageBox box(owner ? owner->GetWidget() : nullptr);
  box.setText(ToQString(text));
  box.setWindowTitle(ToQString(caption));
  // The second hex digit of type selects the icon and the lowest one the buttons: 0x24 is the
  // question icon, 0x20, with Yes and No, 4.
  const UINT icon = type & 0xF0;
  box.setIcon(icon == MB_ICONERROR ? QMessageBox::Critical : icon == MB_ICONQUESTION ? QMessageBox::Question
              : icon == MB_ICONWARNING ? QMessageBox::Warning : icon == MB_ICONINFORMATION ? QMessageBox::Information
                                       : QMessageBox::NoIcon);
  struct Choice { QMessageBox::StandardButton button; int result; };
  std::vector<Choice> choices;
  switch (type & 0xF) {
    case MB_OKCANCEL: choices = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}; break;
    case MB_YESNOCANCEL: choices = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}}; break;
    case MB_YESNO: choices = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}; break;
    // Button sets not listed above get a single OK.
    default: choices = {{QMessageBox::Ok, IDOK}}; break;
  }
  QMessageBox::StandardButtons buttons;
  for (const Choice& c : choices) buttons |= c.button;
  box.setStandardButtons(buttons);
  const int pressed = box.exec();
  for (const Choice& c : choices)
    if (pressed == c.button) return c.result;
  // Reached if the box closes without one of the offered buttons; the answer is then the declining
  // one.
  return (type & 0xF) == MB_YESNO ? IDNO : IDCANCEL;
}

int AfxMessageBox(const std::u16string& text, UINT type) {
  return CDialog::ShowMessageBox(nullptr, text, u"", type);
}

}  // namespace vx::ui
