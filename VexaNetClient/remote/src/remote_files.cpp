#include "remote/remote_files.h"

#include "server/net_server.h"

namespace vx {
namespace {

template <class T, class Start>
int Build(std::unique_ptr<T> object, Start&& start, std::unique_ptr<T>* out) {
  if (!object) return ERR_NOMEM;
  const int result = start(*object);
  if (result != 0) return result;
  *out = std::move(object);
  return 0;
}

template <class T, class... Args>
std::unique_ptr<T> Make(Args&&... args) {
  try {
    return std::make_unique<T>(std::forward<Args>(args)...);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

RemoteEndpoint EndpointOf(const CNetServer& server) {
  return RemoteEndpoint{server.address(), server.port(), server.login_id()};
}

int PlayFileByName(CNetServer& server, const char* name, bool show, WindowId window, void* handle,
                   std::unique_ptr<CPlayServerFile>* out) {
  if (server.attached()) return ERR_FAIL;
  return Build(Make<CPlayServerFile>(EndpointOf(server), name, show, window),
               [&](CPlayServerFile& play) {
                 play.SetHandle(handle);
                 return play.OpenFile();
               },
               out);
}

int DownloadByName(CNetServer& server, const char* name, const char* local_path, int type,
                   RecordCallback callback, std::uintptr_t user, void* handle,
                   std::unique_ptr<CDownloadRecFile>* out) {
  if (server.attached()) return ERR_FAIL;
  return Build(Make<CDownloadRecFile>(EndpointOf(server), name, local_path, type, callback, user),
               [&](CDownloadRecFile& download) {
                 download.SetHandle(handle);
                 return download.Start();
               },
               out);
}

int PlayJpgFile(CNetServer& server, const char* name, WindowId window,
                std::unique_ptr<CPlayServerJpg>* out) {
  if (server.attached()) return ERR_FAIL;
  return Build(Make<CPlayServerJpg>(EndpointOf(server), name, window),
               [](CPlayServerJpg& jpg) { return jpg.Init(); }, out);
}

int DownloadJpgFile(CNetServer& server, const char* name, const char* local_path,
                    std::unique_ptr<CDownloadJpgFile>* out) {
  if (server.attached()) return ERR_FAIL;
  return Build(Make<CDownloadJpgFile>(EndpointOf(server), name, local_path),
               [](CDownloadJpgFile& download) { return download.Start(); }, out);
}

int OpenRemoteRecFile(CNetServer& server, const char* name, std::unique_ptr<CServerRecData>* out) {
  if (server.attached()) return ERR_FAIL;
  return Build(Make<CServerRecData>(EndpointOf(server), name), [](CServerRecData&) { return 0; },
               out);
}

int OpenRemoteJpgFile(CNetServer& server, const char* name, std::unique_ptr<CServerJpgData>* out) {
  if (server.attached()) return ERR_FAIL;
  return Build(Make<CServerJpgData>(EndpointOf(server), name), [](CServerJpgData&) { return 0; },
               out);
}

int LoginForFiles(const char* host, u16 port, const char* user, const char* password,
                  std::shared_ptr<CNetServer>* out) {
  NetServerConfig config;
  config.host = host;
  config.port = port;
  std::shared_ptr<CNetServer> server;
  try {
    server = std::make_shared<CNetServer>(config);
  } catch (...) {
    return ERR_NOMEM;
  }
  const int result = server->Connect(user, password);
  if (result != 0) {
    server->Close();
    return result;
  }
  *out = std::move(server);
  return 0;
}

}  // namespace vx
