/*
 * Counts the links that use each multicast group and port, and keeps the sockets of those that
 * leave open until the last user has gone, when all are closed together. JoinGroup adds a user,
 * LeaveGroup hands over a socket pair and takes a user away, and one mutex guards both of them and
 * the two queries.
 */
#include "channel/multicast_registry.h"

#include <algorithm>
#include <cstring>

#include "vx/socket.h"
#include "vx/trace.h"

namespace vx {

MulticastRegistry& MulticastRegistry::Library() {
  static MulticastRegistry registry;
  return registry;
}

MulticastRegistry::~MulticastRegistry() {
  for (auto& entry : entries_) Destroy(*entry);
}

void MulticastRegistry::Destroy(CManager& entry) {
  for (auto& [a, b] : entry.sockets) {
    CloseSocket(a);
    CloseSocket(b);
  }
  entry.sockets.clear();
  VX_TRACE("CManager Destroy %s:%u\n", entry.text, entry.port);
}

void MulticastRegistry::JoinGroup(u32 group, u16 port) {
  std::lock_guard<Mutex> hold(mutex_);
  for (auto& entry : entries_) {
    if (entry->group == group && entry->port == port) {
      ++entry->users;
      return;
    }
  }
  auto entry = std::make_unique<CManager>();
  entry->users = 1;
  entry->group = group;
  std::memcpy(entry->text, FormatAddress(group).text, sizeof entry->text);
  entry->port = port;
  entries_.push_back(std::move(entry));
}

void MulticastRegistry::LeaveGroup(int socket_a, int socket_b, u32 group, u16 port) {
  std::lock_guard<Mutex> hold(mutex_);
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& entry) {
    return entry->group == group && entry->port == port;
  });
  if (it == entries_.end()) {
    // Nobody counts these sockets: close them rather than lose them.
    CloseSocket(socket_a);
    CloseSocket(socket_b);
    return;
  }
  CManager& entry = **it;
  // The pair is stored before the count drops, so that Destroy closes the last leaver's sockets
  // too. With two users, the first leave takes the count from 2 to 1 and its pair stays open; the
  // second takes it to 0 and both pairs are closed.
  entry.sockets.emplace_back(socket_a, socket_b);
  if (entry.users > 0) --entry.users;
  if (entry.users == 0) {
    Destroy(entry);
    entries_.erase(it);
  }
}

u32 MulticastRegistry::Users(u32 group, u16 port) const {
  std::lock_guard<Mutex> hold(mutex_);
  for (const auto& entry : entries_)
    if (entry->group == group && entry->port == port) return entry->users;
  return 0;
}

std::size_t MulticastRegistry::Entries() const {
  std::lock_guard<Mutex> hold(mutex_);
  return entries_.size();
}

}  // namespace vx
