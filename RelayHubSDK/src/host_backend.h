// The relay library's backend of the shared listener core: a client's login names a device
// only the host knows, so every decision and every record (DeviceInfo, login reply, parameters)
// comes from the host's callback. Sessions are known to the host by handle.
#pragma once

#include <memory>

#include "listen/back_con_listen.h"
#include "vx/handle_table.h"

namespace vx::relay {

// A session's entry in the handle table: the host may hold a handle after the session ended.
struct SessionSlot {
  std::weak_ptr<CTransInstance> session;
};
HandleTable<SessionSlot>& Sessions();
// The live session of a handle, or null (with the -2 / -3 code in *error).
std::shared_ptr<CTransInstance> FindSession(void* handle, int* error);

// The login reply the host writes: 356 bytes and 80 per channel, at most 32 channels.
constexpr u32 kLoginReplyArea = kLoginReplyFixed + kFormatsPerChannel * kMaxChannels;  // 2916
static_assert(kLoginReplyArea == 2916);
// The largest frame RELAYHUB_SendOneFrame cuts into fragments.
constexpr u32 kMaxSentFrame = 8u << 20;
// A parameter get writes at most this much.
constexpr u32 kParamReplyBuffer = 65520;

class HostBackend : public ListenBackend {
 public:
  bool Login(CTransInstance& session, TransRequestInfo& info, u32 login_value,
             std::vector<u8>* reply, u32* channels) override;
  // A device that dials in becomes a server of this library's device client, the host's once
  // event 0x50002 has handed it over.
  bool AttachDevice(CBackConListen& service, int fd, u32 peer_address, TransRequestInfo& info,
                    bool by_serial) override;
};

HostBackend& Backend();

}  // namespace vx::relay
