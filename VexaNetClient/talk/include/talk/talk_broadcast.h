// CTalkBroadcast: one audio source (the microphone or the caller's PCM) sent to up to 128
// devices, each reached by a talk of its own opened without capture or playback. Each piece is
// encoded once and the same packet goes to every member; a member whose socket cannot take it
// now misses it (counted), so a stalled device never holds back the others. The first member's
// format fixes the codecs for the whole broadcast. One member may be listened to: its audio is
// played by the broadcast's own output.
#pragma once

#include <array>
#include <memory>

#include "talk/talk.h"

namespace vx {

class CTalkBroadcast {
 public:
  static constexpr int kMaxMembers = 128;

  explicit CTalkBroadcast(bool capture, SoundBackend& sound = DefaultSoundBackend());
  virtual ~CTalkBroadcast();
  CTalkBroadcast(const CTalkBroadcast&) = delete;
  CTalkBroadcast& operator=(const CTalkBroadcast&) = delete;

  // Into the first empty slot: 0, or -4 when all 128 are taken. The first member of an empty
  // broadcast rebuilds its audio from the member's format.
  int Add(std::shared_ptr<CTalk> talk);
  // Empties the member's slot, stops listening to it and deletes it; a stranger is ignored. 0.
  int Delete(const CTalk* talk);
  // Stops listening (output silenced, decoder reset), then listens to talk when it is a
  // member. 0.
  int Listen(const CTalk* talk);
  // Encodes in pieces of at most 320 bytes, each sent to every member in slot order. 0.
  int SendData(const u8* pcm, u32 length);

  int member_count() const;
  int SlotOf(const CTalk* talk) const;  // -1 for a stranger
  const CTalk* listened() const;
  const TalkAudioFormat& format() const { return format_; }
  CDSoundOutput* sound_output() const { return output_.get(); }
  CDSoundCapture* capture() const { return capture_.get(); }
  int audio_builds() const { return audio_builds_; }
  // Packets members missed because their sockets had no room.
  u64 missed_packets() const;

 private:
  void SetUpAudio(const TalkAudioFormat& format);
  void StopListening();
  static void OnListened(CTalk* talk, const u8* body, u32 length, std::uintptr_t user);
  static void OnCaptured(const WaveFormatEx* format, const u8* data, u32 length,
                         std::uintptr_t user);

  const bool capture_flag_;
  SoundBackend& sound_;
  // Serialises add, delete, listen and destruction; never taken by the audio threads, so it
  // may be held while a member's threads are waited for.
  Mutex control_;
  // Guards the slots, the listened member, the codecs and the output against the sending
  // threads and the listened member's receive thread.
  mutable Mutex slots_mutex_;
  std::array<std::shared_ptr<CTalk>, kMaxMembers> slots_;
  int count_ = 0;
  const CTalk* listened_ = nullptr;
  TalkAudioFormat format_{};
  std::unique_ptr<CAudioCodec> send_codec_;
  std::unique_ptr<CAudioCodec> recv_codec_;
  std::unique_ptr<CDSoundOutput> output_;
  std::unique_ptr<CDSoundCapture> capture_;
  int audio_builds_ = 0;
  TalkPacketEncoder packets_;
};

}  // namespace vx
