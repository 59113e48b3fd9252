// The end of a segment as both decoders pass it on.
#pragma once

#include <gst/gst.h>

namespace gst_orvi {

// The suite's recordings give as their duration the time from their first frame to their last
// one, and asfdemux ends its segment there: the decoder base classes would clip the last picture
// and the last sound block, which start at that stop. A TIME segment whose stop is its duration
// comes back with an open stop (a stop the user asked for is kept). Takes the event; gives the
// one to pass on.
GstEvent* OpenSegmentEnd(GstEvent* event);

}  // namespace gst_orvi
