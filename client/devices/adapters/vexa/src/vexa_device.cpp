/*
 * Drives a device through a table of library exports and turns the library's callbacks into device
 * events. A connection arrives by OpenServer or AttachConnection, and both end in TakeHandle,
 * which publishes the handle and registers the message callback. Talk, search, download and
 * playback use that handle when there is one, and otherwise narrow the login texts into an ExTexts
 * for an export that connects by itself. Callbacks carry an id or a token, which is looked up
 * before the device is touched.
 */
#include "devices/vexa_device.h"

#include "devices/find_row.h"
#include "vx/bytes.h"
#include "vx/code_page.h"

#include <dlfcn.h>

#include <string.h>

#include <cstring>

namespace devices {

// The texts of the exports that open a connection of their own: the address in the narrow code
// page (63 bytes at most), user name and password in 936 (39 bytes each); wiped when they go.
class ExTexts {
 public:
  ExTexts(const std::u16string& address, u16 port, const std::u16string& user,
          const std::u16string& password)
      : address_(Narrow(address, vx::NarrowCodePage(), 63)),
        user_(Narrow(user, 936, 39)),
        password_(Narrow(password, 936, 39)),
        port_(port) {}
  ~ExTexts() {
    vx::Wipe(user_.data(), user_.size());
    vx::Wipe(password_.data(), password_.size());
  }
  // The destructor above suppresses the implicit move, so it is asked for here; declaring it also
  // removes the copy constructor, so an ExTexts cannot be copied.
  ExTexts(ExTexts&&) = default;
  // The pointers stay valid only as long as this object, so callers keep it in a named local until
  // the export has returned.
  const char* address() const { return address_.c_str(); }
  const char* user() const { return user_.c_str(); }
  const char* password() const { return password_.c_str(); }
  u16 port() const { return port_; }

 private:
  static std::string Narrow(const std::u16string& text, int code_page, std::size_t bytes) {
    return vx::EncodeText(text, code_page, bytes).value_or(std::string());
  }
  std::string address_, user_, password_;
  u16 port_;
};

namespace {

constexpr u32 kMsgConnectionLost = 0x70000;
constexpr u32 kMsgLinkLost = 0x70001;
constexpr u32 kMsgDevice = 0x101F5;
constexpr u32 kMsgSnapshot = 0x101F7;
// Parameter types for GetServerParam and SetServerParam. Each goes with a fixed size at its call:
// 196 bytes for the alarm input, 4 for an output and for the output mask, 100 for the network, 256
// for the device, 8 for PTZ and no data for the snapshot.
constexpr u32 kParamAlarmInput = 0x10041;
constexpr u32 kParamAlarmOutput = 0x10051;
constexpr u32 kParamAlarmOutputs = 0x10052;
constexpr u32 kParamNetwork = 0x10066;
constexpr u32 kParamDevice = 0x1007A;
constexpr u32 kParamSnapshot = 0x100F5;
constexpr u32 kParamPtz = 0x10122;

}  // namespace

// Every member of the table is named as its export after the prefix.
#define VEXANET_BINDING(X)                                                                  \
  X(OpenServer) X(CloseServer) X(StopConnect) X(RegServerMsgCallback) X(GetServerInfo)      \
  X(GetServerParam) X(SetServerParam) X(GetAVInfoEx) X(OpenChannel) X(SetNetStreamCallback) \
  X(CloseChannel) X(TalkOpen) X(TalkClose) X(TalkOpenEx) X(UpdateServer) X(UploadPTZFile)  \
  X(ServerFindFile) X(ServerFindFileEx) X(CloseFindFile) X(GetFindFileState)               \
  X(SearchServers) X(GetSearchStatus) X(FormatDisk) X(GetFormatProgress)                   \
  X(CloseFormatHandle) X(DownloadByName) X(DownloadByNameEx) X(DownloadJpgFile)            \
  X(DownloadJpgFileEx) X(StopDownloadFile) X(StopDownloadJpgFile) X(GetDownloadProgress)   \
  X(GetDownloadJpgProgress) X(DownloadSetName) X(PlayFileByName) X(PlayFileByNameEx)       \
  X(PlayJpgFile) X(PlayJpgFileEx) X(ClosePlayFile) X(ClosePlayJpgFile) X(ControlPlayFile)  \
  X(PlayFileSetName) X(SetPlayCallback) X(PlaySaveFile) X(StopPlaySave)                    \
  X(PlayCaptureImage) X(PlayFileSetMsgHWnd)

#define VEXANET_NAME(member) "VEXANET_" #member,
const char* const kVexaNetBindingNames[] = {VEXANET_BINDING(VEXANET_NAME)};
#undef VEXANET_NAME
const int kVexaNetBindingCount = int(sizeof kVexaNetBindingNames / sizeof *kVexaNetBindingNames);

// The first call decides: later calls get the same table or the same null without another try,
// whatever path they pass. A function-local static is initialised once even when threads race to
// it.
const VexaNetBinding* BindVexaNetClient(const char* path) {
  static VexaNetBinding binding;
  static const VexaNetBinding* bound = [&]() -> const VexaNetBinding* {
    // RTLD_NOW resolves the library's own undefined functions at load, so a missing one fails here
    // and not at some later call. RTLD_LOCAL keeps its symbols out of lookups by other libraries.
    // The library stays loaded, since the table points into it.
    void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return nullptr;
    bool ok = true;
    // slot is a reference to a function pointer, so the reference is stripped to get the type to
    // cast to. One missing export clears ok for good; the rest are still looked up, but the caller
    // then gets null and not a half-filled table.
    auto bind = [&](auto& slot, const char* name) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(lib, name));
      ok = ok && slot != nullptr;
    };
#define VEXANET_BIND(member) bind(binding.member, "VEXANET_" #member);
    VEXANET_BINDING(VEXANET_BIND)
#undef VEXANET_BIND
    return ok ? &binding : nullptr;
  }();
  return bound;
}

CVexaDevice::CVexaDevice(const VexaNetBinding& binding, DeviceHost& host, std::u16string name,
                         std::u16string address, u16 port, bool reverse_connect)
    : CVexaDevice(binding, host, std::move(name), std::move(address), port, reverse_connect, 2) {}

// The public constructor comes through here with type 2; a derived class passes its own table and
// type.
CVexaDevice::CVexaDevice(const VexaNetBinding& binding, DeviceHost& host, std::u16string name,
                         std::u16string address, u16 port, bool reverse_connect, int type)
    : CDevice(host, std::move(name), std::move(address), port, reverse_connect, type),
      lib_(binding) {}

// This cannot be left to the base: once this destructor has finished, virtual calls no longer
// reach this class's CloseServer or CancelLogin, and handle_ is gone. By the same rule, a derived
// class's overrides are already out of reach here.
CVexaDevice::~CVexaDevice() {
  StopThreads();
  if (handle_.load() != nullptr) Close();
  Retire();
}

int CVexaDevice::IsOpen() { return handle_.load() != nullptr ? 1 : 0; }

int CVexaDevice::OpenServer(const char* name, const char* address, u16 port, const char* user,
                            const char* password) {
  // The library writes the handle before it connects, so a stop can cancel the connect; the
  // device counts as open only once the login succeeded.
  static_assert(sizeof(std::atomic<VEXANET_HANDLE>) == sizeof(VEXANET_HANDLE) &&
                std::atomic<VEXANET_HANDLE>::is_always_lock_free);
  pending_.store(nullptr);
  // The export writes a plain handle through the atomic's address. The assertion above guards
  // that: an atomic with a lock or padding inside would not compile.
  int result = lib_.OpenServer(name, address, port, user, password,
                               reinterpret_cast<VEXANET_HANDLE*>(&pending_), 0, 0);
  // Taken and cleared in one step, whether or not the login succeeded, so CancelLogin finds null
  // once the connect is over. On failure handle_ keeps the value it had.
  VEXANET_HANDLE pending = pending_.exchange(nullptr);
  if (result != 0) return result;
  TakeHandle(pending);
  return 0;
}

// handle_ is stored before the callback is registered, so a message that comes at once finds the
// handle set. The mask goes back to 0 before the query and stays there if the query fails, so
// outputs of an earlier connection do not linger.
void CVexaDevice::TakeHandle(VEXANET_HANDLE handle) {
  handle_.store(handle);
  lib_.RegServerMsgCallback(handle, &CVexaDevice::OnServerMessage, Id());
  u32 mask = 0;
  alarm_outputs_.store(0);
  if (lib_.GetServerParam(handle, kParamAlarmOutputs, 0, &mask, 4, 0) == 0)
    alarm_outputs_.store(mask);
}

void CVexaDevice::CancelLogin() {
  // A connect still under way ends with -7 when the library is told (a library without the
  // export waits for its own time-out).
  if (lib_.StopConnect == nullptr) return;
  if (VEXANET_HANDLE pending = pending_.load()) lib_.StopConnect(pending);
}

int CVexaDevice::CloseServer() {
  // The exchange lets only one of two racing callers close the handle; the other sees null and
  // returns 0. It also makes IsOpen answer 0 before the library begins to close.
  VEXANET_HANDLE handle = handle_.exchange(nullptr);
  if (handle == nullptr) return 0;
  return lib_.CloseServer(handle);
}

int CVexaDevice::OpenChannel(int channel, int transport) {
  // The limit is kMaxChannels, the size of streams_, and not the device's own channel count.
  if (channel < 0 || channel >= kMaxChannels) return -1;
  Channel(channel).transport = transport;
  VEXANET_CHANNELREQUEST request{};
  request.size = 28;
  request.transport = u32(transport);
  VEXANET_HANDLE stream = nullptr;
  int result = lib_.OpenChannel(handle_.load(), channel, &request, &stream);
  if (result != 0) return result;
  // Packets may arrive before streams_ is filled on the next line; OnStream does not depend on it,
  // as it finds device and channel through the token.
  lib_.SetNetStreamCallback(stream, &CVexaDevice::OnStream, ChannelToken(channel));
  streams_[channel].store(stream);
  return 0;
}

int CVexaDevice::CloseChannel(int channel) {
  if (channel < 0 || channel >= kMaxChannels) return -1;
  VEXANET_HANDLE stream = streams_[channel].exchange(nullptr);
  return stream != nullptr ? lib_.CloseChannel(stream) : 0;
}

int CVexaDevice::GetAVInfoEx(int channel, VEXA_AVFORMAT* format) {
  if (!ValidChannelIndex(channel, ChannelCount())) return -1;
  return lib_.GetAVInfoEx(handle_.load(), channel, 0, format);
}

int CVexaDevice::GetServerParam(u32 type, int channel, void* buffer, int size) {
  // Loaded once, so that the null test and the call use the same value even when CloseServer
  // clears handle_ in between.
  VEXANET_HANDLE h = handle_.load();
  if (h == nullptr) return -1;
  return lib_.GetServerParam(h, type, channel, buffer, u32(size), 0);
}

int CVexaDevice::SetServerParam(u32 type, int channel, const void* buffer, int size) {
  VEXANET_HANDLE h = handle_.load();
  if (h == nullptr) return -1;
  return lib_.SetServerParam(h, type, channel, buffer, u32(size), 0);
}

int CVexaDevice::UpdateServer(int, const char* file, VEXANET_UPGRADECALLBACK callback,
                              std::uintptr_t user) {
  VEXANET_HANDLE h = handle_.load();
  if (h == nullptr) return -1;
  return lib_.UpdateServer(h, file, callback, user);
}

int CVexaDevice::UploadPTZFile(const char* file, int) {
  VEXANET_HANDLE h = handle_.load();
  if (h == nullptr) return -1;
  return lib_.UploadPTZFile(h, file);
}

ExTexts CVexaDevice::NarrowLogin() {
  return ExTexts(Address(), Port(), UserName(), Password());
}

int CVexaDevice::TalkOpen() {
  // Ends any earlier talk first, since the call below overwrites talk_ and the old handle would be
  // lost.
  TalkClose();
  if (VEXANET_HANDLE h = handle_.load()) return lib_.TalkOpen(h, 1, &talk_);
  ExTexts ex = NarrowLogin();
  return lib_.TalkOpenEx(ex.address(), ex.port(), ex.user(), ex.password(), 1, &talk_);
}

int CVexaDevice::ServerFindFile(int channel, int file_kind, u32 type_mask, const u32* start,
                                const u32* end, RemoteFileRowCallback callback,
                                std::uintptr_t user, VEXANET_HANDLE* handle) {
  // Set before the search starts, because OnFindFile may run before the export returns.
  find_rows_.Set(callback, user);
  // The 20-byte time records pass through unchanged.
  const auto* from = reinterpret_cast<const VEXANET_FINDDATETIME*>(start);
  const auto* to = reinterpret_cast<const VEXANET_FINDDATETIME*>(end);
  if (VEXANET_HANDLE h = handle_.load())
    return lib_.ServerFindFile(h, channel, file_kind, int(type_mask), from, to,
                               &CVexaDevice::OnFindFile, Id(), handle);
  ExTexts ex = NarrowLogin();
  return lib_.ServerFindFileEx(ex.address(), ex.port(), ex.user(), ex.password(), channel,
                               file_kind, int(type_mask), from, to, &CVexaDevice::OnFindFile,
                               Id(), handle);
}

int CVexaDevice::FormatDisk(const DiskFormatRequest& request, VEXANET_HANDLE* handle) {
  VEXANET_HANDLE h = handle_.load();
  if (h == nullptr) return -1;
  return lib_.FormatDisk(h, &request, handle);
}

int CVexaDevice::GetFormatProgress(VEXANET_HANDLE handle, DiskFormatProgress* progress) {
  return lib_.GetFormatProgress(handle, progress);
}

int CVexaDevice::CloseFormatHandle(VEXANET_HANDLE handle) {
  return lib_.CloseFormatHandle(handle);
}

int CVexaDevice::DownloadByName(const char* remote, const char* local,
                                const DownloadValues& values, int jpeg,
                                VEXANET_HANDLE* handle) {
  // Noted because the handle alone does not tell later calls whether it is a picture or a record
  // file; stop, progress and naming look here to pick their export.
  download_kind_.store(jpeg != 0 ? 1 : 0);
  VEXANET_HANDLE h = handle_.load();
  if (jpeg != 0) {
    if (h != nullptr) return lib_.DownloadJpgFile(h, remote, local, handle);
    ExTexts ex = NarrowLogin();
    return lib_.DownloadJpgFileEx(ex.address(), ex.port(), ex.user(), ex.password(), remote,
                                  local, handle);
  }
  if (h != nullptr)
    return lib_.DownloadByName(h, remote, local, values.spare, values.type, values.callback,
                               values.user, handle);
  ExTexts ex = NarrowLogin();
  return lib_.DownloadByNameEx(ex.address(), ex.port(), ex.user(), ex.password(), remote, local,
                               values.spare, values.type, values.callback, values.user, handle);
}

int CVexaDevice::StopDownloadFile(VEXANET_HANDLE handle) {
  // There is one kind per device, not per handle, so the handle has to come from the latest
  // DownloadByName.
  return download_kind_.load() == 1 ? lib_.StopDownloadJpgFile(handle)
                                    : lib_.StopDownloadFile(handle);
}

int CVexaDevice::GetDownloadProgress(VEXANET_HANDLE handle, int* progress) {
  return download_kind_.load() == 1 ? lib_.GetDownloadJpgProgress(handle, progress)
                                    : lib_.GetDownloadProgress(handle, progress);
}

int CVexaDevice::DownloadSetName(VEXANET_HANDLE handle, const char* name) {
  // The table has no picture form of this export, so a JPEG download is refused.
  if (download_kind_.load() == 1) return -1;
  return lib_.DownloadSetName(handle, name);
}

int CVexaDevice::PlayFileByName(const char* name, int show, WindowId window, int jpeg,
                                VEXANET_HANDLE* handle) {
  play_kind_.store(jpeg != 0 ? 1 : 0);
  VEXANET_HANDLE h = handle_.load();
  if (jpeg != 0) {
    if (h != nullptr) return lib_.PlayJpgFile(h, name, window, handle);
    ExTexts ex = NarrowLogin();
    return lib_.PlayJpgFileEx(ex.address(), ex.port(), ex.user(), ex.password(), name, window,
                              handle);
  }
  if (h != nullptr) return lib_.PlayFileByName(h, name, show, window, handle);
  ExTexts ex = NarrowLogin();
  return lib_.PlayFileByNameEx(ex.address(), ex.port(), ex.user(), ex.password(), name, show,
                               window, handle);
}

int CVexaDevice::ClosePlayFile(VEXANET_HANDLE handle) {
  // As with downloads, the handle has to come from the latest PlayFileByName. Only closing differs
  // by kind; the other playback calls have one export each.
  return play_kind_.load() == 1 ? lib_.ClosePlayJpgFile(handle) : lib_.ClosePlayFile(handle);
}

int CVexaDevice::ControlPlayFile(VEXANET_HANDLE handle, int code, int in, int* out) {
  return lib_.ControlPlayFile(handle, code, in, out);
}

int CVexaDevice::PlayFileSetName(VEXANET_HANDLE handle, const char* name) {
  return lib_.PlayFileSetName(handle, name);
}

int CVexaDevice::SetPlayCallback(VEXANET_HANDLE handle, VEXANET_PLAYDATACALLBACK callback,
                                 std::uintptr_t user) {
  return lib_.SetPlayCallback(handle, callback, user);
}

int CVexaDevice::PlaySaveFile(VEXANET_HANDLE handle, const PlaySaveValues& values) {
  return lib_.PlaySaveFile(handle, values.type, values.path, values.callback, values.user);
}

int CVexaDevice::StopPlaySave(VEXANET_HANDLE handle) { return lib_.StopPlaySave(handle); }

int CVexaDevice::PlayCaptureImage(VEXANET_HANDLE handle, int type, int quality,
                                  const char* file) {
  return lib_.PlayCaptureImage(handle, type, quality, file);
}

int CVexaDevice::PlayFileSetMsgHWnd(VEXANET_HANDLE handle, u32 message, WindowId window) {
  return lib_.PlayFileSetMsgHWnd(handle, message, window);
}

int CVexaDevice::ShowSettingsSheet() {
  const WindowId sheet = host().ShowSettingsSheet(*this, SettingsSheet::kDeviceFamily,
                                                  unsaved_parameters.load() != 0);
  if (sheet == 0) return -1;
  settings_window = sheet;
  return 0;
}

int CVexaDevice::AttachConnection(VEXANET_HANDLE handle, const char* address, u16 port) {
  if (handle == nullptr) return -1;
  // A connection still held is given up first, since TakeHandle below overwrites handle_ and the
  // old value would be lost.
  if (IsOpen()) CloseHeld();
  SetAddress(vx::DecodeText(address != nullptr ? std::string_view(address) : std::string_view(),
                            vx::NarrowCodePage())
                 .value_or(std::u16string()),
             port);
  TakeHandle(handle);
  OnLoggedIn();
  // Requests that waited for the device's call are served now.
  if (HasConnectWork()) StartConnect(UserName(), Password());
  return 0;
}

int CVexaDevice::CloseFindFile(VEXANET_HANDLE handle) { return lib_.CloseFindFile(handle); }

int CVexaDevice::GetFindFileState(VEXANET_HANDLE handle, int* state) {
  return lib_.GetFindFileState(handle, state);
}

void CVexaDevice::OnFindFile(VEXANET_HANDLE search, const VEXANET_FINDDATETIME* when,
                             const VEXANET_FILEENTRY* entry, std::uintptr_t user) {
  if (when == nullptr || entry == nullptr) return;
  WithDevice(DeviceId(user), [&](CDevice& device) {
    auto* self = dynamic_cast<CVexaDevice*>(&device);
    if (self == nullptr) return;
    // The name field need not hold its terminator: it is read within its 64 bytes.
    char name[sizeof entry->path + 1] = {};
    // The buffer is one byte longer than the field and starts as zeros, so the copy ends in a zero
    // even when all 64 bytes are used.
    std::memcpy(name, entry->path, sizeof entry->path);
    // The date comes from the search record, channel and time from the name: /a/ch0003/10-20-30.x
    // gives channel 3 and 10:20:30.
    const FindRow row = ParseFindRow(std::string_view(name), when->year, when->month, when->day);
    self->find_rows_.Deliver(reinterpret_cast<std::uintptr_t>(search), row.channel, name,
                             entry->word0, entry->word4, row.start);
  });
}

int CVexaDevice::SearchDevices(const VexaNetBinding& lib, u32 value,
                               VEXANET_SEARCHCALLBACK callback, std::uintptr_t user) {
  return lib.SearchServers(value, 3, callback, user, nullptr);
}

int CVexaDevice::GetSearchStatus(const VexaNetBinding& lib, u32* status) {
  return lib.GetSearchStatus(status);
}

int CVexaDevice::TalkClose() {
  if (talk_ != nullptr) lib_.TalkClose(talk_);
  talk_ = nullptr;
  return 0;
}

int CVexaDevice::GetServerInfo(VEXANET_DEVICEINFO* info) {
  VEXANET_HANDLE h = handle_.load();
  if (h == nullptr) return -1;
  return lib_.GetServerInfo(h, info);
}

int CVexaDevice::PtzControl(int channel, u32 command, u32 value) {
  u32 record[2] = {command, value};
  return lib_.SetServerParam(handle_.load(), kParamPtz, channel, record, 8, 0);
}

int CVexaDevice::SetAlarmOutput(int output, int on) {
  // A shift by a negative count or by 32 and more is undefined, so only outputs 0 to 31 enter the
  // mask. Output 3 gives 1u << 3 = 8: on sets that bit, off ANDs with 0xFFFFFFF7. The atomic
  // operations keep a concurrent change to another bit. The command itself is sent for any output
  // number.
  if (output >= 0 && output < 32) {
    if (on != 0) alarm_outputs_.fetch_or(1u << output);
    else alarm_outputs_.fetch_and(~(1u << output));
  }
  u32 value = u32(on);
  return lib_.SetServerParam(handle_.load(), kParamAlarmOutput, output, &value, 4, 0);
}

int CVexaDevice::GetAlarmOutputMask(u32* mask) {
  if (mask != nullptr) *mask = alarm_outputs_.load();
  return 0;
}

int CVexaDevice::IsChannelOpen(int channel) {
  return ValidChannelIndex(channel, ChannelCount()) && streams_[channel].load() != nullptr;
}

int CVexaDevice::RequestSnapshot(int channel, int force) {
  if (!LoggedIn() || !ValidChannelIndex(channel, ChannelCount())) return -1;
  if (force == 0 && GetSnapshotPicture(channel) != nullptr) return 0;
  {
    // The braces end the lock before SetServerParam, so picture_lock is not held during a device
    // call. The flag goes up first because the picture comes as a message of its own, which may
    // arrive before that call returns.
    DeviceChannel& ch = Channel(channel);
    vx::MutexGuard guard(ch.picture_lock);
    ch.snapshot_wanted = true;
  }
  return SetServerParam(kParamSnapshot, channel, nullptr, 0) == 0 ? 1 : -1;
}

int CVexaDevice::GetDeviceKind() {
  if (!LoggedIn()) return -1;
  VEXANET_DEVICEINFO info{};
  info.size = sizeof info;
  // The result is not needed: the record starts as zeros, so a query that writes nothing leaves
  // device_type 0, which ends in the default and -1.
  GetServerInfo(&info);
  switch (info.device_type) {
    case 1: case 2: case 3: return 0;
    case 5: return 1;
    case 4: case 6: return 2;
    default: return -1;
  }
}

VEXANET_HANDLE CVexaDevice::GetHandle() { return handle_.load(); }

int CVexaDevice::GetDeviceDescription(void* buffer, int capacity, int* size) {
  if (!LoggedIn() || buffer == nullptr) return -1;
  const int count = ChannelCount();
  // 356 is the 256-byte device record plus the 100-byte network record; 80 is two 40-byte formats
  // per channel. Four channels need 356 + 320 = 676 bytes.
  const int needed = 356 + 80 * count;
  if (capacity < needed) return -1;
  auto* out = static_cast<u8*>(buffer);
  // The results of the queries below are not checked, so a part that could not be read stays zero
  // while the call still returns 0.
  std::memset(out, 0, size_t(needed));
  GetServerParam(kParamDevice, 0, out, 256);
  GetServerParam(kParamNetwork, 0, out + 256, 100);
  for (int n = 0; n < count; ++n) {
    // The third argument picks which of the channel's two formats is read. For channel 1 they land
    // at 356 + 80 = 436 and 396 + 80 = 476.
    lib_.GetAVInfoEx(handle_.load(), n, 0, reinterpret_cast<VEXA_AVFORMAT*>(out + 356 + 80 * n));
    lib_.GetAVInfoEx(handle_.load(), n, 1, reinterpret_cast<VEXA_AVFORMAT*>(out + 396 + 80 * n));
  }
  if (size != nullptr) *size = needed;
  return 0;
}

int CVexaDevice::DetachConnection() {
  OnLoginFailed();
  return 0;
}

u32 CVexaDevice::GetProbeLinkedChannels(int alarm_input) {
  if (!LoggedIn()) return 0;
  u8 record[196] = {};
  if (GetServerParam(kParamAlarmInput, alarm_input, record, sizeof record) != 0) return 0;
  u32 linked;
  std::memcpy(&linked, record + 8, 4);
  const int count = ChannelCount();
  // A shift by 32 would be undefined, so with 32 or more channels the mask is taken whole. With 4
  // channels, (1u << 4) - 1 = 15 keeps the lowest four bits.
  return count >= 32 ? linked : linked & ((1u << count) - 1);
}

void CVexaDevice::OnServerMessage(VEXANET_HANDLE, u32 code, u32 value, const void* data,
                                  u32 length, std::uintptr_t user) {
  WithDevice(DeviceId(user), [&](CDevice& device) {
    // The id may belong to a device of another class; the cast then gives null and the message is
    // dropped.
    if (auto* vexa = dynamic_cast<CVexaDevice*>(&device))
      vexa->HandleMessage(code, value, data, length);
  });
}

void CVexaDevice::OnStream(VEXANET_HANDLE, const VEXANET_PACKETHEADER* packet,
                           std::uintptr_t token) {
  if (packet == nullptr) return;
  WithChannel(token, [&](CDevice& device, int channel) {
    device.InputChannelPacket(packet, 0, device.Channel(channel));
  });
}

void CVexaDevice::HandleMessage(u32 code, u32 value, const void* data, u32 length) {
  switch (code) {
    case kMsgConnectionLost:
      ReportServerEvent(kEventConnectionLost, -1);
      unsaved_parameters.store(0);
      StartReconnect();
      break;
    case kMsgLinkLost:
      // The value names a channel; one outside the table is reported without a channel (it
      // overflowed the 1-based channel of the log).
      ReportServerEvent(kEventConnectionLost, value < u32(kMaxChannels) ? int(value) : -1);
      break;
    case kMsgDevice: {
      if (data == nullptr || length < 8) return;  // a sub-code and a number, at least
      u32 sub;
      u16 number;
      std::memcpy(&sub, data, 4);
      std::memcpy(&number, static_cast<const u8*>(data) + 4, 2);
      // An alarm input number is not a channel, so it is handled before the kMaxChannels and
      // alarm_watch tests; the channels it concerns come from GetProbeLinkedChannels.
      if (sub == 0x1003) {
        ReportChannelEvent(kEventAlarmInput, number, GetProbeLinkedChannels(number));
        return;
      }
      if (number >= kMaxChannels) return;
      // Sub-code 0x1002 with number 5 gives kEventMotion for channel 5, reported only while that
      // channel's alarm_watch is non-zero. A sub-code not listed gives 0 and reports nothing.
      int event = sub == 0x1001 ? kEventVideoLoss : sub == 0x1002 ? kEventMotion
                  : sub == 0x1004 ? kEventVideoCover : 0;
      if (event != 0 && Channel(number).alarm_watch.load() != 0)
        ReportChannelEvent(event, number, 0);
      break;
    }
    case kMsgSnapshot: {
      // The picture follows a 28-byte header. The length test keeps the unsigned subtraction below
      // from wrapping: a length of 20 would give 4294967288. A length of exactly 28 passes on a
      // size of 0.
      if (data == nullptr || length < 28 || value >= kMaxChannels) return;
      const u8* jpeg = static_cast<const u8*>(data) + 28;
      const u32 size = length - 28;  // never beyond the message
      SaveDeviceSnapshot(jpeg, size, int(value));
      break;
    }
    default:
      break;
  }
}

}  // namespace devices
