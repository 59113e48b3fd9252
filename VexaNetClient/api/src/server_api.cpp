// Servers, stream links, parameters and upgrade: each call checks its handle in the table of
// its kind and forwards to one object.
#include <string.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "api/client_api.h"
#include "params/params.h"
#include "protocol/login.h"
#include "protocol/packet.h"
#include "vx/bytes.h"
#include "vx/memory.h"

namespace vx::api {

// Each entry point resolves an opaque handle to a shared object, runs one operation on it and
// turns the outcome, thrown exceptions included in the open and close paths, into a result code.
// Opening puts a server in its table before it connects, so another thread can find and cancel it,
// and takes it out again on failure. Closing goes the other way: the handle leaves the table
// first, which settles who closes, and the object is then torn down through the shared pointer
// still held. Caller callbacks reach a link through small forwarding functions that get the
// channel entry's address as their user value.
HandleTable<CNetServer>& Servers() {
  static HandleTable<CNetServer> servers;
  return servers;
}

HandleTable<ChannelEntry>& Channels() {
  static HandleTable<ChannelEntry> channels;
  return channels;
}

// Tries servers, links, talks and then remote file sockets, and returns the first match as the
// common base. The error is the one from the server lookup and is stored before talks and files
// are tried, so it means something only when the result is null.
std::shared_ptr<CSocketBase> FindSocketObject(void* handle, int* error) {
  auto server = Servers().Find(handle);
  if (server) return server.object;
  // The returned pointer shares ownership of the whole entry while pointing at the link inside it,
  // so the entry cannot go while the caller uses the link.
  if (auto channel = Channels().Find(handle))
    return std::shared_ptr<CSocketBase>(channel.object, &channel.object->link());
  *error = server.error;
  if (auto talk = Talks().Find(handle)) return talk.object;
  if (auto file = FindRemoteSocket(handle)) return file;
  return nullptr;
}

// The config is taken by value, so the caller's copy stays as it was, and the build's two settings
// replace whatever it held. Allocation may throw; callers need a handler around it.
std::shared_ptr<CNetServer> MakeServer(NetServerConfig config) {
  config.player_profile = ThisBuild().profile;
  config.link_magic_checked = ThisBuild().link_magic_checked;
  return std::make_shared<CNetServer>(config);
}

namespace {

// The link knows only this function and the entry's address; the caller's own function and user
// value are read from the entry at each call. The address holds no share of the entry, so the
// entry must outlast the link's callbacks.
void LinkStream(void* channel, const StreamPacketHeader* packet, std::uintptr_t user) {
  auto* entry = reinterpret_cast<ChannelEntry*>(user);
  entry->stream.bind(entry->stream.fn, channel, packet, entry->stream.user);
}

int LinkRecord(void* channel, RecordInfo* info, const FrameHead* head, std::uintptr_t user) {
  auto* entry = reinterpret_cast<ChannelEntry*>(user);
  return entry->record.bind(entry->record.fn, channel, info, head, entry->record.user);
}

// With publish_early the handle is in *out while the connect runs and becomes null again on
// failure. Without it, *out is written only on success and a failed open leaves it untouched.
int Open(const NetServerConfig& config, const char* user, const char* password, void** out,
         bool publish_early) {
  std::shared_ptr<CNetServer> server;
  void* handle;
  try {
    server = MakeServer(config);
    handle = Servers().Add(server);
  } catch (...) {
    return ERR_NOMEM;
  }
  server->SetHandle(handle);
  // In the table before the connect, so StopConnect finds it at any step.
  server->BeginOpen();
  // Another thread reads the published handle to cancel: the stores are atomic.
  if (publish_early) __atomic_store_n(out, handle, __ATOMIC_RELEASE);
  int result;
  try {
    // An exception is turned into a result here instead of leaving the function, so EndOpen and
    // the removal from the table below still run.
    result = server->Connect(user, password);
  } catch (...) {
    result = ERR_NOMEM;
  }
  server->EndOpen();
  // Closed by another thread while it opened: what it closed stays closed.
  if (result == 0 && !Servers().Find(handle)) result = ERR_SOCKET;
  if (result != 0) {
    Servers().Remove(handle);
    server->Close();
    // The handle has just left the table, so the caller must not be left holding it.
    if (publish_early) __atomic_store_n(out, static_cast<void*>(nullptr), __ATOMIC_RELEASE);
    return result;
  }
  __atomic_store_n(out, handle, __ATOMIC_RELEASE);
  return 0;
}

}  // namespace

bool AdoptDialledInServer(CBackConListen& service, int fd, u32 peer_address,
                          TransRequestInfo& info, bool by_serial) {
  // The config keeps bare character pointers, so both texts are copied into strings that live
  // until this function returns.
  const std::string key(by_serial ? ReadText(info.server_serial, sizeof info.server_serial)
                                  : ReadText(info.server_name, sizeof info.server_name));
  const std::string host(ReadText(info.device_ip, sizeof info.device_ip));
  NetServerConfig config;
  config.name = key.c_str();
  config.host = host.c_str();
  config.port = info.device_port;
  config.login_value = by_serial ? kLoginBySerial : 0;
  info.result = 0;
  std::shared_ptr<CNetServer> server;
  void* handle = nullptr;
  try {
    server = MakeServer(config);
    handle = Servers().Add(server);
  } catch (...) {
    // The socket has not been handed on yet, so it is closed here. Once LoginToDevice has been
    // given it, this function no longer closes it.
    CloseSocket(fd);
    return false;
  }
  server->SetHandle(handle);
  // Each array is one byte longer than the 32 copied and starts zeroed: a name filling all 32
  // bytes still ends with the zero at index 32.
  char user[33] = {};
  char password[33] = {};
  std::memcpy(user, info.user_name, 32);
  std::memcpy(password, info.password, 32);
  const int result = server->LoginToDevice(fd, user, password, true);
  // Done before the result is looked at, so the local copy is cleared after a refused login as
  // well as an accepted one.
  vx::Wipe(password, sizeof password);
  if (result != 0) {
    Servers().Remove(handle);
    server->Close();
    info.result = result;
    return false;
  }
  // Attached only after a successful login; the handle is then reported through info.
  server->AttachToService(service.shared_from_this(), peer_address);
  info.server = handle;
  return true;
}

int OpenServer(const char* name, const char* host, u16 port, const char* user, const char* password,
               void** out, u16 local_port, int datagram) {
  if (!out) return ERR_PARAM;
  NetServerConfig config;
  config.name = name;
  config.host = host;
  config.port = port;
  config.local_port = local_port;
  config.datagram = datagram != 0;
  return Open(config, user, password, out, true);
}

// The serial travels in the config's name field, and login_value marks it as a serial.
int OpenServerSerial(const char* serial, const char* host, u16 port, const char* user,
                     const char* password, void** out, u16 local_port) {
  if (!out) return ERR_PARAM;
  NetServerConfig config;
  config.name = serial;
  config.host = host;
  config.port = port;
  config.local_port = local_port;
  config.login_value = kLoginBySerial;
  return Open(config, user, password, out, false);
}

int CloseServer(void* handle) {
  if (!handle) return ERR_PARAM;
  auto found = Servers().Find(handle);
  if (!found) return found.error;
  // Closing waits for the message, upgrade and link threads, one of which is the caller here.
  if (found->IsMessageThread() || found->IsUpgradeThread() || found->IsLinkThread()) {
    return ERR_FAIL;
  }
  // Two threads may both pass the lookup above, but only the one whose removal succeeds goes on to
  // close. The pointer in found keeps the server alive after that.
  if (!Servers().Remove(handle)) return ERR_POINTER;  // another close came first
  try {
    found->StopConnect();  // an open still running on another thread gives up
    found->Close();        // a server that dialled in leaves its service first
  } catch (...) {
    return ERR_FAIL;
  }
  return 0;
}

int GetServerInfo(void* handle, void* info) {
  if (!info) return ERR_PARAM;
  return WithServer(handle, [&](CNetServer& s) { return s.GetServerInfo(info); });
}

int RegServerMsgCallback(void* handle, ServerMessageCallback callback, std::uintptr_t user) {
  return WithServer(handle, [&](CNetServer& s) {
    s.RegisterMessageCallback(callback, user);
    return 0;
  });
}

int GetAVInfoEx(void* handle, int channel, int stream, AvFormat* format) {
  // Negative values are refused before the casts, since -1 would become 4294967295 as a u32.
  if (!format || channel < 0 || stream < 0) return ERR_PARAM;
  return WithServer(handle, [&](CNetServer& s) {
    AvFormat f;
    const int result = s.GetAVInfo(u32(channel), u32(stream), &f);
    // The answer lands in a local first, so the caller's struct is unchanged on failure.
    if (result == 0) std::memcpy(format, &f, sizeof f);
    return result;
  });
}

// Accepts a server, link, talk or remote file handle and leaves it in its table; the caller still
// has to close it.
int StopConnect(void* handle) {
  if (!handle) return ERR_PARAM;
  int error = 0;
  auto object = FindSocketObject(handle, &error);
  if (!object) return error;
  try {
    return object->StopConnect();
  } catch (...) {
    return ERR_FAIL;
  }
}

int OpenChannel(void* handle, int channel, const ChannelOpenRequest* request, void** out) {
  if (!request || !out) return ERR_PARAM;
  return WithServer(handle, [&](CNetServer& s) {
    *out = nullptr;
    if (channel < 0) return ERR_PARAM;
    ChannelOpenRequest r;
    std::memcpy(&r, request, sizeof r);
    auto entry = std::make_shared<ChannelEntry>();
    // The entry is made first because the opened link is stored straight into it. It gets a handle
    // only after success, so a failed open leaves nothing in the table.
    const int result = s.OpenChannel(u32(channel), r, &entry->carried);
    if (result != 0) return result;
    void* h = Channels().Add(entry);
    entry->link().SetHandle(h);
    *out = h;
    return 0;
  });
}

int CloseChannel(void* handle) {
  auto found = Channels().Find(handle);
  if (!found) return found.error;
  // Closing waits for the receive thread and the player's, one of which is the caller here.
  if (found->link().IsReceiveThread() || found->link().IsPlayerThread()) return ERR_FAIL;
  // As with servers, the successful removal picks the one closing thread, and found keeps the
  // entry alive through the three steps below.
  if (!Channels().Remove(handle)) return ERR_POINTER;  // another close came first
  try {
    found->carried->Release();
    found->link().StopConnect();
    found->carried->CloseLink();
  } catch (...) {
    return ERR_FAIL;
  }
  return 0;
}

// The link is given the fixed forwarding function, and the caller's callback goes into the entry.
// An empty callback unregisters the function, so it is not called with nothing to forward to.
int SetNetStreamCallback(void* handle, StreamCallback callback) {
  return WithChannel(handle, [&](ChannelEntry& c) {
    // The binding is replaced under the callback's own lock, which a call holds.
    c.link().SetStreamCallback(callback ? LinkStream : nullptr,
                               reinterpret_cast<std::uintptr_t>(&c), [&] { c.stream = callback; });
    return 0;
  });
}

int GetReceivedData(void* handle, u64* bytes, u64* frames) {
  return WithChannel(handle, [&](ChannelEntry& c) {
    u64 b = 0, f = 0;
    c.link().GetReceived(&b, &f);
    // Either pointer may be null when the caller wants just one of the counts.
    if (bytes) *bytes = b;
    if (frames) *frames = f;
    return 0;
  });
}

// Reads the format the open link holds, whereas GetAVInfoEx asks the server object by channel and
// stream number.
int GetAVInfo(void* handle, AvFormat* format) {
  if (!format) return ERR_PARAM;
  return WithChannel(handle, [&](ChannelEntry& c) {
    *format = c.link().GetAvFormat();
    return 0;
  });
}

int StartRecord(void* handle, int index, int kind, const char* path, RecordSink callback) {
  if (!path) return ERR_PARAM;
  return WithChannel(handle, [&](ChannelEntry& c) {
    return c.link().StartRecord(index, kind, path, callback ? LinkRecord : nullptr,
                                reinterpret_cast<std::uintptr_t>(&c), [&] { c.record = callback; });
  });
}

int StopRecord(void* handle) {
  return WithChannel(handle, [&](ChannelEntry& c) { return c.link().StopRecord(); });
}

int GetRecordInfo(void* handle, RecordInfo* info) {
  if (!info) return ERR_PARAM;
  return WithChannel(handle, [&](ChannelEntry& c) {
    RecordInfo r;
    const int result = c.link().GetRecordInfo(&r);
    if (result == 0) std::memcpy(info, &r, sizeof r);
    return result;
  });
}

int GetServerParam(void* handle, u32 type, int channel, void* buffer, u32 size, u32 value) {
  // A null buffer is accepted only with size 0. The channel is not range-checked here: -1 goes on
  // as 4294967295.
  if (!buffer && size) return ERR_PARAM;
  return WithServer(handle, [&](CNetServer& s) {
    return s.GetDeviceParam(type, u32(channel), buffer, size, nullptr, 0, nullptr, kParamWaitMs,
                            value);
  });
}

int SetServerParam(void* handle, u32 type, int channel, const void* block, u32 length, u32 value) {
  if (!block && length) return ERR_PARAM;
  return WithServer(handle, [&](CNetServer& s) {
    if (type != kParamLogo)
      return s.SetDeviceParam(type, u32(channel), block, length, kParamWaitMs, value);
    // A logo is rebuilt into this vector, which must live until the send returns. A preparation
    // error ends the call before anything is sent, and the length sent is the vector's, not the
    // caller's.
    std::vector<u8> logo;
    const int prepared = PrepareLogoBlock(block, length, logo);
    if (prepared != 0) return prepared;
    return s.SetDeviceParam(type, u32(channel), logo.data(), u32(logo.size()), kParamWaitMs, value);
  });
}

int UploadPTZFile(void* handle, const char* path) {
  if (!path) return ERR_PARAM;
  return WithServer(handle, [&](CNetServer& s) {
    std::vector<u8> block;
    const int built = BuildPtzFileBlock(path, block);
    if (built != 0) return built;
    return s.SetDeviceParam(kParamPtzFile, 0, block.data(), u32(block.size()), kParamWaitMs, 0);
  });
}

// No length is passed, so request must point to at least sizeof(PartitionRequest) readable bytes.
int PartitionDisk(void* handle, const void* request) {
  if (!request) return ERR_PARAM;
  return WithServer(handle, [&](CNetServer& s) {
    return s.SetDeviceParam(kParamPartition, 0, request, sizeof(PartitionRequest), kParamWaitMs, 0);
  });
}

int GetUpFileInfo(const char* path, u32* out) {
  if (!path || !out) return ERR_PARAM;
  try {
    // The caller's array must hold four u32 values, 16 bytes, and is filled only on success. No
    // handle is involved, so exceptions are caught here.
    u32 info[4];
    const int result = GetUpgradeFileInfo(path, info);
    if (result == 0) std::memcpy(out, info, sizeof info);
    return result;
  } catch (...) {
    return ERR_NOMEM;
  }
}

int UpdateServer(void* handle, const char* path, UpgradeSink callback) {
  if (!path) return ERR_PARAM;
  return WithServer(handle, [&](CNetServer& s) {
    // Stays empty without a callback. Otherwise the lambda holds its own copy of the callback, so
    // it does not depend on this call's stack when progress is reported later.
    UpgradeNotify notify;
    if (callback)
      notify = [callback](void* server, const UpgradeProgress* p) {
        callback.bind(callback.fn, server, p, callback.user);
      };
    return s.StartUpgrade(path, std::move(notify));
  });
}

}  // namespace vx::api
