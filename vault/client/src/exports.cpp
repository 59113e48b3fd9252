// The VAULTCLIENT_ exports: argument checks and the handle tables, then the links and sessions.
#include <memory>

#include "VaultClientSDK.h"
#include "remote_session.h"
#include "store_link.h"
#include "vx/handle_table.h"

namespace {

using namespace vx;
using namespace vx::vault;

// Queries, entries, upgrade progress and their callbacks are cast between the public and the
// internal types, not converted, so the layouts have to agree field by field. These checks see
// only the sizes and two offsets: fields swapped elsewhere would still compile.
static_assert(sizeof(VAULTCLIENT_RECORDFILEQUERY) == sizeof(RecordFileQuery));
static_assert(sizeof(VAULTCLIENT_RECORDFILEENTRY) == sizeof(RecordFileEntry));
static_assert(offsetof(VAULTCLIENT_RECORDFILEENTRY, size) == offsetof(RecordFileEntry, size));
static_assert(sizeof(VAULTCLIENT_UPGRADEPROGRESS) == sizeof(UpgradeProgress));
static_assert(offsetof(VAULTCLIENT_UPGRADEPROGRESS, result) == offsetof(UpgradeProgress, result));

// Built on first use, which C++ guards against several threads calling at once. Server links and
// searches are both kept in this one table.
HandleTable<CStoreLink>& Links() {
  static HandleTable<CStoreLink> table;
  return table;
}

// Plays, pictures and downloads share this table as CRemoteSession, so PlayClose and DownloadStop
// can each end any of them.
HandleTable<CRemoteSession>& Sessions() {
  static HandleTable<CRemoteSession> table;
  return table;
}

// Makes a link, logs it in and runs then(link); the handle on success, else the link is gone.
template <class Then>
int OpenLink(const char* host, u16 port, const char* user, const char* password,
             VAULTCLIENT_HANDLE* out, LinkFindCallback find, void* find_user, Then&& then) {
  std::shared_ptr<CStoreLink> link;
  try {
    link = std::make_shared<CStoreLink>();
  } catch (...) {
    return ERR_NOMEM;
  }
  // The link is in the table and knows its handle before Open, since its callbacks carry that
  // handle and may come before the caller has it from out.
  void* handle = Links().Add(link);
  link->SetHandle(handle);
  // Set before then(), which for a search sends the query: an entry of the answer could otherwise
  // arrive with no callback in place.
  if (find) link->SetFindCallback(find, find_user);
  int result = link->Open(host, port, user, password);
  if (result == 0) result = then(*link);
  // Reached also when the login worked but then() failed, so the link may be connected here and
  // needs Close. out is left unwritten.
  if (result != 0) {
    Links().Remove(handle);
    link->Close();
    return result;
  }
  *out = handle;
  return 0;
}

// Ends server links and searches alike. After Remove the handle is no longer found, while found
// still holds the link for Close; removing first keeps new calls off a link that is closing.
int CloseLink(VAULTCLIENT_HANDLE handle) {
  auto found = Links().Find(handle);
  if (!found) return found.error;
  if (found->OnOwnThread()) return ERR_FAIL;  // a callback may not close its own link
  Links().Remove(handle);
  found->Close();
  return 0;
}

// Registers the session, connects it and, when start is set, sets it going. On failure the session
// is only taken out of the table and goes with its last shared_ptr, with no explicit Close as in
// OpenLink; out is left unwritten.
template <class Session>
int OpenSession(std::shared_ptr<Session> session, const char* host, u16 port, const char* user,
                const char* password, const char* name, bool start, VAULTCLIENT_HANDLE* out) {
  void* handle = Sessions().Add(session);
  session->SetHandle(handle);
  int result = session->OpenRemote(host, port, user, password, name);
  // Downloads pass true; plays and pictures pass false, and a playback begins with control code 1.
  if (result == 0 && start) result = session->Start();
  if (result != 0) {
    Sessions().Remove(handle);
    return result;
  }
  *out = handle;
  return 0;
}

// Calls no Close, unlike CloseLink: it takes the session out of the table and leaves the rest to
// the session's destruction once its last shared_ptr goes.
int CloseSession(VAULTCLIENT_HANDLE handle) {
  auto found = Sessions().Find(handle);
  if (!found) return found.error;
  Sessions().Remove(handle);
  return 0;
}

}  // namespace

extern "C" {

VAULTCLIENT_API VAULTCLIENT_OpenServer(const char* host, uint16_t port, const char* user,
                                       const char* password, VAULTCLIENT_HANDLE* link) {
  if (!link) return ERR_PARAM;
  try {
    return OpenLink(host, port, user, password, link, nullptr, nullptr, [](CStoreLink&) { return 0; });
  } catch (...) {
    // No exception may cross the C interface, so whatever is thrown comes out as a result code.
    return ERR_NOMEM;
  }
}

VAULTCLIENT_API VAULTCLIENT_SetMsgCallback(VAULTCLIENT_HANDLE link, VAULTCLIENT_MsgCallback callback,
                                           void* user) {
  return Links().Call(link, [&](CStoreLink& l) {
    // The cast is unchecked: LinkMsgCallback has to keep the same parameters as the public type,
    // or the call through it is undefined.
    l.SetMsgCallback(reinterpret_cast<LinkMsgCallback>(callback), user);
    return 0;
  });
}

VAULTCLIENT_API VAULTCLIENT_FindStart(const char* host, uint16_t port, const char* user,
                                      const char* password, uint32_t value,
                                      const VAULTCLIENT_RECORDFILEQUERY* query,
                                      VAULTCLIENT_FindCallback callback, void* callback_user,
                                      VAULTCLIENT_HANDLE* link) {
  if (!link || !query) return ERR_PARAM;
  try {
    // A null callback is accepted: OpenLink then sets none and the query is still sent.
    return OpenLink(host, port, user, password, link, reinterpret_cast<LinkFindCallback>(callback),
                    callback_user, [&](CStoreLink& l) {
                      return l.SendQuery(*reinterpret_cast<const RecordFileQuery*>(query), value);
                    });
  } catch (...) {
    return ERR_NOMEM;
  }
}

VAULTCLIENT_API VAULTCLIENT_FindGetStatus(VAULTCLIENT_HANDLE link, int* status) {
  if (!link || !status) return ERR_PARAM;
  return Links().Call(link, [&](CStoreLink& l) { return l.FindStatus(status); });
}

VAULTCLIENT_API VAULTCLIENT_FindStop(VAULTCLIENT_HANDLE link) { return CloseLink(link); }

VAULTCLIENT_API VAULTCLIENT_SendDataToServer(VAULTCLIENT_HANDLE link, uint32_t code,
                                             const void* data, uint32_t length) {
  return Links().Call(link, [&](CStoreLink& l) { return l.SendUserMessage(code, data, length); });
}

VAULTCLIENT_API VAULTCLIENT_CloseServer(VAULTCLIENT_HANDLE link) { return CloseLink(link); }

VAULTCLIENT_API VAULTCLIENT_PlayByName(const char* host, uint16_t port, const char* user,
                                       const char* password, const char* name, int picture,
                                       VAULTCLIENT_WINDOW window, VAULTCLIENT_HANDLE* session) {
  if (!session || !name) return ERR_PARAM;
  try {
    if (picture)
      return OpenSession(std::make_shared<CRemotePicture>(window), host, port, user, password, name,
                         false, session);
    return OpenSession(std::make_shared<CRemotePlay>(window), host, port, user, password, name,
                       false, session);
  } catch (...) {
    return ERR_NOMEM;
  }
}

VAULTCLIENT_API VAULTCLIENT_PlayClose(VAULTCLIENT_HANDLE session) { return CloseSession(session); }

VAULTCLIENT_API VAULTCLIENT_PlaySetMsgHWnd(VAULTCLIENT_HANDLE session, uint32_t message,
                                           VAULTCLIENT_WINDOW window) {
  return Sessions().Call(session, [&](CRemoteSession& s) { return s.SetMsgHWnd(message, window); });
}

VAULTCLIENT_API VAULTCLIENT_PlayControl(VAULTCLIENT_HANDLE session, uint32_t code, int value,
                                        int* out) {
  return Sessions().Call(session, [&](CRemoteSession& s) { return s.Control(code, value, out); });
}

VAULTCLIENT_API VAULTCLIENT_PlayCaptureImage(VAULTCLIENT_HANDLE session, int type, int quality,
                                             const char* file) {
  return Sessions().Call(session,
                         [&](CRemoteSession& s) { return s.CaptureImage(type, quality, file); });
}

VAULTCLIENT_API VAULTCLIENT_DownloadByName(const char* host, uint16_t port, const char* user,
                                           const char* password, const char* name, int memory,
                                           const char* local_name, int writer_type,
                                           VAULTCLIENT_HANDLE* session) {
  if (!session || !name || !local_name || !*local_name) return ERR_PARAM;
  // The writer type counts only without the memory flag: memory 0 with type 3 gives ERR_FAIL,
  // while memory 1 with type 3 goes on, as CRemoteFetch is not given the type.
  if (!memory && writer_type != 1 && writer_type != 2) return ERR_FAIL;
  try {
    if (memory)
      return OpenSession(std::make_shared<CRemoteFetch>(local_name), host, port, user, password,
                         name, true, session);
    return OpenSession(std::make_shared<CRemoteDownload>(local_name, writer_type), host, port, user,
                       password, name, true, session);
  } catch (...) {
    return ERR_NOMEM;
  }
}

VAULTCLIENT_API VAULTCLIENT_DownloadGetProgress(VAULTCLIENT_HANDLE session, int* progress) {
  if (!session || !progress) return ERR_PARAM;
  return Sessions().Call(session, [&](CRemoteSession& s) { return s.GetProgress(progress); });
}

VAULTCLIENT_API VAULTCLIENT_DownloadStop(VAULTCLIENT_HANDLE session) { return CloseSession(session); }

VAULTCLIENT_API VAULTCLIENT_UpgradeServer(VAULTCLIENT_HANDLE link, const char* package,
                                          VAULTCLIENT_UpgradeCallback callback, void* user) {
  if (!link) return ERR_PARAM;
  return Links().Call(link, [&](CStoreLink& l) {
    // Checked inside the call, so an unknown handle is reported before an empty package.
    if (!package || !*package) return ERR_PARAM;
    return l.StartUpgrade(package, reinterpret_cast<LinkUpgradeCallback>(callback), user);
  });
}

}  // extern "C"
