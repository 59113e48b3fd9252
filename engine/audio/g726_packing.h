// Order of the 2-bit G.726 codes within a payload byte.
#pragma once

namespace vx {

enum class G726Packing {
  kMsbFirst,  // first code in the two most significant bits ("left-justified")
  kLsbFirst,  // first code in the two least significant bits ("right-justified")
};

// What the device streams carry.
constexpr G726Packing kG726DefaultPacking = G726Packing::kMsbFirst;

}  // namespace vx
