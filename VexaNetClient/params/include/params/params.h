// Device parameters over command 0x8501: the sub-header, the one pending request of a server,
// the check before a video set, and the three blocks the library prepares itself (the logo
// picture, the PTZ protocol file, the disk partition request).
//
// Lock order of a pending request: request_mutex_ (held over a whole request and its wait),
// then mutex_ (the answer's hand-over, which the receive thread takes alone and the waiter
// waits on); nothing is taken under mutex_.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "protocol/packet.h"
#include "vx/mutex.h"
#include "vx/types.h"

namespace vx {

// Parameter types the library itself knows; the get type of a pair is the set type + 1.
constexpr u32 kParamVideoStandard = 0x10002;  // 4 bytes: 0 PAL, 1 NTSC (get)
constexpr u32 kParamVideoSet = 0x10009;
constexpr u32 kParamLogo = 0x1002C;
constexpr u32 kParamNetworkBlock = 0x10066;
constexpr u32 kParamDeviceBlock = 0x1007A;
constexpr u32 kParamPtzFile = 0x1011C;
constexpr u32 kParamPtzControl = 0x10122;     // never answered
constexpr u32 kParamSearch = 0x1012D;
constexpr u32 kParamConfigure = 0x1012E;
constexpr u32 kParamPartition = 0x4EEE;

constexpr u32 kParamWaitMs = 10000;

#pragma pack(push, 1)

struct ParamSubHeader {
  u32 data_length;  // the block's length that follows (0 in a get)
  u32 type;
  u32 channel;      // in a reply: the result, 0 done
  u32 value;
  bool operator==(const ParamSubHeader&) const = default;
};

struct LogoHead {
  u32 show;          // non-zero: a picture follows
  u8 settings[12];
  u32 width;
  u32 height;
  u32 pixel_length;  // width x height x 3, 0 without a picture
};

struct PtzFileHead {
  char name[32];     // file name with extension, at most 31 characters
  u32 size;          // the file's size in bytes
};

struct PartitionRequest {
  u8 bytes[16];      // the device's; passed through
};

#pragma pack(pop)

static_assert(sizeof(ParamSubHeader) == 16);
static_assert(offsetof(ParamSubHeader, type) == 4);
static_assert(offsetof(ParamSubHeader, channel) == 8);
static_assert(offsetof(ParamSubHeader, value) == 12);
static_assert(sizeof(LogoHead) == 28);
static_assert(offsetof(LogoHead, width) == 16);
static_assert(offsetof(LogoHead, height) == 20);
static_assert(offsetof(LogoHead, pixel_length) == 24);
static_assert(sizeof(PtzFileHead) == 36);
static_assert(offsetof(PtzFileHead, size) == 32);
static_assert(sizeof(PartitionRequest) == 16);

// The pending parameter request of one server. One request runs at a time: a second caller
// waits for the first to end. What the command thread copies into a caller's buffer is copied
// under the same lock that ends the wait, so a reply that comes after its caller gave up finds
// nothing pending and is dropped.
class ParamRequests {
 public:
  // Sends a get and waits up to timeout_ms (scaled for tests) for its reply. Without request
  // data the header value is the buffer size; with it, value. The device's result (0 or -1),
  // ERR_POINTER (null buffer with a size), ERR_NOMEM, ERR_SEND or ERR_NO_REPLY. copied (may be
  // null) receives the bytes copied on 0.
  // A caller that gives cancel stops waiting (ERR_NO_REPLY) once it is set and WakeWaiters runs.
  int Get(PacketSink& sink, u32 type, u32 channel, void* buffer, u32 size, const void* request,
          u32 request_length, u32* copied, u32 timeout_ms, u32 value,
          const std::atomic<bool>* cancel = nullptr);
  // Sends a set and waits for its reply (not for kParamPtzControl): 0, -1, ERR_PARAM (null
  // block with a length), ERR_NOMEM, ERR_SEND or ERR_NO_REPLY.
  int Set(PacketSink& sink, u32 type, u32 channel, const void* block, u32 length, u32 timeout_ms,
          u32 value);

  // From the command thread: a whole 0x8501 payload. True when it answered the pending request.
  bool OnReply(const u8* payload, u32 length);
  // The server lost or closed its connection: a waiting request ends with -1.
  void Release();
  // Lets a waiting request look at its cancel flag again.
  void WakeWaiters();

 private:
  enum class Mode { kNone, kGet, kSet };
  int Wait(u32 timeout_ms, u32* copied, const std::atomic<bool>* cancel = nullptr);
  void Clear();

  Mutex request_mutex_;  // one request at a time (recursive: a set may read first)
  std::mutex mutex_;
  // The following fields are protected by mutex_.
  std::condition_variable answered_;
  Mode mode_ = Mode::kNone;
  u32 type_ = 0;
  u8* buffer_ = nullptr;
  u32 size_ = 0;
  bool done_ = false;
  int result_ = 0;
  u32 copied_ = 0;
};

// The check before a set of kParamVideoSet: a block of at least 36 bytes; with +0 = 0 a rate
// at +20 of 16000 .. 8192000; unless the device type is 4 or 6, frames per second (+16) below 26
// on PAL and below 31 on NTSC. read_standard reads the video standard (0 when it fails).
// 0, or ERR_PARAM.
using ReadVideoStandard = int (*)(void* context, u32* standard);
int CheckVideoBlock(const void* block, u32 length, u32 device_type, ReadVideoStandard read_standard,
                    void* context);

// The logo block as sent for the caller's block (28-byte head, then a BMP file): with no
// picture only the head; else the picture brought to sides that are multiples of 16 (at most
// 10000 pixels) as 24-bit blue, green, red rows from the top. 0, ERR_PARAM (a short head, no "BM",
// a file-size field other than what follows the head, a BMP that cannot be read),
// ERR_BITMAP_SIZE or ERR_NOMEM.
int PrepareLogoBlock(const void* block, u32 length, std::vector<u8>& out);

// The PTZ protocol file block of the file at path: name, size, the contents read as text (CR LF
// as LF), the rest of the size zero. 0, or ERR_PARAM when it cannot be read, is empty or does not
// fit one packet.
int BuildPtzFileBlock(const std::string& path, std::vector<u8>& out);

}  // namespace vx
