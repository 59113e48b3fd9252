/*
 * Describes the module's two classes, the decoder filter and its About page, as data for the class
 * factory and the registration code. FilterTemplates hands out a table that ties each class id to
 * a create function and, for the filter, to a setup record with merit, pins and media types. The
 * records point at one another, so the tables must keep static storage.
 */
#include <new>

#include "shim/registry.h"
#include "video_filter.h"

namespace videofilter {
namespace {

// The constructor reports its own failure through hr; only a failed allocation, which nothrow new
// returns as null, is reported here.
CUnknown* CreateFilter(IUnknown*, HRESULT* hr) {
  auto* filter = new (std::nothrow) COrviVideoFilter(hr);
  if (!filter) *hr = E_OUTOFMEMORY;
  return filter;
}

// The module's dialog 101 texts and string 1.
const AboutTexts kAbout{u"About", u"Hisi H264 Video Decoder",
                        u"Note:This decoder filter is designed for hisi video codec,and it can only decode video "
                        u"data coded with hisi codec,please do not use it to decode other video or audio data."};
CUnknown* CreateAbout(IUnknown*, HRESULT* hr) { return CAboutPropPage::Create(kAbout, hr); }

// Both letter cases are listed because a FourCC GUID carries the letters' byte values, so 'hisi'
// and 'HISI' are different subtypes.
inline constexpr Guid kSubtypes[] = {
    FourCCGuid("hisi"), FourCCGuid("HISI"), FourCCGuid("divx"), FourCCGuid("DIVX"), FourCCGuid("dx50"),
    FourCCGuid("DX50"), FourCCGuid("mp4v"), FourCCGuid("MP4V"), FourCCGuid("xvid"), FourCCGuid("XVID"),
};
const RegPinType kInputTypes[] = {
    {&MEDIATYPE_Video, &kSubtypes[0]}, {&MEDIATYPE_Video, &kSubtypes[1]}, {&MEDIATYPE_Video, &kSubtypes[2]},
    {&MEDIATYPE_Video, &kSubtypes[3]}, {&MEDIATYPE_Video, &kSubtypes[4]}, {&MEDIATYPE_Video, &kSubtypes[5]},
    {&MEDIATYPE_Video, &kSubtypes[6]}, {&MEDIATYPE_Video, &kSubtypes[7]}, {&MEDIATYPE_Video, &kSubtypes[8]},
    {&MEDIATYPE_Video, &kSubtypes[9]},
};
const RegPinType kOutputTypes[] = {{&MEDIATYPE_Video, &GUID_NULL}};
const RegPin kPins[] = {
    {u"Input", false, false, false, false, u"Output", kInputTypes},
    {u"Output", false, true, false, false, u"Input", kOutputTypes},
};
const RegFilter kSetup{&kFilterClsid, u"Hisi H264 Video Decoder", MERIT_PREFERRED, kPins};

const FactoryTemplate kTemplates[] = {
    {u"Hisi H264 Video Decoder", kFilterClsid, CreateFilter, &kSetup},
    {u"Hisi H264 Video DecoderAbout", kAboutClsid, CreateAbout, nullptr},
};

}  // namespace

std::span<const FactoryTemplate> FilterTemplates() { return kTemplates; }

}  // namespace videofilter
