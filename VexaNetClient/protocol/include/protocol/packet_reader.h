// PacketReader: cuts one PacketHeader-framed packet out of a socket or of bytes in memory. The
// payload cap is checked on the header before a byte of payload is taken, so a peer cannot make
// the reader allocate what it announces.
#pragma once

#include <cstddef>
#include <vector>

#include "protocol/packet.h"
#include "vx/event.h"
#include "vx/types.h"

namespace vx {

class PacketReader {
 public:
  enum class Result {
    kComplete,  // header() and payload() hold one packet
    kMore,      // not yet whole
    kClosed,    // the peer closed, or the socket failed
    kBadMagic,
    kTooLong,   // the header announced more than the cap
    kTimeout,
    kStopped,
  };

  explicit PacketReader(u32 payload_cap) : cap_(payload_cap) {}

  // Takes what the non-blocking socket holds now toward one packet.
  Result Pull(int fd);
  // The same from bytes in memory; *used is how many were taken.
  Result Feed(const u8* data, std::size_t size, std::size_t* used);
  // One whole packet, waiting in a poll with stop: the first byte within first_ms, the whole
  // rest within rest_ms of that first byte (kInfinite for no limit); a trickle does not extend it.
  Result Read(int fd, const Event* stop, u32 first_ms, u32 rest_ms);
  // One whole packet within within_ms of the call (a reply that must come whole in its time).
  Result ReadWithin(int fd, const Event* stop, u32 within_ms);

  // Cuts bytes in memory into packets, handing each to on_packet(header(), payload()); ends at
  // the end of the bytes or at a packet no reader takes.
  template <class Fn>
  void FeedAll(const u8* data, std::size_t size, Fn&& on_packet) {
    while (size) {
      std::size_t used = 0;
      const Result got = Feed(data, size, &used);
      data += used;
      size -= used;
      if (got == Result::kComplete) {
        on_packet(header_, payload_.data());
        Reset();
      } else if (got != Result::kMore) {
        return;
      }
    }
  }

  // Ready for the next packet (the payload buffer is kept and its bytes wiped).
  void Reset();
  // Some bytes of a packet have come.
  bool started() const { return have_ != 0; }

  const PacketHeader& header() const { return header_; }
  const u8* payload() const { return payload_.data(); }
  u32 length() const { return header_.length; }
  u32 cap() const { return cap_; }

 private:
  Result Take(const u8* data, std::size_t size, std::size_t* used);
  Result ReadBy(int fd, const Event* stop, u32 first_ms, u32 rest_ms, bool rest_from_call);
  u32 cap_;
  PacketHeader header_{};
  u32 have_ = 0;  // bytes of header and payload
  std::vector<u8> payload_;
};

}  // namespace vx
