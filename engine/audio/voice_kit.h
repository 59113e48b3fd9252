// The voice kit: frame coder for G.711 A-law and G.726 at 16 kbit/s behind the kit's 4-byte frame
// header {u16 0x0100, u16 payload length in 16-bit words}. Private to the audio room.
#pragma once

#include "g726_packing.h"
#include "vx/types.h"

namespace vx::voice_kit {

enum Mode : int {
  kModeAlaw = 1,      // G.711 A-law, one byte a sample
  kModeG726_16 = 4,   // G.726 at 16 kbit/s, two bits a sample
};

constexpr u16 kFrameMark = 0x0100;
constexpr int kFrameHeaderBytes = 4;
constexpr int kFrameSamples = 160;

struct State;  // one direction of one codec

// Null when it cannot be had.
State* CreateState(G726Packing packing);
void DestroyState(State* state);

// The kit's resets (decoder and encoder side); 0, -1 for an unknown mode.
int DecReset(State* state, int mode);
int EncReset(State* state, int mode);

// Samples a frame of payload_words words decodes to in the state's mode.
int FrameSamples(const State* state, int payload_words);

// Decodes one whole frame (header and payload). 0 with the sample count, -1 when the frame is
// not one of this kit's.
int DecodeFrame(State* state, const u8* frame, i16* out, int* samples);

// Codes kFrameSamples samples into one frame (header and payload); 0, -1 on failure. The payload
// length in words is the frame's third byte.
int EncodeFrame(State* state, const i16* pcm, u8* frame, int samples);

}  // namespace vx::voice_kit
