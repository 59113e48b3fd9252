// Every device-client export's argument checks: a null handle -2, a handle that was closed -3,
// a null required pointer -2 (before the handle is looked at).
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "RelayHubSDK.h"
#include "exports_audit.h"
#include "net_testing.h"
#include "sim_process.h"

namespace {

// Scratch arguments that every call may point at.
struct Args {
  RELAYHUB_DEVICEINFO info{};
  RELAYHUB_AVFORMAT format{};
  RELAYHUB_CHANNELREQUEST request{};
  RELAYHUB_RECORDINFO record{};
  // A well-ordered range of one day, so the find rows are not given a backwards span along with
  // the argument under test.
  RELAYHUB_FINDDATETIME from{2010, 1, 1, 0, 0}, to{2010, 1, 2, 0, 0};
  RELAYHUB_RECT rect{};
  RELAYHUB_HANDLE out = nullptr;
  RELAYHUB_DISPLAY display = nullptr;
  // Stands in for several types: the parameter buffer, the disk arguments, the format progress and
  // a display window. The parameter rows pass a length of 64, which must stay within these 512
  // bytes.
  uint8_t block[512] = {};
  uint32_t words[4] = {};
  int a = 0, b = 0, c = 0;
  // Serves both as a file to read (upload, update) and as one to write (save, capture, download).
  // Its directory should not exist, so a call that got past its argument checks would find nothing
  // to read and leave no file behind.
  const char* path = "/nonexistent/audit";
  // The size field of info is filled in here; request keeps a size of 0, unlike the one the
  // channel tests build with 28.
  Args() { info.size = sizeof info; }
};

// An empty callback for the find rows: they pass a real function, so that the result pointer is
// the one argument that goes missing.
void Found(RELAYHUB_HANDLE, const RELAYHUB_FINDDATETIME*, const RELAYHUB_FILEENTRY*, uintptr_t) {}

using Row = vx::testing::AuditRow<int(RELAYHUB_HANDLE h, bool null_pointer)>;

// The export is named once and used twice, as text for the row's name and as the address to call,
// so the two cannot drift apart. ROW(RELAYHUB_CloseServer, H, NONE, f(h)) starts with
// "RELAYHUB_CloseServer", true, false. The call is the body of a lambda, so building the table
// calls no export; f, P and x have meaning only inside VX_AUDIT_CALL.
#define ROW(fn, handle, pointer, ...)                                        \
  Row {                                                                      \
    #fn, handle, pointer, false, [](RELAYHUB_HANDLE h, bool np) {            \
      VX_AUDIT_CALL(&fn, __VA_ARGS__)                                        \
    }                                                                        \
  }

// H marks an export whose first argument is the handle under test, N one that takes none. PTR goes
// with a call that has one argument wrapped in P, NONE with a call that has no P. The macro does
// not tie the flags to the call text, so both must be changed together.
constexpr bool H = true, N = false, PTR = true, NONE = false;

// P wraps the required pointer that is to be nulled, and a PTR row has exactly one, so a refusal
// points to that argument. A plain nullptr, such as the callback of RELAYHUB_UpdateServer, is
// passed in every call of its row and is not the pointer being checked.
const Row kRows[] = {
    ROW(RELAYHUB_OpenServer, N, PTR, f("d", "127.0.0.1", 1, "u", "p", P(&x.out), 0, 0)),
    ROW(RELAYHUB_CloseServer, H, NONE, f(h)),
    ROW(RELAYHUB_GetServerInfo, H, PTR, f(h, P(&x.info))),
    ROW(RELAYHUB_RegServerMsgCallback, H, NONE, f(h, nullptr, 0)),
    ROW(RELAYHUB_GetAVInfoEx, H, PTR, f(h, 0, 0, P(&x.format))),
    ROW(RELAYHUB_GetServerParam, H, PTR, f(h, 0x10001, 0, P(x.block), 64, 0)),
    ROW(RELAYHUB_SetServerParam, H, PTR, f(h, 0x10000, 0, P(x.block), 64, 0)),
    ROW(RELAYHUB_UploadPTZFile, H, PTR, f(h, P(x.path))),
    ROW(RELAYHUB_PartitionDisk, H, PTR, f(h, P(x.block))),
    ROW(RELAYHUB_UpdateServer, H, PTR, f(h, P(x.path), nullptr, 0)),
    ROW(RELAYHUB_GetUpFileInfo, N, PTR, f(x.path, P(x.words))),
    ROW(RELAYHUB_TalkOpen, H, PTR, f(h, 0, P(&x.out))),
    ROW(RELAYHUB_TalkOpenEx, N, PTR, f("127.0.0.1", 1, "u", "p", 0, P(&x.out))),
    ROW(RELAYHUB_TalkClose, H, NONE, f(h)),
    ROW(RELAYHUB_OpenChannel, H, PTR, f(h, 0, &x.request, P(&x.out))),
    ROW(RELAYHUB_CloseChannel, H, NONE, f(h)),
    ROW(RELAYHUB_SetNetStreamCallback, H, NONE, f(h, nullptr, 0)),
    ROW(RELAYHUB_ServerFindFile, H, PTR, f(h, 0, 0, 0, &x.from, &x.to, &Found, 0, P(&x.out))),
    ROW(RELAYHUB_ServerFindFileEx, N, PTR,
        f("127.0.0.1", 1, "u", "p", 0, 0, 0, &x.from, &x.to, &Found, 0, P(&x.out))),
    ROW(RELAYHUB_GetFindFileState, H, PTR, f(h, P(&x.a))),
    ROW(RELAYHUB_CloseFindFile, H, NONE, f(h)),
    ROW(RELAYHUB_FormatDisk, H, PTR, f(h, x.block, P(&x.out))),
    ROW(RELAYHUB_GetFormatProgress, H, PTR, f(h, P(x.block))),
    ROW(RELAYHUB_CloseFormatHandle, H, NONE, f(h)),
    ROW(RELAYHUB_PlayFileByName, H, PTR, f(h, "ch01/a.vxr", 0, 0, P(&x.out))),
    ROW(RELAYHUB_PlayFileByNameEx, N, PTR,
        f("127.0.0.1", 1, "u", "p", "ch01/a.vxr", 0, 0, P(&x.out))),
    ROW(RELAYHUB_PlayFileSetMsgHWnd, H, NONE, f(h, 0x401, 1)),
    ROW(RELAYHUB_PlayFileSetName, H, PTR, f(h, P("ch01/b.vxr"))),
    ROW(RELAYHUB_ClosePlayFile, H, NONE, f(h)),
    ROW(RELAYHUB_ControlPlayFile, H, NONE, f(h, 12, 0, &x.a)),
    ROW(RELAYHUB_PlaySaveFile, H, PTR, f(h, 1, P(x.path), nullptr, 0)),
    ROW(RELAYHUB_StopPlaySave, H, NONE, f(h)),
    ROW(RELAYHUB_SetPlayCallback, H, NONE, f(h, nullptr, 0)),
    ROW(RELAYHUB_PlayCaptureImage, H, PTR, f(h, 1, 80, P(x.path))),
    ROW(RELAYHUB_PlayFileGetAVInfo, H, PTR, f(h, P(&x.format))),
    ROW(RELAYHUB_PlayFileSetDisplayRect, H, NONE, f(h, 0, &x.rect, nullptr)),
    ROW(RELAYHUB_PlayFileAddDisplayWnd, H, PTR, f(h, 1, P(&x.display))),
    ROW(RELAYHUB_PlayFileRemoveDisplayWnd, H, NONE, f(h, x.block)),
    ROW(RELAYHUB_PlayFileSetDisplayWnd, H, NONE, f(h, 1, nullptr)),
    ROW(RELAYHUB_PlayFileRefreshWnd, H, NONE, f(h, nullptr)),
    ROW(RELAYHUB_PlayFileSetVerticalFlip, H, NONE, f(h, 1, nullptr)),
    ROW(RELAYHUB_PlayFileGetVerticalFlip, H, PTR, f(h, P(&x.a), nullptr)),
    ROW(RELAYHUB_PlayFileSetHorizontalMirror, H, NONE, f(h, 1, nullptr)),
    ROW(RELAYHUB_PlayFileGetHorizontalMirror, H, PTR, f(h, P(&x.a), nullptr)),
    ROW(RELAYHUB_PlayFileSetEnhance, H, NONE, f(h, 1)),
    ROW(RELAYHUB_PlayFileGetEnhance, H, PTR, f(h, P(&x.a))),
    ROW(RELAYHUB_DownloadByName, H, PTR, f(h, "ch01/a.vxr", x.path, 0, 1, nullptr, 0, P(&x.out))),
    ROW(RELAYHUB_DownloadByNameEx, N, PTR,
        f("127.0.0.1", 1, "u", "p", "ch01/a.vxr", x.path, 0, 1, nullptr, 0, P(&x.out))),
    ROW(RELAYHUB_DownloadSetName, H, PTR, f(h, P("ch01/b.vxr"))),
    ROW(RELAYHUB_StopDownloadFile, H, NONE, f(h)),
    ROW(RELAYHUB_GetDownloadProgress, H, PTR, f(h, P(&x.a))),
    ROW(RELAYHUB_GetDownloadInfo, H, PTR, f(h, P(&x.record))),
    ROW(RELAYHUB_PlayJpgFile, H, PTR, f(h, "a.jpg", 1, P(&x.out))),
    ROW(RELAYHUB_PlayJpgFileEx, N, PTR, f("127.0.0.1", 1, "u", "p", "a.jpg", 1, P(&x.out))),
    ROW(RELAYHUB_ClosePlayJpgFile, H, NONE, f(h)),
    ROW(RELAYHUB_GetJpgFileInfo, H, NONE, f(h, &x.a, &x.b)),
    ROW(RELAYHUB_PlayJpgFileSetName, H, PTR, f(h, P("b.jpg"))),
    ROW(RELAYHUB_RefreshJpgFile, H, NONE, f(h)),
    ROW(RELAYHUB_PlayJpgSetDisplayHwnd, H, NONE, f(h, 1)),
    ROW(RELAYHUB_DownloadJpgFile, H, PTR, f(h, "a.jpg", x.path, P(&x.out))),
    ROW(RELAYHUB_DownloadJpgFileEx, N, PTR,
        f("127.0.0.1", 1, "u", "p", "a.jpg", x.path, P(&x.out))),
    ROW(RELAYHUB_StopDownloadJpgFile, H, NONE, f(h)),
    ROW(RELAYHUB_GetDownloadJpgProgress, H, PTR, f(h, P(&x.a))),
};

// Compares the row names with the library's export list, less the six named here. A new device
// export therefore needs a row in kRows.
TEST(RelayDeviceAudit, TheTableCoversEveryDeviceClientExport) {
  // The service's, tested on their own.
  vx::testing::ExpectRowsCoverExports(kRows,
                                      {"RELAYHUB_StartService", "RELAYHUB_StopService",
                                       "RELAYHUB_SendMessage", "RELAYHUB_SendOnePacket",
                                       "RELAYHUB_SendOneFrame", "RELAYHUB_CloseStream"},
                                      VX_RELAY_SDK_EXPORTS);
}

// The closed handle is one the library really issued, not an invented value. For
// RELAYHUB_PlayFileGetAVInfo a null handle should give -2 and the closed one -3, but the closed
// one with a null format gives -2, since the pointer is checked first.
TEST(RelayDeviceAudit, NullClosedHandlesAndNullPointers) {
  // Declared before the simulator, so it is destroyed after it and stays in force for the whole
  // test.
  vx::testing::ScaledWaits scale(0.05);
  vx::sim::PySimulator sim("devsim.py");
  ASSERT_TRUE(sim.running());
  // A server that was handed out and closed again; no other table knows it either.
  RELAYHUB_HANDLE closed = nullptr;
  // Must succeed for the test to go on: otherwise closed would stay null, and the rows would see a
  // null handle where a closed one is meant.
  ASSERT_EQ(0, RELAYHUB_OpenServer("devsim", "127.0.0.1", static_cast<uint16_t>(sim.Port()),
                                   "admin", "secret", &closed, 0, 0));
  // Also fatal on failure, since a handle that was still open would let the rows act on a live
  // server.
  ASSERT_EQ(0, RELAYHUB_CloseServer(closed));
  // Every row gets the same closed handle, whatever kind of handle its export expects; the N rows
  // ignore it.
  for (const Row& r : kRows) vx::testing::ExpectArgumentChecks(r, closed);
}

}  // namespace
