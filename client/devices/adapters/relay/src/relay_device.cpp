/*
 * Lets a device reached through the relay library run on the device network adapter's call table,
 * with its own handling where the device is a camera. Compile-time checks first hold the two
 * libraries' records and parameter counts together; BindRelayHubClient then fills one shared
 * table, which is handed to a CRelayDevice by reference. Login, streams and files stay with
 * CVexaDevice, and the overrides mostly choose by Type() between its behaviour and a camera
 * command sent through SetServerParam.
 */
#include "devices/relay_device.h"

#include <cstddef>
#include <tuple>

#include "RelayHubSDK.h"
#include "devices/camera_family.h"
#include "devices/export_binding.h"

namespace devices {

// The relay library's records are the device network library's, field for field.
static_assert(sizeof(RELAYHUB_HANDLE) == sizeof(VEXANET_HANDLE));
// Equal sizes alone would let two swapped members through, so the offsets of chosen members are
// compared as well.
static_assert(sizeof(RELAYHUB_DEVICEINFO) == sizeof(VEXANET_DEVICEINFO) &&
              offsetof(RELAYHUB_DEVICEINFO, channel_count) ==
                  offsetof(VEXANET_DEVICEINFO, channel_count) &&
              offsetof(RELAYHUB_DEVICEINFO, device_word) == offsetof(VEXANET_DEVICEINFO, device_word));
static_assert(sizeof(RELAYHUB_FRAMEHEAD) == sizeof(VEXANET_FRAMEHEAD) &&
              sizeof(RELAYHUB_PACKETHEADER) == sizeof(VEXANET_PACKETHEADER) &&
              offsetof(RELAYHUB_PACKETHEADER, frame) == offsetof(VEXANET_PACKETHEADER, frame));
static_assert(sizeof(RELAYHUB_RECORDINFO) == sizeof(VEXANET_RECORDINFO));
static_assert(sizeof(RELAYHUB_CHANNELREQUEST) == sizeof(VEXANET_CHANNELREQUEST) &&
              offsetof(RELAYHUB_CHANNELREQUEST, transport) ==
                  offsetof(VEXANET_CHANNELREQUEST, transport));
static_assert(sizeof(RELAYHUB_FINDDATETIME) == sizeof(VEXANET_FINDDATETIME) &&
              sizeof(RELAYHUB_FILEENTRY) == sizeof(VEXANET_FILEENTRY) &&
              offsetof(RELAYHUB_FILEENTRY, path) == offsetof(VEXANET_FILEENTRY, path));
static_assert(sizeof(RELAYHUB_UPGRADEPROGRESS) == sizeof(VEXANET_UPGRADEPROGRESS) &&
              offsetof(RELAYHUB_UPGRADEPROGRESS, result) ==
                  offsetof(VEXANET_UPGRADEPROGRESS, result));

namespace {

// Left undefined, so that anything but a pointer to a function returning int stops the build
// instead of giving a count.
template <typename F>
struct Arity;
template <typename... A>
struct Arity<int (*)(A...)> {
  static constexpr std::size_t value = sizeof...(A);
};

}  // namespace

// Each member is bound to the relay export of its name, which takes the same arguments.
#define RELAYHUB_BINDING(X)                                                                  \
  X(OpenServer) X(CloseServer) X(RegServerMsgCallback) X(GetServerInfo) X(GetServerParam)   \
  X(SetServerParam) X(GetAVInfoEx) X(OpenChannel) X(SetNetStreamCallback) X(CloseChannel)   \
  X(TalkOpen) X(TalkClose) X(TalkOpenEx) X(UpdateServer) X(UploadPTZFile) X(ServerFindFile) \
  X(ServerFindFileEx) X(CloseFindFile) X(GetFindFileState) X(FormatDisk)                    \
  X(GetFormatProgress) X(CloseFormatHandle) X(DownloadByName) X(DownloadByNameEx)           \
  X(DownloadJpgFile) X(DownloadJpgFileEx) X(StopDownloadFile) X(StopDownloadJpgFile)        \
  X(GetDownloadProgress) X(GetDownloadJpgProgress) X(DownloadSetName) X(PlayFileByName)     \
  X(PlayFileByNameEx) X(PlayJpgFile) X(PlayJpgFileEx) X(ClosePlayFile) X(ClosePlayJpgFile)  \
  X(ControlPlayFile) X(PlayFileSetName) X(SetPlayCallback) X(PlaySaveFile) X(StopPlaySave)  \
  X(PlayCaptureImage) X(PlayFileSetMsgHWnd)

// The export's address appears only inside decltype, which is not evaluated, so the check creates
// no link-time need for the library.
#define RELAYHUB_SAME_ARITY(member)                                          \
  static_assert(Arity<decltype(&RELAYHUB_##member)>::value ==               \
                    Arity<decltype(VexaNetBinding::member)>::value,         \
                #member);
RELAYHUB_BINDING(RELAYHUB_SAME_ARITY)
#undef RELAYHUB_SAME_ARITY

#define RELAYHUB_NAME(member) "RELAYHUB_" #member,
const char* const kRelayHubBindingNames[] = {RELAYHUB_BINDING(RELAYHUB_NAME)};
#undef RELAYHUB_NAME
const int kRelayHubBindingCount = int(sizeof kRelayHubBindingNames / sizeof *kRelayHubBindingNames);

const VexaNetBinding* BindRelayHubClient(const char* path) {
  // Static storage starts zeroed, which keeps the members outside the list null.
  static VexaNetBinding binding;
  // Runs once, on the first call, while concurrent callers wait for it. Later calls get the same
  // result whatever path they pass, and a null from a failed first load stays null.
  static const VexaNetBinding* bound = [&]() -> const VexaNetBinding* {
    void* lib = OpenAdapterLibrary(path);
    if (lib == nullptr) return nullptr;
    bool ok = true;
// BindExport stands left of &&, so the remaining names are still tried after one has failed; a
// single failure keeps ok false to the end.
#define RELAYHUB_BIND(member) ok = BindExport(lib, binding.member, "RELAYHUB_", #member) && ok;
    RELAYHUB_BINDING(RELAYHUB_BIND)
#undef RELAYHUB_BIND
    return ok ? &binding : nullptr;
  }();
  return bound;
}

CRelayDevice::CRelayDevice(const VexaNetBinding& binding, DeviceHost& host, std::u16string name,
                           std::u16string address, u16 port, bool reverse_connect, int type)
    : CVexaDevice(binding, host, std::move(name), std::move(address), port, reverse_connect,
                  type) {}

CRelayDevice::~CRelayDevice() {
  // Out of the callbacks' reach before this object's overrides go.
  StopThreads();
  if (IsOpen()) Close();
  Retire();
}

int CRelayDevice::PtzControl(int channel, u32 command, u32 value) {
  if (Type() != 3) return CVexaDevice::PtzControl(channel, command, value);
  // Two u32 words make up the 8 bytes passed as the length. Only the command is translated; value
  // goes out as given.
  u32 record[2] = {CameraPtzCommand(command), value};
  return binding().SetServerParam(handle(), kCamParamCommand, 0, record, 8, 0);
}

// For a camera, output is ignored and any nonzero on counts as on: output 3 with on 5 sends
// kCamAlarmOutputOn.
int CRelayDevice::SetAlarmOutput(int output, int on) {
  if (Type() != 3) return CVexaDevice::SetAlarmOutput(output, on);
  // A camera's one output; the mask is the device family's and stays as it is.
  u32 record[2] = {on != 0 ? kCamAlarmOutputOn : kCamAlarmOutputOff, 0};
  return binding().SetServerParam(handle(), kCamParamCommand, 0, record, 8, 0);
}

int CRelayDevice::ShowSettingsSheet() {
  if (Type() == 2) return CVexaDevice::ShowSettingsSheet();
  const WindowId sheet = host().ShowSettingsSheet(*this, SettingsSheet::kCamera, false);
  if (sheet == 0) return -1;
  // Stored only for a sheet that opened; after a 0 from the host the earlier id is kept.
  settings_window = sheet;
  return 0;
}

// The kind returned is numbered apart from Type(): a logged-in camera has type 3 but reports kind
// 2.
int CRelayDevice::GetDeviceKind() {
  if (!LoggedIn()) return -1;
  return Type() == 3 ? 2 : CVexaDevice::GetDeviceKind();
}

// Codes are matched without looking at Type(), so a camera code is handled alike for either device
// family.
void CRelayDevice::HandleMessage(u32 code, u32 value, const void* data, u32 length) {
  // A relayed camera's codes; the relay library forwards none today, they are understood all
  // the same.
  if (code == kCamMsgConnectionLost) {
    // Passed on under the base class's own code, so a camera's lost connection takes the same path
    // as another device's.
    CVexaDevice::HandleMessage(0x70000, value, data, length);
  } else if (code == kCamMsgAlarm) {
    ReportCameraAlarm(*this, value, data, length);
  } else {
    CVexaDevice::HandleMessage(code, value, data, length);
  }
}

}  // namespace devices
