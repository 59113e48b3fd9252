// CStreamBuffer: the frame queue between whoever feeds a live stream and the play thread.
//
// Takes a stream as StreamPacketHeader fragments (assembled into frames) or as whole frames and
// hands frames out oldest first. Playback starts once the minimum count and a key frame are
// queued; after frames are lost it skips to the next key frame; the blocks in use stay under a
// 2 MiB budget by dropping the newest frames; blocks are recycled through a pool ordered by
// capacity, so a steady stream takes no new memory.
//
// Threads: one feeding thread (packet and frame input; it alone owns the assembly state) and the
// play thread (GetFrame, ReleaseFrame). Lock order: queue lock, then pool lock.
#pragma once

#include "containers/pointer_array.h"
#include "containers/pointer_list.h"
#include "records/media_records.h"
#include "vx/mutex.h"

namespace vx {

// What a library's build of the stream buffer does differently (see EngineProfile).
struct StreamBufferRules {
  u32 budget = 0x200000;  // bytes in use before the newest frames are dropped, and bytes pooled
  // true: a frame handed to the play thread counts as in use until it is released; false: only
  // queued frames and the one being assembled count.
  bool held_frames_count = true;
  // What happens to an unfinished frame when the first fragment of the next one arrives.
  enum class Unfinished { kQueue, kAbandon } unfinished = Unfinished::kQueue;
};

class CStreamBuffer {
 public:
  static constexpr u32 kBudget = StreamBufferRules{}.budget;
  static constexpr u32 kPoolSlack = 100;       // a pooled block this much larger is taken at once
  static constexpr u32 kBlockOverhead = 128;   // allocated beyond the requested length

  explicit CStreamBuffer(const void* owner = nullptr, const StreamBufferRules& rules = {});
  ~CStreamBuffer();
  CStreamBuffer(const CStreamBuffer&) = delete;
  CStreamBuffer& operator=(const CStreamBuffer&) = delete;

  // Stores both and makes the next frame wait for the minimum again.
  void SetLimits(i32 minimum, i32 maximum);
  i32 GetMinimum();
  i32 GetMaximum();

  // packet: a StreamPacketHeader followed by its data. 0 accepted; -1 fragment outside the
  // frame (or longer than a fragment can be, or a negative frame length); -2 null packet (or
  // null data with a non-zero length); -4 no memory (also for frames of 2 MiB or more).
  int InputOnePacket(const void* packet, std::uintptr_t value);
  int InputOnePacket(const StreamPacketHeader* head, const void* data, std::uintptr_t value);

  // 0 queued; -4 no memory (or 2 MiB or more); -2 null data with a non-zero length; -1 an audio
  // block longer than a FrameHead can describe.
  int InputOneFrame(int key, const void* video, u32 video_length, const void* audio,
                    u32 audio_length, u32 timestamp, u16 width, u16 height, u8 codec,
                    std::uintptr_t user);

  // The feeder has nothing more to send (the end of a played file, a source that closed): the
  // newest frame may go out too, and a start or re-buffer no longer waits for the minimum (a key
  // frame it still needs). The next frame queued ends this, as does Clear.
  void MarkEnd();
  // True once per MarkEnd, when no frame is left that could still go out (the play thread has
  // taken every one); false before, and again after it was given until the input ends anew.
  bool TakePlayedOut();

  // 0 with the oldest frame in *out (the caller's until ReleaseFrame) and the frames still
  // queued in *left; -1 when none may be handed out now.
  int GetFrame(FrameBlock** out, i32* left);
  void ReleaseFrame(FrameBlock* block);

  // Frees queued and pooled blocks; playback resumes at the next key frame. Blocks held by the
  // feeder or the play thread stay theirs and stay counted.
  void Clear();

  i32 GetCount();
  const void* owner() const { return owner_; }
  const StreamBufferRules& rules() const { return rules_; }

  // For tests and diagnostics.
  u32 InUseBytes();
  u32 PoolBytes();
  i32 PoolCount();

 private:
  FrameBlock* AllocFrame(u32 length);
  void DropNewest(u32 limit);
  void Enqueue(FrameBlock* block);  // under the queue lock
  void FreeBlock(FrameBlock* block);
  // Takes a block that came off the queue (or from the assembly) back: out of the in-use bytes
  // unless it was counted out when handed to the play thread, then into the pool.
  void Discard(FrameBlock* block);
  void Recycle(FrameBlock* block);  // under the queue lock; the in-use bytes already settled

  const void* owner_;
  const StreamBufferRules rules_;
  FrameBlock* assembling_ = nullptr;
  u32 m_dwTmpFrameSize = 0;
  u32 m_dwTmpWritePos = 0;
  i32 minimum_ = 0;
  i32 maximum_ = 100;
  i32 buffering_ = 1;
  i32 need_key_frame_ = 1;
  i32 rebuffer_ = 0;
  bool ended_ = false;  // MarkEnd, until the next frame is queued
  bool end_told_ = false;  // TakePlayedOut gave this end
  i32 m_nKeyFrameCount = 0;
  CPointerArray pool_;
  CPointerList queue_{10};
  Mutex pool_lock_;
  Mutex queue_lock_;
  u32 pool_bytes_ = 0;
  u32 in_use_bytes_ = 0;
};

}  // namespace vx
