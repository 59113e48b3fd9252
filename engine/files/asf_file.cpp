// The writing side of CAsfFile: header objects, packetisation, the Simple Index.
#include "asf_file.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "vx/bytes.h"
#include "vx/time.h"

namespace vx {

namespace {

// Writes a recording as a header of fixed size, a run of equal-sized packets and, if asked for, an
// index of key video frames behind them. SetStreams prepares the header objects, OpenWrite puts a
// provisional header on disk, WriteFrame cuts frames into the packet held in packet_, and
// CloseWrite flushes, adds the index and rewrites the header with the final totals. The count
// packets_ ties these steps together: it numbers the packet being filled and gives the file offset
// where the whole packets end. After a refused write, frames are turned away until the file is
// closed.
constexpr u32 kPacketBufferSize = 65536;
// Packet n lies at kDataStart + n * kAsfPacketSize, so the header must keep its size from the
// first write to the last.
constexpr u32 kDataStart = kAsfHeaderSize + sizeof(AsfDataObjectHead);
constexpr u8 kAudioErrorCorrection[9] = {0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x01, 0x00, 0x00};
constexpr u8 kMp3Extra[12] = {0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0xA1, 0x01, 0x01, 0x00, 0x71, 0x05};
constexpr i16 kAdpcmCoefficients[14] = {256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232};

// Widens byte by byte and writes no terminator, so the caller must have zeroed the array. The cast
// through u8 keeps bytes above 0x7F from being sign-extended.
void CopyText(char16_t* out, std::size_t size, const char* text) {
  for (std::size_t i = 0; i < size && text[i]; ++i) out[i] = char16_t(u8(text[i]));
}

}  // namespace

CAsfFile::CAsfFile(void* owner, const AsfAudioSet& audio_set)
    : CMediaFile(owner), audio_set_(audio_set) {
  preroll_ = kAsfPreroll;
  packet_size_ = kAsfPacketSize;
}

CAsfFile::~CAsfFile() {
  // Closing still flushes packet_ and writes through it, so it has to come before the buffers are
  // freed.
  if (writing_) CloseWrite();
  std::free(packet_);
  std::free(read_packet_);
  std::free(audio_buffer_);
}

// An unrecognised code still gives a full-sized entry with empty texts, so the size of the codec
// list depends only on the number of streams.
void CAsfFile::SetCodecEntry(AsfCodecEntry& entry, u16 type, u32 code) const {
  std::memset(&entry, 0, sizeof entry);
  entry.type = type;
  entry.name_length = 32;
  entry.description_length = 128;
  const char* name = "";
  const char* description = "";
  if (type == 1) {
    if (code == MakeFourCC('H', '2', '6', '4')) {
      name = "H264";
      description = "H264 Video Codec";
    } else if (code == kFourCC_HISI) {
      name = "HISI";
      description = "HISI H264 Video Codec";
    } else if (code == kFourCC_MP4X) {
      name = "MP4X";
      description = "MPEG-4 Extended Video Codec";
    }
  } else {
    const char* serial = "G7xx Serial Audio Codec";
    switch (code) {
      case 2:
        if (audio_set_.adpcm) {
          name = "ADPCM";
          description = "ADPCM Audio Codec";
        }
        break;
      case 20: name = "G723"; description = serial; break;
      case 37: name = "G711"; description = serial; break;
      case 85: name = "MP3"; description = "MPEG Layer-3 Audio Codec"; break;
      case 99:
      case 100: name = "G726"; description = serial; break;
      case 101: name = "G722"; description = serial; break;
      case 131: name = "G729"; description = serial; break;
      case 8192: name = "AC3"; description = "AC3 Audio Codec"; break;
      default: break;
    }
  }
  CopyText(entry.name, 32, name);
  CopyText(entry.description, 128, description);
}

// Fills the wave record and audio_extra_, the number of extra bytes that follow it in the header.
// SetStreams calls it before working out the object sizes that depend on audio_extra_, and
// OpenWrite calls it again because CloseWrite may have replaced the average byte rate with a
// measured one.
void CAsfFile::BuildWaveFormat(const AvFormat& format) {
  WaveFormat& w = audio_props_.wave;
  std::memset(&w, 0, sizeof w);
  std::memset(audio_props_.extra, 0, sizeof audio_props_.extra);
  w.format_tag = u16(format.audio_format);
  w.channels = format.audio_channels;
  w.sample_rate = format.audio_sample_rate;
  audio_extra_ = 0;
  // Only the block arithmetic uses this floor of one channel; the record itself keeps the declared
  // count.
  const u32 channels = format.audio_channels ? format.audio_channels : 1;
  // A tag outside the writer's audio set gets the general record.
  const bool known = format.audio_format != kAudioImaAdpcm || audio_set_.adpcm;
  switch (known ? format.audio_format : kAudioNone) {
    case kAudioMp3:
      w.avg_bytes_per_sec = 1152;
      w.block_align = 1;
      w.bits_per_sample = 0;
      audio_extra_ = sizeof kMp3Extra;
      std::memcpy(audio_props_.extra, kMp3Extra, sizeof kMp3Extra);
      break;
    case kAudioImaAdpcm: {
      w.avg_bytes_per_sec = u32(u64(format.audio_channels) * format.audio_sample_rate / 2);
      // 256 up to 11025 samples a second over all channels, 512 up to 22050, else 1024.
      const u64 rate = u64(format.audio_channels) * format.audio_sample_rate;
      w.block_align = rate <= 11025 ? 256 : rate <= 22050 ? 512 : 1024;
      w.bits_per_sample = 4;
      // Two 16-bit values and fourteen 16-bit coefficients: 4 + 28 = 32 bytes.
      audio_extra_ = 32;
      u8* e = audio_props_.extra;
      // Each channel spends 7 bytes of a block on its head, which already carries two samples; the
      // rest holds 4 bits a sample. Mono at 8000 has blocks of 256, so (256 - 7) * 8 / 4 + 2 = 500
      // samples. The test keeps the unsigned subtraction from wrapping when there are many
      // channels.
      const u32 samples = w.block_align > 7 * channels
                              ? (w.block_align - 7 * channels) * 8 / (channels * 4) + 2
                              : 2;
      PutLe16(e, u16(samples));
      PutLe16(e + 2, 7);
      std::memcpy(e + 4, kAdpcmCoefficients, sizeof kAdpcmCoefficients);
      break;
    }
    case kAudioPcm:
      // 16-bit samples: a block is one sample of every channel.
      w.block_align = u16(channels * 2);
      w.avg_bytes_per_sec = format.audio_sample_rate * w.block_align;
      w.bits_per_sample = 16;
      break;
    default:
      w.avg_bytes_per_sec = 1152;
      w.block_align = 3;
      w.bits_per_sample = 16;
      break;
  }
  w.extra_size = u16(audio_extra_);
}

// Prepares the records of both streams, declared or not; SerializeHeader picks the ones that go
// out. An open file gets the new header at once.
int CAsfFile::SetStreams(const AvFormat* format) {
  if (!format) return kMediaBadArgument;
  format_ = *format;
  has_video_ = format->video_fourcc != 0;
  has_audio_ = format->audio_format != 0;
  // Stream numbers run from 1 without gaps: video 1 and audio 2, or audio 1 on its own. Zero means
  // no such stream, and no payload carries it.
  video_stream_ = has_video_ ? 1 : 0;
  audio_stream_ = has_audio_ ? (has_video_ ? 2 : 1) : 0;
  const u32 streams = has_video_ + has_audio_;

  // The five objects besides the streams are content description, file properties, header
  // extension, codec list and padding. The data object follows the header and is not counted.
  header_ = {{kAsfHeaderObject, kAsfHeaderSize}, 5 + streams, 1, 2};
  std::memset(&content_, 0, sizeof content_);
  content_.head = {kAsfContentDescription, sizeof content_};
  const u16 lengths[5] = {64, 64, 64, 128, 64};
  std::memcpy(content_.lengths, lengths, sizeof lengths);

  std::memset(&properties_, 0, sizeof properties_);
  properties_.head = {kAsfFileProperties, sizeof properties_};
  properties_.file_id = CreateGuid();
  properties_.creation_date = FileTimeNow().value();
  properties_.preroll = kAsfPreroll;
  properties_.flags = kAsfFlagBroadcast;
  properties_.min_packet_size = kAsfPacketSize;
  properties_.max_packet_size = kAsfPacketSize;

  extension_ = {{kAsfHeaderExtension, sizeof extension_}, kAsfHeaderExtensionReserved, 6, 0};

  std::memset(&video_props_, 0, sizeof video_props_);
  video_props_.props.head = {kAsfStreamProperties, sizeof video_props_};
  video_props_.props.stream_type = kAsfVideoMedia;
  video_props_.props.error_correction_type = kAsfNoErrorCorrection;
  video_props_.props.type_data_length = sizeof(AsfVideoTypeData) + sizeof(BitmapInfoHeader);
  video_props_.props.flags = video_stream_;
  video_props_.type = {format->width, format->height, 2, sizeof(BitmapInfoHeader)};
  BitmapInfoHeader& b = video_props_.bitmap;
  b.size = sizeof b;
  b.width = i32(format->width);
  b.height = i32(format->height);
  b.planes = 1;
  b.bit_count = 24;
  b.compression = format->video_fourcc;
  b.image_size = format->width * format->height * 2;

  std::memset(&audio_props_, 0, sizeof audio_props_);
  BuildWaveFormat(*format);
  // The last 9 bytes are the error correction data that SerializeHeader appends after the extra
  // bytes; this size, error_correction_length and kAudioErrorCorrection must agree.
  audio_props_.props.head = {kAsfStreamProperties, sizeof(AsfStreamProperties) +
                                                       sizeof(WaveFormat) + audio_extra_ + 9};
  audio_props_.props.stream_type = kAsfAudioMedia;
  audio_props_.props.error_correction_type = kAsfAudioSpread;
  audio_props_.props.type_data_length = sizeof(WaveFormat) + audio_extra_;
  audio_props_.props.error_correction_length = 9;
  audio_props_.props.flags = audio_stream_;

  codec_list_.head = {kAsfCodecList, sizeof codec_list_};
  codec_list_.reserved = kAsfCodecListReserved;
  SetCodecEntry(codec_entries_[0], 1, format->video_fourcc);
  SetCodecEntry(codec_entries_[1], 2, format->audio_format);

  data_head_ = {{kAsfDataObject, sizeof data_head_}, properties_.file_id, 0, 0x0101};
  header_video_ = has_video_ != 0;
  header_audio_ = has_audio_ != 0;
  if (file_.IsOpen()) WriteHeader();
  return 0;
}

// Lays out the header and the data object head in out, which must hold kDataStart bytes, and
// returns that length. The stream choice comes from header_video_ and header_audio_, so counts and
// list sizes are worked out on local copies and the members stay as they were.
u32 CAsfFile::SerializeHeader(u8* out) const {
  std::memset(out, 0, kDataStart);
  const bool video = header_video_;
  const bool audio = header_audio_;
  const u32 streams = u32(video) + u32(audio);
  u32 pos = 0;
  auto put = [&](const void* data, u32 size) {
    std::memcpy(out + pos, data, size);
    pos += size;
  };
  AsfHeaderObject head = header_;
  head.object_count = 5 + streams;
  put(&head, sizeof head);
  put(&content_, sizeof content_);
  put(&properties_, sizeof properties_);
  put(&extension_, sizeof extension_);
  if (video) put(&video_props_, sizeof video_props_);
  if (audio) {
    put(&audio_props_.props, sizeof audio_props_.props);
    put(&audio_props_.wave, sizeof audio_props_.wave);
    put(audio_props_.extra, audio_extra_);
    put(kAudioErrorCorrection, sizeof kAudioErrorCorrection);
  }
  AsfCodecListHead list = codec_list_;
  list.head.size = sizeof list + streams * sizeof(AsfCodecEntry);
  list.count = streams;
  put(&list, sizeof list);
  if (video) put(&codec_entries_[0], sizeof(AsfCodecEntry));
  if (audio) put(&codec_entries_[1], sizeof(AsfCodecEntry));
  // Padding takes up whatever the objects leave free, so dropping a stream at close does not move
  // the packets. Its size includes its own head, and its body is the zeroes set at the top. The
  // objects before it must leave room for that head.
  AsfObjectHead padding{kAsfPadding, kAsfHeaderSize - pos};
  put(&padding, sizeof padding);
  pos = kAsfHeaderSize;
  put(&data_head_, sizeof data_head_);
  return pos;
}

// Leaves the file position at kDataStart, where the first packet after OpenWrite is written
// without another seek.
bool CAsfFile::WriteHeader() {
  if (!file_.IsOpen()) return false;
  u8 buffer[kDataStart];
  u32 size = SerializeHeader(buffer);
  return file_.Seek(0) == 0 && file_.Write(buffer, size);
}

// Clears the state of one recording but keeps packet_ allocated. A packet_used_ of zero means that
// no packet is open, which makes WritePayloads start one.
void CAsfFile::ResetWriter() {
  index_.Reset();
  packet_used_ = packet_payloads_ = packets_ = 0;
  video_counter_ = audio_counter_ = 0;
  audio_bytes_ = video_frames_written_ = audio_frames_written_ = 0;
  writing_ = 0;
  write_failed_ = 0;
  timeline_started_ = false;
  time_base_ = last_timestamp_ = last_file_time_ = frame_interval_ = 0;
}

// Turns device timestamps into milliseconds since the first frame, carrying on when the device
// clock jumps back. After 1000 and 1040, a timestamp of 0 is a step of -1040: the base becomes 0 -
// (40 + 40), modulo 2^32, and the frame lands at 80, one interval after the last.
u32 CAsfFile::FileTimeOf(u32 timestamp) {
  // Steps back smaller than this are frames of two streams out of order, not a restart.
  constexpr i32 kRestartStepMs = 1000;
  constexpr u32 kDefaultFrameMs = 40;
  if (!timeline_started_) {
    timeline_started_ = true;
    time_base_ = timestamp;
  } else {
    // The signed difference also survives the 32-bit wrap: from 0xFFFFFFF0 to 0x18 is a step of
    // 40, not a restart.
    const i32 step = static_cast<i32>(timestamp - last_timestamp_);
    if (step < -kRestartStepMs) {
      time_base_ = timestamp - (last_file_time_ + (frame_interval_ ? frame_interval_ : kDefaultFrameMs));
    } else if (step > 0 && step <= kRestartStepMs) {
      frame_interval_ = static_cast<u32>(step);
    }
  }
  last_timestamp_ = timestamp;
  last_file_time_ = timestamp - time_base_;
  return last_file_time_;
}

// Starts a new recording, closing one still in progress first. When the header or the packet
// buffer fails, the file is closed and the entry's name cleared, and writing_ stays 0.
int CAsfFile::OpenWrite(int index_flag, const char* path, char* name_out) {
  if (writing_) CloseWrite();
  if (int r = CreateRecord(path, ".asf", name_out); r != kMediaOk) return r;
  ResetWriter();
  index_flag_ = index_flag ? 1 : 0;
  // A writer reopened without SetStreams starts from the declared streams again.
  header_video_ = has_video_ != 0;
  header_audio_ = has_audio_ != 0;
  properties_.file_id = CreateGuid();
  properties_.file_size = 0;
  properties_.data_packets = 0;
  properties_.play_duration = properties_.send_duration = 0;
  // Until CloseWrite fills in the totals, the header carries zero counts, and the broadcast flag
  // tells readers not to rely on them.
  properties_.flags = kAsfFlagBroadcast;
  properties_.max_bitrate = 0;
  BuildWaveFormat(format_);
  data_head_ = {{kAsfDataObject, sizeof data_head_}, properties_.file_id, 0, 0x0101};
  if (!WriteHeader()) {
    file_.Close();
    entry_.name[0] = 0;
    return kMediaWriteFailed;
  }
  // The packet buffer stays from one file to the next: a cut allocates nothing. Each packet is
  // cleared as it starts.
  if (!packet_) packet_ = static_cast<u8*>(std::calloc(1, kPacketBufferSize));
  if (!packet_) {
    file_.Close();
    entry_.name[0] = 0;
    return kMediaNoMemory;
  }
  // Makes WriteFrame refuse frames until a key frame arrives, so the recording begins with one.
  started_ = 0;
  writing_ = 1;
  return 0;
}

// Allocates ahead what OpenWrite and the index would otherwise need while recording. If a later
// step fails, the packet buffer stays for the next call and the destructor frees it.
bool CAsfFile::ReserveWriteRoom() {
  if (!packet_) packet_ = static_cast<u8*>(std::calloc(1, kPacketBufferSize));
  return packet_ && index_.Reserve() && CMediaFile::ReserveWriteRoom();
}

// Writes the packet head except for what is known only at the end: the padding length at byte 5
// and, in a multiple-payload packet, the payload count at byte 13. The send time is that of the
// frame that opens the packet; later frames sharing it do not change it.
void CAsfFile::StartPacket(bool multiple, u32 send_time) {
  std::memset(packet_, 0, kAsfPacketSize);
  packet_[0] = kAsfErrorCorrectionFlags;
  packet_[3] = multiple ? kAsfLengthTypeMultiple : kAsfLengthTypeSingle;
  packet_[4] = kAsfPropertyFlags;
  PutLe32(packet_ + 7, send_time);
  PutLe16(packet_ + 11, 32);
  packet_multiple_ = multiple;
  packet_used_ = multiple ? kAsfPacketHeadMultiple : kAsfPacketHeadSingle;
  packet_payloads_ = 0;
  packet_latest_ = packet_bytes_ = 0;
}

// Completes the open packet and writes it at the current file position. Only a successful write
// raises packets_, so that count never includes a packet the disk refused.
bool CAsfFile::FlushPacket() {
  PutLe16(packet_ + 5, u16(kAsfPacketSize - packet_used_));
  // The payload count shares this byte with 0x80, which marks the payload lengths as 16-bit.
  if (packet_multiple_) packet_[13] = u8(packet_payloads_ | 0x80);
  const i64 offset = i64(kDataStart) + i64(packets_) * kAsfPacketSize;
  const bool ok = file_.Write(packet_, kAsfPacketSize);
  packet_used_ = packet_payloads_ = 0;
  if (!ok) {
    // The packet is lost; the next one goes where it should have been.
    file_.Seek(offset);
    write_failed_ = 1;
    return false;
  }
  // Both arrays are rings over the last kPacketTimes packets and hold running values: the latest
  // presentation time and the total frame bytes up to that packet. KeepWhatWasWritten can thus
  // give up packets and CloseWrite still finds the length and size of what remains.
  const u32 last = (packets_ - 1) % kPacketTimes;
  written_latest_[packets_ % kPacketTimes] =
      std::max(packets_ ? written_latest_[last] : 0, packet_latest_);
  written_bytes_[packets_ % kPacketTimes] = (packets_ ? written_bytes_[last] : 0) + packet_bytes_;
  ++packets_;
  return true;
}

// Splits one frame over as many packets as it needs, first filling a packet left open by earlier
// frames. A 100-byte frame meeting 60 bytes of room becomes pieces of 60 at offset 0 and 40 at
// offset 60, both carrying the full length 100 and the same object number, by which a reader joins
// them.
bool CAsfFile::WritePayloads(const u8* data, u32 length, u8 stream, bool key, u8 object_number,
                             u32 presentation_time, u32 send_time) {
  u32 remaining = length;
  // Taken before the loop because flushing raises packets_; it is the number of the packet that
  // receives the first piece, whether already open or about to start.
  const u32 first_packet = packets_;
  u32 pieces = 0;
  while (remaining) {
    // A remainder that fits with room to spare opens a packet that later frames can share; a
    // larger one gets a packet with a single payload and a shorter head.
    if (packet_used_ == 0) StartPacket(remaining < kAsfPacketSize - 48 ? true : false, send_time);
    const u32 head = packet_multiple_ ? kAsfPayloadHeadMultiple : kAsfPayloadHeadSingle;
    const u32 room = kAsfPacketSize - head - packet_used_;
    const u32 piece = remaining < room ? remaining : room;
    u8* p = packet_ + packet_used_;
    p[0] = u8(stream | (key ? 0x80 : 0));
    p[1] = object_number;
    PutLe32(p + 2, length - remaining);
    // Eight bytes of replicated data follow: the frame's whole length and its presentation time.
    p[6] = 8;
    PutLe32(p + 7, length);
    PutLe32(p + 11, presentation_time);
    if (packet_multiple_) PutLe16(p + 15, u16(piece));
    std::memcpy(p + head, data + (length - remaining), piece);
    packet_used_ += head + piece;
    // A frame counts towards the packet that holds its last piece, so a frame cut off by a failed
    // write adds neither time nor bytes to what was kept.
    if (piece == remaining) {
      packet_latest_ = std::max(packet_latest_, presentation_time);
      packet_bytes_ += length;
    }
    ++packet_payloads_;
    remaining -= piece;
    // A shared payload's head runs through byte 16, so under 18 bytes there is no room for it and
    // a byte of data. Flushing here guarantees that an open packet can take at least one more
    // byte, which keeps room from wrapping and the loop moving.
    if (!packet_multiple_ || kAsfPacketSize - packet_used_ < 18 ||
        packet_payloads_ == kAsfMaxPayloads) {
      if (!FlushPacket()) return false;
    }
    ++pieces;
  }
  // Pieces equals the number of packets touched, since a piece that does not finish the frame
  // fills its packet. Audio is also passed as key but never matches here: without video,
  // video_stream_ is 0.
  if (key && stream == video_stream_ && index_flag_)
    AddIndexEntry(index_, first_packet, u16(pieces > 0xFFFF ? 0xFFFF : pieces));
  return true;
}

// Adds an entry and then updates the head at the start of the buffer, so its size, count and
// largest packet count match the entries after each call.
bool CAsfFile::AddIndexEntry(CIndexBuffer& index, u32 packet_number, u16 packet_count) {
  AsfSimpleIndexHead head{{kAsfSimpleIndex, sizeof head}, kAsfSimpleIndexFileId, 10000000, 0, 0};
  AsfSimpleIndexEntry entry{packet_number, packet_count};
  if (!index.Append(&head, sizeof head, &entry, sizeof entry)) return false;
  std::memcpy(&head, index.Data(), sizeof head);
  if (packet_count > head.max_packet_count) head.max_packet_count = packet_count;
  head.entry_count += 1;
  head.head.size = index.Used();
  std::memcpy(index.Data(), &head, sizeof head);
  return true;
}

// Expects the last packet to be flushed already, as the index goes directly behind the whole
// packets. An empty index counts as success.
bool CAsfFile::WriteIndex() {
  if (index_.Empty()) return true;
  const i64 offset = i64(kDataStart) + i64(packets_) * kAsfPacketSize;
  return file_.Seek(offset) == offset && file_.Write(index_.Data(), index_.Used());
}

// Drops entries that reach beyond the given number of packets. An entry starting at packet 8 and
// covering 3 needs packets 8 to 10, so it stays with 11 packets and goes with 10. Such entries
// arise because a key frame is indexed while its last packet may still be in memory.
void CAsfFile::TrimIndexTo(u32 packets) {
  if (index_.Empty()) return;
  AsfSimpleIndexHead head;
  std::memcpy(&head, index_.Data(), sizeof head);
  u32 kept = 0;
  u16 largest = 0;
  for (; kept < head.entry_count; ++kept) {
    AsfSimpleIndexEntry e;
    std::memcpy(&e, index_.Data() + sizeof head + kept * sizeof e, sizeof e);
    if (u64(e.packet_number) + e.packet_count > packets) break;  // entries are in file order
    largest = std::max(largest, e.packet_count);
  }
  if (kept == 0) {
    index_.Reset();
    return;
  }
  head.entry_count = kept;
  head.max_packet_count = largest;
  head.head.size = sizeof head + u64(kept) * sizeof(AsfSimpleIndexEntry);
  index_.Truncate(u32(head.head.size));
  std::memcpy(index_.Data(), &head, sizeof head);
}

// Cuts the file back to whole packets and tries to put the index behind them, giving up packets if
// there is no room. Returns false when the file ends up without its index, having discarded the
// index in memory too. It can lower packets_, so the caller must read the totals afterwards.
bool CAsfFile::KeepWhatWasWritten() {
  const u32 written = packets_;
  for (int attempt = 0; attempt < 8; ++attempt) {
    TrimIndexTo(packets_);
    // What a refused write left past the whole packets goes, and gives its room back.
    const i64 end = i64(kDataStart) + i64(packets_) * kAsfPacketSize;
    if (file_.Seek(end) != end || !file_.SetEnd()) break;
    if (index_.Empty() || file_.Write(index_.Data(), index_.Used())) return true;
    // The times of the packets let go must still be known.
    const u32 drop = index_.Used() / kAsfPacketSize + 1;
    if (packets_ <= drop || written - (packets_ - drop) >= kPacketTimes) break;
    packets_ -= drop;
  }
  index_.Reset();
  const i64 end = i64(kDataStart) + i64(packets_) * kAsfPacketSize;
  if (file_.Seek(end) == end) file_.SetEnd();
  return false;
}

// Writes the video and audio of one moment under one timestamp, video first. Data for an
// undeclared stream is skipped without an error, though its timestamp still moves the timeline.
int CAsfFile::WriteFrame(const void* video, u32 video_length, const void* audio,
                         u32 audio_length, u32 timestamp, int key_frame, u32 width, u32 height) {
  if (!writing_) return kMediaFailed;
  // After a refused write nothing more goes in: the file ends with what reached the disk.
  if (write_failed_) return kMediaWriteFailed;
  const bool video_present = video && video_length;
  const bool audio_present = audio && audio_length;
  if (!video_present && !audio_present) return kMediaBadArgument;
  if (!started_) {
    if (!key_frame) return kMediaFailed;
    started_ = 1;
  }
  const bool write_video = video_present && has_video_;
  const bool write_audio = audio_present && has_audio_;
  // What a reader could not hand back in a frame head is not written.
  if ((write_video && video_length > kMaxFrameBytes) || (write_audio && audio_length > 0xFFFF))
    return kMediaBadArgument;
  // The value 0xFFFFFFFF marks an entry that has no frame yet. The length checks come before this
  // point, so a frame refused for its size leaves the timeline alone.
  if (entry_.first_timestamp == 0xFFFFFFFFu) entry_.first_timestamp = timestamp;
  const u32 since_first = FileTimeOf(timestamp);
  // Presentation times are shifted by the preroll, and CloseWrite takes it off again when it
  // derives a duration from them. The send time is clamped so that it cannot wrap below zero early
  // in the file.
  const u32 presentation = kAsfPreroll + since_first;
  const u32 send_time = since_first > kAsfPreroll ? since_first - kAsfPreroll : 0;
  bool ok = true;
  if (write_video) {
    ++video_counter_;
    ok = WritePayloads(static_cast<const u8*>(video), video_length, video_stream_,
                       key_frame != 0, video_counter_, presentation, send_time);
    if (ok) {
      entry_.size += video_length;
      ++video_frames_written_;
    }
  }
  if (write_audio && ok) {
    ++audio_counter_;
    ok = WritePayloads(static_cast<const u8*>(audio), audio_length, audio_stream_, true,
                       audio_counter_, presentation, send_time);
    if (ok) {
      entry_.size += audio_length;
      audio_bytes_ += audio_length;
      ++audio_frames_written_;
    }
  }
  if (!ok) return kMediaWriteFailed;
  // The recording's length is its file time, whatever the device's clock did.
  const u32 duration = std::max(entry_.duration, since_first);
  // The duration is computed before this call and stored after it, so the file time prevails over
  // what the call leaves in the entry.
  NoteFrameTimestamp(timestamp);
  entry_.duration = duration;
  entry_.last_timestamp = entry_.first_timestamp + duration;
  return 0;
}

// Flushes the open packet, then writes the index and finally the header, since the header needs
// the totals of both. The file is closed and the writer reset even on failure; the entry keeps its
// times and size, and only its name is cleared.
int CAsfFile::CloseWrite() {
  int result = 0;
  if (file_.IsOpen() && writing_) {
    if (!write_failed_ && packet_payloads_) FlushPacket();  // a refusal marks the writer failed
    if (!write_failed_ && !WriteIndex()) write_failed_ = 1;
    u32 duration = entry_.first_timestamp != 0xFFFFFFFFu ? entry_.duration : 0;
    bool indexed = index_flag_ != 0;
    if (write_failed_) {
      // The header tells what the disk holds: its whole packets, their index and their time.
      result = kMediaWriteFailed;
      indexed = KeepWhatWasWritten() && indexed;
      const u32 latest = packets_ ? written_latest_[(packets_ - 1) % kPacketTimes] : 0;
      duration = latest > kAsfPreroll ? latest - kAsfPreroll : 0;
      entry_.duration = duration;
      entry_.last_timestamp = entry_.first_timestamp + duration;
      entry_.size = packets_ ? written_bytes_[(packets_ - 1) % kPacketTimes] : 0;
    }
    data_head_.total_packets = packets_;
    data_head_.head.size = sizeof data_head_ + u64(packets_) * kAsfPacketSize;
    properties_.data_packets = packets_;
    properties_.preroll = kAsfPreroll;
    // Durations are in units of 100 ns, hence 10000 to the millisecond. The play duration includes
    // the preroll and the send duration does not: 2000 ms gives a send duration of 20000000.
    properties_.play_duration = (u64(duration) + kAsfPreroll) * 10000;
    properties_.send_duration = properties_.play_duration - u64(kAsfPreroll) * 10000;
    properties_.file_size = kAsfHeaderSize + data_head_.head.size + index_.Used();
    properties_.flags = indexed ? kAsfFlagSeekable : 0;
    // Whole bytes per millisecond times 8000 gives bits per second: 3000000 bytes over 2000 ms is
    // 1500 * 8000 = 12000000.
    u64 bitrate = duration ? properties_.file_size / duration * 8000 : 0;
    properties_.max_bitrate = u32(bitrate > 0xFFFFFFFFu ? 0xFFFFFFFFu : bitrate);
    // PCM keeps its exact rate; the other codecs get what was written.
    if (audio_bytes_ && duration && format_.audio_format != kAudioPcm)
      audio_props_.wave.avg_bytes_per_sec = u32(u64(audio_bytes_) * 1000 / duration);
    // A declared stream of which nothing was written leaves the header.
    header_video_ = video_frames_written_ != 0 && has_video_;
    header_audio_ = audio_frames_written_ != 0 && has_audio_;
    if (!WriteHeader()) result = kMediaWriteFailed;
  }
  file_.Close();
  ResetWriter();
  entry_.name[0] = 0;
  return result;
}

}  // namespace vx
