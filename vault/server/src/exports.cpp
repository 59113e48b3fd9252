// The VAULTSERVER_ exports: argument checks and the handle tables, then the listener, its
// sessions and the recorders.
#include <cstring>
#include <new>

#include "VaultServerSDK.h"
#include "files/media_file_factory.h"
#include "record_listener.h"
#include "vx/socket.h"

namespace {

using namespace vx;
using namespace vx::vault;

// The exports cast between the public records and the library's own, so a size or offset that
// drifted apart would mix up fields silently. These checks stop the build instead.
static_assert(sizeof(VAULTSERVER_RECORDFILEQUERY) == sizeof(RecordFileQuery));
static_assert(sizeof(VAULTSERVER_RECORDFILEENTRY) == sizeof(RecordFileEntry));
static_assert(offsetof(VAULTSERVER_RECORDFILEENTRY, time) == 260);
static_assert(offsetof(VAULTSERVER_RECORDFILEENTRY, size) == offsetof(RecordFileEntry, size));
static_assert(offsetof(VAULTSERVER_RECORDFILEENTRY, new_file) == offsetof(RecordFileEntry, service_word));
static_assert(sizeof(VAULTSERVER_FRAMEHEAD) == sizeof(FrameHead));
static_assert(sizeof(VAULTSERVER_CLIENTINFO) == 28);
static_assert(sizeof(VEXA_AVFORMAT) == sizeof(AvFormat));

// One recording: a record writer of the engine and the host's before-frame callback.
struct Recorder {
  std::unique_ptr<CMediaFile> writer;
  Mutex lock;  // the callback pair
  VAULTSERVER_BeforeFrameCallback callback = nullptr;
  void* user = nullptr;
  // Given to the host's callback as the recorder; set once the table has assigned it.
  void* handle = nullptr;
};

HandleTable<Recorder>& Recorders() {
  static HandleTable<Recorder> table;
  return table;
}

// Between a whole frame and its write: the host may drop it or ask for a new file, naming it in
// the entry and setting the entry's last word.
int BeforeFrame(CMediaFile* writer, char* file_name, FrameHead* head, std::uintptr_t user) {
  auto* recorder = reinterpret_cast<Recorder*>(user);
  VAULTSERVER_BeforeFrameCallback callback;
  void* host_user;
  {
    // The pair is copied under the lock so that a callback is never called with another one's user
    // value. The lock is released before the call, so the host may set a new callback from inside
    // it.
    MutexGuard lock(recorder->lock);
    callback = recorder->callback;
    host_user = recorder->user;
  }
  if (!callback) return 0;
  // This is the writer's own entry and not a copy, so what the host changes in it stays changed.
  RecordFileEntry& entry = writer->Entry();
  if (callback(recorder->handle, reinterpret_cast<VAULTSERVER_RECORDFILEENTRY*>(&entry),
               reinterpret_cast<const VAULTSERVER_FRAMEHEAD*>(head), host_user) != 0)
    return -1;
  if (entry.service_word != 0) {
    // Cleared so that one request makes one switch; left set, it would ask for a new file again at
    // the next frame.
    entry.service_word = 0;
    CopyText(file_name, kMediaNameSize, ReadText(entry.name, sizeof entry.name).data());
    // CopyText writes no terminator when the text fills the field, so the last byte is forced to
    // zero.
    file_name[kMediaNameSize - 1] = 0;
    writer->RequestFileSwitch();
  }
  return 0;
}

template <class T, class Fn>
int With(HandleTable<T>& table, void* handle, Fn&& fn) {
  return table.Call(handle, std::forward<Fn>(fn));
}

}  // namespace

extern "C" {

VAULTSERVER_API VAULTSERVER_Start(uint16_t port, VAULTSERVER_ServiceCallback callback, void* user,
                                  VAULTSERVER_HANDLE* listener, const char* bind_host, void*) {
  if (!listener || !callback) return ERR_PARAM;
  // A host that names an address it cannot have gets an error, never every address.
  u32 address = 0;
  if (bind_host && *bind_host) {
    address = ResolveHost(bind_host);
    if (address == 0 && std::strcmp(bind_host, "0.0.0.0") != 0) return ERR_FAIL;
  }
  // Exceptions must not cross the C interface, so they are turned into result codes here.
  try {
    auto object = std::make_shared<CRecordListener>(ListenerClock());
    void* handle = Listeners().Add(object);
    // The handle is in place before Start, because a client may connect and reach the callback as
    // soon as the port listens. If Start fails, the handle is removed again and the caller's
    // variable is left untouched.
    object->SetHandle(handle);
    int r = object->Start(port, address, reinterpret_cast<ServiceCallback>(callback), user);
    if (r != 0) {
      Listeners().Remove(handle);
      object->Stop();
      return r;
    }
    *listener = handle;
    return 0;
  } catch (const std::bad_alloc&) {
    return ERR_NOMEM;
  } catch (...) {
    return ERR_FAIL;
  }
}

VAULTSERVER_API VAULTSERVER_Stop(VAULTSERVER_HANDLE listener) {
  auto found = Listeners().Find(listener);
  if (!found) return found.error;
  // The callback runs on the listener's threads, which Stop joins.
  if (found->InCallback()) return ERR_FAIL;
  // Another thread may have stopped the listener since the Find, so the result is checked again.
  // The reference held here keeps the object alive until Stop has returned.
  auto object = Listeners().Remove(listener);
  if (!object) return kHandleUnknown;
  object->Stop();
  return 0;
}

VAULTSERVER_API VAULTSERVER_SetMsgCallback(VAULTSERVER_HANDLE listener,
                                           VAULTSERVER_ServiceCallback callback, void* user) {
  return With(Listeners(), listener, [&](CRecordListener& l) {
    if (!callback) return ERR_PARAM;  // without one every login would pass
    l.SetCallback(reinterpret_cast<ServiceCallback>(callback), user);
    return 0;
  });
}

VAULTSERVER_API VAULTSERVER_GetClientInfo(VAULTSERVER_HANDLE session, VAULTSERVER_CLIENTINFO* info) {
  if (!info) return ERR_PARAM;
  return With(Sessions(), session, [&](CRecordSession& s) {
    // The caller's size word is checked before a field is written; a smaller record is left as it
    // is and the result is still 0.
    if (info->size < sizeof(VAULTSERVER_CLIENTINFO)) return 0;
    const AddressText text = FormatAddress(s.address());
    CopyText(info->address, sizeof info->address, text.text);
    info->address[sizeof info->address - 1] = 0;
    info->port = s.peer_port();
    return 0;
  });
}

VAULTSERVER_API VAULTSERVER_ServeOpenedFile(VAULTSERVER_HANDLE session, int fd) {
  if (fd < 0) return ERR_PARAM;
  return With(Sessions(), session, [&](CRecordSession& s) { return s.OfferOpenedFile(fd); });
}

VAULTSERVER_API VAULTSERVER_SendFilesInfoToClient(VAULTSERVER_HANDLE session,
                                                  const VAULTSERVER_RECORDFILEQUERY* query,
                                                  const VAULTSERVER_RECORDFILEENTRY* entries,
                                                  uint32_t count) {
  // A null list is fine when count is 0, which is how an empty answer is sent.
  if (!query || (count && !entries)) return ERR_PARAM;
  // Worked out in 64 bits: 14510025 entries of 296 bytes would wrap to 104 in 32 bits and pass.
  // The largest count accepted is 56679.
  if (u64(count) * sizeof(RecordFileEntry) + sizeof(RecordFileQuery) > kMaxQueryReply)
    return ERR_PARAM;
  return With(Sessions(), session, [&](CRecordSession& s) {
    const auto* list = reinterpret_cast<const RecordFileEntry*>(entries);
    // What the client may open is what it was sent.
    s.listener().ListNames(s.user(), s.address(), list, count);
    // Sent only after the names are listed, so a client that asks for a file as soon as it has the
    // answer finds its name known.
    const int r = SendPacket(s, CMD_VAULT_QUERY, 0, 0,
                             {Bytes(*reinterpret_cast<const RecordFileQuery*>(query)),
                              {reinterpret_cast<const u8*>(list), count * sizeof(RecordFileEntry)}});
    if (r == ERR_NOMEM) return ERR_NOMEM;
    // Whole means 20 + 56 bytes and 296 for each entry, so 372 for one entry. A shorter count or
    // another error from the sink becomes ERR_SEND.
    return r == int(kHeaderSize + sizeof(RecordFileQuery) + count * sizeof(RecordFileEntry)) ? 0 : ERR_SEND;
  });
}

VAULTSERVER_API VAULTSERVER_SendDataToClient(VAULTSERVER_HANDLE session, uint32_t command,
                                             const void* data, uint32_t length) {
  if (!data && length) return ERR_PARAM;
  if (length > kMaxQueryReply) return ERR_PARAM;
  return With(Sessions(), session, [&](CRecordSession& s) {
    const int r = SendPacket(s, command, 0, 0, {{static_cast<const u8*>(data), length}});
    // Every failure is ERR_FAIL here, running out of memory included, unlike the query answer,
    // which tells them apart.
    return r == int(kHeaderSize + length) ? 0 : ERR_FAIL;
  });
}

VAULTSERVER_API VAULTSERVER_StartRecord(const char* file_name, int type, const VEXA_AVFORMAT* format,
                                        VAULTSERVER_BeforeFrameCallback callback, void* user,
                                        VAULTSERVER_HANDLE* recorder) {
  if (!recorder || !file_name || !format) return ERR_PARAM;
  // ERR_POINTER carries the -3 that the interface gives for an unknown record type.
  if (type != 1 && type != 2) return ERR_POINTER;
  try {
    auto object = std::make_shared<Recorder>();
    object->writer.reset(CreateMediaFile(type == 1 ? MediaFileKind::kAsf : MediaFileKind::kVxr, nullptr));
    if (!object->writer) return ERR_NOMEM;
    object->callback = callback;
    object->user = user;
    object->writer->SetStreams(reinterpret_cast<const AvFormat*>(format));
    // The streams are set before the file is opened. On failure the recorder is simply dropped, as
    // no handle has been given out yet.
    if (int r = object->writer->OpenWrite(1, file_name, nullptr); r != 0) return r;
    // The writer keeps a bare pointer to the recorder. That holds because the recorder owns the
    // writer and so outlives it.
    object->writer->SetAssembledFrameCallback(BeforeFrame, reinterpret_cast<std::uintptr_t>(object.get()));
    void* handle = Recorders().Add(object);
    // Stored before the caller learns the handle, so no frame can reach the callback with a null
    // one.
    object->handle = handle;
    *recorder = handle;
    return 0;
  } catch (const std::bad_alloc&) {
    return ERR_NOMEM;
  } catch (...) {
    return ERR_FAIL;
  }
}

// No length comes with the packet: the caller must provide a full fragment head and the data bytes
// its length word announces.
VAULTSERVER_API VAULTSERVER_SendOnePacket(VAULTSERVER_HANDLE recorder, const void* packet) {
  if (!packet) return ERR_PARAM;
  return With(Recorders(), recorder, [&](Recorder& r) {
    const auto* fragment = static_cast<const StreamPacketHeader*>(packet);
    // The fragment's own length word sizes it; the assembly bounds it before any copy.
    const u32 length = u32(sizeof(StreamPacketHeader)) +
                       std::min<u32>(fragment->data_length, kFragmentSize);
    return r.writer->AssembleFrame(fragment, length);
  });
}

VAULTSERVER_API VAULTSERVER_SetBeforeFrameCallback(VAULTSERVER_HANDLE recorder,
                                                   VAULTSERVER_BeforeFrameCallback callback,
                                                   void* user) {
  // Null is allowed here, unlike for the listener's callback: BeforeFrame then lets each frame
  // through.
  return With(Recorders(), recorder, [&](Recorder& r) {
    MutexGuard lock(r.lock);
    r.callback = callback;
    r.user = user;
    return 0;
  });
}

VAULTSERVER_API VAULTSERVER_GetRecordInfo(VAULTSERVER_HANDLE recorder,
                                          VAULTSERVER_RECORDFILEENTRY* entry) {
  auto found = Recorders().Find(recorder);
  if (!found) return found.error;
  if (!entry) return ERR_POINTER;
  // The host gets a copy, so changing it does not affect the recording, unlike the entry handed to
  // the before-frame callback.
  std::memcpy(entry, &found->writer->Entry(), sizeof *entry);
  return 0;
}

VAULTSERVER_API VAULTSERVER_StopRecord(VAULTSERVER_HANDLE recorder) {
  // Taken out of the table first, so that later calls no longer find the recorder while its file
  // is being closed.
  auto object = Recorders().Remove(recorder);
  // Remove gives only an empty pointer, so the handle itself tells a null one from an unknown one.
  if (!object) return recorder ? kHandleUnknown : kHandleNull;
  object->writer->CloseWrite();
  return 0;
}

}  // extern "C"
