// The relay adapter over a binding that records the library's calls: every operation of the
// device interface calls what the device network adapter calls, but for the relayed camera's
// PTZ, alarm output, sheet and kind; the camera codes of its messages; the export lists.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "devices/camera_family.h"
#include "devices/lumo_device.h"
#include "devices/relay_device.h"
#include "recorded_vexa_net.h"
#include "slot_table.h"
#include "test_device.h"

namespace devices {
namespace {

using testing::Calls;
using testing::kOther;
using testing::RecordingHost;

// Besides the call names of the log, this keeps the arguments of the last SetServerParam only; an
// earlier call's type, channel and block are overwritten. The starting type 0 and channel -1 mean
// that no parameter was sent, and -1 stays distinct from channel 0, which the camera commands use.
struct Lib : testing::GlobalLog<Lib> {
  u32 type = 0;
  int channel = -1;
  std::vector<u8> block;
};
Lib& g_lib = Lib::Get();

// Its address stands in for a server handle in the AttachConnection slot, so the device gets a
// non-null pointer that the recorded library functions know.
int& g_server = testing::VexaNetHandles<Lib>::server;

// Stands in for the library's parameter call. It returns g_lib.result, so a test picks success or
// failure by setting that field after the device has been set up, as the set-up may change it.
int SetServerParam(VEXANET_HANDLE, uint32_t type, int channel, const void* block, uint32_t length,
                   uint32_t) {
  g_lib.Record("SetServerParam");
  g_lib.type = type;
  g_lib.channel = channel;
  const u8* b = static_cast<const u8*>(block);
  // The bytes are copied during the call, since the caller's block may be a local that is gone
  // when the test compares it. A null block counts as length 0 and leaves an empty vector,
  // whatever length came with it.
  g_lib.block.assign(b, b + (b != nullptr ? length : 0));
  return g_lib.result;
}

// The relay's table: the device network adapter's members but connect cancel and LAN search.
VexaNetBinding RecordingBinding() {
  // Both the plain adapter and the relay device run over this one table, so a difference between
  // their outcomes comes from the device classes and not from the library functions behind them.
  VexaNetBinding b = testing::RecordedVexaNetBinding<Lib>();
  b.StopConnect = nullptr;
  b.SearchServers = nullptr;
  b.GetSearchStatus = nullptr;
  b.SetServerParam = SetServerParam;
  return b;
}

using Device = std::unique_ptr<CVexaDevice>;
using Slot = testing::Slot<CVexaDevice>;  // only the calls: the outcomes are compared

// The 59 operations of the interface, in its order.
std::vector<Slot> Slots() {
  using namespace testing::slot_args;
  // Output arguments the operations write to. They are static so that the pointers stay valid
  // after the lambda has returned, and their contents are never compared: only results, calls,
  // parameters and the alarm mask are.
  static VEXANET_HANDLE o;
  static int v;
  static u32 mask;
  static DiskFormatProgress progress;
  return {
      {"~CDevice", [](Device& d) { d.reset(); return 0; }},
      {"IsOpen", [](Device& d) { return d->IsOpen(); }},
      {"OpenServer", [](Device& d) { return d->OpenServer("n", "a", 1, "u", "p"); }},
      {"CloseServer", [](Device& d) { return d->CloseServer(); }},
      {"OpenChannel", [](Device& d) { return d->OpenChannel(1, 1); }},
      {"CloseChannel", [](Device& d) { return d->CloseChannel(0); }},
      {"GetAVInfoEx", [](Device& d) { return d->GetAVInfoEx(0, &format); }},
      {"GetServerParam", [](Device& d) { return d->GetServerParam(0x10066, 0, buffer, 100); }},
      {"SetServerParam", [](Device& d) { return d->SetServerParam(0x10066, 0, buffer, 100); }},
      {"UpdateServer", [](Device& d) { return d->UpdateServer(1, "f", nullptr, 0); }},
      {"TalkOpen", [](Device& d) { return d->TalkOpen(); }},
      {"TalkClose", [](Device& d) { return d->TalkClose(); }},
      {"UploadPTZFile", [](Device& d) { return d->UploadPTZFile("f", 1); }},
      {"FormatDisk", [](Device& d) { return d->FormatDisk({}, &o); }},
      {"GetFormatProgress", [](Device& d) { return d->GetFormatProgress(kOther, &progress); }},
      {"CloseFormatHandle", [](Device& d) { return d->CloseFormatHandle(kOther); }},
      {"ServerFindFile",
       [](Device& d) { return d->ServerFindFile(0, 0, 255, day, day, nullptr, 0, &o); }},
      {"CloseFindFile", [](Device& d) { return d->CloseFindFile(kOther); }},
      {"GetFindFileState", [](Device& d) { return d->GetFindFileState(kOther, &v); }},
      {"DownloadByName", [](Device& d) { return d->DownloadByName("r", "l", {}, 0, &o); }},
      {"StopDownloadFile", [](Device& d) { return d->StopDownloadFile(kOther); }},
      {"GetDownloadProgress", [](Device& d) { return d->GetDownloadProgress(kOther, &v); }},
      {"DownloadSetName", [](Device& d) { return d->DownloadSetName(kOther, "n"); }},
      {"PlayFileByName", [](Device& d) { return d->PlayFileByName("n", 1, 9, 0, &o); }},
      {"ClosePlayFile", [](Device& d) { return d->ClosePlayFile(kOther); }},
      {"ControlPlayFile", [](Device& d) { return d->ControlPlayFile(kOther, 14, 0, &v); }},
      {"PlayFileSetName", [](Device& d) { return d->PlayFileSetName(kOther, "n"); }},
      {"SetPlayCallback", [](Device& d) { return d->SetPlayCallback(kOther, nullptr, 0); }},
      {"PlaySaveFile", [](Device& d) { return d->PlaySaveFile(kOther, {1, "p", nullptr, 0}); }},
      {"StopPlaySave", [](Device& d) { return d->StopPlaySave(kOther); }},
      {"PlayCaptureImage", [](Device& d) { return d->PlayCaptureImage(kOther, 1, 80, "p"); }},
      {"PlayFileSetMsgHWnd", [](Device& d) { return d->PlayFileSetMsgHWnd(kOther, 0x7EC, 9); }},
      {"GetServerInfo", [](Device& d) { return d->GetServerInfo(&info); }},
      {"PtzControl", [](Device& d) { return d->PtzControl(2, 12, 5); }},
      {"SetAlarmOutput", [](Device& d) { return d->SetAlarmOutput(3, 1); }},
      {"GetAlarmOutputMask", [](Device& d) { return d->GetAlarmOutputMask(&mask); }},
      {"ShowSettingsSheet", [](Device& d) { return d->ShowSettingsSheet(); }},
      {"IsChannelOpen", [](Device& d) { return d->IsChannelOpen(0); }},
      {"RequestSnapshot", [](Device& d) { return d->RequestSnapshot(0, 1); }},
      {"GetDeviceKind", [](Device& d) { return d->GetDeviceKind(); }},
      {"GetHandle", [](Device& d) { return d->GetHandle() != nullptr ? 1 : 0; }},
      {"GetDeviceDescription",
       [](Device& d) {
         // The size is required as an output but dropped; the slot reports just the return value,
         // like the others.
         int size = 0;
         return d->GetDeviceDescription(buffer, sizeof buffer, &size);
       }},
      {"AttachConnection", [](Device& d) { return d->AttachConnection(&g_server, "h", 2); }},
      {"DetachConnection", [](Device& d) { return d->DetachConnection(); }},
      {"BackupServerParam", [](Device& d) { return d->BackupServerParam("f", 0); }},
      {"RestoreServerParam", [](Device& d) { return d->RestoreServerParam("f"); }},
      {"SetChannelAudio", [](Device& d) { return d->SetChannelAudio(0, 1); }},
      {"SetChannelDrawCallback",
       [](Device& d) { return d->SetChannelDrawCallback(0, 1, nullptr, 0); }},
      {"SetLogin", [](Device& d) { return d->SetLogin(u"u", u"p"); }},
      {"SetAddress", [](Device& d) { return d->SetAddress(u"127.0.0.1", 5050); }},
      {"HasFileTransfer", [](Device& d) { return d->HasFileTransfer(); }},
      {"StartFileTransfer", [](Device& d) { return d->StartFileTransfer("r", "l", &o); }},
      {"GetFileTransferProgress", [](Device& d) { return d->GetFileTransferProgress(kOther, &v); }},
      {"StopFileTransfer", [](Device& d) { return d->StopFileTransfer(kOther); }},
      {"GetProbeLinkedChannels", [](Device& d) { return int(d->GetProbeLinkedChannels(2)); }},
      {"StartAudio", [](Device& d) { d->StartAudio(0); return 0; }},
      {"StopAudio", [](Device& d) { d->StopAudio(0); return 0; }},
      {"OnLoggedIn", [](Device& d) { d->OnLoggedIn(); return d->ChannelCount(); }},
      {"OnLoginFailed", [](Device& d) { d->OnLoginFailed(); return 0; }},
  };
}

// What one operation did, as far as the two adapters are compared: its return value, the library
// calls in order, the last parameter sent, and the device's alarm mask afterwards. CameraCommand
// and the test fill it by position, so a new field must keep this order or change them too.
struct Outcome {
  int result;
  Calls calls;
  u32 type;
  int channel;
  std::vector<u8> block;
  u32 mask;
  bool operator==(const Outcome&) const = default;
};

class RelaySlotsTest : public testing::SlotsTest<Lib, RecordingBinding> {
 protected:
  // The base set-up comes first, then the window the recording host reports for a settings sheet
  // is given a recognisable value; SheetOfEachType looks for the same 44 in the device's
  // settings_window.
  void SetUp() override {
    SlotsTest::SetUp();
    host.sheet_window = 44;
  }
  // type < 0: the device network adapter itself, over the same table.
  Device Make(int type, bool logged_in) {
    // The factory is handed to SetUpDevice, which also brings the device to the wanted login
    // state. Types 0, 2 and 3 build a relay device with that type.
    Device d = testing::SetUpDevice(g_lib, [&]() -> Device {
      if (type < 0)
        return std::make_unique<CVexaDevice>(binding, host, u"Gate", u"127.0.0.1", 5050, false);
      return std::make_unique<CRelayDevice>(binding, host, u"Gate", u"127.0.0.1", 5050, false,
                                            type);
    }, logged_in);
    // Cleared after the set-up, so that a parameter sent while creating or logging in the device
    // is not mistaken for one sent by the operation under test.
    g_lib.block.clear();
    g_lib.type = 0;
    g_lib.channel = -1;
    return d;
  }
  // Runs one operation on a fresh device, so no slot sees state left by another, and returns
  // everything it caused.
  Outcome Run(const Slot& slot, int type, bool logged_in) {
    Device d = Make(type, logged_in);
    // The order matters: a braced list is evaluated left to right, so the operation runs first and
    // the log and the parameter fields are read after it. With parentheses or separate reordering
    // the log could be taken before the call.
    Outcome o{slot.call(d), g_lib.Take(), g_lib.type, g_lib.channel, g_lib.block, 0};
    // The mask is read after the log was taken, so this query adds nothing to the compared calls.
    // The "~CDevice" slot has already reset the pointer; its mask then stays 0.
    if (d) d->GetAlarmOutputMask(&o.mask);
    // The library answers with success again while the device is destroyed, and the calls of that
    // destruction are thrown away below, so the next run starts with an empty log.
    g_lib.result = 0;
    d.reset();
    g_lib.Take();
    return o;
  }
};

// The outcome expected of a relayed camera's command: one SetServerParam of type kCamParamCommand
// on channel 0, with an eight-byte block holding the command and then the value. CameraCommand(7,
// 8, 5) means result 7 and, on a little-endian machine, the bytes 08 00 00 00 05 00 00 00.
Outcome CameraCommand(int result, u32 command, u32 value = 0) {
  std::vector<u8> block(8, 0);
  std::memcpy(block.data(), &command, 4);
  std::memcpy(block.data() + 4, &value, 4);
  return {result, Calls{"SetServerParam"}, kCamParamCommand, 0, block, 0};
}

TEST_F(RelaySlotsTest, EveryOperationIsTheDeviceNetworkAdaptersButTheCamerasFour) {
  const auto slots = Slots();
  // Guards the table itself: a slot dropped from the list would otherwise go untested without any
  // failure.
  EXPECT_EQ(slots.size(), 59u);
  for (int type : {0, 2, 3}) {
    for (const Slot& slot : slots) {
      for (bool in : {false, true}) {
        SCOPED_TRACE(std::string(slot.name) + " type " + std::to_string(type) +
                     (in ? " logged in" : " logged out"));
        // The plain adapter's run is the reference. The lines below replace it where the relay
        // device is meant to differ, so a new deliberate difference needs a line here, while an
        // accidental one fails.
        Outcome want = Run(slot, -1, in);
        const std::string name = slot.name;
        // The slot asks for channel 2, action 12, value 5; the camera gets command 8 with value 5
        // on channel 0. The expectation is the same logged in or out, so the device sends it
        // without checking for a login.
        if (type == 3 && name == "PtzControl") want = CameraCommand(7, 8, 5);  // 12 -> 8, channel 0
        if (type == 3 && name == "SetAlarmOutput") want = CameraCommand(7, 94);
        // The kind is answered without any library call: 2 once logged in, -1 before.
        if (type == 3 && name == "GetDeviceKind") want = {in ? 2 : -1, {}, 0, -1, {}, 0};
        // Only the result is replaced; the calls and parameters must still match the reference
        // run.
        if (type != 2 && name == "ShowSettingsSheet") want.result = 0;
        const Outcome got = Run(slot, type, in);
        EXPECT_EQ(got.result, want.result);
        EXPECT_EQ(got.calls, want.calls);
        EXPECT_EQ(got.type, want.type);
        EXPECT_EQ(got.channel, want.channel);
        EXPECT_EQ(got.block, want.block);
        EXPECT_EQ(got.mask, want.mask);
      }
    }
  }
  // The sheets: the device family's for type 2 only, the camera's unchanged for the others.
  std::vector<SettingsSheet> sheets;
  // The host has gathered the sheets of all runs above, those of the reference device included.
  // Reduced to a set, exactly two distinct kinds may remain.
  for (const auto& s : host.sheets) sheets.push_back(s.sheet);
  std::set<SettingsSheet> kinds(sheets.begin(), sheets.end());
  EXPECT_EQ(kinds.size(), 2u);
}

// Each round clears the host's list, so the single entry belongs to that type's device. The
// unsaved flag is set for all three, yet only type 2 passes it on to its sheet.
TEST_F(RelaySlotsTest, SheetOfEachType) {
  for (int type : {0, 2, 3}) {
    host.sheets.clear();
    Device d = Make(type, true);
    d->unsaved_parameters = 1;
    EXPECT_EQ(d->ShowSettingsSheet(), 0);
    ASSERT_EQ(host.sheets.size(), 1u);
    EXPECT_EQ(host.sheets[0].sheet, type == 2 ? SettingsSheet::kDeviceFamily : SettingsSheet::kCamera);
    EXPECT_EQ(host.sheets[0].unsaved, type == 2);
    EXPECT_EQ(d->settings_window, 44u);
  }
}

// Result 0 lets the library accept the command, so the mask staying 0 is not the effect of a
// failed call. Switching on sends 94 and switching off 95, without the output number 3.
TEST_F(RelaySlotsTest, ARelayedCamerasAlarmOutputLeavesTheMask) {
  Device d = Make(3, true);
  g_lib.result = 0;
  EXPECT_EQ(d->SetAlarmOutput(3, 1), 0);
  // Starts at 1 so that the 0 expected below proves that the device wrote it.
  u32 mask = 1;
  d->GetAlarmOutputMask(&mask);
  EXPECT_EQ(mask, 0u);
  EXPECT_EQ(g_lib.block, CameraCommand(0, 94).block);
  EXPECT_EQ(d->SetAlarmOutput(3, 0), 0);
  EXPECT_EQ(g_lib.block, CameraCommand(0, 95).block);
  // The contrast: type 0 keeps the adapter's own way, where output 3 switched on sets bit 3, 1 <<
  // 3 = 8, and the parameter type is 0x10051.
  Device family = Make(0, true);
  g_lib.result = 0;
  family->SetAlarmOutput(3, 1);
  family->GetAlarmOutputMask(&mask);
  EXPECT_EQ(mask, 8u);
  EXPECT_EQ(g_lib.type, 0x10051u);
}

TEST_F(RelaySlotsTest, CameraCodesOfTheMessageCallback) {
  // The plain pointer gives access to the relay class's own members, while owner holds the object
  // and deletes it at the end of the test.
  auto* d = new CRelayDevice(binding, host, u"Gate", u"127.0.0.1", 5050, false, 3);
  Device owner(d);
  EXPECT_EQ(d->Login(u"u", u"p"), 0);
  g_lib.result = 0;
  // The alarm kind is the four-byte value at the start of the message data. Motion is logged only
  // for a channel with alarm_watch set; an alarm input is logged on channel 1 although that
  // channel is not watched.
  const u32 motion = 1, input = 2;
  d->Channel(1).alarm_watch = 0;
  d->Channel(2).alarm_watch = 1;
  d->HandleMessage(kCamMsgAlarm, 1, &motion, 4);  // unwatched
  d->HandleMessage(kCamMsgAlarm, 2, &motion, 4);
  d->HandleMessage(kCamMsgAlarm, 1, &input, 4);
  d->HandleMessage(kCamMsgAlarm, 1, &input, 3);   // short
  d->HandleMessage(kCamMsgAlarm, 16, &input, 4);  // outside the table
  // Of the five messages two get through, the watched motion and the complete input. Three bytes
  // of data or channel 16 must be dropped without a log entry.
  EXPECT_EQ(host.LoggedEvents(), (std::vector<int>{kEventLoggedIn, kEventMotion, kEventAlarmInput}));
  d->unsaved_parameters = 1;
  // This message carries no data, so the handler must accept a null pointer with length 0. It also
  // has to clear the unsaved parameters set just before.
  d->HandleMessage(kCamMsgConnectionLost, 0, nullptr, 0);
  // The loss comes next; the reconnect it starts may reopen channels on its own thread after it.
  const auto events = host.LoggedEvents();
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events[3], kEventConnectionLost);
  EXPECT_EQ(d->unsaved_parameters.load(), 0);
  // The reconnect runs (the library's login answers at once here).
  for (int i = 0; i < 500 && g_lib.Take().empty(); ++i) vx::SleepMs(10);
  const auto logs = host.Logs();
  EXPECT_EQ(logs[logs.size() - 1].channel, 0);
}

// Reads names separated by any white space. A file that cannot be opened gives an empty set, so
// the lookups in the test below fail rather than pass unnoticed.
std::set<std::string> Listed(const char* path) {
  std::ifstream in(path);
  std::set<std::string> names;
  for (std::string name; in >> name;) names.insert(name);
  return names;
}

// Every name a binding looks up must be in the library's export list; the reverse is not required.
// The fixed counts make a change to either binding show up here, and a library that cannot be
// opened must give null.
TEST(AdapterBindings, NameOnlyListedExports) {
  const auto relay = Listed(VX_RELAY_EXPORTS);
  EXPECT_EQ(kRelayHubBindingCount, 44);
  for (int i = 0; i < kRelayHubBindingCount; ++i)
    EXPECT_TRUE(relay.count(kRelayHubBindingNames[i])) << kRelayHubBindingNames[i];
  const auto lumo = Listed(VX_LUMO_EXPORTS);
  EXPECT_EQ(kLumoNetBindingCount, 19);
  for (int i = 0; i < kLumoNetBindingCount; ++i)
    EXPECT_TRUE(lumo.count(kLumoNetBindingNames[i])) << kLumoNetBindingNames[i];
  EXPECT_EQ(BindRelayHubClient("/nonexistent/libRelayHubSDK.so"), nullptr);
}

}  // namespace
}  // namespace devices
