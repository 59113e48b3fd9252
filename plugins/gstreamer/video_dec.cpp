// orvivideodec: the suite's H.264 and MPEG-4 through the plug-ins' decoders into raw video. The
// picture size comes from the stream (asfdemux names no size); a new size gives new caps.
#include <gst/video/gstvideodecoder.h>
#include <gst/video/video.h>

#include <cstring>
#include <memory>
#include <vector>

#include "gst_orvi/elements.h"
#include "plugin_core/codecs.h"
#include "segment_end.h"
#include "vx/fourcc.h"

namespace gst_orvi {
namespace {

using plugin_core::OutputKind;
using vx::i32;
using vx::u32;
using vx::u8;

// The outputs in the decoder filter's order of preference.
struct Output {
  GstVideoFormat format;
  OutputKind kind;
};
constexpr Output kOutputs[] = {
    {GST_VIDEO_FORMAT_YV12, OutputKind::kYv12},   {GST_VIDEO_FORMAT_I420, OutputKind::kI420},
    {GST_VIDEO_FORMAT_YUY2, OutputKind::kYuy2},   {GST_VIDEO_FORMAT_BGRA, OutputKind::kArgb32},
    {GST_VIDEO_FORMAT_BGRx, OutputKind::kRgb32},  {GST_VIDEO_FORMAT_BGR, OutputKind::kRgb24},
    {GST_VIDEO_FORMAT_RGB16, OutputKind::kRgb565}, {GST_VIDEO_FORMAT_RGB15, OutputKind::kRgb555},
};

#define ORVI_HISI "1230195016"  // 'HISI' as asfdemux gives a FourCC
#define ORVI_hisi "1769171304"
GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/x-asf-unknown, fourcc=(uint){ " ORVI_HISI ", " ORVI_hisi " }; "
                    "video/x-xvid; video/x-divx, divxversion=(int){ 4, 5 }; "
                    "video/mpeg, mpegversion=(int)4, systemstream=(boolean)false"));
GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/x-raw, format=(string){ YV12, I420, YUY2, BGRA, BGRx, BGR, RGB16, RGB15 }, "
                    "width=(int)[ 1, 4096 ], height=(int)[ 1, 4096 ], framerate=(fraction)[ 0/1, MAX ]"));

// What the element keeps; GObject zero-fills the instance, so it lives behind a pointer.
struct State {
  std::unique_ptr<vx::CVideoDecoder> decoder;
  u32 fourcc = 0;
  std::vector<u8> codec_data;  // goes in front of the first unit after a start or a flush
  bool codec_data_sent = false;
  GstVideoCodecState* input = nullptr;
  i32 width = 0, height = 0;
  const Output* output = nullptr;
  std::vector<u8> scratch;
};

}  // namespace
}  // namespace gst_orvi

struct OrviVideoDec {
  GstVideoDecoder parent;
  gst_orvi::State* state;
};
struct OrviVideoDecClass {
  GstVideoDecoderClass parent_class;
};

G_DEFINE_TYPE(OrviVideoDec, orvi_video_dec, GST_TYPE_VIDEO_DECODER)

namespace gst_orvi {
namespace {

State& StateOf(GstVideoDecoder* dec) { return *reinterpret_cast<OrviVideoDec*>(dec)->state; }

u32 FourccOf(const GstStructure* s) {
  const char* name = gst_structure_get_name(s);
  if (g_str_equal(name, "video/x-asf-unknown")) {
    guint fourcc = 0;
    return gst_structure_get_uint(s, "fourcc", &fourcc) ? fourcc : 0;
  }
  if (g_str_equal(name, "video/x-xvid")) return vx::MakeFourCC('X', 'V', 'I', 'D');
  if (g_str_equal(name, "video/x-divx")) return vx::MakeFourCC('D', 'I', 'V', 'X');
  if (g_str_equal(name, "video/mpeg")) return vx::MakeFourCC('M', 'P', '4', 'V');
  return 0;
}

gboolean SetFormat(GstVideoDecoder* dec, GstVideoCodecState* input) {
  State& st = StateOf(dec);
  const GstStructure* s = gst_caps_get_structure(input->caps, 0);
  const u32 fourcc = FourccOf(s);
  if (plugin_core::CodecForFilter(fourcc) == plugin_core::Codec::kNone) return FALSE;
  if (!st.decoder || fourcc != st.fourcc) {
    st.decoder = plugin_core::NewFilterDecoder(fourcc);
    if (!st.decoder) return FALSE;
    // The stream sets the size.
    st.decoder->SetSize(0, 0);
    st.fourcc = fourcc;
  }
  st.codec_data.clear();
  st.codec_data_sent = false;
  if (const GValue* v = gst_structure_get_value(s, "codec_data"); v && G_VALUE_HOLDS(v, GST_TYPE_BUFFER)) {
    GstBuffer* data = gst_value_get_buffer(v);
    GstMapInfo map;
    if (gst_buffer_map(data, &map, GST_MAP_READ)) {
      st.codec_data.assign(map.data, map.data + map.size);
      gst_buffer_unmap(data, &map);
    }
  }
  if (st.input) gst_video_codec_state_unref(st.input);
  st.input = gst_video_codec_state_ref(input);
  st.output = nullptr;
  return TRUE;
}

// Caps for the picture's size in the first of our outputs, in order, that downstream takes now
// (decodebin links downstream after the first caps, and asks again when it has).
gboolean Negotiate(GstVideoDecoder* dec) {
  State& st = StateOf(dec);
  if (st.width <= 0 || st.height <= 0 || !st.input) return FALSE;
  GstCaps* peer = gst_pad_peer_query_caps(GST_VIDEO_DECODER_SRC_PAD(dec), nullptr);
  gboolean done = FALSE;
  for (const Output& o : kOutputs) {
    GstCaps* one = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, gst_video_format_to_string(o.format),
                                       nullptr);
    const bool takes = !peer || gst_caps_can_intersect(peer, one);
    gst_caps_unref(one);
    if (!takes) continue;
    GstVideoCodecState* out =
        gst_video_decoder_set_output_state(dec, o.format, guint(st.width), guint(st.height), st.input);
    if (!out) break;
    gst_video_codec_state_unref(out);
    st.output = &o;
    if (GST_VIDEO_DECODER_CLASS(orvi_video_dec_parent_class)->negotiate(dec)) {
      done = TRUE;
      break;
    }
  }
  if (peer) gst_caps_unref(peer);
  if (!done) st.output = nullptr;
  return done;
}

// New caps when the picture's size is not the output's.
GstFlowReturn FollowSize(GstVideoDecoder* dec, i32 width, i32 height) {
  State& st = StateOf(dec);
  if (st.output && width == st.width && height == st.height) return GST_FLOW_OK;
  st.width = width;
  st.height = height;
  return gst_video_decoder_negotiate(dec) && st.output ? GST_FLOW_OK : GST_FLOW_NOT_NEGOTIATED;
}

// The picture into the frame's planes: packed kinds straight, planar ones through a buffer of
// our layout, copied plane by plane at the frame's strides.
bool WritePicture(State& st, const vx::DecodedPicture& picture, GstVideoFrame* frame) {
  const OutputKind kind = st.output->kind;
  if (!plugin_core::IsPlanar(kind)) {
    const i32 stride = GST_VIDEO_FRAME_PLANE_STRIDE(frame, 0);
    const std::size_t bytes = std::size_t(stride) * GST_VIDEO_FRAME_HEIGHT(frame);
    return plugin_core::ConvertPicture(picture, kind, static_cast<u8*>(GST_VIDEO_FRAME_PLANE_DATA(frame, 0)), bytes,
                                       stride, false);
  }
  const i32 pitch = plugin_core::MinimumPitch(kind, picture.width);
  const std::size_t bytes = plugin_core::OutputBytes(kind, picture.width, picture.height, pitch);
  st.scratch.resize(bytes);
  if (!plugin_core::ConvertPicture(picture, kind, st.scratch.data(), bytes, pitch, false)) return false;
  const u8* from = st.scratch.data();
  for (int plane = 0; plane < 3; ++plane) {
    const i32 rows = plane == 0 ? picture.height : (picture.height + 1) / 2;
    const i32 width = plane == 0 ? picture.width : (picture.width + 1) / 2;
    const i32 row_pitch = plane == 0 ? pitch : pitch / 2;
    // Both kinds put their planes in the order their names say; the frame knows which is which.
    u8* to = static_cast<u8*>(GST_VIDEO_FRAME_PLANE_DATA(frame, plane));
    const i32 stride = GST_VIDEO_FRAME_PLANE_STRIDE(frame, plane);
    for (i32 r = 0; r < rows; ++r) std::memcpy(to + std::size_t(r) * stride, from + std::size_t(r) * row_pitch, width);
    from += std::size_t(row_pitch) * rows;
  }
  return true;
}

// The picture as the output of the frame, which this takes.
GstFlowReturn Push(GstVideoDecoder* dec, GstVideoCodecFrame* frame, const vx::DecodedPicture& picture) {
  State& st = StateOf(dec);
  GstFlowReturn flow = FollowSize(dec, picture.width, picture.height);
  if (flow == GST_FLOW_OK) flow = gst_video_decoder_allocate_output_frame(dec, frame);
  if (flow != GST_FLOW_OK) {
    gst_video_decoder_drop_frame(dec, frame);
    return flow;
  }
  GstVideoCodecState* out = gst_video_decoder_get_output_state(dec);
  GstVideoFrame vframe;
  bool written = false;
  if (gst_video_frame_map(&vframe, &out->info, frame->output_buffer, GST_MAP_WRITE)) {
    written = WritePicture(st, picture, &vframe);
    gst_video_frame_unmap(&vframe);
  }
  gst_video_codec_state_unref(out);
  if (!written) {
    gst_video_decoder_drop_frame(dec, frame);
    return GST_FLOW_ERROR;
  }
  return gst_video_decoder_finish_frame(dec, frame);
}

// Frames the decoder may still owe a picture (its reordering depth at most). A unit that never
// gives one (a lost reference) is let go once more than these wait behind it.
constexpr guint kMaxHeldFrames = 16;

void ReleaseOldestBeyond(GstVideoDecoder* dec, guint keep) {
  GList* frames = gst_video_decoder_get_frames(dec);
  guint waiting = g_list_length(frames);
  g_list_free_full(frames, reinterpret_cast<GDestroyNotify>(gst_video_codec_frame_unref));
  for (; waiting > keep; --waiting)
    if (GstVideoCodecFrame* oldest = gst_video_decoder_get_oldest_frame(dec)) gst_video_decoder_release_frame(dec, oldest);
}

// Pictures come in display order, frames in decoding order: each picture goes out with the
// oldest frame that waits, so the times stay in order.
GstFlowReturn PushOnOldest(GstVideoDecoder* dec, const vx::DecodedPicture& picture) {
  if (!plugin_core::ValidSides(picture.width, picture.height)) return GST_FLOW_OK;
  GstVideoCodecFrame* oldest = gst_video_decoder_get_oldest_frame(dec);
  return oldest ? Push(dec, oldest, picture) : GST_FLOW_OK;
}

GstFlowReturn HandleFrame(GstVideoDecoder* dec, GstVideoCodecFrame* frame) {
  State& st = StateOf(dec);
  if (!st.decoder) {
    gst_video_decoder_drop_frame(dec, frame);
    return GST_FLOW_NOT_NEGOTIATED;
  }
  GstMapInfo map;
  if (!gst_buffer_map(frame->input_buffer, &map, GST_MAP_READ)) {
    gst_video_decoder_drop_frame(dec, frame);
    return GST_FLOW_ERROR;
  }
  std::vector<u8> joined;
  const u8* data = map.data;
  std::size_t length = map.size;
  if (!st.codec_data_sent && !st.codec_data.empty()) {
    joined = st.codec_data;
    joined.insert(joined.end(), map.data, map.data + map.size);
    data = joined.data();
    length = joined.size();
  }
  st.codec_data_sent = true;
  vx::DecodedPicture picture{};
  const bool shown = length <= std::size_t(INT32_MAX) && st.decoder->Decode(data, i32(length), &picture, {}) == 0;
  gst_buffer_unmap(frame->input_buffer, &map);
  // The base class keeps the frame among those waiting; it goes out with a later picture, or at
  // the end when the decoder is drained.
  gst_video_codec_frame_unref(frame);
  if (!shown) {
    // Nothing to show for this unit yet (held for reordering, a header, a lost reference).
    ReleaseOldestBeyond(dec, kMaxHeldFrames);
    return GST_FLOW_OK;
  }
  return PushOnOldest(dec, picture);
}

// The end of the stream (or a drain the pipeline asks for): the pictures the decoder still holds,
// then the frames that got none are let go. The decoder is drained to its end whatever the flow,
// so that it takes the next stream afresh.
GstFlowReturn Drain(GstVideoDecoder* dec) {
  State& st = StateOf(dec);
  GstFlowReturn flow = GST_FLOW_OK;
  if (st.decoder) {
    vx::DecodedPicture picture{};
    while (st.decoder->Drain(&picture, {}) == 0)
      if (flow == GST_FLOW_OK) flow = PushOnOldest(dec, picture);
  }
  ReleaseOldestBeyond(dec, 0);
  return flow;
}

gboolean Start(GstVideoDecoder* dec) {
  gst_video_decoder_set_packetized(dec, TRUE);
  return TRUE;
}

gboolean Stop(GstVideoDecoder* dec) {
  State& st = StateOf(dec);
  st.decoder.reset();
  st.fourcc = 0;
  st.output = nullptr;
  st.width = st.height = 0;
  if (st.input) gst_video_codec_state_unref(st.input);
  st.input = nullptr;
  return TRUE;
}

// After a seek the decoder starts again from the next key frame; the pictures it held lie before
// the seek and are dropped with it.
gboolean Flush(GstVideoDecoder* dec) {
  State& st = StateOf(dec);
  if (st.decoder) {
    st.decoder->Close();
    st.decoder->SetSize(0, 0);
  }
  st.codec_data_sent = false;
  return TRUE;
}

gboolean SinkEvent(GstVideoDecoder* dec, GstEvent* event) {
  return GST_VIDEO_DECODER_CLASS(orvi_video_dec_parent_class)->sink_event(dec, OpenSegmentEnd(event));
}

void Finalize(GObject* object) {
  auto* self = reinterpret_cast<OrviVideoDec*>(object);
  if (self->state && self->state->input) gst_video_codec_state_unref(self->state->input);
  delete self->state;
  self->state = nullptr;
  G_OBJECT_CLASS(orvi_video_dec_parent_class)->finalize(object);
}

}  // namespace

GType VideoDecType() { return orvi_video_dec_get_type(); }

}  // namespace gst_orvi

static void orvi_video_dec_class_init(OrviVideoDecClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = gst_orvi::Finalize;
  GstElementClass* element = GST_ELEMENT_CLASS(klass);
  gst_element_class_add_static_pad_template(element, &gst_orvi::sink_template);
  gst_element_class_add_static_pad_template(element, &gst_orvi::src_template);
  gst_element_class_set_static_metadata(element, "Orvi video decoder", "Codec/Decoder/Video",
                                        "Decodes the suite's H.264 and MPEG-4 video", "Vexa");
  GstVideoDecoderClass* dec = GST_VIDEO_DECODER_CLASS(klass);
  dec->start = gst_orvi::Start;
  dec->stop = gst_orvi::Stop;
  dec->flush = gst_orvi::Flush;
  dec->finish = gst_orvi::Drain;
  dec->drain = gst_orvi::Drain;
  dec->set_format = gst_orvi::SetFormat;
  dec->handle_frame = gst_orvi::HandleFrame;
  dec->negotiate = gst_orvi::Negotiate;
  dec->sink_event = gst_orvi::SinkEvent;
}

static void orvi_video_dec_init(OrviVideoDec* self) { self->state = new gst_orvi::State; }
