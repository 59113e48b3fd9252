// The camera's parameter blocks: the fixed records LUMONET_GetServerParam and
// LUMONET_SetServerParam exchange with the camera settings pages, byte for byte. Integers are
// 32-bit little-endian; texts are zero-terminated in fields of the width given.
#pragma once

#include <cstddef>

#include "vx/types.h"

namespace lumo {

// Parameter codes.
enum CamParamCode : vx::u32 {
  // Can only be read: BuildSetQuery returns false for it, as it does for kCamAllParams and
  // kCamImage.
  kCamStatus = 0x1001,
  kCamAllParams = 0x1002,
  // Can only be set. GetBlock gives null for it, and the alias is read back as part of
  // CamStatusBlock.
  kCamAlias = 0x1003,
  kCamDateTime = 0x1004,
  kCamUsers = 0x1005,
  kCamDevices = 0x1006,
  kCamNetwork = 0x1007,
  kCamWifi = 0x1008,
  kCamPppoe = 0x1009,
  kCamUpnp = 0x100A,
  kCamDdns = 0x100B,
  kCamMail = 0x100C,
  kCamFtp = 0x100D,
  kCamAlarm = 0x100E,
  // Read from a page of its own, get_misc.cgi, which is why CamAllParams has no member for it.
  kCamPtzMisc = 0x100F,
  kCamDecoder = 0x1010,
  kCamControl = 0x1011,
  // This code, the next two and kCamWifiScan are sent without a block: BuildSetQuery never touches
  // the block pointer for them, so it may be null. kCamRoot yields an empty query.
  kCamRoot = 0x1012,
  kCamRestoreFactory = 0x1013,
  kCamReboot = 0x1014,
  kCamImage = 0x1015,
  kCamWifiScan = 0x1016,
  // Has a GET page but no block, because the number of access points varies; ParseWifiScan reads
  // such a reply instead.
  kCamWifiScanResult = 0x1017,
  kCamBackup = 0x1032,
  kCamPtzCommand = 0x1065,
};

#pragma pack(push, 1)

// In each of these blocks a text read from the camera is cut to the field's width less one and
// terminated, and bytes behind the terminator keep their old content. Packing gives the structs an
// alignment of 1, so a caller's buffer may start at any address.
struct CamStatusBlock {
  char id[32];
  char sys_ver[16];
  char app_ver[16];
  char alias[32];  // narrow code page; the camera sends UTF-8
  vx::i32 now;
  vx::i32 tz;
  vx::i32 alarm_status;
  vx::i32 ddns_status;
  char ddns_host[256];
  vx::i32 oray_type;
  vx::i32 upnp_status;
};

// A SET accepts an alias that fills all 32 bytes without a terminator, as it does for the text
// fields of the other blocks.
struct CamAliasBlock {
  char alias[32];  // narrow code page; sent as UTF-8
};

struct CamDateTimeBlock {
  vx::i32 now;  // seconds since 1970-01-01 UTC
  vx::i32 tz;   // seconds west of UTC
  vx::i32 ntp_enable;
  char ntp_svr[64];
};

// User n starts at (n - 1) x 68, so user 3 is at byte 136. The reply calls its fields user3_name,
// user3_pwd and user3_pri, the query user3, pwd3 and pri3.
struct CamUserEntry {  // eight in a row, users 1 to 8
  char name[32];
  char pwd[32];
  vx::i32 pri;  // 0 guest, 1 user, 2 administrator
};

// Device n starts at (n - 2) x 356: dev2 is at 0 and dev9 at 2492.
struct CamDeviceEntry {  // eight in a row, numbered 2 to 9
  char alias[32];
  char host[64];
  vx::i32 port;
  char user[128];
  char pwd[128];
};

struct CamNetworkBlock {
  char ip[16];
  char mask[16];
  char gateway[16];
  char dns[16];
  vx::i32 port;
};

struct CamWifiBlock {
  vx::i32 enable;
  char ssid[40];
  vx::i32 channel;
  vx::i32 mode;
  vx::i32 encrypt;
  vx::i32 authtype;
  vx::i32 keyformat;
  vx::i32 defkey;
  // Entry 0 is key1 in the camera's names and entry 3 is key4; key_bits is numbered the same way.
  char key[4][32];
  vx::i32 key_bits[4];
  char wpa_psk[64];
};

struct CamPppoeBlock {
  vx::i32 enable;
  char user[64];
  char pwd[64];
  // A GET leaves these bytes as they were, so a caller that reads the block, edits it and sends it
  // back must fill this field itself.
  vx::i32 mail_ip;  // sent, never read back
};

struct CamUpnpBlock {
  vx::i32 enable;
};

struct CamDdnsBlock {
  vx::i32 service;
  char user[64];
  char pwd[64];
  char host[64];
  char proxy_svr[64];
  vx::i32 proxy_port;
  // Not filled by a GET either, so it needs a value before the block is sent.
  vx::i32 restart_dyndns;  // sent, never read back
};

struct CamMailBlock {
  char svr[64];
  vx::i32 port;
  char user[64];
  char pwd[64];
  char sender[64];
  char receiver[4][64];
  // Goes by mail_inet_ip in both directions, while the other mail fields lose their "mail_" prefix
  // in the query.
  vx::i32 inet_ip;
};

struct CamFtpBlock {
  char svr[64];
  vx::i32 port;
  char user[64];
  char pwd[64];
  char dir[64];
  vx::i32 mode;  // 0 active, 1 passive
  vx::i32 upload_interval;
};

struct CamAlarmBlock {
  vx::i32 motion_armed;
  vx::i32 motion_sensitivity;
  vx::i32 input_armed;
  vx::i32 ioin_level;
  vx::i32 iolinkage;
  vx::i32 ioout_level;
  vx::i32 mail;
  vx::i32 upload_interval;
  vx::i32 schedule_enable;
  // The second word of Wednesday is 3 x 3 + 1 = 10, named schedule_wed_1 in the query and stored
  // at byte 36 + 10 x 4 = 76.
  vx::i32 schedule[21];  // Sunday to Saturday, three words a day: day x 3 + index
};

struct CamPtzMiscBlock {
  vx::i32 center_onstart;
  vx::i32 patrol_rate;
  vx::i32 patrol_up_rate;
  vx::i32 patrol_down_rate;
  vx::i32 patrol_left_rate;
  vx::i32 patrol_right_rate;
};

struct CamDecoderBlock {
  vx::i32 baud;
};

struct CamControlBlock {
  vx::i32 param;
  vx::i32 value;
};

// As the video settings page reads it: +16 is never written.
struct CamImageBlock {
  vx::i32 resolution;
  vx::i32 brightness;
  vx::i32 contrast;
  vx::i32 mode;
  vx::i32 unused;
  vx::i32 flip;
};

// Only command goes into the query; value matters solely to RewritePtzCommand, which has to run
// before BuildSetQuery.
struct CamPtzCommand {
  vx::u32 command;  // 30 and 31 with a preset number are rewritten before sending
  vx::u32 value;
};

// One get_params.cgi reply in one record.
struct CamAllParams {
  // Members have the layout of the single blocks, and their tables are reused at these offsets.
  // Status, alias, PTZ rates and image settings are not part of the record.
  CamDateTimeBlock datetime;
  CamUserEntry users[8];
  CamDeviceEntry devices[8];
  CamNetworkBlock network;
  CamWifiBlock wifi;
  CamPppoeBlock pppoe;
  CamUpnpBlock upnp;
  CamDdnsBlock ddns;
  CamMailBlock mail;
  CamFtpBlock ftp;
  CamAlarmBlock alarm;
  CamDecoderBlock decoder;
};

#pragma pack(pop)

// The tables in params.cpp give field offsets and widths as plain numbers, so these checks are
// what ties the structs to them. Moving or resizing a field means changing the struct, the check
// and the table row together; otherwise values land in the wrong bytes.
static_assert(sizeof(CamStatusBlock) == 376);
static_assert(offsetof(CamStatusBlock, sys_ver) == 32 && offsetof(CamStatusBlock, app_ver) == 48);
static_assert(offsetof(CamStatusBlock, alias) == 64 && offsetof(CamStatusBlock, now) == 96);
static_assert(offsetof(CamStatusBlock, tz) == 100 && offsetof(CamStatusBlock, alarm_status) == 104);
static_assert(offsetof(CamStatusBlock, ddns_status) == 108);
static_assert(offsetof(CamStatusBlock, ddns_host) == 112);
static_assert(offsetof(CamStatusBlock, oray_type) == 368);
static_assert(offsetof(CamStatusBlock, upnp_status) == 372);
static_assert(sizeof(CamAliasBlock) == 32);
static_assert(sizeof(CamDateTimeBlock) == 76);
static_assert(offsetof(CamDateTimeBlock, tz) == 4 && offsetof(CamDateTimeBlock, ntp_enable) == 8);
static_assert(offsetof(CamDateTimeBlock, ntp_svr) == 12);
static_assert(sizeof(CamUserEntry) == 68);
static_assert(offsetof(CamUserEntry, pwd) == 32 && offsetof(CamUserEntry, pri) == 64);
static_assert(sizeof(CamDeviceEntry) == 356);
static_assert(offsetof(CamDeviceEntry, host) == 32 && offsetof(CamDeviceEntry, port) == 96);
static_assert(offsetof(CamDeviceEntry, user) == 100 && offsetof(CamDeviceEntry, pwd) == 228);
static_assert(sizeof(CamNetworkBlock) == 68);
static_assert(offsetof(CamNetworkBlock, mask) == 16 && offsetof(CamNetworkBlock, gateway) == 32);
static_assert(offsetof(CamNetworkBlock, dns) == 48 && offsetof(CamNetworkBlock, port) == 64);
static_assert(sizeof(CamWifiBlock) == 276);
static_assert(offsetof(CamWifiBlock, ssid) == 4 && offsetof(CamWifiBlock, channel) == 44);
static_assert(offsetof(CamWifiBlock, mode) == 48 && offsetof(CamWifiBlock, encrypt) == 52);
static_assert(offsetof(CamWifiBlock, authtype) == 56 && offsetof(CamWifiBlock, keyformat) == 60);
static_assert(offsetof(CamWifiBlock, defkey) == 64 && offsetof(CamWifiBlock, key) == 68);
static_assert(offsetof(CamWifiBlock, key_bits) == 196 && offsetof(CamWifiBlock, wpa_psk) == 212);
static_assert(sizeof(CamPppoeBlock) == 136);
static_assert(offsetof(CamPppoeBlock, user) == 4 && offsetof(CamPppoeBlock, pwd) == 68);
static_assert(offsetof(CamPppoeBlock, mail_ip) == 132);
static_assert(sizeof(CamUpnpBlock) == 4);
static_assert(sizeof(CamDdnsBlock) == 268);
static_assert(offsetof(CamDdnsBlock, user) == 4 && offsetof(CamDdnsBlock, pwd) == 68);
static_assert(offsetof(CamDdnsBlock, host) == 132 && offsetof(CamDdnsBlock, proxy_svr) == 196);
static_assert(offsetof(CamDdnsBlock, proxy_port) == 260);
static_assert(offsetof(CamDdnsBlock, restart_dyndns) == 264);
static_assert(sizeof(CamMailBlock) == 520);
static_assert(offsetof(CamMailBlock, port) == 64 && offsetof(CamMailBlock, user) == 68);
static_assert(offsetof(CamMailBlock, pwd) == 132 && offsetof(CamMailBlock, sender) == 196);
static_assert(offsetof(CamMailBlock, receiver) == 260 && offsetof(CamMailBlock, inet_ip) == 516);
static_assert(sizeof(CamFtpBlock) == 268);
static_assert(offsetof(CamFtpBlock, port) == 64 && offsetof(CamFtpBlock, user) == 68);
static_assert(offsetof(CamFtpBlock, pwd) == 132 && offsetof(CamFtpBlock, dir) == 196);
static_assert(offsetof(CamFtpBlock, mode) == 260 && offsetof(CamFtpBlock, upload_interval) == 264);
static_assert(sizeof(CamAlarmBlock) == 120);
static_assert(offsetof(CamAlarmBlock, iolinkage) == 16 && offsetof(CamAlarmBlock, ioout_level) == 20);
static_assert(offsetof(CamAlarmBlock, schedule_enable) == 32);
static_assert(offsetof(CamAlarmBlock, schedule) == 36);
static_assert(sizeof(CamPtzMiscBlock) == 24);
static_assert(sizeof(CamDecoderBlock) == 4);
static_assert(sizeof(CamControlBlock) == 8);
static_assert(sizeof(CamImageBlock) == 24);
static_assert(offsetof(CamImageBlock, mode) == 12 && offsetof(CamImageBlock, flip) == 20);
static_assert(sizeof(CamPtzCommand) == 8);
// The sum of the twelve members with no padding. A size change in one block moves each member
// behind it, so the offsets below change too.
static_assert(sizeof(CamAllParams) == 5132);
static_assert(offsetof(CamAllParams, users) == 76 && offsetof(CamAllParams, devices) == 620);
static_assert(offsetof(CamAllParams, network) == 3468 && offsetof(CamAllParams, wifi) == 3536);
static_assert(offsetof(CamAllParams, pppoe) == 3812 && offsetof(CamAllParams, upnp) == 3948);
static_assert(offsetof(CamAllParams, ddns) == 3952 && offsetof(CamAllParams, mail) == 4220);
static_assert(offsetof(CamAllParams, ftp) == 4740 && offsetof(CamAllParams, alarm) == 5008);
static_assert(offsetof(CamAllParams, decoder) == 5128);

}  // namespace lumo
