// Media types and format blocks from the input into the filter's input pin, its output type
// enumeration and a proposed output type; then one sample of the rest.
#include <cstring>
#include <vector>

#include "host/graph.h"
#include "video_filter.h"

using namespace shim;

namespace {

const Guid kMajors[] = {MEDIATYPE_Video, GUID_NULL, FourCCGuid("auds")};
const Guid kFormats[] = {FORMAT_VideoInfo, FORMAT_VideoInfo2, GUID_NULL};
const Guid kSubtypes[] = {FourCCGuid("HISI"), FourCCGuid("xvid"), FourCCGuid("MJPG"), MEDIASUBTYPE_RGB24,
                          FourCCGuid("I420"), MEDIASUBTYPE_ARGB32, MEDIASUBTYPE_RGB565, FourCCGuid("YUY2")};

// A type from 3 selector bytes, a format length byte and the format bytes.
bool TakeType(const u8*& data, size_t& size, CMediaType* mt) {
  if (size < 4) return false;
  mt->majortype = kMajors[data[0] % 3];
  mt->subtype = kSubtypes[data[1] % 8];
  mt->formattype = kFormats[data[2] % 3];
  const size_t length = std::min<size_t>(size - 4, size_t(data[3]) * 2);
  data += 4, size -= 4;
  if (length) {
    mt->AllocFormat(u32(length));
    std::memcpy(mt->pbFormat, data, length);
  }
  data += length, size -= length;
  // Keep pictures small enough for the fuzzer's memory.
  if (BITMAPINFOHEADER* b = VideoBitmapHeader(*mt)) {
    b->biWidth %= 257;
    b->biHeight %= 257;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CMediaType in, out;
  if (!TakeType(data, size, &in) || !TakeType(data, size, &out)) return 0;
  HRESULT hr = S_OK;
  ComPtr<videofilter::COrviVideoFilter> filter(new videofilter::COrviVideoFilter(&hr));
  ComPtr<host::CGraph> graph(new host::CGraph);
  ComPtr<host::CSourceFilter> source(new host::CSourceFilter(in, Guid{1, 2, 3, {}}, 1 << 16));
  ComPtr<host::CRendererFilter> renderer(new host::CRendererFilter(host::CRendererFilter::Mode::kAccept));
  graph->AddFilter(source.get(), u"s");
  graph->AddFilter(filter.get(), u"f");
  graph->AddFilter(renderer.get(), u"r");
  filter->Input()->QueryAccept(&in);
  if (graph->Connect(source.get(), 0, filter.get(), 0, &in) == S_OK) {
    for (int i = -1; i < 30; ++i) {
      CMediaType mt;
      filter->GetMediaType(i, &mt);
    }
    filter->Output()->QueryAccept(&out);
    const bool connected = graph->Connect(filter.get(), 1, renderer.get(), 0, &out) == S_OK ||
                           graph->Connect(filter.get(), 1, renderer.get(), 0) == S_OK;
    if (connected && graph->Run() == S_OK) {
      host::CSourceFilter::Sample s{data, std::min<size_t>(size, 1 << 16)};
      source->Deliver(s);
      source->ChangeType(out);
    }
  }
  graph->Clear();
  return 0;
}
