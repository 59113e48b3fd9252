// The device object of an IP camera of the HTTP camera family reached directly, over the
// camera library's exports bound at run time through a table.
//
// Lock order: the device's own (devices/device.h), then this adapter's two, each a leaf taken
// alone: backup_lock_ over a backup's call into the camera library (its locks below it,
// lumonet/camserver/cam_server.h), upgrade_lock_ only to copy the upgrade's caller in or out,
// so the caller's progress callback runs under neither.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <string>

#include "LumoNetClientSDK.h"
#include "devices/device.h"

namespace devices {

// The exports the adapter calls.
struct LumoNetBinding {
  decltype(&LUMONET_OpenServer) OpenServer = nullptr;
  decltype(&LUMONET_CloseServer) CloseServer = nullptr;
  decltype(&LUMONET_SetMsgCallback) SetMsgCallback = nullptr;
  decltype(&LUMONET_GetServerInfo) GetServerInfo = nullptr;
  decltype(&LUMONET_GetAVInfoEx) GetAVInfoEx = nullptr;
  decltype(&LUMONET_GetServerParam) GetServerParam = nullptr;
  decltype(&LUMONET_SetServerParam) SetServerParam = nullptr;
  decltype(&LUMONET_OpenChannel) OpenChannel = nullptr;
  decltype(&LUMONET_SetStreamCallback) SetStreamCallback = nullptr;
  decltype(&LUMONET_CloseChannel) CloseChannel = nullptr;
  decltype(&LUMONET_StartAudio) StartAudio = nullptr;
  decltype(&LUMONET_StopAudio) StopAudio = nullptr;
  decltype(&LUMONET_TalkOpen) TalkOpen = nullptr;
  decltype(&LUMONET_TalkClose) TalkClose = nullptr;
  decltype(&LUMONET_UpgradeDevice) UpgradeDevice = nullptr;
  decltype(&LUMONET_BackupServerParam) BackupServerParam = nullptr;
  decltype(&LUMONET_RestoreServerParam) RestoreServerParam = nullptr;
  decltype(&LUMONET_SearchDevices) SearchDevices = nullptr;
  decltype(&LUMONET_GetWifiScanResult) GetWifiScanResult = nullptr;
};

extern const char* const kLumoNetBindingNames[];
extern const int kLumoNetBindingCount;

// The table bound to libLumoNetClientSDK.so (loaded once); null when it or an export is missing.
const LumoNetBinding* BindLumoNetClient(const char* path = "libLumoNetClientSDK.so");

// Where the camera library fills the network settings in its all-parameters block (0x1002).
struct CamAllParamsLayout {
  static constexpr u32 kCode = 0x1002;
  static constexpr int kSize = 5132;
  static constexpr int kAddress = 3468, kMask = 3484, kGateway = 3500, kDns = 3516;
  static constexpr int kText = 16;
  static constexpr int kPort = 3532;  // u32, the port in its low 16 bits
};

class CLumoDevice : public CDevice {
 public:
  CLumoDevice(const LumoNetBinding& binding, DeviceHost& host, std::u16string name,
              std::u16string address, u16 port, bool reverse_connect);
  ~CLumoDevice() override;

  int IsOpen() override;
  int OpenServer(const char* name, const char* address, u16 port, const char* user,
                 const char* password) override;
  int CloseServer() override;
  int OpenChannel(int channel, int transport) override;
  int CloseChannel(int channel) override;
  int GetAVInfoEx(int channel, VEXA_AVFORMAT* format) override;
  int GetServerParam(u32 code, int channel, void* buffer, int size) override;
  int SetServerParam(u32 code, int channel, const void* buffer, int size) override;
  int UpdateServer(int kind, const char* file, VEXANET_UPGRADECALLBACK callback,
                   std::uintptr_t user) override;
  int TalkOpen() override;
  int TalkClose() override;
  // The family has no PTZ file, disks or remote files.
  int GetServerInfo(VEXANET_DEVICEINFO* info) override;
  int PtzControl(int channel, u32 command, u32 value) override;
  int SetAlarmOutput(int output, int on) override;
  int GetAlarmOutputMask(u32*) override { return -1; }
  int ShowSettingsSheet() override;
  int IsChannelOpen(int channel) override;
  int RequestSnapshot(int channel, int force) override;
  int GetDeviceKind() override { return LoggedIn() ? 2 : -1; }
  VEXANET_HANDLE GetHandle() override { return handle_.load(); }
  int GetDeviceDescription(void* buffer, int capacity, int* size) override;
  // A camera never hands over a connection made elsewhere.
  int AttachConnection(VEXANET_HANDLE, const char*, u16) override { return 0; }
  int DetachConnection() override { return 0; }
  // The camera's settings file, written to file.
  int BackupServerParam(const char* file, int value) override;
  int RestoreServerParam(const char* file) override;
  int SetChannelAudio(int channel, int on) override;
  // One access point of the camera's last Wi-Fi scan; the texts are valid during the call only.
  using WifiScanRow = std::function<void(const char* bssid, const char* ssid, u32 mode, u32 security)>;
  // Reads the result of the scan started by code 0x1016: row runs once per access point on the
  // calling thread before this returns. -1 when not logged in, else the library's result.
  int GetWifiScanResult(const WifiScanRow& row);
  u32 GetProbeLinkedChannels(int) override { return 0; }
  void StartAudio(int channel) override;
  void StopAudio(int channel) override;

  // The LAN search of the group setup dialog: one callback for the program, given the device
  // family's arguments.
  static int SearchDevices(const LumoNetBinding& lib, u32 interval, VEXANET_SEARCHCALLBACK callback,
                           std::uintptr_t user);

  // The library's callbacks (user values: the device's id, the channel's token).
  static void OnServerMessage(LUMONET_HANDLE camera, u32 code, u32 value, void* data, u32 length,
                              void* user);
  void HandleMessage(u32 code, u32 value, const void* data, u32 length);
  static void OnVideo(LUMONET_HANDLE stream, const u8* jpeg, u32 length, u32 timestamp,
                      u32 extra, u32 width, u32 height, void* token);
  static void OnAudio(LUMONET_HANDLE stream, const u8* data, u32 length, u32 timestamp,
                      void* token);
  static void OnUpgrade(LUMONET_HANDLE camera, const LUMONET_UPGRADEPROGRESS* notice, void* user);
  static void OnSearch(const char* id, const char* name, const char* ip, const char* mask,
                       const char* gateway, const char* dns, const u8* field1, const u8* field2,
                       u32 port, u32 address_mode, void* user);

 private:
  LUMONET_HANDLE Stream(int channel) const;
  const LumoNetBinding& lib_;
  std::atomic<LUMONET_HANDLE> handle_{nullptr};
  std::array<std::atomic<LUMONET_HANDLE>, kMaxChannels> streams_{};
  std::array<std::atomic<int>, kMaxChannels> audio_{};
  LUMONET_HANDLE talk_ = nullptr;
  // One backup at a time: the camera library's backup data stay valid until its next backup.
  vx::Mutex backup_lock_;
  vx::Mutex upgrade_lock_;
  // The following fields (the caller's progress callback of the last upgrade and the upgrade
  // file's name) are protected by upgrade_lock_.
  VEXANET_UPGRADECALLBACK upgrade_callback_ = nullptr;
  std::uintptr_t upgrade_user_ = 0;
  std::string upgrade_file_;
};

}  // namespace devices
