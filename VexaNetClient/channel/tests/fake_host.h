// A device connection that keeps what its links tell it, for the link room's tests.
#pragma once

#include <vector>

#include "channel/stream_link.h"

namespace vx::test {

// Answers with fixed values and records formats, command codes and message codes in order of
// arrival, without their payloads. The vectors have no lock, so a test must not read them while a
// link's thread may still add to them.
class FakeHost : public ChannelHost {
 public:
  u32 DeviceAddress() const override { return 0x0100007F; }
  u16 CommandPort() const override { return 1; }
  u16 LocalPort() const override { return 0; }
  u32 LoginId() const override { return 7; }
  u32 ChannelCount() const override { return 4; }
  bool MulticastGroup(u32*, u16*) const override { return false; }
  AvFormat ChannelFormat(u32, u32) const override { return {}; }
  void SetChannelFormat(u32, u32, const AvFormat& f) override { formats.push_back(f); }
  int SendCommand(u32 command, const void*, u32 length, u32) override {
    commands.push_back(command);
    return int(20 + length);
  }
  void PostServerMessage(u32 code, const void*, u32, u32) override { messages.push_back(code); }
  std::vector<AvFormat> formats;
  std::vector<u32> commands, messages;
};

}  // namespace vx::test
