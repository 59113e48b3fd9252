#include "store_link.h"

#include <chrono>
#include <cstring>

#include "vault_protocol/framing.h"
#include "vx/designed_wait.h"
#include "vx/socket.h"

namespace vx::vault {

namespace {
// Messages waiting for a callback that does not return; beyond it new ones are dropped.
constexpr std::size_t kMaxQueuedMessages = 4096;
}  // namespace

// --- MessagePump --------------------------------------------------------------------------

bool MessagePump::Start(void* link) {
  link_ = link;
  try {
    thread_ = std::thread([self = shared_from_this()] {
      self->id_.store(std::this_thread::get_id());
      self->Run();
    });
  } catch (...) {
    return false;
  }
  return true;
}

void MessagePump::SetCallback(LinkMsgCallback callback, void* user) {
  std::lock_guard<std::mutex> lock(mutex_);
  callback_ = callback;
  user_ = user;
}

void MessagePump::Queue(u32 code, const void* data, u32 length) {
  Message message{code, {}};
  try {
    if (length) message.data.assign(static_cast<const u8*>(data), static_cast<const u8*>(data) + length);
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_) return;
    if (queue_.size() >= kMaxQueuedMessages && code != CMD_SESSION_ENDED) return;
    queue_.push_back(std::move(message));
  } catch (...) {
    return;  // no memory: the message is lost, the link goes on
  }
  changed_.notify_all();
}

void MessagePump::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // The predicate is checked under the lock the queue is filled under: no wake-up is lost.
    changed_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (stop_) break;
    Message message = std::move(queue_.front());
    queue_.pop_front();
    const LinkMsgCallback callback = callback_;
    void* const user = user_;
    lock.unlock();
    if (callback)
      callback(link_, message.code, message.data.empty() ? nullptr : message.data.data(),
               u32(message.data.size()), user);
    lock.lock();
  }
  queue_.clear();
  ended_ = true;
  changed_.notify_all();
}

void MessagePump::Stop() {
  std::unique_lock<std::mutex> lock(mutex_);
  stop_ = true;
  changed_.notify_all();
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
    return;
  }
  // A callback that does not return in time finishes on its own; the thread holds this state.
  const bool ended = changed_.wait_for(lock, std::chrono::milliseconds(DesignedWait(kMessageThreadWaitMs)),
                                       [this] { return ended_; });
  lock.unlock();
  if (ended)
    thread_.join();
  else
    thread_.detach();
}

// --- CStoreLink ---------------------------------------------------------------------------

CStoreLink::CStoreLink() : pump_(std::make_shared<MessagePump>()) {}

CStoreLink::~CStoreLink() { Close(); }

int CStoreLink::Open(const char* host, u16 port, const char* user, const char* password) {
  lost_queued_ = false;
  const int opened = CVaultSocket::Open(host, port, user, password);
  if (opened != 0) return opened;
  if (!pump_->Start(handle_) || !receive_.Start([this](Thread& self) { ReceiveThread(self); })) {
    Close();
    return ERR_NO_REPLY;
  }
  return 0;
}

void CStoreLink::Close() {
  closing_.Set();
  upgrade_.Stop();
  receive_.Stop();
  pump_->Stop();
  CloseConnection();
}

int CStoreLink::SendQuery(const RecordFileQuery& query, u32 value) {
  search_result_ = 0;
  search_state_ = 0;
  if (SendPacket(*this, CMD_VAULT_QUERY, 0, value, {Bytes(query)}) !=
      int(kHeaderSize + sizeof query)) {
    search_state_ = -1;
    return ERR_SEND;
  }
  return 0;
}

int CStoreLink::FindStatus(int* status) const {
  *status = search_state_.load();
  return *status == 1 ? search_result_.load() : 0;
}

int CStoreLink::SendUserMessage(u32 code, const void* data, u32 length) {
  if (length && !data) return ERR_PARAM;
  if (length > kLinkPayloadCap - sizeof(UserMessageHead)) return ERR_PARAM;
  const UserMessageHead head{code, 0, 0, length};
  const int sent = SendPacket(*this, CMD_USER_MESSAGE, 0, 0,
                              {Bytes(head), {static_cast<const u8*>(data), length}});
  if (sent == ERR_NOMEM) return ERR_NOMEM;
  return sent == int(kHeaderSize + sizeof head + length) ? 0 : ERR_SEND;
}

void CStoreLink::ConnectionLost() {
  peer_gone_ = true;
  if (!lost_queued_.exchange(true)) pump_->Queue(CMD_SESSION_ENDED, nullptr, 0);
}

void CStoreLink::SearchFailed() {
  int running = 0;
  if (search_state_.compare_exchange_strong(running, 1)) search_result_ = ERR_NO_REPLY;
}

void CStoreLink::ReceiveThread(Thread& self) {
  const int fd = this->fd();
  PacketReader reader(kLinkPayloadCap);
  for (;;) {
    const bool searching = search_state_.load() == 0;
    const SocketWait wait =
        WaitReadable(fd, searching ? DesignedWait(kSearchReplyWaitMs) : kInfinite, &self.StopEvent());
    if (wait == SocketWait::kStopped) return;
    if (wait == SocketWait::kTimeout) {
      if (search_state_.load() != 0) continue;
      // A search must not hang on a server that never answers.
      SearchFailed();
      ConnectionLost();
      return;
    }
    for (;;) {
      const PacketReader::Result got = reader.Pull(fd);
      if (got == PacketReader::Result::kMore) break;
      if (got == PacketReader::Result::kComplete) {
        Dispatch(reader.header(), reader.payload());
        reader.Reset();
        if (self.StopRequested()) return;
        continue;
      }
      // Closed, a bad magic or an oversized length: the stream is over.
      SearchFailed();
      ConnectionLost();
      return;
    }
  }
}

void CStoreLink::FeedForTesting(const u8* data, std::size_t size) {
  PacketReader reader(kLinkPayloadCap);
  reader.FeedAll(data, size,
                 [this](const PacketHeader& head, const u8* payload) { Dispatch(head, payload); });
}

void CStoreLink::Dispatch(const PacketHeader& header, const u8* payload) {
  const u32 length = header.length;
  switch (header.command) {
    case CMD_USER_MESSAGE:
      if (length < sizeof(UserMessageHead)) return;
      {
        UserMessageHead head;
        std::memcpy(&head, payload, sizeof head);
        pump_->Queue(head.code, payload + sizeof head, length - u32(sizeof head));
      }
      return;
    case CMD_VAULT_QUERY: {
      if (length >= sizeof(RecordFileQuery) && find_callback_) {
        RecordFileQuery echo;
        std::memcpy(&echo, payload, sizeof echo);
        const u32 n = (length - u32(sizeof echo)) / u32(sizeof(RecordFileEntry));
        for (u32 i = 0; i < n; ++i) {
          RecordFileEntry entry;
          std::memcpy(&entry, payload + sizeof echo + std::size_t(i) * sizeof entry, sizeof entry);
          find_callback_(handle_, echo.channel, &entry, find_user_);
        }
      }
      int running = 0;
      search_state_.compare_exchange_strong(running, 1);
      return;
    }
    case CMD_VAULT_UPGRADE_CHUNK:
      // The server's answer to a chunk carries the chunk's head.
      if (length >= sizeof(UpgradeChunkHead)) {
        {
          std::lock_guard<std::mutex> lock(ack_lock_);
          std::memcpy(&ack_, payload, sizeof ack_);
        }
        ack_event_.Set();
      }
      return;
    default:
      return;
  }
}

}  // namespace vx::vault
