// A writer that keeps what AssembleFrame hands it, and the fragments of a frame as a device cuts
// them, for the frame assembly test and its fuzz target.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "files/media_file.h"

namespace vx::test {

// CutFrame slices a frame into blocks, each a packet header followed by its share of the bytes,
// and Feed passes one block to AssembleFrame. AssemblyWriter sits at the other end: its WriteFrame
// override copies each completed frame, with the file name in force at that moment, into a list
// that a test compares with the bytes it cut.
struct WrittenFrame {
  std::vector<u8> video, audio;
  u32 timestamp;
  int key;
  u32 width, height;
  std::string file;
};

class AssemblyWriter : public CMediaFile {
 public:
  explicit AssemblyWriter(bool video = true) : CMediaFile(nullptr) {
    // Decides which key frame can start the assembly: with no video declared, an audio-only one
    // does.
    has_video_ = video;
    has_audio_ = 1;
  }
  int CheckFile(const char*, u32*, u32*, u32*, u32*) override { return -1; }
  int OpenPart(u32) override { return -1; }
  int SeekTime(u32) override { return -1; }
  int GetAvFormat(AvFormat*) override { return -1; }
  int ReadFrame(FrameBlock*) override { return -1; }
  int GetFileName(char*, u32*) override { return -1; }
  int OpenWrite(int, const char* path, char* name_out) override {
    // Recorded before the forced result is returned, so a refused open still shows in opened while
    // file keeps its value.
    opened.push_back(path);
    if (open_result) return open_result;
    file = path;
    if (name_out) std::strcpy(name_out, path);
    return 0;
  }
  int CloseWrite() override {
    ++closes;
    // Until the next successful OpenWrite, a frame written now would be recorded with an empty
    // file name.
    file.clear();
    return 0;
  }
  int SetStreams(const AvFormat*) override { return 0; }
  int WriteFrame(const void* v, u32 vl, const void* a, u32 al, u32 ts, int key, u32 w,
                 u32 h) override {
    const u8* vp = static_cast<const u8*>(v);
    const u8* ap = static_cast<const u8*>(a);
    // Video and audio are copied, so reuse of the caller's buffer cannot change a recorded frame.
    frames.push_back({std::vector<u8>(vp, vp + vl), std::vector<u8>(ap, ap + al), ts, key, w, h,
                      file});
    return 0;
  }

  std::vector<WrittenFrame> frames;
  std::vector<std::string> opened;
  // Names the file of frames written before any OpenWrite, since the tests feed frames without
  // opening one.
  std::string file = "first.vxr";
  int closes = 0;
  // Nonzero makes every later OpenWrite fail with this value.
  int open_result = 0;
};

// One fragment: a StreamPacketHeader and its data in one block.
inline std::vector<u8> Fragment(const FrameHead& head, u32 index, const u8* data, u32 length,
                                bool first) {
  std::vector<u8> out(sizeof(StreamPacketHeader) + length);
  StreamPacketHeader h{};
  h.first_fragment = first ? 1 : 0;
  h.data_length = u16(length);
  h.fragment_index = index;
  h.frame = head;
  std::memcpy(out.data(), &h, sizeof h);
  if (length) std::memcpy(out.data() + sizeof h, data, length);
  return out;
}

// A frame cut into fragments of kFragmentSize bytes as a device sends it.
inline std::vector<std::vector<u8>> CutFrame(const FrameHead& head, const std::vector<u8>& data) {
  std::vector<std::vector<u8>> out;
  u32 index = 0;
  // The test on at == 0 gives an empty frame one fragment with no data. With 1300-byte fragments,
  // 1301 bytes give pieces of 1300 and 1.
  for (std::size_t at = 0; at < data.size() || at == 0; at += kFragmentSize, ++index) {
    const u32 n = u32(std::min<std::size_t>(kFragmentSize, data.size() - at));
    out.push_back(Fragment(head, index, data.data() + at, n, index == 0));
    if (data.empty()) break;
  }
  return out;
}

inline int Feed(CMediaFile& writer, const std::vector<u8>& fragment) {
  return writer.AssembleFrame(reinterpret_cast<const StreamPacketHeader*>(fragment.data()),
                              u32(fragment.size()));
}

}  // namespace vx::test
