// The three records that carry every picture and sound block through the suite, and the
// engine's in-memory frame block. Wire and file layouts: little-endian, packed, exact.
#pragma once

#include <cstddef>

#include "vx/fourcc.h"
#include "vx/types.h"

namespace vx {


constexpr u32 kFourCC_HISI = MakeFourCC('H', 'I', 'S', 'I');
constexpr u32 kFourCC_MJPG = MakeFourCC('M', 'J', 'P', 'G');
constexpr u32 kFourCC_XVID = MakeFourCC('X', 'V', 'I', 'D');
constexpr u32 kFourCC_DIVX = MakeFourCC('D', 'I', 'V', 'X');
constexpr u32 kFourCC_DX50 = MakeFourCC('D', 'X', '5', '0');
constexpr u32 kFourCC_MP4V = MakeFourCC('M', 'P', '4', 'V');
constexpr u32 kFourCC_MP4X = MakeFourCC('M', 'P', '4', 'X');

// Audio format tags of AvFormat::audio_format.
enum AudioFormatTag : u32 {
  kAudioNone = 0,
  kAudioPcm = 1,
  kAudioImaAdpcm = 2,
  kAudioG711 = 37,
  kAudioMp3 = 85,
  kAudioG726 = 100,
  kAudioG722 = 101,
  kAudioAmrNb = 254,
};

// Codec bytes of FrameHead::codec.
constexpr u8 kCodecH264 = 0;
constexpr u8 kCodecMjpeg = 1;
constexpr u8 kCodecXvid = 2;
constexpr u8 kCodecNone = 255;  // the stream's AvFormat stays in force

#pragma pack(push, 1)

// Describes one stream. 40 bytes.
struct AvFormat {
  u32 video_fourcc;     // 0: no video
  u32 width;
  u32 height;
  u32 video_kbps;       // record files: video bytes x 8 / duration in ms
  u32 frame_rate;       // record files: frames / duration in seconds
  u32 audio_format;     // AudioFormatTag; 0: no audio
  u16 audio_channels;
  u16 unused;           // written as 0
  u32 audio_sample_rate;
  u32 audio_kbps;       // record files: audio bytes x 8 / duration in ms
  u32 reserved;
};

// Heads every frame; video bytes then audio bytes follow. 16 bytes.
struct FrameHead {
  u32 timestamp;        // ms of the device's clock; only differences matter
  i32 video_length;     // 0: audio only
  u16 audio_length;
  u16 width;
  u16 height;
  u8 key_frame;         // non-zero: an intra picture
  u8 codec;             // kCodec*
};

// Heads one fragment of a frame in a live stream; up to 1300 data bytes follow. 24 bytes.
struct StreamPacketHeader {
  u8 first_fragment;    // non-zero on the first fragment of a frame
  u8 channel;           // device channel, 0-based
  u16 data_length;      // at most kFragmentSize
  u32 fragment_index;   // data belongs at fragment_index x kFragmentSize in the frame
  FrameHead frame;      // the same in every fragment of the frame
};

#pragma pack(pop)

static_assert(sizeof(AvFormat) == 40);
static_assert(offsetof(AvFormat, video_fourcc) == 0);
static_assert(offsetof(AvFormat, width) == 4);
static_assert(offsetof(AvFormat, height) == 8);
static_assert(offsetof(AvFormat, video_kbps) == 12);
static_assert(offsetof(AvFormat, frame_rate) == 16);
static_assert(offsetof(AvFormat, audio_format) == 20);
static_assert(offsetof(AvFormat, audio_channels) == 24);
static_assert(offsetof(AvFormat, unused) == 26);
static_assert(offsetof(AvFormat, audio_sample_rate) == 28);
static_assert(offsetof(AvFormat, audio_kbps) == 32);
static_assert(offsetof(AvFormat, reserved) == 36);

static_assert(sizeof(FrameHead) == 16);
static_assert(offsetof(FrameHead, timestamp) == 0);
static_assert(offsetof(FrameHead, video_length) == 4);
static_assert(offsetof(FrameHead, audio_length) == 8);
static_assert(offsetof(FrameHead, width) == 10);
static_assert(offsetof(FrameHead, height) == 12);
static_assert(offsetof(FrameHead, key_frame) == 14);
static_assert(offsetof(FrameHead, codec) == 15);

static_assert(sizeof(StreamPacketHeader) == 24);
static_assert(offsetof(StreamPacketHeader, first_fragment) == 0);
static_assert(offsetof(StreamPacketHeader, channel) == 1);
static_assert(offsetof(StreamPacketHeader, data_length) == 2);
static_assert(offsetof(StreamPacketHeader, fragment_index) == 4);
static_assert(offsetof(StreamPacketHeader, frame) == 8);

constexpr u32 kFragmentSize = 1300;
// No frame of a live stream holds more video and audio bytes than this.
constexpr u32 kMaxLiveFrame = 4u << 20;

// Whether a fragment's claims can be used: 0 <= video length, video + audio <= kMaxLiveFrame,
// data length at most kFragmentSize and within the `data_available` bytes that follow the
// header, and index x kFragmentSize + data length within the frame.
bool FragmentFits(const StreamPacketHeader& fragment, u32 data_available);

// Video plus audio bytes of a frame, taken as unsigned as the stream buffer does.
inline u32 FrameDataLength(const FrameHead& h) {
  return u32(h.video_length) + u32(h.audio_length);
}

// A key frame for buffering purposes: flagged and carrying video.
inline bool IsKeyFrame(const FrameHead& h) { return h.key_frame != 0 && h.video_length != 0; }

// FourCC -> codec byte: 0, 1, 2 for HISI, MJPG, XVID; 255 for every other FourCC.
u8 FourCCToCodecByte(u32 fourcc);
// Codec byte -> FourCC: HISI, MJPG, XVID for 0, 1, 2; 0 for every other byte.
u32 CodecByteToFourCC(u8 codec);

// The engine's in-memory frame. In-process only: the user value is pointer-sized here (a u32 on
// the 32-bit design).
struct FrameBlock {
  FrameHead head;
  u32 capacity;          // data bytes the block can hold
  std::uintptr_t user;   // the feeder's value, handed to the draw callback
  u8* data;              // video bytes, then audio bytes
};

}  // namespace vx
