// CRecordListener: one started record service. Its accept thread reads the first packet of many
// connections at once (a silent one holds nobody up), login workers ask the host and start
// sessions, and ended sessions are reaped. CRecordSession: one logged-in client, served on a
// thread of its own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "socket/socket_base.h"
#include "vault_protocol/framing.h"
#include "vault_protocol/records.h"
#include "vx/accept_loop.h"
#include "vx/clock.h"
#include "vx/event.h"
#include "vx/handle_table.h"
#include "vx/mutex.h"
#include "vx/reaper.h"
#include "vx/refusal_backoff.h"
#include "vx/socket.h"
#include "vx/thread.h"
#include "vx/work_queue.h"

namespace vx::vault {

class CRecordSession;
class CRecordListener;

using ServiceCallback = int (*)(void* listener, void* session, u32 command, const void* payload,
                                u32 length, void* user);

// The library's handle tables: a handle is what the host and the callback see.
HandleTable<CRecordListener>& Listeners();
HandleTable<CRecordSession>& Sessions();

// Designed limits and the mends' bounds.
constexpr u32 kFirstPacketMs = 3000;
constexpr u32 kPacketRestMs = 10000;       // between the bytes of one session packet
constexpr u32 kMaxSessions = 100;
constexpr u32 kMaxWaitingConnections = 256;
constexpr u32 kLoginWorkers = 2;
constexpr u32 kMaxQueuedLogins = 64;       // whole logins waiting for a login worker
constexpr u32 kMaxSessionPayload = 8192;
constexpr u32 kRefusalLimit = 5;
constexpr u32 kRefusalWindowMs = 60000;
constexpr u32 kBlockMs = 30000;
constexpr u32 kTrackedAddresses = 4096;  // of refused logins
constexpr u32 kListedNames = 4096;         // remembered names of query answers, per user
constexpr u32 kListedNameBytes = 1u << 20;  // and their bytes, per user
constexpr u32 kListedUsers = 100;          // users whose names are remembered

// The names of the query answers one user was sent, each bound to the address it was sent to:
// the latest answers, up to kListedNames names and kListedNameBytes bytes, the oldest answers'
// names going first. An answer never pushes out its own names; past the bounds its last names
// are not kept.
class NameList {
 public:
  void Add(u32 address, const RecordFileEntry* entries, u32 count);
  bool Has(u32 address, std::string_view name) const;

 private:
  std::deque<std::string> order_;
  std::unordered_map<std::string, u32> names_;  // address and name -> times in order_
  std::size_t bytes_ = 0;
};
constexpr u64 kMaxPicture = 64ull << 20;

class CRecordListener : public CSocketBase, public std::enable_shared_from_this<CRecordListener> {
 public:
  explicit CRecordListener(Clock& clock);
  ~CRecordListener() override;

  // 0, or ERR_SOCKET (socket, bind, listen) or ERR_THREAD; nothing runs after a failure.
  int Start(u16 port, u32 bind_address, ServiceCallback callback, void* user);
  // Ends every thread and session; the host hears 0x70000 of each live session. Again: nothing.
  void Stop();
  void SetHandle(void* handle) { handle_ = handle; }
  void* handle() const { return handle_; }
  void SetCallback(ServiceCallback callback, void* user);
  // The host's answer (0 allows); never with a listener lock held.
  int CallHost(void* session, u32 command, const void* payload, u32 length);
  // True on a thread inside this listener's callback.
  bool InCallback() const;
  u16 port() const { return port_; }
  std::size_t session_count() const;

  // Names sent to a session of user from address, and whether they include name: a client
  // searches on one connection and opens on others, after the search's has closed. Kept in one
  // bounded list per user, so no account's answers, from however many addresses, push out
  // another user's.
  void ListNames(const std::string& user, u32 address, const RecordFileEntry* entries, u32 count);
  bool Listed(const std::string& user, u32 address, std::string_view name) const;

  // A session's thread ended: the reaper ends it and forgets its handle.
  void WakeReaper() { reaper_.Wake(); }

 private:
  struct Waiting {
    int fd = kNoSocket;
    u32 address = 0;
    u16 port = 0;
    u32 accepted = 0;
    std::unique_ptr<PacketReader> reader;
  };
  void AcceptThread(Thread& self);
  void Login(Waiting w);
  void Refuse(int& fd);
  void Reap();
  // Per-address back-off of refused logins.
  bool Blocked(u32 address) { return refusals_.Blocked(address); }
  void NoteRefusal(u32 address);

  // Lock order: callback_lock_, verdict_lock_, sessions_lock_ and names_lock_ are each taken
  // alone, never two at once, and the host's callback runs under none of them (a login's
  // verdict is held by its address in deciding_, not by a lock).
  Clock& clock_;
  std::atomic<ServiceCallback> callback_{nullptr};
  std::atomic<void*> user_{nullptr};
  Mutex callback_lock_;
  void* handle_ = nullptr;
  int listen_fd_ = kNoSocket;
  u16 port_ = 0;
  std::atomic<bool> stopping_{false};
  bool stopped_ = false;

  Thread accept_thread_;
  Reaper reaper_;
  Event wake_{Event::Reset::Auto};

  WorkQueue<Waiting> logins_{kMaxQueuedLogins};  // served by kLoginWorkers threads
  // One host verdict at a time per address, so logins that arrive together cannot pass the
  // refusal limit before the first refusals are counted.
  std::mutex verdict_lock_;
  std::condition_variable verdict_done_;
  std::unordered_set<u32> deciding_;

  mutable Mutex sessions_lock_;
  // The following fields are protected by sessions_lock_.
  std::vector<std::pair<void*, std::shared_ptr<CRecordSession>>> sessions_;
  u32 logins_running_ = 0;  // admitted past the cap check, not yet listed

  mutable Mutex names_lock_;
  struct Listing {
    NameList names;
    u64 last_use = 0;
  };
  std::unordered_map<std::string, Listing> listings_;  // by user, at most kListedUsers
  u64 listing_uses_ = 0;

  RefusalBackoff refusals_;
};

class CRecordSession : public CSocketBase {
 public:
  CRecordSession(CRecordListener& listener, int fd, u32 address, u16 port, std::string user);
  ~CRecordSession() override;

  void SetHandle(void* handle) { handle_ = handle; }
  void* handle() const { return handle_; }
  bool StartThread();
  // Stops the thread and closes the connection; the host hears 0x70000 when the session had
  // started. Not from the session's own thread.
  void End();
  bool ended() const { return ended_.load(); }

  int Send(const void* data, u32 length) override;
  u32 address() const { return address_; }
  u16 peer_port() const { return port_; }
  const std::string& user() const { return user_; }
  CRecordListener& listener() { return listener_; }

  // One received packet, as the session thread serves it (public for the fuzz target).
  void Serve(const PacketHeader& header, const u8* payload);
  // Inside the host's callback for this session's open, on its thread: the host hands over the
  // descriptor of the file it checked, which the open then serves (0; the session owns it).
  // ERR_FAIL anywhere else (the descriptor stays the caller's).
  int OfferOpenedFile(int fd);

 private:
  void Run(Thread& self);
  void NotifyEnded();
  void ServeFile(const PacketHeader& header, const RecordFileRequest& request);
  void Open(RecordFileRequest request);
  void Read(RecordFileRequest request);
  void ReadPicture(RecordFileRequest request);
  void CloseFile();
  void DropOfferedFile();
  int Reply(u32 status, const RecordFileRequest& echo, std::span<const u8> extra = {},
            std::span<const u8> data = {});

  CRecordListener& listener_;
  void* handle_ = nullptr;
  std::atomic<int> fd_;
  u32 address_;
  u16 port_;
  std::string user_;
  Thread thread_;
  std::atomic<bool> ended_{false};
  std::atomic<bool> notified_{false};

  bool started_ = false;

  // The open file: a record reader or a picture, never both.
  std::unique_ptr<CMediaFile> reader_;
  int picture_fd_ = -1;
  int record_fd_ = -1;   // the record file's descriptor, held while reader_ reads it
  int offered_fd_ = -1;  // handed over by the host for the open being decided
  u32 duration_ = 0;     // of the open record file, ms
  u8 picture_chunk_[kChunkBytes];  // the one piece of a picture in hand
};

// Test hooks (not exported): the listening port of a listener handle (0 when unknown), and the
// clock the next listeners take (null: the system clock).
u16 ListenerPortForTesting(void* listener);
void UseClockForTesting(Clock* clock);
Clock& ListenerClock();

}  // namespace vx::vault
