// A record edited as a form: each field of the record is one control of a page, read into a
// shown value and written back over the record as read. The network service tabs are tables of
// these fields.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "devparams/fields.h"
#include "vx/types.h"

namespace devparams {

struct FormField {
  enum Kind {
    kFlag,      // u32, a check box: non-zero shows checked, sent as 1 or 0
    kUnsigned,  // u32, an edit of 0 .. 4294967295
    kSigned,    // u32 holding a signed number, an edit
    kIndex,     // u32, a drop list's selection (-1 none)
    kText,      // char[width], an edit
    kShownText, // char[width], a read-only edit: shown, never written
  };
  int control;
  Kind kind;
  std::size_t offset;
  std::size_t width = 4;  // bytes of the field
  int code_page = 0;      // texts: 0 the narrow code page
  int byte_limit = 0;     // texts: bytes written with the terminator; 0 the width
  int char_limit = 0;     // texts: longer input is refused; 0 no limit
  bool secret = false;    // a password-style edit
};

// A form's values by control: numbers as decimal text, flags "1" or "0".
using FormValues = std::map<int, std::u16string>;

class FormModel {
 public:
  FormModel(std::vector<FormField> fields, std::size_t size);
  // The record as read and how many of its bytes came.
  void Load(const void* record, int copied);
  bool Whole() const { return copied_ == int(bytes_.size()); }
  const std::vector<vx::u8>& Bytes() const { return bytes_; }
  const std::vector<FormField>& Fields() const { return fields_; }
  const FormValues& Shown() const { return shown_; }
  // A text field as read (clean, terminated).
  const FieldText* ShownText(int control) const;

  // The record to send: the record as read with the edited values; nullopt and the control of
  // the first value that cannot go (a number that is none, a text over its limit).
  struct Stored {
    std::optional<std::vector<vx::u8>> bytes;
    int bad_control = 0;
  };
  Stored Store(const FormValues& edited) const;
  // The edited values differ from the shown ones (controls left out are not compared).
  bool Changed(const FormValues& edited, const std::vector<int>& ignored = {}) const;

 private:
  std::vector<FormField> fields_;
  std::vector<vx::u8> bytes_;
  int copied_ = 0;
  FormValues shown_;
  std::map<int, FieldText> texts_;
};

}  // namespace devparams
