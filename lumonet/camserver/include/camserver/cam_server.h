// CCamServer: one logged-in camera behind a handle of LUMONET_OpenServer. It owns the control
// connection ("LU_O": hello, verify, keep-alives, requests and their replies, alarm notices),
// the queue that hands camera events to the caller's message callback, and the CGI client.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "camcgi/cam_cgi.h"
#include "camcgi/timeouts.h"
#include "camserver/cam_packet.h"
#include "protocol/login.h"
#include "records/media_records.h"
#include "socket/socket_base.h"
#include "vx/clock.h"
#include "vx/event.h"
#include "vx/mutex.h"
#include "vx/sound.h"
#include "vx/thread.h"

namespace lumo {

class CCamChannel;
struct CamOpenRequest;

// Messages to the caller.
constexpr vx::u32 kCamMsgConnectionLost = 0x7000;
constexpr vx::u32 kCamMsgAlarm = 0x7001;  // data: {u32 kind, 0, 0}

// Results of the login and the requests.
constexpr int kCamSocketError = -7;
constexpr int kCamSendFailed = -9;
constexpr int kCamNoReply = -10;
constexpr int kCamRefused = -12;
constexpr int kCamUserLimit = -13;
constexpr int kCamNoThread = -5;

// Control payloads above this end the link: no control packet carries more.
constexpr vx::u32 kCamMaxControlPayload = 64 * 1024;

// What a camera streams until it says otherwise: Motion JPEG 640 x 480, IMA ADPCM mono 8000 Hz.
vx::AvFormat CamDefaultFormat();

// (camera handle, code, value, data, length, user value), on the message thread.
using CamMsgCallback = void (*)(void* camera, vx::u32 code, vx::u32 value, void* data,
                                vx::u32 length, void* user);

// Lock order of a camera and its channel (cam_channel.h): a lock is only taken while holding
// locks that come before it here.
//   CCamServer::open_mutex_     an open of video or talk, whole
//   CCamServer::request_mutex_  one control request and its reply
//   CCamChannel::lock_          the player and the stream callbacks (they run under it)
//   CCamChannel::server_mutex_  the channel's way back to its server
//   CCamServer::channel_mutex_, state_mutex_, CCamChannel::format_mutex_, talk_mutex_: leaves
//   queue_mutex_, callback_mutex_: each alone; the message callback runs under neither
// A channel that ends lets go of server_mutex_ before it asks its server to forget it.
class CCamServer : public vx::CSocketBase {
 public:
  CCamServer(const char* name, const char* address, vx::u16 port,
             vx::Clock& clock = vx::SystemClock(), const Timeouts& timeouts = {});
  ~CCamServer() override;

  // The handle the callbacks receive.
  void SetHandle(void* handle) { handle_ = handle; }

  int LogonServer(const char* user, const char* password);
  void Disconnect();

  void GetServerInfo(vx::DeviceInfo* info) const;
  void GetAvFormat(vx::AvFormat* format) const;
  void SetPictureSize(vx::u32 width, vx::u32 height);
  void SetMsgCallback(CamMsgCallback callback, void* user);
  // Null before a login and after the close.
  std::shared_ptr<CCamCgi> Cgi() const;
  bool OnMessageThread() const { return msg_thread_.IsCurrent(); }

  // The request/reply pattern: op with one payload byte, then up to the designed wait for its
  // reply. 0, kCamSendFailed, kCamNoReply, kCamUserLimit or -1.
  int StartVideo();    // op 4, reply 5
  int ConnectAudio();  // op 8, reply 9
  int StartTalk();     // op 11, reply 12
  // Op 10; kCamSendFailed when not sent whole, else 0.
  int DisconnectAudio();
  vx::u32 video_id() const { return video_id_; }
  vx::u32 audio_id() const { return audio_id_; }
  vx::u32 talk_id() const { return talk_id_; }

  // A ready control packet; -1 when the control connection is closed, or when the camera did
  // not take it within the reply time (the connection then ends).
  int SendRaw(const void* packet, std::size_t length);
  const Timeouts& timeouts() const { return timeouts_; }

  // Video of channel 0 on the camera's one media channel (made and connected when there is
  // none): -2 another channel, the request's result, kCamSocketError when the media connection
  // fails, or the channel's. After a failure once the camera started streaming it is told to
  // stop (op 6, and op 10 when its audio was started too).
  int OpenChannel(int channel, const CamOpenRequest& request, std::shared_ptr<CCamChannel>* out);
  // Talk on the same channel: the request's result, kCamSocketError or the channel's; after a
  // failure once the camera accepted, op 13.
  int TalkOpen(bool capture, bool playback, std::shared_ptr<CCamChannel>* out);
  std::shared_ptr<CCamChannel> Channel() const;
  // The channel calls this when both video and talk are closed.
  void ReleaseChannel(const CCamChannel* channel);
  // The backend of the channel's player and talk output (tests pass a fake one); before a
  // channel opens.
  void UseSoundBackend(vx::SoundBackend& sound) { sound_ = &sound; }

  // Runs the control and message threads on an already connected control socket (for tests of
  // the control thread on a socket pair).
  bool AdoptControlSocketForTesting(int fd);
  // Test-only hook: the send buffer of media connections made from now on (0: the system's).
  // A small one makes a camera that never reads stall the channel's own replies at once,
  // whatever loopback TCP does with the camera's segments.
  void SetMediaSendBufferForTesting(int bytes) { media_send_buffer_ = bytes; }

 private:
  struct Message {
    vx::u32 code;
    vx::u32 value;
    std::vector<vx::u8> data;
  };

  int SendHello();
  int Verify(const char* user, const char* password);
  bool StartThreads();
  void StopThreads();
  int QueryPictureSize();
  int SendPacket(vx::u16 op, const void* payload, vx::u32 length);
  // The channel there is, or a new one connected to the camera (created set).
  int ChannelForOpen(std::shared_ptr<CCamChannel>* channel, bool* created);
  void DropChannel();
  int Request(vx::u16 op, vx::u8 payload, vx::Event& reply);
  // One control packet before limit ms (already scaled) have passed since start; payload keeps
  // at most keep bytes, the rest is read and dropped. 0, or kCamNoReply.
  int ReadPacketWithin(vx::u32 start, vx::u32 limit, CamPacketHeader* header,
                       std::vector<vx::u8>* payload, std::size_t keep);
  // The same on fd, the wait ending when stop is set.
  int ReadPacketWithin(int fd, const vx::Event& stop, vx::u32 start, vx::u32 limit,
                       CamPacketHeader* header, std::vector<vx::u8>* payload, std::size_t keep);

  void ControlThread(vx::Thread& self);
  void MessageThread(vx::Thread& self);
  void HandleReply(vx::u16 op, const vx::u8* payload, vx::u32 length);
  void SendKeepAlive();
  void QueueMessage(vx::u32 code, const vx::u8* data, vx::u32 length);
  void ReportLoss();

  vx::Clock& clock_;
  Timeouts timeouts_;
  void* handle_ = nullptr;
  char name_[36] = {};
  char camera_id_[16] = {};
  vx::u32 camera_value_ = 0;
  vx::u32 address_ = 0;
  vx::u16 port_ = 0;
  std::atomic<int> media_send_buffer_{0};

  std::atomic<int> ctl_fd_{-1};
  vx::Event closing_{vx::Event::Reset::Manual};
  vx::Mutex request_mutex_;  // one request at a time: they share the last result
  std::atomic<vx::u32> video_id_{0}, audio_id_{0}, talk_id_{0};
  vx::Event video_reply_, audio_reply_, talk_reply_;
  std::atomic<int> last_result_{0};

  vx::Thread ctl_thread_;
  std::atomic<vx::u32> last_keepalive_{0};
  std::atomic<bool> loss_reported_{false};

  vx::Thread msg_thread_;
  vx::Mutex queue_mutex_;
  // The following field is protected by queue_mutex_.
  std::deque<Message> queue_;
  vx::Event queue_wake_;
  vx::Mutex callback_mutex_;
  // The following fields are protected by callback_mutex_.
  CamMsgCallback callback_ = nullptr;
  void* callback_user_ = nullptr;

  // Opens of video and talk, one at a time; the channel pointer has a lock of its own, which
  // the channel takes when it ends.
  vx::Mutex open_mutex_;
  mutable vx::Mutex channel_mutex_;
  // The following field is protected by channel_mutex_.
  std::shared_ptr<CCamChannel> channel_;
  vx::SoundBackend* sound_ = &vx::DefaultSoundBackend();

  mutable vx::Mutex state_mutex_;
  // The following fields are protected by state_mutex_.
  vx::AvFormat format_{};
  std::shared_ptr<CCamCgi> cgi_;
};

}  // namespace lumo
