// The device object of the device family reached directly, over the device network client's
// exports bound at run time through a table (the relay adapter binds a second table).
#pragma once

#include <string>

#include "devices/device.h"

namespace devices {

// The exports the adapter calls.
struct VexaNetBinding {
  decltype(&VEXANET_OpenServer) OpenServer = nullptr;
  decltype(&VEXANET_CloseServer) CloseServer = nullptr;
  decltype(&VEXANET_StopConnect) StopConnect = nullptr;
  decltype(&VEXANET_RegServerMsgCallback) RegServerMsgCallback = nullptr;
  decltype(&VEXANET_GetServerInfo) GetServerInfo = nullptr;
  decltype(&VEXANET_GetServerParam) GetServerParam = nullptr;
  decltype(&VEXANET_SetServerParam) SetServerParam = nullptr;
  decltype(&VEXANET_GetAVInfoEx) GetAVInfoEx = nullptr;
  decltype(&VEXANET_OpenChannel) OpenChannel = nullptr;
  decltype(&VEXANET_SetNetStreamCallback) SetNetStreamCallback = nullptr;
  decltype(&VEXANET_CloseChannel) CloseChannel = nullptr;
  decltype(&VEXANET_TalkOpen) TalkOpen = nullptr;
  decltype(&VEXANET_TalkClose) TalkClose = nullptr;
  decltype(&VEXANET_TalkOpenEx) TalkOpenEx = nullptr;
  decltype(&VEXANET_UpdateServer) UpdateServer = nullptr;
  decltype(&VEXANET_UploadPTZFile) UploadPTZFile = nullptr;
  decltype(&VEXANET_ServerFindFile) ServerFindFile = nullptr;
  decltype(&VEXANET_ServerFindFileEx) ServerFindFileEx = nullptr;
  decltype(&VEXANET_CloseFindFile) CloseFindFile = nullptr;
  decltype(&VEXANET_GetFindFileState) GetFindFileState = nullptr;
  decltype(&VEXANET_SearchServers) SearchServers = nullptr;
  decltype(&VEXANET_GetSearchStatus) GetSearchStatus = nullptr;
};

// The table bound to libVexaNetClient.so (loaded once); null when the library or one of its
// exports is missing.
const VexaNetBinding* BindVexaNetClient(const char* path = "libVexaNetClient.so");

class ExTexts;

class CVexaDevice : public CDevice {
 public:
  CVexaDevice(const VexaNetBinding& binding, DeviceHost& host, std::u16string name,
              std::u16string address, u16 port, bool reverse_connect);
  ~CVexaDevice() override;

  int IsOpen() override;
  int OpenServer(const char* name, const char* address, u16 port, const char* user,
                 const char* password) override;
  int CloseServer() override;
  int OpenChannel(int channel, int transport) override;
  int CloseChannel(int channel) override;
  int GetAVInfoEx(int channel, VEXA_AVFORMAT* format) override;
  int GetServerParam(u32 type, int channel, void* buffer, int size) override;
  int SetServerParam(u32 type, int channel, const void* buffer, int size) override;
  int UpdateServer(int kind, const char* file, VEXANET_UPGRADECALLBACK callback,
                   std::uintptr_t user) override;
  int TalkOpen() override;
  int TalkClose() override;
  int UploadPTZFile(const char* file, int) override;
  int FormatDisk(int, VEXANET_HANDLE*) override { return -1; }
  int GetFormatProgress(VEXANET_HANDLE, int*) override { return -1; }
  int CloseFormatHandle(VEXANET_HANDLE) override { return -1; }
  int ServerFindFile(int channel, int file_kind, u32 type_mask, const u32* start,
                     const u32* end, RemoteFileRowCallback callback, std::uintptr_t user,
                     VEXANET_HANDLE* handle) override;
  int CloseFindFile(VEXANET_HANDLE handle) override;
  int GetFindFileState(VEXANET_HANDLE handle, int* state) override;
  int DownloadByName(const char*, const char*, const u32*, int, VEXANET_HANDLE*) override {
    return -1;
  }
  int StopDownloadFile(VEXANET_HANDLE) override { return -1; }
  int GetDownloadProgress(VEXANET_HANDLE, int*) override { return -1; }
  int DownloadSetName(VEXANET_HANDLE, const char*) override { return -1; }
  int PlayFileByName(const char*, u32, WindowId, int, VEXANET_HANDLE*) override { return -1; }
  int ClosePlayFile(VEXANET_HANDLE) override { return -1; }
  int ControlPlayFile(VEXANET_HANDLE, int, int, int*) override { return -1; }
  int PlayFileSetName(VEXANET_HANDLE, const char*) override { return -1; }
  int SetPlayCallback(VEXANET_HANDLE, void*, std::uintptr_t) override { return -1; }
  int PlaySaveFile(VEXANET_HANDLE, const u32*) override { return -1; }
  int StopPlaySave(VEXANET_HANDLE) override { return -1; }
  int PlayCaptureImage(VEXANET_HANDLE, u32, u32, const char*) override { return -1; }
  int PlayFileSetMsgHWnd(VEXANET_HANDLE, u32, WindowId) override { return -1; }
  int GetServerInfo(VEXANET_DEVICEINFO* info) override;
  int PtzControl(int channel, u32 command, u32 value) override;
  int SetAlarmOutput(int output, int on) override;
  int GetAlarmOutputMask(u32* mask) override;
  int ShowSettingsSheet() override { return -1; }
  int IsChannelOpen(int channel) override;
  int RequestSnapshot(int channel, int force) override;
  int GetDeviceKind() override;
  VEXANET_HANDLE GetHandle() override;
  int GetDeviceDescription(void* buffer, int capacity, int* size) override;
  int AttachConnection(VEXANET_HANDLE, const char*, u16) override { return -1; }
  int DetachConnection() override;
  int BackupServerParam(const char*, int) override { return -1; }
  int RestoreServerParam(const char*) override { return -1; }
  u32 GetProbeLinkedChannels(int alarm_input) override;

  // The library's message callback; the user value is the device's id.
  static void OnServerMessage(VEXANET_HANDLE server, u32 code, u32 value, const void* data,
                              u32 length, std::uintptr_t user);
  void HandleMessage(u32 code, u32 value, const void* data, u32 length);
  // The LAN search of the group setup dialog.
  static int SearchDevices(const VexaNetBinding& lib, u32 value, VEXANET_SEARCHCALLBACK callback,
                           std::uintptr_t user);
  static int GetSearchStatus(const VexaNetBinding& lib, u32* status);
  // The search's row callback; the user value is the device's id.
  static void OnFindFile(VEXANET_HANDLE search, const VEXANET_FINDDATETIME* when,
                         const VEXANET_FILEENTRY* entry, std::uintptr_t user);
  // The stream callback; the user value is the channel's token.
  static void OnStream(VEXANET_HANDLE stream, const VEXANET_PACKETHEADER* packet,
                       std::uintptr_t token);

 protected:
  void CancelLogin() override;

 private:
  ExTexts NarrowLogin();
  const VexaNetBinding& lib_;
  std::atomic<VEXANET_HANDLE> handle_{nullptr};
  std::atomic<VEXANET_HANDLE> pending_{nullptr};  // a login under way, for StopConnect
  std::array<std::atomic<VEXANET_HANDLE>, kMaxChannels> streams_{};
  VEXANET_HANDLE talk_ = nullptr;
  std::atomic<u32> alarm_outputs_{0};
  // The last search's row callback and its user value.
  vx::Mutex find_lock_;
  RemoteFileRowCallback find_callback_ = nullptr;
  std::uintptr_t find_user_ = 0;
  bool registered_ = false;
};

}  // namespace devices
