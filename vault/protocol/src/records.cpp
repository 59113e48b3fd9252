/*
 * Reads and writes the fields of fixed-size records without trusting their contents: times are
 * copied as bytes, names must end inside their field, and secrets are compared without an early
 * exit.
 */
#include "vault_protocol/records.h"

#include <cstring>

namespace vx::vault {

namespace {
constexpr std::size_t kTimeOffset = 260;
static_assert(offsetof(RecordFileEntry, service_fields) == kTimeOffset);
}  // namespace

SystemTime EntryTime(const RecordFileEntry& entry) {
  SystemTime t;
  // Copied bytewise, because the field is raw bytes with no promise of SystemTime's alignment.
  std::memcpy(&t, entry.service_fields, sizeof t);
  return t;
}

void SetEntryTime(RecordFileEntry& entry, const SystemTime& time) {
  std::memcpy(entry.service_fields, &time, sizeof time);
}

bool TerminatedName(const char (&field)[kNameField], std::string_view* out) {
  const std::size_t n = strnlen(field, kNameField);
  if (n == kNameField) return false;
  *out = std::string_view(field, n);
  return true;
}

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
  // Every byte of the longer one is looked at; the lengths alone may show.
  const std::size_t n = a.size() > b.size() ? a.size() : b.size();
  // Unequal lengths set diff at the start, so "a" and "a" plus a zero byte still differ although
  // the padding matches. Being volatile keeps the loop from being cut short.
  volatile u8 diff = a.size() == b.size() ? 0 : 1;
  for (std::size_t i = 0; i < n; ++i) {
    const u8 x = i < a.size() ? u8(a[i]) : 0;
    const u8 y = i < b.size() ? u8(b[i]) : 0;
    diff = diff | u8(x ^ y);
  }
  return diff == 0;
}

}  // namespace vx::vault
