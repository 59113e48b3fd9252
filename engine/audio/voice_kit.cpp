/*
 * Codes and decodes speech frames as A-law or 16 kbit/s G.726, using spandsp for the sample work.
 * A State serves one direction: create it, reset it to a mode, then pass frames in stream order,
 * because G.726 adapts from sample to sample and carries that over between calls. Decoder and
 * encoder resets share one routine, and a new reset starts the adaptation afresh.
 */
#include "voice_kit.h"

#include <new>

extern "C" {
#include <spandsp/telephony.h>
#include <spandsp/bit_operations.h>
#include <spandsp/g711.h>
#include <spandsp/g726.h>
}

#include "input_carry.h"

namespace vx::voice_kit {

struct State {
  G726Packing packing;
  // Zero until a reset picks a mode; DecodeFrame and EncodeFrame return -1 while it is zero.
  int mode = 0;
  // Created by the first G.726 reset and kept through a switch to A-law, so a later G.726 reset
  // reuses it. Owned here and freed by DestroyState.
  g726_state_t* g726 = nullptr;
};

namespace {

int SpanPacking(G726Packing packing) {
  return packing == G726Packing::kLsbFirst ? G726_PACKING_RIGHT : G726_PACKING_LEFT;
}

int Reset(State* state, int mode) {
  if (mode != kModeAlaw && mode != kModeG726_16) return -1;
  state->mode = mode;
  if (mode == kModeG726_16) {
    // g726_init on an existing state reinitialises it in place.
    g726_state_t* s = g726_init(state->g726, 16000, G726_ENCODING_LINEAR, SpanPacking(state->packing));
    if (s == nullptr) return -1;
    state->g726 = s;
  }
  return 0;
}

}  // namespace

State* CreateState(G726Packing packing) {
  State* state = new (std::nothrow) State;
  if (state != nullptr) state->packing = packing;
  return state;
}

void DestroyState(State* state) {
  if (state == nullptr) return;
  if (state->g726 != nullptr) g726_free(state->g726);
  delete state;
}

int DecReset(State* state, int mode) { return Reset(state, mode); }
int EncReset(State* state, int mode) { return Reset(state, mode); }

// 80 words give 160 samples in A-law, and 20 words give the same 160 in G.726.
int FrameSamples(const State* state, int payload_words) {
  // A-law: a byte a sample; G.726-16: four samples a byte.
  return state->mode == kModeAlaw ? payload_words * 2 : payload_words * 8;
}

int DecodeFrame(State* state, const u8* frame, i16* out, int* samples) {
  if (state->mode == 0 || Le16(frame) != kFrameMark) return -1;
  const int words = Le16(frame + 2);
  const u8* payload = frame + kFrameHeaderBytes;
  const int bytes = words * 2;
  if (state->mode == kModeAlaw) {
    for (int i = 0; i < bytes; ++i) out[i] = alaw_to_linear(payload[i]);
    *samples = bytes;
    return 0;
  }
  *samples = g726_decode(state->g726, out, payload, bytes);
  return 0;
}

int EncodeFrame(State* state, const i16* pcm, u8* frame, int samples) {
  if (state->mode == 0 || samples != kFrameSamples) return -1;
  u8* payload = frame + kFrameHeaderBytes;
  int bytes;
  if (state->mode == kModeAlaw) {
    for (int i = 0; i < samples; ++i) payload[i] = linear_to_alaw(pcm[i]);
    bytes = samples;
  } else {
    bytes = g726_encode(state->g726, payload, pcm, samples);
  }
  // The header is written last because the word count comes from the coded size: 160 samples make
  // 160 bytes (80 words) in A-law and 40 bytes (20 words) in G.726.
  PutLe16(frame, kFrameMark);
  PutLe16(frame + 2, static_cast<u16>(bytes / 2));
  return 0;
}

}  // namespace vx::voice_kit
