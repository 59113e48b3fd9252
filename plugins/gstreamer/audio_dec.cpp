// orviaudiodec: the suite's G.726 and AMR-NB through the engine's codecs into S16LE, at the
// caps' rate and channels (8000 Hz mono when they give none).
#include <gst/audio/gstaudiodecoder.h>

#include <memory>
#include <vector>

#include "gst_orvi/elements.h"
#include "plugin_core/audio_codecs.h"
#include "segment_end.h"

namespace gst_orvi {
namespace {

using vx::i32;
using vx::u8;

GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS("audio/x-asf-unknown, codec_id=(int){ 100, 254 }"));
GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format=(string)S16LE, layout=(string)interleaved, "
                    "rate=(int)[ 1, 192000 ], channels=(int)[ 1, 8 ]"));

struct AudioState {
  std::unique_ptr<vx::CAudioCodec> codec;
  int tag = 0;
  std::vector<u8> pcm;
};

}  // namespace
}  // namespace gst_orvi

struct OrviAudioDec {
  GstAudioDecoder parent;
  gst_orvi::AudioState* state;
};
struct OrviAudioDecClass {
  GstAudioDecoderClass parent_class;
};

G_DEFINE_TYPE(OrviAudioDec, orvi_audio_dec, GST_TYPE_AUDIO_DECODER)

namespace gst_orvi {
namespace {

AudioState& StateOf(GstAudioDecoder* dec) { return *reinterpret_cast<OrviAudioDec*>(dec)->state; }

gboolean SetFormat(GstAudioDecoder* dec, GstCaps* caps) {
  AudioState& st = StateOf(dec);
  const GstStructure* s = gst_caps_get_structure(caps, 0);
  int tag = 0, rate = 0, channels = 0;
  if (!gst_structure_get_int(s, "codec_id", &tag) || !plugin_core::IsAudioCodecTag(vx::u32(tag))) return FALSE;
  if (!gst_structure_get_int(s, "rate", &rate) || rate < 1 || rate > 192000) rate = 8000;
  if (!gst_structure_get_int(s, "channels", &channels) || channels < 1 || channels > 8) channels = 1;
  st.codec = plugin_core::NewAudioCodec(vx::u32(tag));
  if (!st.codec) return FALSE;
  st.tag = tag;
  GstAudioInfo info;
  gst_audio_info_init(&info);
  gst_audio_info_set_format(&info, GST_AUDIO_FORMAT_S16LE, rate, channels, nullptr);
  return gst_audio_decoder_set_output_format(dec, &info);
}

GstFlowReturn HandleFrame(GstAudioDecoder* dec, GstBuffer* buffer) {
  AudioState& st = StateOf(dec);
  // Draining: the codecs hold no whole frame back, only the start of one cut by a buffer's end,
  // which cannot be decoded.
  if (!buffer) return GST_FLOW_OK;
  if (!st.codec) return GST_FLOW_NOT_NEGOTIATED;
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_FLOW_ERROR;
  st.pcm.clear();
  const bool ok = map.size <= std::size_t(INT32_MAX) &&
                  plugin_core::DecodeBlock(*st.codec, map.data, i32(map.size), [&](const u8* pcm, i32 bytes) {
                    st.pcm.insert(st.pcm.end(), pcm, pcm + bytes);
                    return true;
                  });
  gst_buffer_unmap(buffer, &map);
  if (!ok) {
    // A block the codec refuses is lost, as a player loses it; the stream goes on.
    st.codec = plugin_core::NewAudioCodec(vx::u32(st.tag));
    GstFlowReturn flow = GST_FLOW_OK;
    GST_AUDIO_DECODER_ERROR(dec, 1, STREAM, DECODE, (nullptr), ("undecodable audio block"), flow);
    if (flow != GST_FLOW_OK) return flow;
    return gst_audio_decoder_finish_frame(dec, nullptr, 1);
  }
  if (st.pcm.empty()) return gst_audio_decoder_finish_frame(dec, nullptr, 1);
  GstBuffer* out = gst_buffer_new_allocate(nullptr, st.pcm.size(), nullptr);
  if (!out) return GST_FLOW_ERROR;
  gst_buffer_fill(out, 0, st.pcm.data(), st.pcm.size());
  return gst_audio_decoder_finish_frame(dec, out, 1);
}

gboolean Stop(GstAudioDecoder* dec) {
  StateOf(dec).codec.reset();
  return TRUE;
}

// A seek's flush starts a fresh codec: the coders keep state beyond their carry.
void Flush(GstAudioDecoder* dec, gboolean) {
  AudioState& st = StateOf(dec);
  if (st.codec) st.codec = plugin_core::NewAudioCodec(vx::u32(st.tag));
}

gboolean SinkEventAudio(GstAudioDecoder* dec, GstEvent* event) {
  // The base class flushes us only once sound has come out: the start of a cut frame from before
  // a seek must not join the first bytes after it either.
  if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP) Flush(dec, TRUE);
  return GST_AUDIO_DECODER_CLASS(orvi_audio_dec_parent_class)->sink_event(dec, OpenSegmentEnd(event));
}

void FinalizeAudio(GObject* object) {
  auto* self = reinterpret_cast<OrviAudioDec*>(object);
  delete self->state;
  self->state = nullptr;
  G_OBJECT_CLASS(orvi_audio_dec_parent_class)->finalize(object);
}

}  // namespace

GType AudioDecType() { return orvi_audio_dec_get_type(); }

gboolean RegisterElements(GstPlugin* plugin) {
  return gst_element_register(plugin, "orvivideodec", GST_RANK_MARGINAL, VideoDecType()) &&
         gst_element_register(plugin, "orviaudiodec", GST_RANK_MARGINAL, AudioDecType());
}

}  // namespace gst_orvi

static void orvi_audio_dec_class_init(OrviAudioDecClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = gst_orvi::FinalizeAudio;
  GstElementClass* element = GST_ELEMENT_CLASS(klass);
  gst_element_class_add_static_pad_template(element, &gst_orvi::sink_template);
  gst_element_class_add_static_pad_template(element, &gst_orvi::src_template);
  gst_element_class_set_static_metadata(element, "Orvi audio decoder", "Codec/Decoder/Audio",
                                        "Decodes the suite's G.726 and AMR-NB audio", "Vexa");
  GstAudioDecoderClass* dec = GST_AUDIO_DECODER_CLASS(klass);
  dec->stop = gst_orvi::Stop;
  dec->flush = gst_orvi::Flush;
  dec->set_format = gst_orvi::SetFormat;
  dec->handle_frame = gst_orvi::HandleFrame;
  dec->sink_event = gst_orvi::SinkEventAudio;
}

static void orvi_audio_dec_init(OrviAudioDec* self) { self->state = new gst_orvi::AudioState; }
