// The IP address control ("SysIPAddress32"): four fields of 0 to 255 holding an IPv4 address in
// host order (the first field in the high byte), or blank. A typed '.' or a third digit moves to
// the next field; a pasted or set dotted text fills all four; a field above 255 reads as 255, one
// outside the range set for it (IPM_SETRANGE) as the nearer end, and shows that value once typed.
// Each change the user makes reaches the parent as EN_CHANGE (WM_COMMAND).
#pragma once

#include <QWidget>
#include <array>
#include <optional>
#include <string>

#include "vx/ui/controls.h"

class QLineEdit;

namespace vx::ui {

class CIPAddressCtrl : public Window<QWidget> {
 public:
  CIPAddressCtrl();
  BOOL Create(u32 style, const CRect& rect, CWnd* parent, int id);
  BOOL CreateDlgItem(const DialogItem& item, const CRect& rect, CWnd* parent) override;

  // The address (blank fields count as 0) and how many fields are not blank.
  int GetAddress(u32* address) const;
  void SetAddress(u32 address);
  void ClearAddress();
  BOOL IsBlank() const;
  // A field's value, nullopt when blank (0 .. 3).
  std::optional<int> Field(int index) const;
  // The values a field (0 .. 3) takes; FALSE for a field or range outside 0 .. 255.
  BOOL SetFieldRange(int index, int low, int high);
  QLineEdit* FieldEdit(int index) const { return fields_[std::size_t(index)]; }

 protected:
  // The window text is the dotted address ("" when blank); a dotted text sets the fields.
  void ApplyText(const std::u16string& text) override;

 private:
  void OnEdited(int index, const QString& text);
  void Refresh(bool notify);

  std::array<QLineEdit*, 4> fields_{};
  std::array<std::pair<int, int>, 4> ranges_{{{0, 255}, {0, 255}, {0, 255}, {0, 255}}};
  bool setting_ = false;
};

// The dotted text of an address in host order.
std::u16string AddressText(u32 address);
// Four dotted decimal numbers of 0 .. 255 as an address in host order; nullopt otherwise.
std::optional<u32> ParseDottedQuad(std::u16string_view text);

}  // namespace vx::ui
