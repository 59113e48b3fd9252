/*
 * Encodes one PCM source once and hands each packet to the talks in the slots, and plays the audio
 * of one chosen member. SendData runs on the caller's or the capture thread; OnListened runs on
 * the receive thread of the listened member, through the data callback that Listen installs.
 * Changes to the membership hold control_ throughout and take slots_mutex_ only for short
 * stretches, because the audio threads need that one. Whatever waits for such a thread is
 * therefore done with slots_mutex_ released.
 */
#include "talk/talk_broadcast.h"

#include <algorithm>
#include <cstring>

namespace vx {

CTalkBroadcast::CTalkBroadcast(bool capture, SoundBackend& sound)
    : capture_flag_(capture), sound_(sound) {}

CTalkBroadcast::~CTalkBroadcast() {
  MutexGuard control(control_);
  StopListening();
  capture_.reset();  // its thread may be in SendData: not under the slot lock
  std::array<std::shared_ptr<CTalk>, kMaxMembers> members;
  {
    MutexGuard guard(slots_mutex_);
    members.swap(slots_);
    count_ = 0;
    output_.reset();
    recv_codec_.reset();
    send_codec_.reset();
  }
  // The members go last, each closing its own threads.
  for (auto& m : members) m.reset();
}

int CTalkBroadcast::member_count() const {
  MutexGuard guard(slots_mutex_);
  return count_;
}

int CTalkBroadcast::SlotOf(const CTalk* talk) const {
  if (!talk) return -1;
  MutexGuard guard(slots_mutex_);
  for (int i = 0; i < kMaxMembers; ++i) {
    if (slots_[i].get() == talk) return i;
  }
  return -1;
}

const CTalk* CTalkBroadcast::listened() const {
  MutexGuard guard(slots_mutex_);
  return listened_;
}

// Sums the present members only, so deleting a member takes its misses out of the total.
u64 CTalkBroadcast::missed_packets() const {
  MutexGuard guard(slots_mutex_);
  u64 n = 0;
  for (const auto& m : slots_) {
    if (m) n += m->missed_packets();
  }
  return n;
}

void CTalkBroadcast::SetUpAudio(const TalkAudioFormat& format) {
  // What an earlier first member left goes first; the capture outside the slot lock, as its
  // thread may be waiting for it.
  std::unique_ptr<CDSoundCapture> old_capture;
  {
    MutexGuard guard(slots_mutex_);
    old_capture = std::move(capture_);
  }
  old_capture.reset();
  {
    MutexGuard guard(slots_mutex_);
    format_ = format;
    send_codec_.reset(NewTalkCodec(format.send_format));
    if (send_codec_) send_codec_->Init(format.send_rate);
    recv_codec_.reset(NewTalkCodec(format.recv_format));
    if (recv_codec_) recv_codec_->Init(format.recv_rate);
    output_ = std::make_unique<CDSoundOutput>(sound_);
    output_->Init(format.recv_rate, static_cast<u16>(format.recv_channels),
                  static_cast<u16>(format.recv_bits));
    ++audio_builds_;
  }
  // Started after the codecs exist and outside the slot lock, since captured blocks may enter
  // SendData at once. A capture that does not start is dropped, and the broadcast still sends what
  // the caller passes.
  if (capture_flag_) {
    auto capture = std::make_unique<CDSoundCapture>();
    if (capture->SetFormat(format.send_rate, static_cast<u16>(format.send_channels),
                           static_cast<u16>(format.send_bits)) &&
        capture->Start(&CTalkBroadcast::OnCaptured, reinterpret_cast<std::uintptr_t>(this))) {
      MutexGuard guard(slots_mutex_);
      capture_ = std::move(capture);
    }
  }
}

int CTalkBroadcast::Add(std::shared_ptr<CTalk> talk) {
  if (!talk) return ERR_PARAM;
  MutexGuard control(control_);
  bool first = false;
  {
    MutexGuard guard(slots_mutex_);
    if (count_ >= kMaxMembers) return ERR_NOMEM;
    first = count_ == 0;
  }
  // control_ stays held between the two locked stretches, so no other Add or Delete can fill the
  // slot found free or change who is first.
  if (first) SetUpAudio(talk->audio_format());
  MutexGuard guard(slots_mutex_);
  for (auto& slot : slots_) {
    if (!slot) {
      slot = std::move(talk);
      ++count_;
      return 0;
    }
  }
  return ERR_NOMEM;
}

// The caller holds control_, which keeps the raw pointer valid after the slot lock is released:
// members leave only under control_, and Delete keeps a reference of its own during this call.
void CTalkBroadcast::StopListening() {
  const CTalk* old = nullptr;
  {
    MutexGuard guard(slots_mutex_);
    old = listened_;
    listened_ = nullptr;
    if (old) {
      if (output_) output_->FillSilence();
      // G.726 decoding adapts to the stream it has seen, so state left by one member would distort
      // the start of the next.
      if (recv_codec_) recv_codec_->Reset();
    }
  }
  // After the slot lock: a callback running now waits for it and then sees nothing listened.
  if (old) const_cast<CTalk*>(old)->SetDataCallback(nullptr, 0);
}

int CTalkBroadcast::Delete(const CTalk* talk) {
  if (!talk) return 0;
  MutexGuard control(control_);
  std::shared_ptr<CTalk> gone;
  bool was_listened = false;
  {
    MutexGuard guard(slots_mutex_);
    for (auto& slot : slots_) {
      if (slot.get() == talk) {
        gone = std::move(slot);
        --count_;
        break;
      }
    }
    was_listened = gone && listened_ == talk;
  }
  if (!gone) return 0;
  if (was_listened) StopListening();
  // The talk ends here only if this was the last reference; one that the caller still shares lives
  // on.
  gone.reset();  // closes the talk and waits for its threads, outside the slot lock
  return 0;
}

int CTalkBroadcast::Listen(const CTalk* talk) {
  MutexGuard control(control_);
  StopListening();
  std::shared_ptr<CTalk> member;
  {
    MutexGuard guard(slots_mutex_);
    for (auto& slot : slots_) {
      if (talk && slot.get() == talk) member = slot;
    }
    if (!member) return 0;
    // Set before the callback is installed, or the first bodies would fail the check in OnListened
    // and be lost.
    listened_ = member.get();
  }
  member->SetDataCallback(&CTalkBroadcast::OnListened, reinterpret_cast<std::uintptr_t>(this));
  return 0;
}

// Called with the talk's callback mutex held, so the order is callback mutex, then slot lock.
// Calling SetDataCallback under the slot lock would reverse it and could deadlock.
void CTalkBroadcast::OnListened(CTalk* talk, const u8* body, u32 length, std::uintptr_t user) {
  auto* self = reinterpret_cast<CTalkBroadcast*>(user);
  MutexGuard guard(self->slots_mutex_);
  if (talk != self->listened_ || !self->recv_codec_) return;
  const u8* pcm = nullptr;
  i32 pcm_length = 0;
  if (self->recv_codec_->Decode(body, static_cast<i32>(length), &pcm, &pcm_length) == 0 &&
      pcm_length > 0 && pcm && self->output_) {
    self->output_->Write(pcm, static_cast<u32>(pcm_length));
  }
}

void CTalkBroadcast::OnCaptured(const WaveFormatEx*, const u8* data, u32 length,
                                std::uintptr_t user) {
  reinterpret_cast<CTalkBroadcast*>(user)->SendData(data, length);
}

int CTalkBroadcast::SendData(const u8* pcm, u32 length) {
  if (!pcm || length == 0) return 0;
  // Held across all pieces and members, which is bearable because SendNow does not wait for room.
  // 700 bytes to 3 members make 9 SendNow calls.
  MutexGuard guard(slots_mutex_);
  if (!send_codec_) return 0;
  packets_.Encode(*send_codec_, pcm, length, [this](const u8* packet, u32 size) {
    for (auto& member : slots_) {
      if (member) member->SendNow(packet, size);
    }
  });
  return 0;
}

}  // namespace vx
