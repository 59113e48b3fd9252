// Login, the request list, and the connect and reconnect threads. Their locks are taken in the
// order device.h gives at CDevice.
#include <string.h>

#include <algorithm>

#include "devices/device.h"
#include "vx/bytes.h"
#include "vx/code_page.h"
#include "vx/designed_wait.h"

namespace devices {
namespace {

// A narrow copy of a text that is wiped when it goes.
class NarrowText {
 public:
  // When EncodeText returns no value the copy is an empty string, so c_str() is still a valid
  // argument for the login call.
  NarrowText(const std::u16string& text, int code_page, std::size_t max_bytes)
      : text_(vx::EncodeText(text, code_page, max_bytes).value_or(std::string())) {}
  ~NarrowText() { vx::Wipe(text_.data(), text_.size()); }
  // Without copies there is a single buffer for the destructor to wipe.
  NarrowText(const NarrowText&) = delete;
  NarrowText& operator=(const NarrowText&) = delete;
  const char* c_str() const { return text_.c_str(); }

 private:
  std::string text_;
};

// Code page 936 is Simplified Chinese (GBK). It is fixed for user name and password, while device
// name and address follow NarrowCodePage().
constexpr int kCredentialCodePage = 936;
// Between two relogins of a device that lost its connection.
constexpr vx::u32 kReconnectWaitMs = 5000;

}  // namespace

void CDevice::Post(WindowId window, u32 message, std::intptr_t lparam) {
  // Window 0 means that nobody is to be told. The device's id_ travels as wparam, so a window can
  // tell which device a message is about.
  if (window != 0) vx::PostWindowMessage(window, message, id_, lparam);
}

void CDevice::PostMain(u32 message, std::uintptr_t wparam, std::intptr_t lparam) {
  // Here wparam is the caller's choice: id_ for login states, a tree item for tree states.
  WindowId main = host_.MainWindow();
  if (main != 0) vx::PostWindowMessage(main, message, wparam, lparam);
}

void CDevice::PostToQueued(u32 message, std::intptr_t lparam, bool show_only) {
  // With show_only just the operation 0 requests are told, otherwise all but those of operation
  // -1. A window with two matching requests gets the message twice.
  vx::MutexGuard guard(request_lock_);
  for (const auto& r : requests_) {
    if (show_only ? r->operation == 0 : r->operation != -1) Post(r->window, message, lparam);
  }
}

void CDevice::PostTreeStates() {
  for (int i = 0; i < kMaxChannels; ++i) {
    if (const TreeItem item = channels_[i].tree_item.load(); item != 0)
      PostMain(kMsgTreeState, item, GetChannelState(i));
  }
}

// ---- Threads. ----

void CDevice::StartConnect(const std::u16string& user, const std::u16string& password) {
  // A start during a run only sets connect_again_, which ConnectAgain picks up when the passes
  // end. connect_running_ covers the reconnect thread too, so the two never work at the same time.
  vx::MutexGuard guard(thread_lock_);
  if (stop_.load()) return;
  if (connect_running_.load()) {
    connect_again_.store(true);
    return;
  }
  // Joining under thread_lock_ cannot deadlock: connect_running_ is cleared by ConnectAgain under
  // this same lock, and the old thread does not take the lock again after that.
  if (connect_thread_) connect_thread_->Join();
  {
    vx::MutexGuard texts(login_text_lock_);
    user_ = user;
    password_ = password;
  }
  // Marked running before the thread runs, so a second start cannot slip in between.
  connect_running_.store(true);
  connect_thread_ = std::make_unique<vx::Thread>();
  if (!connect_thread_->Start([this](vx::Thread&) { ConnectThread(); }))
    connect_running_.store(false);
}

void CDevice::StartReconnect() {
  CloseSettingsWindow();
  vx::MutexGuard guard(thread_lock_);
  if (connect_running_.load() || stop_.load()) return;
  if (reconnect_thread_) reconnect_thread_->Join();
  // Shared with StartConnect: a connect asked for from here on is noted in connect_again_ and
  // served at the end of ReconnectThread, whose last ConnectAgain call clears the flag.
  connect_running_.store(true);
  reconnect_thread_ = std::make_unique<vx::Thread>();
  if (!reconnect_thread_->Start([this](vx::Thread&) { ReconnectThread(); }))
    connect_running_.store(false);
}

void CDevice::StopThreads() {
  // Set before the wake events, so a woken thread already sees the stop. Both events are needed,
  // because the reconnect thread can also run ConnectPasses, which waits on connect_wake_.
  stop_.store(true);
  reconnect_wake_.Set();
  connect_wake_.Set();
  CancelLogin();
  std::unique_ptr<vx::Thread> reconnect, connect;
  {
    // The threads are moved out under the lock but joined without it, since each takes
    // thread_lock_ in ConnectAgain on its way out. No new one can start afterwards: both start
    // methods check stop_ under this lock.
    vx::MutexGuard guard(thread_lock_);
    reconnect = std::move(reconnect_thread_);
    connect = std::move(connect_thread_);
  }
  // Joined, never abandoned: every wait of both threads ends on the wake events, and a login
  // in flight was cancelled above.
  if (reconnect) reconnect->Join();
  if (connect) connect->Join();
  login_in_progress_.store(false);
}

// ---- Login. ----

// The login call with the texts the library takes: name and address narrow, user name and
// password in 936; the narrow copies are wiped after the call.
int CDevice::NarrowOpenServer(const std::u16string& user, const std::u16string& password) {
  // Copied under the text lock, which is released before the call, so a slow login does not block
  // others who need these texts.
  std::u16string address, device_name;
  u16 port;
  {
    vx::MutexGuard texts(login_text_lock_);
    device_name = name_;
    address = address_;
    port = port_;
  }
  NarrowText name(device_name, vx::NarrowCodePage(), 39);
  NarrowText host(address, vx::NarrowCodePage(), 63);
  NarrowText narrow_user(user, kCredentialCodePage, 39);
  NarrowText narrow_password(password, kCredentialCodePage, 39);
  return OpenServer(name.c_str(), host.c_str(), port, narrow_user.c_str(),
                    narrow_password.c_str());
}

// Returns 0 at once when the server is already open, and -1 for a reverse-connect device, which is
// not called from this side. Otherwise device_lock_ is held through the whole call and the outcome
// is reported as a server event. login_in_progress_ is set before the lock is taken, so it also
// covers the wait for it, and each way out clears it.
int CDevice::Login(const std::u16string& user, const std::u16string& password) {
  login_in_progress_.store(true);
  vx::MutexGuard guard(device_lock_);
  if (IsOpen()) {
    login_in_progress_.store(false);
    return 0;
  }
  if (reverse_connect_) {
    login_in_progress_.store(false);
    return -1;
  }
  {
    // Kept before the attempt, so these are the texts on record even when the login fails.
    vx::MutexGuard texts(login_text_lock_);
    user_ = user;
    password_ = password;
  }
  int result = NarrowOpenServer(user, password);
  if (result != 0) {
    ReportServerEvent(result == -13 ? kEventUserLimit
                      : result == -12 ? kEventLoginRefused
                                      : kEventLoginFailed,
                      -1);
  } else {
    MarkLoggedIn(true);
    ReportServerEvent(kEventLoggedIn, -1);
  }
  login_in_progress_.store(false);
  return result;
}

// Logs in again with the kept user name and password. Unlike Login it reports no server event
// itself and hands a failure to ReconnectThread, which posts the code and tries again. The local
// password copy is wiped on both outcomes.
int CDevice::Relogin() {
  login_in_progress_.store(true);
  vx::MutexGuard guard(device_lock_);
  std::u16string user = UserName(), password = Password();
  int result = NarrowOpenServer(user, password);
  vx::Wipe(password.data(), password.size() * sizeof(char16_t));
  if (result != 0) {
    login_in_progress_.store(false);
    return result;
  }
  MarkLoggedIn(false);
  login_in_progress_.store(false);
  return 0;
}

void CDevice::Logout() {
  vx::MutexGuard guard(device_lock_);
  // Talk is closed while the server connection is still open. logged_in_ is cleared even when
  // there was nothing to close.
  TalkClose();
  if (IsOpen()) CloseServer();
  logged_in_.store(false);
}

// ---- Requests. ----

void CDevice::PostChannelRequest(ChannelRequest request) {
  vx::MutexGuard guard(request_lock_);
  // Steering requests skip the duplicate check below: two equal commands are both sent, in the
  // order they came.
  if (IsSteeringRequest(request.operation)) {
    // The first waiting one may be on its way to the device: the next oldest makes room. A
    // newer command (a stop after a move) matters more than an older one.
    const auto steering = [](const auto& r) { return IsSteeringRequest(r->operation); };
    // With a limit of 3 and A, B, C waiting, a new D drops B and leaves A, C, D. The limit has to
    // be at least 2, or there would be no second entry to erase.
    if (std::size_t(std::count_if(requests_.begin(), requests_.end(), steering)) >= kMaxQueuedSteering) {
      auto first = std::find_if(requests_.begin(), requests_.end(), steering);
      requests_.erase(std::find_if(first + 1, requests_.end(), steering));
    }
    requests_.push_back(std::make_shared<ChannelRequest>(std::move(request)));
    return;
  }
  // A request already waiting is not queued twice. For operation -1 the operation alone decides;
  // for others channel and window must match too.
  for (const auto& r : requests_) {
    if (r->operation == request.operation &&
        (request.operation == -1 ||
         (r->channel == request.channel && r->window == request.window)))
      return;
  }
  // A window that already has a kind 0 display on this channel needs no second one. display_lock
  // is taken inside request_lock_ here, so no code may take them the other way round.
  if (request.operation == 0 && request.window != 0 &&
      ValidChannelIndex(request.channel, kMaxChannels)) {
    DeviceChannel& ch = channels_[request.channel];
    vx::MutexGuard display(ch.display_lock);
    for (const auto& d : ch.displays)
      if (d.kind == 0 && d.window == request.window) return;
  }
  auto owned = std::make_shared<ChannelRequest>(std::move(request));
  // Operation -1 asks only for the login, so it goes to the front, and ConnectPasses drops it once
  // the device is logged in.
  if (owned->operation == -1)
    requests_.insert(requests_.begin(), std::move(owned));
  else
    requests_.push_back(std::move(owned));
}

// Takes back a request whether or not it has been served. If it still waits, erasing it is enough:
// should ConnectPasses be adding its display at that moment, it finds the request gone and removes
// the display itself. If it was served, the window's display is looked up and removed, with
// neither lock held during the removal.
void CDevice::CancelChannelRequest(int operation, int channel, WindowId window) {
  {
    vx::MutexGuard guard(request_lock_);
    for (auto it = requests_.begin(); it != requests_.end(); ++it) {
      const ChannelRequest& r = **it;
      if (r.operation == operation &&
          (operation == -1 || (r.channel == channel && r.window == window))) {
        requests_.erase(it);
        return;
      }
    }
  }
  if (operation != 0 || !ValidChannelIndex(channel, ChannelCount())) return;
  DisplayId found = 0;
  {
    DeviceChannel& ch = channels_[channel];
    vx::MutexGuard display(ch.display_lock);
    for (const auto& d : ch.displays)
      if (d.kind == 0 && d.window == window) found = d.id;
  }
  if (found != 0) RemoveChannelDisplay(channel, found);
}

// Work is a queued request or a channel with pending recording reasons. After a stop there is
// none, which lets the passes end.
bool CDevice::HasConnectWork() {
  if (stop_.load()) return false;
  for (int i = 0; i < ChannelCount(); ++i)
    if (HasPendingReasons(channels_[i])) return true;
  vx::MutexGuard guard(request_lock_);
  return !requests_.empty();
}

std::size_t CDevice::QueuedRequests() {
  vx::MutexGuard guard(request_lock_);
  return requests_.size();
}

bool CDevice::QueuedSteering() {
  vx::MutexGuard guard(request_lock_);
  return std::any_of(requests_.begin(), requests_.end(),
                     [](const auto& r) { return IsSteeringRequest(r->operation); });
}

// Takes no lock itself: the caller must hold request_lock_, as for RemoveQueued. Requests are
// compared by address, so an equal one posted later does not count. The shared pointers from
// CopyQueue keep the object alive, so its address cannot be reused meanwhile.
bool CDevice::StillQueued(const ChannelRequest* request) {
  for (const auto& r : requests_)
    if (r.get() == request) return true;
  return false;
}

void CDevice::RemoveQueued(const ChannelRequest* request) {
  requests_.erase(std::remove_if(requests_.begin(), requests_.end(),
                                 [&](const auto& r) { return r.get() == request; }),
                  requests_.end());
}

std::vector<std::shared_ptr<ChannelRequest>> CDevice::CopyQueue() {
  // Copies the pointers, not the requests, so a pass can walk its list while others add to or
  // erase from the real one.
  vx::MutexGuard guard(request_lock_);
  return requests_;
}

// Called without request_lock_, as the device may take its time. Other operations are ignored.
void CDevice::RunSteering(const ChannelRequest& request) {
  if (request.operation == kRequestPtz)
    PtzControl(request.channel, request.command, request.value);
  else if (request.operation == kRequestAlarmOutput)
    SetAlarmOutput(request.channel, int(request.value));
}

// ---- The connect thread. ----

void CDevice::ConnectThread() {
  // The first round runs without asking; ConnectAgain then decides between another round and the
  // end of the thread.
  do ConnectPasses();
  while (ConnectAgain());
}

bool CDevice::ConnectAgain() {
  // Testing connect_again_ and clearing connect_running_ happen under one lock. StartConnect
  // therefore either sets its flag in time to be seen here or finds nothing running and starts a
  // new thread, so no request falls in between.
  vx::MutexGuard guard(thread_lock_);
  if (!stop_.load() && connect_again_.exchange(false)) return true;
  connect_running_.store(false);
  return false;
}

void CDevice::ConnectPasses() {
  vx::Clock& clock = host_.Clock();
  // The main window gets the success notice once per run, and only if the run began without a
  // login.
  const bool was_logged_in = logged_in_.load();
  bool notice_sent = false;
  for (;;) {
    if (Stopping()) break;
    int code = 0;
    if (!logged_in_.load()) {
      if (!HasConnectWork()) break;
      if (!reverse_connect_) {
        PostMain(kMsgLoginState, id_, -1);
        PostToQueued(kMsgLoginState, -1, false);
      }
      if (Stopping()) break;
      // A reverse-connect device is not called from here: the loop looks once a second whether
      // logged_in_ has been set elsewhere.
      if (reverse_connect_) {
        if (!clock.SleepUnless(1000, connect_wake_)) break;
        continue;
      }
      code = Login(UserName(), Password());
      if (Stopping()) break;
    }
    if (code == 0) {
      if (!notice_sent && !was_logged_in) {
        PostMain(kMsgLoginState, id_, 0);
        notice_sent = true;
      }
      if (const TreeItem item = server_item.load(); item != 0) PostMain(kMsgTreeState, item, 1);
      PostToQueued(kMsgLoginState, 0, false);
      bool leave = false;
      // Works through the queue as it was at this moment; requests posted during the pass wait for
      // the next one.
      for (const auto& request : CopyQueue()) {
        if (Stopping() || leave) break;
        std::unique_lock<vx::Mutex> lock(request_lock_);
        // It may have been cancelled, or pushed out by newer steering, since the queue was copied.
        if (!StillQueued(request.get())) continue;
        if (request->operation == -1) {
          RemoveQueued(request.get());
          continue;
        }
        if (IsSteeringRequest(request->operation)) {
          // Kept in the queue while it runs, so the device counts it as waiting work.
          const ChannelRequest copy = *request;
          lock.unlock();
          RunSteering(copy);
          lock.lock();
          RemoveQueued(request.get());
          continue;
        }
        const WindowId window = request->window;
        if (request->operation == 1) {
          Post(window, kMsgSnapshotState, -1);
          // The device's round trip (up to 10 s) and the pause run unlocked: flip, mirror and
          // new requests from the UI thread never wait for them.
          const int channel = request->channel;
          lock.unlock();
          int result = RequestSnapshot(channel, 0);
          if (Stopping()) break;
          lock.lock();
          // 0 finishes the request. Result 1 leaves it queued without telling the window, and
          // pauses half a second if other requests wait. Other results are shown as a failure, but
          // the request stays queued for the next pass as well.
          if (result == 0) {
            if (StillQueued(request.get())) RemoveQueued(request.get());
            Post(window, kMsgSnapshotState, 0);
            if (window != 0) vx::PostWindowMessage(window, kMsgDrawSnapshot, 0, 0);
          } else if (result == 1) {
            const bool others = requests_.size() > 1;
            lock.unlock();
            if (others && !clock.SleepUnless(500, connect_wake_)) leave = true;
          } else {
            Post(window, kMsgSnapshotState, 1);
          }
          continue;
        }
        Post(window, kMsgChannelState, -1);
        // Copied while the lock is held, because the long call below runs without it and the
        // request may be cancelled meanwhile.
        const ChannelRequest copy = *request;
        lock.unlock();
        DisplayId display = 0;
        int result = AddChannelDisplay(copy.channel, copy.transport, copy.operation,
                                       copy.packet_sink, copy.frame_sink, copy.user,
                                       copy.window, &display);
        if (Stopping()) break;
        lock.lock();
        // After a failure the request stays queued and is tried again on the next pass, though its
        // window has already been told.
        if (StillQueued(request.get())) {
          if (request->display) request->display->store(display);
          if (window != 0) Post(window, kMsgChannelState, result == 0 ? 0 : 1);
          // A served sink request leaves the queue as a window's does; kept, it would add
          // another display on every pass.
          if (result == 0) RemoveQueued(request.get());
        } else if (result == 0) {
          // Cancelled while it was added: take the display away again, outside the lock.
          lock.unlock();
          RemoveChannelDisplay(copy.channel, display);
        }
      }
      if (Stopping()) break;
      if (ChannelRecorder* recorder = host_.Recorder()) {
        for (int i = 0; i < ChannelCount(); ++i)
          if (HasPendingReasons(channels_[i])) recorder->StartChannelRecord(*this, i);
      }
      PostTreeStates();
    } else if (!reverse_connect_) {
      PostMain(kMsgLoginState, id_, code);
      // Only windows waiting for operation 0 hear of the failed login; snapshot and steering
      // requests just stay in the queue.
      PostToQueued(kMsgLoginState, code, true);
    }
    if (!HasConnectWork()) break;
    // Once logged in, an empty queue ends the run even if recording reasons are still pending;
    // they keep it going only while the login is missing.
    if (logged_in_.load() && QueuedRequests() == 0) break;
    // Steering that came during the pass goes now: a stop must not wait for the retry.
    if (logged_in_.load() && QueuedSteering()) continue;
    if (!clock.SleepUnless(2000, connect_wake_)) break;
  }
}

// ---- The reconnect thread. ----

void CDevice::AddConnectionWatcher(const void* key, ConnectionWatcher watcher) {
  vx::MutexGuard guard(watcher_lock_);
  // One watcher per key: adding again under the same key replaces the old one.
  for (auto& w : watchers_)
    if (w.first == key) {
      w.second = std::move(watcher);
      return;
    }
  watchers_.emplace_back(key, std::move(watcher));
}

void CDevice::RemoveConnectionWatcher(const void* key) {
  // The watchers are called under this lock, so once this returns the removed one is neither
  // running nor called again. For the same reason a watcher must not add or remove watchers
  // itself.
  vx::MutexGuard guard(watcher_lock_);
  std::erase_if(watchers_, [key](const auto& w) { return w.first == key; });
}

void CDevice::ReconnectThread() {
  vx::Clock& clock = host_.Clock();
  {
    vx::MutexGuard guard(watcher_lock_);
    for (const auto& w : watchers_) w.second(*this);
  }
  // Remembers which channels were open, since they are all suspended below and exactly these have
  // to be reopened.
  std::array<bool, kMaxChannels> was_open{};
  for (int i = 0; i < ChannelCount(); ++i) {
    DeviceChannel& ch = channels_[i];
    // record_lock comes before open_lock, and the failure path further down has to respect that
    // order as well.
    vx::MutexGuard record(ch.record_lock);
    vx::MutexGuard open(ch.open_lock);
    if (!IsChannelOpen(i)) continue;
    // Pending reasons are what later makes ConnectPasses hand a channel to the recorder.
    MarkPending(ch);
    StopRecord(i);
    was_open[i] = true;
    // The frame has to be captured before the channel is suspended.
    CaptureLastFrame(i);
    SuspendChannel(i);
    if (const TreeItem item = ch.tree_item.load(); item != 0) PostMain(kMsgTreeState, item, 0);
  }
  Logout();
  if (const TreeItem item = server_item.load(); item != 0) PostMain(kMsgTreeState, item, 0);
  bool notice_sent = false;
  while (!Stopping()) {
    int code = 0;
    if (!logged_in_.load()) {
      PostMain(kMsgLoginState, id_, -1);
      code = Relogin();
      if (code == 0 && !notice_sent) {
        PostMain(kMsgLoginState, id_, 0);
        notice_sent = true;
      }
    }
    for (int i = 0; code == 0 && i < ChannelCount() && !Stopping(); ++i) {
      if (!was_open[i]) continue;
      DeviceChannel& ch = channels_[i];
      std::unique_lock<vx::Mutex> open(ch.open_lock);
      // The windows are collected under display_lock and told after it is released; open_lock
      // stays held until the channel has been reopened.
      std::vector<WindowId> windows;
      {
        vx::MutexGuard display(ch.display_lock);
        for (const auto& d : ch.displays)
          if (d.kind == 0 && d.window != 0) windows.push_back(d.window);
      }
      for (WindowId w : windows) Post(w, kMsgChannelState, -1);
      int result = ReopenChannel(i);
      for (WindowId w : windows) Post(w, kMsgChannelState, result);
      if (result != 0) {
        // Released first, because the loop below takes the record_lock of other channels, which
        // must not be taken after an open_lock.
        open.unlock();
        // One failed channel undoes the whole round. If 0, 2 and 5 were open and 5 fails, 0 and 2
        // are suspended again and the device is logged out, so the next round starts with a new
        // login and tries all three.
        for (int j = 0; j < i; ++j) {
          if (!IsChannelOpen(j)) continue;
          vx::MutexGuard record(channels_[j].record_lock);
          MarkPending(channels_[j]);
          StopRecord(j);
          SuspendChannel(j);
        }
        Logout();
        // Ends the channel loop and becomes the code posted to the main window below.
        code = result;
      }
    }
    if (Stopping()) break;
    // Still logged in here means that each channel that had been open was reopened.
    if (logged_in_.load()) {
      PostMain(kMsgLoginState, id_, 0);
      if (const TreeItem item = server_item.load(); item != 0) PostMain(kMsgTreeState, item, 1);
      break;
    }
    PostMain(kMsgLoginState, id_, code);
    if (const TreeItem item = server_item.load(); item != 0) PostMain(kMsgTreeState, item, 0);
    // This wait ends on reconnect_wake_, not on the connect_wake_ used by ConnectPasses.
    if (!clock.SleepUnless(vx::DesignedWait(kReconnectWaitMs), reconnect_wake_)) break;
  }
  // Also reached after a stop, so the tree gets the channels' final states either way.
  PostTreeStates();
  // A connect asked for meanwhile runs its passes here, on this thread.
  while (ConnectAgain()) ConnectPasses();
}

}  // namespace devices
