// The exports of files on a device's disk: search, disk format, playback, JPEG view and
// downloads. Each kind has a handle table of its own; the host's callbacks are reached through
// bindings that convert the records, never through a cast function pointer.
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "VexaNetClient.h"
#include "sdk_tables.h"
#include "remote/find_file.h"
#include "remote/remote_files.h"

using vx::CNetServer;

static_assert(sizeof(VEXANET_FINDDATETIME) == sizeof(vx::FindDateTime));
static_assert(offsetof(VEXANET_FINDDATETIME, minute) == offsetof(vx::FindDateTime, minute));
static_assert(sizeof(VEXANET_FILEENTRY) == sizeof(vx::DeviceFileEntry));
static_assert(offsetof(VEXANET_FILEENTRY, path) == offsetof(vx::DeviceFileEntry, path));
static_assert(offsetof(VEXANET_FILEENTRY, word72) == offsetof(vx::DeviceFileEntry, word72));
static_assert(std::is_same_v<VEXANET_PLAYDATACALLBACK, vx::PlayDataCallback>);

namespace {

template <class Fn>
int Guarded(Fn&& fn) {
  try {
    return fn();
  } catch (const std::bad_alloc&) {
    return vx::ERR_NOMEM;
  } catch (...) {
    return vx::ERR_FAIL;
  }
}

// --- search ---

struct SearchEntry {
  std::unique_ptr<vx::CFindServerFile> search;
  VEXANET_FINDFILECALLBACK callback = nullptr;
  uintptr_t user = 0;
};

vx::HandleTable<SearchEntry>& Searches() {
  static vx::HandleTable<SearchEntry> table;
  return table;
}

void FindBinding(void* search, const vx::FindDateTime* when, const vx::DeviceFileEntry* entry,
                 uintptr_t user) {
  auto* e = reinterpret_cast<SearchEntry*>(user);
  e->callback(search, reinterpret_cast<const VEXANET_FINDDATETIME*>(when),
              reinterpret_cast<const VEXANET_FILEENTRY*>(entry), e->user);
}

template <class Make>
int StartSearch(Make&& make, VEXANET_FINDFILECALLBACK callback, uintptr_t user,
                VEXANET_HANDLE* out) {
  auto entry = std::make_shared<SearchEntry>();
  entry->callback = callback;
  entry->user = user;
  entry->search = make(reinterpret_cast<uintptr_t>(entry.get()));
  VEXANET_HANDLE handle = Searches().Add(entry);
  entry->search->SetHandle(handle);
  const int result = entry->search->Start();
  if (result != 0) {
    Searches().Remove(handle);
    return result;
  }
  *out = handle;
  return 0;
}

// --- format ---

vx::HandleTable<vx::CFormatDisk>& Formats() {
  static vx::HandleTable<vx::CFormatDisk> table;
  return table;
}

// --- playback, views and downloads: the object and the login an Ex form made for it ---

template <class T>
struct FileEntry {
  std::shared_ptr<CNetServer> login;
  std::unique_ptr<T> object;
  VEXANET_RECORDCALLBACK record = nullptr;
  uintptr_t record_user = 0;
  ~FileEntry() {
    object.reset();  // before the login it may use
    if (login) login->Close();
  }
};

using PlayEntry = FileEntry<vx::CPlayServerFile>;
using JpgEntry = FileEntry<vx::CPlayServerJpg>;
using DownloadEntry = FileEntry<vx::CDownloadRecFile>;
using JpgDownloadEntry = FileEntry<vx::CDownloadJpgFile>;

template <class E>
vx::HandleTable<E>& Table() {
  static vx::HandleTable<E> table;
  return table;
}

template <class E>
int RecordBinding(void* object, vx::RecordInfo* info, const vx::FrameHead* head, uintptr_t user) {
  auto* e = reinterpret_cast<E*>(user);
  return e->record(object, reinterpret_cast<VEXANET_RECORDINFO*>(info),
                   reinterpret_cast<const VEXANET_FRAMEHEAD*>(head), e->record_user);
}

// Runs fn(object) for a handle of kind E.
template <class E, class Fn>
int WithFile(VEXANET_HANDLE handle, Fn&& fn) {
  return Table<E>().Call(handle, [&](E& e) { return fn(*e.object); }, vx::ERR_FAIL);
}

// Closes a handle of kind E; not from the object's own callbacks (its receive thread).
template <class E>
int CloseFile(VEXANET_HANDLE handle) {
  auto found = Table<E>().Find(handle);
  if (!found) return found.error;
  if (found->object->IsReceiveThread()) return vx::ERR_FAIL;
  if (!Table<E>().Remove(handle)) return vx::ERR_POINTER;
  return 0;  // the entry goes with the last call that holds it
}

// Makes an entry, publishes its handle (the object's callbacks show it), and runs build on the
// server (or a login of its own for the Ex forms).
template <class E, class Build>
int MakeFile(CNetServer* server, std::shared_ptr<CNetServer> login, Build&& build,
             VEXANET_HANDLE* out) {
  auto entry = std::make_shared<E>();
  entry->login = std::move(login);
  CNetServer& on = server ? *server : *entry->login;
  VEXANET_HANDLE handle = Table<E>().Add(entry);
  const int result = build(on, *entry, handle);
  if (result != 0) {
    Table<E>().Remove(handle);
    return result;
  }
  *out = handle;
  return 0;
}

template <class E, class Build>
int MakeFileEx(const char* host, uint16_t port, const char* user, const char* password,
               Build&& build, VEXANET_HANDLE* out) {
  std::shared_ptr<CNetServer> login;
  const int result = vx::LoginForFiles(host, port, user, password, &login);
  if (result != 0) return result;
  return MakeFile<E>(nullptr, std::move(login), std::forward<Build>(build), out);
}

template <class E, class Build>
int MakeOnServer(VEXANET_HANDLE server, Build&& build, VEXANET_HANDLE* out) {
  return vx::sdk::Servers().Call(
      server, [&](CNetServer& s) { return MakeFile<E>(&s, nullptr, build, out); }, vx::ERR_FAIL);
}

auto PlayBuilder(const char* name, int show, VEXA_HWND window) {
  return [=](CNetServer& s, PlayEntry& e, VEXANET_HANDLE h) {
    return vx::PlayFileByName(s, name, show != 0, window, h, &e.object);
  };
}

auto DownloadBuilder(const char* name, const char* local_path, int type,
                     VEXANET_RECORDCALLBACK callback, uintptr_t user) {
  return [=](CNetServer& s, DownloadEntry& e, VEXANET_HANDLE h) {
    e.record = callback;
    e.record_user = user;
    return vx::DownloadByName(s, name, local_path, type,
                              callback ? RecordBinding<DownloadEntry> : nullptr,
                              reinterpret_cast<uintptr_t>(&e), h, &e.object);
  };
}

auto JpgBuilder(const char* name, VEXA_HWND window) {
  return [=](CNetServer& s, JpgEntry& e, VEXANET_HANDLE) {
    return vx::PlayJpgFile(s, name, window, &e.object);
  };
}

auto JpgDownloadBuilder(const char* name, const char* local_path) {
  return [=](CNetServer& s, JpgDownloadEntry& e, VEXANET_HANDLE) {
    return vx::DownloadJpgFile(s, name, local_path, &e.object);
  };
}

vx::CVideoDisplay* Display(VEXAPLAYER_DISPLAY display) {
  return static_cast<vx::CVideoDisplay*>(display);
}

}  // namespace

namespace vx::sdk {

std::shared_ptr<CSocketBase> FindRemoteSocket(void* handle) {
  if (auto e = Table<PlayEntry>().Find(handle))
    return std::shared_ptr<CSocketBase>(e.object, e->object.get());
  if (auto e = Table<JpgEntry>().Find(handle))
    return std::shared_ptr<CSocketBase>(e.object, e->object.get());
  if (auto e = Table<DownloadEntry>().Find(handle))
    return std::shared_ptr<CSocketBase>(e.object, e->object.get());
  if (auto e = Table<JpgDownloadEntry>().Find(handle))
    return std::shared_ptr<CSocketBase>(e.object, e->object.get());
  return nullptr;
}

}  // namespace vx::sdk

extern "C" {

// --- search ---

VEXANET_API VEXANET_ServerFindFile(VEXANET_HANDLE server, int channel, int kind, int spare,
                                   const VEXANET_FINDDATETIME* from,
                                   const VEXANET_FINDDATETIME* to,
                                   VEXANET_FINDFILECALLBACK callback, uintptr_t user,
                                   VEXANET_HANDLE* out) {
  (void)spare;
  if (!server || !from || !to || !callback || !out) return vx::ERR_PARAM;
  auto found = vx::sdk::Servers().Find(server);
  if (!found) return found.error;
  return Guarded([&] {
    vx::FindDateTime f, t;
    std::memcpy(&f, from, sizeof f);
    std::memcpy(&t, to, sizeof t);
    return StartSearch(
        [&](uintptr_t binding) {
          return std::make_unique<vx::CFindServerFile>(found.object, static_cast<vx::u32>(channel),
                                                       static_cast<vx::u32>(kind), f, t,
                                                       FindBinding, binding);
        },
        callback, user, out);
  });
}

VEXANET_API VEXANET_ServerFindFileEx(const char* host, uint16_t port, const char* user_name,
                                     const char* password, int channel, int kind, int spare,
                                     const VEXANET_FINDDATETIME* from,
                                     const VEXANET_FINDDATETIME* to,
                                     VEXANET_FINDFILECALLBACK callback, uintptr_t user,
                                     VEXANET_HANDLE* out) {
  (void)spare;
  if (!host || !from || !to || !callback || !out) return vx::ERR_PARAM;
  return Guarded([&] {
    vx::FindDateTime f, t;
    std::memcpy(&f, from, sizeof f);
    std::memcpy(&t, to, sizeof t);
    return StartSearch(
        [&](uintptr_t binding) {
          return std::make_unique<vx::CFindServerFile>(host, port, user_name, password,
                                                       static_cast<vx::u32>(channel),
                                                       static_cast<vx::u32>(kind), f, t,
                                                       FindBinding, binding);
        },
        callback, user, out);
  });
}

VEXANET_API VEXANET_GetFindFileState(VEXANET_HANDLE search, int* state) {
  if (!state) return vx::ERR_PARAM;
  return Searches().Call(search, [&](SearchEntry& e) {
    *state = e.search->state();
    return 0;
  });
}

VEXANET_API VEXANET_CloseFindFile(VEXANET_HANDLE search) {
  auto found = Searches().Find(search);
  if (!found) return found.error;
  if (found->search->IsSearchThread()) return vx::ERR_FAIL;
  if (!Searches().Remove(search)) return vx::ERR_POINTER;
  return Guarded([&] {
    found->search->StopThread();
    return 0;
  });
}

// --- disks ---

VEXANET_API VEXANET_FormatDisk(VEXANET_HANDLE server, const void* request, VEXANET_HANDLE* out) {
  if (!server || !request || !out) return vx::ERR_PARAM;
  auto found = vx::sdk::Servers().Find(server);
  if (!found) return found.error;
  return Guarded([&] {
    vx::FormatRequest r;
    std::memcpy(&r, request, sizeof r);
    auto format = std::make_shared<vx::CFormatDisk>(found.object, r);
    const int result = format->Start();
    if (result != 0) return result;
    *out = Formats().Add(format);
    return 0;
  });
}

VEXANET_API VEXANET_GetFormatProgress(VEXANET_HANDLE format, void* block) {
  if (!block) return vx::ERR_PARAM;
  return Formats().Call(format, [&](vx::CFormatDisk& f) {
    return f.GetProgress(block);
  });
}

VEXANET_API VEXANET_CloseFormatHandle(VEXANET_HANDLE format) {
  return Formats().Remove(format) ? 0 : (format ? vx::ERR_POINTER : vx::ERR_PARAM);
}

// --- playback ---

VEXANET_API VEXANET_PlayFileByName(VEXANET_HANDLE server, const char* name, int show,
                                   VEXA_HWND window, VEXANET_HANDLE* out) {
  if (!server || !name || !out) return vx::ERR_PARAM;
  return Guarded([&] { return MakeOnServer<PlayEntry>(server, PlayBuilder(name, show, window), out); });
}

VEXANET_API VEXANET_PlayFileByNameEx(const char* host, uint16_t port, const char* user_name,
                                     const char* password, const char* name, int show,
                                     VEXA_HWND window, VEXANET_HANDLE* out) {
  if (!host || !name || !out) return vx::ERR_PARAM;
  return Guarded([&] {
    return MakeFileEx<PlayEntry>(host, port, user_name, password, PlayBuilder(name, show, window),
                                 out);
  });
}

VEXANET_API VEXANET_PlayFileSetMsgHWnd(VEXANET_HANDLE play, uint32_t message, VEXA_HWND window) {
  return WithFile<PlayEntry>(play, [&](vx::CPlayServerFile& p) {
    p.SetMessageWindow(message, window);
    return 0;
  });
}

VEXANET_API VEXANET_PlayFileSetName(VEXANET_HANDLE play, const char* name) {
  if (!name) return vx::ERR_PARAM;
  return WithFile<PlayEntry>(play, [&](vx::CPlayServerFile& p) {
    if (p.IsReceiveThread()) return vx::ERR_FAIL;
    return p.SetName(name);
  });
}

VEXANET_API VEXANET_ClosePlayFile(VEXANET_HANDLE play) { return CloseFile<PlayEntry>(play); }

VEXANET_API VEXANET_ControlPlayFile(VEXANET_HANDLE play, int code, int value, int* out) {
  return WithFile<PlayEntry>(play, [&](vx::CPlayServerFile& p) {
    // Start and stop wait for the receive thread.
    if ((code == vx::kPlayStart || code == vx::kPlayStop) && p.IsReceiveThread())
      return vx::ERR_FAIL;
    return p.Control(code, value, out);
  });
}

VEXANET_API VEXANET_PlaySaveFile(VEXANET_HANDLE play, int type, const char* path,
                                 VEXANET_RECORDCALLBACK callback, uintptr_t user) {
  if (!path) return vx::ERR_PARAM;
  return Table<PlayEntry>().Call(play, [&](PlayEntry& e) {
    e.record = callback;
    e.record_user = user;
    return e.object->SaveFile(type, path, callback ? RecordBinding<PlayEntry> : nullptr,
                              reinterpret_cast<uintptr_t>(&e));
  });
}

VEXANET_API VEXANET_StopPlaySave(VEXANET_HANDLE play) {
  return WithFile<PlayEntry>(play, [](vx::CPlayServerFile& p) { return p.StopSave(); });
}

VEXANET_API VEXANET_SetPlayCallback(VEXANET_HANDLE play, VEXANET_PLAYDATACALLBACK callback,
                                    uintptr_t user) {
  return WithFile<PlayEntry>(play, [&](vx::CPlayServerFile& p) {
    p.SetPlayCallback(callback, user);
    return 0;
  });
}

VEXANET_API VEXANET_PlayCaptureImage(VEXANET_HANDLE play, int type, int quality,
                                     const char* path) {
  if (!path) return vx::ERR_PARAM;
  return WithFile<PlayEntry>(play,
                             [&](vx::CPlayServerFile& p) { return p.CaptureImage(type, quality, path); });
}

VEXANET_API VEXANET_PlayFileGetAVInfo(VEXANET_HANDLE play, VEXA_AVFORMAT* format) {
  if (!format) return vx::ERR_PARAM;
  return WithFile<PlayEntry>(play, [&](vx::CPlayServerFile& p) {
    vx::AvFormat f;
    const int result = p.GetAVInfo(&f);
    if (result == 0) std::memcpy(format, &f, sizeof f);
    return result;
  });
}

VEXANET_API VEXANET_PlayFileSetDisplayRect(VEXANET_HANDLE play, int on, const VEXA_RECT* rect,
                                           VEXAPLAYER_DISPLAY display) {
  return WithFile<PlayEntry>(play, [&](vx::CPlayServerFile& p) {
    vx::ScreenRect r{};
    if (on && rect) r = vx::ScreenRect{rect->left, rect->top, rect->right, rect->bottom};
    return p.SetDisplayRect(on && rect ? &r : nullptr, Display(display));
  });
}

VEXANET_API VEXANET_PlayFileAddDisplayWnd(VEXANET_HANDLE play, VEXA_HWND window,
                                          VEXAPLAYER_DISPLAY* display) {
  if (!display) return vx::ERR_PARAM;
  return WithFile<PlayEntry>(play, [&](vx::CPlayServerFile& p) {
    vx::CVideoDisplay* added = nullptr;
    const int result = p.AddDisplayWnd(window, &added);
    *display = added;
    return result;
  });
}

VEXANET_API VEXANET_PlayFileRemoveDisplayWnd(VEXANET_HANDLE play, VEXAPLAYER_DISPLAY display) {
  return WithFile<PlayEntry>(play,
                             [&](vx::CPlayServerFile& p) { return p.RemoveDisplayWnd(Display(display)); });
}

VEXANET_API VEXANET_PlayFileSetDisplayWnd(VEXANET_HANDLE play, VEXA_HWND window,
                                          VEXAPLAYER_DISPLAY display) {
  return WithFile<PlayEntry>(
      play, [&](vx::CPlayServerFile& p) { return p.SetDisplayWnd(window, Display(display)); });
}

VEXANET_API VEXANET_PlayFileRefreshWnd(VEXANET_HANDLE play, VEXAPLAYER_DISPLAY display) {
  return WithFile<PlayEntry>(play,
                             [&](vx::CPlayServerFile& p) { return p.RefreshWnd(Display(display)); });
}

VEXANET_API VEXANET_PlayFileSetVerticalFlip(VEXANET_HANDLE play, int on,
                                            VEXAPLAYER_DISPLAY display) {
  return WithFile<PlayEntry>(
      play, [&](vx::CPlayServerFile& p) { return p.SetVerticalFlip(on, Display(display)); });
}

VEXANET_API VEXANET_PlayFileGetVerticalFlip(VEXANET_HANDLE play, int* on,
                                            VEXAPLAYER_DISPLAY display) {
  if (!on) return vx::ERR_PARAM;
  return WithFile<PlayEntry>(
      play, [&](vx::CPlayServerFile& p) { return p.GetVerticalFlip(on, Display(display)); });
}

VEXANET_API VEXANET_PlayFileSetHorizontalMirror(VEXANET_HANDLE play, int on,
                                                VEXAPLAYER_DISPLAY display) {
  return WithFile<PlayEntry>(
      play, [&](vx::CPlayServerFile& p) { return p.SetHorizontalMirror(on, Display(display)); });
}

VEXANET_API VEXANET_PlayFileGetHorizontalMirror(VEXANET_HANDLE play, int* on,
                                                VEXAPLAYER_DISPLAY display) {
  if (!on) return vx::ERR_PARAM;
  return WithFile<PlayEntry>(
      play, [&](vx::CPlayServerFile& p) { return p.GetHorizontalMirror(on, Display(display)); });
}

VEXANET_API VEXANET_PlayFileSetEnhance(VEXANET_HANDLE play, int on) {
  return WithFile<PlayEntry>(play, [&](vx::CPlayServerFile& p) { return p.SetEnhance(on); });
}

VEXANET_API VEXANET_PlayFileGetEnhance(VEXANET_HANDLE play, int* on) {
  if (!on) return vx::ERR_PARAM;
  return WithFile<PlayEntry>(play, [&](vx::CPlayServerFile& p) { return p.GetEnhance(on); });
}

// --- downloads ---

VEXANET_API VEXANET_DownloadByName(VEXANET_HANDLE server, const char* name,
                                   const char* local_path, int spare, int type,
                                   VEXANET_RECORDCALLBACK callback, uintptr_t user,
                                   VEXANET_HANDLE* out) {
  (void)spare;
  if (!server || !name || !local_path || !out) return vx::ERR_PARAM;
  return Guarded([&] {
    return MakeOnServer<DownloadEntry>(
        server, DownloadBuilder(name, local_path, type, callback, user), out);
  });
}

VEXANET_API VEXANET_DownloadByNameEx(const char* host, uint16_t port, const char* user_name,
                                     const char* password, const char* name,
                                     const char* local_path, int spare, int type,
                                     VEXANET_RECORDCALLBACK callback, uintptr_t user,
                                     VEXANET_HANDLE* out) {
  (void)spare;
  if (!host || !name || !local_path || !out) return vx::ERR_PARAM;
  // A type no writer exists for fails before any connection.
  if (type != vx::kRecordAsf && type != vx::kRecordVxr) return vx::ERR_PARAM;
  return Guarded([&] {
    return MakeFileEx<DownloadEntry>(host, port, user_name, password,
                                     DownloadBuilder(name, local_path, type, callback, user), out);
  });
}

VEXANET_API VEXANET_DownloadSetName(VEXANET_HANDLE download, const char* name) {
  if (!name) return vx::ERR_PARAM;
  return WithFile<DownloadEntry>(download, [&](vx::CDownloadRecFile& d) {
    if (d.IsReceiveThread()) return vx::ERR_FAIL;
    return d.SetName(name);
  });
}

VEXANET_API VEXANET_StopDownloadFile(VEXANET_HANDLE download) {
  return CloseFile<DownloadEntry>(download);
}

VEXANET_API VEXANET_GetDownloadProgress(VEXANET_HANDLE download, int* percent) {
  if (!percent) return vx::ERR_PARAM;
  return WithFile<DownloadEntry>(download, [&](vx::CDownloadRecFile& d) {
    return d.GetProgress(percent);
  });
}

VEXANET_API VEXANET_GetDownloadInfo(VEXANET_HANDLE download, VEXANET_RECORDINFO* info) {
  if (!info) return vx::ERR_PARAM;
  return WithFile<DownloadEntry>(download, [&](vx::CDownloadRecFile& d) {
    const vx::RecordInfo r = d.Info();
    std::memcpy(info, &r, sizeof r);
    return 0;
  });
}

// --- JPEG pictures ---

VEXANET_API VEXANET_PlayJpgFile(VEXANET_HANDLE server, const char* name, VEXA_HWND window,
                                VEXANET_HANDLE* out) {
  if (!server || !name || !out) return vx::ERR_PARAM;
  return Guarded([&] { return MakeOnServer<JpgEntry>(server, JpgBuilder(name, window), out); });
}

VEXANET_API VEXANET_PlayJpgFileEx(const char* host, uint16_t port, const char* user_name,
                                  const char* password, const char* name, VEXA_HWND window,
                                  VEXANET_HANDLE* out) {
  if (!host || !name || !out) return vx::ERR_PARAM;
  return Guarded([&] {
    return MakeFileEx<JpgEntry>(host, port, user_name, password, JpgBuilder(name, window), out);
  });
}

VEXANET_API VEXANET_ClosePlayJpgFile(VEXANET_HANDLE jpg) { return CloseFile<JpgEntry>(jpg); }

VEXANET_API VEXANET_GetJpgFileInfo(VEXANET_HANDLE jpg, int* width, int* height) {
  return WithFile<JpgEntry>(jpg, [&](vx::CPlayServerJpg& j) { return j.GetInfo(width, height); });
}

VEXANET_API VEXANET_PlayJpgFileSetName(VEXANET_HANDLE jpg, const char* name) {
  if (!name) return vx::ERR_PARAM;
  return WithFile<JpgEntry>(jpg, [&](vx::CPlayServerJpg& j) {
    if (j.IsReceiveThread()) return vx::ERR_FAIL;
    const int result = j.SetFileName(name);
    return result != 0 ? result : j.StartReceive();
  });
}

VEXANET_API VEXANET_RefreshJpgFile(VEXANET_HANDLE jpg) {
  return WithFile<JpgEntry>(jpg, [](vx::CPlayServerJpg& j) {
    j.Draw();
    return 0;
  });
}

VEXANET_API VEXANET_PlayJpgSetDisplayHwnd(VEXANET_HANDLE jpg, VEXA_HWND window) {
  return WithFile<JpgEntry>(jpg, [&](vx::CPlayServerJpg& j) {
    j.SetWindow(window);
    return 0;
  });
}

VEXANET_API VEXANET_DownloadJpgFile(VEXANET_HANDLE server, const char* name,
                                    const char* local_path, VEXANET_HANDLE* out) {
  if (!server || !name || !local_path || !out) return vx::ERR_PARAM;
  return Guarded([&] {
    return MakeOnServer<JpgDownloadEntry>(server, JpgDownloadBuilder(name, local_path), out);
  });
}

VEXANET_API VEXANET_DownloadJpgFileEx(const char* host, uint16_t port, const char* user_name,
                                      const char* password, const char* name,
                                      const char* local_path, VEXANET_HANDLE* out) {
  if (!host || !name || !local_path || !out) return vx::ERR_PARAM;
  return Guarded([&] {
    return MakeFileEx<JpgDownloadEntry>(host, port, user_name, password,
                                        JpgDownloadBuilder(name, local_path), out);
  });
}

VEXANET_API VEXANET_StopDownloadJpgFile(VEXANET_HANDLE download) {
  return CloseFile<JpgDownloadEntry>(download);
}

VEXANET_API VEXANET_GetDownloadJpgProgress(VEXANET_HANDLE download, int* percent) {
  if (!percent) return vx::ERR_PARAM;
  return WithFile<JpgDownloadEntry>(download, [&](vx::CDownloadJpgFile& d) {
    return d.GetProgress(percent);
  });
}

}  // extern "C"
