/*
 * Codes 16-bit PCM as G.722 with three bits a sample: a filter splits each pair of samples into a
 * lower and a higher band, coded as 4 and 2 bits. Four such 6-bit words fill three bytes. Each
 * band codes the difference from a prediction, and encoder and decoder update scale and predictor
 * from the sent bits alone, which keeps them in step. The band states run on between calls. Encode
 * and Decode write to the same output buffer, so each overwrites the other's last result.
 */
#include "g722_codec.h"

#include <algorithm>

#include "input_carry.h"

namespace vx {

namespace {

constexpr i32 kOutputSamples = kAudioOutputBytes / 2;
constexpr i32 kGroupSamples = 8;
constexpr i32 kGroupBytes = 3;

// Quadrature mirror filter, 24 taps.
constexpr i32 kQmf[24] = {3,    -11,  -11, 53,  12,   -156, 32,  362, -210, -805, 951, 3876,
                          3876, 951,  -805, -210, 362, 32,  -156, 12,  53,   -11, -11, 3};

// Lower band: decision levels of the 6-bit quantiser, its codes for negative and positive
// differences, the 4-bit inverse quantiser, log scale factor steps and the scale factor table.
constexpr i32 kQ6[31] = {0,    35,   72,   110,  150,  190,  233,  276,  323,  370,  422,
                         473,  530,  587,  650,  714,  786,  858,  940,  1023, 1121, 1219,
                         1339, 1458, 1612, 1765, 1980, 2195, 2557, 2919, 0};
constexpr i32 kIln[31] = {0,  63, 62, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19,
                          18, 17, 16, 15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4};
constexpr i32 kIlp[31] = {0,  61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47,
                          46, 45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32};
constexpr i32 kQm4[16] = {0,     -20456, -12896, -8968, -6288, -4240, -2584, -1200,
                          20456, 12896,  8968,   6288,  4240,  2584,  1200,  0};
// Codes of opposite sign share one step: 1 and 8 dequantise to -20456 and 20456, and both map to
// 7, which selects 3042 from kWl.
constexpr i32 kRl42[16] = {0, 7, 6, 5, 4, 3, 2, 1, 7, 6, 5, 4, 3, 2, 1, 0};
constexpr i32 kWl[8] = {-60, -30, 58, 172, 334, 538, 1198, 3042};
constexpr i32 kIlb[32] = {2048, 2093, 2139, 2186, 2233, 2282, 2332, 2383, 2435, 2489, 2543,
                          2599, 2656, 2714, 2774, 2834, 2896, 2960, 3025, 3091, 3158, 3228,
                          3298, 3371, 3444, 3520, 3597, 3676, 3756, 3838, 3922, 4008};
// Higher band: 2-bit quantiser codes, inverse quantiser and log scale factor steps.
constexpr i32 kIhn[3] = {0, 1, 0};
// Indexed by mih, which is 1 or 2, so entry 0 is never read.
constexpr i32 kIhp[3] = {0, 3, 2};
constexpr i32 kQm2[4] = {-7408, -1616, 7408, 1616};
constexpr i32 kRh2[4] = {2, 1, 2, 1};
constexpr i32 kWh[3] = {0, -214, 798};

i32 Sat16(i32 v) { return std::clamp(v, -32768, 32767); }
i32 Clamp14(i32 v) { return std::clamp(v, -16384, 16383); }

// Magnitude as the quantisers take it (one's complement for negative values).
i32 Magnitude(i32 e) { return e >= 0 ? e : -(e + 1); }

// Scale factor adaptation: log scale factor, then its conversion to the linear domain.
void AdaptScale(CG722Codec::Band& band, i32 step, i32 nb_limit, i32 shift_base) {
  // The old value decays by 1/128 before the step is added. The limits, 18432 and 22528, both lead
  // to the largest det, 16384.
  band.nb = std::clamp(((band.nb * 127) >> 7) + step, 0, nb_limit);
  // Five bits pick the mantissa, the bits above them the power of two. In the lower band nb = 3042
  // gives index 15 and shift 7, so 2834 >> 7 is 22 and det becomes 88.
  const i32 index = (band.nb >> 6) & 31;
  const i32 shift = shift_base - (band.nb >> 11);
  const i32 scale = shift < 0 ? kIlb[index] << -shift : kIlb[index] >> shift;
  band.det = scale * 4;
}

void AdaptLow(CG722Codec::Band& band, int code4) { AdaptScale(band, kWl[kRl42[code4]], 18432, 8); }
void AdaptHigh(CG722Codec::Band& band, int code2) { AdaptScale(band, kWh[kRh2[code2]], 22528, 10); }

// Reconstruction, predictor adaptation and the next prediction of one band.
void UpdatePredictor(CG722Codec::Band& b, i32 d) {
  // Slot 0 holds the current values, higher slots the past ones. s and sz are still the
  // predictions made before this difference was known.
  b.d[0] = d;
  b.r[0] = Sat16(b.s + d);
  b.p[0] = Sat16(b.sz + d);

  // Second pole coefficient.
  i32 sg0 = b.p[0] >> 15;
  // The operands fit 16 bits, so the shift leaves just the sign: 0 or -1.
  i32 sg1 = b.p[1] >> 15;
  const i32 sg2 = b.p[2] >> 15;
  i32 wd1 = Sat16(b.a[1] * 4);
  i32 wd2 = std::min(sg0 == sg1 ? -wd1 : wd1, 32767);
  i32 wd3 = (wd2 >> 7) + (sg0 == sg2 ? 128 : -128) + ((b.a[2] * 32512) >> 15);
  b.ap[2] = std::clamp(wd3, -12288, 12288);

  // First pole coefficient.
  wd1 = sg0 == sg1 ? 192 : -192;
  wd2 = (b.a[1] * 32640) >> 15;
  // The bound depends on the second coefficient just computed, so that one must come first. At
  // ap[2] = 12288 the first is held to 3072 either way, which keeps the predictor stable.
  const i32 limit = Sat16(15360 - b.ap[2]);
  b.ap[1] = std::clamp(Sat16(wd1 + wd2), -limit, limit);

  // Zero coefficients.
  const i32 gain = d == 0 ? 0 : 128;
  // From here on sg0 is the sign of the new difference. When d is 0 the gain is 0 and the
  // coefficients only decay.
  sg0 = d >> 15;
  for (int i = 1; i < 7; ++i) {
    const i32 sgi = b.d[i] >> 15;
    b.bp[i] = Sat16((sgi == sg0 ? gain : -gain) + ((b.b[i] * 32640) >> 15));
  }

  // Runs from the oldest slot down, so each value is moved on before it is overwritten.
  for (int i = 6; i > 0; --i) {
    b.d[i] = b.d[i - 1];
    b.b[i] = b.bp[i];
  }
  for (int i = 2; i > 0; --i) {
    b.r[i] = b.r[i - 1];
    b.p[i] = b.p[i - 1];
    b.a[i] = b.ap[i];
  }

  const i32 pole1 = (b.a[1] * Sat16(b.r[1] + b.r[1])) >> 15;
  const i32 pole2 = (b.a[2] * Sat16(b.r[2] + b.r[2])) >> 15;
  b.sp = Sat16(pole1 + pole2);
  i32 zero = 0;
  for (int i = 6; i > 0; --i) zero += (b.b[i] * Sat16(b.d[i] + b.d[i])) >> 15;
  b.sz = Sat16(zero);
  // This prediction is used for the next word, not the current one.
  b.s = Sat16(b.sp + b.sz);
}

// The starting det, 32 or 8, is what AdaptScale yields for nb = 0: 2048 >> 8 or 2048 >> 10, times
// 4.
void ResetBand(CG722Codec::Band& band, i32 det) {
  band = CG722Codec::Band{};
  band.det = det;
}

}  // namespace

CG722Codec::CG722Codec() : output_(new i16[kOutputSamples]) {
  ResetEncoder();
  ResetDecoder();
}

void CG722Codec::ResetEncoder() {
  std::fill(std::begin(tx_), std::end(tx_), 0);
  ResetBand(tx_low_, 32);
  ResetBand(tx_high_, 8);
}

void CG722Codec::ResetDecoder() {
  std::fill(std::begin(rx_sum_), std::end(rx_sum_), 0);
  std::fill(std::begin(rx_diff_), std::end(rx_diff_), 0);
  ResetBand(rx_low_, 32);
  ResetBand(rx_high_, 8);
}

int CG722Codec::EncodeWord() {
  // Transmit filter: even and odd taps over the delay line, newest sample at tx_[23].
  i32 even = 0;
  i32 odd = 0;
  for (int k = 0; k < 24; k += 2) {
    even += kQmf[k] * tx_[23 - k];
    odd += kQmf[k + 1] * tx_[22 - k];
  }
  // The sum gives the lower band, the difference the higher. A constant input of 1000 makes both
  // halves 4096000, hence xlow = 500 and xhigh = 0.
  const i32 xlow = (even + odd) >> 14;
  const i32 xhigh = (even - odd) >> 14;

  // Lower band: 6-bit quantiser, of whose code the four most significant bits are sent and
  // drive the adaptation.
  const i32 el = Sat16(xlow - tx_low_.s);
  const i32 wl = Magnitude(el);
  int i = 1;
  while (i < 30 && wl >= ((kQ6[i] * tx_low_.det) >> 12)) ++i;
  // From a fresh state, el = 100 exceeds all levels, so i ends at 30; kIlp gives 32 and low4 is 8.
  const int low4 = (el < 0 ? kIln[i] : kIlp[i]) >> 2;
  const i32 dlow = (tx_low_.det * kQm4[low4]) >> 15;
  // Must follow the dequantising above, which needs the old det; DecodeWord keeps the same order.
  AdaptLow(tx_low_, low4);
  UpdatePredictor(tx_low_, dlow);

  // Higher band: 2-bit quantiser.
  const i32 eh = Sat16(xhigh - tx_high_.s);
  const int mih = Magnitude(eh) >= ((564 * tx_high_.det) >> 12) ? 2 : 1;
  const int high = eh < 0 ? kIhn[mih] : kIhp[mih];
  const i32 dhigh = (tx_high_.det * kQm2[high]) >> 15;
  AdaptHigh(tx_high_, high);
  UpdatePredictor(tx_high_, dhigh);

  return (low4 << 2) | high;
}

void CG722Codec::DecodeWord(int word, i16* pcm) {
  const int low4 = (word >> 2) & 0x0F;
  const int high = word & 0x03;

  const i32 dlow = (rx_low_.det * kQm4[low4]) >> 15;
  const i32 rlow = Clamp14(rx_low_.s + dlow);
  AdaptLow(rx_low_, low4);
  UpdatePredictor(rx_low_, dlow);

  const i32 dhigh = (rx_high_.det * kQm2[high]) >> 15;
  const i32 rhigh = Clamp14(rx_high_.s + dhigh);
  AdaptHigh(rx_high_, high);
  UpdatePredictor(rx_high_, dhigh);

  // Receive filter.
  for (int k = 11; k > 0; --k) {
    rx_sum_[k] = rx_sum_[k - 1];
    rx_diff_[k] = rx_diff_[k - 1];
  }
  // Undoes the band split: the first output sample is built from the differences, the second from
  // the sums.
  rx_sum_[0] = rlow + rhigh;
  rx_diff_[0] = rlow - rhigh;
  i32 first = 0;
  i32 second = 0;
  for (int m = 0; m < 12; ++m) {
    first += kQmf[2 * m] * rx_diff_[m];
    second += kQmf[2 * m + 1] * rx_sum_[m];
  }
  // The filter limits its output to 15 bits; PCM is twice that.
  pcm[0] = static_cast<i16>(Clamp14(first >> 12) * 2);
  pcm[1] = static_cast<i16>(Clamp14(second >> 12) * 2);
}

int CG722Codec::Decode(const u8* input, i32 length, const u8** out, i32* out_length) {
  if (out == nullptr || length < 0 || (input == nullptr && length > 0)) return -1;
  // At most 12288 groups fit the output. Trailing bytes short of a group are ignored, not carried
  // over.
  const i32 groups = std::min(length / kGroupBytes, kOutputSamples / kGroupSamples);
  i16* pcm = output_.get();
  for (i32 g = 0; g < groups; ++g) {
    const u8* p = input + g * kGroupBytes;
    // The first word sits in the lowest six bits, matching how Encode packs them.
    const u32 bits = p[0] | (p[1] << 8) | (static_cast<u32>(p[2]) << 16);
    for (int n = 0; n < 4; ++n) {
      DecodeWord((bits >> (6 * n)) & 0x3F, pcm);
      pcm += 2;
    }
  }
  *out = reinterpret_cast<const u8*>(output_.get());
  if (out_length != nullptr) *out_length = groups * kGroupSamples * 2;
  return 0;
}

int CG722Codec::Encode(const u8* input, i32 length, const u8** out, i32* out_length) {
  if (!ValidCodecCall(input, length, out, out_length)) return -1;
  u8* coded = reinterpret_cast<u8*>(output_.get());
  const i32 max_groups = kAudioOutputBytes / kGroupBytes;
  const i32 samples = length / 2;
  i32 groups = 0;
  u32 group = 0;
  int words = 0;
  // Input past what the output buffer holds is dropped.
  for (i32 i = 0; i < samples && groups < max_groups; ++i) {
    std::copy(tx_ + 1, tx_ + 24, tx_);
    tx_[23] = LoadPcm16(input + i * 2);
    // Every sample enters the delay line, but a word is made only for every second one.
    if (i % 2 != 0) continue;
    group |= static_cast<u32>(EncodeWord()) << (6 * words);
    // The partial group is local to this call, so input should come in multiples of 16 bytes, each
    // giving 3 coded bytes.
    if (++words == 4) {
      u8* p = coded + groups * kGroupBytes;
      p[0] = static_cast<u8>(group);
      p[1] = static_cast<u8>(group >> 8);
      p[2] = static_cast<u8>(group >> 16);
      ++groups;
      group = 0;
      words = 0;
    }
  }
  *out = coded;
  *out_length = groups * kGroupBytes;
  return 0;
}

}  // namespace vx
