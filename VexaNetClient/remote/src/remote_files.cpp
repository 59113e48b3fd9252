/*
 * Creates the objects that play, download, show or relay a file on a device, each from a server
 * and a file name. The builders share one path: make the object, give it a way to be reached, then
 * open or start it where the object calls for that, and hand it to the caller only if each step
 * succeeded. The relay objects are handed over unopened. The login function at the end supplies a
 * connected server for these builders.
 */
#include "remote/remote_files.h"

#include "server/net_server.h"
#include "vx/socket.h"

namespace vx {
namespace {

// Owns the object from the start, so a failed step destroys it and leaves the caller's pointer
// untouched. A null object means that Make failed.
template <class T, class Start>
int Build(std::unique_ptr<T> object, Start&& start, std::unique_ptr<T>* out) {
  if (!object) return ERR_NOMEM;
  const int result = start(*object);
  if (result != 0) return result;
  *out = std::move(object);
  return 0;
}

// Turns an exception from the allocation or the constructor into null, which Build reports as
// ERR_NOMEM.
template <class T, class... Args>
std::unique_ptr<T> Make(Args&&... args) {
  try {
    return std::make_unique<T>(std::forward<Args>(args)...);
  } catch (...) {
    return nullptr;
  }
}

// On a server attached to a listening service the device connects back for each open of the
// object (the first and any on another name) and the object takes that connection; elsewhere
// the open connects. The object keeps only a weak reference: it may outlive the server.
int Reach(CNetServer& server, CNetServer::FileKind kind, CRemoteFileSource& object) {
  if (!server.attached()) return 0;
  std::weak_ptr<CNetServer> weak = server.weak_from_this();
  if (weak.expired()) return ERR_FAIL;  // not shared: nothing could ask the device again
  // Must be set before the object opens, which is why the builders call Reach first. The name
  // comes with each call, so a later open under another name asks the device for that file.
  object.SetConnector([weak = std::move(weak), kind](const char* name) {
    // The strong reference keeps the server alive until the request has returned.
    const auto on = weak.lock();
    if (!on) return ERR_CONNECT;
    int taken = kNoSocket;
    const int result = on->RequestRemoteFile(kind, name, [&taken](int& fd) {
      // Takes the socket over and clears the request's variable to show that it changed hands.
      taken = fd;
      fd = kNoSocket;
      return 0;
    });
    if (result != 0) {
      // A socket may have been taken although the request failed; nothing else owns it then, so it
      // is closed here.
      CloseSocket(taken);
      return result;
    }
    // A request that succeeds without delivering a socket still counts as a failed connection.
    return taken >= 0 ? taken : ERR_CONNECT;
  });
  return 0;
}

}  // namespace

// The profile may be null; the player is then built with the default client profile.
RemoteEndpoint EndpointOf(const CNetServer& server) {
  return RemoteEndpoint{server.address(), server.port(), server.login_id(), server.player_profile()};
}

int PlayFileByName(CNetServer& server, const char* name, bool show, WindowId window, void* handle,
                   std::unique_ptr<CPlayServerFile>* out) {
  return Build(Make<CPlayServerFile>(EndpointOf(server), name, show, window),
               [&](CPlayServerFile& play) {
                 // Set before the open, because messages and callbacks carry the handle. No frames
                 // flow yet: the caller starts them with kPlayStart.
                 play.SetHandle(handle);
                 const int reached = Reach(server, CNetServer::FileKind::kPlayRecord, play);
                 return reached != 0 ? reached : play.OpenFile();
               },
               out);
}

int DownloadByName(CNetServer& server, const char* name, const char* local_path, int type,
                   RecordCallback callback, std::uintptr_t user, void* handle,
                   std::unique_ptr<CDownloadRecFile>* out) {
  if (type != 1 && type != 2) return ERR_PARAM;  // before the device is asked
  return Build(Make<CDownloadRecFile>(EndpointOf(server), name, local_path, type, callback, user),
               [&](CDownloadRecFile& download) {
                 // The handle comes first here too, as Start follows within this call.
                 download.SetHandle(handle);
                 const int reached =
                     Reach(server, CNetServer::FileKind::kDownloadRecord, download);
                 return reached != 0 ? reached : download.Start();
               },
               out);
}

// Returns once receiving has started, so the picture may still be on its way; GetInfo waits for
// it.
int PlayJpgFile(CNetServer& server, const char* name, WindowId window,
                std::unique_ptr<CPlayServerJpg>* out) {
  return Build(Make<CPlayServerJpg>(EndpointOf(server), name, window),
               [&](CPlayServerJpg& jpg) {
                 const int reached = Reach(server, CNetServer::FileKind::kShowJpeg, jpg);
                 return reached != 0 ? reached : jpg.Init();
               },
               out);
}

int DownloadJpgFile(CNetServer& server, const char* name, const char* local_path,
                    std::unique_ptr<CDownloadJpgFile>* out) {
  return Build(Make<CDownloadJpgFile>(EndpointOf(server), name, local_path),
               [&](CDownloadJpgFile& download) {
                 const int reached =
                     Reach(server, CNetServer::FileKind::kDownloadJpeg, download);
                 return reached != 0 ? reached : download.Start();
               },
               out);
}

// The caller opens the file. On a server that is not attached Reach has nothing to do, so only a
// failed creation returns an error.
int OpenRemoteRecFile(CNetServer& server, const char* name, std::unique_ptr<CServerRecData>* out) {
  return Build(Make<CServerRecData>(EndpointOf(server), name),
               [&](CServerRecData& file) {
                 return Reach(server, CNetServer::FileKind::kRelayRecord, file);
               },
               out);
}

// Works as the function above, with the kind that makes the device send a picture.
int OpenRemoteJpgFile(CNetServer& server, const char* name, std::unique_ptr<CServerJpgData>* out) {
  return Build(Make<CServerJpgData>(EndpointOf(server), name),
               [&](CServerJpgData& file) {
                 return Reach(server, CNetServer::FileKind::kRelayJpeg, file);
               },
               out);
}

int LoginForFiles(const char* host, u16 port, const char* user, const char* password,
                  std::shared_ptr<CNetServer>* out, const EngineProfile* profile) {
  NetServerConfig config;
  config.host = host;
  config.port = port;
  config.player_profile = profile;
  std::shared_ptr<CNetServer> server;
  try {
    server = std::make_shared<CNetServer>(config);
  } catch (...) {
    return ERR_NOMEM;
  }
  const int result = server->Connect(user, password);
  if (result != 0) {
    // A failed login closes the server here, and the caller's pointer is not changed.
    server->Close();
    return result;
  }
  *out = std::move(server);
  return 0;
}

}  // namespace vx
