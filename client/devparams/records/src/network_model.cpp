/*
 * Holds a network block and a PPPoE record as read, shows them as a form, checks an edited form
 * and works out which of the two records must be sent. Load sets the baseline, Validate has to
 * pass before Plan, Plan compares the form with the baseline, and Sent makes the planned records
 * the new one. Addresses are handled as host-order numbers, ports as text until PortNumber parses
 * them.
 */
#include "devparams/network_model.h"

#include <cstdio>

#include "vx/code_page.h"

namespace devparams {

namespace {

// row must lie from 0 to kNetAddresses - 1, and the order here has to agree with the constants
// that index the form's addresses.
char* AddressField(NetworkBlock& b, int row) {
  char* rows[kNetAddresses] = {b.ip, b.mask, b.gateway, b.dns, b.multicast};
  return rows[row];
}

// AddressOfText also gives 0xFFFFFFFF for text that is not an address, so this catches that case
// too.
bool Unusable(u32 address) { return address == 0 || address == 0xFFFFFFFFu; }

bool InRange(std::u16string_view text, long long low) {
  const auto v = PortNumber(text);
  return v && *v >= low && *v <= 65535;
}

}  // namespace

// Takes spaces at either end and one sign, so " +80 " gives 80, while "8 0" and a lone sign give
// nothing. Negative results are passed on for the callers to range-check.
std::optional<long long> PortNumber(std::u16string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == u' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  long long v = 0;
  std::size_t digits = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i, ++digits) {
    // Tested before the multiplication, so v stays near ten trillion at most and cannot overflow.
    if (v > 1'000'000'000'000LL) return std::nullopt;
    v = v * 10 + (text[i] - u'0');
  }
  while (i < text.size() && text[i] == u' ') ++i;
  if (digits == 0 || i != text.size()) return std::nullopt;
  return negative ? -v : v;
}

void NetworkModel::Load(const NetworkBlock& block, int block_copied, const PppoeRecord& pppoe,
                        int pppoe_copied) {
  block_ = block;
  pppoe_ = pppoe;
  block_copied_ = block_copied;
  pppoe_copied_ = pppoe_copied;
  const int cp = vx::NarrowCodePage();
  user_ = ReadField(pppoe_.user, sizeof pppoe_.user, cp);
  password_ = ReadField(pppoe_.password, sizeof pppoe_.password, cp);
  shown_ = {};
  shown_.pppoe = pppoe_.on != 0;
  shown_.dhcp = block_.dhcp != 0;
  for (int r = 0; r < kNetAddresses; ++r) shown_.addresses[std::size_t(r)] = AddressOfText(AddressField(block_, r), 16);
  shown_.data_port = vx::Utf8ToWide(std::to_string(block_.data_port));
  shown_.multicast_port = vx::Utf8ToWide(std::to_string(block_.multicast_port));
  shown_.web_port = vx::Utf8ToWide(std::to_string(block_.web_port));
  shown_.user = user_.text;
  shown_.password = password_.text;
}

// Plan sends whole records, so both must have been read to their full size.
bool NetworkModel::Settable() const {
  return block_copied_ == int(sizeof(NetworkBlock)) && pppoe_copied_ == int(sizeof(PppoeRecord));
}

std::u16string NetworkModel::MacText() const {
  char text[18];
  const u8* m = block_.mac;
  std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
  return vx::Utf8ToWide(text);
}

// Reports the first failure in the order tested. DHCP lifts the checks on address, mask and
// gateway; the DNS address is not checked in either case.
NetCheck NetworkModel::Validate(const NetworkForm& f, bool multicast_checked) const {
  if (!f.dhcp) {
    if (Unusable(f.addresses[kNetIp])) return NetCheck::kIp;
    if (Unusable(f.addresses[kNetMask])) return NetCheck::kMask;
    if (Unusable(f.addresses[kNetGateway])) return NetCheck::kGateway;
  }
  if (multicast_checked && Unusable(f.addresses[kNetMulticast])) return NetCheck::kMulticast;
  if (!InRange(f.data_port, 1024)) return NetCheck::kDataPort;
  if (!InRange(f.multicast_port, 1024)) return NetCheck::kMulticastPort;
  // Port 0 is no port a browser can reach.
  if (!InRange(f.web_port, 1)) return NetCheck::kWebPort;
  if (*PortNumber(f.web_port) == *PortNumber(f.data_port)) return NetCheck::kWebIsDataPort;
  return NetCheck::kValid;
}

// The ports are dereferenced without a test, so the form must have passed Validate. A record is
// present in the plan only if it has to be sent.
NetworkPlan NetworkModel::Plan(const NetworkForm& f) const {
  NetworkPlan plan;
  const u16 data = u16(*PortNumber(f.data_port)), multicast = u16(*PortNumber(f.multicast_port)),
            web = u16(*PortNumber(f.web_port));
  bool block_changed = data != block_.data_port || multicast != block_.multicast_port ||
                       web != block_.web_port;
  bool pppoe_changed = false;
  if (!f.pppoe) {
    pppoe_changed = pppoe_.on != 0;
    if (!f.dhcp) {
      block_changed = block_changed || block_.dhcp != 0;
      // Address edits call for a send only with PPPoE and DHCP both off. When the block goes out
      // for another reason, they go with it.
      for (int r = 0; r < kNetAddresses; ++r)
        block_changed = block_changed || f.addresses[std::size_t(r)] != shown_.addresses[std::size_t(r)];
    } else {
      block_changed = block_changed || block_.dhcp == 0;
    }
  } else {
    pppoe_changed = pppoe_.on == 0 || f.user != user_.text || f.password != password_.text;
  }
  const int cp = vx::NarrowCodePage();
  if (pppoe_changed) {
    PppoeRecord p = pppoe_;
    p.on = f.pppoe ? 1 : 0;
    StoreField(p.user, sizeof p.user, user_, f.user, cp);
    StoreField(p.password, sizeof p.password, password_, f.password, cp);
    plan.pppoe = p;
  }
  if (block_changed) {
    NetworkBlock b = block_;
    // With PPPoE on, the DHCP flag stays as read.
    if (!f.pppoe) b.dhcp = f.dhcp ? 1 : 0;
    // An address as loaded keeps its text as read; an edited one goes as dotted text.
    for (int r = 0; r < kNetAddresses; ++r)
      if (f.addresses[std::size_t(r)] != shown_.addresses[std::size_t(r)])
        WriteAddress(AddressField(b, r), 16, f.addresses[std::size_t(r)]);
    b.data_port = data;
    b.multicast_port = multicast;
    b.web_port = web;
    plan.block = b;
  }
  return plan;
}

// Reloads from the plan, keeping the old record where the plan has none, so the next Plan compares
// with what was sent. The read lengths carry over.
void NetworkModel::Sent(const NetworkPlan& plan) {
  Load(plan.block.value_or(block_), block_copied_, plan.pppoe.value_or(pppoe_), pppoe_copied_);
}

}  // namespace devparams
