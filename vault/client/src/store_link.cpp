#include "store_link.h"

#include <chrono>
#include <cstring>

#include "vault_protocol/framing.h"
#include "vx/clock.h"
#include "vx/designed_wait.h"
#include "vx/socket.h"

namespace vx::vault {

namespace {
constexpr std::size_t kMaxQueuedMessages = 4096;
// Two of the largest messages: a message the link can take is always delivered; while the host
// is slow to take them, the receive thread waits for room and the server's sends wait in turn.
constexpr std::size_t kMaxQueuedBytes = std::size_t{2} * (kLinkPayloadCap + 64);
}  // namespace

// --- CStoreLink ---------------------------------------------------------------------------

CStoreLink::CStoreLink()
    : pump_(MessageLimits{kMaxQueuedMessages, kMaxQueuedBytes, MessageLimits::Drop::kWait,
                          [](const QueuedMessage& m) { return m.code == CMD_SESSION_ENDED; }}) {}

void CStoreLink::SetMsgCallback(LinkMsgCallback callback, void* user) {
  if (!callback) {
    pump_.SetDeliver({});
    return;
  }
  pump_.SetDeliver([this, callback, user](const QueuedMessage& m) {
    callback(handle_, m.code, m.data.empty() ? nullptr : m.data.data(), u32(m.data.size()), user);
  });
}

void CStoreLink::QueueMessage(u32 code, const void* data, u32 length) {
  try {
    QueuedMessage m;
    m.code = code;
    if (length) m.data.assign(static_cast<const u8*>(data), static_cast<const u8*>(data) + length);
    pump_.Post(std::move(m));
  } catch (...) {
    // no memory: the message is lost, the link goes on
  }
}

CStoreLink::~CStoreLink() { Close(); }

int CStoreLink::Open(const char* host, u16 port, const char* user, const char* password) {
  lost_queued_ = false;
  const int opened = CVaultSocket::Open(host, port, user, password);
  if (opened != 0) return opened;
  if (!pump_.Start() || !receive_.Start([this](Thread& self) { ReceiveThread(self); })) {
    Close();
    return ERR_NO_REPLY;
  }
  return 0;
}

void CStoreLink::Close() {
  closing_.Set();
  upgrade_.Stop();
  // After the callback in progress: the host may free its user value. First, so a receive
  // thread waiting for room in the queue is let go.
  pump_.Stop();
  receive_.Stop();
  CloseConnection();
}

int CStoreLink::SendQuery(const RecordFileQuery& query, u32 value) {
  search_result_ = 0;
  search_began_ = TickCount();
  search_state_ = 0;
  if (SendPacket(*this, CMD_VAULT_QUERY, 0, value, {Bytes(query)}) !=
      int(kHeaderSize + sizeof query)) {
    search_state_ = -1;
    return ERR_SEND;
  }
  return 0;
}

int CStoreLink::FindStatus(int* status) const {
  // A search past its limit has failed, even while the receive thread waits on a silent server.
  if (search_state_.load() == 0 && TickCount() - search_began_.load() >= DesignedWait(kSearchReplyWaitMs))
    SearchFailed();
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
  if (!lost_queued_.exchange(true)) QueueMessage(CMD_SESSION_ENDED, nullptr, 0);
}

void CStoreLink::SearchFailed() const {
  int running = 0;
  if (search_state_.compare_exchange_strong(running, 1)) search_result_ = ERR_NO_REPLY;
}

void CStoreLink::ReceiveThread(Thread& self) {
  const int fd = this->fd();
  PacketReader reader(kLinkPayloadCap);
  for (;;) {
    // The search's limit counts from the query: an answer that trickles in does not extend it.
    u32 wait_ms = kInfinite;
    if (search_state_.load() == 0) {
      const u32 limit = DesignedWait(kSearchReplyWaitMs);
      const u32 spent = TickCount() - search_began_.load();
      wait_ms = spent >= limit ? 0 : limit - spent;
    }
    const SocketWait wait =
        wait_ms == 0 ? SocketWait::kTimeout : WaitReadable(fd, wait_ms, &self.StopEvent());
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
        QueueMessage(head.code, payload + sizeof head, length - u32(sizeof head));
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
