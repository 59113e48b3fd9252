#include "server/library_state.h"

namespace vx {
namespace {
// Constructed at load and destroyed at unload, with the library.
LibraryState g_library;
}  // namespace

LibraryState& Library() { return g_library; }

}  // namespace vx
