// Behaviour of the codecs that needs no outside tool: selection, framing, carry and buffer rules.
#include <gtest/gtest.h>

#include <memory>

#include "adpcm_codec.h"
#include "amr_decoder.h"
#include "g722_codec.h"
#include "mp3_decoder.h"
#include "pcm_codec.h"
#include "voice_codecs.h"
#include "audio_test_util.h"

namespace vx {
namespace {

using audio_test::Bytes;
using audio_test::Pcm;

struct Output {
  int result = 0;
  Bytes bytes;
};

Output Call(CAudioCodec& codec, bool encode, const Bytes& input) {
  const u8* out = nullptr;
  i32 length = -7;
  Output o;
  o.result = encode ? codec.Encode(input.data(), static_cast<i32>(input.size()), &out, &length)
                    : codec.Decode(input.data(), static_cast<i32>(input.size()), &out, &length);
  if (o.result == 0 && length > 0) o.bytes.assign(out, out + length);
  return o;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

Bytes Ramp(size_t samples, int step = 97) {
  Pcm pcm(samples);
  for (size_t i = 0; i < samples; ++i) pcm[i] = static_cast<i16>((i * step * 31) % 60000 - 30000);
  return audio_test::ToBytes(pcm);
}

template <class T>
bool Is(CAudioCodec* c) {
  return dynamic_cast<T*>(c) != nullptr;
}

TEST(AudioCodecMakers, EachMakesItsCodec) {
  struct Case {
    AudioCodecMaker make;
    bool (*is)(CAudioCodec*);
  };
  for (Case c : {Case{NewPcmCodec, Is<CPcmCodec>}, Case{NewAdpcmCodec, Is<CAdpcmCodec>},
                 Case{NewG711Codec, Is<CG711Codec>}, Case{NewMp3Decoder, Is<CMp3Decoder>},
                 Case{NewG726Codec, Is<CG726Codec>}, Case{NewG722Codec, Is<CG722Codec>},
                 Case{NewAmrDecoder, Is<CAmrDecoder>}}) {
    std::unique_ptr<CAudioCodec> codec(c.make());
    ASSERT_NE(nullptr, codec);
    EXPECT_TRUE(c.is(codec.get()));
    EXPECT_EQ(0, codec->Init(8000));
  }
}

// A tag outside the entries gets the fallback, which may be none.
TEST(AudioCodecTable, TagPicksTheMakerElseTheFallback) {
  const AudioCodecEntry entries[] = {{1, NewPcmCodec}, {100, NewG726Codec}};
  for (AudioCodecMaker fallback : {NewG711Codec, AudioCodecMaker{}}) {
    const AudioCodecTable table{entries, fallback};
    EXPECT_EQ(FindAudioCodecMaker(table, 100), NewG726Codec);
    EXPECT_EQ(FindAudioCodecMaker(table, 85), fallback);
    std::unique_ptr<CAudioCodec> pcm(CreateAudioCodec(table, 1));
    EXPECT_TRUE(Is<CPcmCodec>(pcm.get()));
    std::unique_ptr<CAudioCodec> other(CreateAudioCodec(table, 7));
    EXPECT_EQ(other != nullptr, fallback != nullptr);
  }
}

TEST(PcmCodec, HandsOutTheInput) {
  CPcmCodec pcm;
  const Bytes in = {1, 2, 3, 4, 5};
  for (bool encode : {false, true}) {
    const u8* out = nullptr;
    i32 length = 0;
    EXPECT_EQ(0, encode ? pcm.Encode(in.data(), 5, &out, &length) : pcm.Decode(in.data(), 5, &out, &length));
    EXPECT_EQ(in.data(), out);
    EXPECT_EQ(5, length);
    EXPECT_EQ(-1, pcm.Decode(in.data(), 5, nullptr, &length));
    EXPECT_EQ(-1, pcm.Encode(in.data(), 5, &out, nullptr));
  }
}

TEST(VoiceFrames, FindVoiceFrame) {
  struct Case {
    Bytes data;
    i32 offset, words;
  };
  const Bytes frame10 = Concat({{0x00, 0x01, 10, 0}, Bytes(20, 0xD5)});
  for (const Case& c : std::initializer_list<Case>{
           {{0x00, 0x01, 0x00}, -1, 0},                                  // 3 bytes: too short
           {frame10, 0, 10},
           {Concat({{7, 7, 7}, frame10}), 3, 10},                        // garbage skipped
           {Concat({{0x00, 0x01, 11, 0}, frame10}), 4, 10},              // 11 words: no header
           {Concat({{0x00, 0x01, 0xF0, 0x3F}, frame10}), 4, 10},         // larger than the carry
           {Bytes(frame10.begin(), frame10.end() - 1), -1, 0},           // incomplete
           {{0x00, 0x01, 0x00, 0x00}, 0, 0},                             // empty frame
       }) {
    i32 words = -5;
    EXPECT_EQ(c.offset, FindVoiceFrame(c.data.data(), static_cast<i32>(c.data.size()), &words));
    if (c.offset >= 0) {
      EXPECT_EQ(c.words, words);
    }
  }
}

// A-law frames of the 256 codes: a frame split anywhere decodes as the whole.
TEST(VoiceFrames, PartialFrameCompletesWithNextCall) {
  Bytes codes(320);
  for (size_t i = 0; i < codes.size(); ++i) codes[i] = static_cast<u8>(i * 7);
  const Bytes stream = Concat({{0x55, 0x00}, audio_test::WrapVoiceFrames(codes, 160)});

  CG711Codec whole;
  const Output expected = Call(whole, false, stream);
  ASSERT_EQ(0, expected.result);
  ASSERT_EQ(640u * 2 / 2, expected.bytes.size());

  for (size_t split : {1u, 4u, 5u, 100u, 165u, 166u, 200u}) {
    CG711Codec codec;
    const Output a = Call(codec, false, Bytes(stream.begin(), stream.begin() + split));
    const Output b = Call(codec, false, Bytes(stream.begin() + split, stream.end()));
    ASSERT_EQ(0, a.result);
    ASSERT_EQ(0, b.result);
    EXPECT_EQ(expected.bytes, Concat({a.bytes, b.bytes})) << split;
  }
}

TEST(VoiceFrames, CarryOverflowFailsAndEmptiesTheCarry) {
  const Bytes frame = audio_test::WrapVoiceFrames(Bytes(40, 0x5A), 40);  // one G.726 frame
  for (bool g726 : {false, true}) {
    std::unique_ptr<CAudioCodec> codec(g726 ? static_cast<CAudioCodec*>(new CG726Codec)
                                            : new CG711Codec);
    EXPECT_EQ(-1, Call(*codec, false, Bytes(kAudioCarryBytes + 1, 0)).result);
    // A partial frame is carried; carry plus input past the buffer fails and drops it.
    EXPECT_EQ(0, Call(*codec, false, Bytes(frame.begin(), frame.begin() + 10)).result);
    EXPECT_EQ(-1, Call(*codec, false, Bytes(kAudioCarryBytes - 9, 0)).result);
    // The rest of the dropped frame alone is no frame.
    const Output rest = Call(*codec, false, Bytes(frame.begin() + 10, frame.end()));
    EXPECT_EQ(0, rest.result);
    EXPECT_TRUE(rest.bytes.empty());
    // Reset drops a carried partial frame the same way.
    codec->Reset();
    EXPECT_EQ(0, Call(*codec, false, Bytes(frame.begin(), frame.begin() + 10)).result);
    codec->Reset();
    EXPECT_TRUE(Call(*codec, false, Bytes(frame.begin() + 10, frame.end())).bytes.empty());
    EXPECT_EQ(g726 ? 320u : 80u, Call(*codec, false, frame).bytes.size());
  }
}

TEST(G726Codec, ShortInputIsCodedInFrontOfTheNext) {
  const Bytes pcm = Ramp(400);
  CG726Codec once;
  const Output expected = Call(once, true, pcm);
  ASSERT_EQ(2u * 44, expected.bytes.size());  // two frames; 80 samples carried

  CG726Codec codec;
  const Output a = Call(codec, true, Bytes(pcm.begin(), pcm.begin() + 200));  // 100 samples
  EXPECT_EQ(0, a.result);
  EXPECT_TRUE(a.bytes.empty());
  const Output b = Call(codec, true, Bytes(pcm.begin() + 200, pcm.end()));
  EXPECT_EQ(expected.bytes, b.bytes);
  EXPECT_EQ(0x00, b.bytes[0]);
  EXPECT_EQ(0x01, b.bytes[1]);
  EXPECT_EQ(20, b.bytes[2]);
  EXPECT_EQ(-1, Call(codec, true, Bytes(kAudioCarryBytes, 0)).result);  // 160 + 16384 bytes
}

// A-law is stateless, so every frame can be checked on its own.
Bytes AlawFrames(const Bytes& pcm) {
  CG711Codec codec;
  return Call(codec, true, pcm).bytes;
}

TEST(G711Codec, EncodeKeepsTheNewestBytes) {
  // Without carried bytes any input is coded where it lies.
  const Bytes big = Ramp(30000);
  CG711Codec codec;
  const Output all = Call(codec, true, big);
  ASSERT_EQ(0, all.result);
  EXPECT_EQ(187u * 164, all.bytes.size());  // 30000 samples = 187 frames + 80 carried

  // 160 carried bytes + a 16350-byte input: 34 bytes of room, so the oldest 126 carried bytes
  // go.
  const Bytes input = Ramp(8175, 13);
  const Output next = Call(codec, true, input);
  ASSERT_EQ(0, next.result);
  const Bytes joined = Concat({Bytes(big.end() - 34, big.end()), input});
  const size_t frames = joined.size() / 320;
  EXPECT_EQ(AlawFrames(Bytes(joined.begin(), joined.begin() + frames * 320)), next.bytes);

  // With carried bytes, an input the size of the carry buffer drops them all.
  const Bytes large = Ramp(8192, 5);
  EXPECT_EQ(AlawFrames(Bytes(large.begin(), large.begin() + 51 * 320)), Call(codec, true, large).bytes);
}

TEST(G711Codec, EncodeLargerThanTheOutputCodesWhatFits) {
  const Bytes huge = Ramp(300000);  // codes to more than the output holds
  CG711Codec codec;
  const Output o = Call(codec, true, huge);
  ASSERT_EQ(0, o.result);
  const size_t frames = kAudioOutputBytes / 164;
  ASSERT_EQ(frames * 164, o.bytes.size());
  // The newest carry-full of the rest is kept and coded next.
  const Output next = Call(codec, true, {});
  const Bytes tail(huge.end() - kAudioCarryBytes, huge.end());
  EXPECT_EQ(AlawFrames(tail), next.bytes);
}

Bytes AmrFrame(int type, u8 fill) {
  static const int kBytes[16] = {12, 13, 15, 17, 19, 20, 26, 31, 5, -1, -1, -1, -1, -1, -1, 0};
  Bytes f(1 + kBytes[type], fill);
  f[0] = static_cast<u8>(type << 3 | 0x04);
  return f;
}

TEST(AmrDecoder, FindAmrFrame) {
  const Bytes f = AmrFrame(7, 0x11);
  struct Case {
    Bytes data;
    i32 offset, length;
  };
  for (const Case& c : std::initializer_list<Case>{
           {f, 0, 32},
           {Concat({{'#', '!', 'A', 'M', 'R', '\n'}, f}), 6, 32},  // the file magic is skipped
           {Concat({{0x4C}}), -1, 0},                                // type 9: no frame
           {Bytes(f.begin(), f.end() - 1), -1, 0},                   // incomplete
           {AmrFrame(15, 0), 0, 1},                                  // no data
           {AmrFrame(8, 0), 0, 6},                                   // comfort noise
       }) {
    i32 length = -1;
    EXPECT_EQ(c.offset, FindAmrFrame(c.data.data(), static_cast<i32>(c.data.size()), &length));
    if (c.offset >= 0) {
      EXPECT_EQ(c.length, length);
    }
  }
}

TEST(AmrDecoder, OneAndAHalfFramesDecodeOneAndCarryTheRest) {
  const Bytes two = Concat({AmrFrame(7, 0x3C), AmrFrame(7, 0xA5)});
  CAmrDecoder once;
  const Output expected = Call(once, false, two);
  ASSERT_EQ(640u, expected.bytes.size());

  CAmrDecoder codec;
  const Output a = Call(codec, false, Bytes(two.begin(), two.begin() + 48));
  ASSERT_EQ(320u, a.bytes.size());
  const Output b = Call(codec, false, Bytes(two.begin() + 48, two.end()));
  EXPECT_EQ(expected.bytes, Concat({a.bytes, b.bytes}));
  EXPECT_EQ(0, Call(codec, true, two).result);  // no encoder
}

TEST(AmrDecoder, OutputFullKeepsFramesInTheCarry) {
  // 16384 one-byte frames would decode to 5 MB.
  const Bytes silence(kAudioCarryBytes, AmrFrame(15, 0)[0]);
  CAmrDecoder codec;
  const Output first = Call(codec, false, silence);
  ASSERT_EQ(0, first.result);
  const size_t frames = kAudioOutputBytes / 320;
  EXPECT_EQ(frames * 320, first.bytes.size());
  const Output second = Call(codec, false, {});
  EXPECT_EQ(frames * 320, second.bytes.size());
}

TEST(Mp3Decoder, ClipsAndShiftsFixedPointSamples) {
  constexpr i32 kOne = 1 << 28;
  struct Case {
    i32 fixed;
    i16 pcm;
  };
  for (Case c : {Case{0, 0}, Case{8191, 0}, Case{8192, 1}, Case{-1, -1}, Case{-8192, -1},
                 Case{kOne / 2, 16384}, Case{kOne - 1, 32767}, Case{kOne, 32767},
                 Case{kOne * 7, 32767}, Case{-kOne, -32768}, Case{-kOne - 1, -32768},
                 Case{-kOne * 7, -32768}}) {
    EXPECT_EQ(c.pcm, CMp3Decoder::ToPcm16(c.fixed)) << c.fixed;
  }
  CMp3Decoder mp3;
  EXPECT_EQ(0, mp3.Init(44100));
  EXPECT_EQ(44000u, mp3.SampleRate());
  // Garbage decodes to nothing and is not an error.
  EXPECT_EQ(0, Call(mp3, false, Bytes(3000, 0x00)).result);
}

TEST(AdpcmCodec, NibbleOrderAndSizes) {
  CAdpcmCodec codec;
  const Output one = Call(codec, false, {0x71});
  ASSERT_EQ(0, one.result);
  // Nibble 7 from {0, 0}: 7/8 + 7 + 7/2 + 7/4 = 11, index 8; nibble 1: 16/8 + 16/4 = 6.
  EXPECT_EQ((Pcm{11, 17}), audio_test::ToPcm(one.bytes));
  EXPECT_EQ(-1, Call(codec, false, {}).result);

  codec.Reset();
  EXPECT_EQ(2u, Call(codec, true, Ramp(3)).bytes.size());
  const Output odd = Call(codec, true, audio_test::ToBytes({1000}));
  ASSERT_EQ(1u, odd.bytes.size());
  EXPECT_EQ(0, odd.bytes[0] & 0x0F);

  // Reset returns both states to {0, 0}.
  codec.Reset();
  EXPECT_EQ(one.bytes, Call(codec, false, {0x71}).bytes);

  // Only what fits the output is decoded.
  const Output big = Call(codec, false, Bytes(CAdpcmCodec::kMaxDecodeInputBytes + 100, 0x12));
  ASSERT_EQ(0, big.result);
  EXPECT_EQ(size_t(kAudioOutputBytes), big.bytes.size());
}

TEST(G722Codec, GroupSizes) {
  CG722Codec codec;
  EXPECT_EQ(32u, Call(codec, false, Bytes(7, 0x5A)).bytes.size());
  EXPECT_EQ(0u, Call(codec, false, Bytes(2, 0x5A)).bytes.size());
  EXPECT_EQ(36u, Call(codec, true, Ramp(100)).bytes.size());
  EXPECT_EQ(3u, Call(codec, true, Ramp(8)).bytes.size());
  EXPECT_EQ(0u, Call(codec, true, Ramp(6)).bytes.size());
  const u8* out = nullptr;
  const Bytes in(6, 1);
  EXPECT_EQ(0, codec.Decode(in.data(), 6, &out, nullptr));  // out length is optional
  // Input past the output buffer is dropped.
  const Output big = Call(codec, false, Bytes(kAudioOutputBytes / 4, 0x33));
  EXPECT_EQ(size_t(kAudioOutputBytes), big.bytes.size());
}

}  // namespace
}  // namespace vx
