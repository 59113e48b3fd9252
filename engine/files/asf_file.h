// CAsfFile: writer and reader of .asf record files (Advanced Systems Format), the format other
// media players open. A 4096-byte header, the 50-byte Data Object head, data packets of 8000
// bytes, and a Simple Index with one entry per key video frame.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "asf_packet.h"
#include "asf_records.h"
#include "index_buffer.h"
#include "files/media_file.h"
#include "files/media_file_factory.h"

namespace vx {

// What the reader takes from a header. Parsed from memory; every child object is bounded by the
// header.
struct AsfHeaderInfo {
  AsfHeaderObject head;
  AsfFileProperties properties;
  bool has_properties;
  bool has_video;
  u8 video_stream;
  AsfVideoTypeData video_type;
  BitmapInfoHeader bitmap;
  bool has_audio;
  u8 audio_stream;
  WaveFormat wave;
};
// The largest header the reader takes in.
constexpr u32 kAsfMaxHeaderSize = 1u << 20;
// The largest data packet the reader takes in.
constexpr u32 kAsfMaxPacketSize = 65536;
bool ParseAsfHeader(const u8* header, u32 size, AsfHeaderInfo& out);
// What a walk over a part's packets found.
struct RepairScan;

class CAsfFile : public CMediaFile {
 public:
  explicit CAsfFile(void* owner, const AsfAudioSet& audio_set = {});
  ~CAsfFile() override;

  int CheckFile(const char* name, u32* length, u32* first, u32* last, u32* duration) override;
  int OpenPart(u32 index) override;
  int SeekTime(u32 play_ms) override;
  int GetAvFormat(AvFormat* out) override;
  int ReadFrame(FrameBlock* block) override;
  int GetFileName(char* name, u32* offset) override;
  int OpenWrite(int index_flag, const char* path, char* name_out) override;
  int CloseWrite() override;
  int SetStreams(const AvFormat* format) override;
  int WriteFrame(const void* video, u32 video_length, const void* audio, u32 audio_length,
                 u32 timestamp, int key_frame, u32 width, u32 height) override;
  bool ReserveWriteRoom() override;

  bool IsWriting() const { return writing_ != 0; }
  u32 PacketsWritten() const { return packets_; }
  // Media objects read past because a piece of them was missing or out of order (damaged
  // packets), since this reader was made: a gap in the picture has its cause on record.
  u32 DroppedObjects() const { return dropped_objects_; }

 private:
  const AsfAudioSet audio_set_;
  // Writing.
  bool WriteHeader();
  void StartPacket(bool multiple, u32 send_time);
  bool WritePayloads(const u8* data, u32 length, u8 stream, bool key, u8 object_number,
                     u32 presentation_time, u32 send_time);
  bool FlushPacket();
  static bool AddIndexEntry(CIndexBuffer& index, u32 packet_number, u16 packet_count);
  bool WriteIndex();
  // After a refused write: the file keeps the packets written whole and an index of the key
  // frames among them, room for it made by letting go of the last packets; false when no room
  // could be had (the file then ends with its packets, as a cut-off recording does).
  bool KeepWhatWasWritten();
  // Drops the index entries of frames that do not lie whole in the first `packets`.
  void TrimIndexTo(u32 packets);
  void SetCodecEntry(AsfCodecEntry& entry, u16 type, u32 code) const;
  void BuildWaveFormat(const AvFormat& format);
  // The header objects as they stand, 4096 bytes, then the Data Object head.
  u32 SerializeHeader(u8* out) const;
  void ResetWriter();

  // Reading.
  int Repair(const char* name, bool being_written, AsfHeaderInfo& info, u64* file_size,
             u32* duration_ms);
  // A cut-off part this process may not write, or one another writer holds: read up to its last
  // whole packet and sought through an index made in memory, the file left as it is. One being
  // written grows as its writer adds packets, until the writer lets go.
  struct UnrepairedPart {
    u32 packets = 0;
    std::vector<AsfSimpleIndexEntry> index;
    bool growing = false;
    u32 rescan_from = 0;   // where the next walk starts: the first packet not wholly indexed
    u32 largest_time = 0;  // presentation time, ms
    u32 span = 0;          // ms
  };
  void TakeScan(UnrepairedPart& part, const RepairScan& scan);
  // The packets the writer added since the last look; false when none.
  bool GrowOpenPart();
  std::map<std::string, std::shared_ptr<UnrepairedPart>> unrepaired_;  // by part name
  std::shared_ptr<UnrepairedPart> open_unrepaired_;  // of the open part
  bool LoadPacket(u32 number);
  bool ReadPacketHeader();  // the next packet; false at the end of the part's data
  i64 KeyFrameTimeInPacket(u32 number, u32* payload_pos);
  u32 PlayTimeOf(u32 presentation_time) const;
  void NoteDroppedObject(const char* stream, const AsfPayload& payload);
  u32 dropped_objects_ = 0;
  bool EnsureReadBuffers();

  // Header objects being written.
  AsfHeaderObject header_{};
  AsfContentDescription content_{};
  AsfFileProperties properties_{};
  AsfHeaderExtension extension_{};
  struct {
    AsfStreamProperties props;
    AsfVideoTypeData type;
    BitmapInfoHeader bitmap;
  } __attribute__((packed)) video_props_{};
  struct {
    AsfStreamProperties props;
    WaveFormat wave;
    u8 extra[32];
    u8 error_correction[9];
  } __attribute__((packed)) audio_props_{};
  u32 audio_extra_ = 0;
  bool header_video_ = false;  // streams the header lists
  bool header_audio_ = false;
  AsfCodecListHead codec_list_{};
  AsfCodecEntry codec_entries_[2]{};
  AsfDataObjectHead data_head_{};
  AvFormat format_{};
  u8 video_stream_ = 0;
  u8 audio_stream_ = 0;
  u8* packet_ = nullptr;  // 65536 bytes, reused for every packet
  u32 packet_used_ = 0;
  u32 packet_payloads_ = 0;
  bool packet_multiple_ = false;
  u32 packets_ = 0;
  u8 video_counter_ = 0;
  u8 audio_counter_ = 0;
  u32 audio_bytes_ = 0;
  u32 video_frames_written_ = 0;
  u32 audio_frames_written_ = 0;
  CIndexBuffer index_{6200, 6144};
  // The file's time of a device timestamp, in ms from the first frame: timestamp - first while
  // the timestamps go on; after they step back (a reboot, an encoder restart, a looping
  // source) the times go on from the last one plus one frame interval.
  u32 FileTimeOf(u32 timestamp);
  bool timeline_started_ = false;
  u32 time_base_ = 0;  // file time = timestamp - time_base_
  u32 last_timestamp_ = 0;
  u32 last_file_time_ = 0;
  u32 frame_interval_ = 0;  // the last step forward, ms

  u32 index_flag_ = 0;
  u32 writing_ = 0;
  u32 write_failed_ = 0;
  // The largest presentation time of an object ending in the open packet, and in the packets
  // written up to each of the last kPacketTimes (a running maximum, by packet number).
  // The same for the bytes of the objects: what the entry tells after a refused write.
  static constexpr u32 kPacketTimes = 256;
  u32 packet_latest_ = 0;
  u32 packet_bytes_ = 0;
  u32 written_latest_[kPacketTimes] = {};
  u32 written_bytes_[kPacketTimes] = {};

  // Reading.
  AsfHeaderInfo info_{};
  u32 header_size_ = 0;
  u32 packet_size_ = 0;
  u32 preroll_ = 0;
  u32 packet_count_ = 0;     // whole packets of the open part
  u64 data_end_ = 0;
  u8* read_packet_ = nullptr;
  u32 read_capacity_ = 0;
  bool packet_loaded_ = false;
  u32 next_packet_ = 0;
  u32 packet_number_ = 0;
  AsfPacketInfo read_info_{};
  u32 payload_index_ = 0;
  u32 cursor_ = 0;           // next payload head in the loaded packet
  u8* audio_buffer_ = nullptr;  // one audio object being assembled (at most 65535 bytes)
  u64 offset_after_frame_ = 0;
  bool format_reported_ = false;  // a frame went out with the format-changed flag up
};

}  // namespace vx
