/*
 * Checks the containers and the scope lock through their public calls: growth arithmetic, clearing
 * of reused cells, shifting on insert and remove, the block lifetime of list nodes, and recursive
 * locking. The array and list tests store small integers dressed as pointers, which works because
 * the containers never follow them.
 */
#include <gtest/gtest.h>

#include <thread>

#include "containers/mutex_lock.h"
#include "containers/pointer_array.h"
#include "containers/pointer_list.h"

namespace vx {
namespace {

void* P(std::uintptr_t v) { return reinterpret_cast<void*>(v); }

TEST(PointerArray, GrowthSteps) {
  CPointerArray a;
  a.SetSize(5, -1);
  EXPECT_EQ(5, a.GetSize());
  EXPECT_EQ(5, a.GetCapacity());  // no step on the first allocation
  for (int i = 0; i < 5; ++i) EXPECT_EQ(nullptr, a.GetAt(i));
  a.SetSize(6, 0);
  EXPECT_EQ(9, a.GetCapacity());  // 5 / 8 = 0, raised to 4

  struct Case {
    int size, expected_capacity;
  };
  // 8000 / 8 = 1000 is within the limits and gives 9000; 9000 / 8 = 1125 is cut to 1024 and gives
  // 10024.
  for (Case c : {Case{8000, 9000}, Case{9000, 10024}}) {
    CPointerArray b;
    b.SetSize(c.size, 0);
    b.SetAt(c.size - 1, P(1));
    b.SetSize(c.size + 1, -1);
    EXPECT_EQ(c.expected_capacity, b.GetCapacity()) << c.size;
    EXPECT_EQ(P(1), b.GetAt(c.size - 1));  // kept across the move
    EXPECT_EQ(nullptr, b.GetAt(c.size));
  }

  a.SetSize(-1, -1);  // ignored
  EXPECT_EQ(6, a.GetSize());
  a.RemoveAll();
  EXPECT_EQ(0, a.GetSize());
  EXPECT_EQ(0, a.GetCapacity());
}

TEST(PointerArray, ShrinkAndRegrowClearsCells) {
  CPointerArray a;
  a.SetSize(4);
  for (int i = 0; i < 4; ++i) a.SetAt(i, P(i + 1));
  a.SetSize(2);
  // The regrowth stays within capacity 4, so no fresh zero-filled block hides a missing clear:
  // cells 2 and 3 would still read P(3) and P(4).
  a.SetSize(4);
  EXPECT_EQ(P(2), a.GetAt(1));
  EXPECT_EQ(nullptr, a.GetAt(2));
  EXPECT_EQ(nullptr, a.GetAt(3));
}

TEST(PointerArray, InsertAndRemove) {
  CPointerArray a;
  a.InsertAt(0, P(1), 3);
  // Index 10 lies past the three cells in use, so the size becomes 10 + 2 and cells 3 to 9 are the
  // null gap.
  a.InsertAt(10, P(7), 2);
  ASSERT_EQ(12, a.GetSize());
  for (int i = 3; i < 10; ++i) EXPECT_EQ(nullptr, a.GetAt(i)) << i;
  EXPECT_EQ(P(7), a.GetAt(10));
  EXPECT_EQ(P(7), a.GetAt(11));

  a.InsertAt(1, P(9), 1);  // in the middle: the rest moves up
  EXPECT_EQ(13, a.GetSize());
  EXPECT_EQ(P(1), a.GetAt(0));
  EXPECT_EQ(P(9), a.GetAt(1));
  EXPECT_EQ(P(1), a.GetAt(2));
  EXPECT_EQ(P(7), a.GetAt(12));

  a.InsertAt(-1, P(5), 1);
  a.InsertAt(0, P(5), 0);
  EXPECT_EQ(13, a.GetSize());

  CPointerArray b;
  b.SetSize(6);
  for (int i = 0; i < 6; ++i) b.SetAt(i, P(i + 1));
  b.RemoveAt(2, 5);  // 2 + 5 > 6: nothing
  EXPECT_EQ(6, b.GetSize());
  b.RemoveAt(1, 2);
  ASSERT_EQ(4, b.GetSize());
  EXPECT_EQ(P(1), b.GetAt(0));
  EXPECT_EQ(P(4), b.GetAt(1));
  EXPECT_EQ(P(6), b.GetAt(3));
  EXPECT_EQ(6, b.GetCapacity());  // storage is not shrunk
  // Storage still exists behind cell 4, but GetAt checks against the size, not the capacity.
  EXPECT_EQ(nullptr, b.GetAt(4));
  EXPECT_EQ(nullptr, b.GetAt(-1));
}

TEST(PointerList, NodesComeFromBlocksReturnedTogether) {
  CPointerList list(10);
  EXPECT_EQ(0, list.BlockCount());
  for (int i = 0; i < 10; ++i) list.AddTail(P(i + 1));
  EXPECT_EQ(1, list.BlockCount());
  // The first block's ten nodes are all in use, so the eleventh needs a second block.
  list.AddTail(P(11));
  EXPECT_EQ(2, list.BlockCount());
  // Nodes of one block are handed out in address order.
  CPointerList::Position first = list.FindIndex(0), second = list.FindIndex(1);
  EXPECT_LT(reinterpret_cast<std::uintptr_t>(first), reinterpret_cast<std::uintptr_t>(second));

  for (int i = 0; i < 10; ++i) list.RemoveHead();
  EXPECT_EQ(2, list.BlockCount());  // not one by one
  // Taking out the last element brings the count to zero, which releases both blocks at once.
  EXPECT_EQ(P(11), list.RemoveTail());
  EXPECT_EQ(0, list.BlockCount());
  EXPECT_EQ(0, list.GetCount());
  EXPECT_EQ(nullptr, list.GetHeadPosition());

  CPointerList none(0);
  EXPECT_EQ(nullptr, none.AddTail(P(1)));
}

TEST(PointerList, WalkFindAndRemove) {
  CPointerList list;
  for (int v : {1, 2, 3, 2}) list.AddTail(P(v));
  CPointerList::Position pos = list.GetHeadPosition();
  std::vector<std::uintptr_t> seen;
  while (pos) seen.push_back(reinterpret_cast<std::uintptr_t>(list.GetNext(pos)));
  EXPECT_EQ((std::vector<std::uintptr_t>{1, 2, 3, 2}), seen);

  CPointerList::Position two = list.Find(P(2));
  EXPECT_EQ(list.FindIndex(1), two);
  EXPECT_EQ(list.FindIndex(3), list.Find(P(2), two));  // does not look at two itself
  EXPECT_EQ(nullptr, list.Find(P(9)));
  EXPECT_EQ(nullptr, list.FindIndex(4));
  EXPECT_EQ(nullptr, list.FindIndex(-1));

  // GetAt returns a reference, so this overwrites the stored pointer in its node.
  list.GetAt(two) = P(5);
  list.RemoveAt(list.FindIndex(2));
  pos = list.GetHeadPosition();
  seen.clear();
  while (pos) seen.push_back(reinterpret_cast<std::uintptr_t>(list.GetNext(pos)));
  EXPECT_EQ((std::vector<std::uintptr_t>{1, 5, 2}), seen);
  EXPECT_EQ(P(1), list.GetHead());
  list.RemoveAll();
  EXPECT_EQ(0, list.GetCount());
  list.AddTail(P(3));  // usable again after clearing
  EXPECT_EQ(P(3), list.GetHead());
}

TEST(MutexLock, IsRecursiveAndExcludesOthers) {
  Mutex m;
  {
    CMutexLock outer(m);
    CMutexLock inner(m);  // the owner may take it again
    // Starts true, so the check passes only if TryLock ran and was refused. It runs on another
    // thread because the owner of a recursive mutex would succeed.
    bool other_got_it = true;
    std::thread([&] { other_got_it = m.TryLock(); }).join();
    EXPECT_FALSE(other_got_it);
  }
  bool free_now = false;
  std::thread([&] {
    // Succeeds only if both nested locks were released; the thread then unlocks what it took
    // itself.
    free_now = m.TryLock();
    if (free_now) m.Unlock();
  }).join();
  EXPECT_TRUE(free_now);
}

}  // namespace
}  // namespace vx
