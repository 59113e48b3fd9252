// A back-connection request: something that needs a connection of its own to a device that
// dialled in asks the device to connect back and waits until the listening service has matched
// the new connection and built the object on it.
#pragma once

#include <functional>
#include <memory>

#include "vx/event.h"
#include "vx/mutex.h"
#include "vx/types.h"

namespace vx {

class CBackConListen;

struct PendingRequest {
  enum class Kind { kChannel = 0, kTalk = 1, kFile = 2 };
  Kind kind = Kind::kChannel;
  char name[32] = {};     // the device's name and serial, as its back-connection names them
  char serial[48] = {};
  u32 channel = 0;        // channel requests: channel index and stream number
  u32 stream = 0;
  char file_name[64] = {};  // file requests
  // Back-connections are taken only from the address the device registered from.
  u32 device_address = 0;
  // Builds the object on the matched connection: 0 or a code. It takes fd over by setting it
  // to kNoSocket; whatever it leaves is closed.
  std::function<int(int& fd)> build;

  // Below: the service fills them under `lock`, and only while the request is registered.
  Mutex lock;
  Event done{Event::Reset::Auto};
  bool registered = false;
  bool completed = false;
  int result = -1;
};

// Registers request, calls send (0 when the command went whole), waits up to wait_ms (a
// designed wait) and withdraws it under its lock, then reads the result: ERR_SEND when the
// command did not go, ERR_FAIL when nothing matched in time, else the build's result. A
// completion that comes after the wait but before the withdrawal counts.
int AwaitBackConnection(CBackConListen& service, const std::shared_ptr<PendingRequest>& request,
                        const std::function<int()>& send, u32 wait_ms);

}  // namespace vx
