// Linked into every test program: what all of them run under unless a test says otherwise.
#include <cstdlib>

namespace {

// Sound plays nowhere unless a test picks a driver (the disk driver where it checks what was
// played): no sound card is needed, and a real driver's device search, which loads and unloads
// libraries again and again, takes minutes under the sanitizers.
const bool kSoundNowhere = setenv("SDL_AUDIODRIVER", "dummy", 0) == 0;

}  // namespace
