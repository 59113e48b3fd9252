// The multicast group registry: links of one group and port count as users of one entry, and
// the sockets of leaving links stay open in it until the last user has gone, so the group
// membership lasts as long as any link needs it.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "vx/mutex.h"
#include "vx/types.h"

namespace vx {

class MulticastRegistry {
 public:
  // The library's registry: made at load, emptied at unload.
  static MulticastRegistry& Library();

  MulticastRegistry() = default;
  ~MulticastRegistry();
  MulticastRegistry(const MulticastRegistry&) = delete;
  MulticastRegistry& operator=(const MulticastRegistry&) = delete;

  void JoinGroup(u32 group, u16 port);
  // Hands over a leaving link's sockets (-1 for none) and counts one user less; the last user
  // closes every socket of the entry.
  void LeaveGroup(int socket_a, int socket_b, u32 group, u16 port);
  u32 Users(u32 group, u16 port) const;
  std::size_t Entries() const;

 private:
  struct CManager {
    std::vector<std::pair<int, int>> sockets;
    u32 users = 0;
    u32 group = 0;
    char text[16] = {};
    u16 port = 0;
  };
  static void Destroy(CManager& entry);

  mutable Mutex mutex_;
  std::vector<std::unique_ptr<CManager>> entries_;
};

}  // namespace vx
