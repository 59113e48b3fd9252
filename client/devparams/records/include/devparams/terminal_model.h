// The terminal page's records as values, without the window toolkit: the port types a device
// offers and their codes, the serial line's lists and how a record selects in them, the PTZ
// protocol names (bounded by what came and by 80) and the PTZ record.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "devparams/fields.h"
#include "devparams/records.h"

namespace devparams {

struct PortType {
  std::u16string name;  // "RS485" or "RS232"
  int data;             // 0 RS-485, 1 RS-232
  u32 get, set;
};
std::vector<PortType> PortTypes(int rs485_ports, int rs232_ports);
// The port requests' channel field: the device's one port of each type (see the page).
inline constexpr int kSerialChannel = 0;

inline constexpr std::array<u32, 14> kBauds = {300,   600,   1200,  2400,   4800,   9600,   14400,
                                               19200, 38400, 56000, 57600, 115200, 128000, 256000};
inline constexpr std::array<u32, 4> kDataBits = {5, 6, 7, 8};
// The stop bit list: "1", "1.5", "2".
inline constexpr std::array<const char16_t*, 3> kStopBits = {u"1", u"1.5", u"2"};

struct SerialView {
  int baud = 0, data_bits = 0, stop_bits = 0;  // list indexes
  int parity = -1, flow = -1;                   // the record's indexes
  bool unlisted_baud = false, unlisted_data_bits = false;  // shown at entry 0
};
SerialView LoadSerial(const SerialPortRecord& record);
// Stop bits: "1" goes as 1, "2" as 2, anything else (one and a half) as 0; offset 20 as 0.
SerialPortRecord StoreSerial(const SerialView& view);

inline constexpr int kMaxProtocols = 80;
// The names' bytes (CP936, up to the zero, at most 32) the list holds: at most its count, 80,
// and what the device sent (copied bytes).
std::vector<std::string> ProtocolNames(const PtzProtocolList& list, int copied);
// The entry whose bytes equal the record's name; -1 when none.
int ProtocolIndex(const std::vector<std::string>& names, const PtzChannelRecord& record);

// The record to send: the chosen name's bytes (cut to 31 and the zero), address and speed.
PtzChannelRecord StorePtz(const PtzChannelRecord& read, const std::string& name, u32 address,
                          u32 speed);
// The address spin: a positive delta lowers it (never below 0), a negative one raises it.
u32 AddressStep(u32 address, int delta);

}  // namespace devparams
