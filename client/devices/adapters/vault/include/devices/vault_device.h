// The record server as the remote-file window sees it: search, download and playback of a
// device's recordings through the device interface. It keeps no connection: each operation
// opens its own through the record client library, bound at run time.
#pragma once

#include <string>

#include "VaultClientSDK.h"
#include "devices/device.h"

namespace devices {

struct VaultClientBinding {
  decltype(&VAULTCLIENT_OpenServer) OpenServer = nullptr;
  decltype(&VAULTCLIENT_CloseServer) CloseServer = nullptr;
  decltype(&VAULTCLIENT_FindStart) FindStart = nullptr;
  decltype(&VAULTCLIENT_FindStop) FindStop = nullptr;
  decltype(&VAULTCLIENT_FindGetStatus) FindGetStatus = nullptr;
  decltype(&VAULTCLIENT_DownloadByName) DownloadByName = nullptr;
  decltype(&VAULTCLIENT_DownloadStop) DownloadStop = nullptr;
  decltype(&VAULTCLIENT_DownloadGetProgress) DownloadGetProgress = nullptr;
  decltype(&VAULTCLIENT_PlayByName) PlayByName = nullptr;
  decltype(&VAULTCLIENT_PlayClose) PlayClose = nullptr;
  decltype(&VAULTCLIENT_PlayControl) PlayControl = nullptr;
  decltype(&VAULTCLIENT_PlayCaptureImage) PlayCaptureImage = nullptr;
  decltype(&VAULTCLIENT_PlaySetMsgHWnd) PlaySetMsgHWnd = nullptr;
};

extern const char* const kVaultClientBindingNames[];
extern const int kVaultClientBindingCount;

const VaultClientBinding* BindVaultClient(const char* path = "libVaultClientSDK.so");

// The 56-byte query of a search for the device's recordings between two five-u32 time records
// (year, month, day, hour, minute); false when a record lies outside the query's fields.
bool BuildRecordFileQuery(const std::u16string& device, int channel, int kind, const u32* start,
                          const u32* end, VAULTCLIENT_RECORDFILEQUERY* query);

class CVaultDevice : public CDevice {
 public:
  CVaultDevice(const VaultClientBinding& binding, DeviceHost& host, std::u16string name,
               std::u16string address, u16 port, bool reverse_connect);
  ~CVaultDevice() override;

  int IsOpen() override { return 0; }
  // The texts are the base's already (its login path stored them). The login is tried on a
  // link of its own, closed again: the object keeps no connection, but a login the server
  // refuses or cannot answer is no login.
  int OpenServer(const char*, const char*, u16, const char*, const char*) override;
  int CloseServer() override { return 0; }
  int OpenChannel(int, int) override { return -1; }
  int CloseChannel(int) override { return 0; }
  int GetAVInfoEx(int, VEXA_AVFORMAT*) override { return -1; }
  int GetServerParam(u32, int, void*, int) override { return -1; }
  int SetServerParam(u32, int, const void*, int) override { return -1; }
  int UpdateServer(int, const char*, VEXANET_UPGRADECALLBACK, std::uintptr_t) override {
    return -1;
  }
  int TalkOpen() override { return -1; }
  int TalkClose() override { return -1; }
  int ServerFindFile(int channel, int file_kind, u32 type_mask, const u32* start, const u32* end,
                     RemoteFileRowCallback callback, std::uintptr_t user,
                     VEXANET_HANDLE* handle) override;
  int CloseFindFile(VEXANET_HANDLE handle) override;
  int GetFindFileState(VEXANET_HANDLE handle, int* state) override;
  int DownloadByName(const char* remote, const char* local, const DownloadValues& values,
                     int jpeg, VEXANET_HANDLE* handle) override;
  int StopDownloadFile(VEXANET_HANDLE handle) override;
  int GetDownloadProgress(VEXANET_HANDLE handle, int* progress) override;
  int PlayFileByName(const char* name, int show, WindowId window, int jpeg,
                     VEXANET_HANDLE* handle) override;
  int ClosePlayFile(VEXANET_HANDLE handle) override;
  int ControlPlayFile(VEXANET_HANDLE handle, int code, int in, int* out) override;
  int PlayCaptureImage(VEXANET_HANDLE handle, int type, int quality, const char* file) override;
  int PlayFileSetMsgHWnd(VEXANET_HANDLE handle, u32 message, WindowId window) override;
  int GetServerInfo(VEXANET_DEVICEINFO*) override { return -1; }
  int PtzControl(int, u32, u32) override { return -1; }
  int SetAlarmOutput(int, int) override { return -1; }
  int GetAlarmOutputMask(u32*) override { return -1; }
  int ShowSettingsSheet() override { return 0; }
  int IsChannelOpen(int) override { return 0; }
  int RequestSnapshot(int, int) override { return -1; }
  int GetDeviceKind() override { return -1; }
  VEXANET_HANDLE GetHandle() override { return nullptr; }
  int GetDeviceDescription(void*, int, int*) override { return -1; }
  int AttachConnection(VEXANET_HANDLE, const char*, u16) override { return 0; }
  int DetachConnection() override { return 0; }
  int BackupServerParam(const char*, int) override { return -1; }
  int RestoreServerParam(const char*) override { return -1; }
  u32 GetProbeLinkedChannels(int) override { return 0; }

  // The search's row callback; the user value is the device's id.
  static void OnFindFile(VAULTCLIENT_HANDLE link, u32 channel,
                         const VAULTCLIENT_RECORDFILEENTRY* entry, void* user);

 private:
  struct Texts;
  Texts LoginTexts(std::size_t address_bytes);
  const VaultClientBinding& lib_;
  RemoteFileRows find_rows_;
};

}  // namespace devices
