// Every operation of the device interface, in its order, over a binding that records the
// library calls: what each calls logged out and logged in, and that the library's code comes
// back unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/vexa_device.h"
#include "recorded_vexa_net.h"
#include "slot_table.h"
#include "test_device.h"

namespace devices {
namespace {

using testing::Calls;
using testing::kLibraryCode;
using testing::kOther;
using testing::RecordingHost;

// The fakes below are free functions, so they leave what they saw in the one g_lib. The int fields
// start at -1, a value no check expects, so an argument that never reached a fake cannot pass by
// chance. A field keeps its value until the next fake that writes it, so a test must read it
// before making such a call.
struct Library : testing::GlobalLog<Library> {
  // Arguments the pass-through checks read.
  int spare = -1, type = -1, quality = -1;
  VEXANET_RECORDCALLBACK record_callback = nullptr;
  std::uintptr_t user = 0;
  std::string path;
  DiskFormatRequest format{};
};
Library& g_lib = Library::Get();
// Its address serves as the server handle, not its value: AttachConnection is given &g_server and
// GetHandle is compared with that pointer.
int& g_server = testing::VexaNetHandles<Library>::server;

// Keeps the arguments that the pass-through test reads. The handle, the remote name and the out
// handle are left unnamed: they are not recorded, and the caller's out handle is not written.
int DownloadByName(VEXANET_HANDLE, const char*, const char* local, int spare, int type,
                   VEXANET_RECORDCALLBACK callback, uintptr_t user, VEXANET_HANDLE*) {
  g_lib.Record("DownloadByName");
  // Copied into a string, so the check does not depend on how long the device keeps its own text
  // alive. The pointer must not be null, since a string cannot be assigned from one.
  g_lib.path = local;
  g_lib.spare = spare;
  g_lib.type = type;
  g_lib.record_callback = callback;
  g_lib.user = user;
  return g_lib.result;
}
// Writes the same type, path, callback and user fields as DownloadByName, so after this call the
// values of an earlier download are gone.
int PlaySaveFile(VEXANET_HANDLE, int type, const char* path, VEXANET_RECORDCALLBACK callback,
                 uintptr_t user) {
  g_lib.Record("PlaySaveFile");
  g_lib.type = type;
  g_lib.path = path;
  g_lib.record_callback = callback;
  g_lib.user = user;
  return g_lib.result;
}
// The one fake that writes quality; it leaves the callback and user of an earlier call in place.
int PlayCaptureImage(VEXANET_HANDLE, int type, int quality, const char* path) {
  g_lib.Record("PlayCaptureImage");
  g_lib.type = type;
  g_lib.quality = quality;
  g_lib.path = path;
  return g_lib.result;
}
// The request comes as an untyped pointer, as the library takes it. Copying its bytes into a
// DiskFormatRequest checks the layout that crosses the interface, and needs the caller to pass at
// least a whole structure.
int FormatDisk(VEXANET_HANDLE, const void* request, VEXANET_HANDLE*) {
  g_lib.Record("FormatDisk");
  std::memcpy(&g_lib.format, request, sizeof g_lib.format);
  return g_lib.result;
}
// Serves by its address alone: the tests hand it to the device and compare the pointer that
// arrives. The fakes store it and do not call it.
int RecordCallback(VEXANET_HANDLE, VEXANET_RECORDINFO*, const VEXANET_FRAMEHEAD*, uintptr_t) {
  return 0;
}

// Starts from the binding that records the library calls and replaces the four whose arguments are
// checked. The replacements record under the names of the exports, so the table of slots expects
// the same lists either way.
VexaNetBinding RecordingBinding() {
  VexaNetBinding b = testing::RecordedVexaNetBinding<Library>();
  b.DownloadByName = DownloadByName;
  b.PlaySaveFile = PlaySaveFile;
  b.PlayCaptureImage = PlayCaptureImage;
  b.FormatDisk = FormatDisk;
  return b;
}

using Device = std::unique_ptr<CVexaDevice>;
using Slot = testing::Slot<CVexaDevice>;

// Builds one row per operation: its name, the call, then the expected result and library calls
// logged out, then the same pair logged in. CloseServer, for example, gives 0 and calls nothing
// logged out, but logged in it gives the library's 7 after one "CloseServer". Rows follow the
// order of the interface, so a new operation goes in at its own place.
std::vector<Slot> Slots() {
  using namespace testing::slot_args;
  // The lambdas capture this pointer by value because the rows are used after this function has
  // returned, when a reference to the local would dangle.
  VEXANET_HANDLE* out = &handle_out;
  const Calls none;
  // Eight entries of the same name, one for each expected call.
  const Calls av8(8, "GetAVInfoEx");
  // Ten calls in this order: two parameter reads, then the eight stream reads. The order counts,
  // because the lists are compared entry by entry.
  Calls description = {"GetServerParam", "GetServerParam"};
  description.insert(description.end(), av8.begin(), av8.end());
  auto h = [](const char* name) { return Calls{name}; };
  // A row that expects r shows the library's own code coming back unchanged. A row that expects -1
  // with an empty list shows the device refusing before it reaches the library.
  const int r = kLibraryCode;
  return {
      {"~CDevice", [](Device& d) { d.reset(); return 0; }, 0, none, 0,
       Calls{"CloseChannel", "CloseServer"}},
      {"IsOpen", [](Device& d) { return d->IsOpen(); }, 0, none, 1, none},
      {"OpenServer", [](Device& d) { return d->OpenServer("n", "a", 1, "u", "p"); }, r,
       h("OpenServer"), r, h("OpenServer")},
      {"CloseServer", [](Device& d) { return d->CloseServer(); }, 0, none, r, h("CloseServer")},
      {"OpenChannel", [](Device& d) { return d->OpenChannel(1, 1); }, r, h("OpenChannel"), r,
       h("OpenChannel")},
      {"CloseChannel", [](Device& d) { return d->CloseChannel(0); }, 0, none, r,
       h("CloseChannel")},
      {"GetAVInfoEx", [](Device& d) { return d->GetAVInfoEx(0, &format); }, -1, none, r,
       h("GetAVInfoEx")},
      {"GetServerParam", [](Device& d) { return d->GetServerParam(0x10066, 0, buffer, 100); },
       -1, none, r, h("GetServerParam")},
      {"SetServerParam", [](Device& d) { return d->SetServerParam(0x10066, 0, buffer, 100); },
       -1, none, r, h("SetServerParam")},
      {"UpdateServer", [](Device& d) { return d->UpdateServer(1, "f", nullptr, 0); }, -1, none,
       r, h("UpdateServer")},
      {"TalkOpen", [](Device& d) { return d->TalkOpen(); }, r, h("TalkOpenEx"), r,
       h("TalkOpen")},
      {"TalkClose", [](Device& d) { return d->TalkClose(); }, 0, none, 0, none},
      {"UploadPTZFile", [](Device& d) { return d->UploadPTZFile("f", 1); }, -1, none, r,
       h("UploadPTZFile")},
      {"FormatDisk", [out](Device& d) { return d->FormatDisk({}, out); }, -1, none, r,
       h("FormatDisk")},
      {"GetFormatProgress",
       [](Device& d) {
         // The row compares the returned code and the calls, not the progress, so this needs no
         // starting value.
         DiskFormatProgress p;
         return d->GetFormatProgress(kOther, &p);
       },
       r, h("GetFormatProgress"), r, h("GetFormatProgress")},
      {"CloseFormatHandle", [](Device& d) { return d->CloseFormatHandle(kOther); }, r,
       h("CloseFormatHandle"), r, h("CloseFormatHandle")},
      {"ServerFindFile",
       [out](Device& d) { return d->ServerFindFile(0, 0, 255, day, day, nullptr, 0, out); }, r,
       h("ServerFindFileEx"), r, h("ServerFindFile")},
      {"CloseFindFile", [](Device& d) { return d->CloseFindFile(kOther); }, r,
       h("CloseFindFile"), r, h("CloseFindFile")},
      {"GetFindFileState",
       [](Device& d) {
         int state;
         return d->GetFindFileState(kOther, &state);
       },
       r, h("GetFindFileState"), r, h("GetFindFileState")},
      {"DownloadByName", [out](Device& d) { return d->DownloadByName("r", "l", {}, 0, out); },
       r, h("DownloadByNameEx"), r, h("DownloadByName")},
      {"StopDownloadFile", [](Device& d) { return d->StopDownloadFile(kOther); }, r,
       h("StopDownloadFile"), r, h("StopDownloadFile")},
      {"GetDownloadProgress",
       [](Device& d) {
         int p;
         return d->GetDownloadProgress(kOther, &p);
       },
       r, h("GetDownloadProgress"), r, h("GetDownloadProgress")},
      {"DownloadSetName", [](Device& d) { return d->DownloadSetName(kOther, "n"); }, r,
       h("DownloadSetName"), r, h("DownloadSetName")},
      {"PlayFileByName", [out](Device& d) { return d->PlayFileByName("n", 1, 9, 0, out); }, r,
       h("PlayFileByNameEx"), r, h("PlayFileByName")},
      {"ClosePlayFile", [](Device& d) { return d->ClosePlayFile(kOther); }, r,
       h("ClosePlayFile"), r, h("ClosePlayFile")},
      {"ControlPlayFile",
       [](Device& d) {
         int v;
         return d->ControlPlayFile(kOther, 14, 0, &v);
       },
       r, h("ControlPlayFile"), r, h("ControlPlayFile")},
      {"PlayFileSetName", [](Device& d) { return d->PlayFileSetName(kOther, "n"); }, r,
       h("PlayFileSetName"), r, h("PlayFileSetName")},
      {"SetPlayCallback", [](Device& d) { return d->SetPlayCallback(kOther, nullptr, 0); }, r,
       h("SetPlayCallback"), r, h("SetPlayCallback")},
      {"PlaySaveFile", [](Device& d) { return d->PlaySaveFile(kOther, {1, "p", nullptr, 0}); },
       r, h("PlaySaveFile"), r, h("PlaySaveFile")},
      {"StopPlaySave", [](Device& d) { return d->StopPlaySave(kOther); }, r, h("StopPlaySave"),
       r, h("StopPlaySave")},
      {"PlayCaptureImage", [](Device& d) { return d->PlayCaptureImage(kOther, 1, 80, "p"); }, r,
       h("PlayCaptureImage"), r, h("PlayCaptureImage")},
      {"PlayFileSetMsgHWnd", [](Device& d) { return d->PlayFileSetMsgHWnd(kOther, 0x7EC, 9); },
       r, h("PlayFileSetMsgHWnd"), r, h("PlayFileSetMsgHWnd")},
      {"GetServerInfo", [](Device& d) { return d->GetServerInfo(&info); }, -1, none, r,
       h("GetServerInfo")},
      // No login test of its own: a null handle makes the library refuse.
      {"PtzControl", [](Device& d) { return d->PtzControl(0, 1, 2); }, r, h("SetServerParam"),
       r, h("SetServerParam")},
      {"SetAlarmOutput", [](Device& d) { return d->SetAlarmOutput(3, 1); }, r,
       h("SetServerParam"), r, h("SetServerParam")},
      {"GetAlarmOutputMask",
       [](Device& d) {
         // The mask itself is not compared: the row expects 0 and an empty call list in both
         // states.
         u32 mask;
         return d->GetAlarmOutputMask(&mask);
       },
       0, none, 0, none},
      // The host of the table has no sheet.
      {"ShowSettingsSheet", [](Device& d) { return d->ShowSettingsSheet(); }, -1, none, -1,
       none},
      {"IsChannelOpen", [](Device& d) { return d->IsChannelOpen(0); }, 0, none, 1, none},
      // The library's refusal (not 0) gives -1.
      {"RequestSnapshot", [](Device& d) { return d->RequestSnapshot(0, 1); }, -1, none, -1,
       h("SetServerParam")},
      {"GetDeviceKind", [](Device& d) { return d->GetDeviceKind(); }, -1, none, 1,
       h("GetServerInfo")},
      {"GetHandle", [](Device& d) { return d->GetHandle() != nullptr ? 1 : 0; }, 0, none, 1,
       none},
      {"GetDeviceDescription",
       [](Device& d) {
         // The logged-in row expects 0 although the library answers 7 at that point, so refused
         // reads must not make the description fail.
         int size = 0;
         return d->GetDeviceDescription(buffer, sizeof buffer, &size);
       },
       -1, none, 0, description},
      // A connection still held is closed first (the open channel 0, then the server).
      {"AttachConnection", [](Device& d) { return d->AttachConnection(&g_server, "h", 2); }, 0,
       Calls{"RegServerMsgCallback", "GetServerParam", "GetServerInfo"}, 0,
       Calls{"CloseChannel", "CloseServer", "RegServerMsgCallback", "GetServerParam",
             "GetServerInfo"}},
      {"DetachConnection", [](Device& d) { return d->DetachConnection(); }, 0, none, 0, none},
      {"BackupServerParam", [](Device& d) { return d->BackupServerParam("f", 0); }, -1, none,
       -1, none},
      {"RestoreServerParam", [](Device& d) { return d->RestoreServerParam("f"); }, -1, none, -1,
       none},
      {"SetChannelAudio", [](Device& d) { return d->SetChannelAudio(0, 1); }, 0, none, 0, none},
      {"SetChannelDrawCallback",
       [](Device& d) { return d->SetChannelDrawCallback(0, 1, nullptr, 0); }, -1, none, -1,
       none},
      // The texts of the login: unchanged, so no reconnect starts.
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
      // The library's refusal leaves no linked channel.
      {"GetProbeLinkedChannels", [](Device& d) { return int(d->GetProbeLinkedChannels(2)); }, 0,
       none, 0, h("GetServerParam")},
      {"StartAudio", [](Device& d) { d->StartAudio(0); return 0; }, 0, none, 0, none},
      {"StopAudio", [](Device& d) { d->StopAudio(0); return 0; }, 0, none, 0, none},
      // Without the handle the information cannot be read: no channels.
      {"OnLoggedIn", [](Device& d) { d->OnLoggedIn(); return d->ChannelCount(); }, 0, none, 4,
       h("GetServerInfo")},
      {"OnLoginFailed", [](Device& d) { d->OnLoginFailed(); return 0; }, 0, none, 0, none},
  };
}

// The binding and the host belong to the fixture. A test may change the host after Make and the
// device sees it, as the settings sheet test does, so a device must not outlive its fixture.
class VexaSlotsTest : public testing::SlotsTest<Library, RecordingBinding> {
 protected:
  // A device logged out, or logged in with channel 0 open; the library then answers 7.
  Device Make(bool logged_in) {
    // The helper receives a factory, so it decides when the device is built and whether it is then
    // logged in. The address and port here are repeated in the SetAddress row, which expects no
    // reconnect for unchanged values; change them in both places together.
    return testing::SetUpDevice(g_lib, [&] {
      return std::make_unique<CVexaDevice>(binding, host, u"d", u"127.0.0.1", 5050, false);
    }, logged_in);
  }
};

// Passes a way to make devices, not one device: rows such as ~CDevice and CloseServer use up the
// device they are given, so it cannot serve the rows after them.
TEST_F(VexaSlotsTest, EveryOperationLoggedOutAndLoggedIn) {
  testing::ExpectEveryOperation(Slots(), g_lib, [&](bool logged_in) { return Make(logged_in); });
}

// The kind is given only when a download or playback starts: 0 for a record, 1 for a JPEG. Stop,
// progress and close take just a handle, so the device has to remember the kind to pick the
// matching export.
TEST_F(VexaSlotsTest, DownloadAndPlaybackKindChooseTheJpegExports) {
  Device d = Make(true);
  VEXANET_HANDLE handle = nullptr;
  EXPECT_EQ(d->DownloadByName("r.jpg", "l.jpg", {}, 1, &handle), kLibraryCode);
  int progress;
  // kOther is not the handle from the download above, so the choice of export must come from the
  // remembered kind and not from the handle.
  d->StopDownloadFile(kOther);
  d->GetDownloadProgress(kOther, &progress);
  // The library would have answered 7. The -1, and the absence of this call from the list below,
  // show that the device answers by itself.
  EXPECT_EQ(d->DownloadSetName(kOther, "n"), -1);  // a JPEG download has no name to set
  EXPECT_EQ(d->PlayFileByName("p.jpg", 1, 9, 1, &handle), kLibraryCode);
  d->ClosePlayFile(kOther);
  // The whole list is compared, so an extra call or another order fails too. Take also empties the
  // log, which is why the next list starts with the calls made after this point.
  EXPECT_EQ(g_lib.Take(), (Calls{"DownloadJpgFile", "StopDownloadJpgFile",
                                 "GetDownloadJpgProgress", "PlayJpgFile", "ClosePlayJpgFile"}));
  // A record download afterwards goes back to the record exports.
  d->DownloadByName("r.vxr", "l", {}, 0, &handle);
  // The same call as before now has to reach the record export, which shows that the remembered
  // kind is replaced by each new download.
  d->StopDownloadFile(kOther);
  d->PlayFileByName("r.vxr", 1, 9, 0, &handle);
  d->ClosePlayFile(kOther);
  EXPECT_EQ(g_lib.Take(),
            (Calls{"DownloadByName", "StopDownloadFile", "PlayFileByName", "ClosePlayFile"}));
  // Logged out, the JPEG forms open a connection of their own.
  Device out = Make(false);
  // The device d is still alive here and is destroyed after the last check, so its closing calls
  // do not appear in the list below.
  out->DownloadByName("r.jpg", "l.jpg", {}, 1, &handle);
  out->PlayFileByName("p.jpg", 1, 9, 1, &handle);
  EXPECT_EQ(g_lib.Take(), (Calls{"DownloadJpgFileEx", "PlayJpgFileEx"}));
}

// Each step makes one call and reads what its fake kept before the next call overwrites it.
TEST_F(VexaSlotsTest, TheLibrarysArgumentsPassThroughUnchanged) {
  Device d = Make(true);
  VEXANET_HANDLE handle = nullptr;
  // Spare is 0 and type is 2, so two neighbouring integers passed in the wrong order would be
  // noticed. The 99 is a user value that must come back as it was given.
  d->DownloadByName("r", "/tmp/x", {0, 2, &RecordCallback, 99}, 0, &handle);
  EXPECT_EQ(g_lib.path, "/tmp/x");
  EXPECT_EQ(g_lib.spare, 0);
  EXPECT_EQ(g_lib.type, 2);
  EXPECT_EQ(g_lib.record_callback, &RecordCallback);
  EXPECT_EQ(g_lib.user, 99u);
  // Type goes from 2 to 1 and user from 99 to 5, so these checks cannot pass on values left over
  // from the download.
  d->PlaySaveFile(kOther, {1, "/tmp/s", &RecordCallback, 5});
  EXPECT_EQ(g_lib.type, 1);
  EXPECT_EQ(g_lib.path, "/tmp/s");
  EXPECT_EQ(g_lib.user, 5u);
  d->PlayCaptureImage(kOther, 1, 80, "/tmp/c.jpg");
  EXPECT_EQ(g_lib.quality, 80);
  EXPECT_EQ(g_lib.path, "/tmp/c.jpg");
  // The three values are the disk, the partition and the device word; the wide last one would show
  // a shifted or shortened field.
  d->FormatDisk({1, 1, 0xABCD}, &handle);
  EXPECT_EQ(g_lib.format.disk, 1u);
  EXPECT_EQ(g_lib.format.partition, 1u);
  EXPECT_EQ(g_lib.format.device_word, 0xABCDu);
}

TEST_F(VexaSlotsTest, SettingsSheetIsTheDeviceFamilysWithTheUnsavedFlag) {
  Device d = Make(true);
  // A failed show must leave settings_window at 0, so the device does not believe that a sheet is
  // open.
  EXPECT_EQ(d->ShowSettingsSheet(), -1);  // the host has no sheet
  EXPECT_EQ(d->settings_window, 0u);
  host.sheet_window = 77;
  // Set between the two shows, so the second request has to carry the flag as it stands at the
  // time of the call.
  d->unsaved_parameters = 1;
  EXPECT_EQ(d->ShowSettingsSheet(), 0);
  EXPECT_EQ(d->settings_window, 77u);
  // The host notes the failed show as well, so the successful one is the second entry. This is an
  // ASSERT because the lines below index that entry and would read past the end of a shorter list.
  ASSERT_EQ(host.sheets.size(), 2u);
  EXPECT_EQ(host.sheets[1].device, d.get());
  EXPECT_EQ(host.sheets[1].sheet, SettingsSheet::kDeviceFamily);
  EXPECT_TRUE(host.sheets[1].unsaved);
}

TEST_F(VexaSlotsTest, AttachedConnectionLogsInAndServesWaitingRequests) {
  Device d = Make(false);
  // Make leaves the library answering 7. From here it answers 0, so that what the attach reads
  // from the library succeeds.
  g_lib.result = 0;
  ChannelRequest request;
  request.operation = -1;
  // Posted while there is no connection, so the request is already waiting when the attach logs
  // the device in.
  d->PostChannelRequest(request);
  EXPECT_EQ(d->AttachConnection(&g_server, "198.18.0.9", 6001), 0);
  EXPECT_TRUE(d->LoggedIn());
  EXPECT_EQ(d->ChannelCount(), 4);
  // The device must use the very connection it was handed, not open one of its own.
  EXPECT_EQ(d->GetHandle(), &g_server);
  EXPECT_EQ(host.LoggedEvents().back(), kEventLoggedIn);
  // Another thread empties the queue, so the test polls: 500 rounds of 10 ms give it about 5
  // seconds. The loop ends as soon as the queue is empty, and on a timeout the check below fails
  // instead of the test hanging.
  for (int i = 0; i < 500 && d->QueuedRequests() != 0; ++i) vx::SleepMs(10);
  EXPECT_EQ(d->QueuedRequests(), 0u);  // the connect thread ran again after the attach
  // A null connection is refused with -1, even on a device that is attached already.
  EXPECT_EQ(d->AttachConnection(nullptr, "h", 1), -1);
}

}  // namespace
}  // namespace devices
