// The device network library's table with every export recorded into Log::Get(), and the
// connecting exports that hand out handles.
#pragma once

#include "devices/vexa_device.h"
#include "recorded_exports.h"

namespace devices::testing {

// Each of these three exports records its name first, then fills its out parameter and returns the
// Log's result, so a test picks success or failure by setting that result before the call.
template <typename Log>
struct VexaNetHandles {
  // Only the addresses are used, as two distinct non-null handles for each Log type; nothing is
  // allocated.
  static inline int server, stream;
  static int OpenServer(const char*, const char*, uint16_t, const char*, const char*,
                        VEXANET_HANDLE* out, uint16_t, int) {
    // A failure also clears the handle: with result 7 the caller gets 7 and nullptr, with 0 it
    // gets 0 and &server.
    Log::Get().Record("OpenServer");
    *out = Log::Get().result == 0 ? &server : nullptr;
    return Log::Get().result;
  }
  static int GetServerInfo(VEXANET_HANDLE, VEXANET_DEVICEINFO* info) {
    Log::Get().Record("GetServerInfo");
    // Filled in even when the result is a failure.
    info->channel_count = 4;
    info->device_type = 5;
    return Log::Get().result;
  }
  static int OpenChannel(VEXANET_HANDLE, int, const VEXANET_CHANNELREQUEST*, VEXANET_HANDLE* out) {
    Log::Get().Record("OpenChannel");
    // Unlike in OpenServer, a failure leaves *out as the caller had it.
    if (Log::Get().result == 0) *out = &stream;
    return Log::Get().result;
  }
};

template <typename Log>
VexaNetBinding RecordedVexaNetBinding() {
  VexaNetBinding b;
// The member's name gives both the slot and the recorded name, and its decltype the signature.
#define RECORDED(member) b.member = &Recorded<Log, decltype(b.member), ExportName(#member)>::Call;
  // OpenServer, GetServerInfo and OpenChannel are set here too, so their assignments below must
  // come after this list or the recorders would overwrite them.
  RECORDED(OpenServer) RECORDED(CloseServer) RECORDED(StopConnect)
  RECORDED(RegServerMsgCallback) RECORDED(GetServerInfo) RECORDED(GetServerParam)
  RECORDED(SetServerParam) RECORDED(GetAVInfoEx) RECORDED(OpenChannel)
  RECORDED(SetNetStreamCallback) RECORDED(CloseChannel) RECORDED(TalkOpen) RECORDED(TalkClose)
  RECORDED(TalkOpenEx) RECORDED(UpdateServer) RECORDED(UploadPTZFile) RECORDED(ServerFindFile)
  RECORDED(ServerFindFileEx) RECORDED(CloseFindFile) RECORDED(GetFindFileState)
  RECORDED(SearchServers) RECORDED(GetSearchStatus) RECORDED(FormatDisk)
  RECORDED(GetFormatProgress) RECORDED(CloseFormatHandle) RECORDED(DownloadByName)
  RECORDED(DownloadByNameEx) RECORDED(DownloadJpgFile) RECORDED(DownloadJpgFileEx)
  RECORDED(StopDownloadFile) RECORDED(StopDownloadJpgFile) RECORDED(GetDownloadProgress)
  RECORDED(GetDownloadJpgProgress) RECORDED(DownloadSetName) RECORDED(PlayFileByName)
  RECORDED(PlayFileByNameEx) RECORDED(PlayJpgFile) RECORDED(PlayJpgFileEx)
  RECORDED(ClosePlayFile) RECORDED(ClosePlayJpgFile) RECORDED(ControlPlayFile)
  RECORDED(PlayFileSetName) RECORDED(SetPlayCallback) RECORDED(PlaySaveFile)
  RECORDED(StopPlaySave) RECORDED(PlayCaptureImage) RECORDED(PlayFileSetMsgHWnd)
#undef RECORDED
  b.OpenServer = VexaNetHandles<Log>::OpenServer;
  b.GetServerInfo = VexaNetHandles<Log>::GetServerInfo;
  b.OpenChannel = VexaNetHandles<Log>::OpenChannel;
  return b;
}

}  // namespace devices::testing
