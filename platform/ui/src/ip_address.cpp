/*
 * Edits an IPv4 address in four line edits and converts between those fields, dotted text and a
 * 32-bit number with the first field in the top byte. Field reads one edit clamped to its range,
 * GetAddress joins the four, and Refresh rebuilds text_ from that. Typing goes through OnEdited
 * and ends by telling the parent with EN_CHANGE, while SetAddress and ClearAddress refresh
 * silently.
 */
#include "vx/ui/ip_address.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>

#include "vx/ui/dialog.h"

namespace vx::ui {

std::u16string AddressText(u32 a) {
  std::string s = std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." +
                  std::to_string((a >> 8) & 255) + "." + std::to_string(a & 255);
  return std::u16string(s.begin(), s.end());
}

// Accepts exactly four decimal parts of one to three digits, each at most 255, with nothing
// before, between or after them but the three dots. Leading zeros are still decimal, so 010 reads
// as 10.
std::optional<u32> ParseDottedQuad(std::u16string_view text) {
  u32 address = 0;
  int parts = 0;
  std::size_t i = 0;
  while (parts < 4) {
    std::size_t digits = 0;
    u32 value = 0;
    // A fourth digit is read only so that the check below can reject it; stopping there also keeps
    // value from overflowing.
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9' && digits < 4) {
      value = value * 10 + u32(text[i] - u'0');
      ++i, ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255) return std::nullopt;
    address = (address << 8) | value;
    if (++parts < 4) {
      if (i >= text.size() || text[i] != u'.') return std::nullopt;
      ++i;
    }
  }
  if (i != text.size()) return std::nullopt;
  return address;
}

CIPAddressCtrl::CIPAddressCtrl() {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(2, 1, 2, 1);
  row->setSpacing(0);
  for (int i = 0; i < 4; ++i) {
    auto* edit = new QLineEdit(this);
    edit->setFrame(false);
    edit->setAlignment(Qt::AlignHCenter);
    edit->setMaxLength(15);  // room for a pasted address; a field keeps three digits
    fields_[std::size_t(i)] = edit;
    row->addWidget(edit, 1);
    if (i < 3) row->addWidget(new QLabel(QStringLiteral("."), this));
    QObject::connect(edit, &QLineEdit::textEdited, [this, i](const QString& t) { OnEdited(i, t); });
    // Comparing texts and not numbers also turns 007 into 7, and a value under the field's low
    // bound is raised to it.
    QObject::connect(edit, &QLineEdit::editingFinished, [this, i] {
      // A number above 255 stands as 255 once the field is left.
      if (auto v = Field(i); v && fields_[std::size_t(i)]->text() != QString::number(*v)) {
        fields_[std::size_t(i)]->setText(QString::number(*v));
        Refresh(true);
      }
    });
  }
  setAutoFillBackground(true);
}

BOOL CIPAddressCtrl::Create(u32 style, const CRect& rect, CWnd* parent, int id) {
  DialogItem item{id, u"SysIPAddress32", style, 0, u"", 0, 0, 0, 0};
  return CreateDlgItem(item, rect, parent);
}

BOOL CIPAddressCtrl::CreateDlgItem(const DialogItem& item, const CRect& rect, CWnd* parent) {
  DialogItem blank = item;
  blank.text.clear();
  if (!CWnd::CreateDlgItem(blank, rect, parent)) return FALSE;
  if (!item.text.empty()) ApplyText(item.text);
  return TRUE;
}

std::optional<int> CIPAddressCtrl::Field(int index) const {
  const QString t = fields_[std::size_t(index)]->text();
  if (t.isEmpty()) return std::nullopt;
  bool ok = false;
  const int v = t.toInt(&ok);
  if (!ok) return std::nullopt;
  const auto [low, high] = ranges_[std::size_t(index)];
  return std::clamp(v, low, high);
}

// Text already in the field is not rewritten; the new range applies from the next time Field reads
// it.
BOOL CIPAddressCtrl::SetFieldRange(int index, int low, int high) {
  if (index < 0 || index > 3 || low < 0 || high > 255 || low > high) return FALSE;
  ranges_[std::size_t(index)] = {low, high};
  return TRUE;
}

int CIPAddressCtrl::GetAddress(u32* address) const {
  u32 a = 0;
  int filled = 0;
  for (int i = 0; i < 4; ++i) {
    const auto v = Field(i);
    if (v) ++filled;
    a = (a << 8) | u32(v.value_or(0));
  }
  if (address) *address = a;
  return filled;
}

void CIPAddressCtrl::SetAddress(u32 address) {
  // While this is set ApplyText returns at once, so a text change caused by the writes below
  // cannot start another round.
  setting_ = true;
  for (int i = 0; i < 4; ++i)
    fields_[std::size_t(i)]->setText(QString::number((address >> (24 - 8 * i)) & 255));
  setting_ = false;
  Refresh(false);
}

void CIPAddressCtrl::ClearAddress() {
  setting_ = true;
  for (QLineEdit* f : fields_) f->clear();
  setting_ = false;
  Refresh(false);
}

BOOL CIPAddressCtrl::IsBlank() const {
  for (QLineEdit* f : fields_)
    if (!f->text().isEmpty()) return FALSE;
  return TRUE;
}

void CIPAddressCtrl::ApplyText(const std::u16string& text) {
  if (setting_) return;
  if (auto a = ParseDottedQuad(text)) SetAddress(*a);
  else ClearAddress();
}

void CIPAddressCtrl::OnEdited(int index, const QString& typed) {
  // A whole address pasted into any field fills all four.
  if (auto a = ParseDottedQuad(typed.toStdU16String())) {
    SetAddress(*a);
    Refresh(true);
    fields_[3]->setFocus();
    return;
  }
  QString digits;
  bool next = false;
  for (QChar c : typed) {
    if (c.isDigit() && c.unicode() < 128) {
      if (digits.size() < 3) digits += c;
    } else if (c == u'.' && !digits.isEmpty()) {
      next = true;
      break;
    }
  }
  QLineEdit* edit = fields_[std::size_t(index)];
  // A dot or a third digit finishes a field. With a range of 0 to 255, typing 300 leaves 255 and
  // moves the focus on, and 12 followed by a dot leaves 12 and does the same.
  const bool done = next || digits.size() == 3;
  // A finished field shows the value it reads as.
  if (done && !digits.isEmpty()) {
    const auto [low, high] = ranges_[std::size_t(index)];
    digits = QString::number(std::clamp(digits.toInt(), low, high));
  }
  setting_ = true;
  // Skipped when nothing differs, because setText would move the cursor to the end in the middle
  // of an edit.
  if (edit->text() != digits) edit->setText(digits);
  setting_ = false;
  if (done && index < 3) {
    fields_[std::size_t(index + 1)]->setFocus();
    fields_[std::size_t(index + 1)]->selectAll();
  }
  Refresh(true);
}

void CIPAddressCtrl::Refresh(bool notify) {
  u32 a = 0;
  // One filled field is enough for a full text: 10 in the first field alone gives 10.0.0.0.
  text_ = GetAddress(&a) == 0 ? std::u16string() : AddressText(a);
  if (!notify) return;
  if (CWnd* parent = GetParent())
    parent->SendMessage(WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), EN_CHANGE), LPARAM(GetSafeHwnd()));
}

}  // namespace vx::ui
