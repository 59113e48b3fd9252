// The device object of the device family reached directly, over the device network client's
// exports bound at run time through a table (the relay adapter binds a second table).
#pragma once

#include <string>

#include "devices/device.h"

namespace devices {

// The exports the adapter calls.
struct VexaNetBinding {
  // Each slot takes its type from the library's own declaration, so a call that no longer fits a
  // signature fails to compile. decltype does not evaluate its operand, so naming an export here
  // creates no link-time need for the library. A slot added here also has to go into the
  // VEXANET_BINDING list, or BindVexaNetClient leaves it null.
  decltype(&VEXANET_OpenServer) OpenServer = nullptr;
  decltype(&VEXANET_CloseServer) CloseServer = nullptr;
  // CancelLogin tests this slot for null before calling it; the adapter calls the other slots
  // without a test, so a table has to fill them.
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
  // The Ex forms for talk, file search, download and playback take address, port, user name and
  // password in place of a server handle; the device uses them when handle_ is null.
  decltype(&VEXANET_TalkOpenEx) TalkOpenEx = nullptr;
  decltype(&VEXANET_UpdateServer) UpdateServer = nullptr;
  decltype(&VEXANET_UploadPTZFile) UploadPTZFile = nullptr;
  decltype(&VEXANET_ServerFindFile) ServerFindFile = nullptr;
  decltype(&VEXANET_ServerFindFileEx) ServerFindFileEx = nullptr;
  decltype(&VEXANET_CloseFindFile) CloseFindFile = nullptr;
  decltype(&VEXANET_GetFindFileState) GetFindFileState = nullptr;
  decltype(&VEXANET_SearchServers) SearchServers = nullptr;
  decltype(&VEXANET_GetSearchStatus) GetSearchStatus = nullptr;
  decltype(&VEXANET_FormatDisk) FormatDisk = nullptr;
  decltype(&VEXANET_GetFormatProgress) GetFormatProgress = nullptr;
  decltype(&VEXANET_CloseFormatHandle) CloseFormatHandle = nullptr;
  decltype(&VEXANET_DownloadByName) DownloadByName = nullptr;
  decltype(&VEXANET_DownloadByNameEx) DownloadByNameEx = nullptr;
  decltype(&VEXANET_DownloadJpgFile) DownloadJpgFile = nullptr;
  decltype(&VEXANET_DownloadJpgFileEx) DownloadJpgFileEx = nullptr;
  decltype(&VEXANET_StopDownloadFile) StopDownloadFile = nullptr;
  decltype(&VEXANET_StopDownloadJpgFile) StopDownloadJpgFile = nullptr;
  decltype(&VEXANET_GetDownloadProgress) GetDownloadProgress = nullptr;
  decltype(&VEXANET_GetDownloadJpgProgress) GetDownloadJpgProgress = nullptr;
  decltype(&VEXANET_DownloadSetName) DownloadSetName = nullptr;
  decltype(&VEXANET_PlayFileByName) PlayFileByName = nullptr;
  decltype(&VEXANET_PlayFileByNameEx) PlayFileByNameEx = nullptr;
  decltype(&VEXANET_PlayJpgFile) PlayJpgFile = nullptr;
  decltype(&VEXANET_PlayJpgFileEx) PlayJpgFileEx = nullptr;
  decltype(&VEXANET_ClosePlayFile) ClosePlayFile = nullptr;
  decltype(&VEXANET_ClosePlayJpgFile) ClosePlayJpgFile = nullptr;
  decltype(&VEXANET_ControlPlayFile) ControlPlayFile = nullptr;
  decltype(&VEXANET_PlayFileSetName) PlayFileSetName = nullptr;
  decltype(&VEXANET_SetPlayCallback) SetPlayCallback = nullptr;
  decltype(&VEXANET_PlaySaveFile) PlaySaveFile = nullptr;
  decltype(&VEXANET_StopPlaySave) StopPlaySave = nullptr;
  decltype(&VEXANET_PlayCaptureImage) PlayCaptureImage = nullptr;
  decltype(&VEXANET_PlayFileSetMsgHWnd) PlayFileSetMsgHWnd = nullptr;
};

// The export names the table binds, in its order (the build test checks the adapter calls
// nothing else of the library).
extern const char* const kVexaNetBindingNames[];
// The array above is declared without a size, so sizeof cannot measure it from here and a loop
// over the names needs this count.
extern const int kVexaNetBindingCount;

// The table bound to libVexaNetClient.so (loaded once); null when the library or one of its
// exports is missing.
const VexaNetBinding* BindVexaNetClient(const char* path = "libVexaNetClient.so");

// A forward declaration is enough here, since a return type may stay incomplete until the function
// is defined or called.
class ExTexts;

// One device reached through a table of library exports; a non-null handle_ is what makes it count
// as open. Most calls return 0 for success and -1 or the library's own code for failure, but
// IsOpen, IsChannelOpen, RequestSnapshot and GetDeviceKind give their answer in the result. The
// library's callbacks are static and carry an id or a token as user value, not a pointer to the
// object.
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
  int FormatDisk(const DiskFormatRequest& request, VEXANET_HANDLE* handle) override;
  int GetFormatProgress(VEXANET_HANDLE handle, DiskFormatProgress* progress) override;
  int CloseFormatHandle(VEXANET_HANDLE handle) override;
  // start and end each point to five u32 values, 20 bytes in the layout of VEXANET_FINDDATETIME,
  // because they are cast and not converted. The device keeps one row callback, that of the last
  // search.
  int ServerFindFile(int channel, int file_kind, u32 type_mask, const u32* start,
                     const u32* end, RemoteFileRowCallback callback, std::uintptr_t user,
                     VEXANET_HANDLE* handle) override;
  int CloseFindFile(VEXANET_HANDLE handle) override;
  int GetFindFileState(VEXANET_HANDLE handle, int* state) override;
  // A non-zero jpeg picks the picture exports, which take only the two names; values is not read
  // then.
  int DownloadByName(const char* remote, const char* local, const DownloadValues& values,
                     int jpeg, VEXANET_HANDLE* handle) override;
  int StopDownloadFile(VEXANET_HANDLE handle) override;
  int GetDownloadProgress(VEXANET_HANDLE handle, int* progress) override;
  int DownloadSetName(VEXANET_HANDLE handle, const char* name) override;
  int PlayFileByName(const char* name, int show, WindowId window, int jpeg,
                     VEXANET_HANDLE* handle) override;
  int ClosePlayFile(VEXANET_HANDLE handle) override;
  int ControlPlayFile(VEXANET_HANDLE handle, int code, int in, int* out) override;
  int PlayFileSetName(VEXANET_HANDLE handle, const char* name) override;
  int SetPlayCallback(VEXANET_HANDLE handle, VEXANET_PLAYDATACALLBACK callback,
                      std::uintptr_t user) override;
  int PlaySaveFile(VEXANET_HANDLE handle, const PlaySaveValues& values) override;
  int StopPlaySave(VEXANET_HANDLE handle) override;
  int PlayCaptureImage(VEXANET_HANDLE handle, int type, int quality, const char* file) override;
  int PlayFileSetMsgHWnd(VEXANET_HANDLE handle, u32 message, WindowId window) override;
  int GetServerInfo(VEXANET_DEVICEINFO* info) override;
  int PtzControl(int channel, u32 command, u32 value) override;
  int SetAlarmOutput(int output, int on) override;
  int GetAlarmOutputMask(u32* mask) override;
  int ShowSettingsSheet() override;
  int IsChannelOpen(int channel) override;
  // Returns 1 when a picture was asked for, 0 when one is already held and force is 0, and -1 on
  // failure.
  int RequestSnapshot(int channel, int force) override;
  int GetDeviceKind() override;
  VEXANET_HANDLE GetHandle() override;
  // The buffer needs 356 bytes plus 80 for each channel. With less the call returns -1 and leaves
  // size unwritten, so the needed size cannot be asked for with a short buffer.
  int GetDeviceDescription(void* buffer, int capacity, int* size) override;
  int AttachConnection(VEXANET_HANDLE handle, const char* address, u16 port) override;
  int DetachConnection() override;
  // Fails whatever the arguments: the binding table has no export for backing up or restoring
  // parameters.
  int BackupServerParam(const char*, int) override { return -1; }
  int RestoreServerParam(const char*) override { return -1; }
  u32 GetProbeLinkedChannels(int alarm_input) override;

  // The library's message callback; the user value is the device's id.
  static void OnServerMessage(VEXANET_HANDLE server, u32 code, u32 value, const void* data,
                              u32 length, std::uintptr_t user);
  // Virtual, so a class over another table can handle messages its own way. data holds length
  // bytes and may be null.
  virtual void HandleMessage(u32 code, u32 value, const void* data, u32 length);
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
  // A device of this protocol over another library's table (the relay's), of the given type.
  CVexaDevice(const VexaNetBinding& binding, DeviceHost& host, std::u16string name,
              std::u16string address, u16 port, bool reverse_connect, int type);
  const VexaNetBinding& binding() const { return lib_; }
  VEXANET_HANDLE handle() const { return handle_.load(); }
  void CancelLogin() override;

 private:
  ExTexts NarrowLogin();
  void TakeHandle(VEXANET_HANDLE handle);
  // A reference, so the table has to outlive the device; the one from BindVexaNetClient is static
  // and does.
  const VexaNetBinding& lib_;
  std::atomic<VEXANET_HANDLE> handle_{nullptr};
  std::atomic<VEXANET_HANDLE> pending_{nullptr};  // a login under way, for StopConnect
  // Indexed by channel, null while that channel has no open stream.
  std::array<std::atomic<VEXANET_HANDLE>, kMaxChannels> streams_{};
  // Not atomic, unlike the other handles, so TalkOpen and TalkClose must not run at the same time
  // on one device.
  VEXANET_HANDLE talk_ = nullptr;
  // What the last download and playback handed out were: 1 a JPEG picture, 0 a record file.
  std::atomic<int> download_kind_{0}, play_kind_{0};
  // Bit n is output n, for outputs 0 to 31. TakeHandle reads it from the device and SetAlarmOutput
  // keeps it up afterwards, so GetAlarmOutputMask needs no query.
  std::atomic<u32> alarm_outputs_{0};
  // The last search's row callback and its user value.
  RemoteFileRows find_rows_;
};

}  // namespace devices
