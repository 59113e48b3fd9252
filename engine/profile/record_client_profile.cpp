#include "profile/record_client_profile.h"

#include "profile/player_library_profile.h"

namespace vx {

const EngineProfile& RecordClientProfile() {
  // The same decoders, codecs and rules as the player library's; only the owners differ.
  static const EngineProfile profile = [] {
    EngineProfile p = PlayerLibraryProfile();
    p.name = "VaultClientSDK";
    return p;
  }();
  return profile;
}

}  // namespace vx
