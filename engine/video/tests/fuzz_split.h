// Turns one fuzz input into a few decoder calls: the first byte chooses how many buffers the
// rest is cut into (1 to 4) and whether a picture size is declared before decoding.
#pragma once

#include <cstddef>
#include <cstdint>

#include "video/video_decoder.h"

namespace vx::fuzz {

inline void Feed(CVideoDecoder& decoder, const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    DecodedPicture out{};
    decoder.Decode(nullptr, 0, &out, {});
    return;
  }
  const int pieces = 1 + (data[0] & 3);
  const DecodeFlags flags{.enhance = ((data[0] >> 2) & 1) != 0};
  if (data[0] & 8) decoder.SetSize(352, 288);
  else decoder.SetSize(0, 0);
  ++data;
  --size;
  const std::size_t step = size / std::size_t(pieces) + 1;
  for (std::size_t at = 0; at < size; at += step) {
    const std::size_t n = at + step <= size ? step : size - at;
    DecodedPicture out{};
    if (decoder.Decode(data + at, i32(n), &out, flags) == 0) {
      // Touch every sample handed out: a plane smaller than described shows up here.
      unsigned sum = 0;
      for (i32 y = 0; y < out.height; ++y)
        for (i32 x = 0; x < out.width; ++x) sum += out.Y[std::size_t(y) * out.lumaStride + x];
      for (i32 y = 0; y < (out.height + 1) / 2; ++y)
        for (i32 x = 0; x < (out.width + 1) / 2; ++x)
          sum += out.U[std::size_t(y) * out.chromaStride + x] + out.V[std::size_t(y) * out.chromaStride + x];
      volatile unsigned sink = sum;
      (void)sink;
    }
  }
  DecodedPicture out{};
  decoder.Decode(nullptr, 0, &out, {});
}

}  // namespace vx::fuzz
