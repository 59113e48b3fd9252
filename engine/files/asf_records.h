// The objects of an .asf record file as stored: little-endian, packed, GUIDs in the mixed-endian
// form (first three groups little-endian).
#pragma once

#include <cstddef>

#include "vx/guid.h"
#include "vx/types.h"

namespace vx {

// Gives the fixed parts of an .asf file's objects as packed structs that can be laid directly over
// file bytes. An object opens with AsfObjectHead: the GUID tells which struct applies, and the
// size leads to the next object. Variable data such as media formats, codec entries, packets and
// index entries follows the fixed structs and is located by their length and count fields. The
// asserts pin the layouts, and the closing constants give the sizes and flag bytes of data
// packets, which have no struct here.
constexpr Guid kAsfHeaderObject = {0x75B22630, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}};
// Stored, this begins 33 26 B2 75; the header and data object GUIDs differ from it only in that
// first byte, so compare whole GUIDs.
constexpr Guid kAsfContentDescription = {0x75B22633, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}};
constexpr Guid kAsfFileProperties = {0x8CABDCA1, 0xA947, 0x11CF, {0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};
constexpr Guid kAsfHeaderExtension = {0x5FBF03B5, 0xA92E, 0x11CF, {0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};
constexpr Guid kAsfHeaderExtensionReserved = {0xABD3D211, 0xA9BA, 0x11CF, {0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};
constexpr Guid kAsfStreamProperties = {0xB7DC0791, 0xA9B7, 0x11CF, {0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};
constexpr Guid kAsfVideoMedia = {0xBC19EFC0, 0x5B4D, 0x11CF, {0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B}};
constexpr Guid kAsfAudioMedia = {0xF8699E40, 0x5B4D, 0x11CF, {0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B}};
constexpr Guid kAsfNoErrorCorrection = {0x20FB5700, 0x5B55, 0x11CF, {0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B}};
constexpr Guid kAsfAudioSpread = {0x49F1A440, 0x4ECE, 0x11D0, {0xA3, 0xAC, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0xF6}};
constexpr Guid kAsfCodecList = {0x86D15240, 0x311D, 0x11D0, {0xA3, 0xA4, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0xF6}};
// Goes in AsfCodecListHead::reserved; it does not identify an object of its own.
constexpr Guid kAsfCodecListReserved = {0x86D15241, 0x311D, 0x11D0, {0xA3, 0xA4, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0xF6}};
constexpr Guid kAsfPadding = {0x1806D474, 0xCADF, 0x4509, {0xA4, 0xBA, 0x9A, 0xAB, 0xCB, 0x96, 0xAA, 0xE8}};
constexpr Guid kAsfDataObject = {0x75B22636, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}};
constexpr Guid kAsfSimpleIndex = {0x33000890, 0xE5B1, 0x11CF, {0x89, 0xF4, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB}};
constexpr Guid kAsfSimpleIndexFileId = {0x04B99676, 0x12C8, 0x4B5F, {0x96, 0xEE, 0x99, 0x00, 0x61, 0x6B, 0x56, 0x11}};

#pragma pack(push, 1)

// The next object starts at this one's offset plus size. A size below 24 cannot be valid, and a
// walk that accepted zero would never advance.
struct AsfObjectHead {
  Guid id;
  u64 size;  // including this head
};

struct AsfHeaderObject {
  AsfObjectHead head;
  u32 object_count;
  u8 reserved1;  // 1
  u8 reserved2;  // 2
};

struct AsfContentDescription {
  AsfObjectHead head;
  u16 lengths[5];  // title, author, copyright, description, rating
  u8 text[384];
};

struct AsfFileProperties {
  AsfObjectHead head;
  Guid file_id;
  u64 file_size;
  u64 creation_date;       // FILETIME
  u64 data_packets;
  u64 play_duration;       // 100 ns
  u64 send_duration;       // 100 ns
  // Unlike the durations above it, this is in milliseconds, so convert before combining them: 200
  // ms is 2,000,000 units of 100 ns.
  u64 preroll;             // ms
  // While the broadcast bit is set, the file size, packet count and durations cannot be relied on.
  u32 flags;               // 1 broadcast (being written), 2 seekable
  u32 min_packet_size;
  u32 max_packet_size;
  u32 max_bitrate;
};

struct AsfHeaderExtension {
  AsfObjectHead head;
  Guid reserved1;
  u16 reserved2;
  // Counts only the bytes after this 46-byte struct, so it equals head.size - 46.
  u32 data_size;
};

// The type data follows at byte 78, then the error correction data. A video stream with a plain
// 40-byte bitmap header and no correction data takes 78 + 11 + 40 = 129 bytes, with
// type_data_length 51.
struct AsfStreamProperties {
  AsfObjectHead head;
  Guid stream_type;
  Guid error_correction_type;
  u64 time_offset;
  u32 type_data_length;
  u32 error_correction_length;
  // Mask with 0x7F before comparing stream numbers: 0x8002 is still stream 2.
  u16 flags;               // stream number in the low 7 bits
  u32 reserved;
};

struct AsfVideoTypeData {
  u32 width;
  u32 height;
  u8 reserved_flags;       // 2
  u16 format_data_size;    // 40
};

struct BitmapInfoHeader {
  u32 size;
  i32 width;
  i32 height;
  u16 planes;
  u16 bit_count;
  // A four-character code in file order, so "H264" reads as 0x34363248.
  u32 compression;
  u32 image_size;
  i32 x_pels_per_meter;
  i32 y_pels_per_meter;
  u32 colours_used;
  u32 colours_important;
};

struct WaveFormat {
  u16 format_tag;
  u16 channels;
  u32 sample_rate;
  u32 avg_bytes_per_sec;
  u16 block_align;
  u16 bits_per_sample;
  // Codec-specific bytes that follow this struct; they count towards type_data_length too.
  u16 extra_size;
};

struct AsfCodecListHead {
  AsfObjectHead head;
  Guid reserved;
  u32 count;
};

// Name and description lengths count characters, not bytes. The fixed arrays match an entry only
// when the lengths are exactly 32 and 128; other lengths move the later fields. Two such entries
// make a list of 44 + 2 * 328 = 700 bytes.
struct AsfCodecEntry {
  u16 type;                // 1 video, 2 audio
  u16 name_length;         // 32
  char16_t name[32];
  u16 description_length;  // 128
  char16_t description[128];
  u16 information_length;  // 0
};

struct AsfDataObjectHead {
  AsfObjectHead head;
  Guid file_id;
  u64 total_packets;
  u16 reserved;            // 0x0101
};

// Entries follow at byte 56, so 60 of them make an object of 56 + 60 * 6 = 416 bytes. Entry i
// stands for time i * time_interval.
struct AsfSimpleIndexHead {
  AsfObjectHead head;
  Guid file_id;
  u64 time_interval;       // 100 ns
  u32 max_packet_count;
  u32 entry_count;
};

// Neighbouring entries may name the same packet when key frames lie further apart than the
// interval.
struct AsfSimpleIndexEntry {
  u32 packet_number;
  u16 packet_count;
};

#pragma pack(pop)

// Without packing, AsfHeaderObject would grow from 30 to 32 bytes. The offset checks also catch
// swapped fields of equal size, which a sizeof check misses.
static_assert(sizeof(AsfObjectHead) == 24);
static_assert(sizeof(AsfHeaderObject) == 30);
static_assert(offsetof(AsfHeaderObject, object_count) == 24);
static_assert(offsetof(AsfHeaderObject, reserved1) == 28);
static_assert(sizeof(AsfContentDescription) == 418);
static_assert(offsetof(AsfContentDescription, text) == 34);
static_assert(sizeof(AsfFileProperties) == 104);
static_assert(offsetof(AsfFileProperties, file_id) == 24);
static_assert(offsetof(AsfFileProperties, file_size) == 40);
static_assert(offsetof(AsfFileProperties, creation_date) == 48);
static_assert(offsetof(AsfFileProperties, data_packets) == 56);
static_assert(offsetof(AsfFileProperties, play_duration) == 64);
static_assert(offsetof(AsfFileProperties, send_duration) == 72);
static_assert(offsetof(AsfFileProperties, preroll) == 80);
static_assert(offsetof(AsfFileProperties, flags) == 88);
static_assert(offsetof(AsfFileProperties, min_packet_size) == 92);
static_assert(offsetof(AsfFileProperties, max_packet_size) == 96);
static_assert(offsetof(AsfFileProperties, max_bitrate) == 100);
static_assert(sizeof(AsfHeaderExtension) == 46);
static_assert(offsetof(AsfHeaderExtension, reserved2) == 40);
static_assert(offsetof(AsfHeaderExtension, data_size) == 42);
static_assert(sizeof(AsfStreamProperties) == 78);
static_assert(offsetof(AsfStreamProperties, stream_type) == 24);
static_assert(offsetof(AsfStreamProperties, error_correction_type) == 40);
static_assert(offsetof(AsfStreamProperties, time_offset) == 56);
static_assert(offsetof(AsfStreamProperties, type_data_length) == 64);
static_assert(offsetof(AsfStreamProperties, error_correction_length) == 68);
static_assert(offsetof(AsfStreamProperties, flags) == 72);
static_assert(offsetof(AsfStreamProperties, reserved) == 74);
static_assert(sizeof(AsfVideoTypeData) == 11);
static_assert(offsetof(AsfVideoTypeData, reserved_flags) == 8);
static_assert(offsetof(AsfVideoTypeData, format_data_size) == 9);
static_assert(sizeof(BitmapInfoHeader) == 40);
static_assert(offsetof(BitmapInfoHeader, compression) == 16);
static_assert(offsetof(BitmapInfoHeader, image_size) == 20);
static_assert(sizeof(WaveFormat) == 18);
static_assert(offsetof(WaveFormat, avg_bytes_per_sec) == 8);
static_assert(offsetof(WaveFormat, block_align) == 12);
static_assert(offsetof(WaveFormat, extra_size) == 16);
static_assert(sizeof(AsfCodecListHead) == 44);
static_assert(offsetof(AsfCodecListHead, count) == 40);
static_assert(sizeof(AsfCodecEntry) == 328);
static_assert(offsetof(AsfCodecEntry, name) == 4);
static_assert(offsetof(AsfCodecEntry, description_length) == 68);
static_assert(offsetof(AsfCodecEntry, description) == 70);
static_assert(offsetof(AsfCodecEntry, information_length) == 326);
static_assert(sizeof(AsfDataObjectHead) == 50);
static_assert(offsetof(AsfDataObjectHead, file_id) == 24);
static_assert(offsetof(AsfDataObjectHead, total_packets) == 40);
static_assert(offsetof(AsfDataObjectHead, reserved) == 48);
static_assert(sizeof(AsfSimpleIndexHead) == 56);
static_assert(offsetof(AsfSimpleIndexHead, file_id) == 24);
static_assert(offsetof(AsfSimpleIndexHead, time_interval) == 40);
static_assert(offsetof(AsfSimpleIndexHead, max_packet_count) == 48);
static_assert(offsetof(AsfSimpleIndexHead, entry_count) == 52);
static_assert(sizeof(AsfSimpleIndexEntry) == 6);

// What this system writes.
constexpr u32 kAsfHeaderSize = 4096;
// Fixed-size packets let a packet number become an offset: packet 3 starts 50 + 3 * 8000 = 24,050
// bytes into the data object.
constexpr u32 kAsfPacketSize = 8000;
constexpr u32 kAsfPreroll = 200;  // ms
constexpr u32 kAsfFlagBroadcast = 1;
constexpr u32 kAsfFlagSeekable = 2;
// Data packet: error correction flags 0x82 and two bytes, length type flags, property flags
// (replicated data length u8, offset into media object u32, media object number u8, stream
// number u8), padding length u16, send time u32, duration u16, and in multiple-payload packets
// the payload flags (count + 0x80: payload lengths u16).
constexpr u8 kAsfErrorCorrectionFlags = 0x82;
// Bits 3-4 hold 2, a u16 padding length; the multiple form adds bit 0.
constexpr u8 kAsfLengthTypeSingle = 0x10;
constexpr u8 kAsfLengthTypeMultiple = 0x11;
// Two bits per field from the low end, 1, 3, 1, 1: u8, u32, u8, u8.
constexpr u8 kAsfPropertyFlags = 0x5D;
// 3 error correction bytes, 2 flag bytes, then 2 + 4 + 2 for padding, send time and duration.
constexpr u32 kAsfPacketHeadSingle = 13;
constexpr u32 kAsfPacketHeadMultiple = 14;
// Stream and object numbers, u32 offset, replicated length and 8 replicated bytes: 1 + 1 + 4 + 1 +
// 8. The multiple form adds a u16 payload length.
constexpr u32 kAsfPayloadHeadSingle = 15;
constexpr u32 kAsfPayloadHeadMultiple = 17;
// The count has six bits: 63 + 0x80 is 0xBF, while 64 would spill into the length type bits.
constexpr u32 kAsfMaxPayloads = 63;

}  // namespace vx
