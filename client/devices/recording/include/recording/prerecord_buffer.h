// The pre-alarm buffer of one channel: the stream's most recent seconds as received, so that a
// recording begins some seconds before its alarm. It keeps whole groups of pictures (it starts at
// a key frame), at least the window and never more than 2 MB, in fixed blocks recycled through a
// free list: the steady state allocates nothing. The blocks are carved from one region the size
// of a full queue and a full free list, taken at the first block and given back whole: small
// blocks from the stream's receive thread, kept for every channel of a wall, would otherwise lie
// scattered through the allocator's arenas long after the wall closed.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

#include "records/media_records.h"
#include "vx/mutex.h"
#include "vx/thread.h"
#include "vx/types.h"

namespace vx {
class CMediaFile;
}

namespace recording {

using vx::u32;
using vx::u8;

inline constexpr u32 kPrerecordBlockSize = 24 + 1300;
inline constexpr u32 kPrerecordCap = 2u << 20;
inline constexpr u32 kPrerecordMaxWindow = 60;

// The channel's counters the writer fills while it runs, and the live path afterwards.
struct RecordCounters {
  vx::u64 bytes = 0;
  bool key_frame_seen = false;
  u32 first_timestamp = 0xFFFFFFFFu;
  u32 last_timestamp = 0;
};

class CPrerecordBuffer {
 public:
  CPrerecordBuffer() = default;
  ~CPrerecordBuffer();
  CPrerecordBuffer(const CPrerecordBuffer&) = delete;
  CPrerecordBuffer& operator=(const CPrerecordBuffer&) = delete;

  // Seconds to keep, 60 at most; 0 empties the buffer, frees it and turns it off.
  void SetWindow(u32 seconds);
  u32 Window() const { return window_.load(); }

  // One fragment (a StreamPacketHeader and its data, length bytes). True when the fragment was
  // queued while the writer runs: the writer writes it, the live path must not. The decision is
  // taken under the queue lock the writer ends its walk under, so no fragment falls between.
  bool PushPacket(const vx::StreamPacketHeader* packet, u32 length);
  // A whole frame cut into fragments as a device would.
  bool PushFrame(const u8* data, int key_frame, u32 video_length, u32 audio_length, u32 width,
                 u32 height, u32 timestamp, int channel);

  // Writes the queue into the writer on a thread of its own, then follows the live stream until
  // it has caught up. The counters are zeroed first; they must outlive the writer.
  bool StartWriter(vx::CMediaFile* writer, RecordCounters* counters);
  void StopWriter();
  bool WriterRunning() const { return running_.load(); }

  void Reset();
  void FreeAll();

  // Test views.
  u32 QueuedBytes();
  u32 FreeBytes();
  // Stream time from the head's key frame to the newest fragment, ms (0 when empty).
  u32 HeldMs();
  u32 HeadTimestamp();

 private:
  struct Block {
    Block* next;
    u8 data[kPrerecordBlockSize];
    const vx::StreamPacketHeader& head() const {
      return *reinterpret_cast<const vx::StreamPacketHeader*>(data);
    }
  };
  static bool BeginsKeyFrame(const vx::StreamPacketHeader& h) {
    return h.first_fragment && h.frame.key_frame && h.frame.video_length != 0;
  }
  Block* TakeBlock();
  bool InRegion(const Block* block) const;
  void GiveBack(Block* block);
  void DropHeadLocked();
  void AdvanceMarksLocked();
  void TrimLocked(u32 timestamp);
  void CapLocked();
  void ResetLocked();
  void PushMark(u32 timestamp);
  void WriterBody();

  std::atomic<u32> window_{0};
  u32 pending_window_ = 0;  // a smaller window, from the next key frame on

  vx::Mutex queue_lock_;
  Block* head_ = nullptr;
  Block* tail_ = nullptr;
  u32 queued_bytes_ = 0;
  u32 head_mark_ = 0, next_mark_ = 0;
  bool have_head_ = false, have_next_ = false;
  // Later key frames, oldest first: a ring sized once for every block a full queue can hold.
  std::unique_ptr<u32[]> marks_;
  u32 marks_first_ = 0, marks_count_ = 0;
  static constexpr u32 kMarkRing = kPrerecordCap / kPrerecordBlockSize + 2;
  u32 newest_timestamp_ = 0;

  vx::Mutex free_lock_;
  Block* free_ = nullptr;
  u32 free_bytes_ = 0;
  // The blocks' region; past it (a writer far behind) blocks come from the heap one by one.
  static constexpr u32 kRegionBlocks = 2 * (kPrerecordCap / kPrerecordBlockSize + 1);
  std::unique_ptr<u8[]> region_;
  u32 region_used_ = 0;

  // Writer.
  std::unique_ptr<vx::Thread> thread_;
  std::atomic<bool> running_{false}, stop_{false};
  vx::CMediaFile* writer_ = nullptr;
  RecordCounters* counters_ = nullptr;
  Block* cursor_ = nullptr;  // the next block the writer writes (null: at the end)
};

// What a fragment the recorder counts adds: the fragment's length, and the first timestamp from
// the first fragment with video.
void CountFragment(RecordCounters& counters, const vx::StreamPacketHeader& packet);

}  // namespace recording
