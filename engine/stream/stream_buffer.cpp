/*
 * Turns stream packets or whole frames into a queue of frame blocks for a player, and keeps used
 * blocks for reuse. Fragments are copied into one assembling block, which joins the queue when
 * complete; GetFrame passes ownership of a block to the caller, and ReleaseFrame takes it back
 * into a pool sorted by capacity. AllocFrame makes room under the byte budget by dropping the
 * newest queued frames, after which playback resumes at a key frame. The queue lock is re-entered
 * while held, so it must be recursive, and it is taken before the pool lock.
 */
#include "stream/stream_buffer.h"

#include <cstring>

#include "containers/mutex_lock.h"
#include "vx/memory.h"

namespace vx {

namespace {
u8* DataBehind(FrameBlock* block) { return reinterpret_cast<u8*>(block) + sizeof(FrameBlock); }
// AllocFrame reserves kBlockOverhead bytes beyond the data, so the header must fit in them or the
// data would run past the allocation.
static_assert(sizeof(FrameBlock) <= CStreamBuffer::kBlockOverhead);
}  // namespace

CStreamBuffer::CStreamBuffer(const void* owner, const StreamBufferRules& rules)
    : owner_(owner), rules_(rules) {}

// Blocks handed out by GetFrame are in neither the queue nor the pool, so they are not freed here
// and must be released first.
CStreamBuffer::~CStreamBuffer() {
  Clear();
  FreeBlock(assembling_);
}

void CStreamBuffer::SetLimits(i32 minimum, i32 maximum) {
  CMutexLock lock(queue_lock_);
  minimum_ = minimum;
  maximum_ = maximum;
  // Makes GetFrame wait once more until the new minimum is queued, even when playback has already
  // started.
  rebuffer_ = 1;
}

i32 CStreamBuffer::GetMinimum() {
  CMutexLock lock(queue_lock_);
  return minimum_;
}

i32 CStreamBuffer::GetMaximum() {
  CMutexLock lock(queue_lock_);
  return maximum_;
}

void CStreamBuffer::FreeBlock(FrameBlock* block) {
  if (block) LargeFree(block);
}

// Takes ownership of the block; the caller must hold queue_lock_ and not touch the block
// afterwards, since it may already be freed.
void CStreamBuffer::Enqueue(FrameBlock* block) {
  if (!queue_.AddTail(block)) {
    // No list node: the frame is lost like a dropped one.
    in_use_bytes_ -= block->capacity;
    FreeBlock(block);
    need_key_frame_ = 1;
    return;
  }
  ended_ = false;
  if (IsKeyFrame(block->head)) ++m_nKeyFrameCount;
}

void CStreamBuffer::MarkEnd() {
  CMutexLock lock(queue_lock_);
  if (ended_) return;  // the same end told again
  ended_ = true;
  end_told_ = false;
}

bool CStreamBuffer::TakePlayedOut() {
  CMutexLock lock(queue_lock_);
  if (!ended_ || end_told_) return false;
  // Frames without a key frame before them never go out.
  const bool stuck = (buffering_ || need_key_frame_) && m_nKeyFrameCount <= 0;
  if (!queue_.IsEmpty() && !stuck) return false;
  end_told_ = true;
  return true;
}

int CStreamBuffer::InputOnePacket(const void* packet, std::uintptr_t value) {
  if (!packet) return -2;
  auto* head = static_cast<const StreamPacketHeader*>(packet);
  return InputOnePacket(head, reinterpret_cast<const u8*>(packet) + sizeof(StreamPacketHeader),
                        value);
}

// The assembly state is used outside queue_lock_, so packets must come from one thread at a time.
// A frame completes when a fragment ends exactly at its length, not when all have arrived: for
// 3000 bytes, index 2 starts at 2600 and its 400 bytes finish the frame even if index 1 was lost.
int CStreamBuffer::InputOnePacket(const StreamPacketHeader* head, const void* data,
                                  std::uintptr_t value) {
  if (!head) return -2;
  const u32 length = head->data_length;
  if (length > kFragmentSize) return -1;
  if (length != 0 && !data) return -2;
  if (head->frame.video_length < 0) return -1;
  const u32 total = FrameDataLength(head->frame);
  if (total >= rules_.budget) return -4;
  // Cannot start this frame; refused before anything assembled so far is touched.
  if (head->first_fragment && length > total) return -1;

  if (assembling_ && assembling_->capacity < total) {
    Discard(assembling_);  // its unfinished frame goes with it
    assembling_ = nullptr;
    m_dwTmpWritePos = m_dwTmpFrameSize = 0;
  }
  if (!assembling_) {
    assembling_ = AllocFrame(total);
    if (!assembling_) return -4;
  }
  // Each accepted packet overwrites this, so the frame keeps the value of its last one.
  assembling_->user = value;

  if (head->first_fragment) {
    if (m_dwTmpWritePos != 0 && rules_.unfinished == StreamBufferRules::Unfinished::kQueue) {
      // The last fragment of the previous frame never came: queue it as it stands.
      {
        CMutexLock lock(queue_lock_);
        Enqueue(assembling_);
      }
      assembling_ = AllocFrame(total);
      m_dwTmpWritePos = m_dwTmpFrameSize = 0;
      if (!assembling_) return -4;
      assembling_->user = value;
    }
    // Abandoned instead: the block (large enough, as checked above) takes the new frame.
    assembling_->head = head->frame;
    m_dwTmpWritePos = 0;
    m_dwTmpFrameSize = total;
    if (length) std::memcpy(assembling_->data, data, length);  // length <= total <= capacity
    m_dwTmpWritePos = length;
  } else {
    // 64-bit: index x 1300 must not wrap into the block.
    const u64 start = u64(head->fragment_index) * kFragmentSize;
    if (start + length > m_dwTmpFrameSize) {
      // With the size at zero, further fragments carrying data are refused until a first fragment
      // starts a new frame; the block itself is kept for that.
      m_dwTmpWritePos = m_dwTmpFrameSize = 0;
      return -1;
    }
    if (length) std::memcpy(assembling_->data + start, data, length);
    m_dwTmpWritePos = static_cast<u32>(start + length);
  }

  if (m_dwTmpWritePos == m_dwTmpFrameSize) {
    m_dwTmpWritePos = m_dwTmpFrameSize = 0;
    CMutexLock lock(queue_lock_);
    Enqueue(assembling_);
    assembling_ = nullptr;
  }
  return 0;
}

int CStreamBuffer::InputOneFrame(int key, const void* video, u32 video_length, const void* audio,
                                 u32 audio_length, u32 timestamp, u16 width, u16 height, u8 codec,
                                 std::uintptr_t user) {
  const u32 budget = rules_.budget;
  // Each length is tested alone first, so that with a budget of up to 2 GiB the sum cannot wrap.
  if (video_length >= budget || audio_length >= budget || video_length + audio_length >= budget)
    return -4;
  if (audio_length > 0xFFFF) return -1;
  if ((video_length && !video) || (audio_length && !audio)) return -2;
  FrameBlock* block = AllocFrame(video_length + audio_length);
  if (!block) return -4;
  block->head.timestamp = timestamp;
  block->head.video_length = static_cast<i32>(video_length);
  block->head.audio_length = static_cast<u16>(audio_length);
  block->head.width = width;
  block->head.height = height;
  block->head.key_frame = static_cast<u8>(key);
  block->head.codec = codec;
  block->user = user;
  if (video_length) std::memcpy(block->data, video, video_length);
  if (audio_length) std::memcpy(block->data + video_length, audio, audio_length);
  // Until here the block is private to this call, so the copying needs no lock.
  CMutexLock lock(queue_lock_);
  Enqueue(block);
  return 0;
}

int CStreamBuffer::GetFrame(FrameBlock** out, i32* left) {
  if (!out) return -1;
  *out = nullptr;
  CMutexLock lock(queue_lock_);
  const i32 count = queue_.GetCount();
  const bool short_of_minimum = count < minimum_ && !ended_;
  if (buffering_ && (short_of_minimum || m_nKeyFrameCount <= 0)) return -1;
  // The newest frame is handed out only after the end: until then another may follow it.
  if (count < (ended_ ? 1 : 2)) return -1;
  if (rebuffer_ && short_of_minimum) return -1;
  buffering_ = 0;
  rebuffer_ = 0;
  if (need_key_frame_) {
    // The skipped frames are not key frames, so m_nKeyFrameCount stays right without a change.
    while (!queue_.IsEmpty() && !IsKeyFrame(static_cast<FrameBlock*>(queue_.GetHead())->head))
      Discard(static_cast<FrameBlock*>(queue_.RemoveHead()));
    if (queue_.IsEmpty()) return -1;
    need_key_frame_ = 0;
  }
  auto* block = static_cast<FrameBlock*>(queue_.RemoveHead());
  if (IsKeyFrame(block->head)) --m_nKeyFrameCount;
  // Under this rule the bytes leave the count now, and ReleaseFrame must not subtract them again.
  if (!rules_.held_frames_count) in_use_bytes_ -= block->capacity;
  *out = block;
  if (left) *left = queue_.GetCount();
  return 0;
}

FrameBlock* CStreamBuffer::AllocFrame(u32 length) {
  const u32 budget = rules_.budget;
  if (length >= budget) return nullptr;
  FrameBlock* block = nullptr;
  {
    CMutexLock queue_lock(queue_lock_);
    // With a 2 MiB budget and six queued frames of 300000 bytes, a seventh gives 2100000, over
    // 2097152. The limit becomes 1797152, so one frame is dropped.
    if (u64(length) + in_use_bytes_ > budget) DropNewest(budget - length);
    {
      CMutexLock pool_lock(pool_lock_);
      i32 lo = 0, hi = pool_.GetSize();
      i32 taken = -1;
      while (lo < hi) {
        i32 mid = lo + (hi - lo) / 2;
        u32 capacity = static_cast<FrameBlock*>(pool_.GetAt(mid))->capacity;
        if (capacity >= length && capacity <= length + kPoolSlack) {
          taken = mid;
          break;
        }
        if (capacity < length)
          lo = mid + 1;
        else
          hi = mid;
      }
      // The search ended at the first block of sufficient capacity. With 1000, 5000 and 20000
      // pooled, a request for 4000 gets the 5000 block.
      if (taken < 0 && lo < pool_.GetSize()) taken = lo;  // smallest that is large enough
      if (taken >= 0) {
        block = static_cast<FrameBlock*>(pool_.GetAt(taken));
        pool_.RemoveAt(taken, 1);
        pool_bytes_ -= block->capacity;
      }
    }
    if (!block) {
      block = static_cast<FrameBlock*>(LargeAlloc(std::size_t(length) + kBlockOverhead));
      if (!block) return nullptr;
      block->capacity = length;
      block->data = DataBehind(block);
    }
    // Capacity is counted, not the requested length, because every later subtraction uses capacity
    // too.
    in_use_bytes_ += block->capacity;
  }
  std::memset(&block->head, 0, sizeof block->head);
  block->user = 0;
  return block;
}

void CStreamBuffer::ReleaseFrame(FrameBlock* block) {
  if (!block || !block->data) return;
  CMutexLock queue_lock(queue_lock_);
  if (rules_.held_frames_count) in_use_bytes_ -= block->capacity;
  Recycle(block);
}

// For blocks that were never handed out: their bytes are still counted under either rule, so they
// are always subtracted.
void CStreamBuffer::Discard(FrameBlock* block) {
  if (!block || !block->data) return;
  CMutexLock queue_lock(queue_lock_);
  in_use_bytes_ -= block->capacity;
  Recycle(block);
}

void CStreamBuffer::Recycle(FrameBlock* block) {
  if (block->capacity == 0) {
    FreeBlock(block);  // an empty frame's block is not worth pooling, but must not leak
    return;
  }
  CMutexLock pool_lock(pool_lock_);
  // Tested before the block is added, so the pool can exceed the budget by up to one block.
  if (pool_bytes_ > rules_.budget && pool_.GetSize() > 0) {
    FreeBlock(block);
    return;
  }
  // Upper bound: equal capacities keep their arrival order.
  i32 lo = 0, hi = pool_.GetSize();
  // Keeps the pool sorted by capacity, which the binary search in AllocFrame depends on.
  while (lo < hi) {
    i32 mid = lo + (hi - lo) / 2;
    if (static_cast<FrameBlock*>(pool_.GetAt(mid))->capacity <= block->capacity)
      lo = mid + 1;
    else
      hi = mid;
  }
  // The size shows whether InsertAt stored the block; if not, it is freed rather than leaked.
  const i32 before = pool_.GetSize();
  pool_.InsertAt(lo, block, 1);
  if (pool_.GetSize() == before) {
    FreeBlock(block);  // no room in the pool's array
    return;
  }
  pool_bytes_ += block->capacity;
}

void CStreamBuffer::DropNewest(u32 limit) {
  CMutexLock lock(queue_lock_);
  while (in_use_bytes_ > limit && !queue_.IsEmpty()) {
    auto* block = static_cast<FrameBlock*>(queue_.RemoveTail());
    if (IsKeyFrame(block->head)) --m_nKeyFrameCount;
    Discard(block);
    // Later frames may depend on the dropped one, so GetFrame next skips to a key frame,
    // discarding the others queued ahead of it.
    need_key_frame_ = 1;
  }
}

void CStreamBuffer::Clear() {
  {
    // Released before queue_lock_ is taken; nesting them in this order could deadlock with
    // AllocFrame, which locks the queue first.
    CMutexLock lock(pool_lock_);
    for (i32 i = 0; i < pool_.GetSize(); ++i) FreeBlock(static_cast<FrameBlock*>(pool_.GetAt(i)));
    pool_.RemoveAll();
    pool_bytes_ = 0;
  }
  CMutexLock lock(queue_lock_);
  while (!queue_.IsEmpty()) {
    auto* block = static_cast<FrameBlock*>(queue_.RemoveHead());
    // Only queued blocks are subtracted, so the assembling block, and held ones if the rules count
    // them, stay in the total.
    in_use_bytes_ -= block->capacity;
    FreeBlock(block);
  }
  need_key_frame_ = 1;
  m_nKeyFrameCount = 0;
  ended_ = false;
}

i32 CStreamBuffer::GetCount() {
  CMutexLock lock(queue_lock_);
  return queue_.GetCount();
}

u32 CStreamBuffer::InUseBytes() {
  CMutexLock lock(queue_lock_);
  return in_use_bytes_;
}

u32 CStreamBuffer::PoolBytes() {
  CMutexLock lock(pool_lock_);
  return pool_bytes_;
}

i32 CStreamBuffer::PoolCount() {
  CMutexLock lock(pool_lock_);
  return pool_.GetSize();
}

}  // namespace vx
