// Two-way talk with a device: on a logged-in server, or by host name with a login of its own.
#include <memory>
#include <new>

#include "api/client_api.h"
#include "vx/socket.h"

namespace vx::api {

HandleTable<CTalk>& Talks() {
  static HandleTable<CTalk> talks;
  return talks;
}

// The direct path is a connection of its own to the device's command port, with the server's
// local port and login id; a device that dialled in is asked to connect back (0x800D) and the
// talk starts on that connection.
int TalkOpenOnServer(CNetServer& server, bool capture, bool play, std::shared_ptr<CTalk>* out) {
  if (server.attached()) {
    std::shared_ptr<CTalk> talk;
    auto pending = std::make_shared<PendingRequest>();
    pending->kind = PendingRequest::Kind::kTalk;
    pending->build = [&](int& fd) {
      auto made = std::make_shared<CTalk>(server.local_port());
      const int result =
          made->Start(server.address(), server.port(), capture, play, server.login_id(), fd);
      fd = kNoSocket;  // taken over, closed on a failure
      if (result == 0) talk = std::move(made);
      return result;
    };
    const int result = server.RequestBackConnection(pending, CMD_REVERSE_TALK, nullptr, 0,
                                                    CNetServer::kBackConTalkWaitMs);
    if (result != 0) return result;
    if (!talk) return ERR_FAIL;
    *out = std::move(talk);
    return 0;
  }
  auto talk = std::make_shared<CTalk>(server.local_port());
  const int result = talk->Start(server.address(), server.port(), capture, play, server.login_id());
  if (result != 0) return result;
  *out = std::move(talk);
  return 0;
}

int TalkOpenByName(const char* host, u16 port, const char* user, const char* password, bool capture,
                   bool play, std::shared_ptr<CTalk>* out) {
  if (!host || ResolveHost(host) == 0) return ERR_PARAM;
  NetServerConfig config;
  config.host = host;
  config.port = port;
  auto server = MakeServer(config);
  int result = server->Connect(user, password);
  if (result != 0) return result;
  std::shared_ptr<CTalk> talk;
  result = TalkOpenOnServer(*server, capture, play, &talk);
  if (result != 0) {
    server->Close();
    return result;
  }
  talk->SetOwner(std::shared_ptr<void>(server.get(), [server](void*) { server->Close(); }));
  *out = std::move(talk);
  return 0;
}

int TalkOpen(void* server, int capture, void** out) {
  if (!out) return ERR_PARAM;
  return Servers().Call(server, [&](CNetServer& s) {
    return Guarded([&] {
      std::shared_ptr<CTalk> opened;
      const int result = TalkOpenOnServer(s, capture != 0, true, &opened);
      if (result != 0) return result;
      *out = Talks().Add(std::move(opened));
      return 0;
    });
  });
}

int TalkOpenEx(const char* host, u16 port, const char* user, const char* password, int capture,
               void** out) {
  if (!out || !host) return ERR_PARAM;
  return Guarded([&] {
    std::shared_ptr<CTalk> opened;
    const int result = TalkOpenByName(host, port, user, password, capture != 0, true, &opened);
    if (result != 0) return result;
    *out = Talks().Add(std::move(opened));
    return 0;
  });
}

int TalkClose(void* talk) {
  if (!talk) return ERR_PARAM;
  auto removed = Talks().Remove(talk);
  if (!removed) return ERR_POINTER;
  return Guarded([&] {
    removed->Close();
    return 0;
  });
}

}  // namespace vx::api
