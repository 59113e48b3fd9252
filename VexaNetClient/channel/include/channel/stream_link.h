// The records of a live stream link: the link head on the wire, the caller's open request, the
// recording state; the callbacks a link calls; what a link needs of the server it belongs to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "player/player.h"
#include "records/media_records.h"
#include "vx/time.h"
#include "vx/types.h"
#include "vx/window_registry.h"

namespace vx {

#pragma pack(push, 1)

// Precedes every stream packet on every transport: "QVEX", then the length of the
// StreamPacketHeader and data that follow.
struct StreamLinkHead {
  char magic[4];
  u32 length;
};

// A link's recording state, copied out by GetRecordInfo and shown to the record callback.
struct RecordInfo {
  u32 new_file;          // the record callback sets 1 to switch files
  char file_name[260];   // the current file; the callback writes the next name here
  SystemTime start_time; // local time the current file was begun
  u32 first_timestamp;   // ms of the first frame written; 0: none yet
  u32 bytes_written;     // frame data plus 16 per frame
  u32 duration;          // ms, last frame's timestamp minus the first
};

#pragma pack(pop)

static_assert(sizeof(StreamLinkHead) == 8);
static_assert(offsetof(StreamLinkHead, length) == 4);
static_assert(sizeof(RecordInfo) == 292);
static_assert(offsetof(RecordInfo, new_file) == 0);
static_assert(offsetof(RecordInfo, file_name) == 4);
static_assert(offsetof(RecordInfo, start_time) == 264);
static_assert(offsetof(RecordInfo, first_timestamp) == 280);
static_assert(offsetof(RecordInfo, bytes_written) == 284);
static_assert(offsetof(RecordInfo, duration) == 288);

// The caller's request of an open. In-process only: the window is pointer-sized, so the record
// is 40 bytes here (28 in the 32-bit layout, the fields in the same order).
struct ChannelOpenRequest {
  u32 size;
  u32 stream;         // 0 main, 1 sub
  u32 transport;      // kTransportTcp, kTransportUdp, kTransportMulticast
  WindowId window;    // for the link's own player (with view)
  u32 view;           // non-zero: the library shows the stream itself
  u32 buffer_count;   // minimum buffered frames of that player
  u32 flags;          // bit 0 the UDP request's value; bits 1-3 flip, mirror, enhancement
};
static_assert(offsetof(ChannelOpenRequest, stream) == 4);
static_assert(offsetof(ChannelOpenRequest, transport) == 8);
static_assert(offsetof(ChannelOpenRequest, window) == (sizeof(void*) == 8 ? 16 : 12));
static_assert(sizeof(void*) != 4 || sizeof(ChannelOpenRequest) == 28);

constexpr u32 kLinkMagic = 0x58455651;  // "QVEX" read as a little-endian u32
// Largest link length: a StreamPacketHeader and a full fragment.
constexpr u32 kMaxLinkLength = sizeof(StreamPacketHeader) + kFragmentSize;  // 1324
constexpr u32 kMaxLinkPacket = sizeof(StreamLinkHead) + kMaxLinkLength;     // 1332

// Writer kinds of StartRecord.
constexpr int kRecordAsf = 1;
constexpr int kRecordVxr = 2;

// (channel handle, StreamPacketHeader and its data, user value). The packet lives for the call.
using StreamCallback = void (*)(void* channel, const StreamPacketHeader* packet,
                                std::uintptr_t user);
// (channel handle, the link's RecordInfo, head of the frame that begins, user value); non-zero
// ends the recording.
using RecordCallback = int (*)(void* channel, RecordInfo* info, const FrameHead* head,
                               std::uintptr_t user);

// The view settings a link keeps for its player, whether or not one exists; a new player is
// made from them. Those of a display take only the main display's values.
struct ChannelViewSettings {
  WindowId window = 0;
  bool view = false;
  u32 buffer_count = 0;
  u32 buffer_max = 100;
  bool vertical_flip = false;
  bool horizontal_mirror = false;
  bool enhance = false;
  bool audio = false;
  u32 volume = 10000;
  bool use_rect = false;
  ScreenRect rect{};
  DisplayDrawCallback draw = nullptr;  // the main display's
  std::uintptr_t draw_user = 0;
  PlayerYuvCallback yuv = nullptr;
  std::uintptr_t yuv_user = 0;
};

// What a link needs of the device connection it belongs to.
class ChannelHost {
 public:
  virtual ~ChannelHost() = default;
  virtual u32 DeviceAddress() const = 0;   // network byte order
  virtual u16 CommandPort() const = 0;
  virtual u16 LocalPort() const = 0;       // 0: any
  virtual u32 LoginId() const = 0;
  virtual u32 ChannelCount() const = 0;
  // The device's multicast group (network byte order) and data port; false without one.
  virtual bool MulticastGroup(u32* group, u16* data_port) const = 0;
  virtual AvFormat ChannelFormat(u32 channel, u32 stream) const = 0;
  virtual void SetChannelFormat(u32 channel, u32 stream, const AvFormat& format) = 0;
  // A whole command on the command connection: what the send gave (20 + length when whole).
  virtual int SendCommand(u32 command, const void* payload, u32 length, u32 value) = 0;
  virtual void PostServerMessage(u32 code, const void* data, u32 length, u32 value) = 0;
  // Relay clients of the listening service get every packet of the channel; nothing here
  // until that service exists.
  virtual void RelayPacket(u32 channel, const StreamLinkHead* packet, u32 length) {}
  virtual void DropRelayChannels(u32 channel) {}
  // The engine build the link's own player is made with (the library's profile); null when the
  // library shows no streams itself.
  virtual const EngineProfile* PlayerProfile() const { return nullptr; }
  // Whether a packet head must start with "QVEX"; otherwise only its length is checked.
  virtual bool LinkMagicChecked() const { return true; }
};

}  // namespace vx
