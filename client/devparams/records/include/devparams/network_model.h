// The network page's own records as values, without the window toolkit: the wired block and
// PPPoE, the checks before Apply, and which of the two records an Apply sends.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "devparams/fields.h"
#include "devparams/records.h"

namespace devparams {

// Address rows of the block, in the order the change test compares them.
enum NetAddress { kNetIp, kNetMask, kNetGateway, kNetDns, kNetMulticast, kNetAddresses };

// What the left half of the page shows or holds as edited.
struct NetworkForm {
  bool pppoe = false;
  bool dhcp = false;
  std::array<u32, kNetAddresses> addresses{};  // host order
  std::u16string data_port, multicast_port, web_port;  // as typed
  std::u16string user, password;
};

// The first check that fails, in the order they run.
enum class NetCheck {
  kValid, kIp, kMask, kGateway, kMulticast, kDataPort, kMulticastPort, kWebPort, kWebIsDataPort,
};

// The records an Apply sends: PPPoE first, then the block; nothing when neither changed.
struct NetworkPlan {
  std::optional<PppoeRecord> pppoe;
  std::optional<NetworkBlock> block;
  bool Empty() const { return !pppoe && !block; }
};

class NetworkModel {
 public:
  // The records as read and how many of their bytes came.
  void Load(const NetworkBlock& block, int block_copied, const PppoeRecord& pppoe, int pppoe_copied);
  // Both records came whole: only then may Apply send either.
  bool Settable() const;
  NetworkForm Shown() const { return shown_; }
  std::u16string MacText() const;
  const NetworkBlock& Block() const { return block_; }
  const PppoeRecord& Pppoe() const { return pppoe_; }

  NetCheck Validate(const NetworkForm& edited, bool multicast_checked) const;
  // What Apply sends for a valid form: unshown bytes, unedited texts and addresses as read.
  NetworkPlan Plan(const NetworkForm& edited) const;
  // The records sent became the device's: the next change test starts from them.
  void Sent(const NetworkPlan& plan);

 private:
  NetworkBlock block_{};
  PppoeRecord pppoe_{};
  int block_copied_ = 0, pppoe_copied_ = 0;
  FieldText user_, password_;
  NetworkForm shown_;
};

// A decimal number as typed into a port edit; nullopt when it is none.
std::optional<long long> PortNumber(std::u16string_view text);

}  // namespace devparams
