/*
 * Exercises the handle table, the window id registry, the calls that are routed to an installed
 * window layer, and the large allocator. In the window tests a RecordingWindow's lifetime is its
 * registration: its id works inside the scope and is refused after it. The two route tests share
 * process-wide state, the host given to SetWindowHost. Each first checks the answer without a
 * host, then installs callbacks that capture locals by reference, so an empty host has to be put
 * back before those locals go.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "alloc_failure.h"
#include "recording_presenter.h"
#include "recording_window.h"
#include "vx/handle_table.h"
#include "vx/memory.h"
#include "vx/window_host.h"
#include "vx/window_registry.h"

namespace vx {
namespace {

// Keeps an outside count in step with its own construction and destruction, so a test can see when
// the object really dies. The count is atomic because the last reference may be dropped on another
// thread.
struct Counted {
  explicit Counted(std::atomic<int>* alive) : alive(alive) { ++*alive; }
  ~Counted() { --*alive; }
  std::atomic<int>* alive;
};

TEST(HandleTable, NullUnknownAndClosedHandles) {
  HandleTable<int> table;
  EXPECT_EQ(kHandleNull, table.Find(nullptr).error);
  void* h = table.Add(std::make_shared<int>(7));
  auto found = table.Find(h);
  ASSERT_TRUE(found);
  EXPECT_EQ(7, *found.object);
  // The table did not hand out this address, so it must be refused without being read as an
  // object.
  EXPECT_EQ(kHandleUnknown, table.Find(reinterpret_cast<void*>(0x1234)).error);
  int on_stack = 0;
  EXPECT_EQ(kHandleUnknown, table.Find(&on_stack).error);  // any readable address that is not ours
  // Remove hands back the object it took out; a second Remove of the same handle has none to give
  // and returns null.
  EXPECT_NE(nullptr, table.Remove(h));
  EXPECT_EQ(kHandleUnknown, table.Find(h).error);
  EXPECT_EQ(nullptr, table.Remove(h));
  // A handle is never reused, so a stale one stays unknown after new objects arrive.
  for (int i = 0; i < 100; ++i) EXPECT_NE(h, table.Add(std::make_shared<int>(i)));
  EXPECT_EQ(kHandleUnknown, table.Find(h).error);
  EXPECT_EQ(100u, table.Count());
}

TEST(HandleTable, CallKeepsObjectAliveWhileItRuns) {
  std::atomic<int> alive{0};  // outlives the table, whose end destroys what it still holds
  HandleTable<Counted> table;
  void* h = table.Add(std::make_shared<Counted>(&alive));
  // The two flags fix the order: the main thread waits for inside before it removes the handle,
  // and the call cannot end before release. Remove therefore falls within the running call on
  // every run.
  std::atomic<bool> inside{false}, release{false};
  std::thread caller([&] {
    int r = table.Call(h, [&](Counted&) {
      inside = true;
      while (!release) std::this_thread::yield();
      return 5;
    });
    EXPECT_EQ(5, r);
  });
  while (!inside) std::this_thread::yield();
  table.Remove(h);           // closed while the call runs
  EXPECT_EQ(1, alive.load());  // ... but not destroyed under it
  EXPECT_EQ(kHandleUnknown, table.Call(h, [](Counted&) { return 0; }));
  release = true;
  caller.join();
  // Remove's result was dropped at once, so the running call held the last reference and the
  // object died when it ended.
  EXPECT_EQ(0, alive.load());
  EXPECT_EQ(kHandleNull, table.Call(nullptr, [](Counted&) { return 0; }));
  void* h2 = table.Add(std::make_shared<Counted>(&alive));
  // An exception from the callback does not reach the caller; Call returns its last argument, here
  // -9, instead.
  EXPECT_EQ(-9, table.Call(h2, [](Counted&) -> int { throw 1; }, -9));
}

TEST(WindowRegistry, PostsReachTheHostUntilItUnregisters) {
    std::shared_ptr<VideoPresenter> presenter = std::make_shared<testing::RecordingPresenter>();
  WindowId id;
  {
    testing::RecordingWindow window(presenter);
    id = window.id();
    EXPECT_TRUE(IsWindow(id));
    EXPECT_EQ(presenter, FindPresenter(id));
    EXPECT_TRUE(PostWindowMessage(id, 0x400, 1, -1));
    // The thread is joined before the messages are read, so both posts are in and their order is
    // fixed: 0x400, then 0x401.
    std::thread([&] { EXPECT_TRUE(PostWindowMessage(id, 0x401, 2, 3)); }).join();
    auto messages = window.poster().Messages();
    ASSERT_EQ(2u, messages.size());
    EXPECT_EQ(0x400u, messages[0].message);
    EXPECT_EQ(1u, messages[0].wparam);
    EXPECT_EQ(-1, messages[0].lparam);
    EXPECT_EQ(0x401u, messages[1].message);

    // A record is copied: the sender's may go at once.
    {
      u8 record[8] = {1, 2, 3, 4, 5, 6, 7, 8};
      EXPECT_TRUE(PostWindowRecord(id, 0x402, 0, record, sizeof record));
      record[0] = 9;
    }
    messages = window.poster().Messages();
    ASSERT_EQ(3u, messages.size());
    EXPECT_EQ((std::vector<u8>{1, 2, 3, 4, 5, 6, 7, 8}), messages[2].record);

    // A window made without a presenter has an id of its own, but looking up its presenter gives
    // null.
    testing::RecordingWindow plain;
    EXPECT_NE(id, plain.id());
    EXPECT_EQ(nullptr, FindPresenter(plain.id()));
  }
  EXPECT_FALSE(IsWindow(id));
  EXPECT_FALSE(PostWindowMessage(id, 0x400, 0, 0));
  EXPECT_FALSE(PostWindowRecord(id, 0x400, 0, "x", 1));
  EXPECT_EQ(nullptr, FindPresenter(id));
  EXPECT_FALSE(PostWindowMessage(0, 0x400, 0, 0));
  testing::RecordingWindow later;
  EXPECT_NE(id, later.id());  // ids are not reused
}

TEST(WindowHostRoute, ModuleDialogsReachTheHostOnlyInsideAWindow) {
  const DialogItemRecord item{0xFFFF, u"Static", 0, u"text", 1, 2, 3, 4};
  const DialogRecord dialog{101, u"About", 0, u"MS Sans Serif", 8, 250, 100, &item, 1};
  testing::RecordingWindow parent;
  int cx = 0, cy = 0;
  EXPECT_EQ(0u, CreateChildDialog(parent.id(), dialog, 5, 6)) << "no window layer yet";
  EXPECT_FALSE(DialogPixelSize(dialog, &cx, &cy));
  std::vector<std::u16string> made;
  std::vector<WindowId> destroyed;
  WindowHost host;
  // The 0x777 returned here is an arbitrary id that CreateChildDialog must pass back unchanged.
  host.create_child_dialog = [&](WindowId in, const DialogRecord& d, int x, int y) -> WindowId {
    EXPECT_EQ(parent.id(), in);
    EXPECT_EQ(5, x);
    EXPECT_EQ(6, y);
    made.push_back(std::u16string(d.title) + u"/" + d.items[0].text);
    return 0x777;
  };
  host.destroy_child_dialog = [&](WindowId id) { destroyed.push_back(id); };
  host.dialog_size = [](const DialogRecord& d, int* w, int* h) { return *w = d.cx, *h = d.cy, true; };
  SetWindowHost(host);
  // Neither this call nor the next may reach the callback: made ends with the single entry of the
  // valid call.
  EXPECT_EQ(0u, CreateChildDialog(0x7fff1234, dialog, 5, 6)) << "a parent that is no window";
  EXPECT_EQ(0u, CreateChildDialog(0, dialog, 5, 6));
  EXPECT_EQ(0x777u, CreateChildDialog(parent.id(), dialog, 5, 6));
  EXPECT_TRUE(DialogPixelSize(dialog, &cx, &cy));
  EXPECT_EQ(250, cx);
  EXPECT_EQ(100, cy);
  // The callback writes through both pointers unchecked, so a null one has to be refused before it
  // is called.
  EXPECT_FALSE(DialogPixelSize(dialog, nullptr, &cy));
  // Zero stands for no dialog and is dropped on the way, which is why destroyed ends with 0x777
  // alone.
  DestroyChildDialog(0);
  DestroyChildDialog(0x777);
  SetWindowHost({});
  EXPECT_EQ((std::vector<std::u16string>{u"About/text"}), made);
  EXPECT_EQ((std::vector<WindowId>{0x777}), destroyed);
}

TEST(MessageBoxRoute, ReachesTheWindowLayerOnlyForAWindowOrNone) {
  EXPECT_EQ(0, ShowMessageBox(0, u"text", u"caption", 0)) << "no window layer yet";
  struct Asked {
    WindowId owner;
    std::u16string text, caption;
    u32 type;
  };
  std::vector<Asked> asked;
  WindowHost host;
  host.message_box = [&](WindowId owner, const std::u16string& text, const std::u16string& caption, u32 type) {
    asked.push_back({owner, text, caption, type});
    return 1;
  };
  SetWindowHost(host);
  WindowId closed;
  {
    testing::RecordingWindow window;
    closed = window.id();
    EXPECT_EQ(1, ShowMessageBox(window.id(), u"Very special", u"About", 0x40));
    // Owner 0 means a box without an owner and is let through, unlike a non-zero id that names no
    // window.
    EXPECT_EQ(1, ShowMessageBox(0, u"unowned", u"", 0));
  }
  // The id outlived its window, so the box is refused and asked stays at two entries.
  EXPECT_EQ(0, ShowMessageBox(closed, u"late", u"", 0));
  EXPECT_EQ(0, ShowMessageBox(0x7fff1234, u"made up", u"", 0));
  SetWindowHost({});
  EXPECT_EQ(0, ShowMessageBox(0, u"gone", u"", 0));
  ASSERT_EQ(2u, asked.size());
  EXPECT_EQ(closed, asked[0].owner);
  EXPECT_EQ(u"Very special", asked[0].text);
  EXPECT_EQ(u"About", asked[0].caption);
  EXPECT_EQ(0x40u, asked[0].type);
  EXPECT_EQ(0u, asked[1].owner);
  EXPECT_EQ(u"unowned", asked[1].text);
}

TEST(LargeAlloc, ZeroFilledAndCounted) {
  // The count is compared with a baseline, so allocations made earlier in the process do not
  // matter.
  u64 before = LargeAllocCount();
  auto* p = static_cast<u8*>(LargeAlloc(1 << 20));
  ASSERT_NE(nullptr, p);
  // One byte in every 4096 is sampled, 256 reads for the whole MiB.
  for (int i = 0; i < (1 << 20); i += 4096) EXPECT_EQ(0, p[i]);
  EXPECT_EQ(before + 1, LargeAllocCount());
  LargeFree(p);
  EXPECT_EQ(nullptr, LargeAlloc(0));
  // The failure is armed for one call: the first allocation returns null, the second succeeds, and
  // nothing stays armed for later tests.
  FailNextLargeAllocs(1);
  EXPECT_EQ(nullptr, LargeAlloc(16));
  void* q = LargeAlloc(16);
  EXPECT_NE(nullptr, q);
  LargeFree(q);
}

}  // namespace
}  // namespace vx
