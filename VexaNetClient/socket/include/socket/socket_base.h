// The base of every library object that owns a socket: a send lock that keeps packets whole, a
// receive lock, and a connect that another thread can cancel.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "protocol/packet.h"
#include "vx/event.h"
#include "vx/mutex.h"
#include "vx/types.h"

namespace vx {

// A packet whose first byte has come arrives whole within this (designed time, scaled in tests),
// however its bytes trickle in.
constexpr u32 kPacketWholeMs = 10000;

// How a family's connections differ from the device family's defaults.
struct SocketBaseOptions {
  bool flush_arp = true;            // the camera family connects without the ARP step
  u32 connect_timeout_ms = 10000;   // designed wait of a connect
};

class CSocketBase : public PacketSink {
 public:
  explicit CSocketBase(SocketBaseOptions options = {});
  ~CSocketBase() override;
  CSocketBase(const CSocketBase&) = delete;
  CSocketBase& operator=(const CSocketBase&) = delete;

  // A derived object's own send of a whole packet; the base has no socket of its own (-1).
  int Send(const void* data, u32 length) override;
  int SendCommand(u32 command, const void* payload, u32 length, u32 value) {
    return vx::SendCommand(*this, command, payload, length, value);
  }

  // A connected, non-blocking TCP socket, or -1 on any failure, after the time-out, or when
  // StopConnect cancelled it.
  int ConnectWithTimeout(u32 address, u16 port, u16 local_port);

  // Cancels a running ConnectWithTimeout and returns once it has closed its socket; between
  // BeginOpen and EndOpen it also cancels the connect to come and every wait on CancelEvent().
  // 0 always; at once when nothing is in progress.
  virtual int StopConnect();

  // Brackets an open (connect, login) so a StopConnect at any step of it cancels it.
  void BeginOpen();
  void EndOpen();
  // Set by StopConnect while a connect or an open runs; waits of the open poll it too.
  const Event& CancelEvent() const { return cancel_; }
  bool Cancelled() const { return cancel_.IsSet(); }
  // True while a ConnectWithTimeout runs (from then on StopConnect cancels it).
  bool Connecting() const;

  // Under the send lock: all bytes, the count so far when stop was set or after timeout_ms, or
  // -1.
  int SendAll(int fd, const void* data, std::size_t length, const Event* stop,
              u32 timeout_ms = kInfinite);
  // Under the receive lock: exactly length bytes, the count so far when stopped or after
  // timeout_ms, or -1.
  int RecvExact(int fd, void* buffer, std::size_t length, const Event* stop,
                u32 timeout_ms = kInfinite);
  // Under the receive lock: one packet (a header, then a body of at most max_body bytes, body
  // resized to it) whole within within_ms of the call. False when it did not come whole in
  // time, the stream broke step (another magic, a longer body), ended, or stop was set.
  bool RecvPacket(int fd, const Event* stop, u32 max_body, u32 within_ms, PacketHeader* header,
                  std::vector<u8>* body);
  // Under the receive lock: one receive, 0 on an error.
  int Recv(int fd, void* buffer, std::size_t capacity);
  // Under the receive lock: RecvAvailable (a close or a failure told apart from no data).
  int RecvAvailable(int fd, void* buffer, std::size_t capacity);

  const SocketBaseOptions& socket_options() const { return options_; }

 protected:
  // Lock order: send_mutex_, recv_mutex_ and state_mutex_ are each taken alone, and nothing is
  // taken under them: a subclass may hold its own locks over a send or a receive.
  Mutex send_mutex_;
  Mutex recv_mutex_;

 private:
  SocketBaseOptions options_;
  mutable std::mutex state_mutex_;
  std::condition_variable connect_done_;
  bool connecting_ = false;
  bool opening_ = false;
  Event cancel_{Event::Reset::Manual};
};

}  // namespace vx
