/*
 * Converts serial port and PTZ records to list positions and names, and back again. The serial
 * part looks values up in fixed lists and keeps a flag for those not listed. The PTZ part takes
 * the protocol names the device sent, finds the channel's own among them, and writes a chosen one
 * into a copy of the record.
 */
#include "devparams/terminal_model.h"

#include <algorithm>
#include <cstring>

namespace devparams {

std::vector<PortType> PortTypes(int rs485_ports, int rs232_ports) {
  std::vector<PortType> out;
  if (rs485_ports != 0) out.push_back({u"RS485", 0, 0x10121, 0x10120});
  if (rs232_ports != 0) out.push_back({u"RS232", 1, 0x10125, 0x10124});
  return out;
}

namespace {

// An unlisted value shows the first item, and the flag is then the only sign that the device held
// something else.
template <std::size_t N>
int IndexOf(const std::array<u32, N>& list, u32 value, bool& unlisted) {
  const auto it = std::find(list.begin(), list.end(), value);
  unlisted = it == list.end();
  return unlisted ? 0 : int(it - list.begin());
}

}  // namespace

SerialView LoadSerial(const SerialPortRecord& r) {
  SerialView v;
  v.baud = IndexOf(kBauds, r.baud, v.unlisted_baud);
  v.data_bits = IndexOf(kDataBits, r.data_bits, v.unlisted_data_bits);
  // Stop bit words 1, 0 and 2 become positions 0, 1 and 2, and any other word also shows as 1.
  // StoreSerial reverses this.
  v.stop_bits = r.stop_bits == 1 ? 0 : r.stop_bits == 2 ? 2 : 1;
  v.parity = int(r.parity);
  v.flow = int(r.flow);
  return v;
}

SerialPortRecord StoreSerial(const SerialView& v) {
  SerialPortRecord out{};
  out.baud = kBauds[std::size_t(std::clamp(v.baud, 0, int(kBauds.size()) - 1))];
  out.data_bits = kDataBits[std::size_t(std::clamp(v.data_bits, 0, int(kDataBits.size()) - 1))];
  out.stop_bits = v.stop_bits == 0 ? 1 : v.stop_bits == 2 ? 2 : 0;
  out.parity = u32(v.parity);
  out.flow = u32(v.flow);
  return out;
}

std::vector<std::string> ProtocolNames(const PtzProtocolList& list, int copied) {
  // Counts only whole 32-byte names that arrived: 70 bytes past the start of the names give 2. A
  // copy shorter than the header gives 0.
  const int sent = std::max(0, copied - int(offsetof(PtzProtocolList, names))) / 32;
  const int n = std::min({int(std::min<u32>(list.count, kMaxProtocols)), sent});
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i) names.emplace_back(list.names[i], ::strnlen(list.names[i], 32));
  return names;
}

int ProtocolIndex(const std::vector<std::string>& names, const PtzChannelRecord& r) {
  // The length is bounded because a name may fill its field without a terminator.
  const std::string name(r.protocol, ::strnlen(r.protocol, sizeof r.protocol));
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return int(i);
  return -1;
}

PtzChannelRecord StorePtz(const PtzChannelRecord& read, const std::string& name, u32 address,
                          u32 speed) {
  PtzChannelRecord out = read;
  // Clears the rest of an older, longer name. The copy below stops one byte early, so a terminator
  // remains.
  std::memset(out.protocol, 0, sizeof out.protocol);
  std::size_t n = std::min(name.size(), sizeof out.protocol - 1);
  // Cut on a character boundary: a lead byte of a two-byte character does not end the name.
  std::size_t keep = 0;
  for (std::size_t i = 0; i < n;) {
    const std::size_t width = (u8(name[i]) >= 0x81 && u8(name[i]) <= 0xFE) ? 2 : 1;
    if (i + width > n) break;
    i += width;
    keep = i;
  }
  std::memcpy(out.protocol, name.data(), keep);
  out.address = address;
  out.speed = speed;
  return out;
}

// A positive delta steps the address down, stopping at 0, and a negative one steps it up. Only the
// sign counts.
u32 AddressStep(u32 address, int delta) {
  if (delta > 0) return address == 0 ? 0 : address - 1;
  if (delta < 0) return address + 1;
  return address;
}

}  // namespace devparams
