/*
 * Gives the default answer to driver messages: 1 for the listed lifecycle messages, 0 for others.
 */
#include "shim/vfw.h"

namespace shim {

LRESULT DefDriverProc(std::uintptr_t, void*, u32 message, LPARAM, LPARAM) {
  switch (message) {
    case DRV_LOAD:
    case DRV_ENABLE:
    case DRV_DISABLE:
    case DRV_FREE:
    case DRV_INSTALL:
    case DRV_REMOVE:
      return 1;
    default:
      return 0;
  }
}

}  // namespace shim
