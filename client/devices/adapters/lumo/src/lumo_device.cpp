/*
 * Drives one camera through a table of library functions bound at run time. Requests go out
 * through lib_ with the handle that OpenServer stores and CloseServer clears, or with a stream
 * that OpenChannel stores per channel. The library answers through static callbacks that carry a
 * device id or a channel token instead of a pointer; WithDevice and WithChannel turn these back
 * into an object. Pictures and sound get a frame head of the device family and go on to
 * InputChannelFrame, while messages become events or a reconnect.
 */
#include "devices/lumo_device.h"

#include <cstdio>
#include <string_view>
#include <vector>
#include <cstring>

#include "devices/camera_family.h"
#include "devices/export_binding.h"
#include "vx/code_page.h"
#include "vx/file.h"

namespace devices {

// This one list makes both the table of names and the binding code, which keeps them in step. A
// new member of LumoNetBinding must be added here too, or its slot stays null and
// BindLumoNetClient does not notice.
#define LUMONET_BINDING(X)                                                                   \
  X(OpenServer) X(CloseServer) X(SetMsgCallback) X(GetServerInfo) X(GetAVInfoEx)            \
  X(GetServerParam) X(SetServerParam) X(OpenChannel) X(SetStreamCallback) X(CloseChannel)   \
  X(StartAudio) X(StopAudio) X(TalkOpen) X(TalkClose) X(UpgradeDevice) X(BackupServerParam) \
  X(RestoreServerParam) X(SearchDevices) X(GetWifiScanResult)

#define LUMONET_NAME(member) "LUMONET_" #member,
const char* const kLumoNetBindingNames[] = {LUMONET_BINDING(LUMONET_NAME)};
#undef LUMONET_NAME
const int kLumoNetBindingCount = int(sizeof kLumoNetBindingNames / sizeof *kLumoNetBindingNames);

const LumoNetBinding* BindLumoNetClient(const char* path) {
  static LumoNetBinding binding;
  // The lambda runs once, on the first call, and its result is kept. A later call with another
  // path gets the same table, and a first failure is not tried again.
  static const LumoNetBinding* bound = [&]() -> const LumoNetBinding* {
    void* lib = OpenAdapterLibrary(path);
    if (lib == nullptr) return nullptr;
    bool ok = true;
// BindExport stands to the left of &&, so it still runs for the remaining members after one export
// was missing.
#define LUMONET_BIND(member) ok = BindExport(lib, binding.member, "LUMONET_", #member) && ok;
    LUMONET_BINDING(LUMONET_BIND)
#undef LUMONET_BIND
    return ok ? &binding : nullptr;
  }();
  return bound;
}

namespace {

// Ids and tokens travel through the library's void* user values as plain numbers; they are not
// addresses to follow.
void* AsUser(std::uintptr_t value) { return reinterpret_cast<void*>(value); }
std::uintptr_t FromUser(void* user) { return reinterpret_cast<std::uintptr_t>(user); }

// OnSearch is static and receives just the caller's user value, so the callback itself is kept
// here. Being atomic, it can be replaced while another thread reads it.
std::atomic<VEXANET_SEARCHCALLBACK> g_search_callback{nullptr};

// A text field of a block read within its bytes, put into a field of the same size with its
// terminator.
void CopyText(u8* to, const u8* from, std::size_t field) {
  // One byte is kept back for the terminator: a 16-byte field without one yields 15 characters.
  // The memset then clears the rest, so no old bytes remain behind the text. The field size must
  // be at least 1.
  const std::size_t n = strnlen(reinterpret_cast<const char*>(from), field - 1);
  std::memcpy(to, from, n);
  std::memset(to + n, 0, field - n);
}

}  // namespace

// The final 3 is the type that the device reports. The binding is held by reference and must
// outlive the device.
CLumoDevice::CLumoDevice(const LumoNetBinding& binding, DeviceHost& host, std::u16string name,
                         std::u16string address, u16 port, bool reverse_connect)
    : CDevice(host, std::move(name), std::move(address), port, reverse_connect, 3),
      lib_(binding) {}

// The closing is done here and not left to the base destructor, because by then virtual calls
// would no longer reach this class's overrides.
CLumoDevice::~CLumoDevice() {
  StopThreads();
  if (handle_.load() != nullptr) Close();
  Retire();
}

int CLumoDevice::IsOpen() { return handle_.load() != nullptr ? 1 : 0; }

int CLumoDevice::OpenServer(const char* name, const char* address, u16 port, const char* user,
                            const char* password) {
  // The camera library cannot cancel a connect: a stop waits for the library's time-out.
  LUMONET_HANDLE handle = nullptr;
  const int result = lib_.OpenServer(name, address, port, user, password, &handle);
  if (result != 0) return result;
  // The handle is stored before the callback is registered, so a message that arrives at once
  // already finds the device open. After a failed connect handle_ is left as it was.
  handle_.store(handle);
  lib_.SetMsgCallback(handle, &CLumoDevice::OnServerMessage, AsUser(Id()));
  return 0;
}

int CLumoDevice::CloseServer() {
  // Taking and clearing the handle is one step, so of two threads closing together one gets it and
  // the other returns 0. Methods called from here on already see a closed server.
  LUMONET_HANDLE handle = handle_.exchange(nullptr);
  if (handle == nullptr) return 0;
  return lib_.CloseServer(handle);
}

LUMONET_HANDLE CLumoDevice::Stream(int channel) const {
  // An index outside the table gives null just like a closed channel, so callers need a single
  // test.
  return channel >= 0 && channel < kMaxChannels ? streams_[channel].load() : nullptr;
}

int CLumoDevice::OpenChannel(int channel, int) {
  if (channel < 0 || channel >= kMaxChannels) return -1;
  LUMONET_CHANNELREQUEST request{};
  request.size = 28;
  // Audio switched on by SetChannelAudio while the channel was closed takes effect through this
  // request.
  request.audio = u32(audio_[channel].load());
  LUMONET_HANDLE stream = nullptr;
  const int result = lib_.OpenChannel(handle_.load(), channel, &request, &stream);
  if (result != 0) return result;
  streams_[channel].store(stream);
  // One token serves both callbacks, so OnVideo and OnAudio find the same device and channel.
  void* token = AsUser(ChannelToken(channel));
  lib_.SetStreamCallback(stream, &CLumoDevice::OnVideo, token, &CLumoDevice::OnAudio, token);
  return 0;
}

int CLumoDevice::CloseChannel(int channel) {
  if (channel < 0 || channel >= kMaxChannels) return 0;
  // The exchange keeps two callers from closing the same stream twice; a channel that is already
  // closed counts as success.
  LUMONET_HANDLE stream = streams_[channel].exchange(nullptr);
  if (stream == nullptr) return 0;
  return lib_.CloseChannel(stream);
}

int CLumoDevice::GetAVInfoEx(int channel, VEXA_AVFORMAT* format) {
  if (!ValidChannelIndex(channel, ChannelCount())) return -1;
  return lib_.GetAVInfoEx(handle_.load(), channel, format);
}

// The camera has one channel: parameters are always asked of channel 0.
int CLumoDevice::GetServerParam(u32 code, int, void* buffer, int size) {
  // The handle is read once into a local variable, so the null test and the call use the same
  // value even if CloseServer clears handle_ in between.
  LUMONET_HANDLE h = handle_.load();
  if (h == nullptr) return -1;
  return lib_.GetServerParam(h, code, 0, buffer, size);
}

int CLumoDevice::SetServerParam(u32 code, int, const void* buffer, int size) {
  LUMONET_HANDLE h = handle_.load();
  if (h == nullptr) return -1;
  return lib_.SetServerParam(h, code, 0, const_cast<void*>(buffer), size);
}

int CLumoDevice::UpdateServer(int kind, const char* file, VEXANET_UPGRADECALLBACK callback,
                              std::uintptr_t user) {
  LUMONET_HANDLE h = handle_.load();
  if (h == nullptr) return -1;
  {
    // The caller's data are stored before the library starts, so the first progress notice finds
    // them. The block ends before UpgradeDevice because OnUpgrade takes the same lock and would
    // block if the notice came on this thread.
    vx::MutexGuard guard(upgrade_lock_);
    std::string path = file != nullptr ? file : "";
    // Progress records show the name without its folder: "/tmp/fw.bin" becomes "fw.bin". Both
    // kinds of slash count as separators.
    const std::size_t slash = path.find_last_of("/\\");
    upgrade_file_ = slash == std::string::npos ? path : path.substr(slash + 1);
    if (upgrade_file_.size() > 260) upgrade_file_.resize(260);
    upgrade_callback_ = callback;
    upgrade_user_ = user;
  }
  return lib_.UpgradeDevice(h, u32(kind), file, &CLumoDevice::OnUpgrade, AsUser(Id()));
}

int CLumoDevice::TalkOpen() {
  // A talk session still open is closed first, since talk_ has room for one handle and the old one
  // would be lost.
  if (talk_ != nullptr) TalkClose();
  LUMONET_HANDLE talk = nullptr;
  const int result = lib_.TalkOpen(handle_.load(), 1, 1, &talk);
  if (result == 0) talk_ = talk;
  return result;
}

int CLumoDevice::TalkClose() {
  if (talk_ != nullptr) lib_.TalkClose(talk_);
  talk_ = nullptr;
  return 0;
}

int CLumoDevice::GetServerInfo(VEXANET_DEVICEINFO* info) {
  LUMONET_HANDLE h = handle_.load();
  if (h == nullptr) return -1;
  return lib_.GetServerInfo(h, info);
}

int CLumoDevice::PtzControl(int, u32 command, u32 value) {
  // The device interface's number is translated through the camera table: command 8 is sent as 28,
  // and a command without a counterpart, such as 22 or 40, is sent as 0. The value goes along
  // unchanged.
  u32 record[2] = {CameraPtzCommand(command), value};
  return lib_.SetServerParam(handle_.load(), kCamParamCommand, 0, record, 8);
}

int CLumoDevice::SetAlarmOutput(int, int on) {
  // The output number is ignored; on and off are two separate commands with an unused value word.
  u32 record[2] = {on != 0 ? kCamAlarmOutputOn : kCamAlarmOutputOff, 0};
  return lib_.SetServerParam(handle_.load(), kCamParamCommand, 0, record, 8);
}

int CLumoDevice::ShowSettingsSheet() {
  // The camera sheet starts unchanged, whatever the device's flag.
  const WindowId sheet = host().ShowSettingsSheet(*this, SettingsSheet::kCamera, false);
  if (sheet == 0) return -1;
  settings_window = sheet;
  return 0;
}

int CLumoDevice::IsChannelOpen(int channel) {
  return ValidChannelIndex(channel, ChannelCount()) && Stream(channel) != nullptr;
}

int CLumoDevice::RequestSnapshot(int channel, int force) {
  // The camera has no snapshot request: the channel keeps the next picture asked for.
  if (!LoggedIn() || !ValidChannelIndex(channel, ChannelCount())) return -1;
  // The result 0 means a picture is already held and 1 that the next one is awaited. A nonzero
  // force asks for a new picture even when one is held.
  if (force == 0 && GetSnapshotPicture(channel) != nullptr) return 0;
  DeviceChannel& ch = Channel(channel);
  vx::MutexGuard guard(ch.picture_lock);
  ch.snapshot_wanted = true;
  return 1;
}

int CLumoDevice::GetDeviceDescription(void* buffer, int capacity, int* size) {
  // The block is the device part from 0, the network part of 100 bytes from 256, and two 40-byte
  // formats at 356 and 396, which ends at 436.
  constexpr int kSize = 436;
  if (!LoggedIn() || buffer == nullptr || capacity < kSize) return -1;
  auto* out = static_cast<u8*>(buffer);
  // The block starts as zeros because the result of the request is not checked. If nothing is
  // written into it, the texts below come out empty, the port 0 and the dhcp word 1.
  std::vector<u8> all(CamAllParamsLayout::kSize, 0);
  GetServerParam(CamAllParamsLayout::kCode, 0, all.data(), int(all.size()));
  VEXANET_DEVICEINFO info{};
  info.size = sizeof info;
  GetServerInfo(&info);
  // The code below reads info by byte offset, so a change in the size of either structure has to
  // stop the build.
  static_assert(sizeof(VEXANET_DEVICEINFO) == 156 && sizeof(VEXA_AVFORMAT) == 40);
  const auto* di = reinterpret_cast<const u8*>(&info);

  // Device block: the name, the identifier text and five words; the rest is left as it is.
  std::string name =
      vx::EncodeText(Name(), vx::NarrowCodePage(), 31).value_or(std::string());
  // Clearing the whole field first puts a terminator behind a name of up to 31 bytes, and leaves
  // the field empty when the name could not be encoded.
  std::memset(out, 0, 32);
  std::memcpy(out, name.data(), name.size());
  CopyText(out + 32, di + 72, 48);
  // The target offset comes first: word(84, 120) copies four bytes from offset 120 of info to
  // offset 84 of the output. Copying bytes puts no alignment demand on the caller's buffer.
  auto word = [&](int to, int from) { std::memcpy(out + to, di + from, 4); };
  word(84, 120);
  word(96, 132);
  word(100, 136);
  word(104, 140);
  word(108, 32);

  // Network block, from where the camera library fills the all-parameters block.
  u8* net = out + 256;
  std::memset(net, 0, 100);
  const u8* address = all.data() + CamAllParamsLayout::kAddress;
  // The length is bounded by the field, since an address that fills all 16 bytes has no
  // terminator.
  const std::size_t address_length = strnlen(reinterpret_cast<const char*>(address), 16);
  const u32 dhcp =
      address_length == 0 ||
              std::string_view(reinterpret_cast<const char*>(address), address_length) == "0.0.0.0"
          ? 1
          : 0;
  // The four texts that follow are 16 bytes each, at 4, 20, 36 and 52, so they end at 68 and stay
  // clear of the port at 84.
  std::memcpy(net, &dhcp, 4);
  CopyText(net + 4, address, CamAllParamsLayout::kText);
  CopyText(net + 20, all.data() + CamAllParamsLayout::kMask, CamAllParamsLayout::kText);
  CopyText(net + 36, all.data() + CamAllParamsLayout::kGateway, CamAllParamsLayout::kText);
  CopyText(net + 52, all.data() + CamAllParamsLayout::kDns, CamAllParamsLayout::kText);
  u32 port_word;
  std::memcpy(&port_word, all.data() + CamAllParamsLayout::kPort, 4);
  // The high half of the word is dropped: 0x00011F90 gives 0x1F90, which is port 8080.
  const u16 port = u16(port_word & 0xFFFF);
  std::memcpy(net + 84, &port, 2);

  // One stream: the same format twice.
  VEXA_AVFORMAT format{};
  lib_.GetAVInfoEx(handle_.load(), 0, &format);
  std::memcpy(out + 356, &format, 40);
  std::memcpy(out + 396, &format, 40);
  if (size != nullptr) *size = kSize;
  return 0;
}

int CLumoDevice::BackupServerParam(const char* file, int) {
  LUMONET_HANDLE h = handle_.load();
  if (h == nullptr) return -1;
  const u8* data = nullptr;
  u32 length = 0;
  // The guard is held until the file is written, because data points into memory of the library
  // that the next backup may replace.
  vx::MutexGuard backing_up(backup_lock_);
  const int result = lib_.BackupServerParam(h, &data, &length);
  // Without a file name the backup is still made and its result returned, but nothing is written.
  // A failed write gives -18.
  if (result != 0 || file == nullptr) return result;
  // The parameters hold the device's accounts: only the owner reads the backup.
  return vx::WriteFileAtomic(file, data, length, 0600) ? 0 : -18;
}

int CLumoDevice::RestoreServerParam(const char* file) {
  LUMONET_HANDLE h = handle_.load();
  if (h == nullptr) return -1;
  return lib_.RestoreServerParam(h, file);
}

int CLumoDevice::GetWifiScanResult(const WifiScanRow& row) {
  LUMONET_HANDLE h = handle_.load();
  if (h == nullptr) return -1;
  // The lambda captures nothing, so it can be passed as a plain function pointer; the caller's row
  // travels in the user value. Null texts become empty strings, so row can use them without a
  // test.
  auto each = [](LUMONET_HANDLE, const char* bssid, const char* ssid, uint32_t mode, uint32_t security,
                 void* user) {
    const auto& r = *static_cast<const WifiScanRow*>(user);
    if (r) r(bssid != nullptr ? bssid : "", ssid != nullptr ? ssid : "", mode, security);
  };
  return lib_.GetWifiScanResult(h, each, const_cast<WifiScanRow*>(&row));
}

int CLumoDevice::SetChannelAudio(int channel, int on) {
  if (channel < 0 || channel >= kMaxChannels) return -1;
  const int flag = on != 0 ? 1 : 0;
  // The exchange returns the previous setting, so asking twice for the same state starts or stops
  // the stream once. The flag is kept for a closed channel as well, where OpenChannel picks it up.
  if (audio_[channel].exchange(flag) == flag) return 0;
  if (Stream(channel) != nullptr) {
    if (flag != 0) StartAudio(channel);
    else StopAudio(channel);
  }
  return 0;
}

void CLumoDevice::StartAudio(int channel) {
  if (LUMONET_HANDLE stream = Stream(channel)) lib_.StartAudio(stream);
}

void CLumoDevice::StopAudio(int channel) {
  if (LUMONET_HANDLE stream = Stream(channel)) lib_.StopAudio(stream);
}

int CLumoDevice::SearchDevices(const LumoNetBinding& lib, u32 interval,
                               VEXANET_SEARCHCALLBACK callback, std::uintptr_t user) {
  // The callback is set before the search begins, so the first answer already finds it. A second
  // search replaces it for answers still coming in from the first.
  g_search_callback.store(callback);
  return lib.SearchDevices(interval, 3, &CLumoDevice::OnSearch, AsUser(user), nullptr);
}

void CLumoDevice::OnSearch(const char* id, const char* name, const char* ip, const char* mask,
                           const char* gateway, const char* dns, const u8*, const u8*, u32 port,
                           u32 address_mode, void* user) {
  VEXANET_SEARCHCALLBACK callback = g_search_callback.load();
  if (callback == nullptr) return;
  static const u8 kNoMac[6] = {};
  // The family's callback takes the name before the id, the reverse of the arguments here. The
  // port fills two places, the hardware address is passed as six zero bytes, and just the low byte
  // of address_mode goes on, so 0x0101 arrives as 1.
  callback(0, name, id, ip, kNoMac, port, port, mask, gateway, "0.0.0.0", dns, 0, 1,
           address_mode & 0xFF, FromUser(user));
}

void CLumoDevice::OnServerMessage(LUMONET_HANDLE, u32 code, u32 value, void* data, u32 length,
                                  void* user) {
  WithDevice(DeviceId(FromUser(user)), [&](CDevice& device) {
    // The id may belong to a device of another adapter, so the class is checked before the message
    // is handled.
    if (auto* camera = dynamic_cast<CLumoDevice*>(&device))
      camera->HandleMessage(code, value, data, length);
  });
}

// For an alarm, value is the channel and data holds the kind. A lost connection is reported first,
// then the mark for unsaved parameters is cleared, and the reconnect starts last. Other codes are
// ignored.
void CLumoDevice::HandleMessage(u32 code, u32 value, const void* data, u32 length) {
  if (code == kCamMsgConnectionLost) {
    ReportServerEvent(kEventConnectionLost, -1);
    unsaved_parameters.store(0);
    StartReconnect();
  } else if (code == kCamMsgAlarm) {
    ReportCameraAlarm(*this, value, data, length);
  }
}

void CLumoDevice::OnVideo(LUMONET_HANDLE, const u8* jpeg, u32 length, u32 timestamp, u32 extra,
                          u32 width, u32 height, void* token) {
  // The frame head stores the length as a signed 32-bit number, so a larger one would turn
  // negative.
  if (jpeg == nullptr || length > 0x7FFFFFFFu) return;
  VEXANET_FRAMEHEAD head{};
  head.timestamp = timestamp;
  head.video_length = int32_t(length);
  // A size that does not fit 16 bits is given as 0 instead of being cut: 66176 would otherwise
  // pass for a width of 640.
  head.width = u16(width > 0xFFFF ? 0 : width);
  head.height = u16(height > 0xFFFF ? 0 : height);
  // Each Motion JPEG picture is complete in itself, so decoding can start at any of them.
  head.key_frame = 1;
  head.codec = 1;  // Motion JPEG
  WithChannel(FromUser(token), [&](CDevice& device, int channel) {
    device.InputChannelFrame(channel, &head, jpeg, extra, device.Channel(channel));
  });
}

void CLumoDevice::OnAudio(LUMONET_HANDLE, const u8* data, u32 length, u32 timestamp,
                          void* token) {
  if (data == nullptr || length > 0xFFFF) return;  // the head holds 16 bits of audio length
  // The video length stays 0 from the initialisation, so this head describes sound alone.
  VEXANET_FRAMEHEAD head{};
  head.timestamp = timestamp;
  head.audio_length = u16(length);
  head.key_frame = 1;
  head.codec = 1;
  WithChannel(FromUser(token), [&](CDevice& device, int channel) {
    device.InputChannelFrame(channel, &head, data, 0, device.Channel(channel));
  });
}

void CLumoDevice::OnUpgrade(LUMONET_HANDLE camera, const LUMONET_UPGRADEPROGRESS* notice,
                            void* user) {
  if (notice == nullptr) return;
  WithDevice(DeviceId(FromUser(user)), [&](CDevice& device) {
    auto* self = dynamic_cast<CLumoDevice*>(&device);
    if (self == nullptr) return;
    VEXANET_UPGRADECALLBACK callback;
    std::uintptr_t caller_user;
    std::string file;
    {
      // The fields are copied out together, so a new upgrade started meanwhile cannot mix its
      // callback with the old user value. With the lock released again, the caller's callback may
      // itself call UpdateServer.
      vx::MutexGuard guard(self->upgrade_lock_);
      callback = self->upgrade_callback_;
      caller_user = self->upgrade_user_;
      file = self->upgrade_file_;
    }
    if (callback == nullptr) return;
    // The device family's record: sending, the file, the percent twice, the result.
    VEXANET_UPGRADEPROGRESS record{};
    record.phase = 1;
    // The item points into the local copy of the name, so the caller can use it just until its
    // callback returns.
    record.item = file.c_str();
    record.item_percent = notice->percent;
    record.total_percent = notice->percent;
    record.result = notice->result;
    callback(camera, &record, caller_user);
  });
}

}  // namespace devices
