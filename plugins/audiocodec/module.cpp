// OrviAudioCodec's one export, and the attached flag set while the module is loaded.
#include "audiocodec/codec_driver.h"

namespace {

struct Attachment {
  Attachment() { audiocodec::Attach(); }
  ~Attachment() { audiocodec::Detach(); }
} g_attachment;

}  // namespace

VX_EXPORT shim::LRESULT DriverProc(
    std::uintptr_t driver_id, void* driver, shim::u32 message, shim::LPARAM p1, shim::LPARAM p2) {
  try {
    return audiocodec::AudioCodecDriverProc(driver_id, driver, message, p1, p2);
  } catch (...) {
    return shim::MMSYSERR_ERROR;
  }
}
