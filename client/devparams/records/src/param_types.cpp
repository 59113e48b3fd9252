/*
 * Holds the table of parameter codes and answers questions about a code from it. FindParamType is
 * the one search over the table. ParamSize and DescribeSet both go through it, so a code counts as
 * known only once it has a row here. The table is constant, so lookups share no changing state and
 * need no order of calls.
 */
#include "devparams/param_types.h"

#include <cstdio>

#include "devparams/records.h"

namespace devparams {

namespace {
constexpr Addressed D = Addressed::kDevice, C = Addressed::kChannel, I = Addressed::kInput,
                    O = Addressed::kOutput, P = Addressed::kPort;
}  // namespace

// Columns are the code that reads, the code that writes, the size in bytes, a label, what the
// request is addressed to, and whether the content is secret. kNoCode marks a direction that does
// not exist. A size of 0 is a command without data, such as reboot. A new record that carries a
// password needs true in the last column, or DescribeSet prints its bytes. The bound of 45 has to
// grow with the rows.
const std::array<ParamType, 45> kParamTypes = {{
    {0x10002, 0x10001, sizeof(ParamWord), "video standard", D, false},
    {0x1007A, 0x10079, sizeof(DeviceBlock), "DeviceBlock", D, false},
    {0x100DE, 0x100DD, sizeof(DeviceTimeRecord), "DeviceTimeRecord", D, false},
    {0x100E0, 0x100DF, sizeof(NtpRecord), "NtpRecord", D, false},
    {0x10066, 0x10065, sizeof(NetworkBlock), "NetworkBlock", D, false},
    {0x100B6, 0x100B5, sizeof(PppoeRecord), "PppoeRecord", D, true},
    {0x100B8, 0x100B7, sizeof(DdnsRecord), "DdnsRecord", D, true},
    {0x100A2, 0x100A1, sizeof(FtpRecord), "FtpRecord", D, true},
    {0x100A4, 0x100A3, sizeof(TftpRecord), "TftpRecord", D, false},
    {0x100A6, 0x100A5, sizeof(EmailRecord), "EmailRecord", D, true},
    {0x10068, 0x10067, sizeof(CenterModeRecord), "CenterModeRecord", D, false},
    {0x1006E, 0x1006D, sizeof(P2pRecord), "P2pRecord", D, true},
    {0x101FD, 0x101FC, sizeof(Mobile3gRecord), "Mobile3gRecord", D, true},
    {0x1006A, 0x10069, sizeof(WifiRecord), "WifiRecord", D, true},
    {0x100CA, 0x100C9, sizeof(DeviceUserTable), "DeviceUserTable", D, true},
    {20107, kNoCode, sizeof(StorageInfoRecord), "StorageInfoRecord", D, false},
    {kNoCode, 20206, sizeof(FormatRequest), "FormatRequest", D, false},
    {20101, 20201, sizeof(RecordOptionRecord), "RecordOptionRecord", D, false},
    {kNoCode, 20202, sizeof(ManualRecordRequest), "ManualRecordRequest", C, false},
    {20103, 20203, sizeof(RecordScheduleRecord), "RecordScheduleRecord", C, false},
    {0x1011F, 0x1011E, sizeof(PtzChannelRecord), "PtzChannelRecord", C, false},
    {0x10121, 0x10120, sizeof(SerialPortRecord), "SerialPortRecord (RS-485)", P, false},
    {0x10125, 0x10124, sizeof(SerialPortRecord), "SerialPortRecord (RS-232)", P, false},
    {0x1011B, kNoCode, sizeof(PtzProtocolList), "PtzProtocolList", D, false},
    {0x1003F, 0x1003E, sizeof(AlarmLinkRecord), "AlarmLinkRecord (motion)", C, false},
    {0x1000C, 0x1000B, sizeof(MotionAreaRecord), "MotionAreaRecord", C, false},
    {0x10041, 0x10040, sizeof(ProbeAlarmRecord), "ProbeAlarmRecord", I, false},
    {0x10054, 0x10053, sizeof(AlarmOutputRecord), "AlarmOutputRecord", O, false},
    {0x101FF, 0x101FE, sizeof(SnapScheduleRecord), "SnapScheduleRecord", C, false},
    {0x10010, 0x1000F, sizeof(ChannelNameRecord), "ChannelNameRecord", C, false},
    {0x1000A, 0x10009, sizeof(VideoEncodeRecord), "VideoEncodeRecord", C, false},
    {0x1001A, 0x10019, sizeof(AudioEncodeRecord), "AudioEncodeRecord", C, false},
    {0x10135, 0x10134, sizeof(ParamWord), "audio input", C, false},
    {0x10131, 0x10130, sizeof(ParamWord), "flip", C, false},
    {0x10133, 0x10132, sizeof(ParamWord), "mirror", C, false},
    {0x10137, 0x10136, sizeof(ParamWord), "mains frequency", C, false},
    {0x1003D, 0x1003C, sizeof(AlarmLinkRecord), "AlarmLinkRecord (video loss)", C, false},
    {0x10004, 0x10003, sizeof(PictureParamRecord), "PictureParamRecord", C, false},
    {kNoCode, 0x1012F, 0, "picture defaults", C, false},
    {0x10029, 0x10028, sizeof(OsdRecord), "OsdRecord", C, false},
    {0x1002D, 0x1002C, sizeof(LogoRecord), "LogoRecord", C, false},
    {0x1002B, 0x1002A, sizeof(CoverAreaRecord), "CoverAreaRecord", C, false},
    {kNoCode, kSaveParams, 0, "save parameters", D, false},
    {kNoCode, kFactoryDefaults, 0, "factory defaults", D, false},
    {kNoCode, kReboot, 0, "reboot", D, false},
}};

// Returns the first row with the code in either direction, as a pointer into the static table that
// stays valid and must not be freed.
const ParamType* FindParamType(vx::u32 code) {
  // Without this check kNoCode would match the first one-way row, StorageInfoRecord, and pass for
  // a real parameter.
  if (code == kNoCode) return nullptr;
  for (const ParamType& t : kParamTypes)
    if (t.get == code || t.set == code) return &t;
  return nullptr;
}

// Gives -1 for an unknown code, which differs from the 0 of a command that carries no data.
int ParamSize(vx::u32 code) {
  const ParamType* t = FindParamType(code);
  return t ? t->size : -1;
}

// Builds one line of text for a write. For example, code 0x10130 on channel 2 with the bytes 01 00
// 00 00 gives "set 0x10130 ch 2 size 4 01000000". The caller must supply size readable bytes,
// because the size in the table is not compared here.
std::string DescribeSet(vx::u32 code, int channel, const void* data, int size) {
  char head[64];
  std::snprintf(head, sizeof head, "set 0x%X ch %d size %d", code, channel, size);
  std::string line = head;
  const ParamType* t = FindParamType(code);
  // An unknown code is handled like a secret one, since nothing tells whether its bytes may be
  // shown. The line then ends after the size.
  if (t == nullptr || t->secret || data == nullptr || size <= 0) return line;
  line += " ";
  const auto* p = static_cast<const vx::u8*>(data);
  for (int i = 0; i < size; ++i) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", p[i]);
    line += hex;
  }
  return line;
}

}  // namespace devparams
