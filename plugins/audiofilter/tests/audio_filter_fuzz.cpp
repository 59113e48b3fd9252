// Media types and wave format blocks from the input into the filter's input pin, then the rest
// as samples of audio.
#include <cstring>

#include "audiofilter/audio_filter.h"
#include "host/graph.h"

using namespace shim;

namespace {

const Guid kMajors[] = {MEDIATYPE_Audio, MEDIATYPE_Video};
const Guid kSubtypes[] = {FourCCGuid(100), FourCCGuid(254), MEDIASUBTYPE_PCM};
const Guid kFormats[] = {FORMAT_WaveFormatEx, GUID_NULL};

}  // namespace

// Four bytes choose the major type, subtype, format type and format length; the format block
// follows, and what remains is audio.
extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (size < 4) return 0;
  CMediaType mt;
  mt.majortype = kMajors[data[0] % 2];
  mt.subtype = kSubtypes[data[1] % 3];
  mt.formattype = kFormats[data[2] % 2];
  // Lengths of 0 to 31 fall on both sides of the 18 bytes a wave format needs. With 10 bytes of
  // input and data[3] at 40, 40 % 32 = 8 is cut to the 6 that are left.
  const size_t length = std::min<size_t>(size - 4, data[3] % 32);
  data += 4, size -= 4;
  if (length) {
    mt.AllocFormat(u32(length));
    std::memcpy(mt.pbFormat, data, length);
  }
  data += length, size -= length;
  {
    ComPtr<host::CGraph> graph(new host::CGraph);
    ComPtr<host::CSourceFilter> source(new host::CSourceFilter(mt, Guid{0x56780202, 0, 0, {}}, 1 << 16));
    ComPtr<host::CRendererFilter> renderer(
        new host::CRendererFilter(host::CRendererFilter::Mode::kAccept, std::nullopt, std::nullopt, MEDIATYPE_Audio));
    HRESULT hr = S_OK;
    CUnknown* made = audiofilter::FilterTemplates()[0].create(nullptr, &hr);
    // This reference is held only while the interface is asked for; afterwards the filter pointer
    // keeps the object alive.
    made->NonDelegatingAddRef();
    ComPtr<IBaseFilter> filter;
    made->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter.Out()));
    made->NonDelegatingRelease();
    graph->AddFilter(source.get(), u"Source");
    graph->AddFilter(filter.get(), u"Decoder");
    graph->AddFilter(renderer.get(), u"Renderer");
    // A refused type is an ordinary outcome, so audio is sent only once both links and Run have
    // succeeded.
    if (graph->Connect(source.get(), 0, filter.get(), 0, &mt) == S_OK &&
        graph->Connect(filter.get(), 1, renderer.get(), 0) == S_OK && graph->Run() == S_OK)
      for (size_t at = 0; at < size; at += 700) source->Deliver({data + at, std::min<size_t>(700, size - at)});
    graph->Clear();
  }
  return 0;
}
