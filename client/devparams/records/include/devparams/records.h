// The device parameter records the settings sheet exchanges with devices of the device family:
// fixed-size little-endian blocks, byte for byte in the 32-bit layout. Text fields are
// zero-padded narrow strings of their field's size (CP936 or the narrow code page, as each field
// says). Bytes a page does not show travel back exactly as they were read.
#pragma once

#include <cstddef>

#include "VexaNetClient.h"
#include "devices/store_records.h"
#include "vx/types.h"

namespace devparams {

using vx::i16;
using vx::i32;
using vx::u16;
using vx::u32;
using vx::u8;
using devices::ScheduleRow;

// The device library's information record, as the library fills it.
using DeviceInfo = VEXANET_DEVICEINFO;
inline constexpr int kDeviceInfoSize = 156;
static_assert(sizeof(DeviceInfo) == kDeviceInfoSize);

#pragma pack(push, 1)

// One u32 (video standard, audio input, flip, mirror, mains frequency).
struct ParamWord {
  u32 value;
};

// Device information (0x1007A / 0x10079); it also heads the login and search replies.
struct DeviceBlock {
  char name[32];     // CP936
  char serial[48];   // CP936
  u32 language;      // a Windows language id
  u32 version1, version2;  // high and low halves: four version numbers
  u32 build_date;    // year << 16 | month << 8 | day
  u32 device_words[3];
  u32 channel_count;
  u8 unused112[8];
  u8 kind, alarm_inputs, alarm_outputs, rs232_ports, rs485_ports;
  u8 unused125[3];
  u32 device_word;
  u8 unused132[124];
};

// The device clock (0x100DE / 0x100DD), device local time; weekday 1 Sunday .. 7 Saturday.
struct DeviceTimeRecord {
  u32 year, month, weekday, day, hour, minute, second;
};

// NTP and time zone (0x100E0 / 0x100DF).
struct NtpRecord {
  u32 ntp_on;
  char server[128];  // narrow code page
  i32 zone_code;     // whole hours east of UTC plus 13 (1 .. 25)
  i32 zone_index;    // the zone's place in the page's sorted list
};

// Network block (0x10066 / 0x10065); also the second part of the login reply.
struct NetworkBlock {
  u32 dhcp;
  char ip[16], mask[16], gateway[16], dns[16], multicast[16];
  u16 data_port, multicast_port, web_port;
  u8 mac[6];
  u8 unused96[4];
};

struct PppoeRecord {
  u32 on;
  char user[32];
  char password[32];
  u8 unused68[4];
};

struct DdnsRecord {
  u32 on;
  char domain[128];
  char user[32];
  char password[32];
  char server[32];
  u32 port;
  u32 auth_type;
  u32 provider;  // or the update interval in seconds for the custom provider
};

struct FtpRecord {
  char server[48];
  char user[16];      // CP936
  char password[16];  // CP936
  u32 port;
};

struct TftpRecord {
  char server[16];
  u32 port;
};

struct EmailRecord {
  char smtp[64];
  char user[32];
  char password[32];
  char sender[64];
  char recipient[128];
  char cc[64];
  char bcc[64];
  u8 unused448[4];
};

// Back-connection to a central host.
struct CenterModeRecord {
  u32 on;
  char host[128];
  u32 port;
  u32 interval;
  u8 unused140[4];  // sent as zero
};

struct P2pRecord {
  u32 on;
  char server[64];
  char user[32];
  char password[32];
  u32 port;
  u32 interval;
  u8 unused140[4];
};

struct Mobile3gRecord {
  u32 on;
  u32 network_type;  // 0 WCDMA, 1 EVDO, 2 TD
  char apn[128];
  char dial_number[32];
  char user[32];
  char password[32];
  char link_ip[20];  // shown, never written
};

struct WifiRecord {
  u32 on;
  u32 dhcp;
  char ip[16], mask[16], gateway[16], dns[16];
  u8 mac[6];
  u8 unused78[2];
  u32 mode;            // 0 infrastructure, 1 ad-hoc
  u32 authentication;  // WEP 0 open, 1 shared, 2 auto; WPA 3 TKIP, 4 AES
  u32 encryption;      // 0 off, 1 WEP, 2 WPA-PSK, 3 WPA2-PSK, 4 WPA-NONE
  char ssid[20];
  u32 wep_format;
  u32 wep_default_key;
  char wep64[4][10];   // no terminator at full length
  char wep128[4][26];
  u32 psk_format;      // 0 passphrase, 1 hex
  char psk[24];
};

struct DeviceUserEntry {
  char name[32];      // CP936
  char password[32];  // CP936
  u8 unused64[16];
  u32 restrict_addresses;
  u32 first_address, last_address;  // first octet in the high byte
  u8 unused92[4];
};

// Administrator, general users 1 .. 10, guest.
struct DeviceUserTable {
  DeviceUserEntry entries[12];
};

struct PartitionInfo {
  u32 mounted, formatted;
  u32 total_mb, used_mb, free_mb, used_percent;
  u32 type;  // 1 data, 2 backup
};

struct DiskInfo {
  u32 partition_count;
  PartitionInfo partitions[2];
};

// Storage information (get 20107 only).
struct StorageInfoRecord {
  u8 unused0[8];
  u32 disk_count;  // 0 .. 8
  DiskInfo disks[8];
};

// Partitioning request (set 20206 only).
struct FormatRequest {
  u32 disk, partition1_mb, partition2_mb, zero;
};

struct RecordOptionRecord {
  u32 delete_oldest;  // 1 delete the oldest files when full, 0 stop recording
  u32 record_audio;
  u8 unused8[4];
};

// Manual record start and stop (set 20202 only).
struct ManualRecordRequest {
  u32 start;    // 1 start, 0 stop
  u32 minutes;  // 0 for stop
  u32 zero;
};

// Every day, then Sunday .. Saturday.
struct TimeTable {
  ScheduleRow rows[8];
};

struct RecordScheduleRecord {
  TimeTable table;
};

struct SerialPortRecord {
  u32 baud, data_bits, parity, stop_bits, flow;
  u32 zero;  // sent as zero
};

struct PtzChannelRecord {
  char protocol[32];  // CP936
  u32 address, speed;
};

struct PtzProtocolList {
  u32 count;  // at most 80
  char names[80][32];  // CP936
  u8 unused2564[4];
};

// What one alarm event makes the device do.
struct AlarmLinkage {
  u32 output_mask, output_seconds;
  u32 record_mask, record_minutes;
  u32 snapshot_mask, snapshot_seconds;
  u32 snapshot_on;
  u32 destination;  // 1 e-mail, 2 FTP, 4 TFTP, 8 client end, 0 none
};

// Motion detection and video loss links, per channel.
struct AlarmLinkRecord {
  AlarmLinkage linkage;
  TimeTable table;
  u8 unused128[4];
};

struct MotionAreaRecord {
  u8 sensitivity;  // 0, or 100 minus the slider position
  u8 cells[99];    // 11 x 9, row-major, 1 detects
  u8 unused100[4];
};

// Alarm input, per input.
struct ProbeAlarmRecord {
  AlarmLinkage linkage;
  u8 presets[4];  // per channel 1 .. 4, 0 none
  u8 unused36[28];
  TimeTable table;
  char name[32];  // CP936
  u8 unused192[4];
};

// Alarm output, per output.
struct AlarmOutputRecord {
  char name[32];  // CP936
  TimeTable table;
};

struct SnapScheduleRecord {
  TimeTable table;
  u32 interval_seconds;
  u32 destination;  // 1 e-mail, 2 FTP, 4 TFTP, 0 none
  u8 unused104[4];
};

struct ChannelNameRecord {
  char name[32];  // CP936
  u8 unused32[4];
};

struct VideoEncodeRecord {
  u32 variable_rate;  // 0 CBR, 1 VBR
  u32 width, height;
  u32 key_interval, frame_rate, max_bitrate;
  u32 quality_set;  // written only in variable mode
  u32 quality;      // the value read back
  u8 unused32[4];
};

struct AudioEncodeRecord {
  u32 on;
  u8 unused4[16];
};

struct PictureParamRecord {
  u32 brightness, hue, contrast, saturation;
  u8 unused16[4];
};

// Colours are 0x00RRGGBB.
struct OsdRecord {
  u32 time_on, time_format;
  i16 time_x, time_y;
  u32 time_colour;
  u32 bitrate_on;
  i16 bitrate_x, bitrate_y;
  u32 bitrate_colour;
  u32 title_on;
  i16 title_x, title_y;
  char title[32];  // CP936
  u32 title_colour;
  u8 zero72[132];
};

// The logo header; on set a bitmap file may follow it.
struct LogoRecord {
  u32 on;
  u8 zero4[8];
  i16 x, y;
  u32 width, height;
  u32 data_length;
};

struct CoverAreaRecord {
  u32 on;
  u16 x, y, width, height;
  u8 zero12[36];
};

#pragma pack(pop)

#define VX_RECORD(T, n) static_assert(sizeof(T) == (n), #T)
#define VX_AT(T, f, n) static_assert(offsetof(T, f) == (n), #T "." #f)
VX_RECORD(ParamWord, 4);
VX_RECORD(DeviceBlock, 256);
VX_AT(DeviceBlock, serial, 32); VX_AT(DeviceBlock, language, 80); VX_AT(DeviceBlock, version1, 84);
VX_AT(DeviceBlock, version2, 88); VX_AT(DeviceBlock, build_date, 92);
VX_AT(DeviceBlock, device_words, 96); VX_AT(DeviceBlock, channel_count, 108);
VX_AT(DeviceBlock, unused112, 112); VX_AT(DeviceBlock, kind, 120);
VX_AT(DeviceBlock, alarm_inputs, 121); VX_AT(DeviceBlock, alarm_outputs, 122);
VX_AT(DeviceBlock, rs232_ports, 123); VX_AT(DeviceBlock, rs485_ports, 124);
VX_AT(DeviceBlock, unused125, 125); VX_AT(DeviceBlock, device_word, 128);
VX_AT(DeviceBlock, unused132, 132);
VX_RECORD(DeviceTimeRecord, 28);
VX_AT(DeviceTimeRecord, weekday, 8); VX_AT(DeviceTimeRecord, second, 24);
VX_RECORD(NtpRecord, 140);
VX_AT(NtpRecord, server, 4); VX_AT(NtpRecord, zone_code, 132); VX_AT(NtpRecord, zone_index, 136);
VX_RECORD(NetworkBlock, 100);
VX_AT(NetworkBlock, ip, 4); VX_AT(NetworkBlock, mask, 20); VX_AT(NetworkBlock, gateway, 36);
VX_AT(NetworkBlock, dns, 52); VX_AT(NetworkBlock, multicast, 68);
VX_AT(NetworkBlock, data_port, 84); VX_AT(NetworkBlock, multicast_port, 86);
VX_AT(NetworkBlock, web_port, 88); VX_AT(NetworkBlock, mac, 90); VX_AT(NetworkBlock, unused96, 96);
VX_RECORD(PppoeRecord, 72);
VX_AT(PppoeRecord, user, 4); VX_AT(PppoeRecord, password, 36); VX_AT(PppoeRecord, unused68, 68);
VX_RECORD(DdnsRecord, 240);
VX_AT(DdnsRecord, domain, 4); VX_AT(DdnsRecord, user, 132); VX_AT(DdnsRecord, password, 164);
VX_AT(DdnsRecord, server, 196); VX_AT(DdnsRecord, port, 228); VX_AT(DdnsRecord, auth_type, 232);
VX_AT(DdnsRecord, provider, 236);
VX_RECORD(FtpRecord, 84);
VX_AT(FtpRecord, user, 48); VX_AT(FtpRecord, password, 64); VX_AT(FtpRecord, port, 80);
VX_RECORD(TftpRecord, 20);
VX_AT(TftpRecord, port, 16);
VX_RECORD(EmailRecord, 452);
VX_AT(EmailRecord, user, 64); VX_AT(EmailRecord, password, 96); VX_AT(EmailRecord, sender, 128);
VX_AT(EmailRecord, recipient, 192); VX_AT(EmailRecord, cc, 320); VX_AT(EmailRecord, bcc, 384);
VX_AT(EmailRecord, unused448, 448);
VX_RECORD(CenterModeRecord, 144);
VX_AT(CenterModeRecord, host, 4); VX_AT(CenterModeRecord, port, 132);
VX_AT(CenterModeRecord, interval, 136); VX_AT(CenterModeRecord, unused140, 140);
VX_RECORD(P2pRecord, 144);
VX_AT(P2pRecord, server, 4); VX_AT(P2pRecord, user, 68); VX_AT(P2pRecord, password, 100);
VX_AT(P2pRecord, port, 132); VX_AT(P2pRecord, interval, 136); VX_AT(P2pRecord, unused140, 140);
VX_RECORD(Mobile3gRecord, 252);
VX_AT(Mobile3gRecord, network_type, 4); VX_AT(Mobile3gRecord, apn, 8);
VX_AT(Mobile3gRecord, dial_number, 136); VX_AT(Mobile3gRecord, user, 168);
VX_AT(Mobile3gRecord, password, 200); VX_AT(Mobile3gRecord, link_ip, 232);
VX_RECORD(WifiRecord, 292);
VX_AT(WifiRecord, dhcp, 4); VX_AT(WifiRecord, ip, 8); VX_AT(WifiRecord, mask, 24);
VX_AT(WifiRecord, gateway, 40); VX_AT(WifiRecord, dns, 56); VX_AT(WifiRecord, mac, 72);
VX_AT(WifiRecord, unused78, 78); VX_AT(WifiRecord, mode, 80);
VX_AT(WifiRecord, authentication, 84); VX_AT(WifiRecord, encryption, 88);
VX_AT(WifiRecord, ssid, 92); VX_AT(WifiRecord, wep_format, 112);
VX_AT(WifiRecord, wep_default_key, 116); VX_AT(WifiRecord, wep64, 120);
VX_AT(WifiRecord, wep128, 160); VX_AT(WifiRecord, psk_format, 264); VX_AT(WifiRecord, psk, 268);
VX_RECORD(DeviceUserEntry, 96);
VX_AT(DeviceUserEntry, password, 32); VX_AT(DeviceUserEntry, unused64, 64);
VX_AT(DeviceUserEntry, restrict_addresses, 80); VX_AT(DeviceUserEntry, first_address, 84);
VX_AT(DeviceUserEntry, last_address, 88); VX_AT(DeviceUserEntry, unused92, 92);
VX_RECORD(DeviceUserTable, 1152);
VX_RECORD(PartitionInfo, 28);
VX_AT(PartitionInfo, total_mb, 8); VX_AT(PartitionInfo, used_percent, 20); VX_AT(PartitionInfo, type, 24);
VX_RECORD(DiskInfo, 60);
VX_AT(DiskInfo, partitions, 4);
VX_RECORD(StorageInfoRecord, 492);
VX_AT(StorageInfoRecord, disk_count, 8); VX_AT(StorageInfoRecord, disks, 12);
VX_RECORD(FormatRequest, 16);
VX_AT(FormatRequest, partition1_mb, 4); VX_AT(FormatRequest, partition2_mb, 8);
VX_RECORD(RecordOptionRecord, 12);
VX_AT(RecordOptionRecord, record_audio, 4); VX_AT(RecordOptionRecord, unused8, 8);
VX_RECORD(ManualRecordRequest, 12);
VX_AT(ManualRecordRequest, minutes, 4);
VX_RECORD(ScheduleRow, 12);
VX_RECORD(TimeTable, 96);
VX_RECORD(RecordScheduleRecord, 96);
VX_RECORD(SerialPortRecord, 24);
VX_AT(SerialPortRecord, parity, 8); VX_AT(SerialPortRecord, stop_bits, 12);
VX_AT(SerialPortRecord, flow, 16); VX_AT(SerialPortRecord, zero, 20);
VX_RECORD(PtzChannelRecord, 40);
VX_AT(PtzChannelRecord, address, 32); VX_AT(PtzChannelRecord, speed, 36);
VX_RECORD(PtzProtocolList, 2568);
VX_AT(PtzProtocolList, names, 4);
VX_RECORD(AlarmLinkage, 32);
VX_AT(AlarmLinkage, output_seconds, 4); VX_AT(AlarmLinkage, record_mask, 8);
VX_AT(AlarmLinkage, record_minutes, 12); VX_AT(AlarmLinkage, snapshot_mask, 16);
VX_AT(AlarmLinkage, snapshot_seconds, 20); VX_AT(AlarmLinkage, snapshot_on, 24);
VX_AT(AlarmLinkage, destination, 28);
VX_RECORD(AlarmLinkRecord, 132);
VX_AT(AlarmLinkRecord, table, 32); VX_AT(AlarmLinkRecord, unused128, 128);
VX_RECORD(MotionAreaRecord, 104);
VX_AT(MotionAreaRecord, cells, 1); VX_AT(MotionAreaRecord, unused100, 100);
VX_RECORD(ProbeAlarmRecord, 196);
VX_AT(ProbeAlarmRecord, presets, 32); VX_AT(ProbeAlarmRecord, unused36, 36);
VX_AT(ProbeAlarmRecord, table, 64); VX_AT(ProbeAlarmRecord, name, 160);
VX_AT(ProbeAlarmRecord, unused192, 192);
VX_RECORD(AlarmOutputRecord, 128);
VX_AT(AlarmOutputRecord, table, 32);
VX_RECORD(SnapScheduleRecord, 108);
VX_AT(SnapScheduleRecord, interval_seconds, 96); VX_AT(SnapScheduleRecord, destination, 100);
VX_AT(SnapScheduleRecord, unused104, 104);
VX_RECORD(ChannelNameRecord, 36);
VX_RECORD(VideoEncodeRecord, 36);
VX_AT(VideoEncodeRecord, width, 4); VX_AT(VideoEncodeRecord, key_interval, 12);
VX_AT(VideoEncodeRecord, frame_rate, 16); VX_AT(VideoEncodeRecord, max_bitrate, 20);
VX_AT(VideoEncodeRecord, quality_set, 24); VX_AT(VideoEncodeRecord, quality, 28);
VX_AT(VideoEncodeRecord, unused32, 32);
VX_RECORD(AudioEncodeRecord, 20);
VX_RECORD(PictureParamRecord, 20);
VX_AT(PictureParamRecord, saturation, 12); VX_AT(PictureParamRecord, unused16, 16);
VX_RECORD(OsdRecord, 204);
VX_AT(OsdRecord, time_format, 4); VX_AT(OsdRecord, time_x, 8); VX_AT(OsdRecord, time_y, 10);
VX_AT(OsdRecord, time_colour, 12); VX_AT(OsdRecord, bitrate_on, 16); VX_AT(OsdRecord, bitrate_x, 20);
VX_AT(OsdRecord, bitrate_y, 22); VX_AT(OsdRecord, bitrate_colour, 24); VX_AT(OsdRecord, title_on, 28);
VX_AT(OsdRecord, title_x, 32); VX_AT(OsdRecord, title_y, 34); VX_AT(OsdRecord, title, 36);
VX_AT(OsdRecord, title_colour, 68); VX_AT(OsdRecord, zero72, 72);
VX_RECORD(LogoRecord, 28);
VX_AT(LogoRecord, zero4, 4); VX_AT(LogoRecord, x, 12); VX_AT(LogoRecord, y, 14);
VX_AT(LogoRecord, width, 16); VX_AT(LogoRecord, height, 20); VX_AT(LogoRecord, data_length, 24);
VX_RECORD(CoverAreaRecord, 48);
VX_AT(CoverAreaRecord, x, 4); VX_AT(CoverAreaRecord, y, 6); VX_AT(CoverAreaRecord, width, 8);
VX_AT(CoverAreaRecord, height, 10); VX_AT(CoverAreaRecord, zero12, 12);
#undef VX_RECORD
#undef VX_AT

}  // namespace devparams
