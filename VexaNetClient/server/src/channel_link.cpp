/*
 * Gives stream links a guarded path to the server that carries them, and opens new links. Calls
 * from a link go through a host object that holds a shared lock while it uses the server pointer.
 * Detaching takes the lock exclusively and clears the pointer, after which the calls give fallback
 * answers or do nothing. Opening either connects out or asks a device that dialled in to connect
 * back, then wraps the link with its host and hands it to the server.
 */
#include "server/channel_link.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace vx {

void ServerChannelHost::Detach() {
  // Waits for forwarded calls still inside the server, so none uses it once this returns. Calling
  // it from within such a call would deadlock.
  std::unique_lock hold(mutex_);
  server_ = nullptr;
}

void DetachChannelHost(const std::shared_ptr<ServerChannelHost>& host) {
  if (host) host->Detach();
}

u32 ServerChannelHost::DeviceAddress() const {
  std::shared_lock hold(mutex_);
  return server_ ? server_->address() : 0;
}

u16 ServerChannelHost::CommandPort() const {
  std::shared_lock hold(mutex_);
  return server_ ? server_->port() : 0;
}

u16 ServerChannelHost::LocalPort() const {
  std::shared_lock hold(mutex_);
  return server_ ? server_->local_port() : 0;
}

u32 ServerChannelHost::LoginId() const {
  std::shared_lock hold(mutex_);
  return server_ ? server_->login_id() : 0;
}

u32 ServerChannelHost::ChannelCount() const {
  std::shared_lock hold(mutex_);
  return server_ ? server_->device_info().channel_count : 0;
}

bool ServerChannelHost::MulticastGroup(u32* group, u16* data_port) const {
  std::shared_lock hold(mutex_);
  if (!server_) return false;
  const NetworkBlock network = server_->network();
  // One byte more than the field, so the text is terminated even when the address fills it.
  char text[sizeof network.multicast_group + 1] = {};
  std::memcpy(text, network.multicast_group, sizeof network.multicast_group);
  in_addr address{};
  if (inet_pton(AF_INET, text, &address) != 1) return false;
  *group = address.s_addr;
  *data_port = network.data_port;
  return true;
}

AvFormat ServerChannelHost::ChannelFormat(u32 channel, u32 stream) const {
  std::shared_lock hold(mutex_);
  AvFormat format{};
  // Without a server the caller gets the value-initialised format.
  if (server_) server_->GetAVInfo(channel, stream, &format);
  return format;
}

void ServerChannelHost::SetChannelFormat(u32 channel, u32 stream, const AvFormat& format) {
  std::shared_lock hold(mutex_);
  if (server_) server_->SetChannelFormat(channel, stream, format);
}

int ServerChannelHost::SendCommand(u32 command, const void* payload, u32 length, u32 value) {
  std::shared_lock hold(mutex_);
  return server_ ? server_->SendCommand(command, payload, length, value) : -1;
}

void ServerChannelHost::PostServerMessage(u32 code, const void* data, u32 length, u32 value) {
  std::shared_lock hold(mutex_);
  if (server_) server_->PostServerMessage(code, data, length, value);
}

const EngineProfile* ServerChannelHost::PlayerProfile() const {
  std::shared_lock hold(mutex_);
  return server_ ? server_->player_profile() : nullptr;
}

bool ServerChannelHost::LinkMagicChecked() const {
  std::shared_lock hold(mutex_);
  return server_ ? server_->link_magic_checked() : true;
}

void ServerChannelHost::RelayPacket(u32 channel, const StreamLinkHead* packet, u32 length) {
  std::shared_lock hold(mutex_);
  if (server_) server_->RelayPacket(channel, reinterpret_cast<const u8*>(packet), length);
}

void ServerChannelHost::DropRelayChannels(u32 channel) {
  std::shared_lock hold(mutex_);
  if (server_) server_->DropRelayChannels(channel);
}

void ServerChannelHost::RemoveLink(const ServerLink* link) {
  std::shared_lock hold(mutex_);
  if (server_) server_->RemoveLink(link);
}

// The link was built on a reference to the host, so it must be gone before host_ is let go.
ChannelLink::~ChannelLink() {
  // The link's own close comes first: it stops the receive thread and tells the device.
  link_.reset();
}

int CNetServer::OpenChannel(u32 channel, const ChannelOpenRequest& request,
                            std::shared_ptr<ChannelLink>* out) {
  if (!out) return ERR_PARAM;
  out->reset();
  std::shared_ptr<ServerChannelHost> host;
  {
    // Test and creation share the lock, so two opens at once get the same host; the local copy
    // keeps it alive during the open.
    MutexGuard guard(links_mutex_);
    if (!channel_host_) channel_host_ = std::make_shared<ServerChannelHost>(this);
    host = channel_host_;
  }
  std::unique_ptr<CNetChannel> link;
  if (attached_) {
    // The device dialled in: it is asked to connect back, and the link is a TCP link on that
    // connection whatever the transport asked for.
    if (channel >= host->ChannelCount()) return ERR_PARAM;
    if (request.transport > kTransportMulticast) return ERR_PARAM;
    auto pending = std::make_shared<PendingRequest>();
    pending->kind = PendingRequest::Kind::kChannel;
    pending->channel = channel;
    pending->stream = request.stream;
    // Captures this call's locals by reference, so it may run only while this call is waiting.
    pending->build = [&](int& fd) {
      auto tcp = std::make_unique<CTcpChannel>(*host, channel, request.stream, request.flags);
      tcp->AdoptSocket(fd);
      // The link has the socket from here on, even if Open fails; clearing fd tells the caller not
      // to use it.
      fd = kNoSocket;
      tcp->SetAvFormat(host->ChannelFormat(channel, request.stream));
      if (!tcp->Open(request.window, request.view != 0, request.buffer_count, true)) return ERR_FAIL;
      link = std::move(tcp);
      return 0;
    };
    const StreamRequest ask{login_id_, request.transport, request.stream, channel, 0};
    const int result = RequestBackConnection(pending, CMD_REVERSE_OPEN_CHANNEL, &ask, sizeof ask,
                                             kBackConWaitMs);
    if (result != 0) return result;
    // A zero result alone does not show that build made a link, and a null one must not be
    // wrapped.
    if (!link) return ERR_FAIL;
  } else {
    CSocketBase* mine = nullptr;
    // Called with the link's socket when its open starts and with null when it ends; mine
    // remembers which entry to erase.
    auto watch = [&](CSocketBase* opening) {
      MutexGuard guard(opening_mutex_);
      if (opening) {
        mine = opening;
        opening_.push_back(opening);
        // Tested under the lock that guards the list: an open registered before a cancel is found
        // there, and one registered after it is stopped here.
        if (opens_cancelled_) opening->StopConnect();
      } else {
        opening_.erase(std::remove(opening_.begin(), opening_.end(), mine), opening_.end());
      }
    };
    // The vx:: is needed, since the member of the same name hides the free function.
    if (int result = vx::OpenChannel(*host, channel, request, &link, watch); result != 0)
      return result;
  }
  auto carried = std::make_shared<ChannelLink>(host, std::move(link));
  AddLink(carried);
  *out = std::move(carried);
  return 0;
}

}  // namespace vx
