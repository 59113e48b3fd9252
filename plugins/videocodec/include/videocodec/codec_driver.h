// The video codec driver: a decompress-only compressor driver of type 'vidc', handler 'HISI'.
#pragma once

#include "shim/vfw.h"

namespace videocodec {

// The driver's DriverProc (the module exports it under that name).
shim::LRESULT VideoCodecDriverProc(std::uintptr_t driver_id, void* driver, shim::u32 message,
                                   shim::LPARAM p1, shim::LPARAM p2);

}  // namespace videocodec
