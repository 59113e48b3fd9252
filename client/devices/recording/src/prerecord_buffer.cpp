/*
 * Keeps the most recent stretch of a media stream in memory so that a recording can begin before
 * the moment it was started. Fragments are copied into fixed-size blocks on a linked queue, and
 * the timestamps of its key frames are kept beside it as marks, which decide how much may be
 * trimmed. StartWriter sets a thread walking the queue from its head into a media file while
 * pushes go on appending behind it. A push returns true only if that thread will write the data.
 * The queue_lock_ guards queue, marks and cursor; free_lock_ guards the block store and is taken
 * second when both are held.
 */
#include "recording/prerecord_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "files/media_file.h"
#include "vx/invariant.h"

namespace recording {

using vx::StreamPacketHeader;

void CountFragment(RecordCounters& counters, const StreamPacketHeader& packet) {
  counters.bytes += packet.data_length;
  counters.last_timestamp = packet.frame.timestamp;
  // The start time comes from the first fragment whose frame carries video; audio-only frames
  // before it still add to the bytes.
  if (!counters.key_frame_seen && packet.frame.video_length != 0) {
    counters.key_frame_seen = true;
    counters.first_timestamp = packet.frame.timestamp;
  }
}

CPrerecordBuffer::~CPrerecordBuffer() {
  StopWriter();
  FreeAll();
}

// A wider window applies at once, a narrower one waits: going from 10 to 5 seconds leaves 10 in
// force until PushPacket meets a key frame. Zero stops the writer and frees the blocks, before
// queue_lock_ is taken because both calls need it free.
void CPrerecordBuffer::SetWindow(u32 seconds) {
  seconds = std::min(seconds, kPrerecordMaxWindow);
  if (seconds == 0) {
    StopWriter();
    FreeAll();
    window_.store(0);
    return;
  }
  vx::MutexGuard guard(queue_lock_);
  if (!marks_) marks_.reset(new (std::nothrow) u32[kMarkRing]);
  const u32 old = window_.load();
  if (old != 0 && seconds < old) {
    pending_window_ = seconds;  // from the next key frame on
  } else {
    pending_window_ = 0;
    window_.store(seconds);
  }
}

// Tries the free list, then the next unused slot of the region, then the heap. If the region
// cannot be allocated the heap serves instead, so null means that the heap failed too.
CPrerecordBuffer::Block* CPrerecordBuffer::TakeBlock() {
  {
    vx::MutexGuard guard(free_lock_);
    if (free_) {
      Block* b = free_;
      free_ = b->next;
      VX_INVARIANT(free_bytes_ >= kPrerecordBlockSize);
      free_bytes_ -= kPrerecordBlockSize;
      VX_INVARIANT(free_ || free_bytes_ == 0);
      return b;
    }
    if (!region_) region_.reset(new (std::nothrow) u8[std::size_t(kRegionBlocks) * sizeof(Block)]);
    if (region_ && region_used_ < kRegionBlocks)
      return new (region_.get() + std::size_t(region_used_++) * sizeof(Block)) Block;
  }
  return new (std::nothrow) Block;
}

// Region blocks are slices of one array and must never be deleted singly. The answer is valid only
// while region_ is still held.
bool CPrerecordBuffer::InRegion(const Block* block) const {
  const u8* at = reinterpret_cast<const u8*>(block);
  return region_ && at >= region_.get() && at < region_.get() + std::size_t(kRegionBlocks) * sizeof(Block);
}

void CPrerecordBuffer::GiveBack(Block* block) {
  {
    vx::MutexGuard guard(free_lock_);
    if (free_bytes_ < kPrerecordCap - kPrerecordBlockSize) {
      block->next = free_;
      free_ = block;
      free_bytes_ += kPrerecordBlockSize;
      return;
    }
    if (InRegion(block)) return;  // unused until the region goes
  }
  delete block;
}

// The ring holds the key frames after head_mark_ and next_mark_. With first at 2 and three
// entries, the new one goes to slot 5, modulo the ring size.
void CPrerecordBuffer::PushMark(u32 timestamp) {
  if (!marks_) return;
  if (marks_count_ == kMarkRing) {  // cannot happen with the cap; keep the newest
    marks_first_ = (marks_first_ + 1) % kMarkRing;
    --marks_count_;
  }
  marks_[(marks_first_ + marks_count_) % kMarkRing] = timestamp;
  ++marks_count_;
  VX_INVARIANT(marks_count_ <= kMarkRing);
}

// Shifts the marks by one key frame: head 1000, next 2000 and ring 3000, 4000 become head 2000,
// next 3000 and ring 4000.
void CPrerecordBuffer::AdvanceMarksLocked() {
  if (!have_next_) {
    have_head_ = false;
    head_mark_ = 0;
    return;
  }
  head_mark_ = next_mark_;
  if (marks_count_ > 0) {
    next_mark_ = marks_[marks_first_];
    marks_first_ = (marks_first_ + 1) % kMarkRing;
    --marks_count_;
  } else {
    next_mark_ = 0;
    have_next_ = false;
  }
}

// Needs a non-empty queue and does not touch cursor_, so the caller must know that the writer is
// not standing on this block.
void CPrerecordBuffer::DropHeadLocked() {
  Block* b = head_;
  head_ = b->next;
  if (!head_) tail_ = nullptr;
  VX_INVARIANT(queued_bytes_ >= kPrerecordBlockSize);
  queued_bytes_ -= kPrerecordBlockSize;
  VX_INVARIANT(head_ || queued_bytes_ == 0);
  GiveBack(b);
}

void CPrerecordBuffer::ResetLocked() {
  while (head_) DropHeadLocked();
  queued_bytes_ = 0;
  head_mark_ = next_mark_ = 0;
  have_head_ = have_next_ = false;
  marks_first_ = marks_count_ = 0;
  cursor_ = nullptr;
}

// Drops whole key frame groups while the next one alone still covers the window. With 5 seconds
// and key frames at 0, 2000 and 4000, a packet at 7000 drops the group at 0 and keeps 2000, which
// is exactly 5000 old. The signed difference stays right when the 32-bit timestamp wraps.
void CPrerecordBuffer::TrimLocked(u32 timestamp) {
  const u32 window_ms = window_.load() * 1000;
  while (have_next_ && vx::i32(timestamp - next_mark_) >= vx::i32(window_ms)) {
    // Drop up to the first fragment of the next mark's key frame.
    bool dropped_head_key = false;
    while (head_) {
      const StreamPacketHeader& h = head_->head();
      // Two key frames may share a timestamp. Without the flag the loop would stop at the old
      // head, dropping nothing while the marks still moved on.
      if (dropped_head_key && BeginsKeyFrame(h) && h.frame.timestamp == next_mark_) break;
      if (BeginsKeyFrame(h)) dropped_head_key = true;
      DropHeadLocked();
    }
    AdvanceMarksLocked();
    if (!head_) {
      ResetLocked();
      return;
    }
    if (have_next_ && vx::i32(timestamp - next_mark_) < 0) {
      ResetLocked();
      return;
    }
  }
}

// Makes room by size, not by time. Marks advance with each key frame dropped, and the leftover
// fragments of a cut frame go as well. While the writer stands at the head nothing can be dropped,
// and the queue may grow past the cap.
void CPrerecordBuffer::CapLocked() {
  // Only blocks the writer has passed may go.
  auto may_drop = [&] { return head_ && (!running_.load() || head_ != cursor_); };
  while (queued_bytes_ > kPrerecordCap - kPrerecordBlockSize && may_drop()) {
    const bool key = BeginsKeyFrame(head_->head());
    DropHeadLocked();
    if (key) AdvanceMarksLocked();
  }
  while (may_drop() && !head_->head().first_fragment) DropHeadLocked();
  if (!head_) ResetLocked();
}

// False does not mean the packet was lost: without a running writer it is normally buffered and
// still returns false.
bool CPrerecordBuffer::PushPacket(const StreamPacketHeader* packet, u32 length) {
  if (!packet || length < sizeof(StreamPacketHeader)) return false;
  const u32 data = packet->data_length;
  if (data > vx::kFragmentSize || length < sizeof(StreamPacketHeader) + data) return false;
  const bool key = BeginsKeyFrame(*packet);
  const u32 ts = packet->frame.timestamp;

  vx::MutexGuard guard(queue_lock_);
  const bool running = running_.load();
  if (!running) {
    if (window_.load() == 0) return false;
    // An empty buffer accepts nothing until a key frame begins, so the queue opens on one.
    if (!have_head_ && !key) return false;
    if (have_next_ && packet->first_fragment) {
      // The timestamp has jumped back behind the next mark, so the ages of the held blocks mean
      // nothing and buffering restarts.
      if (vx::i32(ts - next_mark_) < 0) {
        ResetLocked();
        if (!key) return false;
      } else if (vx::i32(ts - next_mark_) >= vx::i32(window_.load() * 1000)) {
        TrimLocked(ts);
        if (!have_head_ && !key) return false;
      }
    }
  }
  if (key) {
    // The trim above has already used the old window, so the narrower one first bites at a later
    // frame.
    if (pending_window_ != 0) {
      window_.store(pending_window_);
      pending_window_ = 0;
    }
    if (!have_head_) {
      head_mark_ = ts;
      have_head_ = true;
    } else if (!have_next_) {
      next_mark_ = ts;
      have_next_ = true;
    } else {
      PushMark(ts);
    }
  }
  if (queued_bytes_ + kPrerecordBlockSize > kPrerecordCap) CapLocked();
  Block* b = TakeBlock();
  if (!b) return false;  // not buffered; the live path writes it when no writer runs
  b->next = nullptr;
  std::memcpy(b->data, packet, sizeof(StreamPacketHeader) + data);
  if (tail_)
    tail_->next = b;
  else
    head_ = b;
  tail_ = b;
  queued_bytes_ += kPrerecordBlockSize;
  newest_timestamp_ = ts;
  // The writer had passed the last block but not yet looked again; pointing it at the new one
  // keeps its walk going.
  if (running && !cursor_) cursor_ = b;
  return running;
}

// Cuts a frame into fragments that each repeat the frame header: one byte more than two full
// fragments gives three, the last holding one byte. Returns true if at least one fragment went to
// the writer.
bool CPrerecordBuffer::PushFrame(const u8* data, int key_frame, u32 video_length,
                                 u32 audio_length, u32 width, u32 height, u32 timestamp,
                                 int channel) {
  // The sum is 64-bit so that two large lengths cannot wrap past the limit. The audio limit
  // matches its 16-bit header field.
  const vx::u64 total = vx::u64(video_length) + audio_length;
  if (!data || total == 0 || total > vx::kMaxLiveFrame || audio_length > 0xFFFF) return false;
  u8 block[kPrerecordBlockSize];
  StreamPacketHeader h{};
  h.channel = u8(channel);
  h.frame.timestamp = timestamp;
  h.frame.video_length = video_length;
  h.frame.audio_length = vx::u16(audio_length);
  h.frame.width = vx::u16(width);
  h.frame.height = vx::u16(height);
  h.frame.key_frame = key_frame ? 1 : 0;
  bool queued_for_writer = false;
  u32 index = 0;
  for (vx::u64 at = 0; at < total; at += vx::kFragmentSize, ++index) {
    const u32 n = u32(std::min<vx::u64>(vx::kFragmentSize, total - at));
    h.first_fragment = index == 0;
    h.fragment_index = index;
    h.data_length = vx::u16(n);
    std::memcpy(block, &h, sizeof h);
    std::memcpy(block + sizeof h, data + at, n);
    queued_for_writer |=
        PushPacket(reinterpret_cast<const StreamPacketHeader*>(block), u32(sizeof h + n));
  }
  return queued_for_writer;
}

// The writer and counters are kept as plain pointers and used by the thread, so both must outlive
// it.
bool CPrerecordBuffer::StartWriter(vx::CMediaFile* writer, RecordCounters* counters) {
  StopWriter();
  if (!writer || !counters) return false;
  auto thread = std::make_unique<vx::Thread>();
  {
    vx::MutexGuard guard(queue_lock_);
    *counters = RecordCounters{};
    writer_ = writer;
    counters_ = counters;
    cursor_ = head_;
    stop_.store(false);
    running_.store(true);
    // Started under queue_lock_, so WriterBody cannot examine the cursor before this setup is
    // finished.
    if (!thread->Start([this](vx::Thread&) { WriterBody(); })) {
      running_.store(false);
      return false;
    }
  }
  thread_ = std::move(thread);
  return true;
}

// The lock is taken afresh for each block, letting pushes in between. Written blocks stay queued
// until CapLocked or a later trim drops them, and only fragments accepted with 0 are counted.
void CPrerecordBuffer::WriterBody() {
  for (;;) {
    vx::MutexGuard guard(queue_lock_);
    // The end of the walk is decided under the lock every push takes: a fragment pushed after
    // this point sees the writer stopped and goes the live way.
    if (stop_.load() || !cursor_) {
      running_.store(false);
      cursor_ = nullptr;
      return;
    }
    Block* b = cursor_;
    const StreamPacketHeader& h = b->head();
    if (writer_->AssembleFrame(&h, u32(sizeof h + h.data_length)) == 0) CountFragment(*counters_, h);
    cursor_ = b->next;
  }
}

// Must be called without queue_lock_, which WriterBody needs in order to notice stop_. Blocks not
// yet reached are left unwritten.
void CPrerecordBuffer::StopWriter() {
  if (!thread_) return;
  stop_.store(true);
  thread_->Stop();
  thread_.reset();
  running_.store(false);
}

void CPrerecordBuffer::Reset() {
  vx::MutexGuard guard(queue_lock_);
  if (running_.load()) return;  // the writer owns the queue until it ends
  ResetLocked();
}

// Empties both lists directly, since GiveBack would take free_lock_ again and refill the free
// list. The region goes last because InRegion compares against it.
void CPrerecordBuffer::FreeAll() {
  StopWriter();
  vx::MutexGuard guard(queue_lock_);
  vx::MutexGuard free_guard(free_lock_);
  while (head_) {
    Block* b = head_;
    head_ = b->next;
    if (!InRegion(b)) delete b;
  }
  tail_ = nullptr;
  queued_bytes_ = 0;
  head_mark_ = next_mark_ = 0;
  have_head_ = have_next_ = false;
  marks_first_ = marks_count_ = 0;
  cursor_ = nullptr;
  while (free_) {
    Block* b = free_;
    free_ = b->next;
    if (!InRegion(b)) delete b;
  }
  free_bytes_ = 0;
  region_.reset();
  region_used_ = 0;
}

u32 CPrerecordBuffer::QueuedBytes() {
  vx::MutexGuard guard(queue_lock_);
  return queued_bytes_;
}

u32 CPrerecordBuffer::FreeBytes() {
  vx::MutexGuard guard(free_lock_);
  return free_bytes_;
}

u32 CPrerecordBuffer::HeldMs() {
  vx::MutexGuard guard(queue_lock_);
  // Unsigned subtraction gives the right span even if the timestamp wrapped between the oldest and
  // newest fragment.
  return head_ ? newest_timestamp_ - head_->head().frame.timestamp : 0;
}

u32 CPrerecordBuffer::HeadTimestamp() {
  vx::MutexGuard guard(queue_lock_);
  return head_ ? head_->head().frame.timestamp : 0;
}

}  // namespace recording
