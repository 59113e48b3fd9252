// The LUMONET_ exports: argument checks, the camera handle table, then the camera objects.
#include <cstring>
#include <new>

#include "LumoNetClientSDK.h"
#include "camserver/cam_server.h"
#include "vx/handle_table.h"

namespace {

using lumo::CCamServer;

vx::HandleTable<CCamServer>& Cameras() {
  static vx::HandleTable<CCamServer> table;
  return table;
}

static_assert(sizeof(LUMONET_DEVICEINFO) == sizeof(vx::DeviceInfo));
static_assert(sizeof(VEXA_AVFORMAT) == sizeof(vx::AvFormat));

// The record a code reads or writes (0: none).
std::size_t BlockSize(vx::u32 code, bool set) {
  if (set) {
    switch (code) {
      case lumo::kCamAlias: return sizeof(lumo::CamAliasBlock);
      case lumo::kCamControl: return sizeof(lumo::CamControlBlock);
      case lumo::kCamPtzCommand: return sizeof(lumo::CamPtzCommand);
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
    if (need && !block) return -2;
    if (need && size > 0 && static_cast<std::size_t>(size) < need) return -2;
    auto cgi = server.Cgi();
    if (!cgi) return -1;
    return set ? cgi->Set(code, block) : cgi->Get(code, block);
  });
}

}  // namespace

LUMONET_API LUMONET_OpenServer(const char* name, const char* address, uint16_t port,
                               const char* user, const char* password, LUMONET_HANDLE* camera) {
  if (!camera) return -2;
  *camera = nullptr;
  try {
    auto server = std::make_shared<CCamServer>(name, address, port);
    void* handle = Cameras().Add(server);
    server->SetHandle(handle);
    const int r = server->LogonServer(user, password);
    if (r != 0) {
      Cameras().Remove(handle);
      server->Disconnect();
      return r;
    }
    *camera = handle;
    return 0;
  } catch (const std::bad_alloc&) {
    return -4;
  } catch (...) {
    return -1;
  }
}

LUMONET_API LUMONET_CloseServer(LUMONET_HANDLE camera) {
  auto found = Cameras().Find(camera);
  if (!found) return found.error;
  if (found->OnMessageThread()) return -1;
  std::shared_ptr<CCamServer> server = Cameras().Remove(camera);
  if (!server) return -3;  // closed by another thread meanwhile
  server->Disconnect();
  return 0;
}

LUMONET_API LUMONET_GetServerInfo(LUMONET_HANDLE camera, LUMONET_DEVICEINFO* info) {
  return Cameras().Call(camera, [&](CCamServer& server) {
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
  return Cameras().Call(camera, [&](CCamServer& server) {
    auto cgi = server.Cgi();
    if (!cgi) return -1;
    return cgi->WifiScanResult(callback, user);
  });
}
