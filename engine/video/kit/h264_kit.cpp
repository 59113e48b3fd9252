#include "kit/h264_kit.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "video/video_decoder.h"
#include "vx/memory.h"

namespace vx::kit {

namespace {

// Appended to every buffer: it tells the parser that the buffer's last picture is complete, so
// the picture comes out at once instead of one buffer later. A delimiter in front of an access
// unit is legal and changes nothing in the decoding.
constexpr u8 kAccessUnitDelimiter[] = {0, 0, 0, 1, 0x09, 0xF0};

constexpr i32 kMaxMacroblocks = kMaxPictureDimension / 16;

}  // namespace

struct H264Decoder {
  AVCodecContext* codec = nullptr;
  AVCodecParserContext* parser = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;     // the picture handed out last
  AVFrame* received = nullptr;  // the decoder's next picture

  // Bytes not yet parsed, followed by the delimiter and zero padding the parser may read into.
  u8* input = nullptr;
  std::size_t capacity = 0;
  std::size_t pos = 0;
  std::size_t end = 0;

  i64 sequence = 0;
  bool second_field_pending = false;
  bool draining = false;  // the end of the stream has been sent to the decoder

  u8* enhanced = nullptr;
  std::size_t enhanced_size = 0;
};

namespace {

void Release(H264Decoder* d) {
  avcodec_free_context(&d->codec);
  av_parser_close(d->parser);
  av_packet_free(&d->packet);
  av_frame_free(&d->frame);
  av_frame_free(&d->received);
  std::free(d->input);
  LargeFree(d->enhanced);
  delete d;
}

// Appends a new buffer behind what is left of the previous one.
bool Stage(H264Decoder* d, const u8* data, i32 length) {
  const std::size_t left = d->end - d->pos;
  const std::size_t need = left + std::size_t(length) + sizeof kAccessUnitDelimiter +
                           AV_INPUT_BUFFER_PADDING_SIZE;
  if (need > d->capacity) {
    u8* grown = static_cast<u8*>(std::malloc(need));
    if (!grown) return false;
    if (left) std::memcpy(grown, d->input + d->pos, left);
    std::free(d->input);
    d->input = grown;
    d->capacity = need;
  } else if (left && d->pos) {
    std::memmove(d->input, d->input + d->pos, left);
  }
  std::memcpy(d->input + left, data, std::size_t(length));
  std::memcpy(d->input + left + length, kAccessUnitDelimiter, sizeof kAccessUnitDelimiter);
  d->pos = 0;
  d->end = left + std::size_t(length) + sizeof kAccessUnitDelimiter;
  std::memset(d->input + d->end, 0, AV_INPUT_BUFFER_PADDING_SIZE);
  return true;
}

bool TooLarge(int width, int height) {
  return width > kMaxPictureDimension || height > kMaxPictureDimension;
}

void SendAccessUnit(H264Decoder* d, u8* data, int size) {
  const AVCodecParserContext* p = d->parser;
  // The parser has read the unit's headers: a picture too large is dropped here, before the
  // decoder sizes anything for it.
  if (TooLarge(p->coded_width, p->coded_height) || TooLarge(p->width, p->height)) return;
  const bool field = p->picture_structure == AV_PICTURE_STRUCTURE_TOP_FIELD ||
                     p->picture_structure == AV_PICTURE_STRUCTURE_BOTTOM_FIELD;
  d->packet->data = data;
  d->packet->size = size;
  // The low bit travels with the picture to the output: it was coded as two fields.
  d->packet->pts = (d->sequence++ << 1) | (field ? 1 : 0);
  avcodec_send_packet(d->codec, d->packet);
}

// One field of a frame decoded from two field pictures: the first field on the even lines, the
// second on the odd ones. A frame of 2n lines (chroma n lines) gives fields of n lines; the first
// field has (n + 1) / 2 chroma lines, the second n / 2.
void FillField(const AVFrame* f, i32 kind, H264Picture* pic) {
  const int second = kind == kSecondField ? 1 : 0;
  pic->y = f->data[0] + second * f->linesize[0];
  pic->u = f->data[1] + second * f->linesize[1];
  pic->v = f->data[2] + second * f->linesize[2];
  pic->width = f->width;
  pic->height = f->height / 2;
  pic->luma_stride = f->linesize[0] * 2;
  pic->chroma_stride = f->linesize[1] * 2;
  pic->field_kind = kind;
}

// Only 8-bit 4:2:0 pictures within the size limit are handed out.
bool Showable(const AVFrame* f) {
  if (f->format != AV_PIX_FMT_YUV420P && f->format != AV_PIX_FMT_YUVJ420P) return false;
  if (f->width < 1 || f->height < 1 || TooLarge(f->width, f->height)) return false;
  return f->data[0] && f->data[1] && f->data[2] && f->linesize[0] >= f->width &&
         f->linesize[1] >= (f->width + 1) / 2 && f->linesize[2] == f->linesize[1];
}

// Makes the received picture the one handed out.
void Hand(H264Decoder* d, H264Picture* pic) {
  av_frame_unref(d->frame);
  av_frame_move_ref(d->frame, d->received);
  const AVFrame* f = d->frame;
  const bool field = f->pts != AV_NOPTS_VALUE && (f->pts & 1) && f->height >= 2;
  if (field) {
    FillField(f, kFirstField, pic);
    d->second_field_pending = true;
    return;
  }
  pic->y = f->data[0];
  pic->u = f->data[1];
  pic->v = f->data[2];
  pic->width = f->width;
  pic->height = f->height;
  pic->luma_stride = f->linesize[0];
  pic->chroma_stride = f->linesize[1];
  pic->field_kind = kWholeFrame;
}

}  // namespace

H264Decoder* H264Create(const H264Attributes& attributes) {
  if (attributes[2] > u32(kMaxMacroblocks) || attributes[3] > u32(kMaxMacroblocks)) return nullptr;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  if (!codec) return nullptr;
  auto* d = new (std::nothrow) H264Decoder;
  if (!d) return nullptr;
  d->codec = avcodec_alloc_context3(codec);
  d->parser = av_parser_init(AV_CODEC_ID_H264);
  d->packet = av_packet_alloc();
  d->frame = av_frame_alloc();
  d->received = av_frame_alloc();
  if (!d->codec || !d->parser || !d->packet || !d->frame || !d->received) {
    Release(d);
    return nullptr;
  }
  d->codec->thread_count = 1;
  d->codec->flags |= AV_CODEC_FLAG_LOW_DELAY;
  d->codec->max_pixels = i64(kMaxPictureDimension) * kMaxPictureDimension;
  if (avcodec_open2(d->codec, codec, nullptr) < 0) {
    Release(d);
    return nullptr;
  }
  return d;
}

int H264Decode(H264Decoder* d, const u8* data, i32 length, u32, u32, H264Picture* pic, u32) {
  if (!d || !pic) return -1;
  if (d->draining) {
    avcodec_flush_buffers(d->codec);
    d->draining = false;
  }
  if (data && length > 0 && !Stage(d, data, length)) return -1;
  if (d->second_field_pending) {
    d->second_field_pending = false;
    FillField(d->frame, kSecondField, pic);
    return 0;
  }
  int stalls = 0;
  for (;;) {
    // The picture handed out last stays referenced until a new one replaces it: the caller
    // still reads it after the call that reports -1.
    if (avcodec_receive_frame(d->codec, d->received) == 0) {
      if (Showable(d->received)) {
        Hand(d, pic);
        return 0;
      }
      av_frame_unref(d->received);
      continue;
    }
    if (d->pos >= d->end) return -1;
    u8* unit = nullptr;
    int unit_size = 0;
    int used = av_parser_parse2(d->parser, d->codec, &unit, &unit_size, d->input + d->pos,
                                int(d->end - d->pos), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    used = std::clamp(used, 0, int(d->end - d->pos));
    d->pos += std::size_t(used);
    // The parser may return once without progress while it re-synchronises; never spin on it.
    if (used == 0 && unit_size == 0 && ++stalls > 4) d->pos = d->end;
    if (unit && unit_size > 0) SendAccessUnit(d, unit, unit_size);
  }
}

int H264Drain(H264Decoder* d, H264Picture* pic) {
  if (!d || !pic) return -1;
  if (d->second_field_pending) {
    d->second_field_pending = false;
    FillField(d->frame, kSecondField, pic);
    return 0;
  }
  if (!d->draining) {
    // Every staged byte has gone to the decoder: each call parses its buffer to the end.
    avcodec_send_packet(d->codec, nullptr);
    d->draining = true;
  }
  while (avcodec_receive_frame(d->codec, d->received) == 0) {
    if (Showable(d->received)) {
      Hand(d, pic);
      return 0;
    }
    av_frame_unref(d->received);
  }
  // Drained: the decoder takes packets again. The picture handed out last keeps its own reference.
  avcodec_flush_buffers(d->codec);
  d->draining = false;
  return -1;
}

int H264Enhance(H264Decoder* d, H264Picture* pic, int strength) {
  if (!d || !pic || !pic->y) return -1;
  const i32 w = pic->width, h = pic->height, stride = pic->luma_stride;
  if (w <= 96 || stride <= 96 || h <= 32 || stride < w) return -1;
  const std::size_t size = std::size_t(stride) * std::size_t(h);
  if (size > d->enhanced_size) {
    LargeFree(d->enhanced);
    d->enhanced = static_cast<u8*>(LargeAlloc(size));
    d->enhanced_size = d->enhanced ? size : 0;
    if (!d->enhanced) return -1;
  }
  // Unsharp masking with a four-neighbour Laplacian: strength 128 would add the full detail
  // once more; the edges of the picture are copied.
  const u8* src = pic->y;
  u8* dst = d->enhanced;
  std::memcpy(dst, src, std::size_t(w));
  std::memcpy(dst + std::size_t(h - 1) * stride, src + std::size_t(h - 1) * stride, std::size_t(w));
  for (i32 row = 1; row < h - 1; ++row) {
    const u8* c = src + std::size_t(row) * stride;
    const u8* up = c - stride;
    const u8* down = c + stride;
    u8* o = dst + std::size_t(row) * stride;
    o[0] = c[0];
    o[w - 1] = c[w - 1];
    for (i32 x = 1; x < w - 1; ++x) {
      const int detail = 4 * c[x] - c[x - 1] - c[x + 1] - up[x] - down[x];
      const int v = c[x] + ((detail * strength) >> 7);
      o[x] = u8(std::clamp(v, 0, 255));
    }
  }
  pic->y = dst;
  return 0;
}

void H264Destroy(H264Decoder* d) {
  if (d) Release(d);
}

}  // namespace vx::kit
