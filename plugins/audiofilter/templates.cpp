#include <new>

#include "audio_filter_impl.h"
#include "shim/registry.h"

namespace audiofilter {
namespace {

CUnknown* CreateFilter(IUnknown*, HRESULT* hr) {
  auto* filter = new (std::nothrow) COrviAudioFilter(hr);
  if (!filter) *hr = E_OUTOFMEMORY;
  return filter;
}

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
    {u"G Serials Audio Decoder", kAboutClsid, CAboutPropPage::Create, nullptr},
};

}  // namespace

std::span<const FactoryTemplate> FilterTemplates() { return kTemplates; }

}  // namespace audiofilter
