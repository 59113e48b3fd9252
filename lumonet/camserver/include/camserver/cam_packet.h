// The head of every binary camera packet: control ("LU_O"), media ("LU_V") and search ("LU_I").
#pragma once

#include <cstddef>
#include <cstring>

#include "vx/types.h"

namespace lumo {

#pragma pack(push, 1)
struct CamPacketHeader {  // 23 bytes, little-endian
  char magic[4];
  vx::u16 op;
  vx::u8 reserved[9];   // sent as zero, not read
  vx::u32 length;       // payload bytes that follow
  vx::u32 length_copy;  // the same in control and media packets with a payload, else 0; not read
};
#pragma pack(pop)
static_assert(sizeof(CamPacketHeader) == 23);
static_assert(offsetof(CamPacketHeader, op) == 4);
static_assert(offsetof(CamPacketHeader, length) == 15);
static_assert(offsetof(CamPacketHeader, length_copy) == 19);

constexpr char kCamControlMagic[4] = {'L', 'U', '_', 'O'};
constexpr char kCamMediaMagic[4] = {'L', 'U', '_', 'V'};
constexpr char kCamSearchMagic[4] = {'L', 'U', '_', 'I'};

// Control opcodes.
enum CamControlOp : vx::u16 {
  kCamOpHello = 0,
  kCamOpVerify = 2,
  kCamOpStartVideo = 4,
  kCamOpVideoReply = 5,
  kCamOpStopVideo = 6,
  kCamOpVideoGo = 7,
  kCamOpStartAudio = 8,
  kCamOpAudioReply = 9,
  kCamOpStopAudio = 10,
  kCamOpStartTalk = 11,
  kCamOpTalkReply = 12,
  kCamOpStopTalk = 13,
  kCamOpPictureSize = 16,
  kCamOpPictureSizeReply = 17,
  kCamOpAlarm = 25,
  kCamOpKeepAlive = 255,
};

// Media opcodes ("LU_V").
enum CamMediaOp : vx::u16 {
  kCamMediaLogin = 0,   // out: u32 connection id (video or talk)
  kCamMediaVideo = 1,   // in: a JPEG picture
  kCamMediaAudio = 2,   // in: IMA ADPCM
  kCamMediaTalk = 3,    // out: a talk record
  kCamMediaKeepAlive = 255,
};

// Media payloads above this end the receive thread: no picture of the camera comes near it.
constexpr vx::u32 kCamMaxMediaPayload = 4 * 1024 * 1024;

// The video frame payload: u32 time in 10 ms units, u32 value for the callback, 1 byte not
// read, u32 JPEG length, then the JPEG.
constexpr vx::u32 kCamVideoHead = 13;
// Audio frames and talk records: u32 time, u32 sequence, u32 calendar seconds, u8 0, u32
// data length n, then n bytes.
#pragma pack(push, 1)
struct CamAudioHead {  // 17 bytes
  vx::u32 time;
  vx::u32 sequence;
  vx::u32 seconds;
  vx::u8 zero;
  vx::u32 length;
};
#pragma pack(pop)
static_assert(sizeof(CamAudioHead) == 17);
static_assert(offsetof(CamAudioHead, seconds) == 8);
static_assert(offsetof(CamAudioHead, zero) == 12);
static_assert(offsetof(CamAudioHead, length) == 13);

inline CamPacketHeader MakeCamHeader(const char (&magic)[4], vx::u16 op, vx::u32 length,
                                     bool copy_length = true) {
  CamPacketHeader h{};
  std::memcpy(h.magic, magic, 4);
  h.op = op;
  h.length = length;
  h.length_copy = copy_length ? length : 0;
  return h;
}

}  // namespace lumo
