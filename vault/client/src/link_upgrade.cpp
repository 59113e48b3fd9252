// The upgrade of the record server at the other end of a link: the package is checked whole,
// every block meant for every server (device type 0) goes out in 1024-byte chunks, each
// acknowledged, then the server's progress is polled over UDP.
#include <cstdio>
#include <cstring>
#include <vector>

#include "store_link.h"
#include "vault_protocol/framing.h"
#include "vx/designed_wait.h"
#include "vx/file.h"
#include "vx/socket.h"

namespace vx::vault {

namespace {
// A block of 2500 bytes goes out as chunks of 1024, 1024 and 452 bytes.
constexpr u32 kChunkData = 1024;

// A short read counts as failure, so callers never work on a half-filled buffer; a length of zero
// succeeds without touching the file.
bool ReadWhole(File& file, void* buffer, std::size_t length) {
  return length == 0 || file.Read(buffer, length) == i64(length);
}
}  // namespace

// The exchange lets one caller through and turns others away until the running upgrade clears the
// flag. The members are written after the join, when no earlier thread can still be reading them.
int CStoreLink::StartUpgrade(const char* package, LinkUpgradeCallback callback, void* user) {
  if (upgrading_.exchange(true)) return ERR_UPGRADING;
  upgrade_.Join();  // the last run's thread has ended
  package_ = package;
  upgrade_callback_ = callback;
  upgrade_user_ = user;
  if (!upgrade_.Start([this](Thread& self) { UpgradeThread(self); })) {
    upgrading_ = false;
    return ERR_NOMEM;
  }
  return 0;
}

void CStoreLink::Report() {
  if (upgrade_callback_) upgrade_callback_(handle_, &progress_, upgrade_user_);
}

// Runs on its own thread, and so does the callback. Each path clears upgrading_ after its last
// Report, so a StartUpgrade made from inside the callback gets ERR_UPGRADING and does not try to
// join the thread it runs on.
void CStoreLink::UpgradeThread(Thread& self) {
  progress_ = {};
  item_[0] = 0;
  progress_.item = item_;
  bytes_sent_ = 0;
  File package;
  if (package.Open(package_, File::kRead, File::kShareRead, File::Disposition::OpenExisting) !=
      FileError::Ok) {
    progress_.result = kUpgradeNotOpened;
    Report();
    upgrading_ = false;
    return;
  }
  u64 total = 0;
  u32 count = 0;
  const int checked = CheckUpgradeFile(package, -1, &total, &count);
  if (checked != 0) {
    progress_.result = checked;
    Report();
    upgrading_ = false;
    return;
  }
  const int sent = SendBlocks(self, package, count, total * 2);
  package.Close();
  if (sent != 0 && !self.StopRequested()) {
    progress_.result = sent;
    Report();
  }
  if (!self.StopRequested()) StatusPhase(self);
  upgrading_ = false;
}

int CStoreLink::SendBlocks(Thread& self, File& package, u32 blocks_to_send, u64 doubled_total) {
  UpgradeFileHeader header;
  // The check worked on this same open file, so reading starts again from the beginning.
  if (package.Seek(0) != 0 || !ReadWhole(package, &header, sizeof header)) return kUpgradeReadFailed;
  std::vector<u8> data;
  try {
    data.resize(header.largest_size);
  } catch (...) {
    return kUpgradeNoBuffer;
  }
  u32 sent_blocks = 0;
  for (u32 i = 1; i <= header.file_count; ++i) {
    if (self.StopRequested()) return kUpgradeNoAnswer;
    std::snprintf(item_, sizeof item_, "FILE %02u", i);
    UpgradeBlockHeader head;
    if (!ReadWhole(package, &head, sizeof head)) return kUpgradeReadFailed;
    // The check bounded every length by the file.
    if (head.device_type != 0) {
      if (package.Seek(head.length, File::Origin::Current) < 0) return kUpgradeReadFailed;
      continue;
    }
    try {
      // The header's largest size is just the starting size of the buffer; a longer block makes it
      // grow.
      if (data.size() < head.length) data.resize(head.length);
    } catch (...) {
      return kUpgradeNoBuffer;
    }
    if (!ReadWhole(package, data.data(), head.length)) return kUpgradeReadFailed;
    ++sent_blocks;
    // Blocks for other device types are skipped before the count, so the comparison marks the last
    // block that is really sent, which need not be the last in the package.
    const int result = SendBlock(self, head, data.data(), head.length,
                                 sent_blocks == blocks_to_send, doubled_total);
    if (result != 0) return result;
  }
  return 0;
}

// One chunk is under way at a time: send it, wait for its acknowledgement, then move on. A block
// of length zero sends nothing and returns 0.
int CStoreLink::SendBlock(Thread& self, const UpgradeBlockHeader& head, const u8* data, u32 length,
                          bool last_block, u64 doubled_total) {
  if (length != head.length) return kUpgradeBadPackage;
  UpgradeChunkHead chunk{};
  // The fields before file_length are copied as raw bytes, so both structures must begin with the
  // same layout.
  std::memcpy(&chunk, &head, offsetof(UpgradeChunkHead, file_length));
  chunk.file_length = length;
  // Rounded up, so a partial chunk counts: 2500 bytes give 3523 / 1024 = 3.
  chunk.block_count = (length + kChunkData - 1) / kChunkData;
  chunk.block_index = 0;
  chunk.file_crc = head.crc;
  u32 done = 0;
  while (done < length) {
    const u32 n = std::min(length - done, kChunkData);
    chunk.offset = done;
    chunk.block_length = n;
    chunk.last = last_block && done + n == length ? 1 : 0;
    // Clears a signal left by an earlier acknowledgement. Done after the send, it could swallow
    // the one awaited here.
    ack_event_.TryConsume();
    if (SendPacket(*this, CMD_VAULT_UPGRADE_CHUNK, 0, 0, {Bytes(chunk), {data + done, n}}) !=
        int(kHeaderSize + sizeof chunk + n))
      return kUpgradeSendFailed;
    Event* waits[] = {&ack_event_, &self.StopEvent()};
    // Index 0 is the acknowledgement; a stop and a timeout both end the block as unanswered.
    if (WaitAny(waits, 2, DesignedWait(kUpgradeAckWaitMs)) != 0) return kUpgradeNoAnswer;
    {
      std::lock_guard<std::mutex> lock(ack_lock_);
      // The acknowledgement must name this block and this chunk, so it is compared before
      // block_index moves on.
      if (std::memcmp(ack_.name, chunk.name, sizeof chunk.name) != 0 ||
          ack_.block_index != chunk.block_index)
        return kUpgradeNoAnswer;
    }
    ++chunk.block_index;
    done += n;
    bytes_sent_ += n;
    // Widened to 64 bits because done * 100 would overflow 32 bits beyond 42,949,672 bytes.
    const u32 item = u32(u64(done) * 100 / length);
    // The divisor is twice the package total, so sending fills the lower half of the scale: with
    // 8192 as the divisor, 4096 bytes sent give 50. StatusPhase carries on from there.
    const u32 total = doubled_total ? u32(bytes_sent_ * 100 / doubled_total) : 0;
    // The phase test makes the first chunk report even when both percentages are still 0.
    const bool changed = progress_.phase != 1 || item != progress_.item_percent ||
                         total != progress_.total_percent;
    progress_.phase = 1;
    progress_.item_percent = item;
    progress_.total_percent = total;
    if (changed) Report();
  }
  return 0;
}

// A second thread queries the server and stores its latest answer, while this one waits for news
// and reports it. The poller uses this method's locals by reference, so it must end before they
// do.
void CStoreLink::StatusPhase(Thread& self) {
  progress_.phase = 2;
  progress_.item_percent = 0;
  int udp = OpenUdp(0);
  if (udp < 0) {
    progress_.result = kUpgradeNoAnswer;
    Report();
    return;
  }
  const u32 server = address();
  const u16 port = this->port();
  Event status_event{Event::Reset::Auto};
  std::mutex status_lock;
  UpgradeStatus latest{};
  Thread poller;
  poller.Start([&](Thread& t) {
    u8 datagram[1024];
    for (;;) {
      const SocketWait wait = WaitReadable(udp, DesignedWait(kStatusQueryEveryMs), &t.StopEvent());
      if (wait == SocketWait::kStopped || wait == SocketWait::kError) return;
      // A query goes out after a quiet interval, so the first one is delayed by that interval and
      // each datagram received postpones the next.
      if (wait == SocketWait::kTimeout) {
        const PacketHeader query = MakeHeader(CMD_VAULT_UPGRADE_STATUS, 0, 0);
        SendDatagram(udp, &query, sizeof query, server, port);
        continue;
      }
      u32 from = 0;
      u16 from_port = 0;
      const int n = RecvDatagram(udp, datagram, sizeof datagram, &from, &from_port);
      // Only the server's own answers count.
      if (n < 64 || from != server) continue;
      PacketHeader head;
      std::memcpy(&head, datagram, sizeof head);
      if (head.command != CMD_VAULT_UPGRADE_STATUS) continue;
      {
        std::lock_guard<std::mutex> lock(status_lock);
        std::memcpy(&latest, datagram + kHeaderSize, sizeof latest);
      }
      status_event.Set();
    }
  });
  for (;;) {
    Event* waits[] = {&status_event, &self.StopEvent()};
    const int woken = WaitAny(waits, 2, DesignedWait(kUpgradeStatusWaitMs));
    if (woken == 1) break;
    // Neither an answer (0) nor a stop (1): the server has been silent for the whole wait.
    if (woken != 0) {
      progress_.result = kUpgradeNoAnswer;
      Report();
      break;
    }
    UpgradeStatus status;
    {
      std::lock_guard<std::mutex> lock(status_lock);
      status = latest;
    }
    const std::string_view name = ReadText(status.name, sizeof status.name);
    const u32 percent = std::min<u32>(status.percent, 100);
    // Maps the server's 0 to 100 onto the upper half of the scale: 60 gives 80, and 100 gives 100.
    const u32 total = 50 + percent / 2;
    if (name != std::string_view(item_) || status.status != progress_.item_percent ||
        total != progress_.total_percent) {
      // A longer name is cut to leave room for the closing zero.
      const std::size_t n = std::min(name.size(), sizeof item_ - 1);
      std::memcpy(item_, name.data(), n);
      item_[n] = 0;
      progress_.item_percent = status.status;
      progress_.total_percent = total;
      Report();
    }
    if (status.percent >= 100) break;
  }
  // The poller goes before the socket it reads from is closed.
  poller.Stop();
  CloseSocket(udp);
}

}  // namespace vx::vault
