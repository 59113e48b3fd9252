/*
 * Gathers one packet at a time, first the header and then as many payload bytes as it announces.
 * have_ counts both parts and alone tells where the next byte goes, whether the bytes come from
 * memory through Feed and Take or from a socket through Pull. Read and ReadWithin wrap Pull in a
 * poll loop with time limits. A finished packet stays in place until Reset, which must come before
 * the next one.
 */
#include "protocol/packet_reader.h"

#include <string.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "vx/bytes.h"
#include "vx/clock.h"
#include "vx/socket.h"

namespace vx {

void PacketReader::Reset() {
  if (!payload_.empty()) vx::Wipe(payload_.data(), payload_.size());
  payload_.clear();
  have_ = 0;
  header_ = {};
}

// A refused header leaves *used at the 0 Feed put there. It also leaves have_ at a full header
// with payload_ not sized for it, so Reset must come before any more bytes are fed.
PacketReader::Result PacketReader::Take(const u8* data, std::size_t size, std::size_t* used) {
  std::size_t taken = 0;
  if (have_ < kHeaderSize) {
    const std::size_t n = std::min<std::size_t>(size, kHeaderSize - have_);
    std::memcpy(reinterpret_cast<u8*>(&header_) + have_, data, n);
    have_ += u32(n);
    taken += n;
    if (have_ < kHeaderSize) {
      *used = taken;
      return Result::kMore;
    }
    if (!HasMagic(header_)) return Result::kBadMagic;
    if (header_.length > cap_) return Result::kTooLong;
    payload_.resize(header_.length);
  }
  // With a length of 10 and 24 bytes held, 4 are payload and 6 are still wanted.
  const u32 want = header_.length - (have_ - u32(kHeaderSize));
  const std::size_t n = std::min<std::size_t>(size - taken, want);
  if (n) std::memcpy(payload_.data() + (have_ - kHeaderSize), data + taken, n);
  have_ += u32(n);
  taken += n;
  *used = taken;
  return have_ - kHeaderSize == header_.length ? Result::kComplete : Result::kMore;
}

PacketReader::Result PacketReader::Feed(const u8* data, std::size_t size, std::size_t* used) {
  *used = 0;
  if (size == 0) return have_ >= kHeaderSize && have_ - kHeaderSize == header_.length
                            ? Result::kComplete : Result::kMore;
  return Take(data, size, used);
}

PacketReader::Result PacketReader::Pull(int fd) {
  for (;;) {
    // Never more than the packet still needs: the next packet's bytes stay in the socket.
    u8* target;
    std::size_t want;
    if (have_ < kHeaderSize) {
      target = reinterpret_cast<u8*>(&header_) + have_;
      want = kHeaderSize - have_;
    } else {
      want = header_.length - (have_ - kHeaderSize);
      // Must return before recv: asking for zero bytes could give 0, which below means that the
      // peer closed.
      if (want == 0) return Result::kComplete;
      target = payload_.data() + (have_ - kHeaderSize);
    }
    const ssize_t n = ::recv(fd, target, want, MSG_DONTWAIT);
    if (n == 0) return Result::kClosed;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return Result::kMore;
      return Result::kClosed;
    }
    have_ += u32(n);
    // Hit exactly once per packet, because the header's reads never ask for bytes beyond it.
    if (have_ == kHeaderSize) {
      if (!HasMagic(header_)) return Result::kBadMagic;
      if (header_.length > cap_) return Result::kTooLong;
      payload_.resize(header_.length);
      if (header_.length == 0) return Result::kComplete;
    } else if (have_ > kHeaderSize && have_ - kHeaderSize == header_.length) {
      return Result::kComplete;
    }
  }
}

PacketReader::Result PacketReader::Read(int fd, const Event* stop, u32 first_ms, u32 rest_ms) {
  return ReadBy(fd, stop, first_ms, rest_ms, false);
}

// Both parts get the same limit and the clock is never restarted, so the two together must fit
// within_ms.
PacketReader::Result PacketReader::ReadWithin(int fd, const Event* stop, u32 within_ms) {
  return ReadBy(fd, stop, within_ms, within_ms, true);
}

PacketReader::Result PacketReader::ReadBy(int fd, const Event* stop, u32 first_ms, u32 rest_ms,
                                          bool rest_from_call) {
  // Drops a packet left half read by an earlier call, so a read that timed out in the middle
  // cannot be resumed by calling again.
  Reset();
  // Each limit is for the whole of its part, however the bytes trickle in.
  u32 began = TickCount();
  for (;;) {
    const u32 limit = started() ? rest_ms : first_ms;
    u32 wait = kInfinite;
    if (limit != kInfinite) {
      // Unsigned subtraction keeps the elapsed time right when the tick count wraps past zero.
      const u32 spent = TickCount() - began;
      if (spent >= limit) return Result::kTimeout;
      wait = limit - spent;
    }
    switch (WaitReadable(fd, wait, stop)) {
      case SocketWait::kReadable:
        break;
      case SocketWait::kTimeout:
        return Result::kTimeout;
      case SocketWait::kStopped:
        return Result::kStopped;
      case SocketWait::kClosed:
      case SocketWait::kError:
        // Whatever was still queued before a close has been read by Pull already.
        return Result::kClosed;
    }
    // Taken before Pull, which changes have_; the pair of values shows whether this round brought
    // the first byte.
    const bool was_started = started();
    const Result r = Pull(fd);
    if (r != Result::kMore) return r;
    // Restarts the clock once, at the first byte. Later bytes find was_started true and gain no
    // extra time.
    if (!was_started && started() && !rest_from_call) began = TickCount();
  }
}

}  // namespace vx
