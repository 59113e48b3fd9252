// The audio codec driver: a compression manager driver of type 'audc' converting the wave format
// tags 100 (G.726) and 254 (AMR-NB) to 16-bit PCM, and 16-bit PCM to tag 100.
#pragma once

#include "shim/acm.h"

namespace audiocodec {

// The driver's DriverProc (the module exports it under that name). Every message answers
// E_FAIL while the driver is not attached.
shim::LRESULT AudioCodecDriverProc(std::uintptr_t driver_id, void* driver, shim::u32 message,
                                   shim::LPARAM p1, shim::LPARAM p2);

// The module's load sets the flag; its unload clears it and frees the instances left open.
void Attach();
void Detach();

}  // namespace audiocodec
