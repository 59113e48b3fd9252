// The device client's exports of this library: each converts this header's records and
// forwards to the device client's call of the same name (api/client_api.h), whose handle tables
// are this library's own.
#include <cstddef>
#include <type_traits>

#include "RelayHubSDK.h"
#include "api/client_api.h"

// Gives C hosts a flat set of entry points over the C++ device client. A call keeps no state here:
// handles, windows, strings and the int result pass through unchanged, and checking them is left
// to the client call. Records are not copied field by field but reinterpreted in place, so the
// assertions here make the build fail when the two layouts drift. Callbacks whose types match go
// straight through; the stream, upgrade, find and record ones are first bound to their user value
// by a Host adapter, since those client calls take one callable and no separate user argument.
static_assert(sizeof(RELAYHUB_DEVICEINFO) == sizeof(vx::DeviceInfo));
// Equal totals alone would miss two fields trading places, so offsets inside the record are pinned
// too. The name begins at 40: three words, 16 bytes of ip, two words and two 16-bit counts (12 +
// 16 + 8 + 4).
static_assert(offsetof(RELAYHUB_DEVICEINFO, name) == offsetof(vx::DeviceInfo, name));
// The two sides name this last word differently, and the client's name is not its offset:
// device_word sits at 152 and ends the 156 bytes. The assertion goes by position, so follow the
// offset and not the number in the name.
static_assert(offsetof(RELAYHUB_DEVICEINFO, device_word) == offsetof(vx::DeviceInfo, word128));
// Only the 40-byte total is compared. Reordering fields of equal width on one side would still
// build and would hand the host swapped values, so edit both definitions together.
static_assert(sizeof(RELAYHUB_AVFORMAT) == sizeof(vx::AvFormat));
// The types must be identical because this callback is registered as it is, with no adapter to
// convert its arguments.
static_assert(std::is_same_v<RELAYHUB_MSGCALLBACK, vx::ServerMessageCallback>);
static_assert(sizeof(RELAYHUB_FRAMEHEAD) == sizeof(vx::FrameHead));
// Both sides need byte packing and the same widths: 1 + 1 + 2 + 4 bytes, then the 16-byte frame
// head, make 24. The fragment's data follow directly, so a padded header would shift where a
// callback looks for them.
static_assert(sizeof(RELAYHUB_PACKETHEADER) == sizeof(vx::StreamPacketHeader));
// The frame head starts at 8, right after fragment_index.
static_assert(offsetof(RELAYHUB_PACKETHEADER, frame) == offsetof(vx::StreamPacketHeader, frame));
// The record callback may write new_file and file_name back, so this layout has to agree in both
// directions, not just for reading.
static_assert(sizeof(RELAYHUB_RECORDINFO) == sizeof(vx::RecordInfo));
// Offset 280 follows from 4 for new_file, 260 for file_name and 16 for the eight time words.
// Pinning it catches a name buffer or time block resized on one side.
static_assert(offsetof(RELAYHUB_RECORDINFO, first_timestamp) ==
              offsetof(vx::RecordInfo, first_timestamp));
static_assert(sizeof(RELAYHUB_CHANNELREQUEST) == sizeof(vx::ChannelOpenRequest));
// With 8-byte pointers the three leading 32-bit words end at 12 and the window is aligned up to
// 16, leaving a 4-byte gap that both definitions must share.
static_assert(offsetof(RELAYHUB_CHANNELREQUEST, window) ==
              offsetof(vx::ChannelOpenRequest, window));
// The size check cannot catch a shift here: with 8-byte pointers flags sits at 32 and ends at 36,
// and tail padding rounds the record up to 40. One more 32-bit field before it would move flags to
// 36 and leave the size at 40.
static_assert(offsetof(RELAYHUB_CHANNELREQUEST, flags) == offsetof(vx::ChannelOpenRequest, flags));
static_assert(sizeof(RELAYHUB_UPGRADEPROGRESS) == sizeof(vx::UpgradeProgress));
// The item pointer takes part in the alignment: with 8-byte pointers it sits at 8 behind a gap,
// the percentages at 16 and 20, and result at 24, followed by 4 bytes of padding.
static_assert(offsetof(RELAYHUB_UPGRADEPROGRESS, result) == offsetof(vx::UpgradeProgress, result));
static_assert(sizeof(RELAYHUB_FINDDATETIME) == sizeof(vx::FindDateTime));
// The last of five 32-bit words, at 16, so a field inserted or widened before it breaks the build.
static_assert(offsetof(RELAYHUB_FINDDATETIME, minute) == offsetof(vx::FindDateTime, minute));
static_assert(sizeof(RELAYHUB_FILEENTRY) == sizeof(vx::DeviceFileEntry));
static_assert(offsetof(RELAYHUB_FILEENTRY, path) == offsetof(vx::DeviceFileEntry, path));
// 8 bytes of leading words and a 64-byte path put this at 72, which ends the 76-byte entry.
// Together with the path check it fixes the length of the path field on both sides.
static_assert(offsetof(RELAYHUB_FILEENTRY, word72) == offsetof(vx::DeviceFileEntry, word72));
// As with the server message callback, identical types let the play data callback and its user
// value go through unwrapped.
static_assert(std::is_same_v<RELAYHUB_PLAYDATACALLBACK, vx::PlayDataCallback>);
static_assert(sizeof(RELAYHUB_RECT) == sizeof(vx::ScreenRect));
// Checks the last edge only; left, top and right share its type, so reordering those three on one
// side would go unnoticed.
static_assert(offsetof(RELAYHUB_RECT, bottom) == offsetof(vx::ScreenRect, bottom));

namespace api = vx::api;

extern "C" {

RELAYHUB_API RELAYHUB_OpenServer(const char* name, const char* host, uint16_t port,
                                 const char* user, const char* password, RELAYHUB_HANDLE* server,
                                 uint16_t local_port, int datagram) {
  return api::OpenServer(name, host, port, user, password, server, local_port, datagram);
}

RELAYHUB_API RELAYHUB_CloseServer(RELAYHUB_HANDLE server) { return api::CloseServer(server); }

RELAYHUB_API RELAYHUB_GetServerInfo(RELAYHUB_HANDLE server, RELAYHUB_DEVICEINFO* info) {
  // The record is passed without a cast, unlike the format and request records below, so the
  // assertions on DeviceInfo are what hold its layout to the client's.
  return api::GetServerInfo(server, info);
}

RELAYHUB_API RELAYHUB_RegServerMsgCallback(RELAYHUB_HANDLE server, RELAYHUB_MSGCALLBACK callback,
                                           uintptr_t user) {
  return api::RegServerMsgCallback(server, callback, user);
}

RELAYHUB_API RELAYHUB_GetAVInfoEx(RELAYHUB_HANDLE server, int channel, int stream,
                                  RELAYHUB_AVFORMAT* format) {
  // A null format stays null through the cast, so the client call sees it and decides the result.
  // The same holds for the other records cast in these exports.
  return api::GetAVInfoEx(server, channel, stream, reinterpret_cast<vx::AvFormat*>(format));
}

RELAYHUB_API RELAYHUB_OpenChannel(RELAYHUB_HANDLE server, int channel,
                                  const RELAYHUB_CHANNELREQUEST* request, RELAYHUB_HANDLE* out) {
  // The cast keeps const: the client reads the host's request in place, at the offsets asserted
  // above, including the pointer-sized window.
  return api::OpenChannel(server, channel, reinterpret_cast<const vx::ChannelOpenRequest*>(request),
                          out);
}

RELAYHUB_API RELAYHUB_CloseChannel(RELAYHUB_HANDLE channel) { return api::CloseChannel(channel); }

RELAYHUB_API RELAYHUB_SetNetStreamCallback(RELAYHUB_HANDLE channel,
                                           RELAYHUB_STREAMCALLBACK callback, uintptr_t user) {
  // The client call has no user parameter, so HostStream joins callback and user into one
  // callable. A null callback becomes an empty StreamCallback instead, so no adapter is ever built
  // around a null pointer.
  return api::SetNetStreamCallback(
      channel, callback ? api::HostStream(callback, user) : api::StreamCallback{});
}

RELAYHUB_API RELAYHUB_GetServerParam(RELAYHUB_HANDLE server, uint32_t type, int channel,
                                     void* buffer, uint32_t size, uint32_t value) {
  // The size and value arguments are both 32-bit integers, so swapping them would compile without
  // complaint; keep the order of the client call.
  return api::GetServerParam(server, type, channel, buffer, size, value);
}

RELAYHUB_API RELAYHUB_SetServerParam(RELAYHUB_HANDLE server, uint32_t type, int channel,
                                     const void* block, uint32_t length, uint32_t value) {
  return api::SetServerParam(server, type, channel, block, length, value);
}

RELAYHUB_API RELAYHUB_UploadPTZFile(RELAYHUB_HANDLE server, const char* path) {
  return api::UploadPTZFile(server, path);
}

RELAYHUB_API RELAYHUB_GetUpFileInfo(const char* path, uint32_t* out) {
  // Works from a path alone and needs no server handle. No element count travels with out, so the
  // caller has to supply an array as large as the client call fills.
  return api::GetUpFileInfo(path, out);
}

RELAYHUB_API RELAYHUB_UpdateServer(RELAYHUB_HANDLE server, const char* path,
                                   RELAYHUB_UPGRADECALLBACK callback, uintptr_t user) {
  // The same null rule as for streams: an empty UpgradeSink stands for no progress callback, and
  // otherwise the adapter carries the user value.
  return api::UpdateServer(server, path,
                           callback ? api::HostUpgrade(callback, user) : api::UpgradeSink{});
}

RELAYHUB_API RELAYHUB_TalkOpen(RELAYHUB_HANDLE server, int capture, RELAYHUB_HANDLE* talk) {
  return api::TalkOpen(server, capture, talk);
}

RELAYHUB_API RELAYHUB_TalkOpenEx(const char* host, uint16_t port, const char* user,
                                 const char* password, int capture, RELAYHUB_HANDLE* talk) {
  return api::TalkOpenEx(host, port, user, password, capture, talk);
}

RELAYHUB_API RELAYHUB_TalkClose(RELAYHUB_HANDLE talk) { return api::TalkClose(talk); }

RELAYHUB_API RELAYHUB_PartitionDisk(RELAYHUB_HANDLE server, const void* request) {
  return api::PartitionDisk(server, request);
}

RELAYHUB_API RELAYHUB_FormatDisk(RELAYHUB_HANDLE server, const void* request,
                                 RELAYHUB_HANDLE* format) {
  // The request is untyped and comes without a length, so no assertion here guards its layout; it
  // must already have the form the client call reads.
  return api::FormatDisk(server, request, format);
}

RELAYHUB_API RELAYHUB_GetFormatProgress(RELAYHUB_HANDLE format, void* block) {
  // The block has neither type nor size here, so its room is a matter between the host and the
  // client call.
  return api::GetFormatProgress(format, block);
}

RELAYHUB_API RELAYHUB_CloseFormatHandle(RELAYHUB_HANDLE format) {
  return api::CloseFormatHandle(format);
}

RELAYHUB_API RELAYHUB_ServerFindFile(RELAYHUB_HANDLE server, int channel, int kind, int spare,
                                     const RELAYHUB_FINDDATETIME* from,
                                     const RELAYHUB_FINDDATETIME* to,
                                     RELAYHUB_FINDFILECALLBACK callback, uintptr_t user,
                                     RELAYHUB_HANDLE* search) {
  // The two times are cast separately and either may arrive null, which the cast preserves. The
  // channel, kind and spare arguments are all plain ints, so their order is not checked by the
  // compiler.
  return api::ServerFindFile(server, channel, kind, spare,
                             reinterpret_cast<const vx::FindDateTime*>(from),
                             reinterpret_cast<const vx::FindDateTime*>(to),
                             callback ? api::HostFind(callback, user) : api::FindSink{}, search);
}

RELAYHUB_API RELAYHUB_ServerFindFileEx(const char* host, uint16_t port, const char* user_name,
                                       const char* password, int channel, int kind, int spare,
                                       const RELAYHUB_FINDDATETIME* from,
                                       const RELAYHUB_FINDDATETIME* to,
                                       RELAYHUB_FINDFILECALLBACK callback, uintptr_t user,
                                       RELAYHUB_HANDLE* search) {
  // Host, port and credentials take the place of the server handle; the times and callback are
  // converted exactly as in the handle form, so a change to one should be made in both.
  return api::ServerFindFileEx(host, port, user_name, password, channel, kind, spare,
                               reinterpret_cast<const vx::FindDateTime*>(from),
                               reinterpret_cast<const vx::FindDateTime*>(to),
                               callback ? api::HostFind(callback, user) : api::FindSink{}, search);
}

RELAYHUB_API RELAYHUB_GetFindFileState(RELAYHUB_HANDLE search, int* state) {
  return api::GetFindFileState(search, state);
}

RELAYHUB_API RELAYHUB_CloseFindFile(RELAYHUB_HANDLE search) { return api::CloseFindFile(search); }

RELAYHUB_API RELAYHUB_PlayFileByName(RELAYHUB_HANDLE server, const char* name, int show,
                                     RELAYHUB_HWND window, RELAYHUB_HANDLE* play) {
  return api::PlayFileByName(server, name, show, window, play);
}

RELAYHUB_API RELAYHUB_PlayFileByNameEx(const char* host, uint16_t port, const char* user_name,
                                       const char* password, const char* name, int show,
                                       RELAYHUB_HWND window, RELAYHUB_HANDLE* play) {
  return api::PlayFileByNameEx(host, port, user_name, password, name, show, window, play);
}

RELAYHUB_API RELAYHUB_PlayFileSetMsgHWnd(RELAYHUB_HANDLE play, uint32_t message,
                                         RELAYHUB_HWND window) {
  // Message is 32 bits wide and the window is a pointer-sized integer. Swapped, they would still
  // compile and could cut the window value down to 32 bits.
  return api::PlayFileSetMsgHWnd(play, message, window);
}

RELAYHUB_API RELAYHUB_PlayFileSetName(RELAYHUB_HANDLE play, const char* name) {
  return api::PlayFileSetName(play, name);
}

RELAYHUB_API RELAYHUB_ClosePlayFile(RELAYHUB_HANDLE play) { return api::ClosePlayFile(play); }

RELAYHUB_API RELAYHUB_ControlPlayFile(RELAYHUB_HANDLE play, int code, int value, int* out) {
  return api::ControlPlayFile(play, code, value, out);
}

RELAYHUB_API RELAYHUB_PlaySaveFile(RELAYHUB_HANDLE play, int type, const char* path,
                                   RELAYHUB_RECORDCALLBACK callback, uintptr_t user) {
  // The adapter must also bring back the callback's int result, since a non-zero value ends the
  // recording. A null callback becomes an empty RecordSink.
  return api::PlaySaveFile(play, type, path,
                           callback ? api::HostRecord(callback, user) : api::RecordSink{});
}

RELAYHUB_API RELAYHUB_StopPlaySave(RELAYHUB_HANDLE play) { return api::StopPlaySave(play); }

RELAYHUB_API RELAYHUB_SetPlayCallback(RELAYHUB_HANDLE play, RELAYHUB_PLAYDATACALLBACK callback,
                                      uintptr_t user) {
  // No null test is needed for wrapping here: the pointer is forwarded as it came, and a null
  // reaches the client call as null.
  return api::SetPlayCallback(play, callback, user);
}

RELAYHUB_API RELAYHUB_PlayCaptureImage(RELAYHUB_HANDLE play, int type, int quality,
                                       const char* path) {
  return api::PlayCaptureImage(play, type, quality, path);
}

RELAYHUB_API RELAYHUB_PlayFileGetAVInfo(RELAYHUB_HANDLE play, RELAYHUB_AVFORMAT* format) {
  return api::PlayFileGetAVInfo(play, reinterpret_cast<vx::AvFormat*>(format));
}

RELAYHUB_API RELAYHUB_PlayFileSetDisplayRect(RELAYHUB_HANDLE play, int on,
                                             const RELAYHUB_RECT* rect, RELAYHUB_DISPLAY display) {
  // The rectangle is read in place through a const cast, and a null one reaches the client call
  // still null.
  return api::PlayFileSetDisplayRect(play, on, reinterpret_cast<const vx::ScreenRect*>(rect),
                                     display);
}

RELAYHUB_API RELAYHUB_PlayFileAddDisplayWnd(RELAYHUB_HANDLE play, RELAYHUB_HWND window,
                                            RELAYHUB_DISPLAY* display) {
  return api::PlayFileAddDisplayWnd(play, window, display);
}

RELAYHUB_API RELAYHUB_PlayFileRemoveDisplayWnd(RELAYHUB_HANDLE play, RELAYHUB_DISPLAY display) {
  // Play and display handles are both plain void pointers, so the compiler would accept them in
  // the wrong order; the play handle comes first in each display call.
  return api::PlayFileRemoveDisplayWnd(play, display);
}

RELAYHUB_API RELAYHUB_PlayFileSetDisplayWnd(RELAYHUB_HANDLE play, RELAYHUB_HWND window,
                                            RELAYHUB_DISPLAY display) {
  return api::PlayFileSetDisplayWnd(play, window, display);
}

RELAYHUB_API RELAYHUB_PlayFileRefreshWnd(RELAYHUB_HANDLE play, RELAYHUB_DISPLAY display) {
  return api::PlayFileRefreshWnd(play, display);
}

RELAYHUB_API RELAYHUB_PlayFileSetVerticalFlip(RELAYHUB_HANDLE play, int on,
                                              RELAYHUB_DISPLAY display) {
  return api::PlayFileSetVerticalFlip(play, on, display);
}

RELAYHUB_API RELAYHUB_PlayFileGetVerticalFlip(RELAYHUB_HANDLE play, int* on,
                                              RELAYHUB_DISPLAY display) {
  // The getter takes a pointer where its setter takes an int; the state is written by the client
  // call, and only the status code is returned.
  return api::PlayFileGetVerticalFlip(play, on, display);
}

RELAYHUB_API RELAYHUB_PlayFileSetHorizontalMirror(RELAYHUB_HANDLE play, int on,
                                                  RELAYHUB_DISPLAY display) {
  return api::PlayFileSetHorizontalMirror(play, on, display);
}

RELAYHUB_API RELAYHUB_PlayFileGetHorizontalMirror(RELAYHUB_HANDLE play, int* on,
                                                  RELAYHUB_DISPLAY display) {
  return api::PlayFileGetHorizontalMirror(play, on, display);
}

RELAYHUB_API RELAYHUB_PlayFileSetEnhance(RELAYHUB_HANDLE play, int on) {
  return api::PlayFileSetEnhance(play, on);
}

RELAYHUB_API RELAYHUB_PlayFileGetEnhance(RELAYHUB_HANDLE play, int* on) {
  return api::PlayFileGetEnhance(play, on);
}

RELAYHUB_API RELAYHUB_PlayJpgFile(RELAYHUB_HANDLE server, const char* name, RELAYHUB_HWND window,
                                  RELAYHUB_HANDLE* jpg) {
  return api::PlayJpgFile(server, name, window, jpg);
}

RELAYHUB_API RELAYHUB_PlayJpgFileEx(const char* host, uint16_t port, const char* user_name,
                                    const char* password, const char* name, RELAYHUB_HWND window,
                                    RELAYHUB_HANDLE* jpg) {
  // Four strings of the same type pass here, three of them in a row; a changed order would build
  // and send a password as a name.
  return api::PlayJpgFileEx(host, port, user_name, password, name, window, jpg);
}

RELAYHUB_API RELAYHUB_ClosePlayJpgFile(RELAYHUB_HANDLE jpg) { return api::ClosePlayJpgFile(jpg); }

RELAYHUB_API RELAYHUB_GetJpgFileInfo(RELAYHUB_HANDLE jpg, int* width, int* height) {
  return api::GetJpgFileInfo(jpg, width, height);
}

RELAYHUB_API RELAYHUB_PlayJpgFileSetName(RELAYHUB_HANDLE jpg, const char* name) {
  return api::PlayJpgFileSetName(jpg, name);
}

RELAYHUB_API RELAYHUB_RefreshJpgFile(RELAYHUB_HANDLE jpg) { return api::RefreshJpgFile(jpg); }

RELAYHUB_API RELAYHUB_PlayJpgSetDisplayHwnd(RELAYHUB_HANDLE jpg, RELAYHUB_HWND window) {
  return api::PlayJpgSetDisplayHwnd(jpg, window);
}

RELAYHUB_API RELAYHUB_DownloadByName(RELAYHUB_HANDLE server, const char* name,
                                     const char* local_path, int spare, int type,
                                     RELAYHUB_RECORDCALLBACK callback, uintptr_t user,
                                     RELAYHUB_HANDLE* download) {
  // Uses the same record adapter as saving from a playback, so one callback type serves both. The
  // spare and type arguments are adjacent ints and depend on their order alone.
  return api::DownloadByName(server, name, local_path, spare, type,
                             callback ? api::HostRecord(callback, user) : api::RecordSink{},
                             download);
}

RELAYHUB_API RELAYHUB_DownloadByNameEx(const char* host, uint16_t port, const char* user_name,
                                       const char* password, const char* name,
                                       const char* local_path, int spare, int type,
                                       RELAYHUB_RECORDCALLBACK callback, uintptr_t user,
                                       RELAYHUB_HANDLE* download) {
  // Differs from the handle form only in the login arguments put in front; the null handling of
  // the callback is the same.
  return api::DownloadByNameEx(host, port, user_name, password, name, local_path, spare, type,
                               callback ? api::HostRecord(callback, user) : api::RecordSink{},
                               download);
}

RELAYHUB_API RELAYHUB_DownloadSetName(RELAYHUB_HANDLE download, const char* name) {
  return api::DownloadSetName(download, name);
}

RELAYHUB_API RELAYHUB_StopDownloadFile(RELAYHUB_HANDLE download) {
  return api::StopDownloadFile(download);
}

RELAYHUB_API RELAYHUB_GetDownloadProgress(RELAYHUB_HANDLE download, int* percent) {
  return api::GetDownloadProgress(download, percent);
}

RELAYHUB_API RELAYHUB_GetDownloadInfo(RELAYHUB_HANDLE download, RELAYHUB_RECORDINFO* info) {
  // The cast drops no const: the client writes straight into the host's 292-byte record, so the
  // host's memory must have that full size.
  return api::GetDownloadInfo(download, reinterpret_cast<vx::RecordInfo*>(info));
}

RELAYHUB_API RELAYHUB_DownloadJpgFile(RELAYHUB_HANDLE server, const char* name,
                                      const char* local_path, RELAYHUB_HANDLE* download) {
  // Takes no record callback or type, unlike the other download form, so nothing needs converting.
  return api::DownloadJpgFile(server, name, local_path, download);
}

RELAYHUB_API RELAYHUB_DownloadJpgFileEx(const char* host, uint16_t port, const char* user_name,
                                        const char* password, const char* name,
                                        const char* local_path, RELAYHUB_HANDLE* download) {
  return api::DownloadJpgFileEx(host, port, user_name, password, name, local_path, download);
}

RELAYHUB_API RELAYHUB_StopDownloadJpgFile(RELAYHUB_HANDLE download) {
  return api::StopDownloadJpgFile(download);
}

RELAYHUB_API RELAYHUB_GetDownloadJpgProgress(RELAYHUB_HANDLE download, int* percent) {
  // The progress goes out through percent, while the return value carries only the status; a host
  // has to check the status before it reads percent.
  return api::GetDownloadJpgProgress(download, percent);
}

}  // extern "C"
