/*
 * Gives Win32-style controls a Qt body: a factory picks the class by window class name, and each
 * control turns Qt signals into WM_COMMAND, WM_NOTIFY or WM_HSCROLL messages to its parent. Create
 * wraps its arguments in a DialogItem, so most controls are set up through CreateDlgItem. Messages
 * sent to a control reach its ClassProc, which clears *handled for those it does not answer. The
 * list box, check list box and slider keep a flag or pending code that separates changes made by
 * the user from changes made by code. The tab, progress and up-down controls hold their own state
 * and paint themselves.
 */
#include "vx/ui/common_controls.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QPainter>
#include <QStyledItemDelegate>
#include <algorithm>
#include <utility>

#include "vx/ui/date_time.h"
#include "vx/ui/ip_address.h"
#include "vx/ui/dialog.h"
#include "vx/ui/system.h"

namespace vx::ui {

// The name is lowered first, so "Button" and "BUTTON" both match. An unknown class still yields a
// plain window rather than null, so callers get an object in every case.
std::unique_ptr<CWnd> MakeCommonControl(const std::u16string& cls) {
  const QString name = ToQString(cls).toLower();
  if (name == "button") return std::make_unique<CButton>();
  if (name == "edit") return std::make_unique<CEdit>();
  if (name == "static") return std::make_unique<CStatic>();
  if (name == "combobox") return std::make_unique<CComboBox>();
  if (name == "listbox") return std::make_unique<CListBox>();
  if (name == "msctls_progress32") return std::make_unique<CProgressCtrl>();
  if (name == "msctls_trackbar32") return std::make_unique<CSliderCtrl>();
  if (name == "systabcontrol32") return std::make_unique<CTabCtrl>();
  if (name == "msctls_updown32") return std::make_unique<CSpinButtonCtrl>();
  if (name == "sysdatetimepick32") return std::make_unique<CDateTimeCtrl>();
  if (name == "sysipaddress32") return std::make_unique<CIPAddressCtrl>();
  return std::make_unique<Window<QWidget>>();
}

// ---- combo box ------------------------------------------------------------------------------

namespace {

// Draws the items of an owner-drawn combo box's list through its DrawItem.
class OwnerDrawDelegate final : public QStyledItemDelegate {
 public:
  // The combo box is also the QObject parent, so it deletes the delegate and owner_ stays valid
  // for the delegate's lifetime.
  explicit OwnerDrawDelegate(CComboBox* owner) : QStyledItemDelegate(owner), owner_(owner) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The style is read at each paint because the delegate is installed for every combo box, in
    // the constructor, before a style has been given.
    if (!(owner_->GetStyle() & CBS_OWNERDRAWFIXED)) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    // DrawItem may change pen, brush, font or clipping through the CDC. Without the save and
    // restore those changes would leak into the rows painted next.
    painter->save();
    CDC dc(painter);
    DRAWITEMSTRUCT item;
    item.CtlType = ODT_COMBOBOX;
    item.CtlID = UINT(owner_->GetDlgCtrlID());
    item.itemID = UINT(index.row());
    item.hwndItem = owner_->GetSafeHwnd();
    item.pDC = &dc;
    item.rcItem = FromQRect(option.rect);
    if (option.state & QStyle::State_Selected) item.itemState |= ODS_SELECTED;
    if (option.state & QStyle::State_HasFocus) item.itemState |= ODS_FOCUS;
    owner_->DrawItem(&item);
    painter->restore();
  }

 private:
  CComboBox* owner_;
};

}  // namespace

CComboBox::CComboBox() {
  setItemDelegate(new OwnerDrawDelegate(this));
  // An editable box's window text is its edit field's, typed or chosen.
  QObject::connect(this, &QComboBox::editTextChanged, [this](const QString& t) { text_ = FromQString(t); });
  // Qt emits activated only for a choice made by the user, so SetCurSel does not send
  // CBN_SELCHANGE and a parent can call it from its own handler without looping.
  QObject::connect(this, qOverload<int>(&QComboBox::activated), [this](int) {
    if (CWnd* parent = GetParent())
      parent->SendMessage(WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), CBN_SELCHANGE), LPARAM(GetSafeHwnd()));
  });
}

BOOL CComboBox::Create(u32 style, const CRect& rect, CWnd* parent, int id) {
  DialogItem item{id, u"ComboBox", style, 0, u"", 0, 0, 0, 0};
  return CreateDlgItem(item, rect, parent);
}

// The height given for a combo box may include its drop-down list, so the closed box is cut to one
// text line plus 8 pixels. With a font 16 high the limit is 24: a rect 100 high becomes 24, one 20
// high stays 20.
BOOL CComboBox::CreateDlgItem(const DialogItem& item, const CRect& rect, CWnd* parent) {
  CRect box = rect;
  const int line = QFontMetrics(parent ? parent->GetWidget()->font() : font()).height() + 8;
  box.bottom = box.top + std::min(rect.Height(), line);
  // CBS_DROPDOWN: an edit field over the list.
  setEditable((item.style & 0x3) == CBS_DROPDOWN);
  return CWnd::CreateDlgItem(item, box, parent);
}

// The message carries the address of the string object itself, not of its characters, and
// ClassProc casts it back to the same type. Both sides must change together.
int CComboBox::AddString(const std::u16string& text) {
  return int(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(&text)));
}

// An index outside the list appends: with 3 items, -1 or 7 both become 3. The index really used is
// returned.
int CComboBox::InsertString(int index, const std::u16string& text) {
  if (index < 0 || index > count()) index = count();
  insertItem(index, ToQString(text));
  return index;
}

// Returns how many items are left, not the index removed.
int CComboBox::DeleteString(int index) {
  if (index < 0 || index >= count()) return CB_ERR;
  removeItem(index);
  return count();
}

// An item that never had data set reads as 0, since an empty QVariant converts to 0. A stored -1
// cannot be told from CB_ERR.
LPARAM CComboBox::GetItemData(int index) const {
  if (index < 0 || index >= count()) return LPARAM(CB_ERR);
  return LPARAM(itemData(index).toLongLong());
}

// Data is kept as qlonglong, the type GetItemData reads back, so a pointer-sized value survives
// the round trip.
int CComboBox::SetItemData(int index, LPARAM data) {
  if (index < 0 || index >= count()) return CB_ERR;
  setItemData(index, QVariant::fromValue(qlonglong(data)));
  return 0;
}

std::u16string CComboBox::GetEditText() const { return currentText().toStdU16String(); }

// Ignored for a list-only box, which has no edit field.
void CComboBox::SetEditText(const std::u16string& text) {
  if (isEditable()) setEditText(ToQString(text));
}

// Equal text is skipped because setting it again would move the cursor while the user is typing.
void CComboBox::ApplyText(const std::u16string& text) {
  if (isEditable() && currentText() != ToQString(text)) setEditText(ToQString(text));
}

int CComboBox::SetCurSel(int index) { return int(SendMessage(CB_SETCURSEL, WPARAM(index))); }

LRESULT CComboBox::ClassProc(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) {
  *handled = true;
  switch (message) {
    case CB_ADDSTRING:
      // A null lparam adds an empty item instead of being dereferenced.
      addItem(lparam ? ToQString(*reinterpret_cast<const std::u16string*>(lparam)) : QString());
      return count() - 1;
    case CB_GETCOUNT: return count();
    case CB_GETCURSEL: return currentIndex();
    case CB_SETCURSEL: {
      const int index = int(wparam);
      // An index outside the list, -1 included, clears the selection and returns CB_ERR, so a
      // caller that clears on purpose gets CB_ERR as well.
      if (index < 0 || index >= count()) {
        setCurrentIndex(-1);
        return CB_ERR;
      }
      setCurrentIndex(index);
      return index;
    }
    case CB_RESETCONTENT: clear(); return 0;
    default: *handled = false; return 0;
  }
}

std::u16string CComboBox::GetLBText(int index) const {
  if (index < 0 || index >= count()) return {};
  return itemText(index).toStdU16String();
}

void CComboBox::OnPaint(CDC& dc) {
  if (!(GetStyle() & CBS_OWNERDRAWFIXED)) {
    Default();
    return;
  }
  // The closed box: a sunken field with the drop-down button, the current item drawn by the
  // owner in the field.
  CRect r;
  GetClientRect(&r);
  dc.FillSolidRect(r, GetSysColor(COLOR_WINDOW));
  CRect edge = r;
  // BF_ADJUST shrinks edge to the inside of the border. The button and the item rectangle below
  // are measured from that smaller rectangle, so neither covers the frame.
  dc.DrawEdge(&edge, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  CRect button(edge.right - GetSystemMetrics(SM_CXHTHUMB), edge.top, edge.right, edge.bottom);
  dc.FillSolidRect(button, GetSysColor(COLOR_BTNFACE));
  CRect b = button;
  dc.DrawEdge(&b, EDGE_RAISED, BF_RECT);
  // With nothing selected the field stays blank, and DrawItem is not called with an item number of
  // -1.
  if (currentIndex() >= 0) {
    DRAWITEMSTRUCT item;
    item.CtlType = ODT_COMBOBOX;
    item.CtlID = UINT(GetDlgCtrlID());
    item.itemID = UINT(currentIndex());
    item.hwndItem = GetSafeHwnd();
    item.pDC = &dc;
    item.rcItem = CRect(edge.left + 1, edge.top + 1, button.left - 1, edge.bottom - 1);
    if (hasFocus()) item.itemState |= ODS_SELECTED | ODS_FOCUS;
    if (!IsWindowEnabled()) item.itemState |= ODS_DISABLED;
    DrawItem(&item);
  }
}

// ---- list box -------------------------------------------------------------------------------

CListBox::CListBox() {
  setFrameShape(QFrame::Box);
  // Unlike the combo box's activated, currentRowChanged also fires when code moves the row. quiet_
  // marks those moves, and the parent hears only of the rest, and only if the style has
  // LBS_NOTIFY.
  QObject::connect(this, &QListWidget::currentRowChanged, [this](int) {
    if (quiet_ || !(GetStyle() & LBS_NOTIFY)) return;
    if (CWnd* parent = GetParent())
      parent->SendMessage(WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), LBN_SELCHANGE), LPARAM(GetSafeHwnd()));
  });
}

int CListBox::GetCurSel() const { return currentRow() >= 0 ? currentRow() : LB_ERR; }

// -1 is accepted and means no selection, and the return value is then -1 too. The quiet_ pair
// keeps the move from being reported as a user's choice.
int CListBox::SetCurSel(int index) {
  if (index < -1 || index >= count()) return LB_ERR;
  quiet_ = true;
  setCurrentRow(index);
  // Moving the current row and dropping the highlight are separate things in Qt, so the selection
  // is cleared explicitly.
  if (index < 0) clearSelection();
  quiet_ = false;
  return index;
}

void CListBox::ResetContent() {
  // Clearing the list can change the current row, which would otherwise send LBN_SELCHANGE.
  quiet_ = true;
  clear();
  quiet_ = false;
}

// QListWidget::item returns null for an index outside the list, which is the range check here and
// in the other item accessors below. A bad index gives an empty string.
std::u16string CListBox::GetText(int index) const {
  const QListWidgetItem* entry = item(index);
  return entry ? entry->text().toStdU16String() : std::u16string();
}

LPARAM CListBox::GetItemData(int index) const {
  const QListWidgetItem* entry = item(index);
  return entry ? LPARAM(entry->data(Qt::UserRole).toLongLong()) : LPARAM(LB_ERR);
}

int CListBox::SetItemData(int index, LPARAM data) {
  QListWidgetItem* entry = item(index);
  if (!entry) return LB_ERR;
  entry->setData(Qt::UserRole, QVariant::fromValue(qlonglong(data)));
  return 0;
}

BOOL CListBox::Create(u32 style, const CRect& rect, CWnd* parent, int id) {
  DialogItem item{id, u"ListBox", style, 0, u"", 0, 0, 0, 0};
  return CreateDlgItem(item, rect, parent);
}

// Colours are asked for only once the base class has created the control.
BOOL CListBox::CreateDlgItem(const DialogItem& item, const CRect& rect, CWnd* parent) {
  if (!CWnd::CreateDlgItem(item, rect, parent)) return FALSE;
  ApplyCtlColor();
  return TRUE;
}

// Runs the Win32 colour query against a scratch CDC and copies the outcome into the Qt palette. A
// handler can set the text colour on the CDC and return a brush for the background; whatever it
// leaves alone keeps the system window colours set beforehand.
void CListBox::ApplyCtlColor() {
  CDC dc;
  dc.SetTextColor(GetSysColor(COLOR_WINDOWTEXT));
  QPalette p = palette();
  COLORREF back = GetSysColor(COLOR_WINDOW);
  if (CBrush* brush = CtlColor(&dc, CTLCOLOR_LISTBOX); brush && !brush->IsNull()) back = brush->color();
  p.setColor(QPalette::Base, ToQColor(back));
  p.setColor(QPalette::Text, ToQColor(dc.GetTextColor()));
  setPalette(p);
  viewport()->setAutoFillBackground(true);
}

int CListBox::AddString(const std::u16string& text) {
  return int(SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(&text)));
}

LRESULT CListBox::ClassProc(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) {
  *handled = true;
  switch (message) {
    case LB_ADDSTRING:
      // Notifications are held back so that a change of current row caused by the insertion is not
      // taken for the user's.
      quiet_ = true;
      addItem(lparam ? ToQString(*reinterpret_cast<const std::u16string*>(lparam)) : QString());
      quiet_ = false;
      return count() - 1;
    case LB_GETCOUNT: return count();
    default: *handled = false; return 0;
  }
}

// ---- check list box -------------------------------------------------------------------------

CCheckListBox::CCheckListBox() {
  // itemChanged fires for text, flags and check marks alike, whoever made the change. Methods here
  // that edit items raise syncing_ first, so what gets through is treated as the user toggling a
  // box.
  QObject::connect(this, &QListWidget::itemChanged, [this](QListWidgetItem* item) {
    if (syncing_) return;
    syncing_ = true;
    // The toggled row is made current before the parent is told, so GetCaretIndex in its
    // CLBN_CHKCHANGE handler names that row. If the row was not current yet, an LBN_SELCHANGE can
    // arrive first, because quiet_ is not set here.
    setCurrentItem(item);
    syncing_ = false;
    if (CWnd* parent = GetParent())
      parent->SendMessage(WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), CLBN_CHKCHANGE), LPARAM(GetSafeHwnd()));
  });
}

LRESULT CCheckListBox::ClassProc(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) {
  if (message != LB_ADDSTRING) return CListBox::ClassProc(message, wparam, lparam, handled);
  // Setting the flags and the check state each emit itemChanged, so syncing_ covers the whole
  // addition. The base class adds the row, which then gets an unchecked box.
  syncing_ = true;
  const LRESULT index = CListBox::ClassProc(message, wparam, lparam, handled);
  if (QListWidgetItem* entry = item(int(index))) {
    entry->setFlags(entry->flags() | Qt::ItemIsUserCheckable);
    entry->setCheckState(Qt::Unchecked);
  }
  syncing_ = false;
  return index;
}

// Anything but a full check, a partial one included, is reported as BST_UNCHECKED.
int CCheckListBox::GetCheck(int index) const {
  const QListWidgetItem* entry = item(index);
  if (!entry) return LB_ERR;
  return entry->checkState() == Qt::Checked ? BST_CHECKED : BST_UNCHECKED;
}

// Values other than BST_CHECKED clear the box. syncing_ keeps the parent from getting
// CLBN_CHKCHANGE for a change it made itself.
int CCheckListBox::SetCheck(int index, int check) {
  QListWidgetItem* entry = item(index);
  if (!entry) return LB_ERR;
  syncing_ = true;
  entry->setCheckState(check == BST_CHECKED ? Qt::Checked : Qt::Unchecked);
  syncing_ = false;
  return 0;
}

void CCheckListBox::Enable(int index, BOOL enabled) {
  QListWidgetItem* entry = item(index);
  if (!entry) return;
  // Flag changes emit itemChanged too, and without this the parent would be told of a check that
  // never changed.
  syncing_ = true;
  entry->setFlags(enabled ? entry->flags() | Qt::ItemIsEnabled : entry->flags() & ~Qt::ItemIsEnabled);
  syncing_ = false;
}

BOOL CCheckListBox::IsEnabled(int index) const {
  const QListWidgetItem* entry = item(index);
  return entry && (entry->flags() & Qt::ItemIsEnabled) ? TRUE : FALSE;
}

int CCheckListBox::GetCaretIndex() const { return currentRow() >= 0 ? currentRow() : LB_ERR; }

int CCheckListBox::SetText(int index, const std::u16string& text) {
  QListWidgetItem* entry = item(index);
  if (!entry) return LB_ERR;
  syncing_ = true;
  entry->setText(ToQString(text));
  syncing_ = false;
  return 0;
}

// Asks the current Qt style where it would place the box, so the result follows the theme. A bad
// index gives an empty rectangle.
CRect CCheckListBox::CheckBoxRect(int index) const {
  QListWidgetItem* entry = item(index);
  if (!entry) return CRect();
  QStyleOptionViewItem option;
  option.initFrom(this);
  option.rect = visualItemRect(entry);
  // Tells the style that the row has a check box, so that it reserves a place for one.
  option.features |= QStyleOptionViewItem::HasCheckIndicator;
  return FromQRect(style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this));
}

// ---- progress bar ---------------------------------------------------------------------------

BOOL CProgressCtrl::Create(u32 style, const CRect& rect, CWnd* parent, int id) {
  DialogItem item{id, u"msctls_progress32", style, 0, u"", 0, 0, 0, 0};
  return CreateDlgItem(item, rect, parent);
}

LRESULT CProgressCtrl::ClassProc(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) {
  *handled = true;
  switch (message) {
    case PBM_SETRANGE32: {
      // The old range is packed into two 16-bit halves, so larger bounds come back cut to their
      // low 16 bits. PBM_GETRANGE returns a bound in full.
      const LRESULT old = MAKELPARAM(lower_, upper_);
      lower_ = int(wparam), upper_ = int(lparam);
      // std::clamp needs its bounds in order, and a range may be set as 100 to 0, hence the min
      // and max. The position is pulled inside the new range at once, so 80 becomes 50 when the
      // range shrinks to 0 to 50.
      pos_ = std::clamp(pos_, std::min(lower_, upper_), std::max(lower_, upper_));
      Invalidate();
      return old;
    }
    case PBM_GETRANGE: return wparam ? lower_ : upper_;
    case PBM_SETPOS: {
      const int old = pos_;
      pos_ = std::clamp(int(wparam), std::min(lower_, upper_), std::max(lower_, upper_));
      Invalidate();
      return old;
    }
    case PBM_GETPOS: return pos_;
    default: *handled = false; return 0;
  }
}

void CProgressCtrl::OnPaint(CDC& dc) {
  CRect r;
  GetClientRect(&r);
  dc.FillSolidRect(r, GetSysColor(COLOR_BTNFACE));
  CRect inner = r;
  dc.DrawEdge(&inner, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
  const int range = upper_ - lower_;
  // The fill is the position's share of the inner width: 200 pixels, range 0 to 50, position 20
  // gives 200 * 20 / 50 = 80. The product is taken in 64 bits since width times position can
  // exceed an int. An empty or reversed range draws no fill, which also avoids dividing by zero.
  const int filled = range > 0 ? int(i64(inner.Width()) * (pos_ - lower_) / range) : 0;
  dc.FillSolidRect(CRect(inner.left, inner.top, inner.left + filled, inner.bottom), GetSysColor(COLOR_HIGHLIGHT));
}

// ---- slider ---------------------------------------------------------------------------------

CSliderCtrl::CSliderCtrl() : Window<QSlider>() {
  setOrientation(Qt::Horizontal);
  // An action is reported once its value is applied, so the parent reads the new position.
  QObject::connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) {
    // Qt emits this before the value changes, so the matching code is only stored in pending_, and
    // the valueChanged handler sends it.
    switch (action) {
      case QAbstractSlider::SliderSingleStepAdd: pending_ = int(TB_LINEDOWN); break;
      case QAbstractSlider::SliderSingleStepSub: pending_ = int(TB_LINEUP); break;
      case QAbstractSlider::SliderPageStepAdd: pending_ = int(TB_PAGEDOWN); break;
      case QAbstractSlider::SliderPageStepSub: pending_ = int(TB_PAGEUP); break;
      case QAbstractSlider::SliderToMinimum: pending_ = int(TB_TOP); break;
      case QAbstractSlider::SliderToMaximum: pending_ = int(TB_BOTTOM); break;
      case QAbstractSlider::SliderMove: pending_ = int(TB_THUMBTRACK); break;
      default: break;
    }
  });
  QObject::connect(this, &QAbstractSlider::valueChanged, this, [this](int) {
    // A negative pending_ means no user action is waiting, as when TBM_SETPOS moves the slider,
    // and the parent is not told.
    if (pending_ < 0) return;
    const UINT code = UINT(pending_);
    // Cleared before notifying, so a parent that sets the position from its handler does not
    // trigger a second report.
    pending_ = -1;
    Notify(code);
    // A step, page or jump is complete at once, so its end is reported here. A drag goes on until
    // sliderReleased sends the end.
    if (code != TB_THUMBTRACK) Notify(TB_ENDTRACK);
  });
  QObject::connect(this, &QAbstractSlider::sliderReleased, this, [this] {
    pending_ = -1;
    Notify(TB_THUMBPOSITION);
    Notify(TB_ENDTRACK);
  });
}

// The position travels in the high word, so only its low 16 bits arrive; TB_ENDTRACK carries 0
// instead. The message is WM_HSCROLL because the constructor makes the slider horizontal.
void CSliderCtrl::Notify(UINT code) {
  if (CWnd* parent = GetParent())
    parent->SendMessage(WM_HSCROLL, MAKEWPARAM(int(code), code == TB_ENDTRACK ? 0 : value()),
                        LPARAM(GetSafeHwnd()));
}

BOOL CSliderCtrl::Create(u32 style, const CRect& rect, CWnd* parent, int id) {
  DialogItem item{id, u"msctls_trackbar32", style, 0, u"", 0, 0, 0, 0};
  return CreateDlgItem(item, rect, parent);
}

void CSliderCtrl::SetTicFreq(int frequency) {
  tic_freq_ = frequency;
  ApplyTicks();
}

// Ticks need TBS_AUTOTICKS and are overruled by TBS_NOTICKS. TBS_BOTH is tested ahead of TBS_TOP,
// and with neither the ticks go below.
void CSliderCtrl::ApplyTicks() {
  const u32 style = GetStyle();
  if (!(style & TBS_AUTOTICKS) || (style & TBS_NOTICKS)) {
    setTickPosition(QSlider::NoTicks);
    return;
  }
  setTickPosition((style & TBS_BOTH) ? QSlider::TicksBothSides
                  : (style & TBS_TOP) ? QSlider::TicksAbove : QSlider::TicksBelow);
  // An interval of 0 would let Qt choose the spacing itself, so the least value passed is 1.
  setTickInterval(std::max(tic_freq_, 1));
}

LRESULT CSliderCtrl::ClassProc(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) {
  *handled = true;
  switch (message) {
    // The window's style is in place by now, which it is not in the constructor. The message is
    // left unhandled so that normal creation goes on.
    case WM_CREATE: ApplyTicks(); *handled = false; return 0;
    case TBM_SETTICFREQ: SetTicFreq(int(wparam)); return 0;
    case TBM_GETPOS: return value();
    case TBM_SETPOS: setValue(int(lparam)); return 0;
    case TBM_SETRANGEMIN: setMinimum(int(lparam)); return 0;
    case TBM_SETRANGEMAX: setMaximum(int(lparam)); return 0;
    case TBM_GETRANGEMIN: return minimum();
    case TBM_GETRANGEMAX: return maximum();
    default: *handled = false; return 0;
  }
}

// ---- tab control ----------------------------------------------------------------------------

CTabCtrl::CTabCtrl() { setFocusPolicy(Qt::TabFocus); }

BOOL CTabCtrl::Create(u32 style, const CRect& rect, CWnd* parent, int id) {
  DialogItem item{id, u"SysTabControl32", style, 0, u"", 0, 0, 0, 0};
  return CreateDlgItem(item, rect, parent);
}

// An index past the end appends, while a negative one is refused.
int CTabCtrl::InsertItem(int index, const std::u16string& text, LPARAM param, int image) {
  if (index < 0) return -1;
  index = std::min(index, int(items_.size()));
  items_.insert(items_.begin() + index, Item{text, param, image});
  // The first tab added to an empty control becomes the selected one. Otherwise the selection
  // stays with its tab: with tab 1 selected, inserting at 0 moves cur_ to 2.
  if (cur_ < 0 && items_.size() == 1) cur_ = 0;
  else if (cur_ >= index) ++cur_;
  Invalidate();
  return index;
}

BOOL CTabCtrl::DeleteItem(int index) {
  if (index < 0 || index >= int(items_.size())) return FALSE;
  items_.erase(items_.begin() + index);
  // Deleting the selected tab leaves none selected; deleting an earlier one shifts the index, so 3
  // becomes 2 after tab 1 goes.
  if (cur_ == index) cur_ = -1;
  else if (cur_ > index) --cur_;
  Invalidate();
  return TRUE;
}

BOOL CTabCtrl::DeleteAllItems() {
  items_.clear();
  cur_ = -1;
  Invalidate();
  return TRUE;
}

// Returns the previous selection, or -1 for a bad index or when nothing was selected. No
// notification is sent; those come only from OnLButtonDown.
int CTabCtrl::SetCurSel(int index) {
  if (index < 0 || index >= int(items_.size())) return -1;
  const int old = cur_;
  cur_ = index;
  Invalidate();
  return old;
}

// Lays out the tabs from the first up to the one asked for. HitTest and OnPaint both use it, so
// clicks and drawing agree.
BOOL CTabCtrl::GetItemRect(int index, CRect* rect) const {
  if (!rect || index < 0 || index >= int(items_.size())) return FALSE;
  const QFontMetrics fm(font());
  const int height = item_size_.cy > 0 ? item_size_.cy : fm.height() + 6;
  // The fixed width counts only if one was set; otherwise each tab is as wide as its text plus 12
  // pixels.
  const bool fixed = (GetStyle() & TCS_FIXEDWIDTH) && item_size_.cx > 0;
  auto length = [&](const Item& item) {
    return fixed ? item_size_.cx : fm.horizontalAdvance(ToQString(item.text)) + 12;
  };
  CRect client;
  GetClientRect(&client);
  const u32 style = GetStyle();
  const bool rows = (style & TCS_MULTILINE) && !(style & TCS_VERTICAL) && !(style & TCS_BOTTOM);
  int along = 2, row = 0;
  for (int i = 0; i <= index; ++i) {
    // With a client width of 200 and tabs 80 wide, the first two start at 2 and 82; the third
    // would end at 242, past 198, so it starts row 1 at 2. The test for along > 2 keeps a tab
    // wider than the control on the row it begins, instead of leaving an empty row above it.
    const int n = length(items_[std::size_t(i)]);
    // Several rows: a tab that does not fit the width starts the next row.
    if (rows && along > 2 && along + n > client.right - 2) along = 2, ++row;
    if (i < index) along += n;
  }
  const int extent = length(items_[std::size_t(index)]);
  if (rows) {
    *rect = CRect(along, 2 + row * height, along + extent, 2 + (row + 1) * height);
  } else if ((style & TCS_VERTICAL) && (style & TCS_MULTILINE)) {
    // Tabs run down the side here, so height is their breadth across and along counts downward.
    // This case must come before the bottom one, because TCS_RIGHT and TCS_BOTTOM are the same
    // bit.
    const int x = (style & TCS_RIGHT) ? client.right - 2 - height : 2;
    *rect = CRect(x, along, x + height, along + extent);
  } else if (style & TCS_BOTTOM) {
    *rect = CRect(along, client.bottom - 2 - height, along + extent, client.bottom - 2);
  } else {
    *rect = CRect(along, 2, along + extent, 2 + height);
  }
  return TRUE;
}

std::u16string CTabCtrl::GetItemText(int index) const {
  return index >= 0 && index < int(items_.size()) ? items_[std::size_t(index)].text : std::u16string();
}

BOOL CTabCtrl::SetItemText(int index, const std::u16string& text) {
  if (index < 0 || index >= int(items_.size())) return FALSE;
  items_[std::size_t(index)].text = text;
  Invalidate();
  return TRUE;
}

LPARAM CTabCtrl::GetItemData(int index) const {
  return index >= 0 && index < int(items_.size()) ? items_[std::size_t(index)].param : 0;
}

BOOL CTabCtrl::SetItemData(int index, LPARAM data) {
  if (index < 0 || index >= int(items_.size())) return FALSE;
  items_[std::size_t(index)].param = data;
  return TRUE;
}

// Hands back the previous pointer without freeing it.
CImageList* CTabCtrl::SetImageList(CImageList* list) {
  CImageList* old = std::exchange(images_, list);
  Invalidate();
  return old;
}

int CTabCtrl::GetItemImage(int index) const {
  return index >= 0 && index < int(items_.size()) ? items_[std::size_t(index)].image : -1;
}

// A height of 0 goes back to the font's height plus 6, and the width matters only with
// TCS_FIXEDWIDTH.
CSize CTabCtrl::SetItemSize(CSize size) {
  const CSize old = item_size_;
  item_size_ = size;
  Invalidate();
  return old;
}

int CTabCtrl::HitTest(CPoint point) const {
  for (int i = 0; i < GetItemCount(); ++i) {
    CRect r;
    if (GetItemRect(i, &r) && r.PtInRect(point)) return i;
  }
  return -1;
}

// The control's own class is offered the notification first, and the parent gets it only if that
// leaves it unhandled. The header lives on the stack, so a handler must not keep its address.
LRESULT CTabCtrl::Notify(UINT code) {
  NMHDR header{GetSafeHwnd(), std::uintptr_t(GetDlgCtrlID()), code};
  LRESULT result = 0;
  if (ReflectNotify(&header, &result)) return result;
  CWnd* parent = GetParent();
  return parent ? parent->SendMessage(WM_NOTIFY, WPARAM(GetDlgCtrlID()), reinterpret_cast<LPARAM>(&header)) : 0;
}

void CTabCtrl::OnLButtonDown(UINT flags, CPoint point) {
  const int hit = HitTest(point);
  if (hit < 0 || hit == cur_) {
    Default();
    return;
  }
  // A handler may destroy this control while it is being notified. The handle is saved beforehand
  // and looked up afterwards, so no member is touched once the object is gone.
  const HWND self = GetSafeHwnd();
  if (Notify(TCN_SELCHANGING)) return;  // the owner refused the change
  if (!FromHandle(self)) return;
  // Set before TCN_SELCHANGE goes out, so a handler that asks for the selection gets the new tab.
  cur_ = hit;
  Invalidate();
  Notify(TCN_SELCHANGE);
}

LRESULT CTabCtrl::ClassProc(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) {
  *handled = true;
  switch (message) {
    case TCM_GETITEMCOUNT: return GetItemCount();
    case TCM_GETCURSEL: return cur_;
    case TCM_SETCURSEL: return SetCurSel(int(wparam));
    case TCM_DELETEITEM: return DeleteItem(int(wparam));
    case TCM_DELETEALLITEMS: return DeleteAllItems();
    case TCM_GETITEMRECT: return GetItemRect(int(wparam), reinterpret_cast<CRect*>(lparam));
    default: *handled = false; return 0;
  }
}

// The classic look: raised tabs over a raised page frame.
void CTabCtrl::OnPaint(CDC& dc) {
  CRect client;
  GetClientRect(&client);
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(GetSysColor(COLOR_BTNTEXT));
  CFont* old = dc.SelectObject(GetFont());
  CRect page = client;
  if (!items_.empty()) {
    CRect first;
    GetItemRect(0, &first);
    // The page frame begins where the first tab ends, on whichever side the tabs lie.
    if (GetStyle() & TCS_BOTTOM) page.bottom = first.top;
    else page.top = first.bottom;
  }
  dc.DrawEdge(&page, EDGE_RAISED, BF_RECT);
  for (int i = 0; i < GetItemCount(); ++i) {
    CRect r;
    GetItemRect(i, &r);
    // The selected tab is drawn 2 pixels larger on each side; the margin of 2 in GetItemRect
    // leaves room for that at the control's edge.
    if (i == cur_) r.InflateRect(2, 2);
    CRect edge = r;
    dc.FillSolidRect(r, GetSysColor(COLOR_BTNFACE));
    // The side facing the page gets no edge, so the tab looks joined to it.
    dc.DrawEdge(&edge, EDGE_RAISED, (GetStyle() & TCS_BOTTOM) ? (BF_LEFT | BF_RIGHT | BF_BOTTOM) : (BF_LEFT | BF_TOP | BF_RIGHT));
    dc.DrawText(items_[std::size_t(i)].text, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  // Puts back the font that was selected before, so the CDC does not keep a reference to this
  // control's font.
  dc.SelectObject(old);
}

// ---- up-down control ------------------------------------------------------------------------

BOOL CSpinButtonCtrl::Create(u32 style, const CRect& rect, CWnd* parent, int id) {
  DialogItem item{id, u"msctls_updown32", style, 0, u"", 0, 0, 0, 0};
  return CreateDlgItem(item, rect, parent);
}

// The range may run either way, so the bounds are ordered before clamping.
void CSpinButtonCtrl::SetPos32(int pos) {
  pos_ = std::clamp(pos, std::min(lower_, upper_), std::max(lower_, upper_));
}

void CSpinButtonCtrl::Step(bool up) {
  // Up moves toward the range's upper end, whichever way the range runs.
  const int delta = (upper_ >= lower_) == up ? 1 : -1;
  NMUPDOWN nm;
  nm.hdr = NMHDR{GetSafeHwnd(), std::uintptr_t(GetDlgCtrlID()), UDN_DELTAPOS};
  nm.iPos = pos_;
  nm.iDelta = delta;
  const HWND self = GetSafeHwnd();
  CWnd* parent = GetParent();
  // The parent may refuse with a nonzero result or rewrite iDelta in place. If it sets 5 at
  // position 98 of 0 to 100, SetPos32 stops at 100.
  const LRESULT refused = parent ? parent->SendMessage(WM_NOTIFY, WPARAM(GetDlgCtrlID()), reinterpret_cast<LPARAM>(&nm)) : 0;
  // The parent may have destroyed the control in its handler, so the saved handle is checked
  // before pos_ is used.
  if (!FromHandle(self) || refused) return;
  SetPos32(pos_ + nm.iDelta);
}

void CSpinButtonCtrl::OnLButtonDown(UINT, CPoint point) {
  CRect client;
  GetClientRect(&client);
  // Splits the control at the same height as OnPaint: at 21 pixels, rows 0 to 9 step up and the
  // rest step down.
  Step(point.y < client.Height() / 2);
}

void CSpinButtonCtrl::OnPaint(CDC& dc) {
  CRect client;
  GetClientRect(&client);
  const int half = client.Height() / 2;
  for (int i = 0; i < 2; ++i) {
    CRect r(0, i == 0 ? 0 : half, client.Width(), i == 0 ? half : client.Height());
    dc.FillSolidRect(r, GetSysColor(COLOR_BTNFACE));
    CRect edge = r;
    dc.DrawEdge(&edge, EDGE_RAISED, BF_RECT);
    // The arrow: a small triangle in the middle of its half.
    QPainter* p = dc.painter();
    if (!p) continue;
    // s is a quarter of the half's shorter side and at least 1, so the arrow keeps some width in a
    // tiny control. A half of 16 by 12 gives 3.
    const int cx = r.left + r.Width() / 2, cy = r.top + r.Height() / 2, s = std::max(1, std::min(r.Width(), r.Height()) / 4);
    QPolygon arrow;
    if (i == 0) arrow << QPoint(cx - s, cy + s / 2) << QPoint(cx + s, cy + s / 2) << QPoint(cx, cy - s / 2);
    else arrow << QPoint(cx - s, cy - s / 2) << QPoint(cx + s, cy - s / 2) << QPoint(cx, cy + s / 2);
    p->setPen(Qt::NoPen);
    p->setBrush(IsWindowEnabled() ? Qt::black : Qt::gray);
    p->drawPolygon(arrow);
  }
}

// ---- tool tips ------------------------------------------------------------------------------

BOOL CToolTipCtrl::Create(CWnd* parent) {
  // The parent is only remembered here; the window itself is created without one, as a 1 by 1
  // popup.
  owner_ = parent;
  return CreateEx(0, u"tooltips_class32", u"", WS_POPUP, CRect(0, 0, 1, 1), nullptr, 0);
}

LRESULT CToolTipCtrl::ClassProc(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) {
  *handled = true;
  switch (message) {
    case TTM_ADDTOOLW: {
      const auto* info = reinterpret_cast<const TOOLINFO*>(lparam);
      if (!info || info->cbSize < 44) return FALSE;
      // With TTF_IDISHWND the id is itself the handle of the tool's window; otherwise the tool is
      // the window in hwnd. Entries are keyed by that window, so registering it again replaces its
      // text.
      const HWND tool = (info->uFlags & TTF_IDISHWND) ? HWND(info->uId) : info->hwnd;
      CWnd* window = FromHandle(tool);
      if (!window) return FALSE;
      const std::u16string text = info->lpszText ? *info->lpszText : std::u16string();
      tools_[tool] = Tool{text, info->hwnd, info->uFlags};
      // Qt shows the tip from the tool's own widget. A null lpszText gives an empty string, which
      // removes the widget's tip.
      window->GetWidget()->setToolTip(ToQString(text));
      return TRUE;
    }
    default: *handled = false; return 0;
  }
}

}  // namespace vx::ui
