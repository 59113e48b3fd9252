// The codecs against decoders and encoders nobody here wrote: ffmpeg, sox and spandsp. Inputs
// are made at test time in the build folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

extern "C" {
#include <spandsp/telephony.h>
#include <spandsp/g722.h>
#include <spandsp/g726.h>
}

#include "adpcm_codec.h"
#include "amr_decoder.h"
#include "g722_codec.h"
#include "mp3_decoder.h"
#include "voice_codecs.h"
#include "audio_test_util.h"

namespace vx {
namespace {

using namespace audio_test;

// Speech-band test signals: a sweep with a tremolo tone, and a loud passage with steps.
const char kSpeech8k[] =
    "0.45*sin(2*PI*(150+1600*t/3)*t)+0.25*sin(2*PI*2300*t)*sin(2*PI*2*t)+0.2*sgn(sin(2*PI*97*t))*lt(t,1)";
const char kWide16k[] =
    "0.35*sin(2*PI*(100+3500*t/3)*t)+0.2*sin(2*PI*5200*t)*sin(2*PI*3*t)+0.15*sgn(sin(2*PI*131*t))*gt(t,2)";

std::string Q(const std::string& path) { return "'" + path + "'"; }

// ffmpeg with quiet, exact settings; the command is built from pieces.
bool Ffmpeg(const std::string& args) {
  return Shell("ffmpeg -v error -y -nostdin " + args);
}

TEST(AudioOracle, AlawDecodeEqualsFfmpeg) {
  Bytes codes(640);
  for (size_t i = 0; i < codes.size(); ++i) codes[i] = static_cast<u8>(i);
  WriteFile(FixturePath("alaw_codes.al"), codes);
  ASSERT_TRUE(Ffmpeg("-f alaw -ar 8000 -ac 1 -i " + Q(FixturePath("alaw_codes.al")) + " -f s16le " +
                     Q(FixturePath("alaw_codes_ref.raw"))));
  const Bytes ref = ReadFile(FixturePath("alaw_codes_ref.raw"));
  ASSERT_EQ(codes.size() * 2, ref.size());
  CG711Codec codec;
  EXPECT_EQ(ref, DecodeAll(codec, WrapVoiceFrames(codes, 160), 77));
}

// ffmpeg's and sox's A-law encoders round to the nearest level; G.711 truncates, as Python's
// audioop does.
TEST(AudioOracle, AlawEncodeEqualsPythonAndRoundTripsThroughFfmpeg) {
  const Bytes src = MakeSignal("alaw_src.raw", kSpeech8k, 8000, 2);
  ASSERT_EQ(32000u, src.size());
  CG711Codec codec;
  const Bytes payload = StripVoiceFrames(EncodeAll(codec, src, 1234));
  ASSERT_EQ(16000u, payload.size());
  ASSERT_TRUE(Shell("python3 -W ignore -c \"import audioop, sys; open(sys.argv[2], 'wb').write("
                  "audioop.lin2alaw(open(sys.argv[1], 'rb').read(), 2))\" " +
                  Q(FixturePath("alaw_src.raw")) + " " + Q(FixturePath("alaw_py.al"))));
  EXPECT_EQ(ReadFile(FixturePath("alaw_py.al")), payload);

  WriteFile(FixturePath("alaw_ours.al"), payload);
  ASSERT_TRUE(Ffmpeg("-f alaw -ar 8000 -ac 1 -i " + Q(FixturePath("alaw_ours.al")) + " -f s16le " +
                     Q(FixturePath("alaw_ours.raw"))));
  CG711Codec decoder;
  EXPECT_EQ(ReadFile(FixturePath("alaw_ours.raw")), DecodeAll(decoder, WrapVoiceFrames(payload, 160), 500));
}

struct G726Case {
  G726Packing packing;
  const char* format;  // ffmpeg's raw format and codec of that packing
  int span_packing;
};

class G726Oracle : public testing::TestWithParam<G726Case> {};

TEST_P(G726Oracle, MatchesFfmpeg) {
  const G726Case& c = GetParam();
  const std::string tag = c.format;
  const Bytes src = MakeSignal(tag + "_src.raw", kSpeech8k, 8000, 3);

  CG726Codec encoder(c.packing);
  const Bytes frames = EncodeAll(encoder, src, 1000);
  ASSERT_EQ(src.size() / 320 * 44, frames.size());
  const Bytes payload = StripVoiceFrames(frames);
  WriteFile(FixturePath(tag + "_ours.g726"), payload);

  CG726Codec decoder(c.packing);
  const Pcm ours = ToPcm(DecodeAll(decoder, frames, 100));
  ASSERT_EQ(payload.size() * 4, ours.size());
  const double coded_snr = SnrDb(ToPcm(src), ours, ours.size());
  EXPECT_GT(coded_snr, 10.0);

  // ffmpeg's G.726 is not bit-exact with spandsp's at 16 kbit/s (their predictors part by a few
  // least significant bits and then follow each other), so its decode of our stream must be
  // far closer to ours than either is to the source; the wrong packing order gives noise.
  ASSERT_TRUE(Ffmpeg("-f " + tag + " -code_size 2 -sample_rate 8000 -i " +
                     Q(FixturePath(tag + "_ours.g726")) + " -f s16le " + Q(FixturePath(tag + "_ref.raw"))));
  const Pcm ref = ToPcm(ReadFile(FixturePath(tag + "_ref.raw")));
  ASSERT_EQ(ours.size(), ref.size());
  const double ffmpeg_snr = SnrDb(ref, ours, ours.size());
  std::printf("%s: coded %.1f dB, against ffmpeg %.1f dB\n", c.format, coded_snr, ffmpeg_snr);
  EXPECT_GT(ffmpeg_snr, coded_snr + 8);

  // ffmpeg's encoder: our decoder hears its stream as ffmpeg's own decoder does.
  ASSERT_TRUE(Ffmpeg("-f s16le -ar 8000 -ac 1 -i " + Q(FixturePath(tag + "_src.raw")) + " -c:a " + tag +
                     " -b:a 16k -f " + tag + " " + Q(FixturePath(tag + "_ff.g726"))));
  ASSERT_TRUE(Ffmpeg("-f " + tag + " -code_size 2 -sample_rate 8000 -i " + Q(FixturePath(tag + "_ff.g726")) +
                     " -f s16le " + Q(FixturePath(tag + "_ff.raw"))));
  const Bytes ff = ReadFile(FixturePath(tag + "_ff.g726"));
  const Pcm ff_ref = ToPcm(ReadFile(FixturePath(tag + "_ff.raw")));
  CG726Codec decoder2(c.packing);
  const Pcm ff_ours = ToPcm(DecodeAll(decoder2, WrapVoiceFrames(ff, 40), 1000));
  ASSERT_EQ(ff.size() / 40 * 160, ff_ours.size());
  EXPECT_GT(SnrDb(ff_ref, ff_ours, ff_ours.size()), coded_snr + 8);
}

// The codec itself is spandsp's; what is ours is the frame layer around it. Frames of every
// size the layer takes, with bytes between them that are no frame, fed in pieces that cut
// headers and payloads anywhere: spandsp must see exactly the payloads, in order, in one state.
TEST_P(G726Oracle, FrameLayerHandsTheCodecEveryPayloadInOrder) {
  const G726Case& c = GetParam();
  const Pcm src = ToPcm(MakeSignal(std::string(c.format) + "_layer_src.raw", kSpeech8k, 8000, 1));
  g726_state_t* span = g726_init(nullptr, 16000, G726_ENCODING_LINEAR, c.span_packing);
  Bytes payload(src.size() / 4);
  payload.resize(g726_encode(span, payload.data(), src.data(), static_cast<int>(src.size())));
  g726_free(span);
  ASSERT_EQ(2000u, payload.size());

  Bytes stream;
  const size_t sizes[] = {20, 40, 80, 40, 60, 20};  // bytes: 10 to 40 words
  size_t used = 0;
  for (size_t n = 0; used < payload.size(); ++n) {
    const size_t bytes = std::min(sizes[n % 6], payload.size() - used);
    if (n % 4 == 1) stream.insert(stream.end(), {0x07, 0x00, 0x01, 0x0B});  // 11 words: no frame
    stream.insert(stream.end(), {0x00, 0x01, u8(bytes / 2), 0x00});
    stream.insert(stream.end(), payload.begin() + long(used), payload.begin() + long(used + bytes));
    used += bytes;
  }
  span = g726_init(nullptr, 16000, G726_ENCODING_LINEAR, c.span_packing);
  Pcm expected(payload.size() * 4);
  expected.resize(g726_decode(span, expected.data(), payload.data(), static_cast<int>(payload.size())));
  g726_free(span);
  for (size_t chunk : {size_t{1}, size_t{3}, size_t{43}, size_t{1000}}) {
    CG726Codec decoder(c.packing);
    EXPECT_EQ(expected, ToPcm(DecodeAll(decoder, stream, chunk))) << "pieces of " << chunk;
  }

  // Coding: 160 samples a frame of 20 words whatever the pieces, the rest kept, in one state.
  CG726Codec encoder(c.packing);
  const Bytes frames = EncodeAll(encoder, ToBytes(Pcm(src.begin(), src.begin() + 1000)), 77);
  ASSERT_EQ(6u * 44, frames.size());  // 1000 samples: six frames, 40 carried
  for (size_t f = 0; f < 6; ++f) {
    EXPECT_EQ(0x00, frames[f * 44]);
    EXPECT_EQ(0x01, frames[f * 44 + 1]);
    EXPECT_EQ(20, frames[f * 44 + 2]);
    EXPECT_EQ(0x00, frames[f * 44 + 3]);
  }
  EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 240), StripVoiceFrames(frames));
}

void PrintTo(const G726Case& c, std::ostream* os) { *os << c.format; }

INSTANTIATE_TEST_SUITE_P(Packings, G726Oracle,
                         testing::Values(G726Case{G726Packing::kMsbFirst, "g726", G726_PACKING_LEFT},
                                         G726Case{G726Packing::kLsbFirst, "g726le", G726_PACKING_RIGHT}),
                         [](const testing::TestParamInfo<G726Case>& info) {
                           return std::string(info.param.format);
                         });

TEST(AudioOracle, G726DefaultPackingIsFfmpegsPlainG726) {
  EXPECT_EQ(G726Packing::kMsbFirst, kG726DefaultPacking);
}

// The code words of our groups, in order.
std::vector<int> G722Words(const Bytes& groups) {
  std::vector<int> words;
  for (size_t g = 0; g + 3 <= groups.size(); g += 3) {
    const u32 bits = groups[g] | (groups[g + 1] << 8) | (u32(groups[g + 2]) << 16);
    for (int n = 0; n < 4; ++n) words.push_back((bits >> (6 * n)) & 0x3F);
  }
  return words;
}

TEST(AudioOracle, G722MatchesSpandspAndFfmpeg) {
  const Bytes src = MakeSignal("g722_src.raw", kWide16k, 16000, 3);
  CG722Codec encoder;
  // Pieces of 320 samples: whole groups, so no code word is dropped between calls.
  const Bytes groups = EncodeAll(encoder, src, 640);
  ASSERT_EQ(src.size() / 2 / 8 * 3, groups.size());
  const std::vector<int> words = G722Words(groups);

  // spandsp's 48 kbit/s encoder, whose bytes are higher-band code << 4 | lower-band code. Our
  // code words are formed after the even samples of each call, so spandsp's pairs start one
  // sample earlier.
  Pcm shifted = ToPcm(src);
  shifted.insert(shifted.begin(), 0);
  shifted.pop_back();
  g722_encode_state_t* enc = g722_encode_init(nullptr, 48000, 0);
  Bytes span_codes(shifted.size() / 2);
  span_codes.resize(g722_encode(enc, span_codes.data(), shifted.data(), static_cast<int>(shifted.size())));
  g722_encode_free(enc);
  ASSERT_EQ(words.size(), span_codes.size());
  Bytes remapped(words.size());
  for (size_t i = 0; i < words.size(); ++i) remapped[i] = static_cast<u8>((words[i] & 3) << 4 | words[i] >> 2);
  EXPECT_EQ(span_codes, remapped);

  CG722Codec decoder;
  const Pcm ours = ToPcm(DecodeAll(decoder, groups, 300));
  ASSERT_EQ(words.size() * 2, ours.size());

  // Their decoders give sum >> 11 where ours doubles the 15-bit filter output: at most 1 apart.
  g722_decode_state_t* dec = g722_decode_init(nullptr, 48000, 0);
  Pcm spandsp(remapped.size() * 2);
  spandsp.resize(g722_decode(dec, spandsp.data(), remapped.data(), static_cast<int>(remapped.size())));
  g722_decode_free(dec);
  ASSERT_EQ(ours.size(), spandsp.size());
  EXPECT_LE(MaxAbsDiff(spandsp, ours, ours.size()), 1);

  // ffmpeg takes a byte a code word, higher band in the top two bits.
  Bytes ff_codes(words.size());
  for (size_t i = 0; i < words.size(); ++i) ff_codes[i] = static_cast<u8>((words[i] & 3) << 6 | (words[i] >> 2) << 2);
  WriteFile(FixturePath("g722_ours.g722"), ff_codes);
  ASSERT_TRUE(Ffmpeg("-bits_per_codeword 6 -f g722 -i " + Q(FixturePath("g722_ours.g722")) + " -f s16le " +
                     Q(FixturePath("g722_ref.raw"))));
  const Pcm ref = ToPcm(ReadFile(FixturePath("g722_ref.raw")));
  ASSERT_EQ(ours.size(), ref.size());
  EXPECT_LE(MaxAbsDiff(ref, ours, ours.size()), 1);

  // And the round trip is the source, delayed by the two filters (23 samples).
  const Pcm original = ToPcm(src);
  Pcm delayed(ours.begin() + 23, ours.end());
  EXPECT_GT(SnrDb(original, delayed, delayed.size()), 15.0);
}

TEST(AudioOracle, G722RoundTripKeepsCodeWordOrder) {
  // Decoding each group with one code word moved gives other samples than decoding it as made.
  const Bytes src = MakeSignal("g722_order.raw", kWide16k, 16000, 0.5);
  CG722Codec encoder;
  Bytes groups = EncodeAll(encoder, src, src.size());
  CG722Codec a;
  const Bytes straight = DecodeAll(a, groups, groups.size());
  std::vector<int> w = G722Words(groups);
  for (size_t g = 0; g < w.size(); g += 4) std::swap(w[g], w[g + 3]);
  for (size_t g = 0; g * 4 < w.size(); ++g) {
    u32 bits = 0;
    for (int n = 0; n < 4; ++n) bits |= u32(w[g * 4 + n]) << (6 * n);
    groups[g * 3] = static_cast<u8>(bits);
    groups[g * 3 + 1] = static_cast<u8>(bits >> 8);
    groups[g * 3 + 2] = static_cast<u8>(bits >> 16);
  }
  CG722Codec b;
  EXPECT_NE(straight, DecodeAll(b, groups, groups.size()));
}

// ffmpeg's headerless IMA ADPCM with the earlier sample in the high nibble is the Simon &
// Schuster Interactive flavour, carried in a 14-byte "KVAG" file.
Bytes KvagData(const Bytes& file) {
  EXPECT_GE(file.size(), 14u);
  EXPECT_EQ(0, std::memcmp(file.data(), "KVAG", 4));
  const u32 size = file[4] | (file[5] << 8) | (file[6] << 16) | (u32(file[7]) << 24);
  EXPECT_EQ(file.size(), 14u + size);
  return Bytes(file.begin() + 14, file.end());
}

TEST(AudioOracle, ImaAdpcmMatchesFfmpeg) {
  const Bytes src = MakeSignal("ima_src.raw", kSpeech8k, 8000, 3);
  ASSERT_TRUE(Ffmpeg("-f s16le -ar 8000 -ac 1 -i " + Q(FixturePath("ima_src.raw")) +
                     " -c:a adpcm_ima_ssi -f kvag " + Q(FixturePath("ima_ff.vag"))));
  const Bytes file = ReadFile(FixturePath("ima_ff.vag"));
  const Bytes ff_data = KvagData(file);

  // Our encoder makes ffmpeg's bytes, the state running on across calls.
  CAdpcmCodec encoder;
  const Bytes ours = EncodeAll(encoder, src, 1000);
  ASSERT_EQ(src.size() / 4, ours.size());
  EXPECT_EQ(ff_data, ours);

  // Our decoder equals ffmpeg's on ffmpeg's stream.
  ASSERT_TRUE(Ffmpeg("-i " + Q(FixturePath("ima_ff.vag")) + " -f s16le " + Q(FixturePath("ima_ff.raw"))));
  CAdpcmCodec decoder;
  const Bytes decoded = DecodeAll(decoder, ff_data, 333);
  EXPECT_EQ(ReadFile(FixturePath("ima_ff.raw")), decoded);

  // Our stream through ffmpeg's decoder.
  Bytes our_file(file.begin(), file.begin() + 14);
  our_file.insert(our_file.end(), ours.begin(), ours.end());
  WriteFile(FixturePath("ima_ours.vag"), our_file);
  ASSERT_TRUE(Ffmpeg("-i " + Q(FixturePath("ima_ours.vag")) + " -f s16le " + Q(FixturePath("ima_ours.raw"))));
  CAdpcmCodec decoder2;
  EXPECT_EQ(ReadFile(FixturePath("ima_ours.raw")), DecodeAll(decoder2, ours, 4096));
  EXPECT_GT(SnrDb(ToPcm(src), ToPcm(decoded), decoded.size() / 2), 15.0);
}

// AMR-NB storage files from sox (through opencore's encoder); ffmpeg's own decoder is the
// reference. The two decoders are both conformant but not bit-exact.
TEST(AudioOracle, AmrMatchesFfmpegBySnr) {
  const Bytes src = MakeSignal("amr_src.raw", kSpeech8k, 8000, 3);
  for (int mode : {0, 4, 7}) {
    const std::string amr = FixturePath("amr_" + std::to_string(mode) + ".amr");
    ASSERT_TRUE(Shell("sox -t raw -r 8000 -c 1 -b 16 -e signed " + Q(FixturePath("amr_src.raw")) +
                    " -t amr-nb -C " + std::to_string(mode) + " " + Q(amr)));
    ASSERT_TRUE(Ffmpeg("-i " + Q(amr) + " -f s16le " + Q(amr + ".raw")));
    const Pcm ref = ToPcm(ReadFile(amr + ".raw"));
    CAmrDecoder decoder;
    const Pcm ours = ToPcm(DecodeAll(decoder, ReadFile(amr), 47));
    ASSERT_EQ(ref.size(), ours.size()) << mode;
    const double snr = SnrDb(ref, ours, ours.size());
    std::printf("AMR mode %d: %.1f dB against ffmpeg\n", mode, snr);
    EXPECT_GT(snr, 20.0) << mode;
  }
}

// Our AMR-NB encoding at 12.2 kbit/s, fed in pieces that split frames, is sox's (opencore's
// encoder through another door), and ffmpeg decodes it back to the signal.
TEST(AudioOracle, AmrEncodeEqualsSoxAndDecodesInFfmpeg) {
  const Bytes src = MakeSignal("amr_enc_src.raw", kSpeech8k, 8000, 3);
  const std::string sox = FixturePath("amr_enc_sox.amr");
  ASSERT_TRUE(Shell("sox -t raw -r 8000 -c 1 -b 16 -e signed " + Q(FixturePath("amr_enc_src.raw")) +
                    " -t amr-nb -C 7 " + Q(sox)));
  const Bytes theirs = ReadFile(sox);
  ASSERT_GT(theirs.size(), 6u);
  CAmrDecoder codec;
  const Bytes ours = EncodeAll(codec, src, 1001);
  EXPECT_EQ(Bytes(theirs.begin() + 6, theirs.end()), ours);
  const std::string file = FixturePath("amr_enc_ours.amr");
  Bytes stored = {'#', '!', 'A', 'M', 'R', '\n'};
  stored.insert(stored.end(), ours.begin(), ours.end());
  WriteFile(file, stored);
  ASSERT_TRUE(Ffmpeg("-i " + Q(file) + " -f s16le " + Q(file + ".raw")));
  const Pcm back = ToPcm(ReadFile(file + ".raw"));
  ASSERT_EQ(src.size() / 2, back.size());
  // The codec delays by a few samples. A speech coder keeps the spectrum rather than the
  // waveform, so the bound only says the sound is the signal's (silence or noise gives below 0).
  const Pcm signal = ToPcm(src);
  double best = -100;
  for (std::size_t shift = 0; shift < 80; ++shift) {
    const Pcm a(signal.begin(), signal.end() - long(shift));
    const Pcm b(back.begin() + long(shift), back.end());
    best = std::max(best, SnrDb(a, b, a.size()));
  }
  std::printf("AMR 12.2 encode: %.1f dB after ffmpeg's decoding\n", best);
  EXPECT_GT(best, 3.0);
}

struct Mp3Result {
  Pcm ours, ref;
};

Mp3Result DecodeMp3(const std::string& name, const std::string& encode_args, size_t chunk) {
  const std::string mp3 = FixturePath(name + ".mp3");
  EXPECT_TRUE(Ffmpeg(encode_args + " -c:a libmp3lame -write_xing 0 -id3v2_version 0 -fflags +bitexact -f mp3 " +
                     Q(mp3)));
  EXPECT_TRUE(Ffmpeg("-i " + Q(mp3) + " -f s16le " + Q(mp3 + ".raw")));
  CMp3Decoder decoder;
  decoder.Init(44100);
  return {ToPcm(DecodeAll(decoder, ReadFile(mp3), chunk)), ToPcm(ReadFile(mp3 + ".raw"))};
}

TEST(AudioOracle, Mp3MatchesFfmpegBySnr) {
  struct Case {
    const char* name;
    std::string args;
    size_t chunk;
  };
  const std::string stereo = "-f lavfi -i \"aevalsrc='0.5*sin(2*PI*(200+4000*t)*t)|0.4*sin(2*PI*3000*t)*sin(2*PI*t)':s=44100:d=2\"";
  for (const Case& c : {Case{"mp3_stereo", stereo + " -b:a 128k", 1000},
                        // 8 kbit/s at 8 kHz: a full carry decodes to more than the output holds.
                        Case{"mp3_low", "-f lavfi -i \"aevalsrc='" + std::string(kSpeech8k) +
                                            "':s=8000:d=24\" -ac 1 -b:a 8k", size_t(kAudioCarryBytes)}}) {
    const Mp3Result r = DecodeMp3(c.name, c.args, c.chunk);
    // libmad waits for the next header before it takes the last frame.
    ASSERT_GE(r.ref.size(), r.ours.size()) << c.name;
    ASSERT_LE(r.ref.size() - r.ours.size(), 1152u * 2) << c.name;
    const double snr = SnrDb(r.ref, r.ours, r.ours.size());
    std::printf("%s: %.1f dB against ffmpeg\n", c.name, snr);
    EXPECT_GT(snr, 40.0) << c.name;
  }
}

TEST(AudioOracle, Mp3FullScaleClips) {
  // A full-scale square wave overshoots after coding; the peaks clip to the 16-bit limits.
  const Mp3Result r = DecodeMp3(
      "mp3_square", "-f lavfi -i \"aevalsrc='if(lt(mod(t*220\\,1)\\,0.5)\\,1\\,-1)':s=44100:d=1\" -ac 1 -b:a 128k",
      777);
  ASSERT_FALSE(r.ours.empty());
  EXPECT_EQ(32767, *std::max_element(r.ours.begin(), r.ours.end()));
  EXPECT_EQ(-32768, *std::min_element(r.ours.begin(), r.ours.end()));
  EXPECT_GT(SnrDb(r.ref, r.ours, r.ours.size()), 30.0);
}

}  // namespace
}  // namespace vx
