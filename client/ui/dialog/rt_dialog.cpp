/*
 * Draws a dialog's frame, caption and controls from skins and fills in its texts from the chosen
 * language. Frame messages come in through WindowProc, which turns mouse positions into one of
 * three button indices; layout, hit testing and painting share the places and states kept under
 * those indices. Controls are made or taken over by a control set held in a registry under the
 * dialog's window handle, so the set can be found and released apart from the dialog object.
 * Initialised dialogs are listed so that a change of language can reach them.
 */
#include "rt_dialog.h"


#include <QString>
#include <algorithm>
#include <cstdio>
#include <map>
#include <typeinfo>

#include "rt_button.h"
#include "simple_controls.h"
#include "skin_background.h"
#include "skin_draw.h"
#include "client_base/lang_file.h"
#include "client_base/text.h"
#include "vx/ui/system.h"

namespace vx::ui {

namespace {

// Holds dialogs from the end of OnInitDialog until OnDestroy or the destructor, whichever comes
// first; the pointers are not owned.
std::vector<CRTDialog*>& Live() {
  static std::vector<CRTDialog*> live;
  return live;
}

void Forget(CRTDialog* dialog) { std::erase(Live(), dialog); }

int FrameWidth() { return GetSystemMetrics(SM_CXDLGFRAME); }
int CaptionBottom() { return GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYCAPTION); }

std::string ItemKey(const std::string& section, int id) {
  char key[160];
  std::snprintf(key, sizeof key, "%s_%d", section.c_str(), id);
  return key;
}

// A language value as text: converted from the chosen language's code page, 1023 characters.
std::u16string FromLanguage(const std::string& value) { return MbcsToWide(value, -1, 1023); }

// A template text as the language file stores it: the system language's code page, 199 bytes.
std::string ToLanguage(const std::u16string& text) { return WideToMbcs(text, -1, 200); }

// The client's texts: the parsed language store.
class LangFileTexts : public DialogTextStore {
 public:
  // A missing key and an empty value both give nullopt. A stored value whose conversion yields
  // nothing gives an empty string instead, and ApplyLanguage relies on the difference: it adds a
  // missing key but leaves an existing one alone.
  std::optional<std::u16string> Read(const std::string& section, const std::string& key) override {
    const std::string value = GlobalLangFile().Lookup(section.c_str(), key.c_str(), "");
    if (value.empty()) return std::nullopt;
    return FromLanguage(value);
  }
  void Add(const std::string& section, const std::string& key, const std::u16string& text) override {
    GlobalLangFile().SetValue(section.c_str(), key.c_str(), ToLanguage(text).c_str());
  }
};

// Controls without an id keep the template's text in every language.
bool HasLanguageKey(int id) { return id != -1 && (id & 0xFFFF) != 0xFFFF; }

// Compares the first six characters with the whole prefix, so it only suits six-letter prefixes
// such as Button and Static.
bool StartsWithNoCase(const std::u16string& s, const char* prefix) {
  return ToQString(s).left(6).compare(QString::fromLatin1(prefix), Qt::CaseInsensitive) == 0;
}

int ButtonOfHit(int hit) {
  switch (hit) {
    case HTCLOSE: return CRTDialog::kClose;
    case HTMAXBUTTON: return CRTDialog::kMaximise;
    case HTMINBUTTON: return CRTDialog::kMinimise;
    default: return -1;
  }
}

// Frame skin arrays hold normal, hover, pressed; button states are 0 normal, 1 pressed, 2 hover.
const CBitmap* LookOf(const std::array<const CBitmap*, 3>& looks, int state) {
  return looks[state == 1 ? 2 : state == 2 ? 1 : 0];
}

}  // namespace

// ---- the dialog -----------------------------------------------------------------------------

CRTDialog::CRTDialog(int template_id, CWnd* parent, const RTDialogOptions& options)
    : CDialog(template_id, parent), options_(options) {}
CRTDialog::CRTDialog(const DialogTemplate& t, CWnd* parent, const RTDialogOptions& options)
    : CDialog(t, parent), options_(options) {}

DialogTextStore& CRTDialog::Texts() const {
  static LangFileTexts lang_file;
  return options_.texts ? *options_.texts : lang_file;
}

CRTDialog::~CRTDialog() {
  // When the window went first, OnDestroy has already done both steps; a second Forget finds
  // nothing to erase.
  Forget(this);
  if (IsCreated()) ReleaseSkinControls(GetSafeHwnd());
}

const std::vector<CRTDialog*>& CRTDialog::LiveDialogs() { return Live(); }

void CRTDialog::ApplyLanguageToAll() {
  // Works on a copy, because applying a language may open or close dialogs; each pointer is looked
  // up in the current list before use, so one destroyed along the way is skipped.
  const std::vector<CRTDialog*> dialogs = Live();
  for (CRTDialog* d : dialogs)
    if (std::find(Live().begin(), Live().end(), d) != Live().end()) d->ApplyLanguage();
}

CRect CRTDialog::NonClientMargins(u32 style) const {
  if (!options_.skin_frame) return CDialog::NonClientMargins(style);
  // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so both must be set; a border alone gets no
  // margins.
  if ((style & WS_CAPTION) != WS_CAPTION) return {};
  const int f = FrameWidth();
  return CRect(f, CaptionBottom(), f, f);
}

CWnd* CRTDialog::MakeControl(const DialogItem& item, const CRect& rect) {
  if (!options_.skin_controls) return CDialog::MakeControl(item, rect);
  // RegisterSkinControls replaces whatever set is there, so it may only run for the first control;
  // each later one must find the set already made.
  CSkinCtrlSet* set = FindSkinControls(GetSafeHwnd());
  if (!set) set = &RegisterSkinControls(GetSafeHwnd());
  if (CWnd* skinned = set->MakeControl(this, item, rect)) return skinned;
  return CDialog::MakeControl(item, rect);
}

std::u16string CRTDialog::TemplateText(int id) const {
  if (const DialogTemplate* t = GetTemplate())
    for (const DialogItem& item : t->items)
      if (item.id == id) return item.text;
  return {};
}

BOOL CRTDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  if (options_.skin_frame) {
    UpdateFrameRegion();
    LayoutCaptionButtons();
  }
  ApplyLanguage();
  if (std::find(Live().begin(), Live().end(), this) == Live().end()) Live().push_back(this);
  initialised_ = TRUE;
  return TRUE;
}

void CRTDialog::OnDestroy() {
  Default();
  ReleaseSkinControls(GetSafeHwnd());
  Forget(this);
}

void CRTDialog::OnSize(UINT type, int cx, int cy) {
  Default();
  if (!options_.size_layout || !options_.skin_frame) return;
  UpdateFrameRegion();
  LayoutCaptionButtons();
}

// The caption and the texts of the buttons and labels. A key the file lacks is added with the
// template's text (never a text the program set at run time), so the file collects what the
// dialog was built with. A value that cannot be converted (a language without a code page)
// leaves the template's text in place rather than a blank.
void CRTDialog::ApplyLanguage() {
  const std::string section = GetTemplateName();
  DialogTextStore& texts = Texts();
  const DialogTemplate* t = GetTemplate();
  const std::u16string caption = t ? t->caption : std::u16string();
  // A stored title is used; one that converts to nothing falls back to the template's caption; a
  // missing one is added from the caption, unless that is empty too, and then the window's title
  // is left as it is.
  if (const std::optional<std::u16string> title = texts.Read(section, "Title")) {
    SetWindowText(title->empty() ? caption : *title);
  } else if (!caption.empty()) {
    texts.Add(section, "Title", caption);
    SetWindowText(caption);
  }
  for (CWnd* child : GetChildren()) {
    const std::u16string& cls = child->GetClassName();
    const bool button = StartsWithNoCase(cls, "Button"), label = StartsWithNoCase(cls, "Static");
    if (!button && !label) continue;
    // The low five bits hold a static's type, and the picture types have no wording to translate.
    const u32 type = child->GetStyle() & 0x1F;
    if (label && (type == SS_ICON || type == SS_BITMAP || type == SS_ENHMETAFILE)) continue;
    const int id = child->GetDlgCtrlID();
    if (!HasLanguageKey(id)) continue;
    const std::string key = ItemKey(section, id);
    const std::u16string original = TemplateText(id);
    if (const std::optional<std::u16string> value = texts.Read(section, key)) {
      child->SetWindowText(value->empty() ? original : *value);
    } else if (!original.empty() && original != u"...") {
      // A file without the key shows the template's text, not the last language's.
      texts.Add(section, key, original);
      child->SetWindowText(original);
    }
  }
  if (options_.skin_frame) RedrawNonClient();
}

// Needs only the template, no window, and so reads the language file even where a dialog's options
// name another store.
std::u16string CRTDialog::LanguageText(const DialogTemplate& t, const DialogItem& item) {
  if (!HasLanguageKey(item.id)) return item.text;
  LangFileTexts store;
  const std::u16string value = store.Read(t.name, ItemKey(t.name, item.id)).value_or(std::u16string());
  return value.empty() ? item.text : value;
}

// Also true for items that need no translation, so false singles out a button or label with real
// text and no usable value. A button with id 5 and text Play but no entry gives false; an icon, or
// a label with id -1, gives true. Nothing is added to the file.
bool CRTDialog::HasLanguageText(const DialogTemplate& t, const DialogItem& item) {
  const bool button = StartsWithNoCase(item.class_name, "Button"), label = StartsWithNoCase(item.class_name, "Static");
  const u32 type = item.style & 0x1F;
  if (!button && !label) return true;
  if (label && (type == SS_ICON || type == SS_BITMAP || type == SS_ENHMETAFILE)) return true;
  if (!HasLanguageKey(item.id) || item.text.empty() || item.text == u"...") return true;
  LangFileTexts store;
  return !store.Read(t.name, ItemKey(t.name, item.id)).value_or(std::u16string()).empty();
}

std::u16string CRTDialog::GetItemText(int id) const {
  const std::string section = GetTemplateName();
  return Texts().Read(section, ItemKey(section, id)).value_or(std::u16string());
}

// Only the two top corners are rounded.
void CRTDialog::UpdateFrameRegion() {
  if (!HasCaption()) return;
  SetWindowRgn(nullptr, FALSE);
  CRect window;
  GetWindowRect(&window);
  const int w = window.Width(), h = window.Height();
  CRgn round, rect;
  round.CreateRoundRectRgn(0, 0, w, h, 5, 5);
  // Covers everything from row 7 down, which squares off the bottom corners again; the rounding at
  // the top lies wholly above that row.
  rect.CreateRectRgn(0, 7, w, h);
  round.CombineRgn(&round, &rect, RGN_OR);
  SetWindowRgn(&round, TRUE);
}

// The buttons from the right edge leftwards: close, maximise/restore, minimise.
void CRTDialog::LayoutCaptionButtons() {
  // Places are relative to the window's corner, not the client area. With a width of 300 and a
  // caption bottom of 25, close spans x 275 to 296, maximise 250 to 273 and minimise 227 to 250.
  // Either size box alone lays out both places, so minimise does not move when there is no
  // maximise box; hit testing and painting check the style for each.
  rects_ = {};
  if (!HasCaption() || !HasFrameHost()) return;
  CRect window;
  GetWindowRect(&window);
  const int w = window.Width(), c = CaptionBottom();
  const u32 style = GetStyle();
  const int close_left = w - c;
  if (style & WS_SYSMENU) rects_[kClose] = CRect(close_left, 2, w - 4, c - 2);
  if (style & (WS_MAXIMIZEBOX | WS_MINIMIZEBOX)) {
    const int max_left = close_left - c;
    rects_[kMaximise] = CRect(max_left, 2, close_left - 2, c - 2);
    rects_[kMinimise] = CRect(max_left + 2 - c, 2, max_left, c - 2);
  }
}

int CRTDialog::ButtonHitTest(CPoint screen, int hit) const {
  CRect window;
  GetWindowRect(&window);
  const CPoint p(screen.x - window.left, screen.y - window.top);
  const u32 style = GetStyle();
  if ((style & WS_MINIMIZEBOX) && rects_[kMinimise].PtInRect(p)) return HTMINBUTTON;
  if ((style & WS_MAXIMIZEBOX) && rects_[kMaximise].PtInRect(p)) return HTMAXBUTTON;
  if ((style & WS_SYSMENU) && rects_[kClose].PtInRect(p)) return HTCLOSE;
  return hit;
}

void CRTDialog::DrawFrame(CDC* dc, int w, int h) const {
  const FrameSkin& skin = GlobalFrameSkin();
  const int f = FrameWidth(), c = CaptionBottom();
  for (int i = 0; i < f; ++i) {
    const COLORREF colour = skin.colours[std::size_t(std::min(i, 3))];
    dc->FillSolidRect(i, c, 1, h - c, colour);
    dc->FillSolidRect(w - 1 - i, c, 1, h - c, colour);
    dc->FillSolidRect(i, h - 1 - i, w - 2 * i, 1, colour);
  }
}

void CRTDialog::DrawCaptionBar(CDC* dc, int w) {
  const FrameSkin& skin = GlobalFrameSkin();
  const int c = CaptionBottom();
  CRTMemDC mem(dc, CRect(0, 0, w, c));
  // Before the skin is loaded (and under its transparent pixels) the bar has the system's
  // caption colour.
  mem.FillSolidRect(CRect(0, 0, w, c), GetSysColor(active_ ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
  if (const CBitmap* bar = active_ ? skin.caption_active : skin.caption_inactive) DrawSkinStrip(&mem, CRect(0, 0, w, c), bar);
  const QImage* icon = GetIcon(FALSE);
  if (icon) mem.DrawIcon(1, 1, c - 2, c - 2, *icon);
  const std::u16string title = GetWindowText();
  if (!title.empty()) {
    LOGFONT lf;
    lf.lfHeight = -11;
    lf.lfWeight = 700;
    lf.lfFaceName = u"Tahoma";
    CFont font;
    font.CreateFontIndirect(lf);
    CFont* old = mem.SelectObject(&font);
    mem.SetBkMode(TRANSPARENT);
    mem.SetTextColor(GetSysColor(active_ ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
    const int height = mem.GetTextExtent(title).cy;
    // With a caption of 25 and text 13 high, the top is (25 - 13) / 2 + 1 = 7 and the bottom 20.
    // The text starts after the icon, or at 4 without one, and is cut with an ellipsis at w - 60;
    // the buttons are drawn later, on top.
    CRect r(icon ? c + 2 : 4, (c - height) / 2 + 1, w - 60, (c - height) / 2 + 1 + height);
    mem.DrawText(title, &r, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    mem.SelectObject(old);
  }
  const u32 style = GetStyle();
  if (style & WS_SYSMENU) DrawSkinBitmap(&mem, rects_[kClose], LookOf(skin.close, states_[kClose]), 3);
  if (style & WS_MAXIMIZEBOX)
    DrawSkinBitmap(&mem, rects_[kMaximise], LookOf(IsZoomed() ? skin.restore : skin.maximise, states_[kMaximise]), 3);
  if (style & WS_MINIMIZEBOX) DrawSkinBitmap(&mem, rects_[kMinimise], LookOf(skin.minimise, states_[kMinimise]), 3);
  // Without the box a place stays empty: no disabled looks are loaded.
}

void CRTDialog::PaintNonClient(CDC* dc) {
  if (!dc) return;
  CRect window;
  GetWindowRect(&window);
  // Laid out again here because OnSize does so only with size_layout set, and stale places would
  // also mislead hit testing.
  LayoutCaptionButtons();
  DrawFrame(dc, window.Width(), window.Height());
  if (HasCaption()) DrawCaptionBar(dc, window.Width());
}

void CRTDialog::SetAllStates(int state) {
  // Each uncaptured mouse move in the client area ends up here, so an unchanged state must not
  // repaint the frame.
  if (std::all_of(states_.begin(), states_.end(), [&](int s) { return s == state; })) return;
  states_ = {state, state, state};
  RedrawNonClient();
}

void CRTDialog::OnNcHover(int hit) {
  const int b = ButtonOfHit(hit);
  // Off the buttons nothing is lit, even during a press, but pressed_ is kept, so coming back to
  // the same button shows it pressed again.
  if (b < 0) {
    SetAllStates(0);
    return;
  }
  if (!captured_) {
    if (states_[std::size_t(b)] == 2) return;
    states_ = {0, 0, 0};
    states_[std::size_t(b)] = 2;
    RedrawNonClient();
  } else if (pressed_ == b) {
    if (states_[std::size_t(b)] != 1) {
      states_[std::size_t(b)] = 1;
      RedrawNonClient();
    }
  } else if (pressed_ >= 0) {
    for (int i = 0; i < 3; ++i)
      if (i != b) states_[std::size_t(i)] = 0;
    RedrawNonClient();
  }
}

void CRTDialog::OnNcRelease(int hit, LPARAM lparam) {
  // The mouse is let go before the command goes out, as its handler may close the dialog or open
  // another window.
  captured_ = FALSE;
  if (GetCapture() == this) ReleaseCapture();
  const int b = ButtonOfHit(hit);
  const int pressed = std::exchange(pressed_, -1);  // no press is in progress any more
  // A button acts only when released where it was pressed: close pressed and let go over maximise
  // sends nothing.
  if (b >= 0 && b == pressed) {
    states_[std::size_t(b)] = 0;
    RedrawNonClient();
    if (b == kMinimise) SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, lparam);
    else if (b == kMaximise) SendMessage(WM_SYSCOMMAND, IsZoomed() ? SC_RESTORE : SC_MAXIMIZE, lparam);
    else SendMessage(WM_CLOSE);
    // Nothing may touch the dialog after the sends above, since WM_CLOSE may have destroyed it.
    return;
  }
  if (b >= 0) return;
  SetAllStates(0);
  CDialog::WindowProc(WM_NCLBUTTONUP, WPARAM(hit), lparam);
}

LRESULT CRTDialog::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (!options_.skin_frame) return CDialog::WindowProc(message, wparam, lparam);
  const CPoint at(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
  switch (message) {
    case WM_ACTIVATE: {
      const LRESULT r = CDialog::WindowProc(message, wparam, lparam);
      active_ = wparam != 0;
      RedrawNonClient();
      return r;
    }
    case WM_ACTIVATEAPP:
      CDialog::WindowProc(message, wparam, lparam);
      active_ = wparam != 0;
      return 0;
    // The base is not called, as its default handling would draw the system's caption over the
    // skin; TRUE lets the change of activation go on.
    case WM_NCACTIVATE: RedrawNonClient(); return TRUE;
    case WM_NCPAINT: PaintNonClient(reinterpret_cast<CDC*>(lparam)); return 0;
    case WM_SETTEXT:
    case WM_SETICON:
    case WM_NOTIFY: {
      const LRESULT r = CDialog::WindowProc(message, wparam, lparam);
      if (message != WM_SETICON || IsCreated()) RedrawNonClient();
      return r;
    }
    case WM_SYSCOMMAND:
    case WM_NCRBUTTONUP:
    case WM_INITMENUPOPUP:
      RedrawNonClient();
      break;
    case WM_SETCURSOR: {
      const LRESULT r = CDialog::WindowProc(message, wparam, lparam);
      const int hit = LOWORD(uintptr_t(lparam));
      if (hit >= HTLEFT && hit <= HTBORDER) RedrawNonClient();
      return r;
    }
    case WM_NCRBUTTONDOWN: return 0;  // no system menu from the caption
    case WM_NCMOUSEMOVE: OnNcHover(ButtonHitTest(at, int(wparam))); return 0;
    case WM_NCMOUSELEAVE:
      // The pointer left the window: no button stays lit.
      if (!captured_) SetAllStates(0);
      return 0;
    case WM_NCLBUTTONDOWN: {
      const int b = ButtonOfHit(ButtonHitTest(at, int(wparam)));
      // The base sees only presses off the buttons, such as a drag by the caption; its own
      // handling of a button press would compete with the capture taken here.
      if (b >= 0) {
        captured_ = TRUE;
        pressed_ = b;
        states_[std::size_t(b)] = 1;
        RedrawNonClient();
        SetCapture();
      } else {
        CDialog::WindowProc(message, wparam, lparam);
      }
      RedrawNonClient();
      return 0;
    }
    case WM_NCLBUTTONUP:
      if (captured_) OnNcRelease(ButtonHitTest(at, int(wparam)), lparam);
      else CDialog::WindowProc(message, wparam, lparam);
      return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP: {
      // With the mouse captured, moves and the release arrive as client messages even over the
      // frame, so the point is taken to screen coordinates and hit tested afresh before joining
      // the non-client path.
      if (captured_) {
        CPoint screen = at;
        ClientToScreen(&screen);
        const LPARAM s = MAKELPARAM(screen.x, screen.y);
        const int hit = ButtonHitTest(screen, int(DefWindowProc(WM_NCHITTEST, 0, s)));
        if (message == WM_MOUSEMOVE) OnNcHover(hit);
        else OnNcRelease(hit, s);
        return 0;
      }
      if (message == WM_MOUSEMOVE) SetAllStates(0);
      break;
    }
    default: break;
  }
  return CDialog::WindowProc(message, wparam, lparam);
}

// ---- the skinned control set ----------------------------------------------------------------

namespace {

std::map<HWND, std::unique_ptr<CSkinCtrlSet>>& Registry() {
  static std::map<HWND, std::unique_ptr<CSkinCtrlSet>> registry;
  return registry;
}

bool ClassIs(const std::u16string& name, const char* want) {
  return ToQString(name).compare(QString::fromLatin1(want), Qt::CaseInsensitive) == 0;
}

}  // namespace

CSkinCtrlSet::~CSkinCtrlSet() {
  // The windows are destroyed while their C++ objects still exist, so messages sent during
  // destruction still have an object to go to.
  for (auto& list : lists_)
    for (auto& control : list)
      if (control) control->DestroyWindow();
}

int CSkinCtrlSet::KindOf(const std::u16string& cls, u32 style) {
  if (ClassIs(cls, "Edit")) return kEdit;
  if (ClassIs(cls, "Button")) {
    // Default and automatic variants fold into the basic type, so BS_AUTOCHECKBOX is skinned like
    // BS_CHECKBOX. A push-like automatic radio button is left unfolded and ends at -1, which
    // leaves it plain.
    u32 type = style & 0x1F;
    if (type == BS_DEFPUSHBUTTON) type = BS_PUSHBUTTON;
    else if (type == BS_AUTOCHECKBOX) type = BS_CHECKBOX;
    else if (type == BS_AUTORADIOBUTTON && !(style & BS_PUSHLIKE)) type = BS_RADIOBUTTON;
    switch (type) {
      case BS_PUSHBUTTON: return kPushButton;
      case BS_CHECKBOX: return kCheckBox;
      case BS_RADIOBUTTON: return kRadioButton;
      default: return -1;
    }
  }
  // The etched types are 0x10 to 0x12, so one bit tells them from text and picture labels.
  if (ClassIs(cls, "Static")) return (style & 0x10) ? kEtchedStatic : -1;
  if (ClassIs(cls, "SysTabControl32")) return kTabControl;
  return -1;
}

CWnd* CSkinCtrlSet::MakeControl(CWnd* dialog, const DialogItem& item, const CRect& rect) {
  const int kind = KindOf(item.class_name, item.style);
  std::unique_ptr<CWnd> control;
  switch (kind) {
    case kPushButton: control = std::make_unique<CRTButton>(); break;
    case kEdit: control = std::make_unique<CRTEdit>(); break;
    case kCheckBox: control = std::make_unique<CRTCheckBox>(); break;
    case kEtchedStatic: control = std::make_unique<CRTEtchedStatic>(); break;
    case kRadioButton: control = std::make_unique<CRTRadioButton>(); break;
    case kTabControl: control = std::make_unique<CTabSheet>(); break;
    default: return nullptr;
  }
  if (!control->CreateDlgItem(item, rect, dialog)) return nullptr;
  lists_[std::size_t(kind)].push_back(std::move(control));
  return lists_[std::size_t(kind)].back().get();
}

namespace {
// Same mapping as in CSkinCtrlSet::MakeControl, for windows that exist already; a new kind has to
// go into both.
std::unique_ptr<CWnd> MakeSkinned(int kind) {
  switch (kind) {
    case CSkinCtrlSet::kPushButton: return std::make_unique<CRTButton>();
    case CSkinCtrlSet::kEdit: return std::make_unique<CRTEdit>();
    case CSkinCtrlSet::kCheckBox: return std::make_unique<CRTCheckBox>();
    case CSkinCtrlSet::kEtchedStatic: return std::make_unique<CRTEtchedStatic>();
    case CSkinCtrlSet::kRadioButton: return std::make_unique<CRTRadioButton>();
    case CSkinCtrlSet::kTabControl: return std::make_unique<CTabSheet>();
    default: return nullptr;
  }
}

// A child of the window system's plain class: nothing of the dialog's own is bound to it.
bool IsPlainControl(const CWnd* child) {
  // typeid matches the exact class, so derived controls fail the test; a control already skinned
  // is not wrapped a second time.
  const std::type_info& type = typeid(*child);
  return type == typeid(CButton) || type == typeid(CEdit) || type == typeid(CStatic) || type == typeid(CTabCtrl);
}
}  // namespace

CWnd* CSkinCtrlSet::Attach(CWnd* child) {
  if (!child || !IsPlainControl(child)) return nullptr;
  const int kind = KindOf(child->GetClassName(), child->GetStyle());
  std::unique_ptr<CWnd> control = MakeSkinned(kind);
  if (!control || !control->SubclassWindow(child)) return nullptr;
  lists_[std::size_t(kind)].push_back(std::move(control));
  return lists_[std::size_t(kind)].back().get();
}

BOOL SubclassSkinControls(CWnd* dialog) {
  if (!dialog) return FALSE;
  const std::vector<CWnd*> children = dialog->GetChildren();
  if (children.empty()) return FALSE;
  CSkinCtrlSet& set = RegisterSkinControls(dialog->GetSafeHwnd());
  for (CWnd* child : children) set.Attach(child);
  return TRUE;
}

CSkinCtrlSet* FindSkinControls(HWND dialog) {
  auto it = Registry().find(dialog);
  return it == Registry().end() ? nullptr : it->second.get();
}

CSkinCtrlSet& RegisterSkinControls(HWND dialog) {
  auto set = std::make_unique<CSkinCtrlSet>(dialog);
  CSkinCtrlSet& out = *set;
  // The new set is in place before the old one's destructor takes down its windows, so a lookup
  // during that time finds the new set.
  std::unique_ptr<CSkinCtrlSet> old = std::exchange(Registry()[dialog], std::move(set));
  return out;  // the earlier set (if any) goes here
}

void ReleaseSkinControls(HWND dialog) {
  auto it = Registry().find(dialog);
  if (it == Registry().end()) return;
  // Taken out of the registry before the controls are destroyed at the end of the function; should
  // that lead back here, there is no entry left to release twice.
  std::unique_ptr<CSkinCtrlSet> set = std::move(it->second);
  Registry().erase(it);
}

// ---- parameter pages ------------------------------------------------------------------------

CParamPageDlg::CParamPageDlg(int template_id, CWnd* parent)
    : CRTDialog(template_id, parent), template_id_(u32(template_id)) {}
CParamPageDlg::CParamPageDlg(const DialogTemplate& t, CWnd* parent)
    : CRTDialog(t, parent), template_id_(u32(t.id)) {}

BOOL CParamPageDlg::PreTranslateMessage(MSG* msg) {
  // Enter and Escape. In a dialog they normally mean OK and Cancel, which would end the page
  // inside its sheet; swallowing them here stops that.
  if (msg->message == WM_KEYDOWN && (msg->wParam == 0x0D || msg->wParam == 0x1B)) return TRUE;
  return CRTDialog::PreTranslateMessage(msg);
}

}  // namespace vx::ui
