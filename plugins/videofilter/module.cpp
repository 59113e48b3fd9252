// OrviVideoFilter's four exports.
#include "shim/module.h"
#include "videofilter/video_filter.h"

SHIM_DEFINE_SERVER_EXPORTS(videofilter::FilterTemplates)
