/*
 * Carries a device from a search callback to a row of the dialog's list. The callback packs its
 * loose arguments into a fixed-size entry and pushes it; the queue stores it under its lock and
 * posts one message for it. Take hands entries back oldest first, and FoundList turns each into a
 * server record plus display texts, skipping repeats.
 */
#include "local_groups/found_devices.h"

#include <cstring>

#include "devices/stores.h"
#include "vx/code_page.h"

namespace local_groups {

namespace {

constexpr int kGbk = 936;

// Stops at the first zero or at the field's size, so a field filled to its last byte is still read
// within bounds.
std::string_view Narrow(const char* field, std::size_t size) {
  std::size_t n = 0;
  while (n < size && field[n]) ++n;
  return std::string_view(field, n);
}

// Widens byte by byte without decoding, so it suits digits and addresses; names go through the GBK
// decoder.
std::u16string Ascii(std::string_view text) { return std::u16string(text.begin(), text.end()); }

// Adds no terminator itself: the zeroed entry supplies it.
void CopyText(char* field, std::size_t size, const char* text) {
  if (!text) return;
  // Cut within the field, never past it; the field keeps its terminating zero where it fits.
  std::size_t n = strnlen(text, size);
  std::memcpy(field, text, n);
}

}  // namespace

void OnDeviceFound(u32, const char* name, const char*, const char* ip, const u8* mac,
                   u32 web_port, u32 data_port, const char* mask, const char* gateway,
                   const char* multicast, const char*, u32, u32 channel_count, u32,
                   std::uintptr_t user) {
  if (data_port == 0 || data_port > 0xFFFF) return;
  FoundDevice e;
  // Fields skipped below stay empty, which is how Push recognises a missing name or address.
  std::memset(&e, 0, sizeof e);
  e.type = u32(user);
  if (name) {
    // A GBK name cut on a whole character.
    const std::string_view text(name, strnlen(name, 1024));
    std::memcpy(e.name, text.data(), vx::CharBoundary(text, sizeof e.name, kGbk));
  }
  // Addresses are whole or not at all: a cut one would name another host.
  if (ip && strnlen(ip, sizeof e.address) < sizeof e.address) CopyText(e.address, sizeof e.address, ip);
  // One byte less than the field keeps a final zero; the 15 left hold a full dotted IPv4 text.
  CopyText(e.mask, sizeof e.mask - 1, mask);
  CopyText(e.gateway, sizeof e.gateway - 1, gateway);
  CopyText(e.multicast, sizeof e.multicast - 1, multicast);
  e.channels = channel_count;
  e.data_port = u16(data_port);
  // Unlike the data port, a web port out of range doesn't drop the entry.
  e.web_port = u16(web_port > 0xFFFF ? 0 : web_port);
  if (mac) std::memcpy(e.mac, mac, sizeof e.mac);
  FoundDeviceQueue::Instance().Push(e);
}

FoundDeviceQueue& FoundDeviceQueue::Instance() {
  static FoundDeviceQueue queue;
  return queue;
}

void FoundDeviceQueue::SetDialog(vx::WindowId window) {
  vx::MutexGuard guard(lock_);
  waiting_.clear();
  dialog_ = window;
}

bool FoundDeviceQueue::Push(const FoundDevice& entry) {
  if (Narrow(entry.name, sizeof entry.name).empty() || Narrow(entry.address, sizeof entry.address).empty() ||
      entry.data_port == 0)
    return false;
  vx::MutexGuard guard(lock_);
  if (!dialog_ || waiting_.size() >= kMaxWaiting) return false;
  waiting_.push_back(entry);
  vx::PostWindowMessage(dialog_, kMsgFound, 0, 0);
  return true;
}

std::optional<FoundDevice> FoundDeviceQueue::Take() {
  vx::MutexGuard guard(lock_);
  // A message posted before SetDialog emptied the queue can find nothing here.
  if (waiting_.empty()) return std::nullopt;
  FoundDevice entry = waiting_.front();
  waiting_.pop_front();
  return entry;
}

bool FoundList::Add(const FoundDevice& e) {
  const std::u16string address = Ascii(Narrow(e.address, sizeof e.address));
  const std::u16string port = Ascii(std::to_string(e.data_port));
  // Both must match: ports 4000 and 4001 at one address give two rows.
  for (const FoundRow& row : rows_)
    if (row.address == address && row.port == port) return false;
  FoundRow row;
  devices::ServerRecord& r = row.record;
  r.kind = devices::kKindServer;
  r.device_kind = e.type;
  const std::u16string name = vx::DecodeText(Narrow(e.name, sizeof e.name), kGbk).value_or(u"");
  devices::SetFieldText(r.name, 18, name);
  devices::SetFieldText(r.address, 32, address);
  r.port = e.data_port;
  // Clamped, since a plain cast would turn 70000 into 4464.
  r.channel = u16(e.channels > 0xFFFF ? 0xFFFF : e.channels);
  r.encoding = 1;
  // Read back from the record, so the row shows what the record holds.
  row.name = devices::FieldText(r.name, 18);
  row.address = devices::FieldText(r.address, 32);
  row.port = port;
  row.channels = Ascii(std::to_string(e.channels));
  row.mask = Ascii(Narrow(e.mask, sizeof e.mask));
  row.gateway = Ascii(Narrow(e.gateway, sizeof e.gateway));
  rows_.push_back(std::move(row));
  return true;
}

}  // namespace local_groups
