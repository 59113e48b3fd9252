// The plug-in's two entry points: its description for a loader that opens the file, and its
// registration for one that links it.
#include "gst_orvi/elements.h"
#include "vx/types.h"

namespace {

gboolean PluginInit(GstPlugin* plugin) { return gst_orvi::RegisterElements(plugin); }

constexpr GstPluginDesc kDesc = {
    GST_VERSION_MAJOR, GST_VERSION_MINOR, "orvi", "Decoders of the Vexa suite's video and audio", PluginInit,
    "1.0", "Proprietary", "libgstorvi", "Vexa surveillance client suite", "https://localhost/", {nullptr}};

}  // namespace

VX_EXPORT const GstPluginDesc* gst_plugin_orvi_get_desc(void) { return &kDesc; }

VX_EXPORT void gst_plugin_orvi_register(void) {
  gst_plugin_register_static(kDesc.major_version, kDesc.minor_version, kDesc.name, kDesc.description,
                             kDesc.plugin_init, kDesc.version, kDesc.license, kDesc.source, kDesc.package,
                             kDesc.origin);
}
