// The records of a .vxr file: its 140-byte header and its key-frame index. Public, because a
// remote file source reads them from a device's reply.
#pragma once

#include <cstddef>

#include "records/media_records.h"
#include "vx/types.h"

namespace vx {

#pragma pack(push, 1)

struct VxrHeader {
  char magic[4];          // "QVEX"
  u32 file_length;        // 140 + frames (+ index once closed)
  u16 year;               // local time of creation
  u8 month;
  u8 day;
  u16 hour;
  u8 minute;
  u8 second;
  u32 duration;           // ms, last - first
  u32 first_timestamp;    // first video frame; 0xFFFFFFFF while none
  u32 last_timestamp;     // last video frame
  u32 flags;              // kVxrFlag*
  u32 index_offset;       // 0 until closed
  AvFormat format;        // rates filled in on closing
  u8 zero[64];
};

struct VxrIndexHead {
  u32 marker;             // kVxrIndexMarker
  u32 count;
};

struct VxrIndexEntry {
  u32 timestamp;          // of a key frame
  u32 offset;             // of its FrameHead
};

#pragma pack(pop)

static_assert(sizeof(VxrHeader) == 140);
static_assert(offsetof(VxrHeader, magic) == 0);
static_assert(offsetof(VxrHeader, file_length) == 4);
static_assert(offsetof(VxrHeader, year) == 8);
static_assert(offsetof(VxrHeader, month) == 10);
static_assert(offsetof(VxrHeader, day) == 11);
static_assert(offsetof(VxrHeader, hour) == 12);
static_assert(offsetof(VxrHeader, minute) == 14);
static_assert(offsetof(VxrHeader, second) == 15);
static_assert(offsetof(VxrHeader, duration) == 16);
static_assert(offsetof(VxrHeader, first_timestamp) == 20);
static_assert(offsetof(VxrHeader, last_timestamp) == 24);
static_assert(offsetof(VxrHeader, flags) == 28);
static_assert(offsetof(VxrHeader, index_offset) == 32);
static_assert(offsetof(VxrHeader, format) == 36);
static_assert(offsetof(VxrHeader, zero) == 76);
static_assert(sizeof(VxrIndexHead) == 8);
static_assert(sizeof(VxrIndexEntry) == 8);

constexpr u32 kVxrFlagIndexed = 1;
constexpr u32 kVxrFlagVideo = 2;
constexpr u32 kVxrFlagAudio = 4;
constexpr u32 kVxrIndexMarker = 0xDDDDDDDDu;
// The largest part: every offset, the index included, must fit an i32.
constexpr u32 kVxrMaxLength = 0x7FFFFFFFu;

}  // namespace vx
