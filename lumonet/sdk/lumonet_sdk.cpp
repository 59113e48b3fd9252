// The LUMONET_ exports: argument checks, the camera handle table, then the camera objects.
#include <cstring>
#include <new>

#include "LumoNetClientSDK.h"
#include "camserver/cam_channel.h"
#include "camserver/cam_server.h"
#include "camsearch/cam_search.h"
#include "vx/handle_table.h"

namespace {

using lumo::CCamChannel;
using lumo::CCamServer;

// The table is built on the first call, and the language makes that safe when two threads arrive
// together. It holds cameras through shared pointers, so a camera that one call has found outlives
// a Remove made by another thread.
vx::HandleTable<CCamServer>& Cameras() {
  static vx::HandleTable<CCamServer> table;
  return table;
}

// A video or a talk handle: two ids of the camera's one channel.
struct ChannelHandle {
  // The video record and the talk record both own the channel, so dropping one handle leaves the
  // object usable through the other.
  std::shared_ptr<CCamChannel> channel;
  // Weak, so a channel handle the host never closes does not keep a closed camera alive. Calls
  // that need the camera lock this pointer first and answer -3 when it is gone.
  std::weak_ptr<CCamServer> camera;
  // Fixed when the handle is made. WithChannel compares it on each call, which is why a talk
  // handle given to a video export is answered -3.
  bool talk;
};

vx::HandleTable<ChannelHandle>& Channels() {
  static vx::HandleTable<ChannelHandle> table;
  return table;
}

// LUMONET_OpenChannel copies the public request into the internal one byte for byte, so the two
// layouts must stay equal. The offset checks catch fields that moved while the total size stayed
// the same.
static_assert(sizeof(LUMONET_CHANNELREQUEST) == sizeof(lumo::CamOpenRequest));
static_assert(offsetof(LUMONET_CHANNELREQUEST, window) == offsetof(lumo::CamOpenRequest, window));
static_assert(offsetof(LUMONET_CHANNELREQUEST, audio) == offsetof(lumo::CamOpenRequest, audio));

// fn(channel handle record) for a live handle of that kind; -2 null, -3 unknown, closed, of the
// other kind or of a channel that has ended (the handle is then forgotten).
template <class Fn>
int WithChannel(LUMONET_HANDLE h, bool talk, Fn&& fn) {
  // This local result holds the record until fn returns, so a close may remove its own handle from
  // the table and still use the record afterwards.
  auto found = Channels().Find(h);
  if (!found) return found.error;
  if (found->talk != talk) return -3;
  // Nothing here sweeps the table when a channel ends by itself. Its handle is dropped by the next
  // call of the right kind that meets it; a call of the other kind has already returned above and
  // leaves it in place.
  if (!found->channel->alive()) {
    Channels().Remove(h);
    return -3;
  }
  // The exports report failure by number, so an exception from the channel is turned into -1 here
  // and does not reach the host.
  try {
    return fn(*found.object);
  } catch (...) {
    return -1;
  }
}

// Each call makes a new record and so a new handle, even for a channel that already has one. That
// is how one channel comes to have a video and a talk handle that are closed separately.
void* AddChannelHandle(std::shared_ptr<CCamChannel> channel, const std::shared_ptr<CCamServer>& camera,
                       bool talk) {
  return Channels().Add(std::make_shared<ChannelHandle>(
      ChannelHandle{std::move(channel), camera, talk}));
}

// These pairs are copied with memcpy by the info and format exports. A field added to one side
// only has to break the build here, or the copy would run past the smaller record.
static_assert(sizeof(LUMONET_DEVICEINFO) == sizeof(vx::DeviceInfo));
static_assert(sizeof(VEXA_AVFORMAT) == sizeof(vx::AvFormat));

// The record a code reads or writes (0: none).
std::size_t BlockSize(vx::u32 code, bool set) {
  // Writing needs its own cases because some codes take a different record than they return, or
  // none. Codes not listed fall through to the block table, which also serves every read.
  if (set) {
    switch (code) {
      case lumo::kCamAlias: return sizeof(lumo::CamAliasBlock);
      case lumo::kCamControl: return sizeof(lumo::CamControlBlock);
      case lumo::kCamPtzCommand: return sizeof(lumo::CamPtzCommand);
      // These are plain commands. With a size of 0 ParamCall skips its block checks, so a reboot
      // may be sent with a null block and size 0.
      case lumo::kCamRoot:
      case lumo::kCamRestoreFactory:
      case lumo::kCamReboot:
      case lumo::kCamWifiScan:
        return 0;
      case lumo::kCamStatus:
      case lumo::kCamAllParams:
      case lumo::kCamImage:
        return 0;  // not settable: -2 from the CGI client
      default:
        break;
    }
  }
  const lumo::BlockSpec* spec = lumo::GetBlock(code);
  return spec ? spec->size : 0;
}

int ParamCall(LUMONET_HANDLE camera, vx::u32 code, void* block, int size, bool set) {
  return Cameras().Call(camera, [&](CCamServer& server) {
    const std::size_t need = BlockSize(code, set);
    // A code without a record passes with any block, null included, and the CGI client decides
    // about it.
    if (need && !block) return -2;
    // The length is compared only when the caller gives a positive one. A block one byte short is
    // refused with -2, a longer one is accepted, and 0 or less means no length was stated. Testing
    // the sign first also keeps the cast from seeing a negative number.
    if (need && size > 0 && static_cast<std::size_t>(size) < need) return -2;
    auto cgi = server.Cgi();
    if (!cgi) return -1;
    return set ? cgi->Set(code, block) : cgi->Get(code, block);
  });
}

static_assert(sizeof(LUMONET_UPGRADEPROGRESS) == sizeof(lumo::CamUpgradeProgress));

// A CGI call on a live camera: -1 when it has no CGI client.
template <class Fn>
int WithCgi(LUMONET_HANDLE camera, Fn&& fn) {
  return Cameras().Call(camera, [&](CCamServer& server) {
    auto cgi = server.Cgi();
    if (!cgi) return -1;
    return fn(*cgi);
  });
}

// A search left running stops before the library's code goes.
__attribute__((destructor)) void StopSearchAtUnload() { lumo::StopSearch(); }

}  // namespace

LUMONET_API LUMONET_SearchDevices(uint32_t interval, int passes, LUMONET_SearchCallback callback,
                                  void* user, const char* local) {
  try {
    return lumo::StartSearch(interval, passes, callback, user, local);
  } catch (...) {
    return -1;
  }
}

LUMONET_API LUMONET_StopSearch(void) {
  // The answer is 0 whether or not a search was running, so a host may call this at any time.
  lumo::StopSearch();
  return 0;
}

LUMONET_API LUMONET_GetSearchStatus(uint32_t* state) {
  if (!state) return -2;
  *state = lumo::SearchRunning() ? 2 : 3;
  return 0;
}

LUMONET_API LUMONET_ConfigDevice(const char* id, const char* user, const char* password,
                                 const char* ip, const char* mask, const char* gateway,
                                 const char* dns, uint16_t port, const char* local) {
  try {
    // Seven of these eight values are strings, so two in the wrong order would still compile. The
    // order must follow the fields of the record that lumo::ConfigDevice takes.
    return lumo::ConfigDevice({id, user, password, ip, mask, gateway, dns, port}, local);
  } catch (...) {
    return -1;
  }
}

LUMONET_API LUMONET_UpgradeDevice(LUMONET_HANDLE camera, uint32_t kind, const char* path,
                                  LUMONET_UpgradeCallback callback, void* user) {
  return WithCgi(camera, [&](lumo::CCamCgi& cgi) {
    lumo::CamUpgradeCallback report;
    // Without a host callback, report stays empty and the upload is started with no one to tell.
    // With one, the lambda captures by value, because reports can come after this function has
    // returned.
    if (callback)
      report = [camera, callback, user](const lumo::CamUpgradeProgress& p) {
        LUMONET_UPGRADEPROGRESS record;
        std::memcpy(&record, &p, sizeof record);
        callback(camera, &record, user);
      };
    return cgi.StartUpgrade(kind, path, std::move(report));
  });
}

LUMONET_API LUMONET_BackupServerParam(LUMONET_HANDLE camera, const uint8_t** data,
                                      uint32_t* length) {
  return WithCgi(camera, [&](lumo::CCamCgi& cgi) { return cgi.Backup(data, length); });
}

LUMONET_API LUMONET_RestoreServerParam(LUMONET_HANDLE camera, const char* path) {
  return WithCgi(camera, [&](lumo::CCamCgi& cgi) { return cgi.Restore(path); });
}

LUMONET_API LUMONET_OpenServer(const char* name, const char* address, uint16_t port,
                               const char* user, const char* password, LUMONET_HANDLE* camera) {
  // Clearing the result comes right after the null check, so every later failure leaves the host
  // with a null handle and not with whatever it passed in.
  if (!camera) return -2;
  *camera = nullptr;
  try {
    auto server = std::make_shared<CCamServer>(name, address, port);
    // The camera enters the table and learns its handle before the login, so it can already name
    // itself while logging in. The host gets the handle only once the login has succeeded.
    void* handle = Cameras().Add(server);
    server->SetHandle(handle);
    const int r = server->LogonServer(user, password);
    if (r != 0) {
      // A refused login takes the handle back first, so no call can find the camera while it
      // disconnects.
      Cameras().Remove(handle);
      server->Disconnect();
      return r;
    }
    *camera = handle;
    return 0;
  } catch (const std::bad_alloc&) {
    // Running out of memory has its own code, -4. This handler must stand before the general one,
    // which would otherwise take the exception and answer -1.
    return -4;
  } catch (...) {
    return -1;
  }
}

LUMONET_API LUMONET_CloseServer(LUMONET_HANDLE camera) {
  auto found = Cameras().Find(camera);
  if (!found) return found.error;
  // A host may try to close the camera from inside one of its callbacks, which run on the camera's
  // own threads. These three tests refuse that with -1 before anything is removed, so the handle
  // stays valid and can be closed later from another thread.
  if (found->OnMessageThread()) return -1;
  if (auto cgi = found->Cgi(); cgi && cgi->IsUploadThread()) return -1;
  if (auto channel = found->Channel(); channel && channel->IsReceiveThread()) return -1;
  // Two threads can both get past Find, but Remove hands the camera to one of them, so Disconnect
  // runs once from here.
  std::shared_ptr<CCamServer> server = Cameras().Remove(camera);
  if (!server) return -3;  // closed by another thread meanwhile
  server->Disconnect();
  return 0;
}

LUMONET_API LUMONET_GetServerInfo(LUMONET_HANDLE camera, LUMONET_DEVICEINFO* info) {
  return Cameras().Call(camera, [&](CCamServer& server) {
    // Tested inside the call, so the handle is judged first: a closed camera with a null info
    // gives -3, a live one gives -2.
    if (!info) return -2;
    vx::DeviceInfo record;
    server.GetServerInfo(&record);
    std::memcpy(info, &record, sizeof record);
    return 0;
  });
}

LUMONET_API LUMONET_SetMsgCallback(LUMONET_HANDLE camera, LUMONET_MsgCallback callback,
                                   void* user) {
  return Cameras().Call(camera, [&](CCamServer& server) {
    server.SetMsgCallback(callback, user);
    return 0;
  });
}

LUMONET_API LUMONET_GetAVInfoEx(LUMONET_HANDLE camera, int channel, VEXA_AVFORMAT* format) {
  return Cameras().Call(camera, [&](CCamServer& server) {
    if (!format) return -2;
    vx::AvFormat record;
    server.GetAvFormat(&record);
    std::memcpy(format, &record, sizeof record);
    return 0;
  });
}

LUMONET_API LUMONET_GetServerParam(LUMONET_HANDLE camera, uint32_t code, int channel, void* block,
                                   int size) {
  return ParamCall(camera, code, block, size, false);
}

LUMONET_API LUMONET_SetServerParam(LUMONET_HANDLE camera, uint32_t code, int channel, void* block,
                                   int size) {
  return ParamCall(camera, code, block, size, true);
}

LUMONET_API LUMONET_GetWifiScanResult(LUMONET_HANDLE camera, LUMONET_WifiScanCallback callback,
                                      void* user) {
  return WithCgi(camera, [&](lumo::CCamCgi& cgi) { return cgi.WifiScanResult(callback, user); });
}

LUMONET_API LUMONET_OpenChannel(LUMONET_HANDLE camera, int channel,
                                const LUMONET_CHANNELREQUEST* request, LUMONET_HANDLE* handle) {
  // Any null argument gives -2 before the handle is looked up and before the result is cleared.
  if (!camera || !request || !handle) return -2;
  *handle = nullptr;
  auto found = Cameras().Find(camera);
  if (!found) return found.error;
  try {
    lumo::CamOpenRequest r;
    // Copying into a local gives the channel code its own type to read and leaves the host's
    // request untouched.
    std::memcpy(&r, request, sizeof r);
    std::shared_ptr<CCamChannel> opened;
    const int result = found->OpenChannel(channel, r, &opened);
    if (result != 0) return result;
    void* id = AddChannelHandle(opened, found.object, false);
    // The channel is given its video handle so that stream callbacks can name it. LUMONET_TalkOpen
    // does not do this, so opening talk on the same channel leaves that handle in place.
    opened->SetHandle(id);
    *handle = id;
    return 0;
  } catch (const std::bad_alloc&) {
    return -4;
  } catch (...) {
    return -1;
  }
}

LUMONET_API LUMONET_CloseChannel(LUMONET_HANDLE channel) {
  return WithChannel(channel, false, [&](ChannelHandle& h) {
    if (h.channel->IsReceiveThread()) return -1;
    // The handle goes first, so new calls get -3 while the video is being closed. The record h
    // stays valid because WithChannel still holds it.
    Channels().Remove(channel);
    return h.channel->CloseVideo();
  });
}

LUMONET_API LUMONET_ConnectAudio(LUMONET_HANDLE channel) {
  return WithChannel(channel, false, [&](ChannelHandle& h) {
    auto camera = h.camera.lock();
    // The camera may have been closed since the channel was opened; that reads as an unknown
    // handle, -3.
    return camera ? camera->ConnectAudio() : -3;
  });
}

LUMONET_API LUMONET_DisconnectAudio(LUMONET_HANDLE channel) {
  return WithChannel(channel, false, [&](ChannelHandle& h) {
    auto camera = h.camera.lock();
    return camera ? camera->DisconnectAudio() : -3;
  });
}

LUMONET_API LUMONET_SetStreamCallback(LUMONET_HANDLE channel, LUMONET_VideoCallback video,
                                      void* video_user, LUMONET_AudioCallback audio,
                                      void* audio_user) {
  return WithChannel(channel, false, [&](ChannelHandle& h) {
    h.channel->SetStreamCallbacks(video, video_user, audio, audio_user);
    return 0;
  });
}

LUMONET_API LUMONET_GetAVInfo(LUMONET_HANDLE channel, VEXA_AVFORMAT* format) {
  // Here null pointers are tested before the handle, unlike in LUMONET_GetServerInfo: a closed
  // channel with a null format gives -2.
  if (!channel || !format) return -2;
  return WithChannel(channel, false, [&](ChannelHandle& h) {
    const vx::AvFormat record = h.channel->GetAvFormat();
    std::memcpy(format, &record, sizeof record);
    return 0;
  });
}

LUMONET_API LUMONET_StartAudio(LUMONET_HANDLE channel) {
  return WithChannel(channel, false, [&](ChannelHandle& h) { return h.channel->EnableSound(true); });
}

LUMONET_API LUMONET_StopAudio(LUMONET_HANDLE channel) {
  return WithChannel(channel, false, [&](ChannelHandle& h) { return h.channel->EnableSound(false); });
}

LUMONET_API LUMONET_SetVolume(LUMONET_HANDLE channel, int volume) {
  return WithChannel(channel, false, [&](ChannelHandle& h) { return h.channel->SetVolume(volume); });
}

LUMONET_API LUMONET_GetVolume(LUMONET_HANDLE channel, int* volume) {
  if (!channel || !volume) return -2;
  return WithChannel(channel, false, [&](ChannelHandle& h) {
    *volume = h.channel->GetVolume();
    return 0;
  });
}

LUMONET_API LUMONET_TalkOpen(LUMONET_HANDLE camera, int capture, int playback,
                             LUMONET_HANDLE* talk) {
  if (!camera || !talk) return -2;
  *talk = nullptr;
  auto found = Cameras().Find(camera);
  if (!found) return found.error;
  try {
    std::shared_ptr<CCamChannel> opened;
    // Any nonzero capture or playback counts as on.
    const int result = found->TalkOpen(capture != 0, playback != 0, &opened);
    if (result != 0) return result;
    *talk = AddChannelHandle(opened, found.object, true);
    return 0;
  } catch (const std::bad_alloc&) {
    return -4;
  } catch (...) {
    return -1;
  }
}

LUMONET_API LUMONET_TalkClose(LUMONET_HANDLE talk) {
  return WithChannel(talk, true, [&](ChannelHandle& h) {
    if (h.channel->IsReceiveThread()) return -1;
    // Same order as in LUMONET_CloseChannel, but CloseTalk ends only the talk use of the channel.
    Channels().Remove(talk);
    return h.channel->CloseTalk();
  });
}

LUMONET_API LUMONET_TalkSendData(LUMONET_HANDLE talk, const void* pcm, uint32_t length) {
  return WithChannel(talk, true, [&](ChannelHandle& h) {
    return h.channel->SendTalk(static_cast<const vx::u8*>(pcm), length);
  });
}

LUMONET_API LUMONET_TalkGetParam(LUMONET_HANDLE talk, int params[8]) {
  // The array parameter is really a pointer, so its length cannot be checked. The caller must
  // provide room for eight ints.
  if (!talk || !params) return -2;
  return WithChannel(talk, true, [&](ChannelHandle& h) {
    const lumo::CamTalkParams p = h.channel->TalkParams();
    // The receiving side comes first, then the sending side, each as kind, channels, bits and
    // rate. For 16-bit mono at 8000 both ways, places 1 to 3 and 5 to 7 read 1, 16, 8000.
    const vx::u32 values[8] = {p.recv_kind, p.recv_channels, p.recv_bits,
                               p.recv_rate, p.send_kind, p.send_channels, p.send_bits, p.send_rate};
    for (int i = 0; i < 8; ++i) params[i] = static_cast<int>(values[i]);
    return 0;
  });
}
