// Every export's argument checks, as a host sees them through dlopen: a null handle -2, a handle
// that was closed -3, a null required pointer -2 (before the handle is looked at).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>

#include "VexaNetClient.h"
#include "exports_audit.h"
#include "net_sdk_library.h"
#include "net_testing.h"
#include "sim_process.h"

namespace {

// Scratch arguments that every call may point at.
struct Args {
  VEXANET_DEVICEINFO info{};
  VEXA_AVFORMAT format{};
  VEXANET_TALKFORMAT talk_format{};
  VEXANET_CHANNELREQUEST request{};
  VEXANET_RECORDINFO record{};
  // A well-formed range of one day, from before to, so that the record search rows differ only in
  // the handle and pointer under test.
  VEXANET_FINDDATETIME from{2010, 1, 1, 0, 0}, to{2010, 1, 2, 0, 0};
  VEXANET_SERVICECONFIG config{};
  VEXA_RECT rect{};
  // One place for the handles that calls give back. The rows share it because each is about the
  // result code, not about what is written here.
  VEXANET_HANDLE out = nullptr;
  VEXANET_DISPLAY display = nullptr;
  // Must stay at least as large as the longest length a row states for it: the parameter rows
  // claim 64 bytes and the talk data rows 320, both within 512.
  uint8_t block[512] = {};
  uint8_t mac[6] = {};
  uint32_t words[4] = {};
  int a = 0, b = 0, c = 0;
  uint64_t bytes = 0, frames = 0;
  // Names a directory that should not exist, so a call that got past its checks would find no file
  // to read and have no place to write one.
  const char* path = "/nonexistent/audit";
  Args() { info.size = sizeof info; }
};

// Has the exact signature of the search callback and does nothing. It gives the search row a
// non-null function to pass.
void Search(uint32_t, const char*, const char*, const char*, const uint8_t*, uint32_t, uint32_t,
            const char*, const char*, const char*, const char*, uint32_t, uint32_t, uint32_t,
            uintptr_t) {}
void Found(VEXANET_HANDLE, const VEXANET_FINDDATETIME*, const VEXANET_FILEENTRY*, uintptr_t) {}
// The service started below uses this too. Returning 0 agrees to a request, as the service refuses
// a login or a parameter request on other values.
int Service(VEXANET_HANDLE, VEXANET_TRANSREQUESTINFO*, void*) { return 0; }

using Row = vx::testing::AuditRow<int(Library&, VEXANET_HANDLE h, bool null_pointer)>;

// Builds one row: the export's name as text, the three flags, and a lambda that makes the call.
// The lambda captures nothing, so whatever the call needs must come from its parameters or from
// VX_AUDIT_CALL, which also has to supply the return value. The names f, x and P used in the rows
// are not declared here. The flags are passed as handle and pointer but stored after the name as
// handle, pointer, service.
#define ROW_OF(service, fn, handle, pointer, ...)                                    \
  Row {                                                                              \
    #fn, handle, pointer, service, [](Library& lib, VEXANET_HANDLE h, bool np) {     \
      VX_AUDIT_CALL(NET_FN(lib, fn), __VA_ARGS__)                                    \
    }                                                                                \
  }
// The call counts as one macro argument, since commas inside the parentheses of f(...) do not
// split it.
#define ROW(...) ROW_OF(false, __VA_ARGS__)
// The handle flag is fixed to true here, so a service row gives only its pointer flag before the
// call.
#define SERVICE_ROW(fn, pointer, ...) ROW_OF(true, fn, true, pointer, __VA_ARGS__)

// Names for the two flag columns, to keep the rows readable: H or N says whether the export takes
// a handle to check, PTR or NONE whether it has a required pointer.
constexpr bool H = true, N = false, PTR = true, NONE = false;

// Each row is a call with otherwise usable arguments, in which h is the handle and P marks the
// pointer to be made null. VEXANET_GetAVInfoEx, with H and PTR, is thus tried with a null handle
// (-2), a closed one (-3) and a null format (-2). Pointers without P are not tested, such as the
// second and third results of VEXANET_GetBuffer. A literal nullptr in a row is an argument that
// export may be given as null. A new export needs a row here, or an entry in the list below the
// table if it takes no arguments.
const Row kRows[] = {
    // servers
    ROW(VEXANET_OpenServer, N, PTR, f("d", "127.0.0.1", 1, "u", "p", P(&x.out), 0, 0)),
    ROW(VEXANET_OpenServerSerial, N, PTR, f("s", "127.0.0.1", 1, "u", "p", P(&x.out), 0)),
    ROW(VEXANET_CloseServer, H, NONE, f(h)),
    ROW(VEXANET_GetServerInfo, H, PTR, f(h, P(&x.info))),
    ROW(VEXANET_RegServerMsgCallback, H, NONE, f(h, nullptr, 0)),
    ROW(VEXANET_GetAVInfoEx, H, PTR, f(h, 0, 0, P(&x.format))),
    ROW(VEXANET_StopConnect, H, NONE, f(h)),
    ROW(VEXANET_GetServerParam, H, PTR, f(h, 0x10001, 0, P(x.block), 64, 0)),
    ROW(VEXANET_SetServerParam, H, PTR, f(h, 0x10000, 0, P(x.block), 64, 0)),
    ROW(VEXANET_UploadPTZFile, H, PTR, f(h, P(x.path))),
    ROW(VEXANET_PartitionDisk, H, PTR, f(h, P(x.block))),
    ROW(VEXANET_UpdateServer, H, PTR, f(h, P(x.path), nullptr, 0)),
    ROW(VEXANET_GetUpFileInfo, N, PTR, f(x.path, P(x.words))),
    // search and configuration
    // A search without callback is allowed; a search is never started here.
    ROW(VEXANET_SearchServers, N, NONE, f(10, 1, &Search, 0, nullptr)),
    ROW(VEXANET_GetSearchStatus, N, PTR, f(P(x.words))),
    ROW(VEXANET_ConfigServer, N, PTR,
        f(P(x.mac), "", "", "", "1.2.3.4", 80, 5000, "", "", "", "", 0, 0, nullptr)),
    // talk
    ROW(VEXANET_TalkOpen, H, PTR, f(h, 0, P(&x.out))),
    ROW(VEXANET_TalkOpenEx, N, PTR, f("127.0.0.1", 1, "u", "p", 0, P(&x.out))),
    ROW(VEXANET_TalkGetParam, H, PTR, f(h, P(&x.talk_format))),
    ROW(VEXANET_TalkSendData, H, PTR, f(h, P(x.block), 320)),
    ROW(VEXANET_TalkClose, H, NONE, f(h)),
    ROW(VEXANET_Talk_StartRecord, H, NONE, f(h, x.path, x.path, 3)),
    ROW(VEXANET_Talk_StopRecord, H, NONE, f(h, 3)),
    ROW(VEXANET_TalkBroadcastOpen, N, PTR, f(0, P(&x.out))),
    ROW(VEXANET_TalkBroadcastClose, H, NONE, f(h)),
    ROW(VEXANET_TalkBroadcastAddnew, H, PTR, f(h, h, P(&x.out))),
    ROW(VEXANET_TalkBroadcastAddnewEx, H, PTR, f(h, "127.0.0.1", 1, "u", "p", P(&x.out))),
    ROW(VEXANET_TalkBroadcastSendData, H, PTR, f(h, P(x.block), 320)),
    ROW(VEXANET_TalkBroadcastDelete, H, NONE, f(h, h)),
    ROW(VEXANET_TalkBroadcastListen, H, NONE, f(h, h)),
    // stream links
    ROW(VEXANET_OpenChannel, H, PTR, f(h, 0, &x.request, P(&x.out))),
    ROW(VEXANET_CloseChannel, H, NONE, f(h)),
    ROW(VEXANET_SetNetStreamCallback, H, NONE, f(h, nullptr, 0)),
    ROW(VEXANET_GetReceivedData, H, NONE, f(h, &x.bytes, &x.frames)),
    ROW(VEXANET_GetAVInfo, H, PTR, f(h, P(&x.format))),
    ROW(VEXANET_StartRecord, H, PTR, f(h, 0, 1, P(x.path), nullptr, 0)),
    ROW(VEXANET_StopRecord, H, NONE, f(h)),
    ROW(VEXANET_GetRecordInfo, H, PTR, f(h, P(&x.record))),
    ROW(VEXANET_StartView, H, NONE, f(h)),
    ROW(VEXANET_StopView, H, NONE, f(h)),
    ROW(VEXANET_SetDisplayWnd, H, NONE, f(h, 0, nullptr)),
    ROW(VEXANET_RefreshWnd, H, NONE, f(h, 0, nullptr)),
    ROW(VEXANET_SetDisplayRect, H, NONE, f(h, 0, &x.rect, nullptr)),
    ROW(VEXANET_AddDisplayWnd, H, PTR, f(h, 1, P(&x.display))),
    ROW(VEXANET_RemoveDisplayWnd, H, NONE, f(h, x.block)),
    ROW(VEXANET_SetVerticalFlip, H, NONE, f(h, 1, nullptr)),
    ROW(VEXANET_GetVerticalFlip, H, PTR, f(h, P(&x.a), nullptr)),
    ROW(VEXANET_SetHorizontalMirror, H, NONE, f(h, 1, nullptr)),
    ROW(VEXANET_GetHorizontalMirror, H, PTR, f(h, P(&x.a), nullptr)),
    ROW(VEXANET_SetEnhance, H, NONE, f(h, 1)),
    ROW(VEXANET_GetEnhance, H, PTR, f(h, P(&x.a))),
    ROW(VEXANET_StartAudio, H, NONE, f(h)),
    ROW(VEXANET_StopAudio, H, NONE, f(h)),
    ROW(VEXANET_SetVolume, H, NONE, f(h, 5000)),
    ROW(VEXANET_GetVolume, H, PTR, f(h, P(&x.a))),
    ROW(VEXANET_SetBuffer, H, NONE, f(h, 1, 10)),
    ROW(VEXANET_GetBuffer, H, PTR, f(h, P(&x.a), &x.b, &x.c)),
    ROW(VEXANET_SetDrawCallback, H, NONE, f(h, nullptr, 0, nullptr)),
    ROW(VEXANET_SetYUVCallback, H, NONE, f(h, nullptr, 0)),
    ROW(VEXANET_CaptureImage, H, PTR, f(h, 1, 80, P(x.path))),
    // record search and disks
    ROW(VEXANET_ServerFindFile, H, PTR, f(h, 0, 0, 0, &x.from, &x.to, &Found, 0, P(&x.out))),
    ROW(VEXANET_ServerFindFileEx, N, PTR,
        f("127.0.0.1", 1, "u", "p", 0, 0, 0, &x.from, &x.to, &Found, 0, P(&x.out))),
    ROW(VEXANET_GetFindFileState, H, PTR, f(h, P(&x.a))),
    ROW(VEXANET_CloseFindFile, H, NONE, f(h)),
    ROW(VEXANET_FormatDisk, H, PTR, f(h, x.block, P(&x.out))),
    ROW(VEXANET_GetFormatProgress, H, PTR, f(h, P(x.block))),
    ROW(VEXANET_CloseFormatHandle, H, NONE, f(h)),
    // remote playback
    ROW(VEXANET_PlayFileByName, H, PTR, f(h, "ch01/a.vxr", 0, 0, P(&x.out))),
    ROW(VEXANET_PlayFileByNameEx, N, PTR,
        f("127.0.0.1", 1, "u", "p", "ch01/a.vxr", 0, 0, P(&x.out))),
    ROW(VEXANET_PlayFileSetMsgHWnd, H, NONE, f(h, 0x401, 1)),
    ROW(VEXANET_PlayFileSetName, H, PTR, f(h, P("ch01/b.vxr"))),
    ROW(VEXANET_ClosePlayFile, H, NONE, f(h)),
    ROW(VEXANET_ControlPlayFile, H, NONE, f(h, 12, 0, &x.a)),
    ROW(VEXANET_PlaySaveFile, H, PTR, f(h, 1, P(x.path), nullptr, 0)),
    ROW(VEXANET_StopPlaySave, H, NONE, f(h)),
    ROW(VEXANET_SetPlayCallback, H, NONE, f(h, nullptr, 0)),
    ROW(VEXANET_PlayCaptureImage, H, PTR, f(h, 1, 80, P(x.path))),
    ROW(VEXANET_PlayFileGetAVInfo, H, PTR, f(h, P(&x.format))),
    ROW(VEXANET_PlayFileSetDisplayRect, H, NONE, f(h, 0, &x.rect, nullptr)),
    ROW(VEXANET_PlayFileAddDisplayWnd, H, PTR, f(h, 1, P(&x.display))),
    ROW(VEXANET_PlayFileRemoveDisplayWnd, H, NONE, f(h, x.block)),
    ROW(VEXANET_PlayFileSetDisplayWnd, H, NONE, f(h, 1, nullptr)),
    ROW(VEXANET_PlayFileRefreshWnd, H, NONE, f(h, nullptr)),
    ROW(VEXANET_PlayFileSetVerticalFlip, H, NONE, f(h, 1, nullptr)),
    ROW(VEXANET_PlayFileGetVerticalFlip, H, PTR, f(h, P(&x.a), nullptr)),
    ROW(VEXANET_PlayFileSetHorizontalMirror, H, NONE, f(h, 1, nullptr)),
    ROW(VEXANET_PlayFileGetHorizontalMirror, H, PTR, f(h, P(&x.a), nullptr)),
    ROW(VEXANET_PlayFileSetEnhance, H, NONE, f(h, 1)),
    ROW(VEXANET_PlayFileGetEnhance, H, PTR, f(h, P(&x.a))),
    // downloads
    ROW(VEXANET_DownloadByName, H, PTR, f(h, "ch01/a.vxr", x.path, 0, 1, nullptr, 0, P(&x.out))),
    ROW(VEXANET_DownloadByNameEx, N, PTR,
        f("127.0.0.1", 1, "u", "p", "ch01/a.vxr", x.path, 0, 1, nullptr, 0, P(&x.out))),
    ROW(VEXANET_DownloadSetName, H, PTR, f(h, P("ch01/b.vxr"))),
    ROW(VEXANET_StopDownloadFile, H, NONE, f(h)),
    ROW(VEXANET_GetDownloadProgress, H, PTR, f(h, P(&x.a))),
    ROW(VEXANET_GetDownloadInfo, H, PTR, f(h, P(&x.record))),
    // JPEG pictures
    ROW(VEXANET_PlayJpgFile, H, PTR, f(h, "a.jpg", 1, P(&x.out))),
    ROW(VEXANET_PlayJpgFileEx, N, PTR, f("127.0.0.1", 1, "u", "p", "a.jpg", 1, P(&x.out))),
    ROW(VEXANET_ClosePlayJpgFile, H, NONE, f(h)),
    ROW(VEXANET_GetJpgFileInfo, H, NONE, f(h, &x.a, &x.b)),
    ROW(VEXANET_PlayJpgFileSetName, H, PTR, f(h, P("b.jpg"))),
    ROW(VEXANET_RefreshJpgFile, H, NONE, f(h)),
    ROW(VEXANET_PlayJpgSetDisplayHwnd, H, NONE, f(h, 1)),
    ROW(VEXANET_DownloadJpgFile, H, PTR, f(h, "a.jpg", x.path, P(&x.out))),
    ROW(VEXANET_DownloadJpgFileEx, N, PTR,
        f("127.0.0.1", 1, "u", "p", "a.jpg", x.path, P(&x.out))),
    ROW(VEXANET_StopDownloadJpgFile, H, NONE, f(h)),
    ROW(VEXANET_GetDownloadJpgProgress, H, PTR, f(h, P(&x.a))),
    // the listening service
    ROW(VEXANET_StartService, N, PTR, f(&x.config, &Service, nullptr, P(&x.out))),
    SERVICE_ROW(VEXANET_StopService, NONE, f(h)),
    SERVICE_ROW(VEXANET_GetRelayHubInfo, PTR, f(h, "devsim", P(&x.info))),
    SERVICE_ROW(VEXANET_GetRelayHubInfoSerial, PTR, f(h, "SN", P(&x.info))),
};

// The one export with no argument at all.
constexpr const char* kArgumentless[] = {"VEXANET_StopSearch"};

// Guards the table itself: an export that nobody added a row for would otherwise go untested
// without notice. The names without arguments are passed separately because they have nothing to
// check.
TEST(NetSdkAudit, TheTableCoversEveryExport) {
  vx::testing::ExpectRowsCoverExports(
      kRows, std::set<std::string>(std::begin(kArgumentless), std::end(kArgumentless)),
      VX_NET_SDK_EXPORTS);
}

// Obtains two real handles, closes both, and then runs the whole table against them. The handles
// have to come from successful calls, so that the -3 cases show what happens to a handle that was
// once valid.
TEST(NetSdkAudit, NullClosedHandlesAndNullPointers) {
  // Declared first, so it takes effect before the simulator and the library exist and is undone
  // only after both are gone.
  vx::testing::ScaledWaits scale(0.05);
  vx::sim::PySimulator sim("devsim.py");
  ASSERT_TRUE(sim.running());
  // Declared after the simulator and therefore destroyed before it, so the library is unloaded
  // while the device it talked to is still running.
  Library lib;
  ASSERT_TRUE(lib.loaded()) << dlerror();

  // A server and a service that were handed out and closed again.
  VEXANET_HANDLE server = nullptr;
  // Needs the simulator, because a handle is handed out here only if the open succeeds. The port
  // is narrowed to the 16 bits the export takes.
  ASSERT_EQ(0, NET_FN(lib, VEXANET_OpenServer)("devsim", "127.0.0.1",
                                               static_cast<uint16_t>(sim.Port()), "admin",
                                               "secret", &server, 0, 0));
  // The variable keeps its old value after the close, and that stale value is what the rows are
  // given.
  ASSERT_EQ(0, NET_FN(lib, VEXANET_CloseServer)(server));
  VEXANET_HANDLE service = nullptr;
  // The lambda tells the helper whether the service started on the port it was offered. The
  // helper's own result is not used, so success is judged afterwards by the handle.
  vx::testing::OnReservedPort([&](uint16_t p) {
    // Zeroed first, so the fields not set below hold 0 rather than leftover stack contents.
    VEXANET_SERVICECONFIG c{};
    std::strcpy(c.multi_ip, "234.9.9.9");
    c.multi_port = 7000;
    c.listen_port = p;
    // A failed start resets the handle, so that the value returned here and the assertion after
    // the helper cannot mistake it for a started service.
    if (NET_FN(lib, VEXANET_StartService)(&c, &Service, nullptr, &service) != 0) service = nullptr;
    return service != nullptr;
  });
  ASSERT_NE(nullptr, service);
  // Stopped before the table runs, so the service rows meet a handle that is no longer in the
  // service table.
  ASSERT_EQ(0, NET_FN(lib, VEXANET_StopService)(service));

  // Service rows get the stopped service and the others the closed server, even where the export
  // expects a talk, a stream link or a download. That works because a closed handle is found in
  // none of those tables. Both being closed also keeps rows such as VEXANET_PartitionDisk from
  // acting on a live device.
  for (const Row& r : kRows)
    vx::testing::ExpectArgumentChecks(r, r.service ? service : server, lib);
}

}  // namespace
