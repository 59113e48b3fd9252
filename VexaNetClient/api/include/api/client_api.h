// The device client's calls behind a library's exports: servers, stream links, parameters,
// upgrade, talk, and files on a device's disk. Each library that carries the device client
// (VexaNetClient, RelayHubSDK) links this archive, so each has its own copy of the handle tables
// below, and its export file only converts its header's records and names.
//
// Conventions of every call: 0 or a negative result code; a missing required pointer gives
// ERR_PARAM before the handle is looked at; a handle not in its table gives ERR_POINTER
// (a null one ERR_PARAM); out-handles are written only on success.
//
// A library says how its build differs by defining ThisBuild().
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <new>

#include "player/engine_profile.h"
#include "remote/find_file.h"
#include "remote/play_file.h"
#include "server/channel_link.h"
#include "server/net_server.h"
#include "socket/socket_base.h"
#include "talk/talk.h"
#include "upgrade/upgrade.h"
#include "vx/handle_table.h"
#include "vx/window_registry.h"

namespace vx::api {

// What one library's build of the device client does differently.
struct ClientBuild {
  // The engine build of the links' and remote playbacks' own players.
  const EngineProfile* profile = nullptr;
  // Whether stream links compare the four magic bytes of each packet head, or its length only.
  bool link_magic_checked = true;
};
// Defined by the library that links this archive.
const ClientBuild& ThisBuild();

// --- the host's callbacks ---
// A host's callback keeps its own header's record types: it is stored erased, with a binding
// that restores its type and converts the records (a round trip through HostFn is exact).
using HostFn = void (*)();
template <class F>
HostFn Erase(F f) {
  return reinterpret_cast<HostFn>(f);
}
template <class F>
F Restore(HostFn f) {
  return reinterpret_cast<F>(f);
}

template <class Binding>
struct HostCallback {
  HostFn fn = nullptr;
  Binding bind = nullptr;
  std::uintptr_t user = 0;
  explicit operator bool() const { return fn != nullptr && bind != nullptr; }
};

using StreamBinding = void (*)(HostFn, void* channel, const StreamPacketHeader*, std::uintptr_t);
using RecordBinding = int (*)(HostFn, void* object, RecordInfo*, const FrameHead*, std::uintptr_t);
using UpgradeBinding = void (*)(HostFn, void* server, const UpgradeProgress*, std::uintptr_t);
using FindBinding = void (*)(HostFn, void* search, const FindDateTime*, const DeviceFileEntry*,
                             std::uintptr_t);
using StreamCallback = HostCallback<StreamBinding>;
using RecordSink = HostCallback<RecordBinding>;
using UpgradeSink = HostCallback<UpgradeBinding>;
using FindSink = HostCallback<FindBinding>;

template <class Packet>
void BindStream(HostFn fn, void* channel, const StreamPacketHeader* packet, std::uintptr_t user) {
  Restore<void (*)(void*, const Packet*, std::uintptr_t)>(fn)(
      channel, reinterpret_cast<const Packet*>(packet), user);
}
template <class Info, class Head>
int BindRecord(HostFn fn, void* object, RecordInfo* info, const FrameHead* head,
               std::uintptr_t user) {
  return Restore<int (*)(void*, Info*, const Head*, std::uintptr_t)>(fn)(
      object, reinterpret_cast<Info*>(info), reinterpret_cast<const Head*>(head), user);
}
template <class Progress>
void BindUpgrade(HostFn fn, void* server, const UpgradeProgress* p, std::uintptr_t user) {
  Restore<void (*)(void*, const Progress*, std::uintptr_t)>(fn)(
      server, reinterpret_cast<const Progress*>(p), user);
}
template <class When, class Entry>
void BindFind(HostFn fn, void* search, const FindDateTime* when, const DeviceFileEntry* entry,
              std::uintptr_t user) {
  Restore<void (*)(void*, const When*, const Entry*, std::uintptr_t)>(fn)(
      search, reinterpret_cast<const When*>(when), reinterpret_cast<const Entry*>(entry), user);
}

// A host's callback of its own header's types, ready for the calls below.
template <class Packet>
StreamCallback HostStream(void (*fn)(void*, const Packet*, std::uintptr_t), std::uintptr_t user) {
  return {Erase(fn), &BindStream<Packet>, user};
}
template <class Info, class Head>
RecordSink HostRecord(int (*fn)(void*, Info*, const Head*, std::uintptr_t), std::uintptr_t user) {
  return {Erase(fn), &BindRecord<Info, Head>, user};
}
template <class Progress>
UpgradeSink HostUpgrade(void (*fn)(void*, const Progress*, std::uintptr_t), std::uintptr_t user) {
  return {Erase(fn), &BindUpgrade<Progress>, user};
}
template <class When, class Entry>
FindSink HostFind(void (*fn)(void*, const When*, const Entry*, std::uintptr_t),
                  std::uintptr_t user) {
  return {Erase(fn), &BindFind<When, Entry>, user};
}

// --- the handle tables ---

HandleTable<CNetServer>& Servers();

// A channel handle's object: the link, the host's stream callback (which the link reaches
// through a binding; it changes under the link's lock), and what the library keeps beside it.
struct ChannelEntry {
  std::shared_ptr<ChannelLink> carried;
  CNetChannel& link() { return carried->link(); }
  StreamCallback stream;
  RecordSink record;
  std::mutex own_mutex;
  std::shared_ptr<void> own;  // the library's own per-link state (its view callbacks)
};
HandleTable<ChannelEntry>& Channels();

template <class Fn>
int WithChannel(void* handle, Fn&& fn) {
  return Channels().Call(
      handle, [&](ChannelEntry& c) { return fn(c); }, ERR_FAIL);
}
template <class Fn>
int WithServer(void* handle, Fn&& fn) {
  return Servers().Call(
      handle, [&](CNetServer& s) { return fn(s); }, ERR_FAIL);
}

// An export's body that may allocate: what fn gives, ERR_NOMEM when memory ran out, ERR_FAIL
// on any other exception (none may cross into the host).
template <class Fn>
int Guarded(Fn&& fn) {
  try {
    return fn();
  } catch (const std::bad_alloc&) {
    return ERR_NOMEM;
  } catch (...) {
    return ERR_FAIL;
  }
}

HandleTable<CTalk>& Talks();

// Any object that owns a socket, whatever its kind (servers, links, talks, remote files);
// *error says why there is none.
std::shared_ptr<CSocketBase> FindSocketObject(void* handle, int* error);

// A server of this build for config (its profile and link rules filled in); not yet connected.
std::shared_ptr<CNetServer> MakeServer(NetServerConfig config);
// A device that dialled in to service from peer_address, on fd (taken over), as a listen
// backend's AttachDevice: a new server keyed by the registration's name or serial, with its
// address and port, logged in over fd with the user name and password the host wrote, attached,
// in the server table. true with info.server its handle; false with info.result the login's
// code (0: no server could be made).
bool AdoptDialledInServer(CBackConListen& service, int fd, u32 peer_address,
                          TransRequestInfo& info, bool by_serial);

// --- servers ---
int OpenServer(const char* name, const char* host, u16 port, const char* user, const char* password,
               void** out, u16 local_port, int datagram);
int OpenServerSerial(const char* serial, const char* host, u16 port, const char* user,
                     const char* password, void** out, u16 local_port);
int CloseServer(void* handle);
int GetServerInfo(void* handle, void* info);
int RegServerMsgCallback(void* handle, ServerMessageCallback callback, std::uintptr_t user);
int GetAVInfoEx(void* handle, int channel, int stream, AvFormat* format);
int StopConnect(void* handle);

// --- stream links ---
int OpenChannel(void* handle, int channel, const ChannelOpenRequest* request, void** out);
int CloseChannel(void* handle);
int SetNetStreamCallback(void* handle, StreamCallback callback);
int GetReceivedData(void* handle, u64* bytes, u64* frames);
int GetAVInfo(void* handle, AvFormat* format);
int StartRecord(void* handle, int index, int kind, const char* path, RecordSink callback);
int StopRecord(void* handle);
int GetRecordInfo(void* handle, RecordInfo* info);

// --- parameters and upgrade ---
int GetServerParam(void* handle, u32 type, int channel, void* buffer, u32 size, u32 value);
int SetServerParam(void* handle, u32 type, int channel, const void* block, u32 length, u32 value);
int UploadPTZFile(void* handle, const char* path);
int PartitionDisk(void* handle, const void* request);
int GetUpFileInfo(const char* path, u32* out);
int UpdateServer(void* handle, const char* path, UpgradeSink callback);

// --- talk ---
// A talk with a logged-in server (asking a device that dialled in to connect back).
int TalkOpenOnServer(CNetServer& server, bool capture, bool play, std::shared_ptr<CTalk>* out);
// By host name: a login of its own first, which the talk keeps and closes after itself.
int TalkOpenByName(const char* host, u16 port, const char* user, const char* password, bool capture,
                   bool play, std::shared_ptr<CTalk>* out);
int TalkOpen(void* server, int capture, void** out);
int TalkOpenEx(const char* host, u16 port, const char* user, const char* password, int capture,
               void** out);
int TalkClose(void* talk);

// --- files on the device's disk ---
std::shared_ptr<CSocketBase> FindRemoteSocket(void* handle);

int ServerFindFile(void* server, int channel, int kind, int spare, const FindDateTime* from,
                   const FindDateTime* to, FindSink callback, void** out);
int ServerFindFileEx(const char* host, u16 port, const char* user_name, const char* password,
                     int channel, int kind, int spare, const FindDateTime* from,
                     const FindDateTime* to, FindSink callback, void** out);
int GetFindFileState(void* search, int* state);
int CloseFindFile(void* search);

int FormatDisk(void* server, const void* request, void** out);
int GetFormatProgress(void* format, void* block);
int CloseFormatHandle(void* format);

int PlayFileByName(void* server, const char* name, int show, WindowId window, void** out);
int PlayFileByNameEx(const char* host, u16 port, const char* user_name, const char* password,
                     const char* name, int show, WindowId window, void** out);
int PlayFileSetMsgHWnd(void* play, u32 message, WindowId window);
int PlayFileSetName(void* play, const char* name);
int ClosePlayFile(void* play);
int ControlPlayFile(void* play, int code, int value, int* out);
int PlaySaveFile(void* play, int type, const char* path, RecordSink callback);
int StopPlaySave(void* play);
int SetPlayCallback(void* play, PlayDataCallback callback, std::uintptr_t user);
int PlayCaptureImage(void* play, int type, int quality, const char* path);
int PlayFileGetAVInfo(void* play, AvFormat* format);
// rect: left, top, right, bottom, or null.
int PlayFileSetDisplayRect(void* play, int on, const ScreenRect* rect, void* display);
int PlayFileAddDisplayWnd(void* play, WindowId window, void** display);
int PlayFileRemoveDisplayWnd(void* play, void* display);
int PlayFileSetDisplayWnd(void* play, WindowId window, void* display);
int PlayFileRefreshWnd(void* play, void* display);
int PlayFileSetVerticalFlip(void* play, int on, void* display);
int PlayFileGetVerticalFlip(void* play, int* on, void* display);
int PlayFileSetHorizontalMirror(void* play, int on, void* display);
int PlayFileGetHorizontalMirror(void* play, int* on, void* display);
int PlayFileSetEnhance(void* play, int on);
int PlayFileGetEnhance(void* play, int* on);

int DownloadByName(void* server, const char* name, const char* local_path, int spare, int type,
                   RecordSink callback, void** out);
int DownloadByNameEx(const char* host, u16 port, const char* user_name, const char* password,
                     const char* name, const char* local_path, int spare, int type,
                     RecordSink callback, void** out);
int DownloadSetName(void* download, const char* name);
int StopDownloadFile(void* download);
int GetDownloadProgress(void* download, int* percent);
int GetDownloadInfo(void* download, RecordInfo* info);

int PlayJpgFile(void* server, const char* name, WindowId window, void** out);
int PlayJpgFileEx(const char* host, u16 port, const char* user_name, const char* password,
                  const char* name, WindowId window, void** out);
int ClosePlayJpgFile(void* jpg);
int GetJpgFileInfo(void* jpg, int* width, int* height);
int PlayJpgFileSetName(void* jpg, const char* name);
int RefreshJpgFile(void* jpg);
int PlayJpgSetDisplayHwnd(void* jpg, WindowId window);

int DownloadJpgFile(void* server, const char* name, const char* local_path, void** out);
int DownloadJpgFileEx(const char* host, u16 port, const char* user_name, const char* password,
                      const char* name, const char* local_path, void** out);
int StopDownloadJpgFile(void* download);
int GetDownloadJpgProgress(void* download, int* percent);

}  // namespace vx::api
