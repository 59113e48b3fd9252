// The audio codec driver as ACM software drives it, through the harness's manager: its
// messages, details, formats, suggestions and streams, and its PCM checked against ffmpeg's.
#include <gtest/gtest.h>

#include <cstring>

#include "host/acm_caller.h"
#include "oracle_tool.h"
#include "shim/registry.h"
#include "plugin_fixtures.h"
#include "recording_window.h"
#include "vx/window_host.h"

namespace {

using namespace shim;
using host::AcmDriver;
using host::AcmStream;
using host::IcmDriver;
namespace fx = plugin_fixtures;

// A wave format with room for a codec format's two extra bytes.
struct Wave {
  WAVEFORMATEX w{};
  u8 extra[2] = {0, 0};
};

// Stands for "work out the byte rate"; a real 0 stays usable for the rows that need a zero byte
// rate.
constexpr u32 kPcmRate = ~0u;

// Fills the record as for PCM unless avg is given: 8000 Hz mono at 16 bits gets 16000 bytes/s and
// a block of 2. The extra bytes stay zero and cbSize is 0, also for codec tags.
Wave Format(u16 tag, u16 channels, u32 rate, u16 bits, u32 avg = kPcmRate) {
  Wave f;
  f.w = {tag, channels, rate, avg == kPcmRate ? rate * channels * bits / 8 : avg, u16(channels * bits / 8), bits, 0};
  return f;
}

std::string Text(const char16_t* t) { return Utf16ToUtf8(t); }

// The fixture is built anew for each test, so no test depends on driver instances another one
// opened.
struct Driver : testing::Test {
  IcmDriver module{VX_AUDIO_CODEC_PATH};
};

TEST(AudioCodecModule, ExportsDriverProcAloneAndLinksNoVideoLibrary) {
  // The whole list is compared, so one more exported symbol fails the test as surely as a missing
  // DriverProc.
  EXPECT_EQ(std::vector<std::string>{"DriverProc"}, fx::Exports(VX_AUDIO_CODEC_PATH));
  const auto needed = fx::Needed(VX_AUDIO_CODEC_PATH);
  EXPECT_TRUE(fx::AnyStartsWith(needed, "libspandsp"));
  // The names are matched by their beginning, so the version endings of the libraries do not
  // matter.
  for (const char* other : {"libavcodec", "libavutil", "libxvidcore", "libturbojpeg", "libjpeg", "libmad", "libSDL2"})
    EXPECT_FALSE(fx::AnyStartsWith(needed, other)) << other;
}

// The box goes to the process's window host with its owner; the host here notes it and answers.
TEST_F(Driver, AboutShowsItsBoxOverTheOwnerThroughTheWindowHost) {
  AcmDriver driver(module);
  ASSERT_TRUE(driver.open());
  struct Box {
    vx::WindowId owner;
    std::u16string text, caption;
    u32 type;
  };
  std::vector<Box> boxes;
  vx::WindowHost host;
  host.message_box = [&](vx::WindowId owner, const std::u16string& text, const std::u16string& caption, u32 type) {
    boxes.push_back({owner, text, caption, type});
    return 1;
  };
  vx::SetWindowHost(host);
  // Keeps the id beyond the window's life, to send it again once the window is gone.
  vx::WindowId closed = 0;
  {
    vx::testing::RecordingWindow owner;
    closed = owner.id();
    EXPECT_EQ(0, driver.Send(ACMDM_DRIVER_ABOUT, ACMDM_ABOUT_QUERY, 0)) << "a box exists";
    EXPECT_TRUE(boxes.empty()) << "the question shows none";
    EXPECT_EQ(0, driver.Send(ACMDM_DRIVER_ABOUT, LPARAM(owner.id()), 0));
  }
  EXPECT_EQ(0, driver.Send(ACMDM_DRIVER_ABOUT, LPARAM(closed), 0)) << "an owner gone: no box, still 0";
  // The host's function refers to the local boxes, so it is taken out before the assertion below,
  // which may leave the test early.
  vx::SetWindowHost({});
  // Three messages went out, but just the one with a live owner may add a box. The live and the
  // late message carry the same id, so it is this count that tells them apart.
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ(closed, boxes[0].owner);
  EXPECT_EQ(u"Very special audio codec", boxes[0].text);
  EXPECT_EQ(u"About", boxes[0].caption);
  EXPECT_EQ(0u, boxes[0].type) << "MB_OK";
}

// Covers the messages with fixed answers, then opening and closing without the harness's driver
// object, then the driver's details in a full and a shortened record.
TEST_F(Driver, AnswersItsMessageTable) {
  ASSERT_TRUE(module.loaded());
  AcmDriver driver(module);
  ASSERT_TRUE(driver.open());
  EXPECT_EQ(0u, driver.open_desc().dwError);
  struct Row {
    u32 message;
    LPARAM p1;
    LRESULT answer;
  };
  const Row rows[] = {
      {DRV_LOAD, 0, 1}, {DRV_ENABLE, 0, 1}, {DRV_DISABLE, 0, 1}, {DRV_FREE, 0, 1}, {DRV_CONFIGURE, 0, 1},
      {DRV_INSTALL, 0, 1}, {DRV_REMOVE, 0, 1}, {DRV_EXITSESSION, 0, 1}, {DRV_POWER, 0, 1},
      {DRV_QUERYCONFIGURE, 0, 0}, {ACMDM_DRIVER_ABOUT, ACMDM_ABOUT_QUERY, 0},
      // No window layer in this process, and an id that is no window: no box, still 0.
      {ACMDM_DRIVER_ABOUT, 0, 0}, {ACMDM_DRIVER_ABOUT, 0x1234, 0},
      {ACMDM_STREAM_PREPARE, 0, MMSYSERR_NOTSUPPORTED}, {ACMDM_STREAM_UNPREPARE, 0, MMSYSERR_NOTSUPPORTED},
      {ACMDM_FILTERTAG_DETAILS, 0, MMSYSERR_NOTSUPPORTED}, {DRV_USER + 1, 0, MMSYSERR_NOTSUPPORTED},
      {ACMDM_STREAM_CONVERT, 0, MMSYSERR_INVALHANDLE}, {ACMDM_STREAM_SIZE, 0, MMSYSERR_INVALHANDLE},
  };
  // The second parameter is 0 throughout. The stream messages have a null first parameter too, so
  // they must be answered before any stream is touched.
  for (const Row& r : rows) EXPECT_EQ(r.answer, driver.Send(r.message, r.p1, 0)) << std::hex << r.message;
  // Only 'audc' opens.
  ACMDRVOPENDESC other{sizeof other, vx::MakeFourCC('v', 'i', 'd', 'c')};
  EXPECT_EQ(0, module.Send(0, DRV_OPEN, 0, reinterpret_cast<LPARAM>(&other)));
  // No descriptor at all still opens an instance, and the answer is the id that DRV_CLOSE takes.
  const LRESULT bare = module.Send(0, DRV_OPEN, 0, 0);
  EXPECT_NE(0, bare);
  EXPECT_EQ(1, module.Send(std::uintptr_t(bare), DRV_CLOSE, 0, 0));
  EXPECT_EQ(0, module.Send(std::uintptr_t(bare), DRV_CLOSE, 0, 0)) << "closed twice";

  ACMDRIVERDETAILS d{};
  d.cbStruct = sizeof d;
  ASSERT_EQ(0, driver.DriverDetails(&d));
  EXPECT_EQ(1800u, d.cbStruct);
  EXPECT_EQ(ACMDRIVERDETAILS_FCCTYPE_AUDIOCODEC, d.fccType);
  EXPECT_EQ(0u, d.fccComp);
  EXPECT_EQ(159, d.wMid);
  EXPECT_EQ(7, d.wPid);
  EXPECT_EQ(0x03320000u, d.vdwACM);
  EXPECT_EQ(0x01000000u, d.vdwDriver);
  EXPECT_EQ(1u, d.fdwSupport);
  EXPECT_EQ(3u, d.cFormatTags);
  EXPECT_EQ(0u, d.cFilterTags);
  EXPECT_EQ(0u, d.hicon);
  EXPECT_EQ("G7xx audio codec", Text(d.szShortName));
  EXPECT_EQ("Very special audio codec", Text(d.szLongName));
  EXPECT_EQ("", Text(d.szFeatures));
  // A shorter record is filled up to its size only.
  std::vector<u8> short_record(sizeof d, 0xAB);
  // The record claims 40 bytes inside a full-sized buffer of 0xAB, so a write past the claimed
  // size would show at byte 40 or at the end.
  const u32 forty = 40;
  std::memcpy(short_record.data(), &forty, 4);
  ASSERT_EQ(0, driver.DriverDetails(reinterpret_cast<ACMDRIVERDETAILS*>(short_record.data())));
  EXPECT_EQ(40u, reinterpret_cast<ACMDRIVERDETAILS*>(short_record.data())->cbStruct);
  EXPECT_EQ(0xAB, short_record[40]);
  EXPECT_EQ(0xAB, short_record.back());
}

TEST_F(Driver, TellsItsFormatTagsAndFormats) {
  AcmDriver driver(module);
  // The first three fields and the flags make the query; the got_ fields and those after them are
  // what a successful answer must hold. Refused rows leave them out.
  struct TagRow {
    u32 flags, index, tag;
    LRESULT answer;
    u32 got_index, got_tag, format_size;
    const char* name;
  };
  const TagRow tags[] = {
      {ACM_FORMATTAGDETAILSF_INDEX, 0, 0, 0, 0, 1, 18, "PCM"},
      {ACM_FORMATTAGDETAILSF_INDEX, 1, 0, 0, 1, 100, 20, "G7xx "},
      {ACM_FORMATTAGDETAILSF_INDEX, 2, 0, 0, 2, 254, 20, "G7xx "},
      {ACM_FORMATTAGDETAILSF_INDEX, 3, 0, ACMERR_NOTPOSSIBLE},
      {ACM_FORMATTAGDETAILSF_FORMATTAG, 0, 254, 0, 2, 254, 20, "G7xx "},
      {ACM_FORMATTAGDETAILSF_FORMATTAG, 0, 2, ACMERR_NOTPOSSIBLE},
      {ACM_FORMATTAGDETAILSF_LARGESTSIZE, 1, 0, 0, 1, 100, 20, "G7xx "},
      {7, 0, 0, ACMERR_NOTPOSSIBLE},
  };
  for (const TagRow& r : tags) {
    // Index and tag are both passed, though each query goes by one of them. The row with index 0
    // and tag 254 must come back with index 2.
    ACMFORMATTAGDETAILS d{sizeof d, r.index, r.tag};
    ASSERT_EQ(r.answer, driver.FormatTagDetails(&d, r.flags)) << r.flags << " " << r.index << " " << r.tag;
    if (r.answer) continue;
    EXPECT_EQ(120u, d.cbStruct);
    EXPECT_EQ(r.got_index, d.dwFormatTagIndex);
    EXPECT_EQ(r.got_tag, d.dwFormatTag);
    EXPECT_EQ(r.format_size, d.cbFormatSize);
    EXPECT_EQ(1u, d.fdwSupport);
    EXPECT_EQ(32u, d.cStandardFormats);
    EXPECT_EQ(r.name, Text(d.szFormatTag));
  }
  // 100 bytes is less than the record's 120, and the driver refuses it instead of filling a part
  // as it does for its driver details.
  ACMFORMATTAGDETAILS small{100, 0, 0};
  EXPECT_EQ(ACMERR_NOTPOSSIBLE, driver.FormatTagDetails(&small, ACM_FORMATTAGDETAILSF_INDEX));

  struct FormatRow {
    u32 tag, index, cbwfx;
    LRESULT answer;
    u16 channels;
    u32 rate;
    u16 bits;
    u32 avg;
    u16 block, extra_size;
    u8 extra0, extra1;
  };
  // The indices are chosen to cover the bits they are made of: 3 is stereo, 8 bits, 44100 Hz,
  // while 4 sets just the higher rate. 16000 and 8000 bytes/s are the 128000 and 64000 bit/s of
  // the codec formats.
  const FormatRow formats[] = {
      {1, 0, 18, 0, 1, 44100, 16, 88200, 2, 0},
      {1, 3, 18, 0, 2, 44100, 8, 88200, 2, 0},
      {1, 5, 18, 0, 2, 48000, 16, 192000, 4, 0},
      {100, 4, 20, 0, 1, 48000, 16, 16000, 1024, 2, 0x09, 0x88},
      {100, 1, 20, 0, 2, 44100, 16, 16000, 1024, 2, 0x0A, 0x10},
      {254, 7, 20, 0, 2, 48000, 16, 8000, 1024, 2, 0x09, 0x90},
      {100, 8, 20, ACMERR_NOTPOSSIBLE},
      {2, 0, 20, ACMERR_NOTPOSSIBLE},
      {100, 4, 18, ACMERR_NOTPOSSIBLE},  // no room for the extra bytes
  };
  for (const FormatRow& r : formats) {
    Wave f;
    // A tag the driver does not know, so the later check shows that the tag was written from the
    // request and not left over.
    f.w.wFormatTag = 0x7777;
    ACMFORMATDETAILS d{sizeof d, r.index, r.tag, 0, &f.w, r.cbwfx};
    ASSERT_EQ(r.answer, driver.FormatDetails(&d, ACM_FORMATDETAILSF_INDEX)) << r.tag << " " << r.index;
    if (r.answer) continue;
    EXPECT_EQ(sizeof d, d.cbStruct);
    EXPECT_EQ(1u, d.fdwSupport);
    EXPECT_EQ(r.tag, f.w.wFormatTag);
    EXPECT_EQ(r.channels, f.w.nChannels);
    EXPECT_EQ(r.rate, f.w.nSamplesPerSec);
    EXPECT_EQ(r.bits, f.w.wBitsPerSample);
    EXPECT_EQ(r.avg, f.w.nAvgBytesPerSec);
    EXPECT_EQ(r.block, f.w.nBlockAlign);
    EXPECT_EQ(r.extra_size, f.w.cbSize);
    if (r.extra_size) {
      EXPECT_EQ((std::vector<u8>{r.extra0, r.extra1}), (std::vector<u8>{f.extra[0], f.extra[1]}));
    }
  }
  // This query takes the format itself instead of an index, and the rate alone decides: 8000 Hz is
  // refused here although streams of that rate open.
  for (const auto& [rate, answer] : {std::pair{44100u, 0L}, {48000u, 0L}, {8000u, ACMERR_NOTPOSSIBLE}}) {
    Wave f = Format(1, 1, rate, 16);
    ACMFORMATDETAILS d{sizeof d, 0, 1, 0, &f.w, 18};
    EXPECT_EQ(answer, driver.FormatDetails(&d, ACM_FORMATDETAILSF_FORMAT)) << rate;
  }
}

TEST_F(Driver, SuggestsAndOpensOnlyWhatItConverts) {
  AcmDriver driver(module);
  constexpr u32 kTag = ACM_FORMATSUGGESTF_WFORMATTAG, kChannels = ACM_FORMATSUGGESTF_NCHANNELS,
                kBits = ACM_FORMATSUGGESTF_WBITSPERSAMPLE;
  struct SuggestRow {
    const char* name;
    Wave src, dst;
    u32 flags, dst_bytes;
    LRESULT answer;
    u16 tag, channels, bits;
    u32 rate;
  };
  const SuggestRow suggestions[] = {
      // The G.726 source of 4 bits gets 16-bit PCM, which a stream takes.
      {"G.726 to PCM", Format(100, 1, 8000, 4, 2000), {}, 0, 18, 0, 1, 1, 16, 8000},
      {"PCM to G.726", Format(1, 2, 44100, 16), Format(100, 0, 0, 0), 0, 20, 0, 100, 2, 16, 44100},
      // The codec format follows the PCM source's depth, asked for or not; one no stream takes
      // gets no suggestion.
      {"PCM 8 to G.726", Format(1, 1, 8000, 8), Format(100, 0, 0, 0), 0, 20, 0, 100, 1, 8, 8000},
      {"PCM 8 to AMR, bits asked", Format(1, 1, 8000, 8), Format(254, 1, 0, 8), kBits | kTag, 20, 0, 254, 1, 8, 8000},
      {"PCM 24 to G.726", Format(1, 1, 8000, 24), Format(100, 0, 0, 0), 0, 20, ACMERR_NOTPOSSIBLE},
      {"PCM to G.726, no room", Format(1, 2, 44100, 16), Format(100, 0, 0, 0), 0, 18, ACMERR_NOTPOSSIBLE},
      {"PCM to PCM", Format(1, 1, 8000, 16), Format(1, 1, 8000, 16), 0, 18, ACMERR_NOTPOSSIBLE},
      {"tag flag, PCM from AMR", Format(254, 1, 8000, 16, 1600), Format(1, 0, 0, 0), kTag, 18, 0, 1, 1, 16, 8000},
      {"tag flag, AMR from AMR", Format(254, 1, 8000, 16), Format(254, 0, 0, 0), kTag, 20, ACMERR_NOTPOSSIBLE},
      {"channels asked", Format(100, 1, 8000, 4), Format(1, 2, 0, 0), kChannels, 18, ACMERR_NOTPOSSIBLE},
      {"bits asked", Format(100, 1, 8000, 4), Format(1, 1, 0, 16), kBits, 18, ACMERR_NOTPOSSIBLE},
      // The depth asked for is the source's, but no stream gives 4-bit PCM: no suggestion, not
      // one of 16 bits over the caller's 4. The driver's own codec formats say 16 bits.
      {"bits asked, 4-bit PCM", Format(100, 1, 8000, 4), Format(1, 1, 0, 4), kBits, 18, ACMERR_NOTPOSSIBLE},
      {"bits asked, 16-bit codec format", Format(100, 1, 8000, 16, 16000), Format(1, 1, 0, 16), kBits, 18, 0, 1, 1,
       16, 8000},
      {"ADPCM", Format(2, 1, 8000, 4), {}, 0, 18, ACMERR_NOTPOSSIBLE},
  };
  // Each row is taken by value because the driver writes its suggestion into dst.
  for (SuggestRow r : suggestions) {
    // The source is always given as 18 bytes; dst_bytes varies, as 18 bytes cannot hold a codec
    // format.
    ASSERT_EQ(r.answer, driver.FormatSuggest(&r.src.w, 18, &r.dst.w, r.dst_bytes, r.flags)) << r.name;
    if (r.answer) continue;
    EXPECT_EQ(r.tag, r.dst.w.wFormatTag) << r.name;
    EXPECT_EQ(r.channels, r.dst.w.nChannels) << r.name;
    EXPECT_EQ(r.bits, r.dst.w.wBitsPerSample) << r.name;
    EXPECT_EQ(r.rate, r.dst.w.nSamplesPerSec) << r.name;
    // The byte rate follows from 16-bit samples whatever depth the source names: 8000 Hz mono
    // gives 16000.
    if (r.tag == 1) { EXPECT_EQ(r.rate * r.channels * 2, r.dst.w.nAvgBytesPerSec) << r.name; }
    // What the driver suggests, a stream of it takes.
    AcmStream query(driver, r.src.w, r.dst.w, ACM_STREAMOPENF_QUERY);
    EXPECT_EQ(0, query.open_result()) << r.name;
  }

  struct OpenRow {
    const char* name;
    Wave src, dst;
    LRESULT answer;
  };
  // The refused rows each spoil one thing: the PCM depth, a rate or channel count that differs
  // from the source's, or a zero that Size would divide by.
  const OpenRow opens[] = {
      {"G.726 to PCM 16", Format(100, 1, 8000, 16, 16000), Format(1, 1, 8000, 16), 0},
      {"AMR to PCM 16", Format(254, 1, 8000, 16, 16000), Format(1, 1, 8000, 16), 0},
      {"G.726 to PCM 8", Format(100, 1, 8000, 16, 16000), Format(1, 1, 8000, 8), ACMERR_NOTPOSSIBLE},
      {"PCM 16 to G.726", Format(1, 1, 8000, 16), Format(100, 1, 8000, 16, 16000), 0},
      {"PCM 8 to G.726", Format(1, 1, 8000, 8), Format(100, 1, 8000, 16, 16000), 0},
      {"PCM 16 to AMR", Format(1, 1, 8000, 16), Format(254, 1, 8000, 16, 16000), 0},
      {"PCM 8 to AMR", Format(1, 1, 8000, 8), Format(254, 1, 8000, 16, 16000), 0},
      {"PCM 24 to G.726", Format(1, 1, 8000, 24), Format(100, 1, 8000, 16, 16000), ACMERR_NOTPOSSIBLE},
      {"other rate", Format(100, 1, 8000, 16, 16000), Format(1, 1, 16000, 16), ACMERR_NOTPOSSIBLE},
      {"other channels", Format(100, 1, 8000, 16, 16000), Format(1, 2, 8000, 16), ACMERR_NOTPOSSIBLE},
      {"zero byte rate", Format(100, 1, 8000, 16, 0), Format(1, 1, 8000, 16), ACMERR_NOTPOSSIBLE},
      {"zero bits", Format(100, 1, 8000, 0, 16000), Format(1, 1, 8000, 16), ACMERR_NOTPOSSIBLE},
      {"zero rate", Format(100, 1, 0, 16, 16000), Format(1, 1, 0, 16), ACMERR_NOTPOSSIBLE},
  };
  // Each pair is opened twice, as a query and for real, so that a query cannot promise what the
  // open then refuses.
  for (const OpenRow& r : opens) {
    AcmStream query(driver, r.src.w, r.dst.w, ACM_STREAMOPENF_QUERY);
    EXPECT_EQ(r.answer, query.open_result()) << r.name;
    EXPECT_FALSE(query.open()) << r.name << ": a query makes nothing";
    AcmStream stream(driver, r.src.w, r.dst.w);
    EXPECT_EQ(r.answer, stream.open_result()) << r.name;
    EXPECT_EQ(r.answer == 0, stream.open()) << r.name;
  }

  // Sizes of a decode stream from a mono source: the source raised to 768 bytes first.
  AcmStream decode(driver, Format(100, 1, 8000, 16, 16000).w, Format(1, 1, 8000, 16).w);
  u32 src = 100, dst = 0;
  ASSERT_EQ(0, decode.Size(ACM_STREAMSIZEF_SOURCE, &src, &dst));
  // The 100 bytes count as 768, which gives 12288; without that minimum the answer would be 1600.
  EXPECT_EQ(2u * 768 * 128000 / 16000, dst);
  src = 0, dst = 100;
  ASSERT_EQ(0, decode.Size(ACM_STREAMSIZEF_DESTINATION, &src, &dst));
  // The 100 bytes count as 4096 here, which gives 1024 and so stays above the source's minimum of
  // 768.
  EXPECT_EQ(2u * 4096 * 16000 / 128000, src);
}

TEST_F(Driver, ConvertsInPiecesWithoutLosingOrOverrunning) {
  VX_NEED_ORACLE(fx::Exists("speech.raw"), "ffmpeg for the fixtures");
  AcmDriver driver(module);
  const std::vector<u8> source = fx::ReadAll("speech.raw");
  const Wave pcm = Format(1, 1, 8000, 16), g726 = Format(100, 1, 8000, 16, 16000);

  // PCM to G.726: the engine's frames, whatever the destination's size.
  LRESULT r = -1;
  AcmStream encode(driver, pcm.w, g726.w);
  ASSERT_TRUE(encode.open());
  // A large destination sets the reference; the same samples through 100-byte destinations must
  // then give identical bytes.
  const std::vector<u8> coded = encode.ConvertAll(source, 1 << 16, &r);
  ASSERT_EQ(0, r);
  EXPECT_EQ(fx::G726Frames(source), coded);
  AcmStream encode_small(driver, pcm.w, g726.w);
  EXPECT_EQ(coded, encode_small.ConvertAll(source, 100, &r));

  // And back: the PCM of large calls equals that of calls into a small destination, and a small
  // destination takes only part of the source.
  AcmStream large(driver, g726.w, pcm.w);
  const std::vector<u8> once = large.ConvertAll(coded, 1 << 20, &r);
  // Two bits a sample on the way in and 16 on the way out: eight PCM bytes become one coded byte
  // and eight again, so no sample may be missing at the end.
  EXPECT_EQ(source.size(), once.size());
  ACMDRVSTREAMHEADER h{};
  AcmStream small(driver, g726.w, pcm.w);
  std::vector<u8> part;
  ASSERT_EQ(0, small.Convert(coded, 4096, &h, &part));
  // At eight output bytes for an input byte, 4096 bytes of room let the driver take at most 512,
  // so the speech has to code to more than that for this check to hold.
  EXPECT_LT(h.cbSrcLengthUsed, coded.size());
  EXPECT_GT(h.cbSrcLengthUsed, 0u);
  EXPECT_LE(part.size(), 4096u);
  AcmStream pieces(driver, g726.w, pcm.w);
  // 333 is odd and can split a sample between two calls. 7 is less than the eight bytes one G.726
  // byte can give, so there the output that waits for the next call has to carry the stream.
  for (u32 capacity : {4096u, 333u, 7u}) {
    SCOPED_TRACE(capacity);
    // One stream serves all three sizes, so this also shows that a reset decoder starts over: old
    // predictor state or waiting bytes would change the PCM.
    ASSERT_EQ(0, pieces.Reset());
    EXPECT_EQ(once, pieces.ConvertAll(coded, capacity, &r));
  }
  // G.726 loses detail, so the samples are compared by their noise level and not byte for byte.
  const double snr = fx::SnrDb(source, once);
  std::printf("PCM to G.726 and back: %.1f dB\n", snr);
  EXPECT_GT(snr, 10.0);

  // AMR-NB frames from sox decode as ffmpeg decodes them, one call or many.
  VX_NEED_ORACLE(fx::Exists("speech.amr"), "sox with AMR-NB for the fixtures");
  const std::vector<u8> amr = fx::AmrFrames("speech.amr");
  const std::vector<u8> amr_ref = fx::ReadAll("speech_amr.raw");
  const Wave amr_format = Format(254, 1, 8000, 16, 16000);
  AcmStream amr_one(driver, amr_format.w, pcm.w);
  const std::vector<u8> amr_once = amr_one.ConvertAll(amr, 1 << 20, &r);
  // The lengths must agree before the two signals can be compared sample by sample.
  ASSERT_EQ(amr_ref.size(), amr_once.size());
  EXPECT_GT(fx::SnrDb(amr_ref, amr_once), 20.0);
  AcmStream amr_pieces(driver, amr_format.w, pcm.w);
  // 4096 bytes of room divided by an expansion of 320 feeds at most 12 bytes a call. That is less
  // than a 12.2 kbit/s frame, so the codec has to join frames from several calls.
  EXPECT_EQ(amr_once, amr_pieces.ConvertAll(amr, 4096, &r));

  // And PCM to AMR-NB: sox's 12.2 kbit/s frames of the same samples, in large calls or small.
  for (u32 capacity : {1u << 20, 100u}) {
    SCOPED_TRACE(capacity);
    AcmStream to_amr(driver, pcm.w, amr_format.w);
    ASSERT_TRUE(to_amr.open());
    // With a capacity of 100 a call takes at most 50 samples, fewer than the 160 of a frame. The
    // bytes still have to match, so samples must carry over from call to call.
    EXPECT_EQ(amr, to_amr.ConvertAll(source, capacity, &r));
    EXPECT_EQ(0, r);
  }
}

// 8-bit PCM (unsigned) codes as the 16-bit samples it widens to.
TEST_F(Driver, EightBitPcmCodesAsItsSixteenBitSamples) {
  VX_NEED_ORACLE(fx::Exists("speech.raw"), "ffmpeg for the fixtures");
  AcmDriver driver(module);
  const std::vector<u8> speech = fx::ReadAll("speech.raw");
  std::vector<u8> eight, widened;
  // Steps through whole 16-bit samples; a single byte left at the end is skipped.
  for (std::size_t i = 0; i + 1 < speech.size(); i += 2) {
    const u8 sample = u8((speech[i + 1] ^ 0x80));  // the high byte, offset to unsigned
    eight.push_back(sample);
    widened.push_back(0);
    // Builds the expected 16-bit sample, low byte zero and high byte with its sign bit turned
    // back. A high byte of 0x12 becomes 0x92 in eight bits, and the driver's (146 - 128) * 256 is
    // 0x1200 again.
    widened.push_back(u8(sample ^ 0x80));
  }
  // 77 is odd on purpose of coverage: with 8-bit input each byte is a whole sample, so an odd feed
  // needs no rounding down.
  for (u32 capacity : {1u << 16, 77u}) {
    SCOPED_TRACE(capacity);
    LRESULT r = -1;
    // The two depths differ: the source says 8 bits and the G.726 side 16, a pair the driver opens
    // because encoding checks the PCM depth alone.
    AcmStream encode(driver, Format(1, 1, 8000, 8).w, Format(100, 1, 8000, 16, 16000).w);
    ASSERT_TRUE(encode.open());
    EXPECT_EQ(fx::G726Frames(widened), encode.ConvertAll(eight, capacity, &r));
    EXPECT_EQ(0, r);
  }
}

}  // namespace
