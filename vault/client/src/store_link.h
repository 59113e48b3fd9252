// CStoreLink: one logged-in connection to a record server with a receive thread (query answers,
// user messages, upgrade acknowledgements) and a message thread that delivers the queued user
// messages to the host; one search per link; the upgrade of the server at its other end.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "upgrade/upgrade.h"
#include "vault_protocol/records.h"
#include "vault_socket.h"
#include "vx/message_thread.h"
#include "vx/thread.h"

namespace vx::vault {

using LinkMsgCallback = void (*)(void* link, u32 code, const void* data, u32 length, void* user);
using LinkFindCallback = void (*)(void* link, u32 channel, const RecordFileEntry* entry, void* user);
using LinkUpgradeCallback = void (*)(void* link, UpgradeProgress* progress, void* user);

// Designed waits (scaled in tests).
constexpr u32 kSearchReplyWaitMs = 60000;
constexpr u32 kUpgradeAckWaitMs = 3000;
constexpr u32 kUpgradeStatusWaitMs = 20000;
constexpr u32 kStatusQueryEveryMs = 1000;

class CStoreLink : public CVaultSocket {
 public:
  CStoreLink();
  ~CStoreLink() override;

  // Connects, logs in and starts the threads (-10 when they cannot be started).
  int Open(const char* host, u16 port, const char* user, const char* password);
  void SetHandle(void* handle) { handle_ = handle; }

  // Callback and user value change as one pair.
  void SetMsgCallback(LinkMsgCallback callback, void* user);
  // Before Open: the callback of this link's search.
  void SetFindCallback(LinkFindCallback callback, void* user) {
    find_callback_ = callback;
    find_user_ = user;
  }
  // 0, or -9 when the query did not go out whole.
  int SendQuery(const RecordFileQuery& query, u32 value);
  // The status (1 finished, 0 running, -1 none) and 0, or -10 for a search that broke off.
  int FindStatus(int* status) const;
  int SendUserMessage(u32 code, const void* data, u32 length);

  // 0 when the upgrade thread runs; -16 while one does; -4 no thread.
  int StartUpgrade(const char* package, LinkUpgradeCallback callback, void* user);

  // What the receive thread does with bytes from the server, without a connection (fuzzing).
  void FeedForTesting(const u8* data, std::size_t size);

  // Stops the threads (an upgrade as well) and closes the connection; idempotent.
  void Close();
  // True on the link's own threads, whose callbacks may not close it.
  bool OnOwnThread() const {
    return receive_.IsCurrent() || upgrade_.IsCurrent() || pump_.IsDeliveryThread();
  }

 private:
  void ReceiveThread(Thread& self);
  void Dispatch(const PacketHeader& header, const u8* payload);
  void ConnectionLost();
  void SearchFailed() const;

  // The upgrade run (link_upgrade.cpp).
  void UpgradeThread(Thread& self);
  int SendBlocks(Thread& self, File& package, u32 blocks_to_send, u64 doubled_total);
  int SendBlock(Thread& self, const UpgradeBlockHeader& head, const u8* data, u32 length,
                bool last_block, u64 doubled_total);
  void StatusPhase(Thread& self);
  void Report();

  void* handle_ = nullptr;
  // User messages waiting for a callback that does not return: beyond the limits new ones are
  // dropped (counted), the loss notice never.
  MessageThread pump_;
  void QueueMessage(u32 code, const void* data, u32 length);
  Thread receive_;
  std::atomic<bool> lost_queued_{false};

  // The search: -1 none, 0 running, 1 finished; result 0 or -10.
  mutable std::atomic<int> search_state_{-1};
  mutable std::atomic<int> search_result_{0};
  std::atomic<u32> search_began_{0};
  LinkFindCallback find_callback_ = nullptr;
  void* find_user_ = nullptr;

  // The upgrade.
  Thread upgrade_;
  std::atomic<bool> upgrading_{false};
  std::string package_;
  LinkUpgradeCallback upgrade_callback_ = nullptr;
  void* upgrade_user_ = nullptr;
  char item_[40] = {};
  UpgradeProgress progress_{};
  u64 bytes_sent_ = 0;
  std::mutex ack_lock_;
  UpgradeChunkHead ack_{};
  Event ack_event_{Event::Reset::Auto};
};

}  // namespace vx::vault
