/*
 * Carries the device interface over to the record client library, whose functions are looked up by
 * name once per process. Operations that start something, namely the login check, a search, a
 * download or a playback, encode the login texts afresh and pass them along; the follow-up calls
 * just forward the handle the library gave out. Search rows come back through OnFindFile, which
 * finds the device by its id and passes the row to the target that ServerFindFile stored.
 */
#include "devices/vault_device.h"

#include <string.h>

#include <cstring>

#include "devices/export_binding.h"
#include "vx/bytes.h"
#include "vx/code_page.h"

namespace devices {

// The library reads this struct as raw memory, so its layout is fixed here. Each time is a u16
// year and four u8 fields, six bytes, which puts the end time at 40 + 6 = 46.
static_assert(sizeof(VAULTCLIENT_RECORDFILEQUERY) == 56 &&
              offsetof(VAULTCLIENT_RECORDFILEQUERY, start_year) == 40 &&
              offsetof(VAULTCLIENT_RECORDFILEQUERY, end_year) == 46);
static_assert(sizeof(VAULTCLIENT_RECORDFILEENTRY) == 296);

// The one list behind both the exported names and the lookups. Each entry must be a member of
// VaultClientBinding and, after the prefix, the exact export name. A member left out here would
// stay null without BindVaultClient noticing.
#define VAULTCLIENT_BINDING(X)                                                         \
  X(OpenServer) X(CloseServer) X(FindStart) X(FindStop) X(FindGetStatus) X(DownloadByName) X(DownloadStop)         \
  X(DownloadGetProgress) X(PlayByName) X(PlayClose) X(PlayControl) X(PlayCaptureImage) \
  X(PlaySetMsgHWnd)

#define VAULTCLIENT_NAME(member) "VAULTCLIENT_" #member,
const char* const kVaultClientBindingNames[] = {VAULTCLIENT_BINDING(VAULTCLIENT_NAME)};
#undef VAULTCLIENT_NAME
const int kVaultClientBindingCount =
    int(sizeof kVaultClientBindingNames / sizeof *kVaultClientBindingNames);

// The first call decides for the whole process: its result, a failure included, is kept, and the
// path of later calls is ignored. The pointer refers to static storage and stays valid, as the
// devices need.
const VaultClientBinding* BindVaultClient(const char* path) {
  static VaultClientBinding binding;
  static const VaultClientBinding* bound = [&]() -> const VaultClientBinding* {
    void* lib = OpenAdapterLibrary(path);
    if (lib == nullptr) return nullptr;
    bool ok = true;
// BindExport stands before the && so that every member is tried even after one has failed; a
// single missing export still makes the whole binding null.
#define VAULTCLIENT_BIND(member) ok = BindExport(lib, binding.member, "VAULTCLIENT_", #member) && ok;
    VAULTCLIENT_BINDING(VAULTCLIENT_BIND)
#undef VAULTCLIENT_BIND
    return ok ? &binding : nullptr;
  }();
  return bound;
}

namespace {

// A time record the query's u16 year and u8 fields can carry, as a calendar time.
bool ValidTime(const u32* t) {
  // Guarantees that the narrowing casts in BuildRecordFileQuery lose nothing. The day is not
  // checked against the month, so 30 February passes, and neither is the order of start and end.
  return t != nullptr && t[0] <= 0xFFFF && t[1] >= 1 && t[1] <= 12 && t[2] >= 1 && t[2] <= 31 &&
         t[3] <= 23 && t[4] <= 59;
}

void* AsUser(std::uintptr_t value) { return reinterpret_cast<void*>(value); }

}  // namespace

bool BuildRecordFileQuery(const std::u16string& device, int channel, int kind, const u32* start,
                          const u32* end, VAULTCLIENT_RECORDFILEQUERY* query) {
  // On refusal the query is left untouched.
  if (!ValidTime(start) || !ValidTime(end) || query == nullptr) return false;
  // Zeroing first also terminates the device name, since the copy below writes only the text's own
  // bytes. A name that cannot be encoded leaves the field empty.
  std::memset(query, 0, sizeof *query);
  const std::string name =
      vx::EncodeText(device, vx::NarrowCodePage(), 31).value_or(std::string());
  std::memcpy(query->device, name.data(), name.size());
  query->channel = u32(channel);
  query->kind = u32(kind);
  query->start_year = u16(start[0]);
  query->start_month = u8(start[1]);
  query->start_day = u8(start[2]);
  query->start_hour = u8(start[3]);
  query->start_minute = u8(start[4]);
  query->end_year = u16(end[0]);
  query->end_month = u8(end[1]);
  query->end_day = u8(end[2]);
  query->end_hour = u8(end[3]);
  query->end_minute = u8(end[4]);
  return true;
}

// The connection texts: the address in the narrow code page, user name and password in the
// one credential code page (936) for every operation; wiped when they go.
struct CVaultDevice::Texts {
  std::string address, user, password;
  u16 port = 0;
  // Runs when the calling operation returns, after the library call that used the c_str()
  // pointers. Declaring it also removes the implicit move, so a return that is not elided copies,
  // and the source is wiped as well.
  ~Texts() {
    vx::Wipe(user.data(), user.size());
    vx::Wipe(password.data(), password.size());
  }
};

// The address limit depends on the operation: 39 for the login check and the search, 63 for
// download and playback. A text that cannot be encoded becomes empty, and the library is still
// called with it.
CVaultDevice::Texts CVaultDevice::LoginTexts(std::size_t address_bytes) {
  Texts t;
  t.address = vx::EncodeText(Address(), vx::NarrowCodePage(), address_bytes).value_or("");
  std::u16string user = UserName(), password = Password();
  t.user = vx::EncodeText(user, 936, 39).value_or("");
  t.password = vx::EncodeText(password, 936, 39).value_or("");
  std::fill(password.begin(), password.end(), u'\0');
  t.port = Port();
  return t;
}

// Only a reference to the binding is kept, so it must outlive the device.
CVaultDevice::CVaultDevice(const VaultClientBinding& binding, DeviceHost& host,
                           std::u16string name, std::u16string address, u16 port,
                           bool reverse_connect)
    : CDevice(host, std::move(name), std::move(address), port, reverse_connect, -1),
      lib_(binding) {}

CVaultDevice::~CVaultDevice() {
  // A reconnect started by a changed address or login runs this object's OpenServer: it ends
  // while the object is whole.
  StopThreads();
  Retire();
}

int CVaultDevice::OpenServer(const char*, const char*, u16, const char*, const char*) {
  Texts t = LoginTexts(39);
  VAULTCLIENT_HANDLE link = nullptr;
  const int result =
      lib_.OpenServer(t.address.c_str(), t.port, t.user.c_str(), t.password.c_str(), &link);
  // The library's error code goes back unchanged. The link is closed only on success, and only if
  // one was handed out.
  if (result != 0) return result;
  if (link != nullptr) lib_.CloseServer(link);
  return 0;
}

int CVaultDevice::ServerFindFile(int channel, int file_kind, u32, const u32* start,
                                 const u32* end, RemoteFileRowCallback callback,
                                 std::uintptr_t user, VEXANET_HANDLE* handle) {
  // A time the query cannot carry is refused before any connection, and the rows of a search
  // still running keep going where they went.
  VAULTCLIENT_RECORDFILEQUERY query;
  if (!BuildRecordFileQuery(Name(), channel, file_kind, start, end, &query)) return -2;
  // The row target is set before the search starts, because the first row may arrive before
  // FindStart returns.
  find_rows_.Set(callback, user);
  Texts t = LoginTexts(39);
  // The file kind goes in twice, as an argument and inside the query. The user value is the
  // device's id, not its address, so a row arriving after the device is gone finds nothing instead
  // of a dangling pointer.
  return lib_.FindStart(t.address.c_str(), t.port, t.user.c_str(), t.password.c_str(),
                        u32(file_kind), &query, &CVaultDevice::OnFindFile, AsUser(Id()),
                        reinterpret_cast<VAULTCLIENT_HANDLE*>(handle));
}

int CVaultDevice::CloseFindFile(VEXANET_HANDLE handle) { return lib_.FindStop(handle); }

int CVaultDevice::GetFindFileState(VEXANET_HANDLE handle, int* state) {
  return lib_.FindGetStatus(handle, state);
}

// Of the download values only the type is passed on.
int CVaultDevice::DownloadByName(const char* remote, const char* local,
                                 const DownloadValues& values, int jpeg,
                                 VEXANET_HANDLE* handle) {
  Texts t = LoginTexts(63);
  return lib_.DownloadByName(t.address.c_str(), t.port, t.user.c_str(), t.password.c_str(),
                             remote, jpeg, local, values.type,
                             reinterpret_cast<VAULTCLIENT_HANDLE*>(handle));
}

int CVaultDevice::StopDownloadFile(VEXANET_HANDLE handle) { return lib_.DownloadStop(handle); }

int CVaultDevice::GetDownloadProgress(VEXANET_HANDLE handle, int* progress) {
  return lib_.DownloadGetProgress(handle, progress);
}

// The show flag is ignored; the window is what the library gets.
int CVaultDevice::PlayFileByName(const char* name, int, WindowId window, int jpeg,
                                 VEXANET_HANDLE* handle) {
  Texts t = LoginTexts(63);
  return lib_.PlayByName(t.address.c_str(), t.port, t.user.c_str(), t.password.c_str(), name,
                         jpeg, VAULTCLIENT_WINDOW(window),
                         reinterpret_cast<VAULTCLIENT_HANDLE*>(handle));
}

int CVaultDevice::ClosePlayFile(VEXANET_HANDLE handle) { return lib_.PlayClose(handle); }

int CVaultDevice::ControlPlayFile(VEXANET_HANDLE handle, int code, int in, int* out) {
  return lib_.PlayControl(handle, u32(code), in, out);
}

int CVaultDevice::PlayCaptureImage(VEXANET_HANDLE handle, int type, int quality,
                                   const char* file) {
  return lib_.PlayCaptureImage(handle, type, quality, file);
}

int CVaultDevice::PlayFileSetMsgHWnd(VEXANET_HANDLE handle, u32 message, WindowId window) {
  return lib_.PlaySetMsgHWnd(handle, message, VAULTCLIENT_WINDOW(window));
}

void CVaultDevice::OnFindFile(VAULTCLIENT_HANDLE link, u32 channel,
                              const VAULTCLIENT_RECORDFILEENTRY* entry, void* user) {
  if (entry == nullptr) return;
  // The id may by now name no device or one of another class; the cast turns the latter away.
  WithDevice(DeviceId(reinterpret_cast<std::uintptr_t>(user)), [&](CDevice& device) {
    auto* self = dynamic_cast<CVaultDevice*>(&device);
    if (self == nullptr) return;
    // The name is read within its 260 bytes.
    char name[sizeof entry->name + 1] = {};
    // The buffer is one byte longer than the field and starts zeroed, so a name filling all 260
    // bytes still ends in a zero.
    std::memcpy(name, entry->name, sizeof entry->name);
    u16 time[8];
    std::memcpy(time, entry->time, sizeof time);
    self->find_rows_.Deliver(reinterpret_cast<std::uintptr_t>(link), int(channel), name,
                             entry->size, entry->duration, time);
  });
}

}  // namespace devices
