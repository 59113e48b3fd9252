/*
 * Checks a WAVE reader and writer from both sides. Files it writes are taken apart by ChunkData's
 * own walk and read again by soxi and Python's wave module, while Chunk, Riff and Fmt build images
 * byte by byte, some with sizes that lie about their contents, for a table of reader results. The
 * other tests read back a coded format with extra bytes, try bad arguments and closed objects, and
 * open a sound that comes from a registered resource.
 */
#include "wave/wave_riff_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "vx/bytes.h"
#include "vx/resource.h"
#include "command_output.h"

namespace vx {
const ResourceTable& WaveTestResources();

namespace {

std::string BuildPath(const std::string& name) {
  const char* dir = std::getenv("VX_BINARY_DIR");
  return std::string(dir ? dir : ".") + "/" + name;
}

std::string RunCommand(const std::string& command) { return vx::testing::CommandValue(command); }

std::vector<u8> ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<u8>(std::istreambuf_iterator<char>(f), {});
}

// The offset of a top-level chunk's data inside the RIFF, found by walking the file as a
// reader nobody here wrote would: Python's chunk rules, done by hand.
std::size_t ChunkData(const std::vector<u8>& b, const char* id, u32* size) {
  // Starts at 12, past the RIFF id, its size and the form name, and goes on while a whole 8-byte
  // chunk header is left. Data can't start at offset 0, so 0 means not found.
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const u32 n = Le32(b.data() + at + 4);
    if (std::memcmp(&b[at], id, 4) == 0) {
      *size = n;
      return at + 8;
    }
    // An odd chunk is followed by one pad byte that its size leaves out: 21 bytes of data move the
    // walk on by 8 + 21 + 1 = 30.
    at += 8 + n + (n & 1);
  }
  return 0;
}

// Bytes 7, 38, 69 and so on, modulo 256. As 31 is odd, they repeat only after 256 bytes, so a lost
// or doubled piece shows when compared.
std::vector<u8> Pcm(std::size_t n) {
  std::vector<u8> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<u8>(i * 31 + 7);
  return v;
}

TEST(WaveRiffFile, WrittenFilesReadInSoxAndPython) {
  // The byte counts also name the files, so they must differ: Python reads all the files after the
  // loop. 0 gives an empty data chunk, 333 an odd one.
  struct Case {
    u32 rate;
    u16 channels, bits;
    u32 bytes;
  } cases[] = {{8000, 1, 16, 1000}, {8000, 1, 16, 0}, {16000, 2, 16, 40000}, {11025, 1, 8, 333}};
  std::string paths, python_expected;
  for (const Case& c : cases) {
    const std::string path = BuildPath("wave_written_" + std::to_string(c.bytes) + ".wav");
    const std::vector<u8> pcm = Pcm(c.bytes);
    {
      CWaveRiffFile wave;
      const WaveFormatEx format = PcmWaveFormat(c.rate, c.channels, c.bits);
      ASSERT_EQ(wave.Open(path.c_str(), &format, CWaveRiffFile::kWrite), kWaveOk);
      // In uneven pieces, as audio arrives.
      for (u32 at = 0; at < c.bytes;) {
        // Pieces of 1, 2, 4, 8 bytes and so on, as at runs 0, 1, 3, 7; of 1000 bytes the last
        // piece, at 511, is cut to 489. The added 1 keeps a piece from being empty, so the loop
        // ends.
        const u32 n = std::min<u32>(c.bytes - at, 1 + at % 700);
        u32 written = 0;
        ASSERT_EQ(wave.Write(n, pcm.data() + at, &written), kWaveOk);
        ASSERT_EQ(written, n);
        at += n;
      }
      EXPECT_EQ(wave.data_size(), c.bytes);
    }  // the destructor closes
    const std::vector<u8> file = ReadBytes(path);
    ASSERT_GE(file.size(), 12u);
    // The RIFF size leaves out its own id and size, 8 bytes, but counts everything behind them,
    // pad bytes included.
    EXPECT_EQ(Le32(file.data() + 4), file.size() - 8);
    u32 fmt_size = 0, fact_size = 0, data_size = 0;
    ASSERT_NE(ChunkData(file, "fmt ", &fmt_size), 0u);
    EXPECT_EQ(fmt_size, 16u);
    const std::size_t fact = ChunkData(file, "fact", &fact_size);
    ASSERT_NE(fact, 0u);
    EXPECT_EQ(fact_size, 4u);
    EXPECT_EQ(Le32(file.data() + fact), 0u);
    const std::size_t data = ChunkData(file, "data", &data_size);
    ASSERT_NE(data, 0u);
    EXPECT_EQ(data_size, c.bytes);
    EXPECT_EQ(std::vector<u8>(file.begin() + static_cast<long>(data),
                              file.begin() + static_cast<long>(data + data_size)),
              pcm);

    // A frame is one sample of each channel: 2 channels of 16 bits make 4 bytes, so 40000 bytes
    // are 10000 frames.
    const u32 frames = c.bytes / (c.channels * c.bits / 8);
    const std::string expected =
        std::to_string(c.rate) + " " + std::to_string(c.channels) + " " + std::to_string(frames);
    EXPECT_EQ(RunCommand("printf '%s %s %s' $(soxi -r " + path + ") $(soxi -c " + path +
                         ") $(soxi -s " + path + ") 2>/dev/null"),
              expected);
    paths += " " + path;
    python_expected += expected + "\n";
  }
  python_expected.pop_back();
  EXPECT_EQ(RunCommand(VX_PYTHON3 " -c \"import wave,sys\n"
                       "for p in sys.argv[1:]:\n"
                       "  w=wave.open(p); print(w.getframerate(), w.getnchannels(), w.getnframes())\" " +
                       paths),
            python_expected);
}

TEST(WaveRiffFile, ReadsBackWhatItWrote) {
  // A coded format: the whole 18-byte record and its extra bytes go to "fmt " (an odd 21 bytes,
  // padded), and the reader hands them back.
  const std::string path = BuildPath("wave_extra.wav");
  std::vector<u8> record(sizeof(WaveFormatEx) + 3);
  WaveFormatEx f = PcmWaveFormat(8000, 1, 16);
  f.format_tag = 100;
  // Tells the writer how many bytes follow the 18-byte structure, so both must lie in one block,
  // here of 21 bytes.
  f.extra_size = 3;
  std::memcpy(record.data(), &f, sizeof f);
  record[18] = 0xA1, record[19] = 0xB2, record[20] = 0xC3;
  const std::vector<u8> pcm = Pcm(777);  // odd: the data chunk is padded too
  {
    CWaveRiffFile wave;
    ASSERT_EQ(wave.Open(path.c_str(), reinterpret_cast<const WaveFormatEx*>(record.data()),
                        CWaveRiffFile::kWrite),
              kWaveOk);
    u32 written = 0;
    ASSERT_EQ(wave.Write(static_cast<u32>(pcm.size()), pcm.data(), &written), kWaveOk);
    wave.Close();
    wave.Close();
  }
  const std::vector<u8> file = ReadBytes(path);
  EXPECT_EQ(file.size() % 2, 0u);
  EXPECT_EQ(Le32(file.data() + 4), file.size() - 8);

  CWaveRiffFile wave;
  ASSERT_EQ(wave.Open(path.c_str(), nullptr, CWaveRiffFile::kRead), kWaveOk);
  EXPECT_EQ(wave.format_bytes(), record);
  EXPECT_EQ(wave.data_size(), pcm.size());
  std::vector<u8> got(1000);
  u32 read = 0;
  // Of 777 bytes, the first read takes 500, the second succeeds with the remaining 277 and a third
  // succeeds with 0. A caller thus knows the end by the count, not by the result.
  ASSERT_EQ(wave.Read(500, got.data(), &read), kWaveOk);
  EXPECT_EQ(read, 500u);
  ASSERT_EQ(wave.Read(500, got.data() + 500, &read), kWaveOk);
  EXPECT_EQ(read, 277u);
  got.resize(777);
  EXPECT_EQ(got, pcm);
  ASSERT_EQ(wave.Read(500, got.data(), &read), kWaveOk);
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(wave.Reset(), kWaveOk);
  ASSERT_EQ(wave.Read(10, got.data(), &read), kWaveOk);
  EXPECT_EQ(read, 10u);
  EXPECT_EQ(got[0], pcm[0]);
}

// A declared size replaces the true one in the header. Being 64 bits wide, it can hold 0xFFFFFFF8
// and still keep -1 for "use the true size". The pad byte follows the body's real length.
std::vector<u8> Chunk(const char* id, std::vector<u8> body, i64 declared = -1) {
  std::vector<u8> out(id, id + 4);
  const u32 n = declared < 0 ? static_cast<u32>(body.size()) : static_cast<u32>(declared);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<u8>(n >> (8 * i)));
  out.insert(out.end(), body.begin(), body.end());
  if (body.size() & 1) out.push_back(0);
  return out;
}

std::vector<u8> Riff(std::vector<std::vector<u8>> chunks, const char* form = "WAVE") {
  std::vector<u8> body(form, form + 4);
  for (auto& c : chunks) body.insert(body.end(), c.begin(), c.end());
  return Chunk("RIFF", body);
}

// Copies the first 16 bytes of the structure, so the extra-size field is missing unless
// extra_field is given. That number need not match extra: Fmt(100, 9, {7, 8}) claims 9 bytes and
// holds 2.
std::vector<u8> Fmt(u16 tag, int extra_field = -1, std::vector<u8> extra = {}) {
  WaveFormatEx f = PcmWaveFormat(8000, 1, 16);
  f.format_tag = tag;
  std::vector<u8> b(reinterpret_cast<u8*>(&f), reinterpret_cast<u8*>(&f) + 16);
  if (extra_field >= 0) {
    b.push_back(static_cast<u8>(extra_field));
    b.push_back(static_cast<u8>(extra_field >> 8));
  }
  b.insert(b.end(), extra.begin(), extra.end());
  return Chunk("fmt ", b);
}

TEST(WaveRiffFile, ReaderTable) {
  const std::vector<u8> data = Chunk("data", {1, 2, 3, 4});
  struct Case {
    const char* what;
    std::vector<u8> image;
    i32 result;
    u32 data_size;
    // A 16-byte fmt is handed out as an 18-byte record. Two extra bytes of a coded format make it
    // 20; for tag 1 they are dropped.
    u32 format_bytes;
  } cases[] = {
      {"plain", Riff({Fmt(1), data}), kWaveOk, 4, 18},
      {"other chunks first", Riff({Chunk("LIST", {9, 9, 9}), Fmt(1), Chunk("fact", {0, 0, 0, 0}), data}),
       kWaveOk, 4, 18},
      {"data before fmt", Riff({data, Fmt(1)}), kWaveOk, 4, 18},
      {"coded, two extra bytes", Riff({Fmt(100, 2, {7, 8}), data}), kWaveOk, 4, 20},
      {"coded without extra field", Riff({Fmt(100), data}), kWaveOk, 4, 18},
      {"PCM ignores an extra field", Riff({Fmt(1, 5, {1, 2, 3, 4, 5}), data}), kWaveOk, 4, 18},
      {"extra past the chunk", Riff({Fmt(100, 9, {7, 8}), data}), kWaveFail, 0, 0},
      {"extra field past the file", Chunk("RIFF", {'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 40, 0, 0, 0, 1}),
       kWaveFail, 0, 0},
      {"fmt of 14", Riff({Chunk("fmt ", std::vector<u8>(14, 1)), data}), kWaveFail, 0, 0},
      {"no fmt", Riff({data}), kWaveFail, 0, 0},
      {"no data", Riff({Fmt(1)}), kWaveFail, 0, 0},
      {"not WAVE", Riff({Fmt(1), data}, "AVI "), kWaveFail, 0, 0},
      {"not RIFF", std::vector<u8>{'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}, kWaveFail, 0, 0},
      {"empty", {}, kWaveFail, 0, 0},
      {"data cut off", Riff({Fmt(1), Chunk("data", {1, 2, 3, 4}, 1000)}), kWaveOk, 4, 18},
      {"chunk size wraps", Riff({Chunk("LIST", {}, 0xFFFFFFF8), Fmt(1), data}), kWaveFail, 0, 0},
  };
  // In the wrapping case 8 + 0xFFFFFFF8 is 2^32, so a 32-bit offset would come back to the same
  // chunk for good; the reader must refuse it. In the cut-off case 1000 bytes are declared but 4
  // are there, and data_size must say 4.
  for (const Case& c : cases) {
    CWaveRiffFile wave;
    EXPECT_EQ(wave.OpenMemory(c.image), c.result) << c.what;
    // A refused image must leave the object closed with both sizes 0, not half filled.
    EXPECT_EQ(wave.IsOpen(), c.result == kWaveOk) << c.what;
    EXPECT_EQ(wave.data_size(), c.data_size) << c.what;
    EXPECT_EQ(wave.format_bytes().size(), c.format_bytes) << c.what;
    if (c.result == kWaveOk) {
      std::vector<u8> out(8);
      u32 read = 0;
      ASSERT_EQ(wave.Read(8, out.data(), &read), kWaveOk);
      EXPECT_EQ(std::vector<u8>(out.begin(), out.begin() + read), (std::vector<u8>{1, 2, 3, 4}))
          << c.what;
    }
  }
}

TEST(WaveRiffFile, ArgumentsAndStates) {
  CWaveRiffFile wave;
  u8 byte = 0;
  u32 count = 0;
  EXPECT_EQ(wave.Write(1, &byte, &count), kWaveNotInitialized);
  EXPECT_EQ(wave.Read(1, &byte, &count), kWaveNotInitialized);
  EXPECT_EQ(wave.Open(nullptr, nullptr, CWaveRiffFile::kRead), kWaveInvalidArg);
  const WaveFormatEx f = PcmWaveFormat(8000, 1, 16);
  // These opens fail on the same object, which must still be usable for the successful open below.
  EXPECT_EQ(wave.Open(BuildPath("no/such/folder/x.wav").c_str(), &f, CWaveRiffFile::kWrite),
            kWaveFail);
  EXPECT_EQ(wave.Open("no such file or resource", nullptr, CWaveRiffFile::kRead), kWaveFail);
  const std::string path = BuildPath("wave_args.wav");
  ASSERT_EQ(wave.Open(path.c_str(), &f, CWaveRiffFile::kWrite), kWaveOk);
  EXPECT_EQ(wave.Write(1, nullptr, &count), kWaveInvalidArg);
  EXPECT_EQ(wave.Write(1, &byte, nullptr), kWaveInvalidArg);
  wave.Close();
  EXPECT_EQ(wave.Write(1, &byte, &count), kWaveNotInitialized);
}

TEST(WaveRiffFile, FallsBackToABuiltInResource) {
  RegisterResources(WaveTestResources());
  const std::vector<u8> file = ReadBytes(VX_WAVE_FIXTURES "/chime.wav");
  // 44 bytes of headers and 320 of samples; the check also keeps begin() + 44 below inside the
  // file.
  ASSERT_EQ(file.size(), 364u);
  CWaveRiffFile wave;
  ASSERT_EQ(wave.Open("Chime", nullptr, CWaveRiffFile::kRead), kWaveOk);  // type "WAV"
  ASSERT_NE(wave.format(), nullptr);
  EXPECT_EQ(wave.format()->samples_per_sec, 8000u);
  EXPECT_EQ(wave.format()->bits_per_sample, 16u);
  EXPECT_EQ(wave.data_size(), 320u);
  std::vector<u8> pcm(400);
  u32 read = 0;
  ASSERT_EQ(wave.Read(400, pcm.data(), &read), kWaveOk);
  ASSERT_EQ(read, 320u);
  EXPECT_EQ(std::vector<u8>(pcm.begin(), pcm.begin() + 320),
            std::vector<u8>(file.begin() + 44, file.end()));
  UnregisterResources(WaveTestResources());
  EXPECT_EQ(wave.Open("Chime", nullptr, CWaveRiffFile::kRead), kWaveFail);
}

}  // namespace
}  // namespace vx
