// Every operation of the device interface on a camera, over a binding that records the camera
// library's calls; the search, upgrade, PTZ and message translations.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/camera_family.h"
#include "devices/lumo_device.h"
#include "recorded_exports.h"
#include "slot_table.h"
#include "test_device.h"

namespace devices {
namespace {

using testing::Calls;
using testing::kLibraryCode;
using testing::kOther;
using testing::RecordingHost;

// Checks CLumoDevice without a camera by giving it a binding whose functions write their names
// into one global log and return a result the test chooses. Slots lists the device operations with
// the result and library calls expected logged out and logged in, and one test runs the whole
// table. The other tests make a device, set g_lib.result, call an operation and look at what the
// fake functions kept here: requests, parameter records and callbacks. Kept callbacks are then
// invoked by hand to check how the library's arguments are translated. Because this state is
// global, a test reads the log with Take, and values such as record stay until the next call
// overwrites them.
struct Lib : testing::GlobalLog<Lib> {
  u32 param_code = 0;
  // The two words of the last 8-byte parameter block: the camera command and its value.
  u32 record[2] = {};
  LUMONET_CHANNELREQUEST request{};
  LUMONET_UpgradeCallback upgrade = nullptr;
  void* upgrade_user = nullptr;
  LUMONET_SearchCallback search = nullptr;
  void* search_user = nullptr;
  int passes = 0;
  // Starts as a text and not as null, so that a null after a search proves the device passed null.
  const char* search_local = "unset";
};
// The binding holds plain function pointers, so the functions below have no object of their own
// and share this one.
Lib& g_lib = Lib::Get();

// Only the addresses matter: they serve as two distinct, non-null handles for the camera and its
// stream.
int g_camera, g_stream;

int OpenServer(const char*, const char*, uint16_t, const char*, const char*,
               LUMONET_HANDLE* out) {
  g_lib.Record("OpenServer");
  // The handle is given out only on success. On a failing result *out stays as the caller left it.
  if (g_lib.result == 0) *out = &g_camera;
  return g_lib.result;
}
int GetServerInfo(LUMONET_HANDLE, LUMONET_DEVICEINFO* info) {
  g_lib.Record("GetServerInfo");
  // The count is filled in whatever the result, so a device made over this binding sees a
  // one-channel camera.
  info->channel_count = 1;
  return g_lib.result;
}
int OpenChannel(LUMONET_HANDLE, int, const LUMONET_CHANNELREQUEST* request, LUMONET_HANDLE* out) {
  g_lib.Record("OpenChannel");
  // Copied, because the test looks at the request after the call has returned.
  g_lib.request = *request;
  if (g_lib.result == 0) *out = &g_stream;
  return g_lib.result;
}
int SetServerParam(LUMONET_HANDLE, uint32_t code, int, void* block, int size) {
  g_lib.Record("SetServerParam");
  g_lib.param_code = code;
  // Only the 8-byte command record is kept. Blocks of other sizes, such as the 100 bytes in the
  // slot table, leave just their code, and record keeps its earlier content.
  if (size == 8) std::memcpy(g_lib.record, block, 8);
  return g_lib.result;
}
int UpgradeDevice(LUMONET_HANDLE, uint32_t, const char*, LUMONET_UpgradeCallback callback,
                  void* user) {
  g_lib.Record("UpgradeDevice");
  // Kept so that the test can send a notice after UpdateServer has returned, or even after the
  // device is gone.
  g_lib.upgrade = callback;
  g_lib.upgrade_user = user;
  return g_lib.result;
}
int SearchDevices(uint32_t, int passes, LUMONET_SearchCallback callback, void* user,
                  const char* local) {
  g_lib.Record("SearchDevices");
  g_lib.search = callback;
  // The library passes this pointer back with each find, so the test must hand the same one to the
  // kept callback.
  g_lib.search_user = user;
  g_lib.passes = passes;
  g_lib.search_local = local;
  return g_lib.result;
}

int GetWifiScanResult(LUMONET_HANDLE camera, LUMONET_WifiScanCallback callback, void* user) {
  g_lib.Record("GetWifiScanResult");
  // A code of its own for a wrong handle, so that a mix-up with the stream's handle shows as a
  // failed result.
  if (camera != &g_camera) return -99;
  // Both access points are reported before the function returns. The second has no BSSID, which
  // makes the device cope with a null text.
  callback(camera, "00:11:22:33:44:55", "yard", 0, 3, user);
  callback(camera, nullptr, "hall", 1, 6, user);
  return g_lib.result;
}

// Gives the listed members a generic function that logs the member's name, then replaces those
// whose arguments a test wants to see.
LumoNetBinding RecordingBinding() {
  LumoNetBinding b;
// decltype takes the signature from the member itself and #member supplies the logged name, so the
// name in the log cannot differ from the member it stands for.
#define RECORDED(member) \
  b.member = &testing::Recorded<Lib, decltype(b.member), testing::ExportName(#member)>::Call;
  // This list must run before the assignments below; the other way round, the generic functions
  // would overwrite the ones that keep arguments.
  RECORDED(OpenServer) RECORDED(CloseServer) RECORDED(SetMsgCallback) RECORDED(GetServerInfo)
  RECORDED(GetAVInfoEx) RECORDED(GetServerParam) RECORDED(SetServerParam) RECORDED(OpenChannel)
  RECORDED(SetStreamCallback) RECORDED(CloseChannel) RECORDED(StartAudio) RECORDED(StopAudio)
  RECORDED(TalkOpen) RECORDED(TalkClose) RECORDED(UpgradeDevice) RECORDED(BackupServerParam)
  RECORDED(RestoreServerParam) RECORDED(SearchDevices) RECORDED(GetWifiScanResult)
#undef RECORDED
  b.OpenServer = OpenServer;
  b.GetServerInfo = GetServerInfo;
  b.OpenChannel = OpenChannel;
  b.SetServerParam = SetServerParam;
  b.UpgradeDevice = UpgradeDevice;
  b.SearchDevices = SearchDevices;
  b.GetWifiScanResult = GetWifiScanResult;
  return b;
}

using Device = std::unique_ptr<CLumoDevice>;
using Slot = testing::Slot<CLumoDevice>;

// Builds the table. A row holds the operation's name, the call, the result and library calls
// expected logged out, then the same two expected logged in.
std::vector<Slot> Slots() {
  using namespace testing::slot_args;
  VEXANET_HANDLE* out = &handle_out;
  const Calls none;
  auto h = [](const char* name) { return Calls{name}; };
  // The code the fake library returns. Where a row expects r, the device must hand the library's
  // own result on unchanged.
  const int r = kLibraryCode;
  // The operations the family lacks: -1 and no call, logged in or not.
  auto unsupported = [&](const char* name, std::function<int(Device&)> call) {
    return Slot{name, std::move(call), -1, none, -1, none};
  };
  // Reading a row: CloseServer gives 0 with no call when logged out, and the library's code with
  // one call when logged in. The logged-out halves differ on purpose: parameter reads and writes
  // refuse with -1, while PtzControl and SetAlarmOutput still reach SetServerParam. The destructor
  // row fixes an order too, the channel closing before the server.
  return {
      {"~CDevice", [](Device& d) { d.reset(); return 0; }, 0, none, 0,
       Calls{"CloseChannel", "CloseServer"}},
      {"IsOpen", [](Device& d) { return d->IsOpen(); }, 0, none, 1, none},
      {"OpenServer", [](Device& d) { return d->OpenServer("n", "a", 1, "u", "p"); }, r,
       h("OpenServer"), r, h("OpenServer")},
      {"CloseServer", [](Device& d) { return d->CloseServer(); }, 0, none, r, h("CloseServer")},
      {"OpenChannel", [](Device& d) { return d->OpenChannel(0, 1); }, r, h("OpenChannel"), r,
       h("OpenChannel")},
      {"CloseChannel", [](Device& d) { return d->CloseChannel(0); }, 0, none, r,
       h("CloseChannel")},
      {"GetAVInfoEx", [](Device& d) { return d->GetAVInfoEx(0, &format); }, -1, none, r,
       h("GetAVInfoEx")},
      {"GetServerParam", [](Device& d) { return d->GetServerParam(0x1002, 3, buffer, 100); }, -1,
       none, r, h("GetServerParam")},
      {"SetServerParam", [](Device& d) { return d->SetServerParam(0x1002, 3, buffer, 100); }, -1,
       none, r, h("SetServerParam")},
      {"UpdateServer", [](Device& d) { return d->UpdateServer(1, "/x/f.bin", nullptr, 0); }, -1,
       none, r, h("UpgradeDevice")},
      // Talk is asked whatever the login state (the library refuses a null handle).
      {"TalkOpen", [](Device& d) { return d->TalkOpen(); }, r, h("TalkOpen"), r, h("TalkOpen")},
      {"TalkClose", [](Device& d) { return d->TalkClose(); }, 0, none, 0, none},
      unsupported("UploadPTZFile", [](Device& d) { return d->UploadPTZFile("f", 1); }),
      unsupported("FormatDisk", [out](Device& d) { return d->FormatDisk({}, out); }),
      unsupported("GetFormatProgress",
                  [](Device& d) {
                    DiskFormatProgress p;
                    return d->GetFormatProgress(kOther, &p);
                  }),
      unsupported("CloseFormatHandle", [](Device& d) { return d->CloseFormatHandle(kOther); }),
      unsupported("ServerFindFile",
                  [out](Device& d) {
                    return d->ServerFindFile(0, 0, 255, day, day, nullptr, 0, out);
                  }),
      unsupported("CloseFindFile", [](Device& d) { return d->CloseFindFile(kOther); }),
      unsupported("GetFindFileState",
                  [](Device& d) {
                    int state;
                    return d->GetFindFileState(kOther, &state);
                  }),
      unsupported("DownloadByName",
                  [out](Device& d) { return d->DownloadByName("r", "l", {}, 0, out); }),
      unsupported("StopDownloadFile", [](Device& d) { return d->StopDownloadFile(kOther); }),
      unsupported("GetDownloadProgress",
                  [](Device& d) {
                    int p;
                    return d->GetDownloadProgress(kOther, &p);
                  }),
      unsupported("DownloadSetName", [](Device& d) { return d->DownloadSetName(kOther, "n"); }),
      unsupported("PlayFileByName",
                  [out](Device& d) { return d->PlayFileByName("n", 1, 9, 0, out); }),
      unsupported("ClosePlayFile", [](Device& d) { return d->ClosePlayFile(kOther); }),
      unsupported("ControlPlayFile",
                  [](Device& d) {
                    int v;
                    return d->ControlPlayFile(kOther, 14, 0, &v);
                  }),
      unsupported("PlayFileSetName", [](Device& d) { return d->PlayFileSetName(kOther, "n"); }),
      unsupported("SetPlayCallback",
                  [](Device& d) { return d->SetPlayCallback(kOther, nullptr, 0); }),
      unsupported("PlaySaveFile",
                  [](Device& d) { return d->PlaySaveFile(kOther, {1, "p", nullptr, 0}); }),
      unsupported("StopPlaySave", [](Device& d) { return d->StopPlaySave(kOther); }),
      unsupported("PlayCaptureImage",
                  [](Device& d) { return d->PlayCaptureImage(kOther, 1, 80, "p"); }),
      unsupported("PlayFileSetMsgHWnd",
                  [](Device& d) { return d->PlayFileSetMsgHWnd(kOther, 0x7EC, 9); }),
      {"GetServerInfo", [](Device& d) { return d->GetServerInfo(&info); }, -1, none, r,
       h("GetServerInfo")},
      {"PtzControl", [](Device& d) { return d->PtzControl(0, 1, 2); }, r, h("SetServerParam"),
       r, h("SetServerParam")},
      {"SetAlarmOutput", [](Device& d) { return d->SetAlarmOutput(3, 1); }, r,
       h("SetServerParam"), r, h("SetServerParam")},
      unsupported("GetAlarmOutputMask",
                  [](Device& d) {
                    u32 mask;
                    return d->GetAlarmOutputMask(&mask);
                  }),
      {"ShowSettingsSheet", [](Device& d) { return d->ShowSettingsSheet(); }, -1, none, -1,
       none},
      {"IsChannelOpen", [](Device& d) { return d->IsChannelOpen(0); }, 0, none, 1, none},
      // Nothing is asked of the camera.
      {"RequestSnapshot", [](Device& d) { return d->RequestSnapshot(0, 1); }, -1, none, 1, none},
      {"GetDeviceKind", [](Device& d) { return d->GetDeviceKind(); }, -1, none, 2, none},
      {"GetHandle", [](Device& d) { return d->GetHandle() != nullptr ? 1 : 0; }, 0, none, 1,
       none},
      {"GetDeviceDescription",
       [](Device& d) {
         // A success is turned into the size, so that one number in the row checks both. The three
         // library calls are expected in the order listed.
         int size = 0;
         const int result = d->GetDeviceDescription(buffer, sizeof buffer, &size);
         return result == 0 ? size : result;
       },
       -1, none, 436, Calls{"GetServerParam", "GetServerInfo", "GetAVInfoEx"}},
      {"AttachConnection", [](Device& d) { return d->AttachConnection(kOther, "h", 2); }, 0, none,
       0, none},
      {"DetachConnection", [](Device& d) { return d->DetachConnection(); }, 0, none, 0, none},
      {"BackupServerParam", [](Device& d) { return d->BackupServerParam(nullptr, 0); }, -1, none,
       r, h("BackupServerParam")},
      {"RestoreServerParam", [](Device& d) { return d->RestoreServerParam("f"); }, -1, none, r,
       h("RestoreServerParam")},
      // Audio on while the stream is open starts it.
      {"SetChannelAudio", [](Device& d) { return d->SetChannelAudio(0, 1); }, 0, none, 0,
       h("StartAudio")},
      {"SetChannelDrawCallback",
       [](Device& d) { return d->SetChannelDrawCallback(0, 1, nullptr, 0); }, -1, none, -1,
       none},
      {"SetLogin", [](Device& d) { return d->SetLogin(u"u", u"p"); }, 0, none, 0, none},
      {"SetAddress", [](Device& d) { return d->SetAddress(u"127.0.0.1", 5050); }, 0, none, 0,
       none},
      {"HasFileTransfer", [](Device& d) { return d->HasFileTransfer(); }, 0, none, 0, none},
      {"StartFileTransfer", [out](Device& d) { return d->StartFileTransfer("r", "l", out); }, -1,
       none, -1, none},
      {"GetFileTransferProgress",
       [](Device& d) {
         int p;
         return d->GetFileTransferProgress(kOther, &p);
       },
       -1, none, -1, none},
      {"StopFileTransfer", [](Device& d) { return d->StopFileTransfer(kOther); }, -1, none, -1,
       none},
      {"GetProbeLinkedChannels", [](Device& d) { return int(d->GetProbeLinkedChannels(2)); }, 0,
       none, 0, none},
      {"StartAudio", [](Device& d) { d->StartAudio(0); return 0; }, 0, none, 0, h("StartAudio")},
      {"StopAudio", [](Device& d) { d->StopAudio(0); return 0; }, 0, none, 0, h("StopAudio")},
      {"OnLoggedIn", [](Device& d) { d->OnLoggedIn(); return d->ChannelCount(); }, 0, none, 1,
       h("GetServerInfo")},
      {"OnLoginFailed", [](Device& d) { d->OnLoginFailed(); return 0; }, 0, none, 0, none},
      {"GetWifiScanResult", [](Device& d) { return d->GetWifiScanResult({}); }, -1, none, r,
       h("GetWifiScanResult")},
  };
}

// The base class brings the binding made by RecordingBinding and the host that the devices here
// are built on.
class LumoSlotsTest : public testing::SlotsTest<Lib, RecordingBinding> {
 protected:
  // With true the device comes back logged in and with channel 0's stream open, as the table's
  // IsChannelOpen row expects. Tests that need successful calls set g_lib.result to 0 afterwards.
  Device Make(bool logged_in) {
    return testing::SetUpDevice(g_lib, [&] {
      return std::make_unique<CLumoDevice>(binding, host, u"cam", u"127.0.0.1", 5050, false);
    }, logged_in);
  }
};

TEST_F(LumoSlotsTest, EveryOperationLoggedOutAndLoggedIn) {
  const auto slots = Slots();
  // The fixed number makes a row dropped or added by accident show up.
  EXPECT_EQ(slots.size(), 60u);
  // The table gets a way to make devices and not one device, since a row may use its device up:
  // the first one destroys it.
  testing::ExpectEveryOperation(slots, g_lib, [&](bool logged_in) { return Make(logged_in); });
}

TEST_F(LumoSlotsTest, AWifiScanHandsEachAccessPointOnWithTheCamerasHandle) {
  Device d = Make(true);
  // The scan function returns this value, so 0 here is what the device must pass on.
  g_lib.result = 0;
  std::vector<std::string> rows;
  EXPECT_EQ(d->GetWifiScanResult([&](const char* bssid, const char* ssid, u32 mode, u32 security) {
    // Building a string from a null pointer is undefined, so the device must have turned the
    // missing BSSID into an empty text. The second row therefore starts with a bare "|".
    rows.push_back(std::string(bssid) + "|" + ssid + "|" + std::to_string(mode) + "|" + std::to_string(security));
  }), 0);
  EXPECT_EQ(rows, (std::vector<std::string>{"00:11:22:33:44:55|yard|0|3", "|hall|1|6"}));
  // The library is asked once, however many access points it reports.
  EXPECT_EQ(g_lib.Take(), Calls{"GetWifiScanResult"});
}

TEST_F(LumoSlotsTest, ChannelRequestAsksForAudioByItsField) {
  Device d = Make(true);
  g_lib.result = 0;
  // Make left the stream open. It is closed first so that the next open builds a new request, with
  // the audio flag already set.
  d->CloseChannel(0);
  d->SetChannelAudio(0, 1);  // stream closed: only the flag
  EXPECT_EQ(g_lib.Take(), Calls{"CloseChannel"});
  ASSERT_EQ(d->OpenChannel(0, 2), 0);
  // The request states its own size to the library, 28 bytes.
  EXPECT_EQ(g_lib.request.size, 28u);
  EXPECT_EQ(g_lib.request.audio, 1u);
  // No display or window is named; the stream is received through SetStreamCallback, which the
  // expected calls below include.
  EXPECT_EQ(g_lib.request.display, 0u);
  EXPECT_EQ(g_lib.request.window, 0u);
  d->SetChannelAudio(0, 1);  // unchanged: nothing
  d->SetChannelAudio(0, 0);
  // StartAudio is missing from the list because the open request already asked for sound. Only
  // switching it off makes a call.
  EXPECT_EQ(g_lib.Take(), (Calls{"OpenChannel", "SetStreamCallback", "StopAudio"}));
  // Channel 16 is the first one past the end of the channel table, and it is refused.
  EXPECT_EQ(d->SetChannelAudio(16, 1), -1);
}

TEST_F(LumoSlotsTest, PtzCommandsAndAlarmOutputAreCameraCommands) {
  Device d = Make(true);
  struct Case {
    u32 command, sent;
  };
  // The pairs sit at the edges of the ranges: 7 passes unchanged, 8 and 9 become 28 and 29, 12 to
  // 17 are lowered by 4 (16 sends 12), 18 and 21 by 2 (21 sends 19), and 30 and 31 pass as they
  // are. The tested values from 22 to 29, and those above 31, send 0.
  for (Case c : std::vector<Case>{{0, 0}, {7, 7}, {8, 28}, {9, 29}, {12, 8}, {13, 9}, {16, 12},
                                  {17, 13}, {18, 16}, {21, 19}, {22, 0}, {25, 0}, {29, 0},
                                  {30, 30}, {31, 31}, {32, 0}, {0xFFFFFFFF, 0}}) {
    SCOPED_TRACE(c.command);
    // The value 3 arrives as the record's second word. Channel 5 appears nowhere in the record,
    // and the command is sent although the camera has one channel.
    d->PtzControl(5, c.command, 3);
    EXPECT_EQ(g_lib.param_code, kCamParamCommand);
    EXPECT_EQ(g_lib.record[0], c.sent);
    EXPECT_EQ(g_lib.record[1], 3u);
  }
  d->SetAlarmOutput(3, 1);
  EXPECT_EQ(g_lib.record[0], 94u);
  // The loop above left 3 in this word, so the 0 shows that it was written anew. Output number 3
  // is not sent: the command alone tells on (94) from off (95).
  EXPECT_EQ(g_lib.record[1], 0u);
  d->SetAlarmOutput(3, 0);
  EXPECT_EQ(g_lib.record[0], 95u);
}

// Holds the last device found. type and multicast_port start at 99 because 0 is what the test
// expects, and an untouched field must not look right.
struct SearchSeen {
  int calls = 0;
  u32 type = 99, web_port = 0, data_port = 0, multicast_port = 99, channels = 0, mode = 0;
  std::string name, serial, ip, mask, gateway, multicast, dns;
  std::vector<u8> mac;
  std::uintptr_t user = 0;
} g_seen;

void OnFound(uint32_t type, const char* name, const char* serial, const char* ip,
             const uint8_t* mac, uint32_t web_port, uint32_t data_port, const char* mask,
             const char* gateway, const char* multicast, const char* dns,
             uint32_t multicast_port, uint32_t channels, uint32_t mode, uintptr_t user) {
  // Raised before the assignment because the whole struct is replaced and the new count has to be
  // carried into it.
  ++g_seen.calls;
  // The values follow the order of the struct's fields, so moving a field means moving its value
  // here. The texts are built straight from the pointers, so the device must not pass null for any
  // of them, and mac must point to at least 6 bytes.
  g_seen = {g_seen.calls, type, web_port, data_port, multicast_port, channels, mode, name,
            serial, ip, mask, gateway, multicast, dns, std::vector<u8>(mac, mac + 6), user};
}

TEST_F(LumoSlotsTest, SearchGivesTheDeviceFamilysFifteenArguments) {
  g_lib.result = 0;
  // The search needs no device: it is static and takes the binding directly. A time of 700 comes
  // out as 3 passes.
  EXPECT_EQ(CLumoDevice::SearchDevices(binding, 700, &OnFound, 0x77), 0);
  EXPECT_EQ(g_lib.passes, 3);
  EXPECT_EQ(g_lib.search_local, nullptr);
  ASSERT_NE(g_lib.search, nullptr);
  const u8 field[4] = {1, 2, 3, 4};
  // The library gives the serial first and the name second; the device family's callback wants
  // them the other way round. The single port 8080 fills both port arguments, and of the mode
  // 0x1301 only 0x01 is kept.
  g_lib.search("CAM01", "gate", "198.18.0.7", "255.255.0.0", "198.18.0.1", "198.18.0.2", field,
               field, 8080, 0x1301, g_lib.search_user);
  ASSERT_EQ(g_seen.calls, 1);
  EXPECT_EQ(g_seen.type, 0u);
  EXPECT_EQ(g_seen.name, "gate");
  EXPECT_EQ(g_seen.serial, "CAM01");
  EXPECT_EQ(g_seen.ip, "198.18.0.7");
  // The bytes 1 to 4 passed above must not turn up here: the address is handed on as six zeros.
  EXPECT_EQ(g_seen.mac, std::vector<u8>(6, 0));
  EXPECT_EQ(g_seen.web_port, 8080u);
  EXPECT_EQ(g_seen.data_port, 8080u);
  EXPECT_EQ(g_seen.mask, "255.255.0.0");
  EXPECT_EQ(g_seen.gateway, "198.18.0.1");
  EXPECT_EQ(g_seen.multicast, "0.0.0.0");
  EXPECT_EQ(g_seen.dns, "198.18.0.2");
  EXPECT_EQ(g_seen.multicast_port, 0u);
  EXPECT_EQ(g_seen.channels, 1u);
  EXPECT_EQ(g_seen.mode, 1u);  // the low byte
  EXPECT_EQ(g_seen.user, 0x77u);
}

// The last progress notice. The item has a string of its own, so the checks do not depend on how
// long the record's text lives.
struct UpgradeSeen {
  VEXANET_HANDLE server = nullptr;
  VEXANET_UPGRADEPROGRESS record{};
  std::string item;
  std::uintptr_t user = 0;
} g_upgrade;

void OnUpgradeProgress(VEXANET_HANDLE server, const VEXANET_UPGRADEPROGRESS* record,
                       uintptr_t user) {
  g_upgrade = {server, *record, record->item, user};
}

TEST_F(LumoSlotsTest, UpgradeNoticeIsTheDeviceFamilysRecord) {
  Device d = Make(true);
  g_lib.result = 0;
  ASSERT_EQ(d->UpdateServer(1, "/firm/ware/cam_web.pkg", &OnUpgradeProgress, 0x55), 0);
  ASSERT_NE(g_lib.upgrade, nullptr);
  // Phase 1, 42 percent, result -10. The library reports one percentage, so the device gives 42
  // both for the item and for the total.
  const LUMONET_UPGRADEPROGRESS notice{1, 42, -10, 0};
  g_lib.upgrade(&g_camera, &notice, g_lib.upgrade_user);
  EXPECT_EQ(g_upgrade.server, &g_camera);
  EXPECT_EQ(g_upgrade.record.phase, 1u);
  // The item is the last part of the path given to UpdateServer, without its folders.
  EXPECT_EQ(g_upgrade.item, "cam_web.pkg");
  EXPECT_EQ(g_upgrade.record.item_percent, 42u);
  EXPECT_EQ(g_upgrade.record.total_percent, 42u);
  EXPECT_EQ(g_upgrade.record.result, -10);
  EXPECT_EQ(g_upgrade.user, 0x55u);
  // A device that is gone hears nothing.
  void* user = g_lib.upgrade_user;
  d.reset();
  // Cleared after the device has gone, so a user of 0 below means the callback was not called. The
  // kept user pointer must still be usable at this point, since the library can hold it longer
  // than the device lives.
  g_upgrade = {};
  g_lib.upgrade(&g_camera, &notice, user);
  EXPECT_EQ(g_upgrade.user, 0u);
}

TEST_F(LumoSlotsTest, MessagesBecomeDeviceEvents) {
  Device d = Make(true);
  g_lib.result = 0;
  // The first word decides: 1 is motion, 2 is the alarm input, and 3 yields no event.
  const u32 motion[3] = {1, 0, 0}, input[3] = {2, 0, 0}, other[3] = {3, 0, 0};
  d->Channel(0).alarm_watch = 0;
  d->HandleMessage(kCamMsgAlarm, 0, motion, 12);   // unwatched: no motion
  d->HandleMessage(kCamMsgAlarm, 0, input, 12);    // alarm input whatever the watch
  d->HandleMessage(kCamMsgAlarm, 0, other, 12);
  d->HandleMessage(kCamMsgAlarm, 0, input, 3);     // short
  d->HandleMessage(kCamMsgAlarm, 16, input, 12);   // outside the table
  d->HandleMessage(kCamMsgAlarm, 0, nullptr, 12);
  d->Channel(0).alarm_watch = 1;
  // Four bytes are enough, as only the first word is needed; the message of 3 bytes above was
  // dropped.
  d->HandleMessage(kCamMsgAlarm, 0, motion, 4);
  d->HandleMessage(0x70000, 0, nullptr, 0);        // not the camera's code
  // The login event comes from Make. Of the eight messages sent, only the alarm input and the
  // watched motion leave an event.
  EXPECT_EQ(host.LoggedEvents(), (std::vector<int>{kEventLoggedIn, kEventAlarmInput, kEventMotion}));
  const auto logs = host.Logs();
  // Entry 1 is the alarm input, right after the login.
  EXPECT_EQ(logs[1].value, 0u);
  d->unsaved_parameters = 1;
  d->HandleMessage(kCamMsgConnectionLost, 0, nullptr, 0);
  // The loss comes next; the reconnect it starts may reopen channels on its own thread after it.
  const auto events = host.LoggedEvents();
  // Checked first because the next line reads the fourth entry. At least four, not exactly four,
  // since the reconnect may add more.
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events[3], kEventConnectionLost);
  EXPECT_EQ(d->unsaved_parameters.load(), 0);
}

TEST_F(LumoSlotsTest, SettingsSheetIsTheCamerasUnchanged) {
  Device d = Make(true);
  // The window the host will report for the opened sheet; the device must remember it in
  // settings_window.
  host.sheet_window = 31;
  // Set to show that it has no effect: the sheet is still requested with unsaved false.
  d->unsaved_parameters = 1;
  EXPECT_EQ(d->ShowSettingsSheet(), 0);
  EXPECT_EQ(d->settings_window, 31u);
  ASSERT_EQ(host.sheets.size(), 1u);
  EXPECT_EQ(host.sheets[0].sheet, SettingsSheet::kCamera);
  EXPECT_FALSE(host.sheets[0].unsaved);
}

}  // namespace
}  // namespace devices
