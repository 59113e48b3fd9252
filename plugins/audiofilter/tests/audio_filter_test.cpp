// The audio decoder filter as a DirectShow host drives it: registered from its module,
// connected between the harness's source and renderer, fed the suite's G.726 and AMR-NB audio,
// its PCM checked against ffmpeg's decoders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "audio_filter_impl.h"
#include "audiofilter/audio_filter.h"
#include "host/graph.h"
#include "oracle_tool.h"
#include "plugin_fixtures.h"

namespace {

using namespace shim;
using host::CGraph;
using host::CRendererFilter;
using host::CSourceFilter;
using host::FilterModule;
namespace fx = plugin_fixtures;

const Guid kHarnessSource{0x56780201, 0, 0, {}};
constexpr REFERENCE_TIME kSecond = 10000000;

// The subtype's tag and the format's tag are separate arguments so that a case can make them
// disagree.
CMediaType InputType(u16 subtype_tag, u16 tag, u16 channels = 1, u32 rate = 8000, u32 format_bytes = 18) {
  CMediaType mt;
  mt.majortype = MEDIATYPE_Audio;
  mt.subtype = FourCCGuid(subtype_tag);
  mt.formattype = FORMAT_WaveFormatEx;
  mt.AllocFormat(format_bytes);
  // Byte rate, block align and bits per sample stay fixed whatever the channels and rate, as the
  // filter does not check them.
  WAVEFORMATEX wf{tag, channels, rate, 2000, 1, 4, 0};
  // With format_bytes at 16 only the front of the structure is copied; above 18 the copy stops at
  // the structure's end.
  std::memcpy(mt.pbFormat, &wf, std::min<u32>(format_bytes, sizeof wf));
  return mt;
}

// A source, the decoder and a renderer, linked by the constructor. Nothing is asserted there: a
// step that fails leaves the later results at E_FAIL, so a test can look at input_connect alone or
// ask Ready() before it runs the graph.
struct Rig {
  explicit Rig(const CMediaType& input)
      : graph(new CGraph), source(new CSourceFilter(input, kHarnessSource, 1 << 20)),
        renderer(new CRendererFilter(CRendererFilter::Mode::kAccept, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx,
                                     MEDIATYPE_Audio)) {
    if (!module.loaded()) return;
    IBaseFilter* made = nullptr;
    if (Failed(module.CreateFilter(audiofilter::kFilterClsid, &made))) return;
    filter.Attach(made);
    graph->AddFilter(source.get(), u"Source");
    graph->AddFilter(filter.get(), u"Decoder");
    graph->AddFilter(renderer.get(), u"Renderer");
    // Pin 0 of the decoder is its input and pin 1 its output. The output is tried only after the
    // input is accepted, as the filter has no output type to offer before that.
    input_connect = graph->Connect(source.get(), 0, filter.get(), 0, &input);
    if (Succeeded(input_connect)) output_connect = graph->Connect(filter.get(), 1, renderer.get(), 0);
  }
  // A destructor's body runs before the members are destroyed, so the graph is cleared while the
  // module and the filters still exist.
  ~Rig() { graph->Clear(); }
  bool Ready() const { return input_connect == S_OK && output_connect == S_OK; }
  // The blocks as samples a second apart; the first result that is not S_OK.
  HRESULT Feed(const std::vector<u8>& data, std::size_t block) {
    // With a block of 220, 500 bytes go out as 220, 220 and 60, starting at 0, 1 and 2 seconds.
    // The spacing does not depend on how much audio a block holds.
    for (std::size_t at = 0, n = 0; at < data.size(); at += block, ++n) {
      CSourceFilter::Sample s{data.data() + at, std::min(block, data.size() - at)};
      s.start = REFERENCE_TIME(n) * kSecond;
      const HRESULT hr = source->Deliver(s);
      if (hr != S_OK) return hr;
    }
    return S_OK;
  }
  // Takes the frames out of the renderer, so a second call returns only what was delivered since
  // the first.
  std::vector<u8> Pcm() {
    std::vector<u8> all;
    for (const auto& f : renderer->TakeFrames()) all.insert(all.end(), f.data.begin(), f.data.end());
    return all;
  }

  // Members are destroyed in reverse order, so the module, declared first, outlasts the pointers
  // to objects made from it.
  FilterModule module{VX_AUDIO_FILTER_PATH};
  ComPtr<CGraph> graph;
  ComPtr<CSourceFilter> source;
  ComPtr<CRendererFilter> renderer;
  ComPtr<IBaseFilter> filter;
  HRESULT input_connect = E_FAIL, output_connect = E_FAIL;
};

TEST(AudioFilterModule, ExportsTheFourEntriesAndLinksNoVideoLibrary) {
  EXPECT_EQ((std::vector<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                      "DllUnregisterServer"}),
            fx::Exports(VX_AUDIO_FILTER_PATH));
  const auto needed = fx::Needed(VX_AUDIO_FILTER_PATH);
  EXPECT_TRUE(fx::AnyStartsWith(needed, "libspandsp"));
  EXPECT_TRUE(fx::AnyStartsWith(needed, "libopencore-amrnb"));
  // Names are compared by their beginning, so a version suffix makes no difference.
  for (const char* other : {"libavcodec", "libavutil", "libxvidcore", "libturbojpeg", "libjpeg", "libmad", "libSDL2"})
    EXPECT_FALSE(fx::AnyStartsWith(needed, other)) << other;
}

TEST(AudioFilterModule, RegistersItsClassesWithTheirPinTypes) {
  const std::string path = fx::UseTempRegistry("vx_afilters");
  ASSERT_FALSE(path.empty());
  FilterModule module(VX_AUDIO_FILTER_PATH);
  ASSERT_TRUE(module.loaded());
  ASSERT_EQ(S_OK, module.Register());
  const std::string dump = fx::RegistryDump(path);
  // Tag 100 is 0x64, which fills the first field of the class id; the same value is the first
  // input subtype below, and tag 254 gives 000000FE.
  const std::string clsid = "{00000064-0000-0010-8000-00AA00389B71}";
  const std::string audio = "{73647561-0000-0010-8000-00AA00389B71}";
  EXPECT_NE(std::string::npos, dump.find(clsid + " name=G Serials Audio Decoder|path=" VX_AUDIO_FILTER_PATH
                                         "|merit=0x00800000|pins=Input,Output\n")) << dump;
  // The About page's template has no setup data, so only its name and path are looked for.
  EXPECT_NE(std::string::npos, dump.find("{FE209A7B-2EA7-4C8D-9A16-5A983E796B6D} name=G Serials Audio Decoder|path=")) << dump;
  EXPECT_NE(std::string::npos,
            dump.find(clsid + ".Input direction=input|rendered=0|zero=0|many=0|connectstopin=Output|types=2|type0=" +
                      audio + ",{00000064-0000-0010-8000-00AA00389B71}|type1=" + audio +
                      ",{000000FE-0000-0010-8000-00AA00389B71}\n")) << dump;
  EXPECT_NE(std::string::npos, dump.find(clsid + ".Output direction=output|rendered=0|zero=0|many=0|connectstopin=Input|types=1|type0=" +
                                         audio + ",{00000001-0000-0010-8000-00AA00389B71}\n")) << dump;
  EXPECT_EQ(S_OK, module.Unregister());
  // Environment variables last for the whole process, so leaving this set would reach the tests
  // that follow.
  unsetenv("VX_PLUGIN_REGISTRY");
  unlink(path.c_str());

  // The filter's one property page.
  IBaseFilter* filter = nullptr;
  // The classes are already unregistered here: the module makes the filter without its registry
  // entries.
  ASSERT_EQ(S_OK, module.CreateFilter(audiofilter::kFilterClsid, &filter));
  ISpecifyPropertyPages* pages = nullptr;
  ASSERT_EQ(S_OK, QueryAs(filter, IID_ISpecifyPropertyPages, &pages));
  CAUUID ids{};
  ASSERT_EQ(S_OK, pages->GetPages(&ids));
  ASSERT_EQ(1u, ids.cElems);
  EXPECT_EQ(audiofilter::kAboutClsid, ids.pElems[0]);
  // By COM convention the caller frees the array that GetPages allocated.
  MediaFree(ids.pElems);
  pages->Release();
  filter->Release();
}

TEST(AudioFilter, TypesItTakesAndTheOutputItOffers) {
  struct Case {
    const char* name;
    CMediaType type;
    bool accepted;
  };
  // Each refused case departs from the accepted G.726 type in a single respect, so a failure
  // points to one check in CheckInputType.
  CMediaType video = InputType(100, 100);
  video.majortype = MEDIATYPE_Video;
  CMediaType no_format = InputType(100, 100);
  no_format.formattype = FORMAT_VideoInfo;
  const Case cases[] = {
      {"G.726", InputType(100, 100), true},
      {"AMR", InputType(254, 254), true},
      {"subtype 0x64 with tag 254", InputType(100, 254), true},
      {"PCM tag", InputType(100, 1), false},
      {"PCM subtype", InputType(1, 100), false},
      {"video", video, false},
      {"not a wave format", no_format, false},
      {"short format", InputType(100, 100, 1, 8000, 16), false},
      {"no channels", InputType(100, 100, 0), false},
      {"nine channels", InputType(100, 100, 9), false},
      {"no rate", InputType(100, 100, 1, 0), false},
  };
  for (const Case& c : cases) {
    Rig rig(c.type);
    EXPECT_EQ(c.accepted, rig.input_connect == S_OK) << c.name;
  }

  {
    // Unconnected, the filter has no output type to give (its channels and rate are the
    // input's), whatever asks it: E_UNEXPECTED before the position is looked at.
    HRESULT hr = S_OK;
    ComPtr<audiofilter::COrviAudioFilter> bare;
    bare.Attach(new audiofilter::COrviAudioFilter(&hr));
    // The new object is attached without a counted reference, so one is added by hand for the
    // ComPtr to release.
    bare->NonDelegatingAddRef();
    ASSERT_EQ(S_OK, hr);
    // Connected, -1 would give E_INVALIDARG and 1 would give VFW_S_NO_MORE_ITEMS; the same answer
    // for all three shows that the connection is tested first.
    for (int position : {-1, 0, 1}) {
      CMediaType type;
      EXPECT_EQ(E_UNEXPECTED, bare->GetMediaType(position, &type)) << position;
    }
  }

  Rig rig(InputType(100, 100));
  ASSERT_TRUE(rig.Ready());
  ComPtr<IPin> out;
  out.Attach(rig.filter->GetPin(1));
  AM_MEDIA_TYPE mt{};
  ASSERT_EQ(S_OK, out->ConnectionMediaType(&mt));
  EXPECT_EQ(MEDIASUBTYPE_PCM, mt.subtype);
  ASSERT_EQ(18u, mt.cbFormat);
  WAVEFORMATEX wf{};
  std::memcpy(&wf, mt.pbFormat, sizeof wf);
  FreeMediaType(mt);
  EXPECT_EQ(1, wf.wFormatTag);
  EXPECT_EQ(1, wf.nChannels);
  EXPECT_EQ(8000u, wf.nSamplesPerSec);
  EXPECT_EQ(16, wf.wBitsPerSample);
  EXPECT_EQ(2, wf.nBlockAlign);
  // 8000 samples * 1 channel * 2 bytes.
  EXPECT_EQ(16000u, wf.nAvgBytesPerSec);
  EXPECT_EQ(0, wf.cbSize);
  IMemAllocator* allocator = nullptr;
  ComPtr<IMemInputPin> renderer_input;
  // The renderer's input pin is asked for the allocator, to see what DecideBufferSize settled for
  // this link.
  QueryAs(static_cast<IPin*>(&rig.renderer->Pin()), IID_IMemInputPin, renderer_input.Out());
  ASSERT_TRUE(renderer_input);
  ASSERT_EQ(S_OK, renderer_input->GetAllocator(&allocator));
  ALLOCATOR_PROPERTIES props{};
  allocator->GetProperties(&props);
  allocator->Release();
  EXPECT_EQ(1, props.cBuffers);
  // One second of output at the connected format, the same figure as the byte rate above.
  EXPECT_EQ(16000, props.cbBuffer);
  EXPECT_EQ(0, props.cbPrefix);

  IEnumMediaTypes* types = nullptr;
  ASSERT_EQ(S_OK, out->EnumMediaTypes(&types));
  AM_MEDIA_TYPE* got[2] = {};
  u32 fetched = 0;
  EXPECT_EQ(S_FALSE, types->Next(2, got, &fetched));  // position 1: no more items
  EXPECT_EQ(1u, fetched);
  // Next fills in types that the caller owns; only the first slot was filled.
  DeleteMediaType(got[0]);
  types->Release();
}

// G.726 frames as the devices send them (the engine's coder) and AMR-NB frames from sox: our
// PCM against ffmpeg's decoding of the same payload, within the engine codecs' own bounds.
TEST(AudioFilter, DecodesLikeFfmpegInBlocksOfAnySize) {
  VX_NEED_ORACLE(fx::Exists("speech.amr"), "ffmpeg and sox with AMR-NB for the fixtures");
  const std::vector<u8> source = fx::ReadAll("speech.raw");
  // 128000 bytes are 8 seconds of 16-bit mono at 8000 Hz. Split into 400 frames that is 320 bytes,
  // or 160 samples, each; at 2 bits a sample they code to 40 bytes, and the voice head brings a
  // frame to 44.
  ASSERT_EQ(128000u, source.size());
  const std::vector<u8> g726 = fx::G726Frames(source);
  ASSERT_EQ(400u * 44, g726.size());
  {
    std::FILE* f = std::fopen(fx::Path("speech.g726").c_str(), "wb");
    // ffmpeg reads a bare G.726 stream, so the heads are taken off for it, while the filter is fed
    // the frames with their heads.
    const std::vector<u8> payload = fx::StripVoiceHeads(g726);
    std::fwrite(payload.data(), 1, payload.size(), f);
    std::fclose(f);
  }
  int status = -1;
  fx::Run("ffmpeg -nostdin -v error -y -f g726 -code_size 2 -sample_rate 8000 -i '" + fx::Path("speech.g726") +
              "' -f s16le '" + fx::Path("speech_g726.raw") + "'", &status);
  ASSERT_EQ(0, status);
  const std::vector<u8> g726_ref = fx::ReadAll("speech_g726.raw");
  const std::vector<u8> amr = fx::AmrFrames("speech.amr");
  const std::vector<u8> amr_ref = fx::ReadAll("speech_amr.raw");
  ASSERT_FALSE(amr.empty());

  struct Case {
    const char* name;
    u16 tag;
    const std::vector<u8>* input;
    const std::vector<u8>* ref;
    double bound;  // dB
  };
  // How far ffmpeg's decoding lies from the uncoded speech, which is the loss of the coding
  // itself.
  const double coded = fx::SnrDb(source, g726_ref);
  // The G.726 bound below is built on this figure, so a broken reference would lower the bound
  // with it. Asking for 10 dB first keeps the bound above 18.
  EXPECT_GT(coded, 10.0);
  // ffmpeg's G.726 follows spandsp's within a few least significant bits: far closer to ours
  // than either is to the source.
  for (const Case& c : {Case{"G.726", 100, &g726, &g726_ref, coded + 8}, Case{"AMR", 254, &amr, &amr_ref, 20.0}})
    for (std::size_t block : {std::size_t(44 * 5), std::size_t(1000), c.input->size()}) {
      // For G.726 the first size is five whole frames, and the second ends inside one: 22 * 44 =
      // 968 leaves 32 bytes for the next block to complete. The third sends everything at once.
      SCOPED_TRACE(std::string(c.name) + " in blocks of " + std::to_string(block));
      Rig rig(InputType(c.tag == 100 ? 100 : 254, c.tag));
      ASSERT_TRUE(rig.Ready());
      ASSERT_EQ(S_OK, rig.graph->Run());
      ASSERT_EQ(S_OK, rig.Feed(*c.input, block));
      const std::vector<u8> pcm = rig.Pcm();
      // The lengths must agree first, which also shows that no PCM was lost or repeated where
      // blocks meet.
      ASSERT_EQ(c.ref->size(), pcm.size());
      const double snr = fx::SnrDb(*c.ref, pcm);
      std::printf("%s in blocks of %zu: %.1f dB against ffmpeg (bound %.1f)\n", c.name, block, snr, c.bound);
      EXPECT_GT(snr, c.bound);
    }
}

// 8 s in one block (G.726 expands 8 times) come whole, as one-second samples timed in order;
// after a stop and after a new segment the same input decodes alike.
TEST(AudioFilter, ALongBlockArrivesWholeAndRestartsDecodeAlike) {
  VX_NEED_ORACLE(fx::Exists("speech.raw"), "ffmpeg for the fixtures");
  const std::vector<u8> g726 = fx::G726Frames(fx::ReadAll("speech.raw"));
  Rig rig(InputType(100, 100));
  ASSERT_TRUE(rig.Ready());
  ASSERT_EQ(S_OK, rig.graph->Run());
  CSourceFilter::Sample s{g726.data(), g726.size()};
  // A start other than zero shows that output times are counted from the input sample's own start.
  s.start = 5 * kSecond;
  ASSERT_EQ(S_OK, rig.source->Deliver(s));
  const auto frames = rig.renderer->TakeFrames();
  // 128000 bytes of PCM fill eight buffers of 16000 exactly, so the closing Flush has nothing left
  // to send and no short ninth sample appears.
  ASSERT_EQ(8u, frames.size());
  std::vector<u8> first;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(16000u, frames[i].data.size());
    ASSERT_TRUE(frames[i].start && frames[i].stop);
    // For i = 2, 32000 bytes have gone before, so the sample runs from 7 s to 8 s.
    EXPECT_EQ(REFERENCE_TIME(5 + i) * kSecond, *frames[i].start);
    EXPECT_EQ(REFERENCE_TIME(6 + i) * kSecond, *frames[i].stop);
    first.insert(first.end(), frames[i].data.begin(), frames[i].data.end());
  }

  // The links and the format survive the stop; only the codec is replaced, so state kept from the
  // first run would show as different PCM.
  ASSERT_EQ(S_OK, rig.graph->Stop());
  ASSERT_EQ(S_OK, rig.graph->Run());
  ASSERT_EQ(S_OK, rig.source->Deliver(s));
  EXPECT_EQ(first, rig.Pcm()) << "after stop";

  ASSERT_EQ(S_OK, rig.source->Deliver({g726.data(), 1000}));  // leaves part of a frame carried
  // The result is dropped on purpose, so that the comparison below sees only the PCM that follows
  // the new segment.
  rig.Pcm();
  // Sent while the graph is running, so here it is NewSegment and not a stop that must discard the
  // 32 bytes left over from 1000.
  ASSERT_EQ(S_OK, rig.source->Pin().DeliverNewSegment(0, kSecond * 100, 1.0));
  ASSERT_EQ(S_OK, rig.source->Deliver(s));
  EXPECT_EQ(first, rig.Pcm()) << "after a new segment";
}

}  // namespace
