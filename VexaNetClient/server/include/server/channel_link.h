// A stream link as the server carries it: closed with the server, and kept from reaching a
// server that has gone.
#pragma once

#include <memory>
#include <shared_mutex>

#include "channel/net_channel.h"
#include "server/net_server.h"

namespace vx {

// The server as its stream links see it. Links hold it by shared ownership; once the server
// has gone it answers as a server without a connection.
class ServerChannelHost : public ChannelHost {
 public:
  explicit ServerChannelHost(CNetServer* server) : server_(server) {}
  void Detach();

  u32 DeviceAddress() const override;
  u16 CommandPort() const override;
  u16 LocalPort() const override;
  u32 LoginId() const override;
  u32 ChannelCount() const override;
  bool MulticastGroup(u32* group, u16* data_port) const override;
  AvFormat ChannelFormat(u32 channel, u32 stream) const override;
  void SetChannelFormat(u32 channel, u32 stream, const AvFormat& format) override;
  int SendCommand(u32 command, const void* payload, u32 length, u32 value) override;
  void PostServerMessage(u32 code, const void* data, u32 length, u32 value) override;
  const EngineProfile* PlayerProfile() const override;
  bool LinkMagicChecked() const override;
  void RelayPacket(u32 channel, const StreamLinkHead* packet, u32 length) override;
  void DropRelayChannels(u32 channel) override;
  // The server stops carrying the link (its handle was closed).
  void RemoveLink(const ServerLink* link);

 private:
  mutable std::shared_mutex mutex_;  // shared by calls, exclusive for Detach
  CNetServer* server_;
};

void DetachChannelHost(const std::shared_ptr<ServerChannelHost>& host);

class ChannelLink : public ServerLink {
 public:
  ChannelLink(std::shared_ptr<ServerChannelHost> host, std::unique_ptr<CNetChannel> link)
      : host_(std::move(host)), link_(std::move(link)) {}
  ~ChannelLink() override;
  void CloseLink() override { link_->Close(); }
  bool IsLinkThread() const override { return link_->IsReceiveThread(); }
  // The server lets go of the link; it is closed when the last holder lets go.
  void Release() { host_->RemoveLink(this); }
  CNetChannel& link() { return *link_; }

 private:
  std::shared_ptr<ServerChannelHost> host_;
  std::unique_ptr<CNetChannel> link_;
};

}  // namespace vx
