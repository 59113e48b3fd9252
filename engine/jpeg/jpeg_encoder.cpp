/*
 * Turns planar YUV pictures into baseline JPEG files in a caller's buffer. A JpegEncoder carries
 * the tables and the output position through the steps: the scaled quantisation tables give the
 * divisors, these turn each block into zig-zag coefficients, and EncodeBlock turns the
 * coefficients into Huffman codes that BitWriter packs. The block and plane entry points share
 * EncodeUnitsFrom, which asks a callback where the samples lie. Tables must be built before blocks
 * are coded, and JpegBeginOutput must precede the first write. Failure is a sticky flag, so
 * EncodeJpegFromYuv writes every segment and tests it once at the end.
 */
#include "jpeg/jpeg_encoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "jpeg_dct.h"
#include "jpeg_quantise.h"

namespace vx {

namespace jpeg_internal {

void QuantiseScalar(const u8* block, std::ptrdiff_t stride, const float* divisors, i16* zigzag) {
  float ws[64];
  // Subtracting 128 centres the samples on zero, from -128 to 127, as the transform expects.
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) ws[8 * r + c] = static_cast<float>(block[r * stride + c] - 128);
  auto mul = [](float a, float b) { return a * b; };
  for (int r = 0; r < 8; ++r) {
    float* d = ws + 8 * r;
    Aan(d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], mul);
  }
  // The second pass runs down the columns of the first pass's results, so the same eight-value
  // transform serves both directions with a step of 8 between inputs.
  for (int c = 0; c < 8; ++c) {
    float* d = ws + c;
    Aan(d[0], d[8], d[16], d[24], d[32], d[40], d[48], d[56], mul);
  }
  for (int k = 0; k < 64; ++k) {
    const int n = kZigzag[k];
    // The coefficient is read in natural order and stored in zig-zag order. Quantise adds 16384.5
    // before truncating so negative values round to nearest as well: -2.6 becomes 16381.9, then
    // 16381, then -3.
    zigzag[k] = static_cast<i16>(Quantise(ws[n], divisors[n]));
  }
}

QuantiseFn BestQuantiser() {
  // Chosen once, on the first call, and kept for the life of the process. A null from one of the
  // getters means that form is not available, and the scalar one is the last resort.
  static const QuantiseFn best = [] {
    if (QuantiseFn f = Avx2Quantiser()) return f;
    if (QuantiseFn f = Sse2Quantiser()) return f;
    return &QuantiseScalar;
  }();
  return best;
}

namespace {
// The batch form built from single calls: block i fills the 64 coefficients at zigzag + 64 * i,
// the layout EncodeUnitsFrom reads back.
void QuantiseEachBlock(const u8* const* blocks, const std::ptrdiff_t* strides, int count,
                       const float* divisors, i16* zigzag) {
  const QuantiseFn quantise = BestQuantiser();
  for (int i = 0; i < count; ++i) quantise(blocks[i], strides[i], divisors, zigzag + 64 * i);
}
}  // namespace

QuantiseBatchFn BestBatchQuantiser() {
  static const QuantiseBatchFn best = [] {
    if (QuantiseBatchFn f = Avx2BatchQuantiser()) return f;
    return &QuantiseEachBlock;
  }();
  return best;
}

}  // namespace jpeg_internal

using jpeg_internal::kZigzag;
namespace {

// T.81 Annex K example tables, natural (row by row) order.
constexpr u8 kLumaQuant[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr u8 kChromaQuant[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Entry i counts the codes of i + 1 bits: here none of 1 bit, one of 2 bits and five of 3. The
// codes go to the symbols in list order.
constexpr u8 kDcLumaCounts[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
constexpr u8 kDcChromaCounts[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
constexpr u8 kDcSymbols[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr u8 kAcLumaCounts[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D};
// An AC symbol has the run of zeros in its high four bits and the magnitude category in its low
// four: 0x31 is three zeros, then a value of one bit. 0x00 ends the block and 0xF0 stands for
// sixteen zeros.
constexpr u8 kAcLumaSymbols[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
    0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xA1, 0x08, 0x23, 0x42, 0xB1, 0xC1, 0x15, 0x52,
    0xD1, 0xF0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0A, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x25,
    0x26, 0x27, 0x28, 0x29, 0x2A, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x43, 0x44, 0x45,
    0x46, 0x47, 0x48, 0x49, 0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x63, 0x64,
    0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
    0x9A, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6,
    0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3,
    0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8,
    0xE9, 0xEA, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA};
constexpr u8 kAcChromaCounts[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
constexpr u8 kAcChromaSymbols[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
    0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xA1, 0xB1, 0xC1, 0x09, 0x23, 0x33,
    0x52, 0xF0, 0x15, 0x62, 0x72, 0xD1, 0x0A, 0x16, 0x24, 0x34, 0xE1, 0x25, 0xF1, 0x17, 0x18,
    0x19, 0x1A, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x43, 0x44,
    0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x63,
    0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
    0x98, 0x99, 0x9A, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4,
    0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA,
    0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7,
    0xE8, 0xE9, 0xEA, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA};

constexpr int CountSum(const u8 (&counts)[16]) {
  int n = 0;
  for (u8 c : counts) n += c;
  return n;
}
// One symbol is read for each code counted, so a sum that differed from the symbol list's size
// would read past the list or leave symbols without a code.
static_assert(CountSum(kDcLumaCounts) == 12 && CountSum(kDcChromaCounts) == 12);
static_assert(CountSum(kAcLumaCounts) == 162 && CountSum(kAcChromaCounts) == 162);


int Append(JpegEncoder& e, const u8* data, std::size_t n) {
  // length never exceeds capacity, so the subtraction cannot wrap, whereas length + n might. Once
  // failed is set, nothing more is appended until JpegBeginOutput clears it, so a file cannot go
  // on after a gap.
  if (e.failed || !e.out || n > e.capacity - e.length) {
    e.failed = true;
    return -1;
  }
  std::memcpy(e.out + e.length, data, n);
  e.length += n;
  return static_cast<int>(n);
}

int DhtSegment(u8* s, int table_class, int id, const u8 (&counts)[16], const u8* symbols, int n) {
  // The length field counts itself, the class and id byte, the 16 counts and the symbols, but not
  // the two marker bytes, which the return value adds: 12 symbols give a field of 31 and a segment
  // of 33 bytes.
  const int length = 2 + 1 + 16 + n;
  s[0] = 0xFF, s[1] = 0xC4, s[2] = static_cast<u8>(length >> 8), s[3] = static_cast<u8>(length);
  s[4] = static_cast<u8>(table_class << 4 | id);
  std::memcpy(s + 5, counts, 16);
  std::memcpy(s + 21, symbols, static_cast<std::size_t>(n));
  return length + 2;
}


// Bits go out most significant first; each 0xFF byte is followed by 0x00.
class BitWriter {
 public:
  // Works on copies of the encoder's output state, which the destructor stores back. Nothing else
  // may append to the encoder while a writer lives, and e.length is current only after the writer
  // is gone. The failure flag is not stored back, so the owner has to ask failed().
  explicit BitWriter(JpegEncoder& e) : e_(e), out_(e.out), length_(e.length), capacity_(e.capacity),
                                       bits_(e.bits), count_(e.bit_count) {}
  ~BitWriter() {
    e_.length = length_;
    e_.bits = bits_;
    e_.bit_count = count_;
  }
  bool failed() const { return failed_; }

  // size is at most 32 and fewer than 32 bits are pending, so 64 bits always hold them.
  void Put(u32 code, int size) {
    // code must have no bits set above size, since it is OR-ed in. Bits already written stay above
    // the count_ pending ones until shifted out; the narrowing casts on output drop them.
    bits_ = (bits_ << size) | code;
    count_ += size;
    if (count_ >= 32) Flush32();
  }
  // Fills the last byte with 1-bits and writes everything.
  void Finish() {
    // With 13 bits pending, 5 are left over, so three 1-bits (value 7) complete the second byte.
    // When the count is already a multiple of 8, nothing is added.
    if (count_ % 8) Put((1u << (8 - count_ % 8)) - 1, 8 - count_ % 8);
    Flush();
  }

 private:
  // The oldest 32 bits as four bytes in one store when none of them is 0xFF (which would need
  // its 0x00) and they fit; byte by byte otherwise. The bytes are the same either way.
  void Flush32() {
    // count_ is 32 to 63 here, so the shift leaves the oldest 32 pending bits in the low word.
    const u32 word = static_cast<u32>(bits_ >> (count_ - 32));
    // A byte is 0xFF when its low seven bits carry into bit 7 on adding 1 and its own bit 7 is
    // set: 0xFF gives 0x80, while 0xFE gives 0x7F and drops out. The masked sum is at most 0x80
    // per byte, so no carry reaches the next one.
    const bool has_ff = ((word & 0x7F7F7F7Fu) + 0x01010101u) & word & 0x80808080u;
    if (has_ff || capacity_ - length_ < 4) return Flush();
    // The oldest bits must land in the first byte, so the word is swapped for a little-endian
    // store.
    const u32 big_endian = __builtin_bswap32(word);
    std::memcpy(out_ + length_, &big_endian, 4);
    length_ += 4;
    count_ -= 32;
  }
  void Flush() {
    // Leaves at most 7 bits pending, which keeps the fewer-than-32 rule Put relies on.
    while (count_ >= 8) {
      count_ -= 8;
      const u8 b = static_cast<u8>(bits_ >> count_);
      Emit(b);
      // Without the zero a decoder would take 0xFF and the next byte for a marker.
      if (b == 0xFF) Emit(0);
    }
  }
  void Emit(u8 b) {
    // A full buffer only sets the flag; the pending count still falls, so the flush loop ends.
    if (length_ < capacity_) out_[length_++] = b;
    else failed_ = true;
  }

  JpegEncoder& e_;
  u8* out_;
  std::size_t length_, capacity_;
  u64 bits_;
  int count_;
  bool failed_ = false;
};

// The magnitude category of v limited to -2047..2047: the bits of |v|, as e.categories holds
// them, counted in registers rather than looked up (the lookup lengthens every symbol's chain).
inline int CategoryOf(const JpegEncoder&, int v) {
  // The limit of 2047 keeps the category at 11, the last symbol of the DC tables. Zero is handled
  // apart because the count of leading zeros is undefined for it. For -5 the magnitude 5 has 29
  // leading zeros, giving category 3.
  const u32 magnitude = static_cast<u32>(v < 0 ? -v : v);
  const u32 limited = magnitude > 2047 ? 2047 : magnitude;
  return limited ? 32 - __builtin_clz(limited) : 0;
}

// The low `category` bits of v, or of v - 1 when v is negative.
inline u32 ValueBits(int v, int category) {
  // v >> 31 is -1 for a negative v and 0 otherwise. In category 3, 5 gives 101 and -5 gives -6 & 7
  // = 010, so the first bit tells the sign: 1 for positive, 0 for negative.
  return static_cast<u32>(v + (v >> 31)) & ((1u << category) - 1);
}

// Bit k set for each non-zero coefficient k of a zig-zag block.
inline u64 NonZeroMask(const i16* zz) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  u64 mask = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(zz + 16 * i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(zz + 16 * i + 8));
    // Each comparison gives all ones for a zero coefficient, and packing keeps that as 0xFF with
    // a's eight lanes in the low half. The 16 mask bits thus mark zeros in zig-zag order, and the
    // inversion below turns them into non-zeros.
    const int zeros = _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero)));
    mask |= static_cast<u64>(~zeros & 0xFFFF) << (16 * i);
  }
  return mask;
#else
  u64 mask = 0;
  for (int k = 0; k < 64; ++k) mask |= static_cast<u64>(zz[k] != 0) << k;
  return mask;
#endif
}

void EncodeBlock(const JpegEncoder& e, BitWriter& w, const i16* zz, int& predictor,
                 const JpegHuffmanCodes& dc, const JpegHuffmanCodes& ac) {
  // Only the difference from the same component's previous block is coded. The predictor is the
  // caller's variable, updated here, so the blocks of a component must come in file order.
  const int diff = zz[0] - predictor;
  predictor = zz[0];
  int cat = CategoryOf(e, diff);
  // The code and its value bits go out in one call. The sum stays within Put's limit of 32: at
  // most 16 bits of code and 11 of value.
  w.Put(static_cast<u32>(dc.code[cat]) << cat | ValueBits(diff, cat), dc.length[cat] + cat);

  // Walk the non-zero AC coefficients; the zeros between them are the runs.
  u64 rest = NonZeroMask(zz) & ~u64{1};
  int k = 0;
  while (rest) {
    // The lowest set bit is the next non-zero position, and the line after clears it, so the loop
    // runs once per coded coefficient rather than 63 times.
    const int next = __builtin_ctzll(rest);
    rest &= rest - 1;
    int run = next - k - 1;
    k = next;
    // A symbol has room for a run of 15 at most. From k = 0 to a coefficient at 20 the run is 19:
    // one 0xF0 takes sixteen zeros, and 3 go into the symbol.
    for (; run >= 16; run -= 16) w.Put(ac.code[0xF0], ac.length[0xF0]);
    const int c = zz[k];
    cat = CategoryOf(e, c);
    if (cat > 10) cat = 10;  // AC values of 8-bit samples stay below 1024
    const int symbol = run << 4 | cat;
    w.Put(static_cast<u32>(ac.code[symbol]) << cat | ValueBits(c, cat), ac.length[symbol] + cat);
  }
  // k is still 0 when all AC coefficients are zero, so a flat block is its DC code followed by
  // this symbol.
  if (k != 63) w.Put(ac.code[0x00], ac.length[0x00]);  // end of block unless 63 was coded
}

// Copies an 8 x 8 block whose top-left sample is (x, y), repeating the last column and row of
// the plane where the block reaches past them.
void CopyBlock(const u8* plane, int width, int height, int stride, int x, int y, u8* block) {
  for (int r = 0; r < 8; ++r) {
    // x and y may themselves lie past the plane, as blocks of the padded size do. With width 20,
    // the block at x = 16 takes columns 16 to 19 and then 19 four more times, and the block at x =
    // 24 is column 19 throughout.
    const int sy = y + r < height ? y + r : height - 1;
    const u8* row = plane + static_cast<std::ptrdiff_t>(sy) * stride;
    if (x + 8 <= width) {
      std::memcpy(block + 8 * r, row + x, 8);
    } else {
      for (int c = 0; c < 8; ++c) block[8 * r + c] = row[x + c < width ? x + c : width - 1];
    }
  }
}

// Where a block's samples lie: its top-left one and the distance between its rows.
struct BlockSamples {
  // Not owned: it points into the caller's plane or blocks, or into a scratch slot that the next
  // batch overwrites, so it has to be quantised before then.
  const u8* first;
  std::ptrdiff_t stride;
};

// Units go through in groups: all the group's blocks of one component are quantised in
// batches, then the group is coded unit by unit.
constexpr int kGroupLumaBlocks = 32;
constexpr int kMaxLumaPerUnit = 8;  // a baseline unit holds at most 10 blocks

// The entropy-coded data of `units` units of luma_per_unit luma blocks, one Cb and one Cr block,
// the predictors starting at 0, the last byte filled with 1-bits. samples(component, unit, block,
// scratch) gives where each block lies (component 0 luma, 1 Cb, 2 Cr), copying it into the 64
// bytes of scratch when it has to.
template <class SamplesOf>
int EncodeUnitsFrom(JpegEncoder& e, long units, int luma_per_unit, SamplesOf&& samples) {
  const std::size_t start = e.length;
  e.dc_predictor[0] = e.dc_predictor[1] = e.dc_predictor[2] = 0;
  const jpeg_internal::QuantiseBatchFn quantise = jpeg_internal::BestBatchQuantiser();
  constexpr int kBatch = jpeg_internal::kBatchBlocks;
  // Bounds both kinds of buffer below: a group has at most 32 luma blocks and at most kBatch
  // blocks of each chroma component. Four luma blocks a unit allow up to 8 units, eight allow up
  // to 4. luma_per_unit must be 1 to 8, or the result could be zero.
  const int group_units = std::min(kBatch, kGroupLumaBlocks / luma_per_unit);
  bool failed = false;
  {
    // The inner scope ends the writer before e.length is read for the return value; its destructor
    // is what stores the new length.
    BitWriter w(e);
    alignas(32) i16 luma_zz[kGroupLumaBlocks][64], cb_zz[kBatch][64], cr_zz[kBatch][64];
    // One slot per block of a batch, because quantise reads them all together after the loop has
    // gathered them.
    alignas(8) u8 scratch[kBatch][64];
    const u8* first[kBatch];
    std::ptrdiff_t strides[kBatch];
    // The blocks from..from+count-1 of a component (luma ones counted over the group) in one batch.
    auto batch = [&](int component, long unit0, int from, int count, i16* zz) {
      for (int i = 0; i < count; ++i) {
        // For luma, k runs across the units of the group: with four blocks a unit, k = 6 is block
        // 2 of unit0 + 1. Chroma has one block a unit, so k is the unit offset itself.
        const int k = from + i;
        const BlockSamples b = component == 0
                                   ? samples(0, unit0 + k / luma_per_unit, k % luma_per_unit, scratch[i])
                                   : samples(component, unit0 + k, 0, scratch[i]);
        first[i] = b.first;
        strides[i] = b.stride;
      }
      // Cb and Cr share the chrominance divisors, as the frame header assigns table 1 to both.
      quantise(first, strides, count, e.divisors[component == 0 ? 0 : 1], zz);
    };
    // A full buffer is noticed between groups. The rest of the current group is still coded, but
    // its bytes are dropped by the writer.
    for (long unit0 = 0; unit0 < units && !w.failed(); unit0 += group_units) {
      // The last group may be short: 10 units in groups of 8 give 8 and then 2.
      const int count = static_cast<int>(std::min<long>(group_units, units - unit0));
      const int luma = count * luma_per_unit;
      for (int from = 0; from < luma; from += kBatch)
        batch(0, unit0, from, std::min(kBatch, luma - from), luma_zz[from]);
      batch(1, unit0, 0, count, cb_zz[0]);
      batch(2, unit0, 0, count, cr_zz[0]);
      // The scan interleaves the components, so each unit writes its luma blocks, then Cb, then
      // Cr. Quantising could run ahead by component because it does not depend on the predictors.
      for (int m = 0; m < count; ++m) {
        for (int b = 0; b < luma_per_unit; ++b)
          EncodeBlock(e, w, luma_zz[m * luma_per_unit + b], e.dc_predictor[0], e.dc[0], e.ac[0]);
        EncodeBlock(e, w, cb_zz[m], e.dc_predictor[1], e.dc[1], e.ac[1]);
        EncodeBlock(e, w, cr_zz[m], e.dc_predictor[2], e.dc[1], e.ac[1]);
      }
    }
    // Completing the last byte can itself overrun the capacity, so failed() is read only after
    // this. With no units nothing is pending and nothing is written.
    w.Finish();
    failed = w.failed();
  }
  if (failed) {
    e.failed = true;
    return -1;
  }
  return static_cast<int>(e.length - start);
}

// The block whose top-left sample is (x, y) of a width x height plane: where it lies when it
// lies wholly inside, or a copy with the edge repeated (as the split functions make it), so
// both give the same coefficients.
BlockSamples PlaneBlock(const u8* plane, int width, int height, int stride, int x, int y,
                        u8* scratch) {
  if (x + 8 <= width && y + 8 <= height)
    return {plane + static_cast<std::ptrdiff_t>(y) * stride + x, stride};
  CopyBlock(plane, width, height, stride, x, y, scratch);
  return {scratch, 8};
}

}  // namespace

int JpegQualityToScale(int quality) {
  if (quality <= 0) return 5000;
  if (quality > 100) return 0;
  // Halving the quality doubles the scale below 50: 25 gives 200. From 50 up the scale falls in a
  // straight line, 75 giving 50 and 100 giving 0, and both formulas agree on 100 at quality 50.
  if (quality < 50) return 5000 / quality;
  return 200 - 2 * quality;
}

void JpegScaleQuantTable(JpegEncoder& e, int scale) {
  const u8* tables[2] = {kLumaQuant, kChromaQuant};
  for (int t = 0; t < 2; ++t) {
    for (int k = 0; k < 64; ++k) {
      // Adding 50 rounds to nearest: luminance entry 11 at scale 50 is 600 / 100 = 6. The limit of
      // 1 matters at scale 0, where each entry would be zero and JpegInitDctScale divides by it;
      // the limit of 255 keeps entries in the single byte the DQT segment gives them.
      long q = (static_cast<long>(tables[t][kZigzag[k]]) * scale + 50) / 100;
      e.quant[t][k] = static_cast<u8>(q < 1 ? 1 : (q > 255 ? 255 : q));
    }
  }
}

void JpegInitDctScale(JpegEncoder& e) {
  double a[8];
  a[0] = 1.0;
  // The DCT passes leave each coefficient too large by a[r] * a[c] * 8. Folding that factor into
  // the divisor lets one multiplication both correct and quantise.
  for (int k = 1; k < 8; ++k) a[k] = std::cos(k * M_PI / 16.0) * std::sqrt(2.0);
  for (int t = 0; t < 2; ++t) {
    for (int k = 0; k < 64; ++k) {
      const int n = kZigzag[k], r = n / 8, c = n % 8;
      // quant is indexed by zig-zag position and divisors by natural position. These are
      // reciprocals: a flat block of 138 sums to 640 after the passes, and with a table entry of
      // 16 it becomes 640 / (16 * 8) = 5. JpegScaleQuantTable must have run first.
      e.divisors[t][n] = static_cast<float>(1.0 / (e.quant[t][k] * a[r] * a[c] * 8.0));
    }
  }
}

void JpegInitBitCountTable(JpegEncoder& e) {
  for (int v = -2048; v < 2048; ++v) {
    // The shifts count the bits of the magnitude: 5, 2, 1, 0 takes three steps, so both 5 and -5
    // get category 3.
    int m = v < 0 ? -v : v, bits = 0;
    while (m) ++bits, m >>= 1;
    e.categories[v + 2048] = static_cast<u8>(bits);
  }
}

bool JpegBuildHuffmanTable(const u8 counts[16], const u8* symbols, JpegHuffmanCodes& out) {
  // Clearing first gives symbols absent from the list length 0, the mark for no code.
  std::memset(&out, 0, sizeof out);
  u32 code = 0;
  int k = 0;
  for (int length = 1; length <= 16; ++length) {
    for (int i = 0; i < counts[length - 1]; ++i, ++k) {
      // Codes of one length are consecutive, and moving to the next length doubles the counter.
      // For the luminance DC table symbol 0 gets 00, the next five get 010 to 110, and the one
      // after gets 1110. On a false return the table is only partly filled.
      if (code >= (1u << length)) return false;  // more codes than this length holds
      out.code[symbols[k]] = static_cast<u16>(code);
      out.length[symbols[k]] = static_cast<u8>(length);
      ++code;
    }
    code <<= 1;
  }
  return true;
}

void JpegBuildHuffmanCodes(JpegEncoder& e) {
  // Both DC tables use the same symbol list, the categories 0 to 11, and differ only in how many
  // codes each length has.
  JpegBuildHuffmanTable(kDcLumaCounts, kDcSymbols, e.dc[0]);
  JpegBuildHuffmanTable(kDcChromaCounts, kDcSymbols, e.dc[1]);
  JpegBuildHuffmanTable(kAcLumaCounts, kAcLumaSymbols, e.ac[0]);
  JpegBuildHuffmanTable(kAcChromaCounts, kAcChromaSymbols, e.ac[1]);
}

void JpegSplitLumaBlocks(const u8* plane, int width, int height, int stride, u8* blocks) {
  const int columns = JpegPaddedSize(width) / 16, rows = JpegPaddedSize(height) / 16;
  for (int my = 0; my < rows; ++my)
    for (int mx = 0; mx < columns; ++mx)
      for (int b = 0; b < 4; ++b, blocks += 64)
        CopyBlock(plane, width, height, stride, mx * 16 + (b & 1) * 8, my * 16 + (b >> 1) * 8, blocks);
}

void JpegSplitChromaBlocks(const u8* plane, int width, int height, int stride, u8* blocks) {
  // One chroma block belongs to each 16 x 16 macroblock, so the counts come from the luma size.
  // Width 20 gives two columns over 10 chroma samples, the second block holding 2 real columns and
  // 6 repeats.
  const int columns = JpegPaddedSize(width) / 16, rows = JpegPaddedSize(height) / 16;
  const int cw = (width + 1) / 2, ch = (height + 1) / 2;
  for (int by = 0; by < rows; ++by)
    for (int bx = 0; bx < columns; ++bx, blocks += 64)
      CopyBlock(plane, cw, ch, stride, bx * 8, by * 8, blocks);
}

void JpegSplitFullBlocks(const u8* plane, int width, int height, int stride, bool half,
                         u8* blocks) {
  if (!half) {
    for (int by = 0; by < JpegBlocks(height); ++by)
      for (int bx = 0; bx < JpegBlocks(width); ++bx, blocks += 64)
        CopyBlock(plane, width, height, stride, bx * 8, by * 8, blocks);
    return;
  }
  for (int by = 0; by < JpegBlocks(height); ++by)
    for (int bx = 0; bx < JpegBlocks(width); ++bx, blocks += 64)
      for (int r = 0; r < 8; ++r) {
        // The limit is applied in pixels before halving, which keeps the index within the (size +
        // 1) / 2 samples of the plane. With width 5, pixels 0 to 4 read samples 0, 0, 1, 1, 2, and
        // later ones read sample 2 again.
        const int y = std::min(by * 8 + r, height - 1);
        const u8* row = plane + static_cast<std::ptrdiff_t>(y / 2) * stride;
        for (int c = 0; c < 8; ++c) blocks[8 * r + c] = row[std::min(bx * 8 + c, width - 1) / 2];
      }
}

void JpegBeginOutput(JpegEncoder& e, u8* buffer, std::size_t capacity) {
  e.out = buffer;
  // Capacity 0 for a null buffer, together with the null test in Append, makes the first write
  // fail instead of touching memory. The tables are left alone, so one encoder can start another
  // output with them.
  e.capacity = buffer ? capacity : 0;
  e.length = 0;
  e.failed = false;
  e.bits = 0;
  e.bit_count = 0;
}

int JpegWriteSOI(JpegEncoder& e) {
  static constexpr u8 kSoi[2] = {0xFF, 0xD8};
  return Append(e, kSoi, 2);
}

int JpegWriteAPP0(JpegEncoder& e) {
  // The length field of 16 leaves out the two marker bytes, hence 18 in all.
  static constexpr u8 kApp0[18] = {0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
  return Append(e, kApp0, sizeof kApp0);
}

int JpegWriteDQT(JpegEncoder& e) {
  u8 s[138];
  for (int t = 0; t < 2; ++t) {
    // Each segment is 69 bytes: marker, a length of 67, the table id and 64 entries. quant is
    // already in the zig-zag order the segment uses, so it is copied as it stands.
    u8* p = s + 69 * t;
    p[0] = 0xFF, p[1] = 0xDB, p[2] = 0, p[3] = 67, p[4] = static_cast<u8>(t);
    std::memcpy(p + 5, e.quant[t], 64);
  }
  return Append(e, s, sizeof s);
}

int JpegWriteDHT(JpegEncoder& e, JpegTableOrder order) {
  u8 s[33 + 183 + 33 + 183];
  // The luminance DC table is first and the chrominance AC table last in either order, so only the
  // two in the middle trade places.
  int n = DhtSegment(s, 0, 0, kDcLumaCounts, kDcSymbols, 12);
  if (order == JpegTableOrder::kFrameFirst) {
    n += DhtSegment(s + n, 0, 1, kDcChromaCounts, kDcSymbols, 12);
    n += DhtSegment(s + n, 1, 0, kAcLumaCounts, kAcLumaSymbols, 162);
  } else {
    n += DhtSegment(s + n, 1, 0, kAcLumaCounts, kAcLumaSymbols, 162);
    n += DhtSegment(s + n, 0, 1, kDcChromaCounts, kDcSymbols, 12);
  }
  n += DhtSegment(s + n, 1, 1, kAcChromaCounts, kAcChromaSymbols, 162);
  return Append(e, s, static_cast<std::size_t>(n));
}

int JpegWriteSOF0(JpegEncoder& e, int width, int height, JpegSampling sampling) {
  // The header has 16 bits for each dimension, so a larger one would be cut off silently.
  if (width < 1 || width > 0xFFFF || height < 1 || height > 0xFFFF) {
    e.failed = true;
    return -1;
  }
  // Height comes before width. Each component is an id, its sampling factors and its quantisation
  // table; 0x22 gives luma 2 x 2 blocks a unit, which must match the luma_per_unit of 4 used in
  // coding, and 0x11 matches 1.
  const u8 s[19] = {0xFF, 0xC0, 0, 17, 8, static_cast<u8>(height >> 8), static_cast<u8>(height),
                    static_cast<u8>(width >> 8), static_cast<u8>(width), 3,
                    1, u8(sampling == JpegSampling::k444 ? 0x11 : 0x22), 0, 2, 0x11, 1, 3, 0x11, 1};
  return Append(e, s, sizeof s);
}

int JpegWriteSOS(JpegEncoder& e) {
  // Component 1 uses Huffman tables 0 and components 2 and 3 use tables 1, the same choice
  // EncodeUnitsFrom makes when it passes e.dc and e.ac.
  static constexpr u8 kSos[14] = {0xFF, 0xDA, 0, 12, 3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0};
  return Append(e, kSos, sizeof kSos);
}

int JpegEncodeBlocks(JpegEncoder& e, const u8* luma_blocks, const u8* cb_blocks,
                     const u8* cr_blocks, int mb_columns, int mb_rows) {
  // Tested one by one, because two negative counts would multiply to a valid-looking positive
  // number of units.
  if (mb_columns < 0 || mb_rows < 0) {
    e.failed = true;
    return -1;
  }
  return JpegEncodeUnits(e, luma_blocks, cb_blocks, cr_blocks, long(mb_columns) * mb_rows, 4);
}

int JpegEncodeUnits(JpegEncoder& e, const u8* luma_blocks, const u8* cb_blocks,
                    const u8* cr_blocks, long units, int luma_per_unit) {
  if (e.failed || !luma_blocks || !cb_blocks || !cr_blocks || units < 0 || luma_per_unit < 1 ||
      luma_per_unit > kMaxLumaPerUnit) {
    e.failed = true;
    return -1;
  }
  // The blocks are already 8 x 8 and contiguous, so each is used where it lies with a row distance
  // of 8, and scratch goes unused.
  return EncodeUnitsFrom(e, units, luma_per_unit, [&](int component, long unit, int b, u8*) {
    if (component == 0) return BlockSamples{luma_blocks + (unit * luma_per_unit + b) * 64, 8};
    return BlockSamples{(component == 1 ? cb_blocks : cr_blocks) + unit * 64, 8};
  });
}

int JpegEncodePlanes(JpegEncoder& e, const u8* y, const u8* u, const u8* v, int width, int height,
                     int y_stride, int uv_stride) {
  if (e.failed || !y || !u || !v || width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF ||
      y_stride < width || uv_stride < (width + 1) / 2) {
    e.failed = true;
    return -1;
  }
  const int columns = JpegPaddedSize(width) / 16, rows = JpegPaddedSize(height) / 16;
  const int cw = (width + 1) / 2, ch = (height + 1) / 2;
  return EncodeUnitsFrom(e, long(columns) * rows, 4, [&](int component, long unit, int b, u8* scratch) {
    // Units are numbered in raster order, so the remainder is the macroblock's column and the
    // quotient its row: with 3 columns, unit 7 is column 1 of row 2.
    const int mx = static_cast<int>(unit % columns), my = static_cast<int>(unit / columns);
    if (component == 0)
      return PlaneBlock(y, width, height, y_stride, mx * 16 + (b & 1) * 8, my * 16 + (b >> 1) * 8, scratch);
    return PlaneBlock(component == 1 ? u : v, cw, ch, uv_stride, mx * 8, my * 8, scratch);
  });
}

int JpegWriteEOI(JpegEncoder& e) {
  static constexpr u8 kEoi[2] = {0xFF, 0xD9};
  return Append(e, kEoi, 2);
}

void JpegQuantiseBlockScalar(const u8* block, const float* divisors, i16* zigzag) {
  jpeg_internal::QuantiseScalar(block, 8, divisors, zigzag);
}

void JpegQuantiseBlock(const u8* block, const float* divisors, i16* zigzag) {
  jpeg_internal::BestQuantiser()(block, 8, divisors, zigzag);
}

u64 JpegBufferBound(int width, int height) {
  if (width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF) return 0;
  // A block codes at most a DC code and magnitude (16 + 11 bits), 63 AC codes and magnitudes
  // (16 + 10 bits each) and an end of block (16 bits): 1681 bits, 211 bytes, 422 when every
  // byte is stuffed. The headers take 625 bytes.
  const u64 blocks = u64(JpegPaddedSize(width)) / 8 * (u64(JpegPaddedSize(height)) / 8) * 3;
  return blocks * 422 + 1024;
}

int EncodeJpegFromYuv(const u8* y, const u8* u, const u8* v, int width, int height, int quality,
                      int y_stride, int uv_stride, u8* buffer, int* length, JpegSampling sampling,
                      JpegTableOrder order) {
  if (!length) return -1;
  const int capacity = *length;
  *length = 0;
  // The 4:4:4 path hands JpegEncodeUnits ready-made blocks without strides, so the strides have to
  // be checked here.
  if (!y || !u || !v || !buffer || capacity <= 0 || width < 1 || height < 1 || width > 0xFFFF ||
      height > 0xFFFF || y_stride < width || uv_stride < (width + 1) / 2) {
    return -1;
  }
  const std::size_t padded_w = static_cast<std::size_t>(JpegPaddedSize(width));
  const std::size_t padded_h = static_cast<std::size_t>(JpegPaddedSize(height));
  const std::size_t luma_bytes = padded_w * padded_h;
  if (luma_bytes > (std::size_t{1} << 28)) return -1;  // far beyond any picture the suite sees
  const bool full = sampling == JpegSampling::k444;
  // 4:4:4 spreads each chroma sample over 2 x 2 pixels: its blocks are made first, in three
  // planes of whole blocks, which the 16-padded luma bytes hold. 4:2:0 codes from the planes.
  std::unique_ptr<u8[]> work;
  u8 *luma = nullptr, *cb = nullptr, *cr = nullptr;
  if (full) {
    work.reset(new (std::nothrow) u8[3 * luma_bytes]);
    if (!work) return -1;
    luma = work.get();
    cb = luma + luma_bytes;
    cr = cb + luma_bytes;
    JpegSplitFullBlocks(y, width, height, y_stride, false, luma);
    JpegSplitFullBlocks(u, width, height, uv_stride, true, cb);
    JpegSplitFullBlocks(v, width, height, uv_stride, true, cr);
  }

  // Only the output fields have initial values; the tables hold nothing usable until the next
  // three calls fill them, in this order for the first two. The category table is not filled,
  // since the coder never reads it.
  std::unique_ptr<JpegEncoder> e(new (std::nothrow) JpegEncoder);
  if (!e) return -1;
  JpegScaleQuantTable(*e, JpegQualityToScale(quality));
  JpegInitDctScale(*e);
  JpegBuildHuffmanCodes(*e);
  JpegBeginOutput(*e, buffer, static_cast<std::size_t>(capacity));
  // The results of these writes can be ignored: after one fails, the later ones append nothing.
  JpegWriteSOI(*e);
  JpegWriteAPP0(*e);
  JpegWriteDQT(*e);
  if (order == JpegTableOrder::kFrameFirst) {
    JpegWriteSOF0(*e, width, height, sampling);
    JpegWriteDHT(*e, order);
  } else {
    JpegWriteDHT(*e, order);
    JpegWriteSOF0(*e, width, height, sampling);
  }
  JpegWriteSOS(*e);
  if (full) {
    // Here a unit is a single 8 x 8 block per component, so the count rounds to 8 rather than 16:
    // 20 x 10 pixels make 3 * 2 = 6 units.
    JpegEncodeUnits(*e, luma, cb, cr, long(JpegBlocks(width)) * JpegBlocks(height), 1);
  } else {
    JpegEncodePlanes(*e, y, u, v, width, height, y_stride, uv_stride);
  }
  JpegWriteEOI(*e);
  // Past this test the length is within the capacity, which came from an int, so the cast below
  // cannot overflow.
  if (e->failed) return -1;
  *length = static_cast<int>(e->length);
  return 0;
}

}  // namespace vx
