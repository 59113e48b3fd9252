// The audio decoder filter: a transform filter from the suite's G.726 and AMR-NB wave subtypes
// to 16-bit PCM.
#pragma once

#include <span>

#include "shim/com.h"

namespace audiofilter {

// The filter's class (the value of the wave subtype of tag 100) and its About page's.
inline constexpr shim::Guid kFilterClsid = shim::FourCCGuid(100);
inline constexpr shim::Guid kAboutClsid{0xFE209A7B, 0x2EA7, 0x4C8D, {0x9A, 0x16, 0x5A, 0x98, 0x3E, 0x79, 0x6B, 0x6D}};

// The module's two factory templates, the filter first.
std::span<const shim::FactoryTemplate> FilterTemplates();

}  // namespace audiofilter
