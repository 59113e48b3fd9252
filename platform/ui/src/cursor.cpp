/*
 * Decodes cursor resources and hands out numeric handles for them. LoadCursor goes from the group
 * directory through ChooseImage to ReadCursor and appends the result to one shared list. A handle
 * is the list index plus kFirstResourceCursor, so entries must not be removed or reordered. Find
 * turns a handle back into its entry; for handles it does not know, QtCursor falls back to a
 * standard shape and GetCursorImage reports failure.
 */
#include "cursor.h"

#include <QPixmap>
#include <cstring>
#include <optional>
#include <vector>

#include "vx/bmp.h"
#include "vx/bytes.h"
#include "vx/resource.h"

namespace vx::ui {

namespace {

// Resource cursors take handles past every standard cursor's id.
constexpr HCURSOR kFirstResourceCursor = 0x10000;
// Limit for the width and for the rows, tested before the picture is allocated.
constexpr int kMaxCursorSide = 256;
constexpr std::size_t kGroupEntryBytes = 14;

struct LoadedCursor {
  u32 id = 0;
  QImage image;
  CPoint hot;
  std::optional<QCursor> cursor;  // made on first use, when the application exists
};

// The UI thread's cursors, in load order. Never freed: a cursor's pixmap must not be released
// after the application is gone.
std::vector<LoadedCursor>& Loaded() {
  static std::vector<LoadedCursor>& loaded = *new std::vector<LoadedCursor>;
  return loaded;
}

// The image of the directory to take: the 32 x 32 one, else the first.
const ResourceEntry* ChooseImage(const ResourceEntry& group) {
  // The directory starts with three 16-bit words: a reserved zero, the type, which is 2 for
  // cursors, and the number of entries.
  if (group.size < 6 || Le16(group.data) != 0 || Le16(group.data + 2) != 2) return nullptr;
  const std::size_t count = Le16(group.data + 4);
  // Three entries need 6 + 3 * 14 = 48 bytes; a shorter resource is refused before any entry is
  // read.
  if (count == 0 || group.size < 6 + count * kGroupEntryBytes) return nullptr;
  std::size_t chosen = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const u8* e = group.data + 6 + i * kGroupEntryBytes;
    // A cursor's entry counts colour and mask rows together, so a 32 x 32 picture is listed with
    // height 64. If several match, the last one is taken.
    if (Le16(e) == 32 && Le16(e + 2) == 64) chosen = i;
  }
  return FindResource("CURSOR", Le16(group.data + 6 + chosen * kGroupEntryBytes + 12));
}

// Expects a 4-byte hot spot, then a DIB header, the colour rows and the 1-bit mask rows. Data that
// does not fit this gives no cursor.
std::optional<LoadedCursor> ReadCursor(u32 id, const ResourceEntry& entry) {
  if (entry.size < 4 + sizeof(BmpInfoHeader)) return std::nullopt;
  const CPoint hot(Le16(entry.data), Le16(entry.data + 2));
  // The DIB's height counts the mask rows too: read its colour rows as a picture of half of it.
  std::vector<u8> dib(entry.data + 4, entry.data + entry.size);
  i32 height = 0;
  std::memcpy(&height, dib.data() + offsetof(BmpInfoHeader, height), sizeof height);
  // A stored height of 64 means 32 picture rows. Zero, negative and odd heights are refused.
  if (height <= 0 || height % 2 != 0) return std::nullopt;
  const i32 rows = height / 2;
  // Changes the copy in dib, not the resource, so that ReadDibLayout takes in the colour rows
  // alone.
  std::memcpy(dib.data() + offsetof(BmpInfoHeader, height), &rows, sizeof rows);
  DibLayout l;
  if (ReadDibLayout(dib.data(), dib.size(), &l) != 0 || l.core || l.width <= 0 || l.width > kMaxCursorSide ||
      rows > kMaxCursorSide)
    return std::nullopt;
  const std::size_t colour_bytes = std::size_t(l.stride) * std::size_t(rows);
  const std::size_t mask_stride = std::size_t(DibStride(1, 1, l.width));
  const std::size_t mask_at = std::size_t(l.pixel_offset) + colour_bytes;
  // The first test keeps the unsigned subtraction in the second from wrapping round.
  if (mask_at > dib.size() || dib.size() - mask_at < mask_stride * std::size_t(rows)) return std::nullopt;
  LoadedCursor c;
  c.id = id;
  // A hot spot outside the picture is pulled to its edge: 40 in a width of 32 becomes 31.
  c.hot = CPoint(std::min<int>(hot.x, l.width - 1), std::min<int>(hot.y, rows - 1));
  c.image = QImage(l.width, rows, QImage::Format_ARGB32);
  const DibRowReader reader(dib.data(), l);
  std::vector<u8> bgr(std::size_t(l.width) * 3);
  for (i32 y = 0; y < rows; ++y) {
    // The rows are stored bottom up: with 32 rows, output row 0 comes from stored row 31.
    const std::size_t from_bottom = std::size_t(rows - 1 - y);
    reader.Read(dib.data() + l.pixel_offset + from_bottom * l.stride, u32(l.width), bgr.data());
    const u8* mask = dib.data() + mask_at + from_bottom * mask_stride;
    auto* out = reinterpret_cast<QRgb*>(c.image.scanLine(y));
    for (i32 x = 0; x < l.width; ++x) {
      const u8* p = &bgr[std::size_t(x) * 3];
      // The leftmost pixel is the highest bit of its byte: x = 10 is tested in byte 1 with 0x80 >>
      // 2 = 0x20.
      const bool see_through = mask[x / 8] & (0x80 >> (x % 8));
      const bool black = p[0] == 0 && p[1] == 0 && p[2] == 0;
      if (see_through) out[x] = black ? 0u : qRgb(0, 0, 0);  // inverting the screen: black
      else out[x] = qRgb(p[2], p[1], p[0]);
    }
  }
  return c;
}

// The pointer is good only until LoadCursor adds another entry, since the vector may then move its
// contents.
LoadedCursor* Find(HCURSOR cursor) {
  std::vector<LoadedCursor>& loaded = Loaded();
  const i64 index = i64(cursor) - kFirstResourceCursor;
  return index >= 0 && index < i64(loaded.size()) ? &loaded[std::size_t(index)] : nullptr;
}

Qt::CursorShape StandardShape(HCURSOR c) {
  switch (c) {
    case IDC_HAND: return Qt::PointingHandCursor;
    case IDC_IBEAM: return Qt::IBeamCursor;
    case IDC_WAIT: return Qt::WaitCursor;
    case IDC_CROSS: return Qt::CrossCursor;
    case IDC_SIZEWE: return Qt::SizeHorCursor;
    case IDC_SIZENS: return Qt::SizeVerCursor;
    case IDC_SIZEALL: return Qt::SizeAllCursor;
    case IDC_NO: return Qt::ForbiddenCursor;
    default: return Qt::ArrowCursor;
  }
}

}  // namespace

HCURSOR LoadCursor(u32 resource_id) {
  std::vector<LoadedCursor>& loaded = Loaded();
  // An id already loaded gets its earlier handle, so each id takes one entry at most. A failed
  // load is not recorded: it returns the arrow and is tried again next time.
  for (std::size_t i = 0; i < loaded.size(); ++i)
    if (loaded[i].id == resource_id) return kFirstResourceCursor + HCURSOR(i);
  const ResourceEntry* group = FindResource("GROUP_CURSOR", resource_id);
  const ResourceEntry* image = group ? ChooseImage(*group) : nullptr;
  std::optional<LoadedCursor> cursor = image ? ReadCursor(resource_id, *image) : std::nullopt;
  if (!cursor) return IDC_ARROW;
  loaded.push_back(std::move(*cursor));
  return kFirstResourceCursor + HCURSOR(loaded.size() - 1);
}

// Either output may be null; on false neither is written.
bool GetCursorImage(HCURSOR cursor, QImage* image, CPoint* hot) {
  const LoadedCursor* c = Find(cursor);
  if (!c) return false;
  if (image) *image = c->image;
  if (hot) *hot = c->hot;
  return true;
}

QCursor QtCursor(HCURSOR cursor) {
  LoadedCursor* c = Find(cursor);
  if (!c) return QCursor(StandardShape(cursor));
  // The cursor stays in the entry, so later calls reuse it.
  if (!c->cursor) c->cursor.emplace(QPixmap::fromImage(c->image), c->hot.x, c->hot.y);
  return *c->cursor;
}

}  // namespace vx::ui
