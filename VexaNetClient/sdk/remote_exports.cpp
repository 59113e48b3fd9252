// The exports of files on a device's disk: search, disk format, playback, JPEG view and
// downloads, each forwarding to the device client's call of the same name; the host's callbacks
// are reached through bindings that convert the records.
#include <type_traits>

#include "VexaNetClient.h"
#include "api/client_api.h"

// Adapts a C interface for files on a device to the C++ types of the vx::api functions, keeping no
// state and returning each inner result unchanged. Record pointers are reinterpreted rather than
// copied, so the layout checks here must hold before any of the casts below can work. Find and
// record callbacks are bound together with their user value, or replaced by a default sink when
// null, while the playback data callback passes straight through. Handles tie the calls together:
// an opening call takes an out pointer for one, and the query, control and closing calls of that
// group take the handle by value.
static_assert(sizeof(VEXANET_FINDDATETIME) == sizeof(vx::FindDateTime));
// Equal size alone would miss a reordering: swapping two fields of the same width keeps sizeof but
// moves their offsets. Pinning a field inside the record catches shifts that reach it.
static_assert(offsetof(VEXANET_FINDDATETIME, minute) == offsetof(vx::FindDateTime, minute));
static_assert(sizeof(VEXANET_FILEENTRY) == sizeof(vx::DeviceFileEntry));
// Together with the size, path and word72 pin the file entry at two inner points, so a field
// inserted ahead of either one stops the build even if the total is kept equal by removing
// something later.
static_assert(offsetof(VEXANET_FILEENTRY, path) == offsetof(vx::DeviceFileEntry, path));
static_assert(offsetof(VEXANET_FILEENTRY, word72) == offsetof(vx::DeviceFileEntry, word72));
// Exact type identity is needed because VEXANET_SetPlayCallback hands the function pointer over
// with neither a cast nor a wrapper. A changed parameter or return type on one side fails here.
static_assert(std::is_same_v<VEXANET_PLAYDATACALLBACK, vx::PlayDataCallback>);
static_assert(sizeof(VEXA_RECT) == sizeof(vx::ScreenRect));
// Covers the cast in VEXANET_PlayFileSetDisplayRect, where the caller's rectangle is read in place
// as a vx::ScreenRect.
static_assert(offsetof(VEXA_RECT, bottom) == offsetof(vx::ScreenRect, bottom));

extern "C" {

VEXANET_API VEXANET_ServerFindFile(VEXANET_HANDLE server, int channel, int kind, int spare,
                                   const VEXANET_FINDDATETIME* from, const VEXANET_FINDDATETIME* to,
                                   VEXANET_FINDFILECALLBACK callback, uintptr_t user,
                                   VEXANET_HANDLE* out) {
  // The null test comes before HostFind, so a binding is made only around a real function. With no
  // callback the sink is value-initialized and user is dropped. Null time pointers stay null
  // through the casts and are left to the inner call.
  return vx::api::ServerFindFile(
      server, channel, kind, spare, reinterpret_cast<const vx::FindDateTime*>(from),
      reinterpret_cast<const vx::FindDateTime*>(to),
      callback ? vx::api::HostFind(callback, user) : vx::api::FindSink{}, out);
}

// Takes an address and login in place of a server handle. C linkage allows no overloads, so this
// form needs a name of its own.
VEXANET_API VEXANET_ServerFindFileEx(const char* host, uint16_t port, const char* user_name,
                                     const char* password, int channel, int kind, int spare,
                                     const VEXANET_FINDDATETIME* from,
                                     const VEXANET_FINDDATETIME* to,
                                     VEXANET_FINDFILECALLBACK callback, uintptr_t user,
                                     VEXANET_HANDLE* out) {
  return vx::api::ServerFindFileEx(
      host, port, user_name, password, channel, kind, spare,
      reinterpret_cast<const vx::FindDateTime*>(from),
      reinterpret_cast<const vx::FindDateTime*>(to),
      callback ? vx::api::HostFind(callback, user) : vx::api::FindSink{}, out);
}

VEXANET_API VEXANET_GetFindFileState(VEXANET_HANDLE search, int* state) {
  return vx::api::GetFindFileState(search, state);
}

// Servers, searches, playbacks and downloads all share VEXANET_HANDLE, so the compiler cannot
// catch a handle of the wrong kind. Callers must pair each handle with the calls of its own group.
VEXANET_API VEXANET_CloseFindFile(VEXANET_HANDLE search) { return vx::api::CloseFindFile(search); }

// The request is untyped and travels without a size, so its layout is agreed between the caller
// and the inner call alone; no static check covers it.
VEXANET_API VEXANET_FormatDisk(VEXANET_HANDLE server, const void* request, VEXANET_HANDLE* out) {
  return vx::api::FormatDisk(server, request, out);
}

VEXANET_API VEXANET_GetFormatProgress(VEXANET_HANDLE format, void* block) {
  return vx::api::GetFormatProgress(format, block);
}

VEXANET_API VEXANET_CloseFormatHandle(VEXANET_HANDLE format) {
  return vx::api::CloseFormatHandle(format);
}

VEXANET_API VEXANET_PlayFileByName(VEXANET_HANDLE server, const char* name, int show,
                                   VEXA_HWND window, VEXANET_HANDLE* out) {
  return vx::api::PlayFileByName(server, name, show, window, out);
}

// Three neighbouring arguments are plain strings: user name, password and file name. Swapping any
// two still compiles, so keep their order when editing the forwarding call.
VEXANET_API VEXANET_PlayFileByNameEx(const char* host, uint16_t port, const char* user_name,
                                     const char* password, const char* name, int show,
                                     VEXA_HWND window, VEXANET_HANDLE* out) {
  return vx::api::PlayFileByNameEx(host, port, user_name, password, name, show, window, out);
}

// The message number comes before the window here, whereas the display calls below put the window
// right after the play handle.
VEXANET_API VEXANET_PlayFileSetMsgHWnd(VEXANET_HANDLE play, uint32_t message, VEXA_HWND window) {
  return vx::api::PlayFileSetMsgHWnd(play, message, window);
}

VEXANET_API VEXANET_PlayFileSetName(VEXANET_HANDLE play, const char* name) {
  return vx::api::PlayFileSetName(play, name);
}

VEXANET_API VEXANET_ClosePlayFile(VEXANET_HANDLE play) { return vx::api::ClosePlayFile(play); }

VEXANET_API VEXANET_ControlPlayFile(VEXANET_HANDLE play, int code, int value, int* out) {
  return vx::api::ControlPlayFile(play, code, value, out);
}

// No out handle is offered: a save belongs to its playback, which is why VEXANET_StopPlaySave
// takes the play handle. Path and callback are both forwarded, and a null callback becomes a
// default RecordSink.
VEXANET_API VEXANET_PlaySaveFile(VEXANET_HANDLE play, int type, const char* path,
                                 VEXANET_RECORDCALLBACK callback, uintptr_t user) {
  return vx::api::PlaySaveFile(
      play, type, path, callback ? vx::api::HostRecord(callback, user) : vx::api::RecordSink{});
}

VEXANET_API VEXANET_StopPlaySave(VEXANET_HANDLE play) { return vx::api::StopPlaySave(play); }

// Function and user value stay separate arguments because no record needs converting. A null
// callback therefore reaches the inner call as null, not as an empty sink.
VEXANET_API VEXANET_SetPlayCallback(VEXANET_HANDLE play, VEXANET_PLAYDATACALLBACK callback,
                                    uintptr_t user) {
  return vx::api::SetPlayCallback(play, callback, user);
}

VEXANET_API VEXANET_PlayCaptureImage(VEXANET_HANDLE play, int type, int quality, const char* path) {
  return vx::api::PlayCaptureImage(play, type, quality, path);
}

VEXANET_API VEXANET_PlayFileGetAVInfo(VEXANET_HANDLE play, VEXA_AVFORMAT* format) {
  // Results are written straight into the caller's struct through the cast pointer, with no copy
  // back afterwards, so the two format types must agree in layout.
  return vx::api::PlayFileGetAVInfo(play, reinterpret_cast<vx::AvFormat*>(format));
}

VEXANET_API VEXANET_PlayFileSetDisplayRect(VEXANET_HANDLE play, int on, const VEXA_RECT* rect,
                                           VEXAPLAYER_DISPLAY display) {
  return vx::api::PlayFileSetDisplayRect(play, on, reinterpret_cast<const vx::ScreenRect*>(rect),
                                         display);
}

// The display is a pointer here because it is an output; the calls that change, refresh or remove
// a display take it by value.
VEXANET_API VEXANET_PlayFileAddDisplayWnd(VEXANET_HANDLE play, VEXA_HWND window,
                                          VEXAPLAYER_DISPLAY* display) {
  return vx::api::PlayFileAddDisplayWnd(play, window, display);
}

VEXANET_API VEXANET_PlayFileRemoveDisplayWnd(VEXANET_HANDLE play, VEXAPLAYER_DISPLAY display) {
  return vx::api::PlayFileRemoveDisplayWnd(play, display);
}

VEXANET_API VEXANET_PlayFileSetDisplayWnd(VEXANET_HANDLE play, VEXA_HWND window,
                                          VEXAPLAYER_DISPLAY display) {
  return vx::api::PlayFileSetDisplayWnd(play, window, display);
}

VEXANET_API VEXANET_PlayFileRefreshWnd(VEXANET_HANDLE play, VEXAPLAYER_DISPLAY display) {
  return vx::api::PlayFileRefreshWnd(play, display);
}

VEXANET_API VEXANET_PlayFileSetVerticalFlip(VEXANET_HANDLE play, int on,
                                            VEXAPLAYER_DISPLAY display) {
  return vx::api::PlayFileSetVerticalFlip(play, on, display);
}

VEXANET_API VEXANET_PlayFileGetVerticalFlip(VEXANET_HANDLE play, int* on,
                                            VEXAPLAYER_DISPLAY display) {
  return vx::api::PlayFileGetVerticalFlip(play, on, display);
}

VEXANET_API VEXANET_PlayFileSetHorizontalMirror(VEXANET_HANDLE play, int on,
                                                VEXAPLAYER_DISPLAY display) {
  return vx::api::PlayFileSetHorizontalMirror(play, on, display);
}

VEXANET_API VEXANET_PlayFileGetHorizontalMirror(VEXANET_HANDLE play, int* on,
                                                VEXAPLAYER_DISPLAY display) {
  return vx::api::PlayFileGetHorizontalMirror(play, on, display);
}

// Unlike flip and mirror, this setting has no display argument, so it is addressed by playback
// alone.
VEXANET_API VEXANET_PlayFileSetEnhance(VEXANET_HANDLE play, int on) {
  return vx::api::PlayFileSetEnhance(play, on);
}

VEXANET_API VEXANET_PlayFileGetEnhance(VEXANET_HANDLE play, int* on) {
  return vx::api::PlayFileGetEnhance(play, on);
}

VEXANET_API VEXANET_DownloadByName(VEXANET_HANDLE server, const char* name, const char* local_path,
                                   int spare, int type, VEXANET_RECORDCALLBACK callback,
                                   uintptr_t user, VEXANET_HANDLE* out) {
  // Both spare and type are int and sit side by side, so exchanging them would compile silently.
  // The callback follows the same null rule as in VEXANET_PlaySaveFile.
  return vx::api::DownloadByName(
      server, name, local_path, spare, type,
      callback ? vx::api::HostRecord(callback, user) : vx::api::RecordSink{}, out);
}

VEXANET_API VEXANET_DownloadByNameEx(const char* host, uint16_t port, const char* user_name,
                                     const char* password, const char* name, const char* local_path,
                                     int spare, int type, VEXANET_RECORDCALLBACK callback,
                                     uintptr_t user, VEXANET_HANDLE* out) {
  return vx::api::DownloadByNameEx(
      host, port, user_name, password, name, local_path, spare, type,
      callback ? vx::api::HostRecord(callback, user) : vx::api::RecordSink{}, out);
}

VEXANET_API VEXANET_DownloadSetName(VEXANET_HANDLE download, const char* name) {
  return vx::api::DownloadSetName(download, name);
}

VEXANET_API VEXANET_StopDownloadFile(VEXANET_HANDLE download) {
  return vx::api::StopDownloadFile(download);
}

VEXANET_API VEXANET_GetDownloadProgress(VEXANET_HANDLE download, int* percent) {
  return vx::api::GetDownloadProgress(download, percent);
}

VEXANET_API VEXANET_GetDownloadInfo(VEXANET_HANDLE download, VEXANET_RECORDINFO* info) {
  // The same in-place cast as for the playback format: the inner call fills the caller's record
  // directly.
  return vx::api::GetDownloadInfo(download, reinterpret_cast<vx::RecordInfo*>(info));
}

VEXANET_API VEXANET_PlayJpgFile(VEXANET_HANDLE server, const char* name, VEXA_HWND window,
                                VEXANET_HANDLE* out) {
  return vx::api::PlayJpgFile(server, name, window, out);
}

VEXANET_API VEXANET_PlayJpgFileEx(const char* host, uint16_t port, const char* user_name,
                                  const char* password, const char* name, VEXA_HWND window,
                                  VEXANET_HANDLE* out) {
  return vx::api::PlayJpgFileEx(host, port, user_name, password, name, window, out);
}

// JPEG views have their own closing call, separate from VEXANET_ClosePlayFile, although both
// accept the same handle type.
VEXANET_API VEXANET_ClosePlayJpgFile(VEXANET_HANDLE jpg) { return vx::api::ClosePlayJpgFile(jpg); }

VEXANET_API VEXANET_GetJpgFileInfo(VEXANET_HANDLE jpg, int* width, int* height) {
  return vx::api::GetJpgFileInfo(jpg, width, height);
}

VEXANET_API VEXANET_PlayJpgFileSetName(VEXANET_HANDLE jpg, const char* name) {
  return vx::api::PlayJpgFileSetName(jpg, name);
}

VEXANET_API VEXANET_RefreshJpgFile(VEXANET_HANDLE jpg) { return vx::api::RefreshJpgFile(jpg); }

VEXANET_API VEXANET_PlayJpgSetDisplayHwnd(VEXANET_HANDLE jpg, VEXA_HWND window) {
  return vx::api::PlayJpgSetDisplayHwnd(jpg, window);
}

// There is no callback or type argument, unlike VEXANET_DownloadByName, so a caller follows the
// transfer by polling VEXANET_GetDownloadJpgProgress with the handle.
VEXANET_API VEXANET_DownloadJpgFile(VEXANET_HANDLE server, const char* name, const char* local_path,
                                    VEXANET_HANDLE* out) {
  return vx::api::DownloadJpgFile(server, name, local_path, out);
}

VEXANET_API VEXANET_DownloadJpgFileEx(const char* host, uint16_t port, const char* user_name,
                                      const char* password, const char* name,
                                      const char* local_path, VEXANET_HANDLE* out) {
  return vx::api::DownloadJpgFileEx(host, port, user_name, password, name, local_path, out);
}

VEXANET_API VEXANET_StopDownloadJpgFile(VEXANET_HANDLE download) {
  return vx::api::StopDownloadJpgFile(download);
}

VEXANET_API VEXANET_GetDownloadJpgProgress(VEXANET_HANDLE download, int* percent) {
  return vx::api::GetDownloadJpgProgress(download, percent);
}

}  // extern "C"
