// Files on a device's disk: search, disk format, playback, JPEG view and downloads. Each kind
// has a handle table of its own; the host's callbacks are reached through their bindings.
#include <cstring>
#include <memory>
#include <new>

#include "api/client_api.h"
#include "remote/find_file.h"
#include "remote/remote_files.h"

namespace vx::api {

namespace {

// --- search ---

struct SearchEntry {
  // The search object is owned here and nowhere else, so it lives exactly as long as its entry.
  // Its callbacks get the entry's raw address back, which stays valid because the search cannot
  // outlast the entry.
  std::unique_ptr<CFindServerFile> search;
  // The host's function with its typed binding and user value. StartSearch sets it before the
  // search object exists, so the first result already finds it.
  FindSink callback;
};

// The table is a function-local static: it is built on first use, and the language makes that
// first use safe when several threads arrive together.
HandleTable<SearchEntry>& Searches() {
  static HandleTable<SearchEntry> table;
  return table;
}

// Stands between the search and the host. The search knows one plain function and one number; that
// number is the SearchEntry's address, from which the host's own function, record types and user
// value are recovered.
void SearchBinding(void* search, const FindDateTime* when, const DeviceFileEntry* entry,
                 uintptr_t user) {
  auto* e = reinterpret_cast<SearchEntry*>(user);
  e->callback.bind(e->callback.fn, search, when, entry, e->callback.user);
}

// Starts a search between copies of the host's times: make(from, to, binding) builds it.
template <class Make>
int StartSearch(const FindDateTime* from, const FindDateTime* to, FindSink callback, void** out,
                Make&& make) {
  // The bytes are copied, so the host's records need no particular alignment and may be reused as
  // soon as the call returns.
  FindDateTime f, t;
  std::memcpy(&f, from, sizeof f);
  std::memcpy(&t, to, sizeof t);
  auto entry = std::make_shared<SearchEntry>();
  entry->callback = callback;
  // The entry's address, not the host's user value, goes in as the search's user value, because
  // SearchBinding casts it back to a SearchEntry.
  entry->search = make(f, t, reinterpret_cast<uintptr_t>(entry.get()));
  // The handle must exist and be set before Start, since the host's callback is given it. That
  // callback may therefore run before *out is filled, so a host should use the handle it is passed
  // there.
  void* handle = Searches().Add(entry);
  entry->search->SetHandle(handle);
  const int result = entry->search->Start();
  // On failure the handle is withdrawn and *out stays as it was. The local shared pointer keeps
  // the entry alive until this function returns.
  if (result != 0) {
    Searches().Remove(handle);
    return result;
  }
  *out = handle;
  return 0;
}

// --- format ---

HandleTable<CFormatDisk>& Formats() {
  static HandleTable<CFormatDisk> table;
  return table;
}

// --- playback, views and downloads: the object and the login an Ex form made for it ---

template <class T>
struct FileEntry {
  // Set only by the Ex forms, which log in for this one file. It stays empty when the host's own
  // server handle is used, so closing the file leaves that server open.
  std::shared_ptr<CNetServer> login;
  std::unique_ptr<T> object;
  // The host's record callback, kept beside the object because FileRecordBinding reads it through
  // the entry's address. It has to be set before the object is told to write.
  RecordSink record;
  ~FileEntry() {
    object.reset();  // before the login it may use
    if (login) login->Close();
  }
};

using PlayEntry = FileEntry<CPlayServerFile>;
using JpgEntry = FileEntry<CPlayServerJpg>;
using DownloadEntry = FileEntry<CDownloadRecFile>;
using JpgDownloadEntry = FileEntry<CDownloadJpgFile>;

// Each entry type gets a static table of its own. A playback handle given to a download call is
// thus looked up among downloads only, and is not found there.
template <class E>
HandleTable<E>& Table() {
  static HandleTable<E> table;
  return table;
}

// The record counterpart of SearchBinding, made once per entry type because user is cast back to
// exactly that type. The host's return value is passed back to the object unchanged.
template <class E>
int FileRecordBinding(void* object, RecordInfo* info, const FrameHead* head, uintptr_t user) {
  auto* e = reinterpret_cast<E*>(user);
  return e->record.bind(e->record.fn, object, info, head, e->record.user);
}

// Runs fn(object) for a handle of kind E.
template <class E, class Fn>
int WithFile(void* handle, Fn&& fn) {
  return Table<E>().Call(
      handle, [&](E& e) { return fn(*e.object); }, ERR_FAIL);
}

// A new file name for a handle of kind E; not from the object's own callbacks.
template <class E>
int RenameFile(void* handle, const char* name) {
  // The name is checked before the handle, so a null name gives ERR_PARAM even when the handle is
  // unknown too.
  if (!name) return ERR_PARAM;
  return WithFile<E>(handle, [&](auto& file) {
    if (file.IsReceiveThread()) return ERR_FAIL;
    return file.SetName(name);
  });
}

template <class E>
int FileProgress(void* handle, int* percent) {
  if (!percent) return ERR_PARAM;
  return WithFile<E>(handle, [&](auto& file) { return file.GetProgress(percent); });
}

// Closes a handle of kind E; not from the object's own callbacks (its receive thread).
template <class E>
int CloseFile(void* handle) {
  // Holding the entry in found keeps the object valid for the thread check and past the removal,
  // even if another thread closes the same handle meanwhile.
  auto found = Table<E>().Find(handle);
  if (!found) return found.error;
  if (found->object->IsReceiveThread()) return ERR_FAIL;
  // Two closers can both get past Find, but only one removes the handle; the other gets
  // ERR_POINTER. After this, new calls no longer find the file, while calls already running finish
  // on their own reference.
  if (!Table<E>().Remove(handle)) return ERR_POINTER;
  return 0;  // the entry goes with the last call that holds it
}

// Makes an entry, publishes its handle (the object's callbacks show it), and runs build on the
// server (or a login of its own for the Ex forms).
template <class E, class Build>
int MakeFile(CNetServer* server, std::shared_ptr<CNetServer> login, Build&& build, void** out) {
  auto entry = std::make_shared<E>();
  entry->login = std::move(login);
  // Exactly one source is given: server for a handle the host opened, or login from MakeFileEx.
  // With a null server the login must be set, because it is dereferenced here.
  CNetServer& on = server ? *server : *entry->login;
  void* handle = Table<E>().Add(entry);
  const int result = build(on, *entry, handle);
  // Dropping the table's reference leaves the local one, so the entry normally ends at this
  // return. Its destructor then drops any half-built object and closes a login made for it.
  if (result != 0) {
    Table<E>().Remove(handle);
    return result;
  }
  *out = handle;
  return 0;
}

template <class E, class Build>
int MakeFileEx(const char* host, u16 port, const char* user, const char* password, Build&& build,
               void** out) {
  std::shared_ptr<CNetServer> login;
  // The login comes before any entry or handle is made, so a refused login returns its code with
  // nothing to undo. The build's engine profile goes along with it.
  const int result = LoginForFiles(host, port, user, password, &login, ThisBuild().profile);
  if (result != 0) return result;
  return MakeFile<E>(nullptr, std::move(login), std::forward<Build>(build), out);
}

// Runs MakeFile inside the server table's call, with an empty login. The entry gets no ownership
// of the host's server this way.
template <class E, class Build>
int MakeOnServer(void* server, Build&& build, void** out) {
  return Servers().Call(
      server, [&](CNetServer& s) { return MakeFile<E>(&s, nullptr, build, out); }, ERR_FAIL);
}

// The builders capture the host's pointers, not the text behind them. That is enough because
// MakeFile runs them before the export returns; a builder must not be kept for later. The call
// inside is the overload taking a CNetServer, not the export of the same name.
auto PlayBuilder(const char* name, int show, WindowId window) {
  return [=](CNetServer& s, PlayEntry& e, void* h) {
    return PlayFileByName(s, name, show != 0, window, h, &e.object);
  };
}

// The callback is stored in the entry before the download is created, as records may arrive from
// then on. Without a host callback the download gets a null function, so FileRecordBinding is
// never entered with an empty record.
auto DownloadBuilder(const char* name, const char* local_path, int type, RecordSink callback) {
  return [=](CNetServer& s, DownloadEntry& e, void* h) {
    e.record = callback;
    return DownloadByName(s, name, local_path, type,
                          callback ? FileRecordBinding<DownloadEntry> : nullptr,
                          reinterpret_cast<uintptr_t>(&e), h, &e.object);
  };
}

// The handle is ignored here and in JpgDownloadBuilder: neither object is given a callback that
// would have to show it.
auto JpgBuilder(const char* name, WindowId window) {
  return [=](CNetServer& s, JpgEntry& e, void*) { return PlayJpgFile(s, name, window, &e.object); };
}

auto JpgDownloadBuilder(const char* name, const char* local_path) {
  return [=](CNetServer& s, JpgDownloadEntry& e, void*) {
    return DownloadJpgFile(s, name, local_path, &e.object);
  };
}

// Undoes the conversion to void* made in PlayFileAddDisplayWnd. The pointer is not looked up in a
// table, so a non-null one must come from that call and still belong to the same playback.
CVideoDisplay* Display(void* display) { return static_cast<CVideoDisplay*>(display); }

}  // namespace

// Tries the four file tables in turn; search and format handles are not covered. The returned
// pointer aims at the socket object but shares ownership of the whole entry, so the object and its
// login stay alive while the caller holds it. A handle in none of the tables gives null.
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

// --- search ---

int ServerFindFile(void* server, int channel, int kind, int spare, const FindDateTime* from,
                   const FindDateTime* to, FindSink callback, void** out) {
  (void)spare;
  if (!server || !from || !to || !callback || !out) return ERR_PARAM;
  auto found = Servers().Find(server);
  if (!found) return found.error;
  return Guarded([&] {
    return StartSearch(from, to, callback, out,
                       [&](const FindDateTime& f, const FindDateTime& t, uintptr_t binding) {
                         // The search is handed the shared pointer found above rather than a bare
                         // reference. The signed numbers are converted to unsigned, so a channel
                         // of -1 arrives as 4294967295.
                         return std::make_unique<CFindServerFile>(
                             found.object, static_cast<u32>(channel), static_cast<u32>(kind), f,
                             t, SearchBinding, binding);
                       });
  });
}

int ServerFindFileEx(const char* host, u16 port, const char* user_name, const char* password,
                     int channel, int kind, int spare, const FindDateTime* from,
                     const FindDateTime* to, FindSink callback, void** out) {
  (void)spare;
  if (!host || !from || !to || !callback || !out) return ERR_PARAM;
  return Guarded([&] {
    return StartSearch(from, to, callback, out,
                       [&](const FindDateTime& f, const FindDateTime& t, uintptr_t binding) {
                         // Unlike the file Ex forms, no login is made here: address and
                         // credentials go into the search object itself, so a login failure is not
                         // reported by a LoginForFiles result.
                         return std::make_unique<CFindServerFile>(
                             host, port, user_name, password, static_cast<u32>(channel),
                             static_cast<u32>(kind), f, t, SearchBinding, binding);
                       });
  });
}

int GetFindFileState(void* search, int* state) {
  if (!state) return ERR_PARAM;
  return Searches().Call(search, [&](SearchEntry& e) {
    *state = e.search->state();
    return 0;
  });
}

int CloseFindFile(void* search) {
  auto found = Searches().Find(search);
  if (!found) return found.error;
  // A search thread cannot wait for its own end, so a close from inside the host's find callback
  // is refused and the handle stays usable.
  if (found->search->IsSearchThread()) return ERR_FAIL;
  if (!Searches().Remove(search)) return ERR_POINTER;
  return Guarded([&] {
    // The handle is removed first, so no new call can reach the search while it stops. found still
    // holds the entry, which SearchBinding may be using until the thread has ended.
    found->search->StopThread();
    return 0;
  });
}

// --- disks ---

int FormatDisk(void* server, const void* request, void** out) {
  if (!server || !request || !out) return ERR_PARAM;
  auto found = Servers().Find(server);
  if (!found) return found.error;
  return Guarded([&] {
    FormatRequest r;
    std::memcpy(&r, request, sizeof r);
    auto format = std::make_shared<CFormatDisk>(found.object, r);
    // The order is the reverse of a search: no callback needs the handle, so it is made only once
    // Start has succeeded, and a failure leaves nothing to remove.
    const int result = format->Start();
    if (result != 0) return result;
    *out = Formats().Add(format);
    return 0;
  });
}

int GetFormatProgress(void* format, void* block) {
  if (!block) return ERR_PARAM;
  return Formats().Call(format, [&](CFormatDisk& f) { return f.GetProgress(block); });
}

int CloseFormatHandle(void* format) {
  // Remove only tells whether something was taken out, so null is told apart afterwards: a null
  // handle gives ERR_PARAM, an unknown one ERR_POINTER.
  return Formats().Remove(format) ? 0 : (format ? ERR_POINTER : ERR_PARAM);
}

// --- playback ---

int PlayFileByName(void* server, const char* name, int show, WindowId window, void** out) {
  if (!server || !name || !out) return ERR_PARAM;
  return Guarded(
      [&] { return MakeOnServer<PlayEntry>(server, PlayBuilder(name, show, window), out); });
}

int PlayFileByNameEx(const char* host, u16 port, const char* user_name, const char* password,
                     const char* name, int show, WindowId window, void** out) {
  if (!host || !name || !out) return ERR_PARAM;
  return Guarded([&] {
    return MakeFileEx<PlayEntry>(host, port, user_name, password, PlayBuilder(name, show, window),
                                 out);
  });
}

int PlayFileSetMsgHWnd(void* play, u32 message, WindowId window) {
  return WithFile<PlayEntry>(play, [&](CPlayServerFile& p) {
    p.SetMessageWindow(message, window);
    return 0;
  });
}

int PlayFileSetName(void* play, const char* name) { return RenameFile<PlayEntry>(play, name); }

int ClosePlayFile(void* play) { return CloseFile<PlayEntry>(play); }

int ControlPlayFile(void* play, int code, int value, int* out) {
  return WithFile<PlayEntry>(play, [&](CPlayServerFile& p) {
    // Start and stop wait for the receive thread.
    if ((code == kPlayStart || code == kPlayStop) && p.IsReceiveThread()) return ERR_FAIL;
    return p.Control(code, value, out);
  });
}

int PlaySaveFile(void* play, int type, const char* path, RecordSink callback) {
  if (!path) return ERR_PARAM;
  // Works on the entry instead of going through WithFile, because the record callback lives beside
  // the object. It is stored before SaveFile starts the writing that may call it.
  return Table<PlayEntry>().Call(play, [&](PlayEntry& e) {
    e.record = callback;
    return e.object->SaveFile(type, path, callback ? FileRecordBinding<PlayEntry> : nullptr,
                              reinterpret_cast<uintptr_t>(&e));
  });
}

int StopPlaySave(void* play) {
  return WithFile<PlayEntry>(play, [](CPlayServerFile& p) { return p.StopSave(); });
}

int SetPlayCallback(void* play, PlayDataCallback callback, uintptr_t user) {
  return WithFile<PlayEntry>(play, [&](CPlayServerFile& p) {
    // This callback reaches the playback as it is, with the host's own user value; no entry
    // address or binding stands between them.
    p.SetPlayCallback(callback, user);
    return 0;
  });
}

int PlayCaptureImage(void* play, int type, int quality, const char* path) {
  if (!path) return ERR_PARAM;
  return WithFile<PlayEntry>(
      play, [&](CPlayServerFile& p) { return p.CaptureImage(type, quality, path); });
}

int PlayFileGetAVInfo(void* play, AvFormat* format) {
  if (!format) return ERR_PARAM;
  return WithFile<PlayEntry>(play, [&](CPlayServerFile& p) {
    // Filled locally and copied only on success, so the host's record keeps its old content when
    // the call fails.
    AvFormat f;
    const int result = p.GetAVInfo(&f);
    if (result == 0) std::memcpy(format, &f, sizeof f);
    return result;
  });
}

int PlayFileSetDisplayRect(void* play, int on, const ScreenRect* rect, void* display) {
  return WithFile<PlayEntry>(play, [&](CPlayServerFile& p) {
    ScreenRect r{};
    // The rectangle counts only when on is non-zero and rect is given. With on = 0 and a rect of
    // 0, 0, 100, 50, or with on = 1 and a null rect, the playback gets a null pointer.
    if (on && rect) r = ScreenRect{rect->left, rect->top, rect->right, rect->bottom};
    return p.SetDisplayRect(on && rect ? &r : nullptr, Display(display));
  });
}

int PlayFileAddDisplayWnd(void* play, WindowId window, void** display) {
  if (!display) return ERR_PARAM;
  return WithFile<PlayEntry>(play, [&](CPlayServerFile& p) {
    CVideoDisplay* added = nullptr;
    const int result = p.AddDisplayWnd(window, &added);
    *display = added;
    return result;
  });
}

int PlayFileRemoveDisplayWnd(void* play, void* display) {
  return WithFile<PlayEntry>(
      play, [&](CPlayServerFile& p) { return p.RemoveDisplayWnd(Display(display)); });
}

int PlayFileSetDisplayWnd(void* play, WindowId window, void* display) {
  return WithFile<PlayEntry>(
      play, [&](CPlayServerFile& p) { return p.SetDisplayWnd(window, Display(display)); });
}

int PlayFileRefreshWnd(void* play, void* display) {
  return WithFile<PlayEntry>(play,
                             [&](CPlayServerFile& p) { return p.RefreshWnd(Display(display)); });
}

int PlayFileSetVerticalFlip(void* play, int on, void* display) {
  return WithFile<PlayEntry>(
      play, [&](CPlayServerFile& p) { return p.SetVerticalFlip(on, Display(display)); });
}

int PlayFileGetVerticalFlip(void* play, int* on, void* display) {
  if (!on) return ERR_PARAM;
  return WithFile<PlayEntry>(
      play, [&](CPlayServerFile& p) { return p.GetVerticalFlip(on, Display(display)); });
}

int PlayFileSetHorizontalMirror(void* play, int on, void* display) {
  return WithFile<PlayEntry>(
      play, [&](CPlayServerFile& p) { return p.SetHorizontalMirror(on, Display(display)); });
}

int PlayFileGetHorizontalMirror(void* play, int* on, void* display) {
  if (!on) return ERR_PARAM;
  return WithFile<PlayEntry>(
      play, [&](CPlayServerFile& p) { return p.GetHorizontalMirror(on, Display(display)); });
}

int PlayFileSetEnhance(void* play, int on) {
  return WithFile<PlayEntry>(play, [&](CPlayServerFile& p) { return p.SetEnhance(on); });
}

int PlayFileGetEnhance(void* play, int* on) {
  if (!on) return ERR_PARAM;
  return WithFile<PlayEntry>(play, [&](CPlayServerFile& p) { return p.GetEnhance(on); });
}

// --- downloads ---

int DownloadByName(void* server, const char* name, const char* local_path, int spare, int type,
                   RecordSink callback, void** out) {
  (void)spare;
  if (!server || !name || !local_path || !out) return ERR_PARAM;
  return Guarded([&] {
    return MakeOnServer<DownloadEntry>(server, DownloadBuilder(name, local_path, type, callback),
                                       out);
  });
}

int DownloadByNameEx(const char* host, u16 port, const char* user_name, const char* password,
                     const char* name, const char* local_path, int spare, int type,
                     RecordSink callback, void** out) {
  (void)spare;
  if (!host || !name || !local_path || !out) return ERR_PARAM;
  // A type no writer exists for fails before any connection.
  if (type != kRecordAsf && type != kRecordVxr) return ERR_PARAM;
  return Guarded([&] {
    return MakeFileEx<DownloadEntry>(host, port, user_name, password,
                                     DownloadBuilder(name, local_path, type, callback), out);
  });
}

int DownloadSetName(void* download, const char* name) {
  return RenameFile<DownloadEntry>(download, name);
}

int StopDownloadFile(void* download) { return CloseFile<DownloadEntry>(download); }

int GetDownloadProgress(void* download, int* percent) {
  return FileProgress<DownloadEntry>(download, percent);
}

int GetDownloadInfo(void* download, RecordInfo* info) {
  if (!info) return ERR_PARAM;
  return WithFile<DownloadEntry>(download, [&](CDownloadRecFile& d) {
    // Info returns a copy, so the host receives one snapshot and no pointer into the running
    // download.
    const RecordInfo r = d.Info();
    std::memcpy(info, &r, sizeof r);
    return 0;
  });
}

// --- JPEG pictures ---

int PlayJpgFile(void* server, const char* name, WindowId window, void** out) {
  if (!server || !name || !out) return ERR_PARAM;
  return Guarded([&] { return MakeOnServer<JpgEntry>(server, JpgBuilder(name, window), out); });
}

int PlayJpgFileEx(const char* host, u16 port, const char* user_name, const char* password,
                  const char* name, WindowId window, void** out) {
  if (!host || !name || !out) return ERR_PARAM;
  return Guarded([&] {
    return MakeFileEx<JpgEntry>(host, port, user_name, password, JpgBuilder(name, window), out);
  });
}

int ClosePlayJpgFile(void* jpg) { return CloseFile<JpgEntry>(jpg); }

int GetJpgFileInfo(void* jpg, int* width, int* height) {
  return WithFile<JpgEntry>(jpg, [&](CPlayServerJpg& j) { return j.GetInfo(width, height); });
}

int PlayJpgFileSetName(void* jpg, const char* name) {
  if (!name) return ERR_PARAM;
  // RenameFile does not fit here, since a picture needs a second step: after the new name is set,
  // receiving has to be started again. On the receive thread the call is refused.
  return WithFile<JpgEntry>(jpg, [&](CPlayServerJpg& j) {
    if (j.IsReceiveThread()) return ERR_FAIL;
    const int result = j.SetFileName(name);
    // A name that is not accepted returns its own code and starts nothing; otherwise the result is
    // that of starting the transfer.
    return result != 0 ? result : j.StartReceive();
  });
}

int RefreshJpgFile(void* jpg) {
  return WithFile<JpgEntry>(jpg, [](CPlayServerJpg& j) {
    // Draw reports nothing back, so 0 here means that the handle was found, not that a picture was
    // shown.
    j.Draw();
    return 0;
  });
}

int PlayJpgSetDisplayHwnd(void* jpg, WindowId window) {
  return WithFile<JpgEntry>(jpg, [&](CPlayServerJpg& j) {
    j.SetWindow(window);
    return 0;
  });
}

int DownloadJpgFile(void* server, const char* name, const char* local_path, void** out) {
  if (!server || !name || !local_path || !out) return ERR_PARAM;
  return Guarded([&] {
    return MakeOnServer<JpgDownloadEntry>(server, JpgDownloadBuilder(name, local_path), out);
  });
}

int DownloadJpgFileEx(const char* host, u16 port, const char* user_name, const char* password,
                      const char* name, const char* local_path, void** out) {
  if (!host || !name || !local_path || !out) return ERR_PARAM;
  return Guarded([&] {
    // The login made for this download is kept in its entry and closed after the download object
    // is gone, so the host has only the one handle to close.
    return MakeFileEx<JpgDownloadEntry>(host, port, user_name, password,
                                        JpgDownloadBuilder(name, local_path), out);
  });
}

int StopDownloadJpgFile(void* download) { return CloseFile<JpgDownloadEntry>(download); }

int GetDownloadJpgProgress(void* download, int* percent) {
  return FileProgress<JpgDownloadEntry>(download, percent);
}

}  // namespace vx::api
