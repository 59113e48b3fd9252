// The device object's data, its base operations, close and destruction.
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "devices/device.h"
#include "client_base/lang_file.h"
#include "vx/code_page.h"

namespace devices {
namespace {

// Holds the state every device shares and the default bodies of its operations. The constructor
// takes an id and makes the device reachable for callbacks; the destructor ends that first, then
// stops the threads and empties the channels. A login sizes the channel table through
// MarkLoggedIn, and Close takes the channels down one by one before the server connection. Login
// text is guarded by login_text_lock_, a channel's displays and record reasons by its
// display_lock, its stored pictures by its picture_lock. Events pass through ReportServerEvent or
// ReportChannelEvent to the host's log and, for some codes, to the mail queue.
std::atomic<DeviceId> g_next_device{1};

}  // namespace

void RegisterDevice(CDevice* device);  // the callbacks' registry (fanout.cpp)

CDevice::CDevice(DeviceHost& host, std::u16string name, std::u16string address, u16 port,
                 bool reverse_connect, int type)
    : host_(host),
      id_(g_next_device.fetch_add(1)),
      name_(std::move(name)),
      address_(std::move(address)),
      port_(port),
      reverse_connect_(reverse_connect),
      type_(type) {
  for (int i = 0; i < kMaxChannels; ++i) channels_[i].number = i;
  // Last in the body: once registered, the device can be found by id, so its id and channel
  // numbers must be set by then.
  RegisterDevice(this);
}

CDevice::~CDevice() {
  // Must come first: it waits for running callbacks and lets no new one in, so none can touch the
  // channels emptied below.
  Retire();
  stop_.store(true);
  StopThreads();  // a subclass that forgot still leaves no thread running on a dead object
  {
    vx::MutexGuard guard(request_lock_);
    requests_.clear();
  }
  for (auto& ch : channels_) {
    DropSinks(ch);
    vx::MutexGuard guard(ch.display_lock);
    ch.displays.clear();
    vx::MutexGuard pictures(ch.picture_lock);
    ch.snapshot.reset();
    ch.last_frame.reset();
  }
  CloseSettingsWindow();
}

std::u16string CDevice::Name() const {
  vx::MutexGuard guard(login_text_lock_);
  return name_;
}

// Assigning into the caller's string lets repeated calls reuse its storage, where Name() builds a
// new string each time.
void CDevice::CopyName(std::u16string& out) const {
  vx::MutexGuard guard(login_text_lock_);
  out.assign(name_);
}

void CDevice::SetName(const std::u16string& name) {
  vx::MutexGuard guard(login_text_lock_);
  name_ = name;
}

std::u16string CDevice::UserName() {
  vx::MutexGuard guard(login_text_lock_);
  return user_;
}

std::u16string CDevice::Password() {
  vx::MutexGuard guard(login_text_lock_);
  return password_;
}

// ---- Base bodies. ----

int CDevice::SetChannelAudio(int, int) { return 0; }

int CDevice::SetChannelDrawCallback(int channel, DisplayId display,
                                    VEXAPLAYER_DRAWCALLBACK callback, std::uintptr_t user) {
  if (!ValidChannelIndex(channel, ChannelCount())) return -1;
  DeviceChannel& ch = channels_[channel];
  vx::MutexGuard guard(ch.display_lock);
  // The player exists only while a window display needs it. Holding display_lock keeps it from
  // being detached between this test and the library call.
  if (ch.player == nullptr) return -1;
  for (auto& d : ch.displays) {
    if (d.id == display && d.kind == 0)
      return VEXAPLAYER_SetDrawCallBack(ch.player, callback, user, d.player_display);
  }
  return -1;
}

int CDevice::SetLogin(const std::u16string& user, const std::u16string& password) {
  bool changed;
  {
    vx::MutexGuard guard(login_text_lock_);
    // Compared and stored under one lock, so two callers setting the same new login cannot both
    // see a change. The lock ends with the block, and StartReconnect runs without it.
    changed = user != user_ || password != password_;
    user_ = user;
    password_ = password;
  }
  if (changed && LoggedIn()) StartReconnect();
  return 0;
}

int CDevice::SetAddress(const std::u16string& address, u16 port) {
  bool changed;
  {
    vx::MutexGuard guard(login_text_lock_);
    changed = address != address_ || port != port_;
    address_ = address;
    port_ = port;
  }
  // An address set before login is only stored; nothing is reconnected for it.
  if (changed && LoggedIn()) StartReconnect();
  return 0;
}

// The base device has no file transfer: it answers 0 here and fails the three calls below with -1,
// leaving their output arguments untouched.
int CDevice::HasFileTransfer() { return 0; }
int CDevice::StartFileTransfer(const char*, const char*, VEXANET_HANDLE*) { return -1; }
int CDevice::GetFileTransferProgress(VEXANET_HANDLE, int*) { return -1; }
int CDevice::StopFileTransfer(VEXANET_HANDLE) { return -1; }
u32 CDevice::GetProbeLinkedChannels(int) { return 0; }
void CDevice::StartAudio(int) {}
void CDevice::StopAudio(int) {}

void CDevice::OnLoggedIn() {
  MarkLoggedIn(true);
  ReportServerEvent(kEventLoggedIn, -1);
  // Cleared last, so whoever sees the login no longer in progress also finds logged_in_ and the
  // channel count already set.
  login_in_progress_.store(false);
}

void CDevice::OnLoginFailed() {
  ReportServerEvent(kEventLoginFailed, -1);
  login_in_progress_.store(false);
}

// The channel table sized from the device's information; the device counts as logged in.
void CDevice::MarkLoggedIn(bool set_prerecord) {
  VEXANET_DEVICEINFO info{};
  info.size = sizeof info;
  GetServerInfo(&info);
  // The minimum is taken as u32, before the conversion to int: a count of 0xFFFFFFFF becomes
  // kMaxChannels, whereas converted first it would be -1 and clamp to 0.
  SizeChannels(int(std::min<u32>(info.channel_count, kMaxChannels)), set_prerecord);
  logged_in_.store(true);
}

void CDevice::SizeChannels(int count, bool set_prerecord) {
  (void)set_prerecord;  // the pre-record window belongs to the recorder
  channel_count_.store(std::clamp(count, 0, kMaxChannels));
}

// ---- Close. ----

void CDevice::Close() {
  // Before device_lock_ is taken: waiting for a thread with the lock held would hang if that
  // thread wanted the lock.
  StopThreads();
  vx::MutexGuard guard(device_lock_);
  TalkClose();
  for (int i = 0; i < ChannelCount(); ++i) {
    StopRecord(i);
    CloseChannel(i);
    DeviceChannel& ch = channels_[i];
    VEXAPLAYER_HANDLE player = nullptr;
    {
      vx::MutexGuard open(ch.open_lock);
      vx::MutexGuard display(ch.display_lock);
      ch.displays.clear();
      player = ch.player;
      // Cleared under display_lock, which the input paths hold while feeding the player, so no
      // packet reaches it once this block ends. The local copy is released further down, outside
      // the lock.
      ch.player = nullptr;
      ch.window_displays = 0;
      ch.ResetDataTime(0);
    }
    DropSinks(ch);
    if (player != nullptr) {
      // The picture callback is taken off before the instance goes.
      VEXAPLAYER_SetYUVCallBack(player, nullptr, 0);
      VEXAPLAYER_ReleaseInstance(player);
    }
  }
  CloseServer();
  ReportServerEvent(kEventLoggedOut, -1);
  logged_in_.store(false);
}

void CDevice::CloseHeld() {
  Close();
  connect_wake_.Reset();
  reconnect_wake_.Reset();
  // Only after Close has ended the threads; cleared earlier, a thread still running could miss its
  // order to stop. With the wakes reset too, the device can be started again.
  stop_.store(false);
}

void CDevice::CloseSettingsWindow() {
  if (host_.SettingsDevice() != this) return;
  // The message is posted, not sent, so this does not wait for the window to close.
  if (settings_window != 0) vx::PostWindowMessage(settings_window, kWmSysCommand, kScClose, 0);
  settings_window = 0;
}


// Returns 0 for a bad or closed channel, 1 for open without a record reason, then 2 manual, 3
// alarm, 4 schedule. The first match wins: with alarm and schedule both set the answer is 3.
int CDevice::GetChannelState(int channel) {
  if (!ValidChannelIndex(channel, ChannelCount()) || !IsChannelOpen(channel)) return 0;
  const DeviceChannel::Reasons reasons = RecordReasons(channel);
  if (reasons.manual) return 2;
  if (reasons.alarm) return 3;
  if (reasons.schedule) return 4;
  return 1;
}

DeviceChannel::Reasons CDevice::RecordReasons(int channel) {
  if (!ValidChannelIndex(channel, ChannelCount())) return {};
  DeviceChannel& ch = channels_[channel];
  vx::MutexGuard guard(ch.display_lock);
  return ch.current;
}

// The result shares ownership of the buffer, so it stays valid after the channel drops or replaces
// its snapshot. The index is checked against kMaxChannels, not the current count.
Picture CDevice::GetSnapshotPicture(int channel) {
  if (channel < 0 || channel >= kMaxChannels) return nullptr;
  vx::MutexGuard guard(channels_[channel].picture_lock);
  return channels_[channel].snapshot;
}

Picture CDevice::GetLastFramePicture(int channel) {
  if (channel < 0 || channel >= kMaxChannels) return nullptr;
  vx::MutexGuard guard(channels_[channel].picture_lock);
  return channels_[channel].last_frame;
}

// The index is not checked here, so callers pass a valid one. The reasons are cleared too; a
// caller that wants them back later runs MarkPending first.
void CDevice::StopRecord(int channel) {
  DeviceChannel& ch = channels_[channel];
  if (ChannelRecorder* recorder = host_.Recorder()) recorder->StopChannelRecord(*this, channel);
  vx::MutexGuard guard(ch.display_lock);  // the receive thread reads the flag under it
  ch.current = {};
  ch.recording = false;
}

void CDevice::CaptureLastFrame(int channel) {
  DeviceChannel& ch = channels_[channel];
  VEXAPLAYER_HANDLE player;
  u32 generation;
  {
    vx::MutexGuard guard(ch.display_lock);
    player = ch.player;
    // Read together with the player. OnChannelPicture compares it with the current generation and
    // drops the still once a newer player delivers a picture.
    generation = ch.player_generation.load();
  }
  const u32 now = host_.Clock().Now();
  std::shared_ptr<std::vector<u8>> picture;
  if (player != nullptr && (picture = PicturePool::Instance().Alloc())) {
    picture->resize(kPictureCapacity);  // within the buffer's reserved capacity
    // In: the room in the buffer. Out: the bytes written, to which the buffer is then cut.
    u32 size = kPictureCapacity;
    if (VEXAPLAYER_CaptureImage(player, 1, 80, picture->data(), &size) == 0 &&
        size <= kPictureCapacity)
      picture->resize(size);
    else
      picture.reset();
  }
  vx::MutexGuard guard(ch.picture_lock);
  // Set even when the capture failed; in that case the earlier picture and its generation stay.
  ch.last_frame_time = now;
  if (picture) {
    ch.last_frame = std::move(picture);
    ch.last_frame_generation = generation;
  }
}

// Adds to the pending reasons and clears none, so repeated calls gather them.
void CDevice::MarkPending(DeviceChannel& ch) {
  vx::MutexGuard guard(ch.display_lock);
  ch.pending.manual |= ch.current.manual;
  ch.pending.schedule |= ch.current.schedule;
  ch.pending.alarm |= ch.current.alarm;
}

bool CDevice::HasPendingReasons(DeviceChannel& ch) {
  vx::MutexGuard guard(ch.display_lock);
  return ch.pending.Any();
}

// ---- Events. ----

void CDevice::QueueMail(int event, int channel, u32 bit) {
  if (!host_.Settings().send_email) return;
  auto set = host_.FindDeviceEmailSet(vx::WideToUtf8(device_id_text));
  if (!set || (set->event_bits & bit) == 0) return;
  AlarmMailRecord record{};
  auto put = [](char16_t* field, std::size_t n, const std::u16string& text) {
    // At most n - 1 units are copied; the zeroed record supplies the terminator.
    std::size_t len = vx::CharBoundary(text, std::min(text.size(), n - 1));
    std::copy_n(text.data(), len, field);
  };
  put(record.smtp_server, 32, set->server);
  put(record.smtp_user, 32, set->user);
  std::copy(set->protected_password.begin(), set->protected_password.end(),
            record.smtp_password);
  put(record.sender, 32, set->sender);
  put(record.recipient, 32, set->recipient);
  put(record.copy, 32, set->copy);
  put(record.subject, 100, set->title);
  put(record.body, 100, BuildEventText(event, channel));
  record.smtp_port = 25;
  std::copy(set->password_nonce.begin(), set->password_nonce.end(), record.password_nonce);
  std::copy(set->password_tag.begin(), set->password_tag.end(), record.password_tag);
  record.mail_mode = set->mail_mode;
  record.mail_port = set->port;
  record.event_minute = host_.NowMinutes();
  host_.QueueAlarmMail(record);
}

void CDevice::ReportServerEvent(int event, int channel) {
  // These events share mail bit 8; the channel events 10 to 12 use bits 1, 2 and 4, so one
  // event_bits mask covers both kinds.
  if (event == 2 || event == 3 || event == 4 || event == 6 || event == 14 || event == 21)
    QueueMail(event, channel, 8u);
  // The log counts channels from 1: channel 0 is written as 1, and 0 stands for the device itself.
  host_.WriteLog(3, event, Name(), channel < 0 ? 0 : channel + 1, 0);
}

void CDevice::ReportChannelEvent(int event, int channel, u32 value) {
  // Event 10 gives bit 1, event 11 bit 2 and event 12 bit 4.
  if (event >= 10 && event <= 12) QueueMail(event, channel, 1u << (event - 10));
  host_.WriteLog(2, event, Name(), channel + 1, value);
}

std::u16string CDevice::BuildEventText(int event, int channel) {
  std::u16string text;
  std::u16string address;
  u16 port;
  {
    // Name, address and port are copied in one hold of the lock, so the text never mixes an old
    // address with a new port.
    vx::MutexGuard guard(login_text_lock_);
    text = name_;
    address = address_;
    port = port_;
  }
  text += u"(" + address + u":" + vx::Utf8ToWide(std::to_string(port)) + u")";
  if (channel != -1) {
    std::u16string word = vx::ui::GetLangText(251);
    if (word.empty()) word = u"Channel";
    char digits[16];
    snprintf(digits, sizeof digits, "%02d", channel + 1);
    text += u" " + word + vx::Utf8ToWide(digits);
  }
  text += host_.GetEventText(event);
  // Leaves room for the terminator in the 100-unit mail body. For channel 4 the text is the name,
  // then (address:port), the channel word with 05, and the event text.
  if (text.size() > 99) text.resize(vx::CharBoundary(text, 99));
  return text;
}

std::u16string SdkErrorText(int code) {
  struct Row {
    int code;
    u32 id;
    const char16_t* text;
  };
  static const Row kRows[] = {
      {-1, 441, u"General error!"},          {-2, 442, u"Invalid parameter!"},
      {-3, 442, u"Invalid parameter!"},      {-4, 443, u"Allocate memory error!"},
      {-5, 443, u"Allocate memory error!"},  {-7, 439, u"Connect error!"},
      {-8, 439, u"Connect error!"},          {-9, 444, u"Send data error!"},
      {-10, 453, u"Receive data error!"},    {-11, 445, u"Insufficient privileges"},
      {-12, 446, u"User or password error!"}, {-13, 447, u"The logined user is full!"},
      {-14, 449, u"Not logined!"},           {-15, 448, u"The disk is not exists!"},
      {-16, 450, u"The server is updateing!"}, {-17, 451, u"The logo size is invalid!"},
      {-18, 452, u"Open file error!"},
  };
  // The answer for a code without a row, such as -6. The language file's text is preferred; the
  // built-in English serves when it has none.
  u32 id = 440;
  const char16_t* fallback = u"Unknown error!";
  for (const Row& row : kRows) {
    if (row.code == code) {
      id = row.id;
      fallback = row.text;
    }
  }
  std::u16string text = vx::ui::GetLangText(id);
  return text.empty() ? std::u16string(fallback) : text;
}

}  // namespace devices
