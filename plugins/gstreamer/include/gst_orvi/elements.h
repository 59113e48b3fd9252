// The elements of the orvi GStreamer plug-in: their types and the plug-in's registration.
#pragma once

#include <gst/gst.h>

namespace gst_orvi {

// GstVideoDecoder of the suite's H.264 (HISI, hisi) and MPEG-4 into raw video.
GType VideoDecType();
// GstAudioDecoder of G.726 (wave tag 100) and AMR-NB (254) into S16LE.
GType AudioDecType();
// Registers both elements with the plug-in at rank marginal.
gboolean RegisterElements(GstPlugin* plugin);

}  // namespace gst_orvi
