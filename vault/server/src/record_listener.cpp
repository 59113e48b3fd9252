/*
 * Turns accepted connections into logged-in sessions and tears them down again. The accept loop
 * collects a login packet per connection and queues it; a login worker waits for its turn for that
 * address, asks the host through CallHost, then lists the session and starts its thread. Ended
 * sessions stay listed until Reap closes them, so they still count against the session cap.
 * Refusals feed the per-address back-off that the accept hooks and Login both consult. The name
 * lists kept here let a session check that a requested file was once sent to that user at that
 * address.
 */
#include "record_listener.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include "vx/bytes.h"
#include "vx/callback_scope.h"
#include "vx/designed_wait.h"
#include "vx/random.h"
#include "vx/socket.h"
#include "vx/trace.h"

namespace vx::vault {

HandleTable<CRecordListener>& Listeners() {
  static HandleTable<CRecordListener> table;
  return table;
}

HandleTable<CRecordSession>& Sessions() {
  static HandleTable<CRecordSession> table;
  return table;
}

namespace {

std::atomic<Clock*> g_test_clock{nullptr};

// The address takes a fixed four bytes, so two different pairs cannot form the same key: "/a.asf"
// gives a 10-byte key, and those 10 bytes count towards kListedNameBytes.
std::string NameKey(u32 address, std::string_view name) {
  std::string key(reinterpret_cast<const char*>(&address), sizeof address);
  key += name;
  return key;
}

// From the system's source: a generator's output would tell a peer the next session's number.
u32 SessionNumber() { return NonZeroRandom32(); }

}  // namespace

// The clock is not owned: listeners keep a reference to it, so it must outlive them.
void UseClockForTesting(Clock* clock) { g_test_clock.store(clock); }

Clock& ListenerClock() {
  Clock* c = g_test_clock.load();
  return c ? *c : SystemClock();
}

u16 ListenerPortForTesting(void* listener) {
  auto found = Listeners().Find(listener);
  return found ? found->port() : 0;
}

CRecordListener::CRecordListener(Clock& clock)
    : clock_(clock), refusals_(clock, {kRefusalLimit, kRefusalWindowMs, kBlockMs, kTrackedAddresses}) {}

CRecordListener::~CRecordListener() { Stop(); }

void CRecordListener::SetCallback(ServiceCallback callback, void* user) {
  // The pair changes together: a call in progress sees the old or the new pair, never a mix.
  MutexGuard lock(callback_lock_);
  callback_.store(callback);
  user_.store(user);
}

// The pair is copied under the lock and called after its release, so the callback may itself
// replace the callback. An exception from the host becomes -1, which callers treat as a refusal.
int CRecordListener::CallHost(void* session, u32 command, const void* payload, u32 length) {
  ServiceCallback callback;
  void* user;
  {
    MutexGuard lock(callback_lock_);
    callback = callback_.load();
    user = user_.load();
  }
  if (!callback) return -1;  // no host to decide: refused
  CallbackScope scope(this);
  try {
    return callback(handle_, session, command, payload, length, user);
  } catch (...) {
    return -1;
  }
}

bool CRecordListener::InCallback() const { return CallbackScope::Inside(this); }

std::size_t CRecordListener::session_count() const {
  MutexGuard lock(sessions_lock_);
  return sessions_.size();
}

// The callback is set before the socket listens, so the first login already finds a host to ask.
int CRecordListener::Start(u16 port, u32 bind_address, ServiceCallback callback, void* user) {
  SetCallback(callback, user);
  listen_fd_ = ListenTcp(bind_address, port, kListenBacklog);
  if (listen_fd_ == kNoSocket) return ERR_SOCKET;
  // Read back from the socket, so a request for port 0 still yields the real port.
  port_ = LocalPort(listen_fd_);
  bool ok = accept_thread_.Start([this](Thread& t) { AcceptThread(t); });
  ok = ok && reaper_.Start(kInfinite, [this] { Reap(); });
  ok = ok && logins_.Start(kLoginWorkers, [this](Waiting& w) { Login(std::move(w)); });
  if (!ok) {
    Stop();
    return ERR_SOCKET;
  }
  return 0;
}

// The order matters: stopping_ keeps logins in progress from starting sessions, and the accept
// thread ends before the queue it fills. Workers and reaper are finished before the session list
// is emptied, so nothing adds to it or ends the same entries meanwhile.
void CRecordListener::Stop() {
  if (stopped_) return;
  stopped_ = true;
  stopping_ = true;
  accept_thread_.Stop();
  for (auto& w : logins_.Stop()) CloseSocket(w.fd);
  reaper_.Stop();
  CloseSocket(listen_fd_);
  std::vector<std::pair<void*, std::shared_ptr<CRecordSession>>> sessions;
  {
    MutexGuard lock(sessions_lock_);
    // Taken out under the lock but ended outside it, because End waits for a session thread that
    // may be inside the host's callback.
    sessions.swap(sessions_);
  }
  for (auto& [handle, session] : sessions) {
    Sessions().Remove(handle);
    session->End();
  }
}

void CRecordListener::AcceptThread(Thread& self) {
  AcceptOptions options;
  options.first_packet_ms = kFirstPacketMs;
  options.max_waiting = kMaxWaitingConnections;
  options.wake = &wake_;
  AcceptHooks<Waiting> hooks;
  hooks.accepted = [this](Waiting& w) {
    // A frame goes out as several replies: without this its last, short one waits for the
    // client's delayed acknowledgement (about 40 ms a frame).
    const int one = 1;
    setsockopt(w.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (Blocked(w.address)) return false;
    w.reader = std::make_unique<PacketReader>(u32(sizeof(LoginRequest)));
    return true;
  };
  // Asked again for connections already waiting, so a block that begins after the accept reaches
  // them too.
  hooks.keep = [this](const Waiting& w) { return !Blocked(w.address); };
  hooks.read = [](Waiting& w) {
    switch (w.reader->Pull(w.fd)) {
      case PacketReader::Result::kComplete:
        // Only a whole 64-byte login may come first; anything else is closed unanswered.
        return w.reader->header().command == CMD_VAULT_LOGIN &&
                       w.reader->length() == sizeof(LoginRequest)
                   ? 1
                   : -1;
      case PacketReader::Result::kMore:
        return 0;
      default:
        return -1;
    }
  };
  hooks.complete = [this](Waiting& w) {
    if (!logins_.Push(w)) Refuse(w.fd);  // the queue is full: no login waits without bound
  };
  RunAcceptLoop(self, listen_fd_, clock_, options, hooks);
}

void CRecordListener::Refuse(int& fd) {
  const PacketHeader reply = MakeHeader(CMD_VAULT_LOGIN, 0, 0, kLoginRefused);
  SendAll(fd, &reply, sizeof reply, nullptr);
  CloseSocket(fd);
}

void CRecordListener::Login(Waiting w) {
  LoginRequest request;
  std::memcpy(&request, w.reader->payload(), sizeof request);
  w.reader->Reset();  // wipes the payload copy
  const std::string user(ReadText(request.user, sizeof request.user));
  bool full;
  {
    MutexGuard lock(sessions_lock_);
    // Logins in progress count as sessions: with 98 listed and 1 running, one more is admitted,
    // and the next sees 98 + 2 = 100 and is refused.
    full = sessions_.size() + logins_running_ >= kMaxSessions;
    if (!full) ++logins_running_;
  }
  if (full || stopping_) {
    Wipe(&request, sizeof request);
    Refuse(w.fd);
    return;
  }
  // The address's earlier logins are decided and counted first: once they blocked it, this one
  // is closed unanswered, as at the accept.
  {
    std::unique_lock<std::mutex> hold(verdict_lock_);
    verdict_done_.wait(hold, [&] { return !deciding_.count(w.address); });
    deciding_.insert(w.address);
  }
  auto decided = [&] {
    {
      std::lock_guard<std::mutex> hold(verdict_lock_);
      deciding_.erase(w.address);
    }
    // All waiters are woken because they may be waiting for different addresses; each rechecks its
    // own.
    verdict_done_.notify_all();
  };
  if (Blocked(w.address)) {
    decided();
    Wipe(&request, sizeof request);
    CloseSocket(w.fd);
    MutexGuard lock(sessions_lock_);
    --logins_running_;
    return;
  }
  auto session = std::make_shared<CRecordSession>(*this, w.fd, w.address, w.port, user);
  w.fd = kNoSocket;  // the session owns it now
  // The handle must exist before the host is asked, since the callback receives it.
  void* handle = Sessions().Add(session);
  session->SetHandle(handle);
  const int verdict = CallHost(handle, CMD_VAULT_LOGIN, &request, sizeof request);
  Wipe(&request, sizeof request);
  // Counted before decided() lets the next login from this address go on, so that login's Blocked
  // check sees this refusal. A missing callback or an exception counts as well.
  if (verdict != 0) NoteRefusal(w.address);
  decided();
  bool started = false;
  if (verdict == 0 && !stopping_) {
    MutexGuard lock(sessions_lock_);
    // Listed before its thread runs, so its end is always reaped.
    sessions_.emplace_back(handle, session);
    // The lock is still held, so on failure the last entry is certainly this one.
    started = session->StartThread();
    if (!started) sessions_.pop_back();
  }
  {
    // Released only after listing: for a moment the session counts twice, which can refuse a login
    // early but never exceeds the cap.
    MutexGuard lock(sessions_lock_);
    --logins_running_;
  }
  if (!started) {
    const PacketHeader reply = MakeHeader(CMD_VAULT_LOGIN, 0, 0, kLoginRefused);
    session->Send(&reply, sizeof reply);
    Sessions().Remove(handle);
    session->End();
    return;
  }
  // Sent with no lock held, so a client slow to read delays only this worker.
  const PacketHeader reply = MakeHeader(CMD_VAULT_LOGIN, 0, SessionNumber(), kLoginAccepted);
  session->Send(&reply, sizeof reply);
}

void CRecordListener::Reap() {
  std::vector<std::pair<void*, std::shared_ptr<CRecordSession>>> ended;
  {
    MutexGuard lock(sessions_lock_);
    for (const auto& entry : sessions_)
      if (entry.second->ended()) ended.push_back(entry);
  }
  // Ended outside the lock, and counted until their connections are closed.
  for (auto& [handle, session] : ended) {
    Sessions().Remove(handle);
    session->End();
  }
  MutexGuard lock(sessions_lock_);
  // Entries are matched by value, not by position, because logins may have been listed while the
  // lock was free.
  for (const auto& entry : ended)
    sessions_.erase(std::remove(sessions_.begin(), sessions_.end(), entry), sessions_.end());
}

void CRecordListener::NoteRefusal(u32 address) {
  // Recorded before the wake, so the accept loop's recheck finds the new count.
  refusals_.NoteRefusal(address);
  wake_.Set();  // its waiting connections are closed at once
}

// Each kept name enters order_ once per occurrence and names_ holds the number of occurrences. An
// answer of 5000 short names keeps its first 4096, and the loop below then removes every older
// one.
void NameList::Add(u32 address, const RecordFileEntry* entries, u32 count) {
  std::size_t kept = 0, kept_bytes = 0;
  for (u32 i = 0; i < count; ++i) {
    const std::string_view name = ReadText(entries[i].name, sizeof entries[i].name);
    if (name.empty()) continue;
    std::string key = NameKey(address, name);
    if (kept == kListedNames || kept_bytes + key.size() > kListedNameBytes) break;
    ++names_[key];
    bytes_ += key.size();
    ++kept;
    kept_bytes += key.size();
    order_.push_back(std::move(key));
  }
  // Earlier answers make room; this one's names stay.
  while (order_.size() > kept && (order_.size() > kListedNames || bytes_ > kListedNameBytes)) {
    auto it = names_.find(order_.front());
    // A name sent in two answers has count 2 and stays known until both of its entries have left
    // order_.
    if (it != names_.end() && --it->second == 0) names_.erase(it);
    bytes_ -= order_.front().size();
    order_.pop_front();
  }
}

bool NameList::Has(u32 address, std::string_view name) const {
  return names_.count(NameKey(address, name)) != 0;
}

void CRecordListener::ListNames(const std::string& user, u32 address, const RecordFileEntry* entries,
                                u32 count) {
  MutexGuard lock(names_lock_);
  // A user already listed never causes an eviction, even when the table is full.
  if (!listings_.count(user) && listings_.size() >= kListedUsers) {
    // The user who was sent an answer longest ago is forgotten.
    auto oldest = listings_.begin();
    for (auto it = listings_.begin(); it != listings_.end(); ++it)
      if (it->second.last_use < oldest->second.last_use) oldest = it;
    listings_.erase(oldest);
  }
  Listing& listing = listings_[user];
  // A counter rather than a time, so no two uses tie.
  listing.last_use = ++listing_uses_;
  listing.names.Add(address, entries, count);
}

// Looking a name up does not refresh last_use; only new answers keep a user from being forgotten.
bool CRecordListener::Listed(const std::string& user, u32 address, std::string_view name) const {
  MutexGuard lock(names_lock_);
  const auto it = listings_.find(user);
  return it != listings_.end() && it->second.names.Has(address, name);
}

}  // namespace vx::vault
