// OrviAudioFilter's four exports.
#include "audiofilter/audio_filter.h"
#include "shim/module.h"

SHIM_DEFINE_SERVER_EXPORTS(audiofilter::FilterTemplates)
