// A record writer that goes on in a new file (a recording cut) takes nothing from the heap once
// it has written one file: its packet buffer and its index keep their memory. Counted by
// replacing the allocator of this test program (malloc and calloc as well as operator new).
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "assembly_writer.h"
#include "counted_new.h"
#include "files/media_file_factory.h"
#include "record_test_util.h"

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
}  // namespace

void vx::testing::OnNew(std::size_t) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1);
}

namespace vx {
namespace {

const struct {
  const char* name;
  MediaFileKind kind;
} kWriterKinds[] = {{"asf", MediaFileKind::kAsf}, {"vxr", MediaFileKind::kVxr}};

AvFormat CifH264() {
  AvFormat f{};
  f.video_fourcc = MakeFourCC('H', '2', '6', '4');
  f.width = 352;
  f.height = 288;
  return f;
}

TEST(WriterReopen, TheNextFileAllocatesNothing) {
  for (const auto& k : kWriterKinds) {
    SCOPED_TRACE(k.name);
    test::TempDir dir;
    std::unique_ptr<CMediaFile> w(CreateMediaFile(k.kind, nullptr));
    ASSERT_TRUE(w);
    const AvFormat f = CifH264();
    ASSERT_EQ(w->SetStreams(&f), 0);
    const std::vector<u8> frame = test::FrameBytes(1, 3000);
    const std::string paths[] = {dir.File("a"), dir.File("b")};
    long made[2] = {};
    for (int file = 0; file < 2; ++file) {
      char name[kMediaNameSize] = {};
      g_allocations = 0;
      g_counting = true;
      const int opened = w->OpenWrite(1, paths[file].c_str(), name);
      int written = 0;
      for (u32 n = 0; n < 100 && written == 0; ++n)
        written = w->WriteFrame(frame.data(), u32(frame.size()), nullptr, 0, n * 40, n % 25 == 0, 352, 288);
      g_counting = false;
      made[file] = g_allocations.load();
      ASSERT_EQ(opened, 0);
      ASSERT_EQ(written, 0);
      ASSERT_EQ(w->CloseWrite(), 0);
    }
    EXPECT_GT(made[0], 0) << "the first file takes its buffers";
    EXPECT_EQ(made[1], 0) << "the next file reuses them";
  }
}

// A writer made ahead of use (a recorder's spare) with its room reserved writes its first file,
// frames joined from fragments as the live path hands them over, without allocating.
TEST(WriterReopen, AReservedWriterWritesItsFirstFileWithoutAllocating) {
  for (const auto& k : kWriterKinds) {
    SCOPED_TRACE(k.name);
    test::TempDir dir;
    const AvFormat f = CifH264();
    // 50 frames of 20000 bytes, a key frame every 25, made before counting.
    std::vector<std::vector<std::vector<u8>>> frames;
    for (u32 n = 0; n < 50; ++n) {
      FrameHead head{};
      head.timestamp = n * 40;
      head.video_length = 20000;
      head.width = 352;
      head.height = 288;
      head.key_frame = n % 25 == 0;
      frames.push_back(test::CutFrame(head, test::FrameBytes(n, 20000)));
    }
    std::unique_ptr<CMediaFile> w(CreateMediaFile(k.kind, nullptr));
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->ReserveWriteRoom());
    ASSERT_EQ(w->SetStreams(&f), 0);
    const std::string path = dir.File("a");
    char name[kMediaNameSize] = {};
    int failed = 0;
    g_allocations = 0;
    g_counting = true;
    const int opened = w->OpenWrite(1, path.c_str(), name);
    for (const auto& frame : frames)
      for (const auto& fragment : frame) failed += test::Feed(*w, fragment) != 0;
    g_counting = false;
    ASSERT_EQ(opened, 0);
    EXPECT_EQ(failed, 0);
    ASSERT_EQ(w->CloseWrite(), 0);
    EXPECT_EQ(g_allocations.load(), 0);
    // Every frame reached the file.
    std::unique_ptr<CMediaFile> reader(CreateMediaFile(k.kind, nullptr));
    const char* names[] = {name};
    ASSERT_EQ(reader->Open(names, 1), 0);
    EXPECT_EQ(test::ReadEverything(*reader).data.size(), 50u);
  }
}

}  // namespace
}  // namespace vx
