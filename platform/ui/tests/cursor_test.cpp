// Cursors from resources: the directory's 32 x 32 image with its hot spot, colour and mask rows
// read from the bottom up, one handle per resource, refusals for what does not read, and the
// window showing the picture.
#include <gtest/gtest.h>

#include <QImage>
#include <vector>

#include "recording_parent.h"
#include "vx/bytes.h"
#include "vx/resource.h"
#include "vx/ui/wnd.h"

namespace vx::ui {
namespace {

// What the test image shows at (x, y): 'b' black, 'w' white, '.' see-through, 'i' inverted.
char Expected(int x, int y, int side) {
  if (x == y) return 'b';
  if (x == side - 1 - y) return 'w';
  if (y == 1) return 'i';
  return x < side / 2 ? '.' : 'w';
}

// A CURSOR resource: hot spot, then a 1-bit DIB of side x side with its mask rows.
std::vector<u8> CursorImage(int side, int hot_x, int hot_y, i32 height_field = 0) {
  std::vector<u8> d;
  AppendLe16(d, u16(hot_x)), AppendLe16(d, u16(hot_y));
  const int stride = (side + 31) / 32 * 4;
  AppendLe32(d, 40), AppendLe32(d, u32(side)), AppendLe32(d, u32(height_field ? height_field : 2 * side));
  AppendLe16(d, 1), AppendLe16(d, 1);
  AppendLe32(d, 0), AppendLe32(d, u32(2 * stride * side)), AppendLe32(d, 0), AppendLe32(d, 0);
  AppendLe32(d, 2), AppendLe32(d, 0);
  for (u8 b : {0, 0, 0, 0, 255, 255, 255, 0}) d.push_back(b);
  for (const bool mask : {false, true})
    for (int y = side - 1; y >= 0; --y) {
      std::vector<u8> row(std::size_t(stride), 0);
      for (int x = 0; x < side; ++x) {
        const char e = Expected(x, y, side);
        const bool bit = mask ? (e == '.' || e == 'i') : (e == 'w' || e == 'i');
        if (bit) row[std::size_t(x / 8)] |= u8(0x80 >> (x % 8));
      }
      d.insert(d.end(), row.begin(), row.end());
    }
  return d;
}

// A GROUP_CURSOR directory naming CURSOR images by id.
std::vector<u8> Group(const std::vector<std::pair<int, u16>>& sides_and_ids, u16 count = 0) {
  std::vector<u8> g;
  AppendLe16(g, 0), AppendLe16(g, 2), AppendLe16(g, count ? count : u16(sides_and_ids.size()));
  for (auto [side, id] : sides_and_ids) {
    AppendLe16(g, u16(side)), AppendLe16(g, u16(2 * side)), AppendLe16(g, 1), AppendLe16(g, 1);
    AppendLe32(g, 0), AppendLe16(g, id);
  }
  return g;
}

struct Cursors {
  Cursors() {
    auto add = [&](const char* type, u32 id, std::vector<u8> data) {
      blobs.push_back(std::move(data));
      entries.push_back({type, id, nullptr, 0});
    };
    // 700: a 16 x 16 image first, the 32 x 32 one second (the one taken).
    add("CURSOR", 1, CursorImage(16, 1, 1));
    add("CURSOR", 2, CursorImage(32, 5, 9));
    add("GROUP_CURSOR", 700, Group({{16, 1}, {32, 2}}));
    // 701: only a 16 x 16 image, its hot spot outside it (kept inside).
    add("CURSOR", 3, CursorImage(16, 40, 3));
    add("GROUP_CURSOR", 701, Group({{16, 3}}));
    // Refused: an odd height, a count beyond the directory, an image cut short, a missing image.
    add("CURSOR", 4, CursorImage(32, 0, 0, 63));
    add("GROUP_CURSOR", 702, Group({{32, 4}}));
    add("GROUP_CURSOR", 703, Group({{32, 2}}, 40));
    std::vector<u8> cut = CursorImage(32, 0, 0);
    cut.resize(cut.size() - 10);
    add("CURSOR", 5, cut);
    add("GROUP_CURSOR", 704, Group({{32, 5}}));
    add("GROUP_CURSOR", 705, Group({{32, 99}}));
    for (std::size_t i = 0; i < entries.size(); ++i) entries[i].data = blobs[i].data(), entries[i].size = blobs[i].size();
    table = {entries.data(), entries.size()};
    RegisterResources(table);
  }
  ~Cursors() { UnregisterResources(table); }
  std::vector<std::vector<u8>> blobs;
  std::vector<ResourceEntry> entries;
  ResourceTable table{};
};

void ExpectPicture(const QImage& image, int side) {
  ASSERT_EQ(image.size(), QSize(side, side));
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const QRgb p = image.pixel(x, y);
      switch (Expected(x, y, side)) {
        case '.': ASSERT_EQ(qAlpha(p), 0) << x << "," << y; break;
        case 'w': ASSERT_EQ(p, qRgb(255, 255, 255)) << x << "," << y; break;
        default: ASSERT_EQ(p, qRgb(0, 0, 0)) << x << "," << y; break;  // black, and inverted
      }
    }
}

TEST(Cursors, ResourceCursorsReadTheirImageHotSpotAndMask) {
  Cursors resources;
  const HCURSOR big = LoadCursor(700);
  ASSERT_NE(big, IDC_ARROW);
  EXPECT_EQ(big, LoadCursor(700)) << "one handle per resource";
  QImage image;
  CPoint hot;
  ASSERT_TRUE(GetCursorImage(big, &image, &hot));
  EXPECT_EQ(hot, CPoint(5, 9));
  ExpectPicture(image, 32);
  const HCURSOR small = LoadCursor(701);
  ASSERT_NE(small, IDC_ARROW);
  EXPECT_NE(small, big);
  ASSERT_TRUE(GetCursorImage(small, &image, &hot));
  EXPECT_EQ(hot, CPoint(15, 3));
  ExpectPicture(image, 16);
  for (u32 id : {702u, 703u, 704u, 705u, 706u}) EXPECT_EQ(LoadCursor(id), IDC_ARROW) << id;
  EXPECT_FALSE(GetCursorImage(IDC_HAND, &image, &hot));
}

TEST(Cursors, AWindowShowsTheResourceCursorsPicture) {
  Cursors resources;
  testing::RecordingParent window(40, 40);
  const HCURSOR cursor = LoadCursor(700);
  window.SetCursorNow(cursor);
  EXPECT_EQ(window.CurrentCursor(), cursor);
  const QCursor shown = window.GetWidget()->cursor();
  EXPECT_EQ(shown.shape(), Qt::BitmapCursor);
  EXPECT_EQ(shown.hotSpot(), QPoint(5, 9));
  QImage image;
  ASSERT_TRUE(GetCursorImage(cursor, &image, nullptr));
  EXPECT_EQ(shown.pixmap().toImage().convertToFormat(QImage::Format_ARGB32), image);
  window.SetCursorNow(IDC_HAND);
  EXPECT_EQ(window.GetWidget()->cursor().shape(), Qt::PointingHandCursor);
}

}  // namespace
}  // namespace vx::ui
