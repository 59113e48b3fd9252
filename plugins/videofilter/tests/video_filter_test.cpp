// The decoder filter as a DirectShow host drives it: registered from its module, chosen by
// subtype and merit, connected between the harness's source and renderer, fed the suite's
// streams.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "host/graph.h"
#include "oracle_tool.h"
#include "plugin_fixtures.h"
#include "video_filter.h"

namespace {

using namespace shim;
using host::CGraph;
using host::CRendererFilter;
using host::CSourceFilter;
using host::FilterModule;
namespace fx = plugin_fixtures;

// Runs the decoder filter inside a small DirectShow graph and checks registration, format
// negotiation, decoded pictures and size changes. Rig loads the module, creates the filter and
// connects the harness source to its input; a test then connects the output, runs the graph, feeds
// coded units and reads the frames the renderer kept. The subtype given to the renderer decides
// which output format is negotiated. Two tests also use the filter class directly or look at its
// output table, so the class is built into the test as well.
const Guid kHarnessSource{0x56780200, 0, 0, {}};
// In DirectShow's 100 ns units this is 40 ms, or 25 frames a second.
constexpr REFERENCE_TIME kFrameTime = 400000;

// Builds a video type whose subtype and biCompression carry the same FourCC. The two pels values
// describe the pixel shape, and leaving them 0 gives none.
CMediaType InputType(const char (&fourcc)[5], i32 width, i32 height, bool v2 = false, i32 xpels = 0, i32 ypels = 0) {
  CMediaType mt;
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = FourCCGuid(fourcc);
  mt.formattype = v2 ? FORMAT_VideoInfo2 : FORMAT_VideoInfo;
  mt.AllocFormat(v2 ? sizeof(VIDEOINFOHEADER2) : sizeof(VIDEOINFOHEADER));
  // The cast also serves VIDEOINFOHEADER2, because both structures start with the same fields up
  // to AvgTimePerFrame. The bitmap header sits at different offsets, so it is fetched through
  // VideoBitmapHeader once formattype and the block are set.
  auto* v = reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat);
  v->AvgTimePerFrame = kFrameTime;
  v->dwBitRate = 4000000;
  BITMAPINFOHEADER* b = VideoBitmapHeader(mt);
  b->biSize = sizeof *b;
  b->biWidth = width;
  b->biHeight = height;
  b->biPlanes = 1;
  b->biCompression = vx::MakeFourCC(fourcc[0], fourcc[1], fourcc[2], fourcc[3]);
  b->biXPelsPerMeter = xpels;
  b->biYPelsPerMeter = ypels;
  return mt;
}

// The harness around one filter from the module.
struct Rig {
  // Stops early when the module or the filter cannot be had, leaving filter null and input_connect
  // at E_FAIL, so a test should assert one of them before going on. The output is left
  // unconnected, which lets a test list the output types first.
  Rig(const CMediaType& input, CRendererFilter::Mode mode, std::optional<Guid> subtype,
      std::optional<Guid> formattype = FORMAT_VideoInfo, const Guid& source_clsid = kHarnessSource)
      : graph(new CGraph), source(new CSourceFilter(input, source_clsid)),
        renderer(new CRendererFilter(mode, subtype, formattype)) {
    if (!module.loaded()) return;
    IBaseFilter* made = nullptr;
    if (Failed(module.CreateFilter(videofilter::kFilterClsid, &made))) return;
    filter.Attach(made);
    graph->AddFilter(source.get(), u"Source");
    graph->AddFilter(filter.get(), u"Decoder");
    graph->AddFilter(renderer.get(), u"Renderer");
    input_connect = graph->Connect(source.get(), 0, filter.get(), 0, &input);
  }
  // Runs before any member is destroyed, so the graph is emptied while the module's code is still
  // loaded.
  ~Rig() { graph->Clear(); }
  HRESULT ConnectOutput() { return graph->Connect(filter.get(), 1, renderer.get(), 0); }
  IPin* FilterPin(int index) {
    // The rig keeps the pin's reference, so callers must not release the pointer; it stays valid
    // until the rig goes or the same index is asked for again.
    pins[index].Attach(filter->GetPin(index));
    return pins[index].get();
  }
  // Every unit as one sample, numbered times; the first result that is not S_OK.
  HRESULT Feed(const std::vector<std::vector<u8>>& units, std::size_t first = 0) {
    for (std::size_t i = 0; i < units.size(); ++i) {
      CSourceFilter::Sample s{units[i].data(), units[i].size()};
      // Passing first lets a second batch continue the clock: with first 4, unit 0 runs from
      // 1600000 to 2000000.
      s.start = REFERENCE_TIME(first + i) * kFrameTime;
      s.stop = *s.start + kFrameTime;
      const HRESULT hr = source->Deliver(s);
      if (hr != S_OK) return hr;
    }
    return S_OK;
  }

  // Declared first and so destroyed last: the filter and pins below are implemented in this module
  // and must be released before it is unloaded.
  FilterModule module{VX_VIDEO_FILTER_PATH};
  ComPtr<CGraph> graph;
  ComPtr<CSourceFilter> source;
  ComPtr<CRendererFilter> renderer;
  ComPtr<IBaseFilter> filter;
  ComPtr<IPin> pins[2];
  HRESULT input_connect = E_FAIL;
};

std::vector<CMediaType> OutputTypes(IPin* pin) {
  std::vector<CMediaType> out;
  IEnumMediaTypes* types = nullptr;
  if (Failed(pin->EnumMediaTypes(&types))) return out;
  AM_MEDIA_TYPE* one = nullptr;
  u32 got = 0;
  // Takes one type at a time; the limit of 100 keeps a faulty enumerator that never ends from
  // hanging the test.
  while (types->Next(1, &one, &got) == S_OK && got == 1 && out.size() < 100) {
    // The copy has to own its format block, because the enumerated type is deleted right after.
    out.emplace_back(*one);
    DeleteMediaType(one);
  }
  types->Release();
  return out;
}

TEST(VideoFilterModule, ExportsTheFourEntriesAndLinksNoJpegOrSoundLibrary) {
  EXPECT_EQ((std::vector<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                      "DllUnregisterServer"}),
            fx::Exports(VX_VIDEO_FILTER_PATH));
  const auto needed = fx::Needed(VX_VIDEO_FILTER_PATH);
  EXPECT_TRUE(fx::AnyStartsWith(needed, "libavcodec"));
  for (const char* other : {"libturbojpeg", "libjpeg", "libspandsp", "libopencore-amr", "libmad", "libSDL2"})
    EXPECT_FALSE(fx::AnyStartsWith(needed, other)) << other;
}

TEST(VideoFilterModule, RegistersItsClassesAndTheGraphBuilderChoosesIt) {
  // Registration is redirected to a temporary file, which is read back as text below; the variable
  // and the file are removed at the end so that later tests are not affected.
  const std::string path = fx::UseTempRegistry("vx_filters");
  ASSERT_FALSE(path.empty());
  FilterModule module(VX_VIDEO_FILTER_PATH);
  ASSERT_TRUE(module.loaded());
  ASSERT_EQ(S_OK, module.Register());
  const std::string dump = fx::RegistryDump(path);
  // The class id is the FourCC GUID of 'hisi': the bytes 68 69 73 69 read as a little-endian
  // number give 69736968.
  const std::string clsid = "{69736968-0000-0010-8000-00AA00389B71}";
  EXPECT_NE(std::string::npos, dump.find(clsid + " name=Hisi H264 Video Decoder|path=" VX_VIDEO_FILTER_PATH
                                         "|merit=0x00800000|pins=Input,Output\n")) << dump;
  EXPECT_NE(std::string::npos, dump.find("{546463FE-7D01-4FF1-85F5-5A8E1B78771F} name=Hisi H264 Video DecoderAbout|path=")) << dump;
  std::string types;
  const char* order[] = {"hisi", "HISI", "divx", "DIVX", "dx50", "DX50", "mp4v", "MP4V", "xvid", "XVID"};
  // Rebuilds the expected type list in registration order, so a changed order of the subtypes
  // fails as well as a missing one.
  for (int i = 0; i < 10; ++i)
    types += "|type" + std::to_string(i) + "={73646976-0000-0010-8000-00AA00389B71}," +
             vx::GuidToString(FourCCGuid(vx::MakeFourCC(order[i][0], order[i][1], order[i][2], order[i][3])));
  EXPECT_NE(std::string::npos, dump.find(clsid + ".Input direction=input|rendered=0|zero=0|many=0|connectstopin=Output|types=10" + types + "\n")) << dump;
  EXPECT_NE(std::string::npos, dump.find(clsid + ".Output direction=output|rendered=0|zero=0|many=0|connectstopin=Input|types=1|type0={73646976-0000-0010-8000-00AA00389B71},{00000000-0000-0000-0000-000000000000}")) << dump;

  // The builder picks it for HISI by merit and connects source, decoder and renderer.
  {
    // The block's end releases the graph, its filters and the second module object, which must
    // happen before CanUnloadNow is asked below.
    ComPtr<CGraph> graph(new CGraph);
    ComPtr<CSourceFilter> source(new CSourceFilter(InputType("HISI", 352, 288), kHarnessSource));
    ComPtr<CRendererFilter> renderer(new CRendererFilter(CRendererFilter::Mode::kAccept, FourCCGuid("I420")));
    std::optional<FilterModule> loaded;
    IBaseFilter* decoder = nullptr;
    EXPECT_EQ(S_OK, host::BuildDecoderGraph(*graph.get(), path, source.get(), renderer.get(), loaded, &decoder));
    ASSERT_NE(nullptr, decoder);
    Guid got{};
    decoder->GetClassID(&got);
    EXPECT_EQ(videofilter::kFilterClsid, got);
    decoder->Release();
    // The optional module is declared after the graph and so is destroyed before it; clearing the
    // graph here releases the decoder while its code is still loaded.
    graph->Clear();
  }
  // S_OK says that no object from the module is left alive, so a leaked reference in the block
  // above would show here.
  EXPECT_EQ(S_OK, module.CanUnloadNow());

  ASSERT_EQ(S_OK, module.Unregister());
  EXPECT_EQ("", fx::RegistryDump(path));
  unsetenv("VX_PLUGIN_REGISTRY");
  unlink(path.c_str());
}

TEST(VideoFilter, InputTypesItRefuses) {
  Rig rig(InputType("HISI", 704, 576), CRendererFilter::Mode::kAccept, std::nullopt);
  ASSERT_TRUE(rig.filter);
  IPin* in = rig.FilterPin(0);
  // The altered types start from an accepted one and change a single field, so each refusal can
  // only come from that field.
  CMediaType audio = InputType("HISI", 704, 576);
  audio.majortype = FourCCGuid("auds");
  CMediaType other_format = InputType("HISI", 704, 576);
  other_format.formattype = GUID_NULL;
  CMediaType short_block = InputType("HISI", 704, 576);
  // Only the stated length shrinks; the allocation keeps its 88 bytes. A VIDEOINFOHEADER needs all
  // 88, so 80 must be refused before the bitmap header is relied on.
  short_block.cbFormat = 80;
  struct Case {
    const char* what;
    CMediaType type;
    HRESULT answer;
  } const cases[] = {
      {"HISI", InputType("HISI", 704, 576), S_OK},
      {"xvid as VIDEOINFOHEADER2", InputType("xvid", 352, 288, true), S_OK},
      {"negative height", InputType("HISI", 704, -576), S_FALSE},
      {"MJPG", InputType("MJPG", 640, 480), S_FALSE},
      {"MP4X", InputType("MP4X", 640, 480), S_FALSE},
      {"width 0", InputType("HISI", 0, 576), S_FALSE},
      {"width 4097", InputType("HISI", 4097, 576), S_FALSE},
      {"height 4097", InputType("HISI", 704, 4097), S_FALSE},
      {"width 4096", InputType("HISI", 4096, 16), S_OK},
      {"sound", audio, S_FALSE},
      {"no video format", other_format, S_FALSE},
      {"short format block", short_block, S_FALSE},
  };
  // A refused type is answered with S_FALSE and not with an error code. The limit of 4096 is
  // itself allowed, as the 4096 x 16 case shows.
  for (const Case& c : cases) EXPECT_EQ(c.answer, in->QueryAccept(&c.type)) << c.what;
}

TEST(VideoFilter, OutputTypesByTheInputsFormatAndUpstream) {
  const Guid v2 = FORMAT_VideoInfo2;
  struct Case {
    const char* what;
    CMediaType input;
    Guid source;
    std::size_t count;
  } const cases[] = {
      {"VIDEOINFOHEADER", InputType("HISI", 704, 576, false, 3, 4), kHarnessSource, 28},
      {"VIDEOINFOHEADER2", InputType("HISI", 704, 576, true), kHarnessSource, 14},
      {"DVD navigator upstream", InputType("HISI", 704, 576, false, 3, 4), CLSID_DVDNavigator, 14},
  };
  // A VIDEOINFOHEADER input offers each of the 14 formats twice, 28 in all; a VIDEOINFOHEADER2
  // input or a DVD navigator upstream gets the VIDEOINFOHEADER2 form only.
  for (const Case& c : cases) {
    Rig rig(c.input, CRendererFilter::Mode::kAccept, std::nullopt, std::nullopt, c.source);
    ASSERT_EQ(S_OK, rig.input_connect) << c.what;
    const auto types = OutputTypes(rig.FilterPin(1));
    ASSERT_EQ(c.count, types.size()) << c.what;
    for (std::size_t i = 0; i < types.size(); ++i) {
      // In the list of 28 the two forms alternate, VIDEOINFOHEADER2 first: position 25 is table
      // entry 12 as VIDEOINFOHEADER, while in the list of 14 the position is the entry itself.
      const bool is_v2 = c.count == 14 || i % 2 == 0;
      const auto& e = videofilter::OutputEntryAt(int(c.count == 14 ? i : i / 2));
      EXPECT_EQ(is_v2 ? v2 : FORMAT_VideoInfo, types[i].formattype) << c.what << i;
      EXPECT_EQ(*e.subtype, types[i].subtype) << c.what << i;
      const BITMAPINFOHEADER* b = VideoBitmapHeader(types[i]);
      ASSERT_NE(nullptr, b);
      EXPECT_EQ(704, b->biWidth);
      EXPECT_EQ(576, b->biHeight);
      EXPECT_EQ(e.compression, b->biCompression);
      EXPECT_EQ(u32(704 * 576 * e.bits / 8), b->biSizeImage);
      // The structures take 112 and 88 bytes, and formats with bit fields add three 32-bit masks:
      // 124 or 100 bytes.
      const u32 header = is_v2 ? 112 : 88;
      EXPECT_EQ(header + (e.compression == BI_BITFIELDS ? 12 : 0), types[i].cbFormat);
      if (is_v2) {
        const auto* v = reinterpret_cast<const VIDEOINFOHEADER2*>(types[i].pbFormat);
        if (c.input.formattype == FORMAT_VideoInfo) {
          // With 3 and 4 pels per metre the shape is 2816 : 1728, and dividing both by 64 gives 44
          // : 27. Without them 704 : 576 reduces to 11 : 9.
          EXPECT_EQ(44u, v->dwPictAspectRatioX) << "704 x 4 : 576 x 3";
          EXPECT_EQ(27u, v->dwPictAspectRatioY);
        } else {
          EXPECT_EQ(11u, v->dwPictAspectRatioX) << "no aspect: 704 : 576";
          EXPECT_EQ(9u, v->dwPictAspectRatioY);
        }
        EXPECT_EQ(kFrameTime, v->AvgTimePerFrame);
      } else {
        // The older header has no aspect fields, so the shape is carried by the pels: 19008 across
        // and 25344 down, which is again the input's 3 to 4.
        EXPECT_EQ(704 * 27, b->biXPelsPerMeter);
        EXPECT_EQ(576 * 44, b->biYPelsPerMeter);
      }
    }
    // RGB565 with bit fields carries its masks.
    const auto& masked = types[c.count == 14 ? 12 : 24];
    const u32* masks = reinterpret_cast<const u32*>(masked.pbFormat + masked.cbFormat - 12);
    EXPECT_EQ(0xF800u, masks[0]);
    EXPECT_EQ(0x07E0u, masks[1]);
    EXPECT_EQ(0x001Fu, masks[2]);
  }
  // The positions themselves, on the filter class.
  HRESULT hr = S_OK;
  // Made from the class linked into the test rather than from the module, because GetMediaType is
  // called here by position, without an enumerator.
  ComPtr<videofilter::COrviVideoFilter> direct(new videofilter::COrviVideoFilter(&hr));
  ComPtr<CSourceFilter> source(new CSourceFilter(InputType("HISI", 704, 576), kHarnessSource));
  ASSERT_EQ(S_OK, source->Pin().Connect(direct->Input(), &cases[0].input));
  CMediaType mt;
  EXPECT_EQ(S_OK, direct->GetMediaType(27, &mt));
  // Position 28 is the first past the end of the 28 types and ends an enumeration normally,
  // whereas a negative position is a caller's error.
  EXPECT_EQ(VFW_S_NO_MORE_ITEMS, direct->GetMediaType(28, &mt));
  EXPECT_EQ(E_INVALIDARG, direct->GetMediaType(-1, &mt));
  source->Pin().Disconnect();
  // IPin::Disconnect clears only its own side, so both pins are disconnected before the next
  // connection and again before the objects go.
  direct->Input()->Disconnect();
  ASSERT_EQ(S_OK, source->Pin().Connect(direct->Input(), &cases[1].input));
  EXPECT_EQ(S_OK, direct->GetMediaType(13, &mt));
  EXPECT_EQ(VFW_S_NO_MORE_ITEMS, direct->GetMediaType(14, &mt));
  source->Pin().Disconnect();
  direct->Input()->Disconnect();
}

// Peak signal to noise ratio over n bytes, in decibels; an error of 1 in every byte gives about
// 48.1. Identical data would divide by zero, so it returns 99.
double Psnr(const u8* a, const u8* b, std::size_t n) {
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += double(int(a[i]) - int(b[i])) * (int(a[i]) - int(b[i]));
  return sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * double(n) / sum);
}

// YUY2 of a planar I420 frame, each chroma sample for its 2 x 2 block.
std::vector<u8> ToYuy2(const u8* i420, int w, int h) {
  // Needs even sides, because each step writes two pixels that share one U and one V.
  std::vector<u8> out(std::size_t(w) * h * 2);
  const u8* u = i420 + w * h;
  const u8* v = u + (w / 2) * (h / 2);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; x += 2) {
      u8* p = &out[(std::size_t(y) * w + x) * 2];
      p[0] = i420[y * w + x];
      // Rows 2y and 2y + 1 read the same chroma row: for x = 2, y = 3 and a width of 704 the
      // sample is at 1 * 352 + 1 = 353.
      p[1] = u[(y / 2) * (w / 2) + x / 2];
      p[2] = i420[y * w + x + 1];
      p[3] = v[(y / 2) * (w / 2) + x / 2];
    }
  return out;
}

TEST(VideoFilter, LosslessH264InEveryOutputKind) {
  VX_NEED_ORACLE(fx::Exists("d1.h264"), "ffmpeg with libx264 for the fixtures");
  const auto units = fx::Units("d1.h264", "d1.sizes");
  const auto source = fx::ReadAll("d1.yuv");
  constexpr int W = 704, H = 576;
  constexpr std::size_t kFrame = W * H * 3 / 2, kLuma = W * H;
  // The source must hold one picture per coded unit, since unit n is compared with source picture
  // n below.
  ASSERT_EQ(units.size() * kFrame, source.size());
  struct Case {
    const char* what;
    Guid subtype;
    const char* reference;  // ffmpeg's RGB, or null for YUV
    int bytes;
  } const cases[] = {
      {"I420", FourCCGuid("I420"), nullptr, 0}, {"IYUV", FourCCGuid("IYUV"), nullptr, 0},
      {"YV12", FourCCGuid("YV12"), nullptr, 0}, {"YUY2", FourCCGuid("YUY2"), nullptr, 0},
      {"RGB24", MEDIASUBTYPE_RGB24, "d1_bgr24.raw", 3}, {"RGB32", MEDIASUBTYPE_RGB32, "d1_bgra.raw", 4},
      {"ARGB32", MEDIASUBTYPE_ARGB32, "d1_bgra.raw", 4}, {"RGB565", MEDIASUBTYPE_RGB565, "d1_rgb565le.raw", 2},
      {"RGB555", MEDIASUBTYPE_RGB555, "d1_rgb555le.raw", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The renderer takes only the case's subtype, which forces the filter to negotiate exactly
    // that output.
    Rig rig(InputType("HISI", W, H), CRendererFilter::Mode::kAccept, c.subtype);
    ASSERT_EQ(S_OK, rig.input_connect);
    ASSERT_EQ(S_OK, rig.ConnectOutput());
    ASSERT_EQ(S_OK, rig.graph->Run());
    ASSERT_EQ(S_OK, rig.Feed(units));
    const auto frames = rig.renderer->Frames();
    // Each unit must give its frame at once: a decoder that held pictures back would deliver
    // fewer, as nothing is flushed here.
    ASSERT_EQ(units.size(), frames.size());
    const auto reference = c.reference ? fx::ReadAll(c.reference) : std::vector<u8>();
    for (std::size_t n = 0; n < frames.size(); ++n) {
      const std::vector<u8>& got = frames[n].data;
      const u8* src = &source[n * kFrame];
      if (c.subtype == FourCCGuid("YUY2")) {
        EXPECT_EQ(ToYuy2(src, W, H), got) << n;
      } else if (!c.reference) {
        ASSERT_EQ(kFrame, got.size());
        const bool yv12 = c.subtype == FourCCGuid("YV12");
        EXPECT_EQ(0, std::memcmp(got.data(), src, kLuma)) << n;
        // I420 and IYUV keep the source's plane order, while YV12 has V first, so its plane at
        // 405504 is compared with the source's at 506880 and the next one the other way round.
        EXPECT_EQ(0, std::memcmp(got.data() + kLuma, src + kLuma + (yv12 ? kLuma / 4 : 0), kLuma / 4)) << n;
        EXPECT_EQ(0, std::memcmp(got.data() + kLuma * 5 / 4, src + kLuma + (yv12 ? 0 : kLuma / 4), kLuma / 4)) << n;
      } else {
        // No padding is expected: at 704 pixels the rows take 2112, 2816 or 1408 bytes, all
        // multiples of 4.
        const std::size_t row = std::size_t(W) * c.bytes;
        ASSERT_EQ(row * H, got.size());
        const u8* ref = &reference[n * row * H];
        // Bottom-up rows; the short channels unpacked to 8 bits, where one step counts 8 (or 4).
        std::vector<u8> ours(std::size_t(W) * H * 4), theirs(ours.size());
        for (int y = 0; y < H; ++y)
          for (int x = 0; x < W; ++x) {
            // Our row y is read from stored row H - 1 - y, so y = 0 takes row 575, while the
            // reference is stored top row first.
            const u8* p = &got[(H - 1 - y) * row + x * c.bytes];
            const u8* q = ref + y * row + x * c.bytes;
            u8* a = &ours[(std::size_t(y) * W + x) * 4];
            u8* b = &theirs[(std::size_t(y) * W + x) * 4];
            if (c.bytes >= 3) {
              std::memcpy(a, p, 3), std::memcpy(b, q, 3);
              // The fourth byte is checked apart from the colours: ARGB32 must be opaque, and
              // RGB32 must leave the byte 0.
              if (c.subtype == MEDIASUBTYPE_ARGB32) { ASSERT_EQ(0xFF, p[3]); }
              if (c.subtype == MEDIASUBTYPE_RGB32) { ASSERT_EQ(0, p[3]); }
            } else {
              const bool g6 = c.subtype == MEDIASUBTYPE_RGB565;
              for (auto [from, to] : {std::pair{p, a}, std::pair{q, b}}) {
                // Little-endian 16-bit pixels with blue in the low five bits. RGB565 has six green
                // bits and red from bit 11, RGB555 five green bits and red from bit 10; white in
                // RGB565 becomes 248, 252, 248.
                const int v = from[0] | from[1] << 8;
                to[0] = u8((v & 31) << 3);
                to[1] = u8(g6 ? (v >> 5 & 63) << 2 : (v >> 5 & 31) << 3);
                to[2] = u8((v >> (g6 ? 11 : 10) & 31) << 3);
              }
            }
          }
        const auto d = fx::CompareBgr(ours.data(), theirs.data(), std::size_t(W) * H, 4);
        if (c.bytes >= 3)
          EXPECT_TRUE(fx::NearFfmpegRgb(d, std::size_t(W) * H)) << n << ": " << d.worst << " " << d.over_two;
        else
          EXPECT_LE(d.worst, 8) << n;
      }
    }
  }
}

TEST(VideoFilter, TimesAndFlagsAreCopiedAndControlSamplesPassThrough) {
  VX_NEED_ORACLE(fx::Exists("cif.h264"), "ffmpeg with libx264 for the fixtures");
  const auto units = fx::Units("cif.h264", "cif.sizes");
  Rig rig(InputType("HISI", 352, 288), CRendererFilter::Mode::kAccept, FourCCGuid("I420"));
  ASSERT_EQ(S_OK, rig.ConnectOutput());
  ASSERT_EQ(S_OK, rig.graph->Run());
  // All three flags and both times are set here and all are absent in the next sample, so values
  // left over from the first frame would show in the second.
  CSourceFilter::Sample s{units[0].data(), units[0].size(), 1234, 5678, true, true, true};
  ASSERT_EQ(S_OK, rig.source->Deliver(s));
  s = {units[1].data(), units[1].size(), std::nullopt, std::nullopt, false, false, false};
  ASSERT_EQ(S_OK, rig.source->Deliver(s));
  const u8 control[] = {1, 2, 3};
  // The trailing 5 marks the sample as control data; its three bytes are no video and must reach
  // the renderer unchanged instead of going to the decoder.
  s = {control, sizeof control, 7, 8, false, false, false, 5};
  ASSERT_EQ(S_OK, rig.source->Deliver(s));
  const auto frames = rig.renderer->Frames();
  ASSERT_EQ(3u, frames.size());
  // A missing time turns into -1 here and fails the comparison, instead of reading an empty
  // optional.
  EXPECT_EQ(1234, frames[0].start.value_or(-1));
  EXPECT_EQ(5678, frames[0].stop.value_or(-1));
  EXPECT_TRUE(frames[0].sync && frames[0].discontinuity && frames[0].preroll);
  EXPECT_FALSE(frames[1].start.has_value());
  EXPECT_FALSE(frames[1].sync || frames[1].discontinuity || frames[1].preroll);
  EXPECT_EQ(std::vector<u8>(control, control + 3), frames[2].data);
}

TEST(VideoFilter, PictureSizeChangeRenegotiatesOnce) {
  VX_NEED_ORACLE(fx::Exists("change.h264"), "ffmpeg with libx264 for the fixtures");
  const auto units = fx::Units("change.h264", "change.sizes");
  const auto cif = fx::Units("cif.h264", "cif.sizes");
  ASSERT_EQ(12u, units.size());
  {
    Rig rig(InputType("HISI", 352, 288), CRendererFilter::Mode::kAccept, FourCCGuid("I420"));
    ASSERT_EQ(S_OK, rig.ConnectOutput());
    ASSERT_EQ(S_OK, rig.graph->Run());
    ASSERT_EQ(S_OK, rig.Feed(units));
    EXPECT_EQ(1, rig.graph->CountEvents(EC_VIDEO_SIZE_CHANGED));
    // The event packs the new size into one value, the width in the low 16 bits and the height
    // above them: 704 + 576 * 65536 = 37749440.
    for (const auto& e : rig.graph->Events())
      if (e.code == EC_VIDEO_SIZE_CHANGED) { EXPECT_EQ(std::intptr_t(704 | 576 << 16), e.param1); }
    EXPECT_EQ(1, rig.renderer->ConnectionChanges());
    const auto frames = rig.renderer->Frames();
    ASSERT_EQ(12u, frames.size());
    // Units 0 to 3 are 352 x 288 and units 4 to 11 are 704 x 576, so frames 3 and 4 sit on either
    // side of the change.
    EXPECT_EQ(352u * 288 * 3 / 2, frames[3].data.size());
    EXPECT_EQ(704u * 576 * 3 / 2, frames[4].data.size());
    EXPECT_EQ(704, VideoBitmapHeader(frames[11].type)->biWidth);
    const auto d1 = fx::ReadAll("d1.yuv");
    // The last frame is the eighth large one, hence source picture 7 at offset 7 * 608256; the
    // exact match shows that decoding went on correctly after the change.
    EXPECT_EQ(0, std::memcmp(frames[11].data.data(), &d1[7 * 608256], 608256));
  }
  // Neither renderer can follow a new size. Feeding the large unit must fail in both modes, but
  // only the old renderer's case raises EC_ERRORABORT.
  for (const auto mode : {CRendererFilter::Mode::kOldRenderer, CRendererFilter::Mode::kRefuseChanges}) {
    Rig rig(InputType("HISI", 352, 288), mode, FourCCGuid("I420"));
    ASSERT_EQ(S_OK, rig.ConnectOutput());
    ASSERT_EQ(S_OK, rig.graph->Run());
    ASSERT_EQ(S_OK, rig.Feed(cif));
    EXPECT_EQ(E_FAIL, rig.Feed({units[4]}));
    const bool old = mode == CRendererFilter::Mode::kOldRenderer;
    EXPECT_EQ(old ? 1 : 0, rig.graph->CountEvents(EC_ERRORABORT));
    EXPECT_EQ(0, rig.graph->CountEvents(EC_VIDEO_SIZE_CHANGED));
    // The four small frames were delivered before the change, and the refused picture must not
    // reach the renderer.
    EXPECT_EQ(4u, rig.renderer->Frames().size());
    AM_MEDIA_TYPE now{};
    ASSERT_EQ(S_OK, rig.FilterPin(1)->ConnectionMediaType(&now));
    EXPECT_EQ(352, VideoBitmapHeader(now)->biWidth) << "the old size stays";
    // ConnectionMediaType fills in a copy with its own format block, which the caller has to free.
    FreeMediaType(now);
  }
}

TEST(VideoFilter, UpstreamTypeChangeReachesTheNextSampleThroughTheAllocator) {
  VX_NEED_ORACLE(fx::Exists("change.h264"), "ffmpeg with libx264 for the fixtures");
  const auto cif = fx::Units("cif.h264", "cif.sizes");
  const auto d1 = fx::Units("d1.h264", "d1.sizes");
  Rig rig(InputType("HISI", 352, 288), CRendererFilter::Mode::kAccept, FourCCGuid("YV12"));
  ASSERT_EQ(S_OK, rig.ConnectOutput());
  ASSERT_EQ(S_OK, rig.graph->Run());
  ASSERT_EQ(S_OK, rig.Feed(cif));
  // The refused type must leave the running connection intact, because the accepted change below
  // is made on the same one.
  EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, rig.source->ChangeType(InputType("MJPG", 704, 576)));
  CMediaType d1_type = InputType("HISI", 704, 576);
  // The size set here is what the input allocator is expected to adopt for its buffers, 1048576
  // bytes.
  VideoBitmapHeader(d1_type)->biSizeImage = 1 << 20;
  ASSERT_EQ(S_OK, rig.source->ChangeType(d1_type));
  // The input allocator now hands out 1 MB buffers, the first one carrying the new type.
  ComPtr<IMemAllocator> allocator;
  IMemInputPin* input = nullptr;
  ASSERT_EQ(S_OK, rig.FilterPin(0)->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input)));
  input->GetAllocator(allocator.Out());
  input->Release();
  IMediaSample* sample = nullptr;
  ASSERT_EQ(S_OK, allocator->GetBuffer(&sample, nullptr, nullptr, 0));
  EXPECT_EQ(1 << 20, sample->GetSize());
  AM_MEDIA_TYPE* carried = nullptr;
  ASSERT_EQ(S_OK, sample->GetMediaType(&carried));
  EXPECT_EQ(704, VideoBitmapHeader(*carried)->biWidth);
  DeleteMediaType(carried);
  // GetBuffer with no flags waits for a free buffer, so the first sample is given back before the
  // second is asked for.
  sample->Release();
  ASSERT_EQ(S_OK, allocator->GetBuffer(&sample, nullptr, nullptr, 0));
  // S_FALSE means that no type is attached: the change is announced on one sample only and not
  // repeated on those after it.
  EXPECT_EQ(S_FALSE, sample->GetMediaType(&carried));
  sample->Release();
  // Starting at cif.size() keeps the time stamps rising across the two clips.
  ASSERT_EQ(S_OK, rig.Feed(d1, cif.size()));
  // Although the change was announced upstream and also shows in the stream, the renderer side
  // must see a single size event.
  EXPECT_EQ(1, rig.graph->CountEvents(EC_VIDEO_SIZE_CHANGED));
  const auto frames = rig.renderer->Frames();
  ASSERT_EQ(cif.size() + d1.size(), frames.size());
  EXPECT_EQ(608256u, frames.back().data.size());
}

TEST(VideoFilter, Mpeg4ByXvidWithinPsnrOfFfmpeg) {
  VX_NEED_ORACLE(fx::Exists("xvid.m4v"), "ffmpeg with libxvid for the fixtures");
  const auto units = fx::Units("xvid.m4v", "xvid.sizes");
  const auto reference = fx::ReadAll("xvid.yuv");
  constexpr std::size_t kFrame = 352 * 288 * 3 / 2;
  Rig rig(InputType("XVID", 352, 288), CRendererFilter::Mode::kAccept, FourCCGuid("I420"));
  ASSERT_EQ(S_OK, rig.ConnectOutput());
  ASSERT_EQ(S_OK, rig.graph->Run());
  ASSERT_EQ(S_OK, rig.Feed(units));
  const auto frames = rig.renderer->Frames();
  ASSERT_EQ(reference.size() / kFrame, frames.size());
  for (std::size_t n = 0; n < frames.size(); ++n) {
    ASSERT_EQ(kFrame, frames[n].data.size());
    // MPEG-4 decoders may round differently, so the test sets a bound instead of asking for
    // equality; 45 dB over all three planes is a mean squared error of about 2.06.
    EXPECT_GE(Psnr(frames[n].data.data(), &reference[n * kFrame], kFrame), 45.0) << n;
  }
}

TEST(VideoFilter, OddSidesGetWholeChromaPlanes) {
  VX_NEED_ORACLE(fx::Exists("odd.h264"), "ffmpeg with libx264 for the fixtures");
  const auto units = fx::Units("odd.h264", "odd.sizes");
  const auto source = fx::ReadAll("odd.yuv");
  // The picture is 175 x 143, but rows are 176 bytes apart and the source file stores full 176 x
  // 144 pictures, so source and output offsets are computed separately.
  constexpr std::size_t W = 175, H = 143, kPitch = 176, kSource = 176 * 144 * 3 / 2;
  for (const Guid& subtype : {FourCCGuid("I420"), FourCCGuid("YV12"), MEDIASUBTYPE_RGB24, FourCCGuid("YUY2"),
                              MEDIASUBTYPE_RGB565}) {
    Rig rig(InputType("HISI", W, H), CRendererFilter::Mode::kAccept, subtype);
    ASSERT_EQ(S_OK, rig.ConnectOutput());
    ASSERT_EQ(S_OK, rig.graph->Run());
    ASSERT_EQ(S_OK, rig.Feed(units));
    const auto frames = rig.renderer->Frames();
    ASSERT_EQ(units.size(), frames.size());
    // H.264 codes whole 16 x 16 blocks, here 176 x 144; that padded size must not be taken for a
    // change of the picture size.
    EXPECT_EQ(0, rig.graph->CountEvents(EC_VIDEO_SIZE_CHANGED));
    // For the other formats only the frame count and the absence of a size event are checked; the
    // bytes are compared for I420 alone.
    if (!(subtype == FourCCGuid("I420"))) continue;
    for (std::size_t n = 0; n < frames.size(); ++n) {
      // Luma keeps its 143 rows, 176 * 143 = 25168 bytes, while chroma rounds up to 88 x 72, so
      // the frame takes 25168 + 12672 = 37840 bytes.
      ASSERT_EQ(kPitch * H + 2 * 88 * 72, frames[n].data.size());
      for (std::size_t y = 0; y < H; ++y)
        ASSERT_EQ(0, std::memcmp(&frames[n].data[y * kPitch], &source[n * kSource + y * 176], W)) << n << " " << y;
      const u8* u = &frames[n].data[kPitch * H];
      // The source's U plane follows 144 luma rows and the output's follows 143, so one shared
      // offset would be a row out.
      const u8* src_u = &source[n * kSource + 176 * 144];
      for (std::size_t y = 0; y < 72; ++y) ASSERT_EQ(0, std::memcmp(u + y * 88, src_u + y * 88, 88)) << n << " " << y;
    }
  }
}

}  // namespace
