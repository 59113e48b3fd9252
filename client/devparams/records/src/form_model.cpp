/*
 * Moves values between a raw record and the texts of form controls, as directed by a list of field
 * descriptions. Load keeps the record's bytes and the text shown for each control. Changed
 * compares edits with those texts, and Store lays edits over a copy of the bytes, so whatever no
 * field describes goes back as read. Load has to run before the others.
 */
#include "devparams/form_model.h"

#include <cstring>

#include "devparams/network_model.h"
#include "vx/code_page.h"

namespace devparams {

namespace {

vx::u32 Word(const std::vector<vx::u8>& b, std::size_t at) {
  vx::u32 v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

std::u16string Decimal(long long v) { return vx::Utf8ToWide(std::to_string(v)); }

}  // namespace

FormModel::FormModel(std::vector<FormField> fields, std::size_t size)
    : fields_(std::move(fields)), bytes_(size) {}

void FormModel::Load(const void* record, int copied) {
  // The record must hold at least the size given to the constructor, whatever copied says.
  std::memcpy(bytes_.data(), record, bytes_.size());
  copied_ = copied;
  shown_.clear();
  texts_.clear();
  for (const FormField& f : fields_) {
    switch (f.kind) {
      case FormField::kFlag: shown_[f.control] = Word(bytes_, f.offset) ? u"1" : u"0"; break;
      case FormField::kUnsigned: shown_[f.control] = Decimal(Word(bytes_, f.offset)); break;
      case FormField::kSigned:
      case FormField::kIndex: shown_[f.control] = Decimal(vx::i32(Word(bytes_, f.offset))); break;
      case FormField::kText:
      case FormField::kShownText: {
        const int cp = f.code_page ? f.code_page : vx::NarrowCodePage();
        FieldText t = ReadField(reinterpret_cast<const char*>(bytes_.data() + f.offset), f.width, cp);
        shown_[f.control] = t.text;
        texts_[f.control] = std::move(t);
        break;
      }
    }
  }
}

// Null for a control that is not a text field. The pointer holds only until the next Load, which
// clears the map.
const FieldText* FormModel::ShownText(int control) const {
  auto it = texts_.find(control);
  return it == texts_.end() ? nullptr : &it->second;
}

// Stops at the first value it cannot store and returns that control without bytes; the model
// itself stays unchanged. Controls missing from edited keep their bytes.
FormModel::Stored FormModel::Store(const FormValues& edited) const {
  std::vector<vx::u8> out = bytes_;
  for (const FormField& f : fields_) {
    auto it = edited.find(f.control);
    if (it == edited.end() || f.kind == FormField::kShownText) continue;
    const std::u16string& v = it->second;
    vx::u8* at = out.data() + f.offset;
    if (f.kind == FormField::kText) {
      // An unedited text goes back as read, whatever its length.
      if (v == texts_.at(f.control).text) continue;
      if (f.char_limit > 0 && v.size() > std::size_t(f.char_limit)) return {std::nullopt, f.control};
      const int cp = f.code_page ? f.code_page : vx::NarrowCodePage();
      // WriteField reserves a byte for the zero, so a byte_limit of 32 leaves 31 bytes for text.
      const std::size_t limit = f.byte_limit ? std::size_t(f.byte_limit) : f.width;
      // The bytes behind the limit are cleared with the field: the device reads to the zero.
      std::memset(at, 0, f.width);
      if (!WriteField(reinterpret_cast<char*>(at), limit, v, cp)) return {std::nullopt, f.control};
      continue;
    }
    vx::u32 word = 0;
    if (f.kind == FormField::kFlag) {
      word = v == u"0" || v.empty() ? 0 : 1;
    } else {
      const auto n = PortNumber(v);
      // -1 is refused for an unsigned field and stored as 0xFFFFFFFF for a signed one. Empty text
      // has no digits and is refused for both.
      const bool ok = n && (f.kind == FormField::kUnsigned ? *n >= 0 && *n <= 0xFFFFFFFFLL
                                                           : *n >= -0x80000000LL && *n <= 0x7FFFFFFFLL);
      if (!ok) return {std::nullopt, f.control};
      word = vx::u32(*n);
    }
    std::memcpy(at, &word, 4);
  }
  return {std::move(out), 0};
}

// Compares texts, not values: 07 against a shown 7 counts as a change. Controls without a shown
// text do not count.
bool FormModel::Changed(const FormValues& edited, const std::vector<int>& ignored) const {
  for (const auto& [control, value] : edited) {
    bool skip = false;
    for (int i : ignored) skip = skip || i == control;
    if (skip) continue;
    auto it = shown_.find(control);
    if (it != shown_.end() && it->second != value) return true;
  }
  return false;
}

}  // namespace devparams
