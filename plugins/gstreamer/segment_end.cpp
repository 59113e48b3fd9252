/*
 * Swaps a qualifying segment event for an open-ended copy and hands any other event back with its
 * reference untouched.
 */
#include "segment_end.h"

namespace gst_orvi {

GstEvent* OpenSegmentEnd(GstEvent* event) {
  if (GST_EVENT_TYPE(event) != GST_EVENT_SEGMENT) return event;
  const GstSegment* in = nullptr;
  gst_event_parse_segment(event, &in);
  if (!in || in->format != GST_FORMAT_TIME || in->rate < 0 || !GST_CLOCK_TIME_IS_VALID(in->stop) ||
      in->stop != in->duration)
    return event;
  GstSegment open;
  gst_segment_copy_into(in, &open);
  open.stop = GST_CLOCK_TIME_NONE;
  GstEvent* out = gst_event_new_segment(&open);
  // The copied seqnum keeps the new event grouped with the old one's seek.
  gst_event_set_seqnum(out, gst_event_get_seqnum(event));
  gst_event_unref(event);
  return out;
}

}  // namespace gst_orvi
