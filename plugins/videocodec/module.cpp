// OrviVideoCodec's one export.
#include "videocodec/codec_driver.h"

// Forwards each driver message to VideoCodecDriverProc and answers ICERR_INTERNAL if it throws, so
// no C++ exception crosses the export.
VX_EXPORT shim::LRESULT DriverProc(
    std::uintptr_t driver_id, void* driver, shim::u32 message, shim::LPARAM p1, shim::LPARAM p2) {
  try {
    return videocodec::VideoCodecDriverProc(driver_id, driver, message, p1, p2);
  } catch (...) {
    return shim::ICERR_INTERNAL;
  }
}
