// Open and read replies of the remote file connection, and frames cut from any blocks: the
// parsers alone, then the input as what a device sends on a file connection, read by a record
// source (its frames cut as playback and downloads cut them) or a picture source.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>

#include "remote/file_source.h"
#include "vx/designed_wait.h"

namespace {

using namespace vx;

void CutAll(FrameCutter& cutter, const u8* data, u32 length) {
  if (!cutter.Append(data, length)) return;
  FrameHead head;
  const u8* frame;
  while (cutter.Next(&head, &frame)) {
    if (FrameDataLength(head)) {
      volatile u8 last = frame[FrameDataLength(head) - 1];
      (void)last;
    }
  }
  cutter.Compact();
}

void Parsers(const uint8_t* data, size_t size) {
  const u32 length = static_cast<u32>(size);
  RecordOpenReply record;
  if (ParseRecordOpenReply(data, length, &record) == 0) {
    u64 sum = 0;
    for (u32 i = 0; i < record.count; ++i) sum += record.entries[i * 8];
    (void)sum;
  }
  u32 a = 0, b = 0;
  ParseJpegOpenReply(data, length, &a);
  ParseReadReply(data, length, kFileRecord, &a, &b);
  // The input as blocks whose sizes the input's first bytes choose.
  FrameCutter cutter;
  std::size_t at = 0;
  u32 step = size ? data[0] * 17u + 1 : 1;
  while (at < size) {
    const u32 n = static_cast<u32>(std::min<std::size_t>(step, size - at));
    CutAll(cutter, data + at, n);
    at += n;
    step = step * 7 % 5000 + 1;
  }
}

struct Cut {
  FrameCutter cutter;
  static void Data(const u8* data, u32 length, u32 flag, std::uintptr_t user) {
    auto* self = reinterpret_cast<Cut*>(user);
    if (!data) return;
    if (flag == 1 && length >= sizeof(VxrHeader)) {  // the header after the open
      data += sizeof(VxrHeader);
      length -= sizeof(VxrHeader);
    }
    CutAll(self->cutter, data, length);
  }
};

void Raw(const u8* packet, u32 length, u32, std::uintptr_t) {
  if (length) {
    volatile u8 last = packet[length - 1];
    (void)last;
  }
}

// data[0] chooses the source; the rest is the device's side of the connection, which then
// closes. The source reads it to its end or its first fault.
void Connection(const uint8_t* data, size_t size) {
  if (size < 1) return;
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
  const int buffer = 1 << 20;
  setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  std::size_t sent = 0;
  while (sent < size - 1) {
    const ssize_t n = send(fds[1], data + 1 + sent, size - 1 - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += std::size_t(n);
  }
  shutdown(fds[1], SHUT_WR);  // the requests still go in; nothing more comes
  const RemoteEndpoint endpoint{};
  const auto run = [&](CRemoteFileSource& source) {
    source.AdoptSocket(fds[0]);
    if (source.Open() == 0 && source.StartReceive() == 0) {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (!source.Ended() && !source.Broken() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    source.Close();
  };
  if (data[0] & 1) {
    CServerJpgData picture(endpoint, "a.jpg");
    struct Append {
      static void Data(const u8* block, u32 length, u32, std::uintptr_t user) {
        if (block) reinterpret_cast<CServerJpgData*>(user)->AppendData(block, length);
      }
    };
    picture.SetDataCallback(Append::Data, reinterpret_cast<std::uintptr_t>(&picture));
    if (data[0] & 2) picture.SetRawCallback(Raw, 0);
    run(picture);
  } else {
    Cut cut;
    CServerRecData record(endpoint, "ch01/a.vxr");
    record.SetDataCallback(Cut::Data, reinterpret_cast<std::uintptr_t>(&cut));
    if (data[0] & 2) record.SetRawCallback(Raw, 0);
    run(record);
  }
  close(fds[1]);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ScaleDesignedWaitsForTesting(0.01);  // an open reply that never comes fails at once
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Parsers(data, size);
  Connection(data, size);
  return 0;
}
