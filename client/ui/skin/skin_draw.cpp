/*
 * Paints skin bitmaps into rectangles by copying, repeating or stretching parts of them. The
 * drawing functions select the bitmap into a temporary memory DC, copy from there to the caller's
 * DC and deselect it before that DC goes. CRTMemDC works the other way round: the caller draws
 * into it and its destructor delivers the result, so its target must outlive it.
 */
#include "skin_draw.h"

#include <algorithm>

namespace vx::ui {

CRTMemDC::CRTMemDC(CDC* target, const CRect& rect) : target_(target), rect_(rect) {
  CreateCompatibleDC(target);
  // An empty rectangle still gets a 1 x 1 bitmap, so there is something to select.
  bitmap_.CreateCompatibleBitmap(target, std::max(rect.Width(), 1), std::max(rect.Height(), 1));
  SelectObject(&bitmap_);
}

CRTMemDC::~CRTMemDC() {
  if (target_) target_->BitBlt(rect_.left, rect_.top, rect_.Width(), rect_.Height(), this, 0, 0, SRCCOPY);
  // bitmap_ is destroyed before the CDC base, so the DC has to let go of it here.
  SelectObject(static_cast<CBitmap*>(nullptr));
}

namespace {

// Nine pixels a side make thirds of at least 3 pixels, so the loops in DrawSkinBitmap, which step
// by a third or by the whole size, move forward.
bool Usable(const CDC* dc, const CBitmap* bitmap) {
  return dc && bitmap && !bitmap->IsNull() && bitmap->GetSize().cx >= 9 && bitmap->GetSize().cy >= 9;
}

}  // namespace

void DrawCellEnds(CDC* dest, int width, int height, const CDC* source, int cell_x, int cell_w) {
  // The odd column goes to the left: a width of 7 from a 20-pixel cell takes columns 0 to 3 and 17
  // to 19.
  const int left = (width + 1) / 2, right = width / 2;
  dest->BitBlt(0, 0, left, height, source, cell_x, 0, SRCCOPY);
  dest->BitBlt(left, 0, right, height, source, cell_x + cell_w - right, 0, SRCCOPY);
}

BOOL DrawSkinBitmap(CDC* dc, const CRect& rect, const CBitmap* bitmap, int mode) {
  if (!Usable(dc, bitmap)) return FALSE;
  CDC mem;
  mem.CreateCompatibleDC(dc);
  mem.SelectObject(const_cast<CBitmap*>(bitmap));
  const int W = bitmap->GetSize().cx, H = bitmap->GetSize().cy;
  const int l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
  switch (mode) {
    case 0:
      for (int y = t; y < b; y += H)
        for (int x = l; x < r; x += W)
          dc->BitBlt(x, y, std::min(W, r - x), std::min(H, b - y), &mem, 0, 0, SRCCOPY);
      break;
    case 1: {
      int y = t;
      for (; y + H <= b; y += H) dc->StretchBlt(l, y, r - l, H, &mem, 0, 0, W, H, SRCCOPY);
      // The rest is cut from the bitmap's top, not squeezed: a height of 50 with a 20-pixel bitmap
      // gives two full rows and then its first 10 lines.
      if (b - y > 0) dc->StretchBlt(l, y, r - l, b - y, &mem, 0, 0, W, b - y, SRCCOPY);
      break;
    }
    case 2: {
      int x = l;
      for (; x + W <= r; x += W) dc->StretchBlt(x, t, W, b - t, &mem, 0, 0, W, H, SRCCOPY);
      if (r - x > 0) dc->StretchBlt(x, t, r - x, b - t, &mem, 0, 0, r - x, H, SRCCOPY);
      break;
    }
    case 3:
      dc->StretchBlt(l, t, r - l, b - t, &mem, 0, 0, W, H, SRCCOPY);
      break;
    case 4: {
      const int cw = W / 3, ch = H / 3;
      auto cell = [&](int x, int y, int col, int row) {
        dc->BitBlt(x, y, cw, ch, &mem, col * cw, row * ch, SRCCOPY);
      };
      // Only whole cells are drawn, so the last one may reach under the right or bottom border but
      // leaves no gap before it. The borders therefore follow the middle, and the corners come
      // last.
      for (int y = t + ch; y + ch <= b; y += ch)
        for (int x = l + cw; x + cw <= r; x += cw) cell(x, y, 1, 1);
      for (int x = l + cw; x + cw <= r; x += cw) cell(x, t, 1, 0), cell(x, b - ch, 1, 2);
      for (int y = t + ch; y + ch <= b; y += ch) cell(l, y, 0, 1), cell(r - cw, y, 2, 1);
      cell(l, t, 0, 0);
      cell(r - cw, t, 2, 0);
      cell(l, b - ch, 0, 2);
      cell(r - cw, b - ch, 2, 2);
      break;
    }
    case 5:
      dc->BitBlt(l, t, W, H, &mem, 0, 0, SRCCOPY);
      break;
    case 6: {
      // Multiplying before dividing matters: for W = 32, 2 * W / 3 is 21, so the middle is 11 wide
      // beside a left third of 10.
      const int third = W / 3, mw = 2 * W / 3 - W / 3;
      for (int x = l; x < r - third; x += mw) dc->StretchBlt(x, t, mw, b - t, &mem, third, 0, mw, H, SRCCOPY);
      // Places one more tile flush with the right edge, over the tail of the loop's tiles.
      dc->StretchBlt(r - mw, t, mw, b - t, &mem, third, 0, mw, H, SRCCOPY);
      break;
    }
    case 7: {
      // The three parts add up to W whatever the remainder: 32 splits into 10, 11 and 11.
      const int third = W / 3, mw = 2 * W / 3 - W / 3, rw = W - 2 * W / 3;
      dc->StretchBlt(l, t, third, b - t, &mem, 0, 0, third, H, SRCCOPY);
      for (int x = l + third; x < r; x += mw) dc->StretchBlt(x, t, mw, b - t, &mem, third, 0, mw, H, SRCCOPY);
      // Drawn last, because the middle tiles run on into its place.
      dc->StretchBlt(r - rw, t, rw, b - t, &mem, 2 * W / 3, 0, rw, H, SRCCOPY);
      break;
    }
    default:
      break;
  }
  mem.SelectObject(static_cast<CBitmap*>(nullptr));
  return TRUE;
}

BOOL DrawSkinStrip(CDC* dc, const CRect& rect, const CBitmap* bitmap) {
  if (!Usable(dc, bitmap)) return FALSE;
  const int W = bitmap->GetSize().cx, H = bitmap->GetSize().cy, w = rect.Width();
  if (w <= 0 || rect.Height() <= 0) return TRUE;
  CDC mem;
  mem.CreateCompatibleDC(dc);
  mem.SelectObject(const_cast<CBitmap*>(bitmap));
  // The strip is put together at the bitmap's own height first, so that one TransparentBlt can
  // stretch it to the rectangle's height and leave out the key colour.
  CBitmap strip_bitmap;
  strip_bitmap.CreateCompatibleBitmap(dc, w, H);
  CDC strip;
  strip.CreateCompatibleDC(dc);
  strip.SelectObject(&strip_bitmap);
  if (w > 10) {
    // The ends as they are, everything between them stretched (the whole middle, whatever the
    // bitmap's width, so wider caption pictures keep their look).
    strip.BitBlt(0, 0, 5, H, &mem, 0, 0, SRCCOPY);
    // A 100-pixel bar from a 30-pixel bitmap stretches the 20 middle columns to 90.
    strip.StretchBlt(5, 0, w - 10, H, &mem, 5, 0, W - 10, H, SRCCOPY);
    strip.BitBlt(w - 5, 0, 5, H, &mem, W - 5, 0, SRCCOPY);
  } else {
    strip.StretchBlt(0, 0, w, H, &mem, 0, 0, W, H, SRCCOPY);
  }
  dc->TransparentBlt(rect.left, rect.top, w, rect.Height(), &strip, 0, 0, w, H, kSkinTransparent);
  strip.SelectObject(static_cast<CBitmap*>(nullptr));
  mem.SelectObject(static_cast<CBitmap*>(nullptr));
  return TRUE;
}

void DrawVerticalText(CDC* dc, const CRect& rect, const std::u16string& text, int length, UINT,
                      const LOGFONT& description) {
  if (!dc) return;
  LOGFONT lf = description;
  // A rotated font would turn each character; the text runs downwards through y alone.
  lf.lfEscapement = lf.lfOrientation = 0;
  CFont font;
  font.CreateFontIndirect(lf);
  CFont* old = dc->SelectObject(&font);
  int y = rect.top;
  // A negative length draws nothing and one beyond the text stops at its end.
  const std::size_t count = std::min<std::size_t>(text.size(), std::size_t(std::max(length, 0)));
  for (std::size_t i = 0; i < count; ++i) {
    const std::u16string one(1, text[i]);
    const CSize extent = dc->GetTextExtent(one);
    dc->TextOut(rect.left + (rect.Width() - extent.cx) / 2, y, one);
    y += extent.cy;
  }
  // The old font goes back before the local one is destroyed.
  dc->SelectObject(old);
}

}  // namespace vx::ui
