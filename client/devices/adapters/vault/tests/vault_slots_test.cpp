// The record-server adapter over a binding that records the library's calls: every operation of
// the device interface, logged in and out, is the one record-client call of its row or a fixed
// result; the arguments each call passes on.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "devices/vault_device.h"
#include "recorded_exports.h"
#include "slot_table.h"
#include "test_device.h"
#include "vx/code_page.h"

namespace devices {
namespace {

using testing::Calls;
using testing::kLibraryCode;
using testing::kOther;
using testing::RecordingHost;

// These tests replace the record client library with a table of recording functions, so no network
// is used. The device calls through the table; each function logs its name in one shared log and
// returns the result set there, and the three connecting ones also keep their arguments. A test
// sets the result, calls the device, then compares the return value, the log and the kept
// arguments. The log is global and outlives each device, so it must be emptied before the calls
// under test. The last test checks the real binding's names and its answer to a library that does
// not exist.
struct Lib : testing::GlobalLog<Lib> {
  // What the connecting calls were given.
  std::string host, user, password, name, local;
  uint16_t port = 0;
  uint32_t value = 0;
  VAULTCLIENT_RECORDFILEQUERY query{};
  // -1 is none of the values the tests pass, so a call that never came is not taken for one with
  // 0. Downloads and playbacks share the flag, so it has to be checked before the next call
  // overwrites it.
  int flag = -1, writer_type = -1;
  VAULTCLIENT_WINDOW window = 0;
  // Copies the texts, so they can be checked after the device's call has returned. None of the
  // three pointers may be null, as a std::string is assigned from each.
  void Connection(const char* h, uint16_t p, const char* u, const char* w) {
    host = h, port = p, user = u, password = w;
  }
};
// The fakes are plain functions with no context argument for the log, so they reach it through
// this one instance.
Lib& g_lib = Lib::Get();

// Writes no handle and never uses the callback, so a search started here brings no rows by itself;
// a test that wants a row delivers it by hand.
int FindStart(const char* host, uint16_t port, const char* user, const char* password,
              uint32_t value, const VAULTCLIENT_RECORDFILEQUERY* query, VAULTCLIENT_FindCallback,
              void*, VAULTCLIENT_HANDLE*) {
  g_lib.Record("FindStart");
  g_lib.Connection(host, port, user, password);
  g_lib.value = value;
  // The whole structure is copied, as the checks run after the call has returned and the caller's
  // query may be gone.
  std::memcpy(&g_lib.query, query, sizeof g_lib.query);
  return g_lib.result;
}
// The memory flag and the writer type are kept apart, so the test can see which of the device's
// arguments ended up in which place.
int DownloadByName(const char* host, uint16_t port, const char* user, const char* password,
                   const char* name, int memory, const char* local, int writer_type,
                   VAULTCLIENT_HANDLE*) {
  g_lib.Record("DownloadByName");
  g_lib.Connection(host, port, user, password);
  g_lib.name = name, g_lib.local = local, g_lib.flag = memory, g_lib.writer_type = writer_type;
  return g_lib.result;
}
// Keeps the picture flag in the field that a download uses for its memory flag.
int PlayByName(const char* host, uint16_t port, const char* user, const char* password,
               const char* name, int picture, VAULTCLIENT_WINDOW window, VAULTCLIENT_HANDLE*) {
  g_lib.Record("PlayByName");
  g_lib.Connection(host, port, user, password);
  g_lib.name = name, g_lib.flag = picture, g_lib.window = window;
  return g_lib.result;
}

// Fills every entry of the table. An entry added to the binding needs a line here too, or calls
// through it will not reach a recorder.
VaultClientBinding RecordingBinding() {
  VaultClientBinding b;
// Makes a recorder from the member's own function type and its name as text, so the name in the
// log is the member's name and the signature always fits.
#define RECORDED(member) \
  b.member = &testing::Recorded<Lib, decltype(b.member), testing::ExportName(#member)>::Call;
  // Ten entries only need their name logged. With the three written by hand below they make the 13
  // of the binding.
  RECORDED(OpenServer) RECORDED(CloseServer) RECORDED(FindStop) RECORDED(FindGetStatus) RECORDED(DownloadStop)
  RECORDED(DownloadGetProgress) RECORDED(PlayClose) RECORDED(PlayControl)
  RECORDED(PlayCaptureImage) RECORDED(PlaySetMsgHWnd)
#undef RECORDED
  b.FindStart = FindStart;
  b.DownloadByName = DownloadByName;
  b.PlayByName = PlayByName;
  return b;
}

using Device = std::unique_ptr<CVaultDevice>;

// One row of the table: an operation, the value it must return and the exact list of library calls
// it must make. An empty list means that the library is not touched at all.
struct Slot {
  const char* name;
  // Takes the owning pointer by reference, so the row for the destructor can reset it.
  std::function<int(Device&)> call;
  int result;
  Calls calls;  // logged in and out alike: the adapter keeps no connection
};

// The 59 operations of the interface, in its order.
std::vector<Slot> Slots() {
  using namespace testing::slot_args;
  // The lambdas are kept after this function has returned, so they capture the pointer by value;
  // the handle it points to lives outside the function.
  VEXANET_HANDLE* out = &handle_out;
  const Calls none;
  // Most rows that reach the library make exactly one call, and this wraps its name in a list.
  auto h = [](const char* name) { return Calls{name}; };
  // Rows with r expect the library's own code handed back unchanged, while 0 and -1 are the
  // adapter's fixed answers. As r stands for a failure, the OpenServer row lists no CloseServer:
  // no link was made that would have to be closed.
  const int r = kLibraryCode;
  return {
      {"~CDevice", [](Device& d) { d.reset(); return 0; }, 0, none},
      {"IsOpen", [](Device& d) { return d->IsOpen(); }, 0, none},
      // The login is tried (and its link closed again when it was made).
      {"OpenServer", [](Device& d) { return d->OpenServer("n", "a", 1, "u", "p"); }, r,
       h("OpenServer")},
      {"CloseServer", [](Device& d) { return d->CloseServer(); }, 0, none},
      {"OpenChannel", [](Device& d) { return d->OpenChannel(1, 1); }, -1, none},
      {"CloseChannel", [](Device& d) { return d->CloseChannel(0); }, 0, none},
      {"GetAVInfoEx", [](Device& d) { return d->GetAVInfoEx(0, &format); }, -1, none},
      {"GetServerParam", [](Device& d) { return d->GetServerParam(0x10066, 0, buffer, 100); },
       -1, none},
      {"SetServerParam", [](Device& d) { return d->SetServerParam(0x10066, 0, buffer, 100); },
       -1, none},
      {"UpdateServer", [](Device& d) { return d->UpdateServer(1, "f", nullptr, 0); }, -1, none},
      {"TalkOpen", [](Device& d) { return d->TalkOpen(); }, -1, none},
      {"TalkClose", [](Device& d) { return d->TalkClose(); }, -1, none},
      {"UploadPTZFile", [](Device& d) { return d->UploadPTZFile("f", 1); }, -1, none},
      {"FormatDisk", [out](Device& d) { return d->FormatDisk({}, out); }, -1, none},
      {"GetFormatProgress",
       [](Device& d) {
         // Left without a value: the operation is refused, and only the return code is compared.
         DiskFormatProgress p;
         return d->GetFormatProgress(kOther, &p);
       },
       -1, none},
      {"CloseFormatHandle", [](Device& d) { return d->CloseFormatHandle(kOther); }, -1, none},
      {"ServerFindFile",
       [out](Device& d) { return d->ServerFindFile(0, 0, 255, day, day, nullptr, 0, out); }, r,
       h("FindStart")},
      {"CloseFindFile", [](Device& d) { return d->CloseFindFile(kOther); }, r, h("FindStop")},
      {"GetFindFileState",
       [](Device& d) {
         // Not initialised, as the recorder answers with a code only and the table does not look
         // at the state.
         int state;
         return d->GetFindFileState(kOther, &state);
       },
       r, h("FindGetStatus")},
      {"DownloadByName", [out](Device& d) { return d->DownloadByName("r", "l", {}, 0, out); }, r,
       h("DownloadByName")},
      {"StopDownloadFile", [](Device& d) { return d->StopDownloadFile(kOther); }, r,
       h("DownloadStop")},
      {"GetDownloadProgress",
       [](Device& d) {
         int p;
         return d->GetDownloadProgress(kOther, &p);
       },
       r, h("DownloadGetProgress")},
      {"DownloadSetName", [](Device& d) { return d->DownloadSetName(kOther, "n"); }, -1, none},
      {"PlayFileByName", [out](Device& d) { return d->PlayFileByName("n", 1, 9, 0, out); }, r,
       h("PlayByName")},
      {"ClosePlayFile", [](Device& d) { return d->ClosePlayFile(kOther); }, r, h("PlayClose")},
      {"ControlPlayFile",
       [](Device& d) {
         int v;
         // Gives the control call somewhere to write; the row checks only that the call is made
         // and its code returned.
         return d->ControlPlayFile(kOther, 14, 0, &v);
       },
       r, h("PlayControl")},
      {"PlayFileSetName", [](Device& d) { return d->PlayFileSetName(kOther, "n"); }, -1, none},
      {"SetPlayCallback", [](Device& d) { return d->SetPlayCallback(kOther, nullptr, 0); }, -1,
       none},
      {"PlaySaveFile", [](Device& d) { return d->PlaySaveFile(kOther, {1, "p", nullptr, 0}); },
       -1, none},
      {"StopPlaySave", [](Device& d) { return d->StopPlaySave(kOther); }, -1, none},
      {"PlayCaptureImage", [](Device& d) { return d->PlayCaptureImage(kOther, 1, 80, "p"); }, r,
       h("PlayCaptureImage")},
      {"PlayFileSetMsgHWnd", [](Device& d) { return d->PlayFileSetMsgHWnd(kOther, 0x7EC, 9); },
       r, h("PlaySetMsgHWnd")},
      {"GetServerInfo", [](Device& d) { return d->GetServerInfo(&info); }, -1, none},
      {"PtzControl", [](Device& d) { return d->PtzControl(0, 1, 2); }, -1, none},
      {"SetAlarmOutput", [](Device& d) { return d->SetAlarmOutput(3, 1); }, -1, none},
      {"GetAlarmOutputMask",
       [](Device& d) {
         u32 mask;
         return d->GetAlarmOutputMask(&mask);
       },
       -1, none},
      {"ShowSettingsSheet", [](Device& d) { return d->ShowSettingsSheet(); }, 0, none},
      {"IsChannelOpen", [](Device& d) { return d->IsChannelOpen(0); }, 0, none},
      {"RequestSnapshot", [](Device& d) { return d->RequestSnapshot(0, 1); }, -1, none},
      {"GetDeviceKind", [](Device& d) { return d->GetDeviceKind(); }, -1, none},
      {"GetHandle", [](Device& d) { return d->GetHandle() != nullptr ? 1 : 0; }, 0, none},
      {"GetDeviceDescription",
       [](Device& d) {
         // The real buffer size is passed, so the -1 is not the result of a buffer that is too
         // small.
         int size = 0;
         return d->GetDeviceDescription(buffer, sizeof buffer, &size);
       },
       -1, none},
      {"AttachConnection", [](Device& d) { return d->AttachConnection(kOther, "h", 2); }, 0,
       none},
      {"DetachConnection", [](Device& d) { return d->DetachConnection(); }, 0, none},
      {"BackupServerParam", [](Device& d) { return d->BackupServerParam("f", 0); }, -1, none},
      {"RestoreServerParam", [](Device& d) { return d->RestoreServerParam("f"); }, -1, none},
      {"SetChannelAudio", [](Device& d) { return d->SetChannelAudio(0, 1); }, 0, none},
      {"SetChannelDrawCallback",
       [](Device& d) { return d->SetChannelDrawCallback(0, 1, nullptr, 0); }, -1, none},
      {"SetLogin", [](Device& d) { return d->SetLogin(u"u", u"p"); }, 0, none},
      {"SetAddress", [](Device& d) { return d->SetAddress(u"127.0.0.1", 5050); }, 0, none},
      {"HasFileTransfer", [](Device& d) { return d->HasFileTransfer(); }, 0, none},
      {"StartFileTransfer", [out](Device& d) { return d->StartFileTransfer("r", "l", out); }, -1,
       none},
      {"GetFileTransferProgress",
       [](Device& d) {
         int p;
         return d->GetFileTransferProgress(kOther, &p);
       },
       -1, none},
      {"StopFileTransfer", [](Device& d) { return d->StopFileTransfer(kOther); }, -1, none},
      {"GetProbeLinkedChannels", [](Device& d) { return int(d->GetProbeLinkedChannels(2)); }, 0,
       none},
      {"StartAudio", [](Device& d) { d->StartAudio(0); return 0; }, 0, none},
      {"StopAudio", [](Device& d) { d->StopAudio(0); return 0; }, 0, none},
      // No channels: the record server has no information to read.
      {"OnLoggedIn", [](Device& d) { d->OnLoggedIn(); return d->ChannelCount(); }, 0, none},
      {"OnLoginFailed", [](Device& d) { d->OnLoginFailed(); return 0; }, 0, none},
  };
}

// The base class supplies the binding, filled with the recorders, and the host that each device is
// built with.
class VaultSlotsTest : public testing::SlotsTest<Lib, RecordingBinding> {
 protected:
  // Logged in through the base's path (a login tried, its link closed), or the texts only set.
  Device Make(bool logged_in, std::u16string user = u"u") {
    // The order of these steps matters. The library must answer 0 while the login is tried, or the
    // device would stay logged out. Only afterwards is the answer changed to the code that the
    // table expects.
    g_lib.result = 0;
    auto d = std::make_unique<CVaultDevice>(binding, host, u"d", u"127.0.0.1", 5050, false);
    if (logged_in) EXPECT_EQ(d->Login(user, u"p"), 0);
    else EXPECT_EQ(d->SetLogin(user, u"p"), 0);
    // Drops the calls the login made, so that a test sees only its own.
    g_lib.Take();
    g_lib.result = kLibraryCode;
    return d;
  }
};

TEST_F(VaultSlotsTest, EveryOperationLoggedOutAndLoggedIn) {
  const auto slots = Slots();
  // A row that gets lost from the table would otherwise go unnoticed, as the loop simply runs over
  // what is there.
  EXPECT_EQ(slots.size(), 59u);
  std::vector<testing::Slot<CVaultDevice>> table;
  // The same result and the same calls are given for both states, logged out and logged in, since
  // the adapter connects anew for each operation.
  for (const Slot& slot : slots)
    table.push_back({slot.name, slot.call, slot.result, slot.calls, slot.result, slot.calls});
  // Gets a way to make a device in either state and a last check to run on it.
  testing::ExpectEveryOperation(table, g_lib, [&](bool logged_in) { return Make(logged_in); },
                                [](Device& d) {
                                  // The pointer is empty after the row that destroys the device.
                                  if (d) {
                                    EXPECT_EQ(d->IsOpen(), 0);
                                  }
                                  // The library would now accept a close, so an empty log after
                                  // the reset means that the destructor really asked for none.
                                  g_lib.result = 0;
                                  d.reset();
                                  EXPECT_EQ(g_lib.Take(), Calls{});  // nothing to close
                                });
}

// The arguments differ from each other wherever a mix-up is possible, such as channel 5 and kind
// 2, so a swapped pair fails. The texts are those stored at login; no call is given them again.
TEST_F(VaultSlotsTest, EachConnectingCallGetsTheStoredTextsAndItsOwnArguments) {
  const std::u16string user = u"\u7ba1\u7406\u5458";
  const std::string cp936 = vx::EncodeText(user, 936).value();
  // Two bytes for each of the three characters. This also makes sure that the text compared below
  // is not empty.
  ASSERT_EQ(cp936.size(), 6u);
  Device d = Make(true, user);
  VEXANET_HANDLE handle = nullptr;
  const u32 from[5] = {2009, 3, 1, 10, 30}, to[5] = {2009, 3, 2, 23, 59};
  // The library's code comes back as the result, so the search was really handed over and not
  // refused by the check of the times.
  EXPECT_EQ(d->ServerFindFile(5, 2, 0xFF, from, to, nullptr, 0, &handle), kLibraryCode);
  EXPECT_EQ(g_lib.host, "127.0.0.1");
  EXPECT_EQ(g_lib.port, 5050);
  EXPECT_EQ(g_lib.user, cp936);
  EXPECT_EQ(g_lib.password, "p");
  EXPECT_EQ(g_lib.value, 2u);  // the header value is the record kind
  const VAULTCLIENT_RECORDFILEQUERY& q = g_lib.query;
  EXPECT_STREQ(q.device, "d");
  EXPECT_EQ(q.channel, 5u);
  EXPECT_EQ(q.kind, 2u);
  EXPECT_EQ((std::vector<int>{q.start_year, q.start_month, q.start_day, q.start_hour,
                              q.start_minute}),
            (std::vector<int>{2009, 3, 1, 10, 30}));
  EXPECT_EQ((std::vector<int>{q.end_year, q.end_month, q.end_day, q.end_hour, q.end_minute}),
            (std::vector<int>{2009, 3, 2, 23, 59}));

  // Cleared, so that the name left by the search cannot pass for the one the download sends.
  g_lib.user.clear();
  DownloadValues values;
  // The two values differ, so the writer type checked below shows which of them was passed on.
  values.spare = 4;
  values.type = 2;
  EXPECT_EQ(d->DownloadByName("/rec/a.asf", "/tmp/a", values, 1, &handle), kLibraryCode);
  EXPECT_EQ(g_lib.user, cp936);
  EXPECT_EQ(g_lib.name, "/rec/a.asf");
  EXPECT_EQ(g_lib.local, "/tmp/a");
  EXPECT_EQ(g_lib.flag, 1);         // the JPEG flag as the memory flag
  EXPECT_EQ(g_lib.writer_type, 2);  // the second of the four values

  g_lib.user.clear();
  // The second argument is 0 and the last is 1, so a flag of 1 can only have come from the last.
  // The window number 33 goes through unchanged.
  EXPECT_EQ(d->PlayFileByName("/rec/p.jpg", 0, 33, 1, &handle), kLibraryCode);
  EXPECT_EQ(g_lib.user, cp936);
  EXPECT_EQ(g_lib.name, "/rec/p.jpg");
  EXPECT_EQ(g_lib.flag, 1);  // the JPEG flag as the picture flag
  EXPECT_EQ(g_lib.window, 33u);

  // The address changes before each use.
  EXPECT_EQ(d->SetAddress(u"127.0.0.2", 6060), 0);
  // No new login is made in between: the address is read when the call is made, not kept from the
  // login.
  d->PlayFileByName("/rec/p.jpg", 0, 33, 0, &handle);
  EXPECT_EQ(g_lib.host, "127.0.0.2");
  EXPECT_EQ(g_lib.port, 6060);
  // Empties the log, so that the check after the refused search does not see the earlier calls.
  g_lib.Take();
  // A month of 13 is refused before anything is called.
  const u32 bad[5] = {2009, 13, 1, 10, 30};
  // The good end time does not help: one bad time is enough for -2, and the empty log shows that
  // the library was not asked.
  EXPECT_EQ(d->ServerFindFile(0, 0, 0xFF, bad, to, nullptr, 0, &handle), -2);
  EXPECT_EQ(g_lib.Take(), Calls{});
}

// Needs no lock, unlike a collector for a real library: the test calls the adapter's callback
// itself, on its own thread.
struct RowSink {
  int rows = 0;
  u32 duration = 0;
  static void Callback(std::uintptr_t, int, const char*, u32, u32 duration, const void*,
                       std::uintptr_t user) {
    auto* sink = reinterpret_cast<RowSink*>(user);
    ++sink->rows;
    sink->duration = duration;
  }
};

// Checks the order inside a search: the times must be tested before the new callback is stored.
// Otherwise a refused search would take over the rows of the one before it.
TEST_F(VaultSlotsTest, ARefusedSearchLeavesTheRunningSearchsRows) {
  Device d = Make(true);
  RowSink first, second;
  VEXANET_HANDLE handle = nullptr;
  const u32 day[5] = {2026, 3, 14, 0, 0}, bad[5] = {2026, 13, 14, 0, 0};
  // The first search sets its sink. The fake library answers with an error code, and the row below
  // shows that the sink stays in place all the same.
  EXPECT_EQ(d->ServerFindFile(0, 0, 0xFF, day, day, &RowSink::Callback,
                              reinterpret_cast<std::uintptr_t>(&first), &handle),
            kLibraryCode);
  // Month 13 gives -2, and the second sink must not replace the first.
  EXPECT_EQ(d->ServerFindFile(0, 0, 0xFF, bad, day, &RowSink::Callback,
                              reinterpret_cast<std::uintptr_t>(&second), &handle),
            -2);
  VAULTCLIENT_RECORDFILEENTRY entry{};
  std::memset(entry.name, 'x', sizeof entry.name);  // no terminator: read within the field
  entry.duration = 1160;
  // Plays the library's part by delivering one row. The context is the device's id in the form of
  // a pointer, not its address, so it must not be dereferenced.
  CVaultDevice::OnFindFile(nullptr, 0, &entry, reinterpret_cast<void*>(std::uintptr_t(d->Id())));
  EXPECT_EQ(first.rows, 1);
  EXPECT_EQ(first.duration, 1160u);
  // Without the early refusal this sink would have got the row and the first one none.
  EXPECT_EQ(second.rows, 0);
}

// A changed address of a logged-in object starts the base's reconnect, which calls OpenServer.
TEST_F(VaultSlotsTest, AnObjectGoesWhileItsReconnectRuns) {
  // Repeated because the timing differs from run to run: the device may go before, during or after
  // the reconnect. There is no result to compare; the test passes if destroying the device neither
  // crashes nor hangs.
  for (int i = 0; i < 20; ++i) {
    Device d = Make(true);
    // Differs from the address the device was made with, and only a change starts the reconnect.
    EXPECT_EQ(d->SetAddress(u"127.0.0.2", u16(6000 + i)), 0);
    d.reset();
  }
}

// The names are compared with whole lines, so the list must hold one name to a line with no spaces
// around it.
TEST(VaultBinding, NamesOnlyListedExports) {
  std::set<std::string> listed;
  std::ifstream in(VX_VAULT_EXPORTS);
  for (std::string line; std::getline(in, line);) listed.insert(line);
  // Stops here if the list could not be read, which is clearer than a failure for each of the 13
  // names.
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(kVaultClientBindingCount, 13);
  for (int i = 0; i < kVaultClientBindingCount; ++i)
    EXPECT_TRUE(listed.count(kVaultClientBindingNames[i])) << kVaultClientBindingNames[i];
  // A library that cannot be loaded gives a null binding, so callers have to check for null before
  // they build a device on it.
  EXPECT_EQ(BindVaultClient("/nonexistent/libVaultClientSDK.so"), nullptr);
}

}  // namespace
}  // namespace devices
