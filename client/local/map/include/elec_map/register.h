// Puts the map into the shell's windows registry: its settings loader, and the map's templates.
#pragma once

namespace elec_map {

void RegisterElecMap();

}  // namespace elec_map
