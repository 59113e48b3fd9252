// vexa-plugin-host: decodes the video of a recording (.asf or .vxr) through one of the video
// plug-ins, as the host software would drive it, into raw frames.
//
//   vexa-plugin-host (--filter MODULE | --codec MODULE) [--format I420|YV12|YUY2|RGB24|RGB32]
//                    INPUT OUTPUT
//
// --filter registers the module's filter (into VX_PLUGIN_REGISTRY, or a temporary registry)
// and builds source -> chosen decoder -> renderer by subtype and merit; --codec opens the
// module's 'vidc' driver for the recording's FourCC. Prints the number of frames written.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "files/media_file.h"
#include "files/media_file_factory.h"
#include "host/graph.h"
#include "host/icm_caller.h"
#include "plugin_core/codecs.h"

namespace {

using namespace shim;
using plugin_core::OutputKind;

// One row serves both paths: the filter path matches the renderer by subtype, while the codec path
// fills a bitmap header from compression and bits, and sizes its buffer by kind. RGB24 and RGB32
// share BI_RGB, so there the bit count is what tells them apart.
struct Format {
  const char* name;
  Guid subtype;
  u32 compression;
  u16 bits;
  OutputKind kind;
};
const Format kFormats[] = {
    {"I420", FourCCGuid("I420"), vx::MakeFourCC('I', '4', '2', '0'), 12, OutputKind::kI420},
    {"YV12", FourCCGuid("YV12"), vx::MakeFourCC('Y', 'V', '1', '2'), 12, OutputKind::kYv12},
    {"YUY2", FourCCGuid("YUY2"), vx::MakeFourCC('Y', 'U', 'Y', '2'), 16, OutputKind::kYuy2},
    {"RGB24", MEDIASUBTYPE_RGB24, BI_RGB, 24, OutputKind::kRgb24},
    {"RGB32", MEDIASUBTYPE_RGB32, BI_RGB, 32, OutputKind::kRgb32},
};

int Usage() {
  std::fprintf(stderr,
               "usage: vexa-plugin-host (--filter MODULE | --codec MODULE) [--format I420|YV12|YUY2|RGB24|RGB32] "
               "INPUT OUTPUT\n");
  return 2;
}

// The recording, frame by frame.
class Recording {
 public:
  // Succeeds only when the file opens, its format can be read, it names a video FourCC and its
  // sides pass ValidSides. The run functions compute headers and buffer sizes from these sides
  // without testing them again, so Open must succeed before format() or Next() is used.
  bool Open(const char* name) {
    file_.reset(vx::CreateMediaFile(vx::MediaFileKindForName(name), nullptr));
    if (!file_ || file_->Open(&name, 1) != 0 || file_->GetAvFormat(&format_) != 0) return false;
    return format_.video_fourcc != 0 && plugin_core::ValidSides(format_.width, format_.height);
  }
  const vx::AvFormat& format() const { return format_; }
  // The next frame with video, or null at the end.
  const vx::FrameBlock* Next() {
    // Blocks without video, or whose stated length exceeds their capacity, are passed over and
    // reading goes on. A failed read ends the loop just as the end of the recording does.
    vx::FrameBlock* block = nullptr;
    while (file_->ReadNextFrame(&block) == 0 && block)
      if (block->head.video_length > 0 && u32(block->head.video_length) <= block->capacity) return block;
    return nullptr;
  }

 private:
  std::unique_ptr<vx::CMediaFile> file_;
  vx::AvFormat format_{};
};

// Drives the driver in a fixed order: load, open for the FourCC, query, begin, one Decompress for
// each frame, end. The result is the process's exit status, and the frame count is printed only
// when every frame decoded.
int RunCodec(const std::string& module, const Format& format, Recording& in, FILE* out) {
  host::IcmDriver driver(module);
  if (!driver.loaded()) {
    std::fprintf(stderr, "cannot load %s\n", module.c_str());
    return 1;
  }
  const vx::AvFormat& av = in.format();
  host::IcmCodec codec(driver, ICTYPE_VIDEO, av.video_fourcc);
  if (!codec.open()) {
    std::fprintf(stderr, "the driver refused to open\n");
    return 1;
  }
  // The image size is left at zero here, since it differs from frame to frame and is set in the
  // loop.
  BITMAPINFOHEADER src{40, i32(av.width), i32(av.height), 1, 0, av.video_fourcc};
  // Top-down RGB, as the YUV kinds are written.
  BITMAPINFOHEADER dst{40, i32(av.width), plugin_core::IsRgb(format.kind) ? -i32(av.height) : i32(av.height), 1,
                       format.bits, format.compression};
  if (codec.DecompressQuery(&src, &dst) != ICERR_OK || codec.DecompressBegin(&src, &dst) != ICERR_OK) {
    std::fprintf(stderr, "the driver refused the formats\n");
    return 1;
  }
  // RGB rows are padded to a multiple of four bytes, as bitmaps require: 350 pixels at 24 bits are
  // 8400 bits, (8400 + 31) / 32 gives 263 words, so the pitch is 1052 bytes for 1050 bytes of
  // pixels. The other kinds take their smallest pitch.
  const i32 pitch = plugin_core::IsRgb(format.kind) ? ((format.bits * i32(av.width) + 31) / 32) * 4
                                                    : plugin_core::MinimumPitch(format.kind, i32(av.width));
  std::vector<u8> picture(plugin_core::OutputBytes(format.kind, i32(av.width), i32(av.height), pitch));
  long frames = 0;
  while (const vx::FrameBlock* block = in.Next()) {
    // Decompress is given no input length of its own, so the header has to carry this frame's
    // length before the call.
    src.biSizeImage = u32(block->head.video_length);
    const LRESULT r = codec.Decompress(&src, block->data, &dst, picture.data());
    if (r != ICERR_OK) {
      std::fprintf(stderr, "frame %ld: ICERR %ld\n", frames, long(r));
      return 1;
    }
    std::fwrite(picture.data(), 1, picture.size(), out);
    ++frames;
  }
  codec.DecompressEnd();
  std::printf("%ld\n", frames);
  return 0;
}

// Registers the module, lets BuildDecoderGraph find the decoder through that registry, then pushes
// the frames through the running graph one at a time. Result stays 1 until the whole recording has
// passed, so any earlier way out reports failure.
int RunFilter(const std::string& module_path, const Format& format, Recording& in, FILE* out) {
  std::string registry = RegistryPath();
  char temp[] = "/tmp/vexa-plugin-host-XXXXXX";
  if (registry.empty()) {
    // mkstemp rewrites the X's in temp and creates the file, which reserves the name; the
    // descriptor itself isn't needed. The variable must be set before Register, so that the
    // module's registration and the graph's lookup use the same registry.
    const int fd = mkstemp(temp);
    if (fd < 0) return 1;
    close(fd);
    registry = temp;
    setenv("VX_PLUGIN_REGISTRY", temp, 1);
  }
  // The inner scope destroys the module and the graph objects before the temporary registry is
  // removed.
  int result = 1;
  {
    host::FilterModule module(module_path);
    if (!module.loaded() || module.Register() != S_OK) {
      std::fprintf(stderr, "cannot load or register %s\n", module_path.c_str());
    } else {
      const vx::AvFormat& av = in.format();
      CMediaType type;
      type.majortype = MEDIATYPE_Video;
      type.subtype = FourCCGuid(av.video_fourcc);
      type.formattype = FORMAT_VideoInfo;
      type.AllocFormat(sizeof(VIDEOINFOHEADER));
      auto* v = reinterpret_cast<VIDEOINFOHEADER*>(type.pbFormat);
      // Converts frames per second into 100-nanosecond units: 25 frames give 400000. A rate of
      // zero leaves the duration at zero instead of dividing by it.
      v->AvgTimePerFrame = av.frame_rate ? 10000000 / av.frame_rate : 0;
      v->bmiHeader = {40, i32(av.width), i32(av.height), 1, 0, av.video_fourcc};
      ComPtr<host::CGraph> graph(new host::CGraph);
      ComPtr<host::CSourceFilter> source(new host::CSourceFilter(type, Guid{0x56780300, 0, 0, {}}));
      ComPtr<host::CRendererFilter> renderer(
          new host::CRendererFilter(host::CRendererFilter::Mode::kAccept, format.subtype, FORMAT_VideoInfo));
      std::optional<host::FilterModule> decoder_module;
      IBaseFilter* decoder = nullptr;
      HRESULT hr = host::BuildDecoderGraph(*graph.get(), registry, source.get(), renderer.get(), decoder_module, &decoder);
      // The decoder pointer comes with a reference that isn't needed here, so it is given back at
      // once, also when building failed after setting it.
      if (decoder) decoder->Release();
      if (Succeeded(hr)) hr = graph->Run();
      long frames = 0;
      while (Succeeded(hr)) {
        const vx::FrameBlock* block = in.Next();
        if (!block) break;
        host::CSourceFilter::Sample s{block->data, std::size_t(block->head.video_length)};
        // Timestamps are scaled by 10000 from milliseconds to 100-nanosecond units, so 40 becomes
        // 400000.
        s.start = REFERENCE_TIME(block->head.timestamp) * 10000;
        s.sync = block->head.key_frame != 0;
        hr = source->Deliver(s);
        // Drained after each delivery, because one sample may yield no picture or several; the
        // count is of pictures written, not of samples sent.
        for (const auto& frame : renderer->TakeFrames()) {
          std::fwrite(frame.data.data(), 1, frame.data.size(), out);
          ++frames;
        }
      }
      if (Failed(hr)) {
        std::fprintf(stderr, "the graph failed: 0x%08X\n", unsigned(hr));
      } else {
        std::printf("%ld\n", frames);
        result = 0;
      }
      // Clearing comes while decoder_module still holds its module: it was declared after the
      // graph, so it is destroyed before it.
      graph->Clear();
      module.Unregister();
    }
  }
  if (registry == temp) unlink(temp);
  return result;
}

}  // namespace

// Options come as name and value pairs, followed by exactly two file names. Usage errors return 2
// and failures of the work return 1.
int main(int argc, char** argv) {
  std::string filter, codec;
  const Format* format = &kFormats[0];
  int i = 1;
  // Requiring i + 1 < argc guarantees a value behind each option. A trailing option without one
  // ends the loop and is turned down by the argument count below.
  for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
    if (!std::strcmp(argv[i], "--filter")) {
      filter = argv[i + 1];
    } else if (!std::strcmp(argv[i], "--codec")) {
      codec = argv[i + 1];
    } else if (!std::strcmp(argv[i], "--format")) {
      // Null marks an unknown name, so a misspelt format isn't replaced by the I420 default.
      format = nullptr;
      for (const Format& f : kFormats)
        if (!std::strcmp(f.name, argv[i + 1])) format = &f;
      if (!format) return Usage();
    } else {
      return Usage();
    }
  }
  // The two emptiness tests are equal when both modules were given or neither was; exactly one is
  // required.
  if (argc - i != 2 || filter.empty() == codec.empty()) return Usage();
  Recording recording;
  if (!recording.Open(argv[i])) {
    std::fprintf(stderr, "cannot read the video of %s\n", argv[i]);
    return 1;
  }
  // The output is opened only after the input proved readable, since "wb" would empty an existing
  // file.
  FILE* out = std::fopen(argv[i + 1], "wb");
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", argv[i + 1]);
    return 1;
  }
  const int result = codec.empty() ? RunFilter(filter, *format, recording, out) : RunCodec(codec, *format, recording, out);
  // Buffered bytes may reach the disk only at this point, so a failed close overrides a successful
  // run.
  if (std::fclose(out) != 0) return 1;
  return result;
}
