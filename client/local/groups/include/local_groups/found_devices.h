// Devices the LAN searches find: the entries the search threads queue for the open group setup
// dialog, and the dialog's list of them.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "devices/store_records.h"
#include "vx/mutex.h"
#include "vx/window_registry.h"

namespace local_groups {

using devices::u16;
using devices::u32;
using devices::u8;

#pragma pack(push, 1)
struct FoundDevice {
  u32 type;  // 2 the device family, 3 the camera family (the search's user value)
  char name[36];  // narrow GBK text
  char address[16];
  char mask[16];
  char gateway[16];
  char multicast[16];
  u32 channels;
  u16 data_port;
  u16 web_port;
  u8 mac[6];
  u8 zero[2];
};
#pragma pack(pop)
static_assert(sizeof(FoundDevice) == 120);

// Process-wide, made at first use: the entries waiting for the open dialog, and that dialog's
// window. One lock covers both, so an entry is never posted to a dialog that has closed.
class FoundDeviceQueue {
 public:
  static constexpr u32 kMsgFound = 0x0400 + 1002;  // WM_USER + 1002
  static constexpr std::size_t kMaxWaiting = 1024;

  static FoundDeviceQueue& Instance();
  // The open dialog's window; 0 when it closes (the launcher clears it after the run). Entries
  // still waiting are dropped either way: they were meant for a dialog that is gone.
  void SetDialog(vx::WindowId window);
  // Any thread: queues the entry and posts kMsgFound to the dialog. False (dropped) with no
  // dialog open, without a name, an address or a data port, or with the queue full.
  bool Push(const FoundDevice& entry);
  std::optional<FoundDevice> Take();

 private:
  vx::Mutex lock_;
  std::deque<FoundDevice> waiting_;
  vx::WindowId dialog_ = 0;
};

// The searches' callback (either family's, on the library's search thread): the entry for the
// open dialog, its type the search's user value (2 or 3); nothing without a name, an address or
// a data port, or a port above 65535.
void OnDeviceFound(u32 device_type, const char* name, const char* serial, const char* ip,
                   const u8* mac, u32 web_port, u32 data_port, const char* mask,
                   const char* gateway, const char* multicast, const char* dns,
                   u32 multicast_port, u32 channel_count, u32 address_mode, std::uintptr_t user);

// A row of the found list and the record the form takes from it.
struct FoundRow {
  devices::ServerRecord record{};
  std::u16string name, address, port, channels, mask, gateway;
};

class FoundList {
 public:
  // False when a row has the entry's address and port already.
  bool Add(const FoundDevice& entry);
  const std::vector<FoundRow>& Rows() const { return rows_; }
  void Clear() { rows_.clear(); }

 private:
  std::vector<FoundRow> rows_;
};

}  // namespace local_groups
