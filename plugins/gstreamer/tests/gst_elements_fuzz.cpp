// Input buffers for both elements: the first byte picks the element and its caps, the rest is
// cut into buffers at the sizes the next bytes give.
#include <gst/check/gstharness.h>
#include <gst/gst.h>

#include <cstddef>
#include <cstdint>

#include "gst_orvi/elements.h"


namespace {

gboolean Init(GstPlugin* plugin) { return gst_orvi::RegisterElements(plugin); }

// 1230195016 is 0x49534948, the letters HISI with the first in the lowest byte.
const char* const kCaps[][2] = {
    {"orvivideodec", "video/x-asf-unknown, fourcc=(uint)1230195016"},
    {"orvivideodec", "video/x-xvid"},
    {"orviaudiodec", "audio/x-asf-unknown, codec_id=(int)100, rate=(int)8000, channels=(int)1"},
    {"orviaudiodec", "audio/x-asf-unknown, codec_id=(int)254"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Runs once per process: a harness can only make elements that are already registered.
  static const bool ready = [] {
    gst_init(nullptr, nullptr);
    return gst_plugin_register_static(GST_VERSION_MAJOR, GST_VERSION_MINOR, "orvi", "fuzz", Init, "1.0",
                                      "Proprietary", "fuzz", "fuzz", "fuzz");
  }();
  if (!ready || size < 1) return 0;
  const auto& pick = kCaps[data[0] % 4];
  ++data, --size;
  GstHarness* h = gst_harness_new(pick[0]);
  if (!h) return 0;
  gst_harness_set_src_caps_str(h, pick[1]);
  // The fifth letter tells the elements apart: v in orvivideodec, a in orviaudiodec.
  gst_harness_set_sink_caps_str(h, pick[0][4] == 'v' ? "video/x-raw, format=BGRA" : "audio/x-raw");
  while (size >= 2) {
    // Two bytes, high one first, give 0 to 19999: 0x4E 0x21 is 20001 and becomes 1.
    std::size_t n = (std::size_t(data[0]) << 8 | data[1]) % 20000;
    data += 2, size -= 2;
    if (n > size) n = size;
    // A zero length still pushes a buffer, an empty one.
    GstBuffer* b = n ? gst_buffer_new_memdup(data, n) : gst_buffer_new();
    data += n, size -= n;
    // The push takes the buffer over even when it fails, so b needs no unref.
    if (gst_harness_push(h, b) != GST_FLOW_OK) break;
    while (GstBuffer* out = gst_harness_try_pull(h)) gst_buffer_unref(out);
  }
  gst_harness_teardown(h);
  return 0;
}
