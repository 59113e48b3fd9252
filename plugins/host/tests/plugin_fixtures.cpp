/*
 * Helpers that prepare test clips, run command-line tools and turn their output into values tests
 * can compare. Much of it rests on two functions: Run, which captures what a shell command prints,
 * and Dir, which has the fixture script run once and gives the folder that Path, and through it
 * the file readers, build on. The rest cuts streams into units, measures picture and sound
 * differences, and feeds units and audio to the .asf writer.
 */
#include "plugin_fixtures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "audio/audio_codec.h"
#include "build_top.h"
#include "vx/fourcc.h"
#include "files/media_file.h"
#include "files/media_file_factory.h"

namespace plugin_fixtures {

std::string Run(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    if (status) *status = -1;
    return out;
  }
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int rc = pclose(pipe);
  // This is pclose's wait status, not the bare exit code: on Linux an exit code of 1 arrives as
  // 256. Compare it with zero only.
  if (status) *status = rc;
  return out;
}

const std::string& Dir() {
  // The static runs the script at most once per process; a failure is remembered too, not tried
  // again.
  static const std::string dir = [] {
    // The build names them relative to its top; absolute here, for the tools the tests start.
    const std::string folder = vx::testing::FromBuildTop(VX_PLUGIN_FIXTURE_DIR);
    int status = 0;
    // The script's output goes to stderr, where it shows in the test log instead of being
    // swallowed by Run.
    Run("'" + vx::testing::FromBuildTop(VX_PLUGIN_FIXTURE_SCRIPT) + "' '" + folder + "' '" +
            vx::testing::FromBuildTop(VX_SOURCE_ROOT) + "' 1>&2",
        &status);
    return status == 0 ? folder : std::string();
  }();
  return dir;
}

std::string Path(const std::string& name) { return Dir() + "/" + name; }

bool Exists(const std::string& name) {
  struct stat st{};
  // With an empty Dir(), Path would name a file in the root directory, so that case is ruled out
  // first.
  return !Dir().empty() && stat(Path(name).c_str(), &st) == 0;
}

std::vector<vx::u8> ReadAll(const std::string& name) {
  std::ifstream file(Path(name), std::ios::binary);
  return std::vector<vx::u8>(std::istreambuf_iterator<char>(file), {});
}

std::vector<std::vector<vx::u8>> Units(const std::string& stream, const std::string& sizes) {
  const std::vector<vx::u8> data = ReadAll(stream);
  std::ifstream list(Path(sizes));
  std::vector<std::vector<vx::u8>> units;
  std::size_t at = 0, size = 0;
  // Sizes 5 and 3 cut an 8-byte stream into bytes 0-4 and 5-7. A size reaching past the end stops
  // the loop, and bytes the list does not cover are left out.
  while (list >> size && at + size <= data.size()) {
    units.emplace_back(data.begin() + at, data.begin() + at + size);
    at += size;
  }
  return units;
}

std::vector<std::string> FrameHashes(const std::string& text) {
  std::vector<std::string> hashes;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    // The hash is the last column, so "0, 0, 0, 1, 608256, ab12" gives "ab12" once the leading
    // space is erased.
    const auto comma = line.rfind(',');
    if (comma == std::string::npos) continue;
    std::string hash = line.substr(comma + 1);
    hash.erase(0, hash.find_first_not_of(' '));
    hashes.push_back(hash);
  }
  return hashes;
}

RgbDistance CompareBgr(const vx::u8* ours, const vx::u8* theirs, std::size_t pixels, int bytes_per_pixel) {
  RgbDistance d;
  for (std::size_t i = 0; i < pixels; ++i) {
    int worst = 0;
    for (int k = 0; k < 3; ++k)
      worst = std::max(worst, std::abs(int(ours[i * bytes_per_pixel + k]) - int(theirs[i * bytes_per_pixel + k])));
    // A pixel counts once by its worst channel: differences of 1, 3 and 4 make worst 4 and add one
    // to over_two.
    d.worst = std::max(d.worst, worst);
    d.over_two += worst > 2;
  }
  return d;
}

bool HaveTool(const char* tool) {
  int status = 0;
  Run(std::string("command -v ") + tool + " >/dev/null 2>&1", &status);
  return status == 0;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) lines.push_back(line);
  return lines;
}

std::vector<std::string> Needed(const std::string& module) {
  return Lines(Run("readelf -d '" + module + "' | sed -n 's/.*Shared library: \\[\\(.*\\)\\]/\\1/p'"));
}

std::vector<std::string> Exports(const std::string& module) {
  return Lines(Run("nm -D --defined-only '" + module + "' | awk '{print $3}' | sort"));
}

std::string UseTempRegistry(const std::string& stem) {
  std::string path = "/tmp/" + stem + "_XXXXXX";
  // mkstemp writes the chosen name over the X's in path and creates the file; only the name is
  // needed, so the descriptor is closed.
  const int fd = mkstemp(path.data());
  if (fd < 0) return {};
  close(fd);
  setenv("VX_PLUGIN_REGISTRY", path.c_str(), 1);
  return path;
}

std::string RegistryDump(const std::string& registry) {
  // The script stands inside double quotes in the shell command, so it may hold no double quote
  // itself. Interpolation is off to keep a % in a value literal, and configparser gives the keys
  // in lower case.
  const std::string script =
      "import configparser,sys\n"
      "c=configparser.ConfigParser(interpolation=None); c.read(sys.argv[1])\n"
      "for s in c.sections():\n"
      "  print(s, '|'.join('%s=%s' % kv for kv in c.items(s)))\n";
  return Run("python3 -c \"" + script + "\" '" + registry + "'");
}

bool AnyStartsWith(const std::vector<std::string>& names, const std::string& prefix) {
  for (const std::string& n : names)
    if (n.rfind(prefix, 0) == 0) return true;
  return false;
}

std::vector<vx::u8> G726Frames(const std::vector<vx::u8>& pcm) {
  std::unique_ptr<vx::CAudioCodec> codec(vx::NewG726Codec());
  std::vector<vx::u8> frames;
  // Pieces within the coder's carry.
  for (std::size_t at = 0; codec && at < pcm.size(); at += 3200) {
    const vx::u8* out = nullptr;
    vx::i32 length = 0;
    const std::size_t n = std::min<std::size_t>(3200, pcm.size() - at);
    if (codec->Encode(pcm.data() + at, vx::i32(n), &out, &length) != 0) return {};
    frames.insert(frames.end(), out, out + length);
  }
  return frames;
}

std::vector<vx::u8> StripVoiceHeads(const std::vector<vx::u8>& frames) {
  std::vector<vx::u8> payload;
  for (std::size_t at = 0; at + 4 <= frames.size();) {
    // Bytes 2 and 3 of the head hold the payload's length in 16-bit words, low byte first: 0x14
    // 0x00 is 20 words, 40 bytes, so the next head is 44 bytes on. A frame cut short at the end is
    // dropped.
    const std::size_t bytes = std::size_t(frames[at + 2] | frames[at + 3] << 8) * 2;
    if (at + 4 + bytes > frames.size()) break;
    payload.insert(payload.end(), frames.begin() + long(at + 4), frames.begin() + long(at + 4 + bytes));
    at += 4 + bytes;
  }
  return payload;
}

double SnrDb(const std::vector<vx::u8>& ref, const std::vector<vx::u8>& test) {
  double signal = 0, noise = 0;
  for (std::size_t i = 0; i + 1 < std::min(ref.size(), test.size()); i += 2) {
    const double a = vx::i16(ref[i] | ref[i + 1] << 8), b = vx::i16(test[i] | test[i + 1] << 8);
    signal += a * a;
    noise += (a - b) * (a - b);
  }
  // Equal sound would divide by zero, so 200 stands for it, also when there is nothing to compare.
  // A sample of 1000 against 990 gives 1000000 / 100, which is 40 dB.
  return noise == 0 ? 200.0 : 10 * std::log10(signal / noise);
}

std::vector<vx::u8> AmrFrames(const std::string& name) {
  std::vector<vx::u8> file = ReadAll(name);
  if (file.size() < 6 || std::memcmp(file.data(), "#!AMR\n", 6) != 0) return {};
  return std::vector<vx::u8>(file.begin() + 6, file.end());
}

namespace {

// Looks through the whole unit for an H.264 IDR slice, NAL type 5, since parameter sets may come
// before it. The type is the low five bits after the start code: 0x65 gives 5, 0x41 gives 1.
bool IsKeyUnit(const std::vector<vx::u8>& unit, vx::u32 fourcc) {
  if (fourcc != vx::MakeFourCC('H', 'I', 'S', 'I') && fourcc != vx::MakeFourCC('h', 'i', 's', 'i'))
    return unit.size() > 4;  // MPEG-4: each clip's units are marked key alike
  for (std::size_t i = 0; i + 3 < unit.size(); ++i)
    if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1 && (unit[i + 3] & 0x1F) == 5) return true;
  return false;
}

}  // namespace

std::string WriteAsf(const std::string& path, const AsfClip& clip) {
  std::unique_ptr<vx::CMediaFile> writer(vx::CreateMediaFile(vx::MediaFileKind::kAsf, nullptr));
  vx::AvFormat format{};
  format.video_fourcc = clip.fourcc;
  format.width = clip.width;
  format.height = clip.height;
  format.frame_rate = 25;
  format.audio_format = clip.audio_tag;
  format.audio_channels = clip.audio_tag ? 1 : 0;
  format.audio_sample_rate = clip.audio_tag ? 8000 : 0;
  char name[vx::kMediaNameSize] = {};
  if (!writer || writer->SetStreams(&format) != 0 || writer->OpenWrite(1, path.c_str(), name) != 0) return "";
  vx::u32 timestamp = 1000;
  std::size_t audio_at = 0;
  for (const auto& unit : Units(clip.stream, clip.sizes)) {
    // The inner min keeps the unsigned subtraction from wrapping. With 100 bytes of audio and
    // pieces of 40, the frames get 40, 40, 20 and then none, with a null pointer.
    const std::size_t piece = std::min(clip.audio_piece, clip.audio.size() - std::min(audio_at, clip.audio.size()));
    const vx::u8* audio = piece ? clip.audio.data() + audio_at : nullptr;
    if (writer->WriteFrame(unit.data(), vx::u32(unit.size()), audio, vx::u32(piece), timestamp,
                           IsKeyUnit(unit, clip.fourcc), clip.width, clip.height) != 0)
      return "";
    audio_at += piece;
    // Milliseconds: 40 a frame matches the 25 frames a second set in the format.
    timestamp += 40;
  }
  // The name counts only once CloseWrite has succeeded.
  return writer->CloseWrite() == 0 ? name : "";
}

}  // namespace plugin_fixtures
