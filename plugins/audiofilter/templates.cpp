/*
 * Holds the tables from which the module's classes are created and registered. Each template pairs
 * a class id with a create function, and the decoder's also points to setup data with its merit,
 * pins and media types. FilterTemplates hands out the array, whose order matters because the fuzz
 * target takes entry 0 as the filter.
 */
#include <new>

#include "audio_filter_impl.h"
#include "shim/registry.h"

namespace audiofilter {
namespace {

CUnknown* CreateFilter(IUnknown*, HRESULT* hr) {
  auto* filter = new (std::nothrow) COrviAudioFilter(hr);
  // The constructor reports a missing pin through hr itself; this covers having no object at all.
  if (!filter) *hr = E_OUTOFMEMORY;
  return filter;
}

// The module's dialog 101 texts and string 1.
const AboutTexts kAbout{u"About", u"G7xx Serial Audio Decoder",
                        u"Note:This decoder filter is designed for G7xx audio codec,and it can only decode audio "
                        u"data coded with G7xx codec,please do not use it to decode other video or audio data."};
CUnknown* CreateAbout(IUnknown*, HRESULT* hr) { return CAboutPropPage::Create(kAbout, hr); }

// Named objects, because the pin type tables store their addresses.
inline constexpr Guid kG726 = FourCCGuid(100);
inline constexpr Guid kAmr = FourCCGuid(254);
const RegPinType kInputTypes[] = {{&MEDIATYPE_Audio, &kG726}, {&MEDIATYPE_Audio, &kAmr}};
const RegPinType kOutputTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};
const RegPin kPins[] = {
    {u"Input", false, false, false, false, u"Output", kInputTypes},
    {u"Output", false, true, false, false, u"Input", kOutputTypes},
};
const RegFilter kSetup{&kFilterClsid, u"G Serials Audio Decoder", MERIT_PREFERRED, kPins};

const FactoryTemplate kTemplates[] = {
    {u"G Serials Audio Decoder", kFilterClsid, CreateFilter, &kSetup},
    {u"G Serials Audio Decoder", kAboutClsid, CreateAbout, nullptr},
};

}  // namespace

std::span<const FactoryTemplate> FilterTemplates() { return kTemplates; }

}  // namespace audiofilter
