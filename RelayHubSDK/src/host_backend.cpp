#include "host_backend.h"

#include <string.h>

#include <cstring>

#include "api/client_api.h"
#include "profile/record_client_profile.h"
#include "vx/trace.h"

namespace vx::relay {

HandleTable<SessionSlot>& Sessions() {
  static HandleTable<SessionSlot> sessions;
  return sessions;
}

std::shared_ptr<CTransInstance> FindSession(void* handle, int* error) {
  auto found = Sessions().Find(handle);
  if (!found) {
    *error = found.error;
    return nullptr;
  }
  auto session = found->session.lock();
  if (!session || session->ended()) {
    *error = ERR_POINTER;
    return nullptr;
  }
  *error = 0;
  return session;
}

namespace {

// The host offers no talk: the client hears PCM 8000 Hz mono 16-bit both ways, and what it
// sends goes nowhere.
class SilentTalk : public TalkPartner {
 public:
  void Format(u8 (&format)[32]) const override {
    // Format tag (1 PCM), channels, bits, rate: from the client, then to it.
    const u32 words[8] = {1, 1, 16, 8000, 1, 1, 16, 8000};
    std::memcpy(format, words, sizeof words);
  }
  int SendPacket(const void*, u32) override { return 0; }
  bool CloseOnLongBody() const override { return true; }
};

class HostPartner : public SessionPartner {
 public:
  HostPartner(const DeviceInfo& device, const TransRequestInfo& login, void* handle)
      : device_(device), handle_(handle) {
    std::memcpy(name_, login.server_name, sizeof name_);
    std::memcpy(user_, login.user_name, sizeof user_);
  }

  void FillDevice(TransRequestInfo& info) const override {
    std::memcpy(info.device_ip, device_.ip, sizeof info.device_ip);
    info.device_ip[sizeof info.device_ip - 1] = 0;
    info.device_port = u16(device_.data_port);
    std::memcpy(info.server_serial, device_.serial, sizeof info.server_serial);
    info.server_serial[sizeof info.server_serial - 1] = 0;
    std::memcpy(info.server_name, name_, sizeof info.server_name);
    // Every request names the login's user, so the host can check its rights.
    std::memcpy(info.user_name, user_, sizeof info.user_name);
    info.trans_instance = handle_;
  }

  void Param(CTransInstance& session, const u8* body, u32 length, u32 value) override {
    ParamSubHeader sub;
    std::memcpy(&sub, body, sizeof sub);
    // The reply buffer bounds what a get may ask for.
    if (value > kParamReplyBuffer) return session.SendParamRefusal(sub);
    TransRequestInfo info;
    session.FillRequest(info, CMD_PARAM);
    info.param_type = sub.type;
    info.channel = i32(sub.channel);
    info.value = value;
    if (length > sizeof sub) {
      info.data = const_cast<u8*>(body + sizeof sub);
      info.data_length = length - u32(sizeof sub);
    }
    const bool get = info.data_length != value;
    if (get) {
      if (reply_.size() != kParamReplyBuffer) reply_.assign(kParamReplyBuffer, 0);
      info.data = reply_.data();
    }
    if (session.listener().CallHost(info) != 0 || info.value > kParamReplyBuffer)
      return session.SendParamRefusal(sub);
    if (info.data_length != info.value) {
      std::vector<u8> answer(sizeof sub + info.value);
      const ParamSubHeader head{info.value, sub.type, 0, 0};
      std::memcpy(answer.data(), &head, sizeof head);
      // A set the host turned into an answer has no reply buffer behind it: zeros.
      if (get && info.value) std::memcpy(answer.data() + sizeof head, reply_.data(), info.value);
      session.SendToClient(CMD_PARAM, answer.data(), u32(answer.size()));
    } else {
      const ParamSubHeader head{0, sub.type, 0, 0};
      session.SendToClient(CMD_PARAM, &head, sizeof head);
    }
  }

  std::unique_ptr<TalkPartner> OpenTalk(std::function<void(const u8*, u32)>) override {
    return std::make_unique<SilentTalk>();
  }
  // The relay service holds no files: a file connection is closed at once.
  std::unique_ptr<FilePartner> OpenFile(u32, const char*, ClientSink) override { return nullptr; }

  void SessionEnded(CTransInstance&) override { Sessions().Remove(handle_); }

 private:
  DeviceInfo device_;
  char name_[32];
  char user_[32];
  void* handle_;
  std::vector<u8> reply_;  // the get buffer; only the session thread asks
};

}  // namespace

bool HostBackend::Login(CTransInstance& session, TransRequestInfo& info, u32 /*login_value*/,
                        std::vector<u8>* reply, u32* channels) {
  auto slot = std::make_shared<SessionSlot>();
  slot->session = session.weak_from_this();
  void* handle = Sessions().Add(slot);
  // Until the login is through, the partner knows no device; the session's end removes the
  // handle whatever happens.
  session.SetPartner(std::make_unique<HostPartner>(DeviceInfo{}, info, handle));
  info.trans_instance = handle;

  DeviceInfo device{};
  device.size = sizeof device;
  info.data = &device;
  info.data_length = sizeof device;
  if (session.listener().CallHost(info) != 0) return false;
  if (device.channel_count > kMaxChannels) {
    TraceWrite("relay: login refused, the host's device has %u channels", device.channel_count);
    return false;
  }
  session.SetPartner(std::make_unique<HostPartner>(device, info, handle));
  session.ReservePorts(device.channel_count);

  reply->assign(kHeaderSize + kLoginReplyArea, 0);
  info.command = EVT_GET_LOGIN_REPLY;
  info.data = reply->data() + kHeaderSize;
  info.data_length = kLoginReplyArea;
  const int result = session.listener().CallHost(info);
  info.data = nullptr;
  const u32 length = info.data_length;
  const u32 least = kLoginReplyFixed + kFormatsPerChannel * device.channel_count;
  if (result != 0) return false;
  if (length < least || length > kLoginReplyArea) {
    TraceWrite("relay: login refused, the host's reply of %u bytes (%u channels)", length,
               device.channel_count);
    return false;
  }
  const PacketHeader header = MakeHeader(CMD_LOGIN, length, 0);
  std::memcpy(reply->data(), &header, sizeof header);
  reply->resize(kHeaderSize + length);
  *channels = device.channel_count;
  return true;
}

bool HostBackend::AttachDevice(CBackConListen& service, int fd, u32 peer, TransRequestInfo& info,
                               bool by_serial) {
  return api::AdoptDialledInServer(service, fd, peer, info, by_serial);
}

HostBackend& Backend() {
  static HostBackend backend;
  return backend;
}

}  // namespace vx::relay

// This library's build of the device client: the record client's engine (every decoder and
// codec, the frame user value in the draw callback), and stream heads checked by their length
// only. Here, so that whatever links the backend has the build its servers are made with.
const vx::api::ClientBuild& vx::api::ThisBuild() {
  static const ClientBuild build{&RecordClientProfile(), false};
  return build;
}
