// A record writer that goes on in a new file (a recording cut) takes nothing from the heap once
// it has written one file: its packet buffer and its index keep their memory. Counted by
// replacing the allocator of this test program (malloc and calloc as well as operator new).
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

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

TEST(WriterReopen, TheNextFileAllocatesNothing) {
  const struct {
    const char* name;
    MediaFileKind kind;
  } kinds[] = {{"asf", MediaFileKind::kAsf}, {"vxr", MediaFileKind::kVxr}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.name);
    test::TempDir dir;
    std::unique_ptr<CMediaFile> w(CreateMediaFile(k.kind, nullptr));
    ASSERT_TRUE(w);
    AvFormat f{};
    f.video_fourcc = MakeFourCC('H', '2', '6', '4');
    f.width = 352;
    f.height = 288;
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

}  // namespace
}  // namespace vx
