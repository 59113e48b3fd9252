// The listening service of the device client. The listener core is shared with the relay
// library; what is this library's own is its backend: a client's login names one of this
// library's device connections, whose cached login data answer it, whose open stream links feed
// it, which carries its parameter requests to the device, and whose talk serves its talk. A
// device that dials in becomes a server handle of this library.
#include <string.h>

#include <cstring>
#include <memory>
#include <string>

#include "VexaNetClient.h"
#include "listen/back_con_listen.h"
#include "remote/remote_files.h"
#include "sdk_tables.h"
#include "server/library_state.h"
#include "vx/handle_table.h"
#include "listen/host_service.h"
#include "vx/memory.h"

using vx::CBackConListen;
using vx::CNetServer;
using vx::CTransInstance;
using vx::TransRequestInfo;
using vx::u8;
using vx::u16;
using vx::u32;
using vx::i32;

static_assert(sizeof(VEXANET_SERVICECONFIG) == sizeof(vx::ServiceConfig));
static_assert(offsetof(VEXANET_SERVICECONFIG, listen_port) ==
              offsetof(vx::ServiceConfig, listen_port));
// The host sees the shared record without its last field, the relay library's session handle.
static_assert(sizeof(VEXANET_TRANSREQUESTINFO) == offsetof(TransRequestInfo, trans_instance));
static_assert(offsetof(VEXANET_TRANSREQUESTINFO, server) == offsetof(TransRequestInfo, server));
static_assert(offsetof(VEXANET_TRANSREQUESTINFO, server_name) ==
              offsetof(TransRequestInfo, server_name));
static_assert(offsetof(VEXANET_TRANSREQUESTINFO, result) == offsetof(TransRequestInfo, result));
static_assert(offsetof(VEXANET_TRANSREQUESTINFO, login_id) == offsetof(TransRequestInfo, login_id));
static_assert(offsetof(VEXANET_TRANSREQUESTINFO, data) == offsetof(TransRequestInfo, data));
static_assert(offsetof(VEXANET_TRANSREQUESTINFO, value) == offsetof(TransRequestInfo, value));
static_assert(sizeof(void*) != 4 || sizeof(VEXANET_TRANSREQUESTINFO) == 240);

namespace {

constexpr std::size_t kLoginReplyBuffer = 2936;

std::string FieldText(const char* field, std::size_t size) {
  return std::string(vx::ReadText(field, size));
}

// The server with that name (or serial), as the caller's handle table holds it.
std::shared_ptr<CNetServer> FindServer(const char* key, std::size_t size, bool by_serial) {
  const std::string wanted = FieldText(key, size);
  if (wanted.empty()) return nullptr;
  void* handle = nullptr;
  {
    vx::MutexGuard guard(vx::Library().lists_lock);
    for (CNetServer* s : vx::Library().servers) {
      const std::string have = by_serial ? FieldText(s->device_info().serial, 48)
                                         : FieldText(s->name(), 32);
      if (have == wanted) {
        handle = s->handle();
        break;
      }
    }
  }
  return handle ? vx::sdk::Servers().Find(handle).object : nullptr;
}

// A session as its device connection sees it: the device's replies, messages and stream packets
// go to it, and it ends with the connection.
class RelayAdapter : public vx::RelayInstance {
 public:
  explicit RelayAdapter(std::weak_ptr<CTransInstance> session) : session_(std::move(session)) {}
  void SendCopy(u32 command, const void* payload, u32 length) override {
    auto session = session_.lock();
    if (!session || session->ended()) return;
    if (command == vx::CMD_PARAM) {
      // Answers go to the sessions that asked for that type.
      vx::ParamSubHeader sub;
      if (length < sizeof sub) return;
      std::memcpy(&sub, payload, sizeof sub);
      if (sub.type != session->param_type()) return;
    }
    // Through the client's bounded queue: the device's command thread never waits on a client,
    // and one that does not read its session connection is ended.
    session->QueueToClient(command, payload, length);
  }
  void FanOut(u32 channel, vx::FanPacket& packet) override {
    if (auto session = session_.lock()) session->FanOutPacket(channel, packet);
  }
  void DeleteChannels(u32 channel) override {
    if (auto session = session_.lock()) session->DeleteChannels(channel);
  }
  void End() override {
    if (auto session = session_.lock()) session->End();
  }

 private:
  std::weak_ptr<CTransInstance> session_;
};

class DeviceTalk : public vx::TalkPartner {
 public:
  DeviceTalk(std::shared_ptr<vx::CTalk> talk, std::function<void(const u8*, u32)> audio)
      : talk_(std::move(talk)), audio_(std::move(audio)) {
    talk_->SetDataCallback(&DeviceTalk::OnAudio, reinterpret_cast<std::uintptr_t>(this));
  }
  ~DeviceTalk() override {
    talk_->SetDataCallback(nullptr, 0);
    talk_->Close();
  }
  void Format(u8 (&format)[32]) const override { talk_->GetAudioFormat(format); }
  int SendPacket(const void* packet, u32 length) override { return talk_->Send(packet, length); }

 private:
  static void OnAudio(vx::CTalk*, const u8* body, u32 length, std::uintptr_t user) {
    reinterpret_cast<DeviceTalk*>(user)->audio_(body, length);
  }
  std::shared_ptr<vx::CTalk> talk_;
  std::function<void(const u8*, u32)> audio_;
};

class DevicePartner : public vx::SessionPartner {
 public:
  explicit DevicePartner(std::weak_ptr<CNetServer> server) : server_(std::move(server)) {}
  void SetAdapter(const vx::RelayInstance* adapter) { adapter_ = adapter; }

  void FillDevice(TransRequestInfo& info) const override {
    auto server = server_.lock();
    if (!server) return;
    info.server = server->handle();
    const vx::DeviceInfo& device = server->device_info();
    std::memcpy(info.device_ip, device.ip, sizeof info.device_ip);
    info.device_port = u16(device.data_port);
    std::memcpy(info.server_name, server->name(), sizeof info.server_name);
    std::memcpy(info.server_serial, device.serial, sizeof info.server_serial);
  }

  void Param(CTransInstance& session, const u8* body, u32 length, u32 value) override {
    vx::ParamSubHeader sub;
    std::memcpy(&sub, body, sizeof sub);
    auto server = server_.lock();
    if (!server) return session.SendParamRefusal(sub);
    TransRequestInfo info;
    session.FillRequest(info, vx::CMD_PARAM);
    info.param_type = sub.type;
    info.channel = i32(sub.channel);
    info.value = value;
    if (length > sizeof sub) {
      info.data = const_cast<u8*>(body + sizeof sub);
      info.data_length = length - u32(sizeof sub);
    }
    if (session.listener().CallHost(info) != 0) return session.SendParamRefusal(sub);
    // The device answers on the command connection, which copies it to the sessions asking.
    server->SendCommand(vx::CMD_PARAM, body, length, 0);
  }

  std::unique_ptr<vx::TalkPartner> OpenTalk(std::function<void(const u8*, u32)> audio) override {
    auto server = server_.lock();
    if (!server) return nullptr;
    std::shared_ptr<vx::CTalk> talk;
    if (vx::api::TalkOpenOnServer(*server, false, false, &talk) != 0) return nullptr;
    return std::make_unique<DeviceTalk>(std::move(talk), std::move(audio));
  }

  std::unique_ptr<vx::FilePartner> OpenFile(u32 kind, const char* name,
                                            vx::ClientSink raw) override {
    auto server = server_.lock();
    if (!server) return nullptr;
    return vx::sdk::OpenRelayFile(*server, kind, name, std::move(raw));
  }

  void SessionEnded(CTransInstance&) override {
    if (auto server = server_.lock()) server->DetachRelayInstance(adapter_);
  }

 private:
  std::weak_ptr<CNetServer> server_;
  const vx::RelayInstance* adapter_ = nullptr;
};

class DeviceBackend : public vx::ListenBackend {
 public:
  bool Login(CTransInstance& session, TransRequestInfo& info, u32 login_value,
             std::vector<u8>* reply, u32* channels) override {
    if (session.listener().CallHost(info) != 0) return false;
    if (login_value > vx::kLoginBySerial) return false;
    auto server = FindServer(info.server_name, sizeof info.server_name,
                             login_value == vx::kLoginBySerial);
    if (!server || !server->logged_in() || server->lost()) return false;
    reply->resize(kLoginReplyBuffer);
    u32 size = kLoginReplyBuffer;
    if (!server->BuildLoginReply(reply->data(), &size)) return false;
    reply->resize(size);
    *channels = server->device_info().channel_count;
    auto partner = std::make_unique<DevicePartner>(server);
    auto adapter = std::make_shared<RelayAdapter>(session.weak_from_this());
    partner->SetAdapter(adapter.get());
    session.SetPartner(std::move(partner));
    server->AttachRelayInstance(std::move(adapter));
    return true;
  }

  bool AttachDevice(CBackConListen& service, int fd, u32 peer, TransRequestInfo& info,
                    bool by_serial) override {
    return vx::api::AdoptDialledInServer(service, fd, peer, info, by_serial);
  }
};

DeviceBackend& Backend() {
  static DeviceBackend backend;
  return backend;
}

using ServiceEntry = vx::HostService<VEXANET_SERVICECALLBACK, VEXANET_TRANSREQUESTINFO>;

vx::HandleTable<ServiceEntry>& Services() {
  static vx::HandleTable<ServiceEntry> services;
  return services;
}

int RelayHubInfo(VEXANET_HANDLE service, const char* key, VEXANET_DEVICEINFO* info,
                 bool by_serial) {
  if (!service || !info || !key) return vx::ERR_PARAM;
  if (!Services().Find(service)) return vx::ERR_POINTER;
  if (!vx::IsReadable(info, sizeof *info)) return vx::ERR_POINTER;
  auto server = FindServer(key, by_serial ? 48 : 32, by_serial);
  if (!server) return vx::ERR_NOT_FOUND;
  return server->GetServerInfo(info);
}

}  // namespace

namespace vx::sdk {

namespace {

// A relayed client's file: a source opened on the device, whose replies (the open's and each
// read's) go to the client whole; the client's reads and close go to the device unchanged.
class RelayFile : public FilePartner {
 public:
  RelayFile(std::unique_ptr<CRemoteFileSource> source, ClientSink raw)
      : source_(std::move(source)), raw_(std::move(raw)) {
    source_->SetRawCallback(&RelayFile::Raw, reinterpret_cast<uintptr_t>(this));
  }
  ~RelayFile() override { source_->Close(); }
  int Open() {
    const int result = source_->Open();
    return result != 0 ? result : source_->StartReceive();
  }
  int SendPacket(const void* packet, u32 length) override { return source_->Send(packet, length); }

 private:
  static void Raw(const u8* packet, u32 length, u32, uintptr_t user) {
    reinterpret_cast<RelayFile*>(user)->raw_(packet, length);
  }
  std::unique_ptr<CRemoteFileSource> source_;
  ClientSink raw_;
};

}  // namespace

std::unique_ptr<FilePartner> OpenRelayFile(CNetServer& server, u32 kind, const char* name,
                                           ClientSink raw) {
  std::unique_ptr<CRemoteFileSource> source;
  int result = ERR_PARAM;
  if (kind == kFileRecord) {
    std::unique_ptr<vx::CServerRecData> record;
    result = vx::OpenRemoteRecFile(server, name, &record);
    source = std::move(record);
  } else if (kind == kFileJpeg) {
    std::unique_ptr<vx::CServerJpgData> jpeg;
    result = vx::OpenRemoteJpgFile(server, name, &jpeg);
    source = std::move(jpeg);
  }
  if (result != 0 || !source) return nullptr;
  auto file = std::make_unique<RelayFile>(std::move(source), std::move(raw));
  if (file->Open() != 0) return nullptr;
  return file;
}

}  // namespace vx::sdk

extern "C" {

VEXANET_API VEXANET_StartService(const VEXANET_SERVICECONFIG* config,
                                 VEXANET_SERVICECALLBACK callback, void* user,
                                 VEXANET_HANDLE* service) {
  // An unreadable place is -3 and every start failure -7 here.
  return vx::StartHostService(Services(), Backend(), config, callback, user,
                              reinterpret_cast<void**>(service),
                              {vx::ERR_POINTER, sizeof(u32), false, vx::ERR_SOCKET});
}

VEXANET_API VEXANET_StopService(VEXANET_HANDLE service) {
  if (!service) return vx::ERR_PARAM;
  auto found = Services().Find(service);
  if (!found) return vx::ERR_POINTER;
  // Stopping waits for the threads that call the host.
  if (found->listener->InCallback()) return vx::ERR_FAIL;
  if (!Services().Remove(service)) return vx::ERR_POINTER;
  found->listener->Stop();
  return 0;
}

VEXANET_API VEXANET_GetRelayHubInfo(VEXANET_HANDLE service, const char* name,
                                    VEXANET_DEVICEINFO* info) {
  return RelayHubInfo(service, name, info, false);
}

VEXANET_API VEXANET_GetRelayHubInfoSerial(VEXANET_HANDLE service, const char* serial,
                                          VEXANET_DEVICEINFO* info) {
  return RelayHubInfo(service, serial, info, true);
}

}  // extern "C"
