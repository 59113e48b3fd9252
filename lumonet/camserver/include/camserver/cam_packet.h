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
