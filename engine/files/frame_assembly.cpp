// Live-stream fragments joined into frames for the record writers. The stream link, the client's
// recorders and the record server all write through this one routine.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "files/media_file.h"

namespace vx {

void CMediaFile::SetAssembledFrameCallback(AssembledFrameCallback callback, std::uintptr_t user) {
  frame_callback_ = callback;
  frame_user_ = user;
}

bool CMediaFile::ReserveWriteRoom() {
  if (assembly_) return true;
  assembly_ = static_cast<u8*>(std::malloc(kAssemblyInitialCapacity));
  if (!assembly_) return false;
  assembly_capacity_ = kAssemblyInitialCapacity;
  return true;
}

int CMediaFile::DropFragment() {
  ++dropped_fragments_;
  return kMediaBadArgument;
}

int CMediaFile::AssembleFrame(const StreamPacketHeader* packet, u32 length) {
  if (!packet || length < sizeof(StreamPacketHeader)) return DropFragment();
  // Everything the fragment claims is bounded before it places a byte.
  if (!FragmentFits(*packet, length - sizeof(StreamPacketHeader))) return DropFragment();
  const FrameHead& head = packet->frame;
  const u32 data_length = packet->data_length;
  const u32 total = FrameDataLength(head);
  const bool first = packet->first_fragment != 0;
  if (first && packet->fragment_index != 0) return DropFragment();
  const u8* data = reinterpret_cast<const u8*>(packet) + sizeof(StreamPacketHeader);

  if (!assembly_started_) {
    // A recording begins with a key frame, at the first fragment of one.
    const bool carries = has_video_ ? head.video_length != 0 : head.audio_length != 0;
    if (!first || !head.key_frame || !carries) return kMediaFailed;
    assembly_started_ = 1;
  }

  if (first) {
    // A frame still unfinished lost a fragment: it is given up.
    assembled_ = expected_ = 0;
    if (!assembly_ || assembly_capacity_ < total) {
      // Grown geometrically, so a stream whose frames creep up does not allocate each time.
      u32 want = std::max(total, kAssemblyInitialCapacity);
      if (assembly_capacity_) want = std::max(want, std::min(assembly_capacity_ * 2, kMaxAssembledFrame));
      u8* grown = static_cast<u8*>(std::malloc(want));
      if (!grown) return kMediaNoMemory;
      std::free(assembly_);
      assembly_ = grown;
      assembly_capacity_ = want;
    }
    assembly_head_ = head;
    expected_ = total;
    std::memcpy(assembly_, data, data_length);
    assembled_ = data_length;
  } else {
    if (expected_ == 0) return 0;  // the frame's start was lost
    // A fragment that does not continue where the frame stands (one was lost or repeated) or
    // runs past the frame gives the frame up.
    if (u64(packet->fragment_index) * kFragmentSize != assembled_ ||
        u64(assembled_) + data_length > expected_) {
      assembled_ = expected_ = 0;
      return 0;
    }
    std::memcpy(assembly_ + assembled_, data, data_length);
    assembled_ += data_length;
  }
  if (assembled_ != 0 && assembled_ == expected_) return CompleteFrame();
  return 0;
}

int CMediaFile::CompleteFrame() {
  const FrameHead head = assembly_head_;
  assembled_ = expected_ = 0;
  if (frame_callback_) {
    // The callback sees a copy: what it changes never resizes the write below.
    FrameHead shown = head;
    if (frame_callback_(this, assembly_name_, &shown, frame_user_) != 0) return kMediaFailed;
  }
  if (switch_file_) {
    char name[kMediaNameSize];
    std::memcpy(name, assembly_name_, sizeof name);
    name[kMediaNameSize - 1] = 0;
    CloseWrite();
    switch_file_ = 0;
    if (int r = OpenWrite(1, name, assembly_name_); r != 0) return r;
  }
  const u32 video = u32(head.video_length);
  return WriteFrame(assembly_, video, assembly_ + video, head.audio_length, head.timestamp,
                    head.key_frame, head.width, head.height);
}

}  // namespace vx
