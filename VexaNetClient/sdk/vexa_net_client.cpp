// The exports of the device network client: each checks its handle in the table of its kind
// and forwards to one library object.
#include "VexaNetClient.h"
#include "sdk_tables.h"

#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "params/params.h"
#include "profile/net_client_profile.h"
#include "protocol/login.h"
#include "protocol/packet.h"
#include "server/channel_link.h"
#include "server/net_server.h"
#include "upgrade/upgrade.h"
#include "vx/handle_table.h"

using vx::ChannelLink;
using vx::CNetChannel;
using vx::CNetServer;
using vx::CSocketBase;

static_assert(sizeof(VEXANET_DEVICEINFO) == sizeof(vx::DeviceInfo));
static_assert(offsetof(VEXANET_DEVICEINFO, name) == offsetof(vx::DeviceInfo, name));
static_assert(offsetof(VEXANET_DEVICEINFO, device_word) == offsetof(vx::DeviceInfo, word128));
static_assert(sizeof(VEXA_AVFORMAT) == sizeof(vx::AvFormat));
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

namespace vx::sdk {

HandleTable<CNetServer>& Servers() {
  static HandleTable<CNetServer> servers;
  return servers;
}

HandleTable<ChannelEntry>& Channels() {
  static HandleTable<ChannelEntry> channels;
  return channels;
}

}  // namespace vx::sdk

namespace {

using vx::sdk::Servers;
using vx::sdk::ChannelEntry;
using vx::sdk::Channels;

void StreamBinding(void* channel, const vx::StreamPacketHeader* packet, uintptr_t user) {
  auto* entry = reinterpret_cast<ChannelEntry*>(user);
  entry->stream(channel, reinterpret_cast<const VEXANET_PACKETHEADER*>(packet),
                entry->stream_user);
}

int RecordBinding(void* channel, vx::RecordInfo* info, const vx::FrameHead* head,
                  uintptr_t user) {
  auto* entry = reinterpret_cast<ChannelEntry*>(user);
  return entry->record(channel, reinterpret_cast<VEXANET_RECORDINFO*>(info),
                       reinterpret_cast<const VEXANET_FRAMEHEAD*>(head), entry->record_user);
}

// Any object that owns a socket, whatever its kind; kinds that come later join here.
std::shared_ptr<CSocketBase> FindSocketObject(VEXANET_HANDLE handle, int* error) {
  auto server = Servers().Find(handle);
  if (server) return server.object;
  if (auto channel = Channels().Find(handle))
    return std::shared_ptr<CSocketBase>(channel.object, &channel.object->link());
  *error = server.error;
  if (auto talk = vx::sdk::FindTalkSocket(handle)) return talk;
  if (auto file = vx::sdk::FindRemoteSocket(handle)) return file;
  return nullptr;
}

using vx::sdk::WithChannel;

template <class Fn>
int WithServer(VEXANET_HANDLE handle, Fn&& fn) {
  return Servers().Call(handle, [&](CNetServer& server) { return fn(server); }, vx::ERR_FAIL);
}

int Open(const vx::NetServerConfig& config, const char* user, const char* password,
         VEXANET_HANDLE* out, bool publish_early) {
  std::shared_ptr<CNetServer> server;
  try {
    server = std::make_shared<CNetServer>(config);
  } catch (...) {
    return vx::ERR_NOMEM;
  }
  VEXANET_HANDLE handle;
  try {
    handle = Servers().Add(server);
  } catch (...) {
    return vx::ERR_NOMEM;
  }
  server->SetHandle(handle);
  // In the table before the connect, so StopConnect finds it at any step.
  server->BeginOpen();
  // Another thread reads the published handle to cancel: the stores are atomic.
  if (publish_early) __atomic_store_n(out, handle, __ATOMIC_RELEASE);
  int result;
  try {
    result = server->Connect(user, password);
  } catch (...) {
    result = vx::ERR_NOMEM;
  }
  server->EndOpen();
  // Closed by another thread while it opened: what it closed stays closed.
  if (result == 0 && !Servers().Find(handle)) result = vx::ERR_SOCKET;
  if (result != 0) {
    Servers().Remove(handle);
    server->Close();
    if (publish_early) __atomic_store_n(out, VEXANET_HANDLE(nullptr), __ATOMIC_RELEASE);
    return result;
  }
  __atomic_store_n(out, handle, __ATOMIC_RELEASE);
  return 0;
}

}  // namespace

extern "C" {

VEXANET_API VEXANET_OpenServer(const char* name, const char* host, uint16_t port,
                               const char* user, const char* password, VEXANET_HANDLE* server,
                               uint16_t local_port, int datagram) {
  if (!server) return vx::ERR_PARAM;
  vx::NetServerConfig config;
  config.name = name;
  config.host = host;
  config.port = port;
  config.local_port = local_port;
  config.datagram = datagram != 0;
  config.player_profile = &vx::NetClientProfile();
  return Open(config, user, password, server, true);
}

VEXANET_API VEXANET_OpenServerSerial(const char* serial, const char* host, uint16_t port,
                                     const char* user, const char* password,
                                     VEXANET_HANDLE* server, uint16_t local_port) {
  if (!server) return vx::ERR_PARAM;
  vx::NetServerConfig config;
  config.name = serial;
  config.host = host;
  config.port = port;
  config.local_port = local_port;
  config.login_value = vx::kLoginBySerial;
  config.player_profile = &vx::NetClientProfile();
  return Open(config, user, password, server, false);
}

VEXANET_API VEXANET_CloseServer(VEXANET_HANDLE handle) {
  if (!handle) return vx::ERR_PARAM;
  auto found = Servers().Find(handle);
  if (!found) return found.error;
  // Closing waits for the message, upgrade and link threads, one of which is the caller here.
  if (found->IsMessageThread() || found->IsUpgradeThread() || found->IsLinkThread()) {
    return vx::ERR_FAIL;
  }
  if (!Servers().Remove(handle)) return vx::ERR_POINTER;  // another close came first
  try {
    found->StopConnect();  // an open still running on another thread gives up
    found->Close();
  } catch (...) {
    return vx::ERR_FAIL;
  }
  return 0;
}

VEXANET_API VEXANET_GetServerInfo(VEXANET_HANDLE handle, VEXANET_DEVICEINFO* info) {
  if (!info) return vx::ERR_PARAM;
  return WithServer(handle, [&](CNetServer& s) {
    return s.GetServerInfo(info);
  });
}

VEXANET_API VEXANET_RegServerMsgCallback(VEXANET_HANDLE handle, VEXANET_MSGCALLBACK callback,
                                         uintptr_t user) {
  return WithServer(handle, [&](CNetServer& s) {
    s.RegisterMessageCallback(callback, user);
    return 0;
  });
}

VEXANET_API VEXANET_GetAVInfoEx(VEXANET_HANDLE handle, int channel, int stream,
                                VEXA_AVFORMAT* format) {
  if (!format || channel < 0 || stream < 0) return vx::ERR_PARAM;
  return WithServer(handle, [&](CNetServer& s) {
    vx::AvFormat f;
    const int result = s.GetAVInfo(static_cast<vx::u32>(channel), static_cast<vx::u32>(stream), &f);
    if (result == 0) std::memcpy(format, &f, sizeof f);
    return result;
  });
}

VEXANET_API VEXANET_StopConnect(VEXANET_HANDLE handle) {
  if (!handle) return vx::ERR_PARAM;
  int error = 0;
  auto object = FindSocketObject(handle, &error);
  if (!object) return error;
  try {
    return object->StopConnect();
  } catch (...) {
    return vx::ERR_FAIL;
  }
}

VEXANET_API VEXANET_OpenChannel(VEXANET_HANDLE handle, int channel,
                                const VEXANET_CHANNELREQUEST* request, VEXANET_HANDLE* out) {
  if (!request || !out) return vx::ERR_PARAM;
  return WithServer(handle, [&](CNetServer& s) {
    *out = nullptr;
    if (channel < 0) return vx::ERR_PARAM;
    vx::ChannelOpenRequest r;
    std::memcpy(&r, request, sizeof r);
    auto entry = std::make_shared<ChannelEntry>();
    const int result = s.OpenChannel(static_cast<vx::u32>(channel), r, &entry->carried);
    if (result != 0) return result;
    VEXANET_HANDLE h = Channels().Add(entry);
    entry->link().SetHandle(h);
    *out = h;
    return 0;
  });
}

VEXANET_API VEXANET_CloseChannel(VEXANET_HANDLE handle) {
  auto found = Channels().Find(handle);
  if (!found) return found.error;
  // Closing waits for the receive thread and the player's, one of which is the caller here.
  if (found->link().IsReceiveThread() || found->link().IsPlayerThread()) return vx::ERR_FAIL;
  if (!Channels().Remove(handle)) return vx::ERR_POINTER;  // another close came first
  try {
    found->carried->Release();
    found->link().StopConnect();
    found->carried->CloseLink();
  } catch (...) {
    return vx::ERR_FAIL;
  }
  return 0;
}

VEXANET_API VEXANET_SetNetStreamCallback(VEXANET_HANDLE handle, VEXANET_STREAMCALLBACK callback,
                                         uintptr_t user) {
  return WithChannel(handle, [&](ChannelEntry& c) {
    vx::MutexGuard hold(c.link().lock());
    c.stream = callback;
    c.stream_user = user;
    c.link().SetStreamCallback(callback ? StreamBinding : nullptr, reinterpret_cast<uintptr_t>(&c));
    return 0;
  });
}

VEXANET_API VEXANET_GetReceivedData(VEXANET_HANDLE handle, uint64_t* bytes, uint64_t* frames) {
  return WithChannel(handle, [&](ChannelEntry& c) {
    vx::u64 b = 0, f = 0;
    c.link().GetReceived(&b, &f);
    if (bytes) *bytes = b;
    if (frames) *frames = f;
    return 0;
  });
}

VEXANET_API VEXANET_GetAVInfo(VEXANET_HANDLE handle, VEXA_AVFORMAT* format) {
  if (!format) return vx::ERR_PARAM;
  return WithChannel(handle, [&](ChannelEntry& c) {
    const vx::AvFormat f = c.link().GetAvFormat();
    std::memcpy(format, &f, sizeof f);
    return 0;
  });
}

VEXANET_API VEXANET_StartRecord(VEXANET_HANDLE handle, int index, int kind, const char* path,
                                VEXANET_RECORDCALLBACK callback, uintptr_t user) {
  if (!path) return vx::ERR_PARAM;
  return WithChannel(handle, [&](ChannelEntry& c) {
    vx::MutexGuard hold(c.link().lock());
    c.record = callback;
    c.record_user = user;
    return c.link().StartRecord(index, kind, path, callback ? RecordBinding : nullptr,
                                reinterpret_cast<uintptr_t>(&c));
  });
}

VEXANET_API VEXANET_StopRecord(VEXANET_HANDLE handle) {
  return WithChannel(handle, [&](ChannelEntry& c) { return c.link().StopRecord(); });
}

VEXANET_API VEXANET_GetRecordInfo(VEXANET_HANDLE handle, VEXANET_RECORDINFO* info) {
  if (!info) return vx::ERR_PARAM;
  return WithChannel(handle, [&](ChannelEntry& c) {
    vx::RecordInfo r;
    const int result = c.link().GetRecordInfo(&r);
    if (result == 0) std::memcpy(info, &r, sizeof r);
    return result;
  });
}

}  // extern "C"

// Parameters and upgrade.
extern "C" {

VEXANET_API VEXANET_GetServerParam(VEXANET_HANDLE handle, uint32_t type, int channel,
                                   void* buffer, uint32_t size, uint32_t value) {
  if (!buffer && size) return vx::ERR_PARAM;
  return WithServer(handle, [&](CNetServer& s) {
    return s.GetDeviceParam(type, static_cast<vx::u32>(channel), buffer, size, nullptr, 0,
                            nullptr, vx::kParamWaitMs, value);
  });
}

VEXANET_API VEXANET_SetServerParam(VEXANET_HANDLE handle, uint32_t type, int channel,
                                   const void* block, uint32_t length, uint32_t value) {
  if (!block && length) return vx::ERR_PARAM;
  return WithServer(handle, [&](CNetServer& s) {
    if (type != vx::kParamLogo)
      return s.SetDeviceParam(type, static_cast<vx::u32>(channel), block, length,
                              vx::kParamWaitMs, value);
    std::vector<vx::u8> logo;
    const int prepared = vx::PrepareLogoBlock(block, length, logo);
    if (prepared != 0) return prepared;
    return s.SetDeviceParam(type, static_cast<vx::u32>(channel), logo.data(),
                            static_cast<vx::u32>(logo.size()), vx::kParamWaitMs, value);
  });
}

VEXANET_API VEXANET_UploadPTZFile(VEXANET_HANDLE handle, const char* path) {
  if (!path) return vx::ERR_PARAM;
  return WithServer(handle, [&](CNetServer& s) {
    std::vector<vx::u8> block;
    const int built = vx::BuildPtzFileBlock(path, block);
    if (built != 0) return built;
    return s.SetDeviceParam(vx::kParamPtzFile, 0, block.data(), static_cast<vx::u32>(block.size()),
                            vx::kParamWaitMs, 0);
  });
}

VEXANET_API VEXANET_PartitionDisk(VEXANET_HANDLE handle, const void* request) {
  if (!request) return vx::ERR_PARAM;
  return WithServer(handle, [&](CNetServer& s) {
    return s.SetDeviceParam(vx::kParamPartition, 0, request, sizeof(vx::PartitionRequest),
                            vx::kParamWaitMs, 0);
  });
}

VEXANET_API VEXANET_GetUpFileInfo(const char* path, uint32_t* out) {
  if (!path || !out) return vx::ERR_PARAM;
  try {
    vx::u32 info[4];
    const int result = vx::GetUpgradeFileInfo(path, info);
    if (result == 0) std::memcpy(out, info, sizeof info);
    return result;
  } catch (...) {
    return vx::ERR_NOMEM;
  }
}

VEXANET_API VEXANET_UpdateServer(VEXANET_HANDLE handle, const char* path,
                                 VEXANET_UPGRADECALLBACK callback, uintptr_t user) {
  if (!path) return vx::ERR_PARAM;
  return WithServer(handle, [&](CNetServer& s) {
    vx::UpgradeNotify notify;
    if (callback)
      notify = [callback, user](void* server, const vx::UpgradeProgress* p) {
        callback(server, reinterpret_cast<const VEXANET_UPGRADEPROGRESS*>(p), user);
      };
    return s.StartUpgrade(path, std::move(notify));
  });
}

}  // extern "C"
