/*
 * Fills a login request's text fields, decodes a device's reply into LoginData, and turns
 * LoginData into a DeviceInfo or back into a reply packet. Lengths from the device are checked
 * once, in DecodeLoginReply; the two functions after it work on the copy it filled. The rebuilt
 * packet holds the blocks in the order decoding takes them: device, network, then the channels'
 * formats.
 */
#include "protocol/login.h"

#include <cstring>

#include "protocol/packet.h"

namespace vx {

LoginRequest MakeLoginRequest(const char* user, const char* password, const char* server) {
  LoginRequest r;
  CopyText(r.user, sizeof r.user, user);
  CopyText(r.password, sizeof r.password, password);
  CopyText(r.server, sizeof r.server, server);
  return r;
}

int DecodeLoginReply(const void* payload, std::size_t length, LoginData* out) {
  if (!payload || length < kLoginReplyFixed) return ERR_NO_REPLY;
  const u8* p = static_cast<const u8*>(payload);
  DeviceBlock device;
  // Copied out before use, since payload is raw bytes with no promise of alignment.
  std::memcpy(&device, p, sizeof device);
  // The format table holds 32 channels; a larger count cannot be kept.
  if (device.channel_count > kMaxChannels || length < LoginReplyLength(device.channel_count))
    return ERR_NO_REPLY;
  // From here nothing can fail, so a refused reply leaves *out untouched.
  out->device = device;
  std::memcpy(&out->network, p + sizeof device, sizeof out->network);
  // Channels past the count read as zeros rather than as an earlier login's formats.
  std::memset(out->formats, 0, sizeof out->formats);
  std::memcpy(out->formats, p + kLoginReplyFixed, kFormatsPerChannel * device.channel_count);
  out->channels = device.channel_count;
  return 0;
}

DeviceInfo ComposeDeviceInfo(const LoginData& data, u32 address) {
  const DeviceBlock& d = data.device;
  DeviceInfo info{};
  info.size = sizeof info;
  info.device_type = d.device_type;
  info.address = address;
  std::memcpy(info.ip, data.network.ip, sizeof info.ip);
  info.data_port = data.network.data_port;
  info.channel_count = d.channel_count;
  info.alarm_inputs = d.alarm_inputs;
  info.alarm_outputs = d.alarm_outputs;
  std::memcpy(info.name, d.name, sizeof info.name);
  std::memcpy(info.serial, d.serial, sizeof info.serial);
  info.version1 = d.version1;
  info.version2 = d.version2;
  info.build_date = d.build_date;
  info.word96 = d.word96;
  info.word100 = d.word100;
  info.word104 = d.word104;
  info.port_count1 = d.port_count1;
  info.port_count2 = d.port_count2;
  info.word128 = d.word128;
  return info;
}

int BuildLoginReplyPacket(const LoginData& data, void* buffer, u32* size) {
  if (!buffer || !size) return 0;
  const u32 channels = data.channels <= kMaxChannels ? data.channels : kMaxChannels;
  const u32 length = static_cast<u32>(LoginReplyLength(channels));
  // Three channels need 20 + 356 + 3 x 80 = 616 bytes. A smaller buffer gets nothing written and
  // *size keeps the caller's value.
  if (*size < kHeaderSize + length) return 0;
  u8* p = static_cast<u8*>(buffer);
  const PacketHeader header = MakeHeader(CMD_LOGIN, length, 0);
  std::memcpy(p, &header, kHeaderSize);
  std::memcpy(p + kHeaderSize, &data.device, sizeof data.device);
  std::memcpy(p + kHeaderSize + sizeof data.device, &data.network, sizeof data.network);
  std::memcpy(p + kHeaderSize + kLoginReplyFixed, data.formats, kFormatsPerChannel * channels);
  *size = kHeaderSize + length;
  return 1;
}

}  // namespace vx
