// The video decoder filter: a transform filter from the suite's H.264 and MPEG-4 subtypes to
// fourteen uncompressed formats, with the picture size followed while running.
#pragma once

#include <span>

#include "shim/com.h"

namespace videofilter {

// The filter's class (the value of the `hisi` subtype) and its About page's.
inline constexpr shim::Guid kFilterClsid = shim::FourCCGuid("hisi");
inline constexpr shim::Guid kAboutClsid{0x546463FE, 0x7D01, 0x4FF1, {0x85, 0xF5, 0x5A, 0x8E, 0x1B, 0x78, 0x77, 0x1F}};

// The module's two factory templates, the filter first.
std::span<const shim::FactoryTemplate> FilterTemplates();

}  // namespace videofilter
