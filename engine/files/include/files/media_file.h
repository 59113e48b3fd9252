// CMediaFile: the engine's record file. One interface for reading a recording made of one or
// more part files as one timeline, and for writing a new recording. CVxrFile and CAsfFile
// implement it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "containers/pointer_list.h"
#include "files/named_list.h"
#include "records/media_records.h"
#include "vx/file.h"
#include "vx/types.h"

namespace vx {

#pragma pack(push, 1)

// The record service's entry of one record file. The writers keep the name and the four
// counters up to date; the other bytes belong to the record service and are never touched.
struct RecordFileEntry {
  char name[260];           // zero-terminated; set by OpenWrite, cleared by CloseWrite
  u8 service_fields[16];
  u32 first_timestamp;      // ms; 0xFFFFFFFF until the first frame is written
  u32 last_timestamp;       // ms
  u32 size;                 // frame data bytes written (video and audio, no frame heads)
  u32 duration;             // ms, last - first
  u32 service_word;
};

#pragma pack(pop)

static_assert(sizeof(RecordFileEntry) == 296);
static_assert(offsetof(RecordFileEntry, name) == 0);
static_assert(offsetof(RecordFileEntry, first_timestamp) == 276);
static_assert(offsetof(RecordFileEntry, last_timestamp) == 280);
static_assert(offsetof(RecordFileEntry, size) == 284);
static_assert(offsetof(RecordFileEntry, duration) == 288);

// One accepted part file of a recording.
struct MediaPartEntry {
  u32 file_length;
  u32 first_timestamp;  // ms, the stream's own clock
  u32 last_timestamp;
  u32 duration;         // ms
};

// Results of the media file operations.
constexpr int kMediaOk = 0;
constexpr int kMediaFailed = -1;       // not open, end of the recording, damaged or short data
constexpr int kMediaBadArgument = -2;  // null pointer, no data, index out of range, no part
constexpr int kMediaWriteFailed = -3;  // the disk refused the bytes (full, I/O error)
constexpr int kMediaNoMemory = -4;
constexpr int kMediaPartFull = -6;     // the frame does not fit this part: start a new one

// Path and name fields hold 259 characters and a terminating zero.
constexpr std::size_t kMediaNameSize = 260;
// No frame or media object read from a file may claim more than this.
constexpr u32 kMaxFrameBytes = 32u << 20;
// Data buffer of the media file's own frame block.
constexpr u32 kDefaultFrameCapacity = 204800;

// FrameBlock buffers that ReadFrame may replace come from these (null when none).
u8* AllocFrameData(u32 size);
void FreeFrameData(u8* data);
// Makes the block hold at least `need` bytes keeping its first `keep` bytes; false without
// memory (the block is left as it was).
bool GrowFrameBlock(FrameBlock& block, u32 need, u32 keep);

class CMediaFile;

// Called with every frame AssembleFrame completes, before it is written: (writer, the writer's
// file name buffer of kMediaNameSize bytes, the frame's head, user value). Non-zero drops the
// frame. The callback may put a new name in the buffer and ask for a switch of file.
using AssembledFrameCallback = int (*)(CMediaFile* writer, char* file_name, FrameHead* head,
                                       std::uintptr_t user);

// The assembly buffer grows up to this.
constexpr u32 kMaxAssembledFrame = kMaxLiveFrame;
// The assembly buffer is first taken at least this large.
constexpr u32 kAssemblyInitialCapacity = 204800;

class CMediaFile {
 public:
  explicit CMediaFile(void* owner);
  virtual ~CMediaFile();
  CMediaFile(const CMediaFile&) = delete;
  CMediaFile& operator=(const CMediaFile&) = delete;

  virtual int Reserved() { return 0; }
  // 0 when name is a usable part (repaired in place when its recording was cut off),
  // negative when not. Every out pointer may be null.
  virtual int CheckFile(const char* name, u32* length, u32* first, u32* last, u32* duration) = 0;
  // Opens the index-th part and positions at its first frame: 0, -1 open or read failure,
  // -2 index out of range.
  virtual int OpenPart(u32 index) = 0;
  // Positions at the key frame at or before the play time (ms), opening its part.
  virtual int SeekTime(u32 play_ms) = 0;
  virtual int GetAvFormat(AvFormat* out) = 0;
  // The next frame into the block (whose data comes from AllocFrameData), stepping into the
  // next part at the end of one: 0, -1 end or read failure, -4 out of memory.
  virtual int ReadFrame(FrameBlock* block) = 0;
  // The current part's name (into kMediaNameSize bytes) and the file offset after the last
  // frame read.
  virtual int GetFileName(char* name, u32* offset) = 0;
  // Creates the file to write; the extension of path is replaced by the format's own. The name
  // created goes to name_out (kMediaNameSize bytes) when given.
  virtual int OpenWrite(int index_flag, const char* path, char* name_out) = 0;
  // Finishes header and index and closes: 0, or -3 when they could not be written.
  virtual int CloseWrite() = 0;
  // Declares the streams to write; before OpenWrite.
  virtual int SetStreams(const AvFormat* format) = 0;
  // Takes now the room writing first needs (the assembly buffer and the format's own), so a
  // writer made ahead of use allocates nothing on the thread that then writes with it. False
  // without memory.
  virtual bool ReserveWriteRoom();
  // Appends one frame: 0; -1 not writing (or before the first key frame, .asf); -2 no data or a
  // length the format cannot hold; -3 the disk refused the bytes; -6 the part is full.
  virtual int WriteFrame(const void* video, u32 video_length, const void* audio,
                         u32 audio_length, u32 timestamp, int key_frame, u32 width,
                         u32 height) = 0;

  // Checks each name in order and keeps those that pass as the parts, then opens part 0:
  // its result, or -2 when no part passed.
  int Open(const char* const* names, i32 count);
  int Close();
  // Whole seconds of all parts: 0, -2 null, -8 no part.
  int GetTotalSeconds(u32* seconds) const;
  // Play position (ms from the start of the recording) of a timestamp of the current part.
  u32 ToPlayTime(u32 timestamp) const;
  // Reads into the object's own frame block (handed out also on failure) and moves the
  // current play time to the frame.
  int ReadNextFrame(FrameBlock** out);
  int SeekSecond(u32 seconds);
  // To the key frame before the current play time: -1 below 10 ms.
  int StepBack();

  // File operations on `file`, the object's own file when null.
  i64 Write(const void* data, std::size_t length, File* file = nullptr);  // bytes, 0 on failure
  i64 Read(void* buffer, std::size_t length, File* file = nullptr);       // bytes read
  i64 Tell(File* file = nullptr);
  i64 Seek(i64 offset, File::Origin origin, File* file = nullptr);        // -1 on failure
  i64 GetFileSize64(File* file = nullptr);

  struct KeyFrameMark {
    u32 play_time;
    u32 part;
    i64 offset;  // of the frame's head (.vxr) or its first payload (.asf)
  };
  const KeyFrameMark& LastKeyFrame() const { return last_key_; }
  u32 GetPlayTime() const { return play_time_; }
  void SetPlayTime(u32 ms) { play_time_ = ms; }
  bool FormatChanged() const { return format_changed_ != 0; }
  bool HasVideo() const { return has_video_ != 0; }
  bool HasAudio() const { return has_audio_ != 0; }
  i32 GetPartCount() const { return parts_.GetCount(); }
  const MediaPartEntry* GetPart(i32 index) const;
  u32 GetCurrentPart() const { return current_part_; }
  RecordFileEntry& Entry() { return entry_; }
  void* GetOwner() const { return owner_; }

  // Joins live-stream fragments (a StreamPacketHeader and its data, length bytes in all) into
  // frames and writes each complete one. Fragments must come in order; the first usable frame
  // is a key frame (with video; an audio frame without). 0 fragment taken (or a frame given up),
  // -1 before the first usable frame or refused by the frame callback, -2 a fragment outside
  // its frame or the bounds (dropped and counted), -4 no memory, or what OpenWrite (a switch of
  // file) or WriteFrame gave.
  int AssembleFrame(const StreamPacketHeader* packet, u32 length);
  void SetAssembledFrameCallback(AssembledFrameCallback callback, std::uintptr_t user);
  // The next complete frame first closes this file and opens the name now in
  // AssemblyFileName(), with an index.
  void RequestFileSwitch() { switch_file_ = 1; }
  char* AssemblyFileName() { return assembly_name_; }
  u32 AssemblyCapacity() const { return assembly_capacity_; }
  u64 DroppedFragments() const { return dropped_fragments_; }

 public:
  // The bisection every key-frame index is searched with: probe(i, time) gives entry i's
  // play time, false when it cannot be read. The entry found is the last one at or before the
  // target, or the first when the target lies before it; -1 when a probe failed.
  template <class Probe>
  static i64 FindKeyEntry(u32 count, u32 target, Probe&& probe) {
    u32 low = 0, high = count, middle = count / 2;
    i64 time = 0;
    for (;;) {
      if (!probe(middle, time)) return -1;
      if (time == i64(target)) break;
      if (time > i64(target))
        high = middle;
      else
        low = middle;
      const u32 next = (low + high) / 2;
      if (next == low || next == high) break;
      middle = next;
    }
    // The last probe lay after the target: the entry before it is the one at or before.
    if (time > i64(target) && middle > 0) --middle;
    return middle;
  }

 protected:
  // The part whose running sum of durations first reaches the target; beyond the total the last
  // part and the total minus 40 ms. False without parts.
  bool ChoosePart(u32& play_ms, u32& part) const;
  // Record name from path: the extension replaced by ext. False when it does not fit.
  static bool MakeRecordName(const char* path, const char* ext, char (&out)[kMediaNameSize]);
  // OpenWrite's common start: the record file created from path with extension ext and opened
  // unshared, the entry cleared with its name, the name copied to name_out. 0, or kMediaFailed
  // (name too long, or the file cannot be created).
  int CreateRecord(const char* path, const char* ext, char* name_out);
  // The entry's timestamps after a frame.
  void NoteFrameTimestamp(u32 timestamp);
  // The current part's name into out (kMediaNameSize bytes), empty past the list.
  void CopyPartName(char* out) const;
  // A part another writer holds has grown: its entry takes the new length and times.
  void ExtendCurrentPart(u32 file_length, u32 last_timestamp, u32 duration);

  u32 has_audio_ = 0;
  u32 has_video_ = 0;
  CNamedList names_;
  CPointerList parts_{10};
  u32 current_part_ = 0;
  u32 format_changed_ = 0;
  KeyFrameMark last_key_{0xFFFFFFFFu, 0xFFFFFFFFu, -1};
  u32 play_time_ = 0;
  FrameBlock* block_ = nullptr;
  File file_;
  void* owner_;
  u32 started_ = 0;
  RecordFileEntry entry_{};

 private:
  // Frame assembly (AssembleFrame).
  int DropFragment();
  int CompleteFrame();
  u8* assembly_ = nullptr;
  u32 assembly_capacity_ = 0;
  u32 assembled_ = 0;
  u32 expected_ = 0;
  FrameHead assembly_head_{};
  u32 assembly_started_ = 0;
  char assembly_name_[kMediaNameSize] = {};
  u32 switch_file_ = 0;
  AssembledFrameCallback frame_callback_ = nullptr;
  std::uintptr_t frame_user_ = 0;
  u64 dropped_fragments_ = 0;
};

}  // namespace vx
