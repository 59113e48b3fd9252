// The exports of the device network client: each converts this header's records and forwards
// to the device client's call of the same name (api/client_api.h).
#include <type_traits>

#include "VexaNetClient.h"
#include "api/client_api.h"
#include "profile/net_client_profile.h"

// Gives C callers the device client's server, channel, recording, parameter and upgrade calls. The
// wrappers keep no state and check no handle or argument: values go to the vx::api call as they
// came, and its result comes back unchanged. Records cross by reinterpreting the caller's pointer,
// not by copying, so both layouts must agree, which these assertions check at compile time. For
// streams, recordings and upgrades the callback and its user value are wrapped into one callable,
// and a null callback becomes an empty one.
static_assert(sizeof(VEXANET_DEVICEINFO) == sizeof(vx::DeviceInfo));
// Equal sizes alone would let two fields change places unnoticed, so some fields are pinned by
// offset too. A change to one record has to be matched in the other.
static_assert(offsetof(VEXANET_DEVICEINFO, name) == offsetof(vx::DeviceInfo, name));
static_assert(offsetof(VEXANET_DEVICEINFO, device_word) == offsetof(vx::DeviceInfo, word128));
static_assert(sizeof(VEXA_AVFORMAT) == sizeof(vx::AvFormat));
// The message callback is handed on with no adapter between, so the two function pointer types
// must be identical.
static_assert(std::is_same_v<VEXANET_MSGCALLBACK, vx::ServerMessageCallback>);
static_assert(sizeof(VEXANET_FRAMEHEAD) == sizeof(vx::FrameHead));
static_assert(sizeof(VEXANET_PACKETHEADER) == sizeof(vx::StreamPacketHeader));
static_assert(offsetof(VEXANET_PACKETHEADER, frame) == offsetof(vx::StreamPacketHeader, frame));
static_assert(sizeof(VEXANET_RECORDINFO) == sizeof(vx::RecordInfo));
static_assert(offsetof(VEXANET_RECORDINFO, first_timestamp) ==
              offsetof(vx::RecordInfo, first_timestamp));
static_assert(sizeof(VEXANET_CHANNELREQUEST) == sizeof(vx::ChannelOpenRequest));
static_assert(offsetof(VEXANET_CHANNELREQUEST, window) == offsetof(vx::ChannelOpenRequest, window));
static_assert(offsetof(VEXANET_CHANNELREQUEST, flags) == offsetof(vx::ChannelOpenRequest, flags));
static_assert(sizeof(VEXANET_UPGRADEPROGRESS) == sizeof(vx::UpgradeProgress));
static_assert(offsetof(VEXANET_UPGRADEPROGRESS, result) == offsetof(vx::UpgradeProgress, result));

namespace api = vx::api;

// This library's build: the device client's engine, stream heads with their magic.
const api::ClientBuild& vx::api::ThisBuild() {
  // Built on the first call, and only once even when several threads arrive together. The build
  // keeps the profile's address, so NetClientProfile must return an object that outlives it.
  static const ClientBuild build{&NetClientProfile(), true};
  return build;
}

namespace {

// Views the caller's record in place, so what the api call writes lands directly in the caller's
// memory. A null pointer stays null and is left for that call to judge.
vx::AvFormat* Format(VEXA_AVFORMAT* format) { return reinterpret_cast<vx::AvFormat*>(format); }

}  // namespace

extern "C" {

// The handle put in server goes to VEXANET_OpenChannel and, at the end, to VEXANET_CloseServer.
VEXANET_API VEXANET_OpenServer(const char* name, const char* host, uint16_t port, const char* user,
                               const char* password, VEXANET_HANDLE* server, uint16_t local_port,
                               int datagram) {
  return api::OpenServer(name, host, port, user, password, server, local_port, datagram);
}

VEXANET_API VEXANET_OpenServerSerial(const char* serial, const char* host, uint16_t port,
                                     const char* user, const char* password, VEXANET_HANDLE* server,
                                     uint16_t local_port) {
  return api::OpenServerSerial(serial, host, port, user, password, server, local_port);
}

VEXANET_API VEXANET_CloseServer(VEXANET_HANDLE handle) { return api::CloseServer(handle); }

VEXANET_API VEXANET_GetServerInfo(VEXANET_HANDLE handle, VEXANET_DEVICEINFO* info) {
  return api::GetServerInfo(handle, info);
}

VEXANET_API VEXANET_RegServerMsgCallback(VEXANET_HANDLE handle, VEXANET_MSGCALLBACK callback,
                                         uintptr_t user) {
  return api::RegServerMsgCallback(handle, callback, user);
}

VEXANET_API VEXANET_GetAVInfoEx(VEXANET_HANDLE handle, int channel, int stream,
                                VEXA_AVFORMAT* format) {
  return api::GetAVInfoEx(handle, channel, stream, Format(format));
}

VEXANET_API VEXANET_StopConnect(VEXANET_HANDLE handle) { return api::StopConnect(handle); }

// The handle put in out is the link's own, distinct from the server's:
// VEXANET_SetNetStreamCallback and VEXANET_CloseChannel take this one.
VEXANET_API VEXANET_OpenChannel(VEXANET_HANDLE handle, int channel,
                                const VEXANET_CHANNELREQUEST* request, VEXANET_HANDLE* out) {
  return api::OpenChannel(handle, channel, reinterpret_cast<const vx::ChannelOpenRequest*>(request),
                          out);
}

VEXANET_API VEXANET_CloseChannel(VEXANET_HANDLE handle) { return api::CloseChannel(handle); }

VEXANET_API VEXANET_SetNetStreamCallback(VEXANET_HANDLE handle, VEXANET_STREAMCALLBACK callback,
                                         uintptr_t user) {
  // A null callback must not be wrapped: the result would be a callable that looks set and calls
  // through null.
  return api::SetNetStreamCallback(
      handle, callback ? api::HostStream(callback, user) : api::StreamCallback{});
}

VEXANET_API VEXANET_GetReceivedData(VEXANET_HANDLE handle, uint64_t* bytes, uint64_t* frames) {
  return api::GetReceivedData(handle, bytes, frames);
}

VEXANET_API VEXANET_GetAVInfo(VEXANET_HANDLE handle, VEXA_AVFORMAT* format) {
  return api::GetAVInfo(handle, Format(format));
}

VEXANET_API VEXANET_StartRecord(VEXANET_HANDLE handle, int index, int kind, const char* path,
                                VEXANET_RECORDCALLBACK callback, uintptr_t user) {
  // The same choice as for the stream callback; the path, kind and index go on whether or not
  // there is a callback.
  return api::StartRecord(handle, index, kind, path,
                          callback ? api::HostRecord(callback, user) : api::RecordSink{});
}

VEXANET_API VEXANET_StopRecord(VEXANET_HANDLE handle) { return api::StopRecord(handle); }

VEXANET_API VEXANET_GetRecordInfo(VEXANET_HANDLE handle, VEXANET_RECORDINFO* info) {
  return api::GetRecordInfo(handle, reinterpret_cast<vx::RecordInfo*>(info));
}

VEXANET_API VEXANET_GetServerParam(VEXANET_HANDLE handle, uint32_t type, int channel, void* buffer,
                                   uint32_t size, uint32_t value) {
  // The buffer is untyped, and size alone tells the api call how much memory is behind it, so it
  // must not exceed the real size.
  return api::GetServerParam(handle, type, channel, buffer, size, value);
}

VEXANET_API VEXANET_SetServerParam(VEXANET_HANDLE handle, uint32_t type, int channel,
                                   const void* block, uint32_t length, uint32_t value) {
  return api::SetServerParam(handle, type, channel, block, length, value);
}

VEXANET_API VEXANET_UploadPTZFile(VEXANET_HANDLE handle, const char* path) {
  return api::UploadPTZFile(handle, path);
}

VEXANET_API VEXANET_PartitionDisk(VEXANET_HANDLE handle, const void* request) {
  // No length goes with the request, so the caller must supply the whole record that the api call
  // expects.
  return api::PartitionDisk(handle, request);
}

VEXANET_API VEXANET_GetUpFileInfo(const char* path, uint32_t* out) {
  // Takes no handle: it works from the path alone, with no server open.
  return api::GetUpFileInfo(path, out);
}

VEXANET_API VEXANET_UpdateServer(VEXANET_HANDLE handle, const char* path,
                                 VEXANET_UPGRADECALLBACK callback, uintptr_t user) {
  return api::UpdateServer(handle, path,
                           callback ? api::HostUpgrade(callback, user) : api::UpgradeSink{});
}

}  // extern "C"
