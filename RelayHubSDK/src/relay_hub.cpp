// The relay service's exports: a service handle names a listener of the shared core run with
// the host backend; session handles are those the host received as trans_instance.
#include <algorithm>
#include <cstring>
#include <memory>

#include "RelayHubSDK.h"
#include "host_backend.h"
#include "records/media_records.h"
#include "listen/host_service.h"
#include "vx/memory.h"

using vx::CBackConListen;
using vx::TransRequestInfo;

// The public config and the core's are two separate declarations of one layout. A field added to
// or moved in only one of them changes the size or one of these offsets and stops the build here.
static_assert(sizeof(RELAYHUB_SERVICECONFIG) == sizeof(vx::ServiceConfig));
static_assert(offsetof(RELAYHUB_SERVICECONFIG, multi_port) ==
              offsetof(vx::ServiceConfig, multi_port));
static_assert(offsetof(RELAYHUB_SERVICECONFIG, listen_port) ==
              offsetof(vx::ServiceConfig, listen_port));
// One record with the listener core (and so with the device client's, which ends before
// trans_instance).
static_assert(sizeof(RELAYHUB_TRANSREQUESTINFO) == sizeof(TransRequestInfo));
// Equal sizes alone would miss two fields of the same width that had changed places, so the
// offsets are compared field by field. A field added to the record needs its own line in the list
// below.
#define VX_SAME_FIELD(field) \
  static_assert(offsetof(RELAYHUB_TRANSREQUESTINFO, field) == offsetof(TransRequestInfo, field))
VX_SAME_FIELD(server);
VX_SAME_FIELD(device_ip);
VX_SAME_FIELD(device_port);
VX_SAME_FIELD(server_name);
VX_SAME_FIELD(server_serial);
VX_SAME_FIELD(user_name);
VX_SAME_FIELD(password);
VX_SAME_FIELD(result);
VX_SAME_FIELD(client_ip);
VX_SAME_FIELD(client_port);
VX_SAME_FIELD(trans_mode);
VX_SAME_FIELD(login_id);
VX_SAME_FIELD(channel_id);
VX_SAME_FIELD(param_type);
VX_SAME_FIELD(data);
VX_SAME_FIELD(data_length);
VX_SAME_FIELD(value);
VX_SAME_FIELD(trans_instance);
#undef VX_SAME_FIELD
// Only builds with 4-byte pointers pin the total to 244 bytes; with wider pointers the first
// operand is true and nothing is checked.
static_assert(sizeof(void*) != 4 || sizeof(RELAYHUB_TRANSREQUESTINFO) == 244);
static_assert(RELAYHUB_LOGIN_REPLY_AREA == vx::relay::kLoginReplyArea);
static_assert(RELAYHUB_MAX_PARAM_REPLY == vx::relay::kParamReplyBuffer);

namespace {

using ServiceEntry = vx::HostService<RELAYHUB_SERVICECALLBACK, RELAYHUB_TRANSREQUESTINFO>;

// Built on first use. This table is separate from Sessions(), so service handles and session
// handles are looked up in different places.
vx::HandleTable<ServiceEntry>& Services() {
  static vx::HandleTable<ServiceEntry> services;
  return services;
}

}  // namespace

extern "C" {

RELAYHUB_API RELAYHUB_StartService(const RELAYHUB_SERVICECONFIG* config,
                                   RELAYHUB_SERVICECALLBACK callback, void* user,
                                   RELAYHUB_HANDLE* service) {
  // The listener's start code is this export's answer (-2, -5 or -7).
  return vx::StartHostService(Services(), vx::relay::Backend(), config, callback, user,
                              reinterpret_cast<void**>(service),
                              {vx::ERR_PARAM, sizeof *service, true});
}

// An unknown or already stopped handle answers 0, so stopping twice is no error.
RELAYHUB_API RELAYHUB_StopService(RELAYHUB_HANDLE service) {
  auto found = Services().Find(service);
  if (!found) return 0;
  // Stopping joins the threads that call the host.
  if (found->listener->InCallback()) return vx::ERR_FAIL;
  // Two threads may both get past Find; one whose Remove fails leaves here without calling Stop.
  // The listener is still reached through found after its entry has left the table.
  if (!Services().Remove(service)) return 0;
  found->listener->Stop();
  return 0;
}

RELAYHUB_API RELAYHUB_SendMessage(RELAYHUB_HANDLE session, uint32_t type, uint32_t channel,
                                  const void* data, uint32_t length) {
  // Null data is accepted when length is 0: the message then carries its sub-header alone.
  if (!session || (length && !data) || length > vx::relay::kParamReplyBuffer)
    return vx::ERR_PARAM;
  int error = 0;
  auto found = vx::relay::FindSession(session, &error);
  if (!found) return error;
  // A packet the client did not take whole in its time is a failure, not a success.
  const int sent = found->SendMessage(type, channel, data, length);
  // The count must cover packet header, sub-header and data together; a short count or an error
  // code becomes ERR_SEND.
  return sent == int(vx::kHeaderSize + sizeof(vx::ParamSubHeader) + length) ? 0 : vx::ERR_SEND;
}

RELAYHUB_API RELAYHUB_SendOnePacket(RELAYHUB_HANDLE session, const void* packet,
                                    uint32_t channel) {
  if (!session || !packet) return vx::ERR_PARAM;
  vx::StreamPacketHeader head;
  std::memcpy(&head, packet, sizeof head);
  // This bounds the copy into the fixed buffer below. The caller must supply the head and
  // data_length readable bytes after it.
  if (head.data_length > vx::kFragmentSize) return vx::ERR_PARAM;
  int error = 0;
  auto found = vx::relay::FindSession(session, &error);
  if (!found) return error;
  // "QVEX", length, then the caller's head and fragment unchanged.
  vx::u8 buffer[8 + sizeof head + vx::kFragmentSize];
  // The length field counts head and fragment but not the 8 bytes of tag and length before them,
  // hence 8 + length when sending.
  const vx::u32 length = vx::u32(sizeof head) + head.data_length;
  std::memcpy(buffer, "QVEX", 4);
  std::memcpy(buffer + 4, &length, 4);
  std::memcpy(buffer + 8, packet, length);
  found->FanOutPacket(channel, buffer, 8 + length);
  return 0;
}

RELAYHUB_API RELAYHUB_SendOneFrame(RELAYHUB_HANDLE session, const void* frame_head,
                                   const void* data, uint32_t /*user*/, uint32_t channel) {
  if (!session || !frame_head) return vx::ERR_PARAM;
  vx::FrameHead frame;
  std::memcpy(&frame, frame_head, sizeof frame);
  // A negative length is refused before the cast to u64 would make it huge. The sum is taken in 64
  // bits so that two large lengths cannot wrap to a small one and pass the limit.
  if (frame.video_length < 0) return vx::ERR_PARAM;
  const vx::u64 size = vx::u64(frame.video_length) + frame.audio_length;
  // An empty frame may come with null data: the loop below then never runs and the call returns 0
  // with nothing sent.
  if (size > vx::relay::kMaxSentFrame || (size && !data)) return vx::ERR_PARAM;
  int error = 0;
  auto found = vx::relay::FindSession(session, &error);
  if (!found) return error;
  const auto* bytes = static_cast<const vx::u8*>(data);
  vx::u8 buffer[8 + sizeof(vx::StreamPacketHeader) + vx::kFragmentSize];
  std::memcpy(buffer, "QVEX", 4);
  // With F for kFragmentSize, a frame of 2F + 100 bytes goes out as pieces of F, F and 100 bytes
  // from offsets 0, F and 2F, with indexes 0, 1 and 2. The tag stays in the buffer; the rest is
  // overwritten on each pass.
  for (vx::u32 at = 0, index = 0; at < size; at += vx::kFragmentSize, ++index) {
    const vx::u32 piece = std::min<vx::u32>(vx::kFragmentSize, vx::u32(size) - at);
    // Zeroed first, so fields not set below go out as 0 and not as leftover stack bytes.
    vx::StreamPacketHeader head{};
    head.first_fragment = index == 0;
    head.channel = vx::u8(channel);
    head.data_length = vx::u16(piece);
    head.fragment_index = index;
    // The whole frame head is repeated in each fragment, not just in the first.
    head.frame = frame;
    const vx::u32 length = vx::u32(sizeof head) + piece;
    std::memcpy(buffer + 4, &length, 4);
    std::memcpy(buffer + 8, &head, sizeof head);
    std::memcpy(buffer + 8 + sizeof head, bytes + at, piece);
    found->FanOutPacket(channel, buffer, 8 + length);
  }
  return 0;
}

RELAYHUB_API RELAYHUB_CloseStream(RELAYHUB_HANDLE session, uint32_t channel, uint32_t channel_id) {
  if (!session) return vx::ERR_PARAM;
  int error = 0;
  auto found = vx::relay::FindSession(session, &error);
  if (!found) return error;
  // ERR_FAIL means the session is live but CloseChannel returned false; an ended or unknown
  // session has already returned FindSession's own code.
  return found->CloseChannel(channel, channel_id) ? 0 : vx::ERR_FAIL;
}

}  // extern "C"
