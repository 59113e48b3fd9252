// The parameter blocks the camera settings sheet exchanges with cameras of the HTTP camera
// family: fixed-size records of little-endian u32 values and zero-terminated narrow texts, byte
// for byte in the 32-bit layout. The camera library fills them by name from the camera's
// replies; the names are kept beside each field.
#pragma once

#include <cstddef>

#include "vx/types.h"

namespace devparams {

#pragma pack(push, 1)

// 0x1001, read only.
struct CamStatusBlock {
  char id[32];           // "id"
  char sys_ver[16];      // "sys_ver"
  char app_ver[16];      // "app_ver"
  char alias[32];        // "alias", code page 936
  vx::u32 now;           // "now"
  vx::i32 tz;            // "tz", seconds west of UTC
  vx::u32 alarm_status;
  vx::u32 ddns_status;
  char ddns_host[256];
  vx::u32 oray_type;     // "oray_type"
  vx::u32 upnp_status;
};

// 0x1004.
struct CamDateTimeBlock {
  vx::u32 now;           // seconds since 1970 UTC
  vx::i32 tz;            // seconds west of UTC
  vx::u32 ntp_enable;
  char ntp_svr[64];
};

// One of the eight accounts of 0x1005.
enum : vx::u32 { kCamGuest = 0, kCamUser = 1, kCamAdministrator = 2 };
struct CamUserEntry {
  char name[32];
  char password[32];
  vx::u32 group;
};
inline constexpr int kCamUsers = 8;
struct CamUserTable {
  CamUserEntry users[kCamUsers];
};

// One of the eight other devices' entries inside the all-parameters block.
struct CamOtherDevice {
  char alias[32];
  char host[64];
  vx::u32 port;
  char user[128];
  char password[128];
};

// 0x1007 (written; read inside the all-parameters block).
struct CamNetworkBlock {
  char ip[16];
  char mask[16];
  char gateway[16];
  char dns[16];
  vx::u32 port;
};

// 0x1008.
enum : vx::u32 { kCamEncryptNone = 0, kCamEncryptWep = 1, kCamWpaTkip = 2, kCamWpaAes = 3,
                 kCamWpa2Aes = 4, kCamWpa2Tkip = 5 };
struct CamWifiBlock {
  vx::u32 enable;
  char ssid[40];
  vx::u32 channel;
  vx::u32 mode;          // 0 infrastructure, 1 ad-hoc
  vx::u32 encrypt;
  vx::u32 authtype;      // 0 open, 1 shared key
  vx::u32 keyformat;     // 1 ASCII, 0 hexadecimal
  vx::u32 defkey;        // 0..3
  char keys[4][32];
  vx::u32 key_bits[4];   // 0 64-bit, 1 128-bit
  char wpa_psk[64];
};

// 0x1009 (written; read inside the all-parameters block).
struct CamPppoeBlock {
  vx::u32 enable;
  char user[64];
  char password[64];
  vx::u32 mail_ip;       // written as "mail_ip", not read back
};

// 0x100B.
struct CamDdnsBlock {
  vx::u32 service;
  char user[64];
  char password[64];
  char host[64];
  char proxy_svr[64];
  vx::u32 proxy_port;
  vx::u32 restart_dyndns;  // written, not read back
};

// 0x100C.
struct CamMailBlock {
  char server[64];
  vx::u32 port;
  char user[64];
  char password[64];
  char sender[64];
  char receivers[4][64];
  vx::u32 inet_ip;
};

// 0x100D.
struct CamFtpBlock {
  char server[64];
  vx::u32 port;
  char user[64];
  char password[64];
  char folder[64];
  vx::u32 mode;          // 0 active, 1 passive
  vx::u32 upload_interval;
};

// 0x100E: three schedule words a day, Sunday first; bit k of word w is the quarter hour
// 32 * (w mod 3) + k of the day.
inline constexpr int kCamScheduleWords = 21;
struct CamAlarmBlock {
  vx::u32 motion_armed;
  vx::u32 motion_sensitivity;
  vx::u32 input_armed;
  vx::u32 input_level;
  vx::u32 output_linkage;
  vx::u32 output_level;
  vx::u32 mail;
  vx::u32 upload_interval;
  vx::u32 schedule_enable;
  vx::u32 schedule[kCamScheduleWords];
};

// 0x1002, read only: every group at once.
struct CamParamsBlock {
  CamDateTimeBlock datetime;
  CamUserEntry users[kCamUsers];
  CamOtherDevice devices[8];
  CamNetworkBlock network;
  CamWifiBlock wifi;
  CamPppoeBlock pppoe;
  vx::u32 upnp_enable;
  CamDdnsBlock ddns;
  CamMailBlock mail;
  CamFtpBlock ftp;
  CamAlarmBlock alarm;
  vx::u32 decoder_baud;
};

// 0x100F.
struct CamMiscBlock {
  vx::u32 center_onstart;
  vx::u32 patrol_rate;
  vx::u32 up_rate;
  vx::u32 down_rate;
  vx::u32 left_rate;
  vx::u32 right_rate;
};

// 0x1011, write only.
struct CamControlBlock {
  vx::u32 param;
  vx::u32 value;
};

// 0x1015, read only.
struct CamVideoBlock {
  vx::u32 resolution;    // 8 320 x 240, 32 640 x 480
  vx::u32 brightness;    // 0..255
  vx::u32 contrast;      // 0..6
  vx::u32 mode;          // 0 50 Hz, 1 60 Hz, 2 outdoor
  vx::u32 unused;
  vx::u32 flip;          // bit 0 flip, bit 1 mirror
};

#pragma pack(pop)

static_assert(sizeof(CamStatusBlock) == 376 && offsetof(CamStatusBlock, alias) == 64 &&
              offsetof(CamStatusBlock, now) == 96 && offsetof(CamStatusBlock, tz) == 100 &&
              offsetof(CamStatusBlock, ddns_host) == 112 && offsetof(CamStatusBlock, oray_type) == 368 &&
              offsetof(CamStatusBlock, upnp_status) == 372);
static_assert(sizeof(CamDateTimeBlock) == 76 && offsetof(CamDateTimeBlock, ntp_svr) == 12);
static_assert(sizeof(CamUserEntry) == 68 && offsetof(CamUserEntry, group) == 64 &&
              sizeof(CamUserTable) == 544);
static_assert(sizeof(CamOtherDevice) == 356);
static_assert(sizeof(CamNetworkBlock) == 68 && offsetof(CamNetworkBlock, port) == 64);
static_assert(sizeof(CamWifiBlock) == 276 && offsetof(CamWifiBlock, channel) == 44 &&
              offsetof(CamWifiBlock, encrypt) == 52 && offsetof(CamWifiBlock, defkey) == 64 &&
              offsetof(CamWifiBlock, keys) == 68 && offsetof(CamWifiBlock, key_bits) == 196 &&
              offsetof(CamWifiBlock, wpa_psk) == 212);
static_assert(sizeof(CamPppoeBlock) == 136 && offsetof(CamPppoeBlock, mail_ip) == 132);
static_assert(sizeof(CamDdnsBlock) == 268 && offsetof(CamDdnsBlock, proxy_port) == 260 &&
              offsetof(CamDdnsBlock, restart_dyndns) == 264);
static_assert(sizeof(CamMailBlock) == 520 && offsetof(CamMailBlock, receivers) == 260 &&
              offsetof(CamMailBlock, inet_ip) == 516);
static_assert(sizeof(CamFtpBlock) == 268 && offsetof(CamFtpBlock, mode) == 260 &&
              offsetof(CamFtpBlock, upload_interval) == 264);
static_assert(sizeof(CamAlarmBlock) == 120 && offsetof(CamAlarmBlock, schedule) == 36);
static_assert(sizeof(CamParamsBlock) == 5132 && offsetof(CamParamsBlock, users) == 76 &&
              offsetof(CamParamsBlock, devices) == 620 && offsetof(CamParamsBlock, network) == 3468 &&
              offsetof(CamParamsBlock, wifi) == 3536 && offsetof(CamParamsBlock, pppoe) == 3812 &&
              offsetof(CamParamsBlock, upnp_enable) == 3948 && offsetof(CamParamsBlock, ddns) == 3952 &&
              offsetof(CamParamsBlock, mail) == 4220 && offsetof(CamParamsBlock, ftp) == 4740 &&
              offsetof(CamParamsBlock, alarm) == 5008 && offsetof(CamParamsBlock, decoder_baud) == 5128);
static_assert(sizeof(CamMiscBlock) == 24 && sizeof(CamControlBlock) == 8);
static_assert(sizeof(CamVideoBlock) == 24 && offsetof(CamVideoBlock, flip) == 20);

// The camera parameter codes of the sheet's pages.
enum : vx::u32 {
  kCamStatus = 0x1001, kCamAllParams = 0x1002, kCamAlias = 0x1003, kCamDateTime = 0x1004,
  kCamUsersCode = 0x1005, kCamNetwork = 0x1007, kCamWifi = 0x1008, kCamPppoe = 0x1009,
  kCamDdns = 0x100B, kCamMail = 0x100C, kCamFtp = 0x100D, kCamAlarm = 0x100E, kCamMisc = 0x100F,
  kCamBaud = 0x1010, kCamControl = 0x1011, kCamFactory = 0x1013, kCamReboot = 0x1014,
  kCamVideo = 0x1015, kCamWifiScan = 0x1016,
};

}  // namespace devparams
