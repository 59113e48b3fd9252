// Baseline JPEG encoder for planar YUV 4:2:0 pictures: JFIF, 2x2 / 1x1 / 1x1 sampling (or 4:4:4),
// the example quantisation and Huffman tables of ITU-T T.81 Annex K scaled by a quality, a
// floating-point forward DCT, no restart intervals.
//
// EncodeJpegFromYuv does everything in one call. The steps are public as well, so a caller that
// builds its own planes (the bitmap conversion) drives them one by one:
//
//   JpegEncoder e;
//   JpegScaleQuantTable(e, JpegQualityToScale(quality));
//   JpegInitDctScale(e); JpegInitBitCountTable(e); JpegBuildHuffmanCodes(e);
//   JpegSplitLumaBlocks(...); JpegSplitChromaBlocks(...) x 2;
//   JpegBeginOutput(e, buffer, capacity);
//   JpegWriteSOI, JpegWriteAPP0, JpegWriteDQT, JpegWriteDHT, JpegWriteSOF0, JpegWriteSOS,
//   JpegEncodeBlocks, JpegWriteEOI   (each returns the bytes it appended, or -1)
//
// Sizes that are not multiples of 16 are coded over the padded size (the edge pixels repeated)
// while the frame header keeps the true size, so decoders crop the padding away. The output never
// grows past the capacity given: a write that does not fit appends nothing, returns -1 and fails
// every later write.
#pragma once

#include <cstddef>

#include "vx/types.h"

namespace vx {

// How the file samples the picture's colour.
enum class JpegSampling {
  k420,  // chroma at half size both ways, as the picture has it: four luma blocks a unit
  k444,  // every component full size, each chroma sample spread over 2 x 2 pixels
};

// Where the Huffman tables stand and in which order; both are valid baseline files, and a
// library keeps the one its snapshots have always had.
enum class JpegTableOrder {
  kTablesFirst,  // DHT (DC 0, AC 0, DC 1, AC 1), then SOF0
  kFrameFirst,   // SOF0, then DHT (DC 0, DC 1, AC 0, AC 1)
};

struct JpegHuffmanCodes {
  u16 code[256];
  u8 length[256];  // 0: the symbol has no code
};

struct JpegEncoder {
  u8 quant[2][64];                 // scaled tables in zig-zag order (0 luminance, 1 chrominance)
  float divisors[2][64];           // per coefficient in natural order
  JpegHuffmanCodes dc[2], ac[2];   // 0 luminance, 1 chrominance
  u8 categories[4096];             // magnitude category of value v at [v + 2048]
  int dc_predictor[3];

  u8* out = nullptr;
  std::size_t capacity = 0;
  std::size_t length = 0;
  bool failed = false;
  u64 bits = 0;       // pending bits, the newest in the low end
  int bit_count = 0;  // how many of them
};

// Padded picture size: the next multiple of 16.
inline int JpegPaddedSize(int size) { return (size + 15) & ~15; }

// Quality (1..100) to the table scale in percent; 0 and below behave as 1, above 100 as 100.
int JpegQualityToScale(int quality);
// Both example tables scaled by scale percent, limited to 1..255, into e.quant.
void JpegScaleQuantTable(JpegEncoder& e, int scale);
// Divisors of the float DCT from e.quant.
void JpegInitDctScale(JpegEncoder& e);
// Magnitude categories of -2048..2047 (for callers that want the table; the coder counts bits).
void JpegInitBitCountTable(JpegEncoder& e);
// Canonical codes of the four example Huffman tables.
void JpegBuildHuffmanCodes(JpegEncoder& e);
// Canonical codes of one table from its 16 code counts and its symbols; false when the counts
// do not describe a valid code.
bool JpegBuildHuffmanTable(const u8 counts[16], const u8* symbols, JpegHuffmanCodes& out);

// Luma plane (width x height, rows stride apart) into 8 x 8 blocks over the padded size, four
// per 16 x 16 macroblock (top-left, top-right, bottom-left, bottom-right), macroblocks in raster
// order. blocks holds JpegPaddedSize(width) x JpegPaddedSize(height) bytes.
void JpegSplitLumaBlocks(const u8* plane, int width, int height, int stride, u8* blocks);
// A chroma plane of a width x height picture ((width + 1) / 2 x (height + 1) / 2 samples) into
// 8 x 8 blocks in raster order over half the padded size; blocks holds a quarter of the luma's.
void JpegSplitChromaBlocks(const u8* plane, int width, int height, int stride, u8* blocks);
// For 4:4:4: a plane into 8 x 8 blocks in raster order over JpegBlocks(width) x
// JpegBlocks(height) blocks; with `half` the plane is a chroma plane of the picture
// ((width + 1) / 2 x (height + 1) / 2 samples), each sample serving 2 x 2 pixels.
inline int JpegBlocks(int size) { return (size + 7) / 8; }
void JpegSplitFullBlocks(const u8* plane, int width, int height, int stride, bool half,
                         u8* blocks);

// Where the segments go. The capacity bounds every write.
void JpegBeginOutput(JpegEncoder& e, u8* buffer, std::size_t capacity);
int JpegWriteSOI(JpegEncoder& e);
int JpegWriteAPP0(JpegEncoder& e);
int JpegWriteDQT(JpegEncoder& e);   // two segments: luminance table 0, chrominance table 1
// Four segments: DC 0, AC 0, DC 1, AC 1, or by class (DC 0, DC 1, AC 0, AC 1) for kFrameFirst.
int JpegWriteDHT(JpegEncoder& e, JpegTableOrder order = JpegTableOrder::kTablesFirst);
int JpegWriteSOF0(JpegEncoder& e, int width, int height,
                  JpegSampling sampling = JpegSampling::k420);
int JpegWriteSOS(JpegEncoder& e);
// The entropy-coded data of mb_columns x mb_rows macroblocks (four luma blocks, Cb, Cr each),
// the predictors starting at 0, the last byte filled with 1-bits.
int JpegEncodeBlocks(JpegEncoder& e, const u8* luma_blocks, const u8* cb_blocks,
                     const u8* cr_blocks, int mb_columns, int mb_rows);
// The same for any unit: `units` units of luma_per_unit (1..8, as a baseline unit holds at most
// ten blocks) luma blocks, one Cb and one Cr block.
int JpegEncodeUnits(JpegEncoder& e, const u8* luma_blocks, const u8* cb_blocks,
                    const u8* cr_blocks, long units, int luma_per_unit);
// The same for a 4:2:0 picture straight from its planes (width x height luma, (width + 1) / 2 x
// (height + 1) / 2 chroma, rows their strides apart), over the padded size with the edges
// repeated as the split functions repeat them: the bytes of splitting the planes and
// JpegEncodeBlocks, without the copies.
int JpegEncodePlanes(JpegEncoder& e, const u8* y, const u8* u, const u8* v, int width, int height,
                     int y_stride, int uv_stride);
int JpegWriteEOI(JpegEncoder& e);

// The forward DCT of one block (samples minus 128) with quantisation by divisors, the result in
// zig-zag order. Both forms give the same values; the vector one is the one the encoder uses.
void JpegQuantiseBlockScalar(const u8* block, const float* divisors, i16* zigzag);
void JpegQuantiseBlock(const u8* block, const float* divisors, i16* zigzag);

// Bytes that always hold the file of a width x height picture, whatever its content, quality
// and sampling (the headers and every block at its longest, each byte stuffed); 0 for a size
// the encoder refuses.
u64 JpegBufferBound(int width, int height);

// The whole file into buffer. length carries the capacity in and the file's size out. 0 on
// success; -1 for bad arguments, a failed allocation or a file that does not fit (length then
// 0; bytes within the capacity may have been written).
int EncodeJpegFromYuv(const u8* y, const u8* u, const u8* v, int width, int height, int quality,
                      int y_stride, int uv_stride, u8* buffer, int* length,
                      JpegSampling sampling = JpegSampling::k420,
                      JpegTableOrder order = JpegTableOrder::kTablesFirst);

}  // namespace vx
