/*
 * Loads pictures from a file, from memory or from the built-in resources into one QImage, and
 * draws them scaled onto a device context. All loading ends in Decode, which alone fills the
 * image, its size and the loaded flag. Files are recognised by their first bytes, memory blocks by
 * the format the caller names, and resources are read as JPEG. A separate function draws a bitmap
 * with one colour left transparent.
 */
#include "rt_picture.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include "vx/resource.h"

namespace vx::ui {

namespace {

// At 4 bytes a pixel a picture of 16384 by 16384 takes 1024 MiB, which still fits the allocation
// limit below.
constexpr int kMaxSide = 16384;
// Decoders may allocate no more than this (MiB) for one picture.
constexpr int kAllocationLimitMb = 1100;

const char* FormatName(PictureFormat format) {
  switch (format) {
    case PictureFormat::kJpeg: return "jpeg";
    case PictureFormat::kBmp: return "bmp";
    case PictureFormat::kIco: return "ico";
  }
  return "";
}

}  // namespace

// The members are changed only after a full decode, so a failure leaves the earlier contents as
// they were.
int CRTPicture::Decode(QIODevice* device, const char* format) {
  // The limit is static in Qt and holds for the whole process, not just this reader.
  QImageReader::setAllocationLimit(kAllocationLimitMb);
  QImageReader reader(device, format);
  // The caller has settled the format, so Qt must not choose another one from the content.
  reader.setDecideFormatFromContent(false);
  // An orientation stored in the file is not applied; the picture keeps its stored width and
  // height.
  reader.setAutoTransform(false);
  // The size is asked for before the pixels are read, so oversized pictures are turned away early.
  // A reader that cannot tell the size counts as a failure.
  const QSize size = reader.size();
  if (!size.isValid() || size.width() > kMaxSide || size.height() > kMaxSide) return 0;
  QImage image = reader.read();
  if (image.isNull()) return 0;
  picture_ = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  width_ = picture_.width();
  height_ = picture_.height();
  loaded_ = true;
  return 1;
}

int CRTPicture::LoadFile(CRTPicture& picture, const std::string& path, int* width, int* height) {
  const QString name = QString::fromStdString(path);
  const QFileInfo info(name);
  if (!info.exists() || !info.isFile()) return 0;
  QFile file(name);
  if (!file.open(QIODevice::ReadOnly)) return 0;
  // Skins are JPEG, BMP or icons; the file's first bytes say which.
  const QByteArray head = file.peek(4);
  const char* format = head.startsWith("\xFF\xD8") ? "jpeg"
                       : head.startsWith("BM")     ? "bmp"
                       : head == QByteArray("\0\0\1\0", 4) ? "ico"
                                                           : nullptr;
  if (!format) return 0;
  // The old picture goes only once the file has a known format, and before the new one takes up
  // memory.
  picture.Release();
  if (!picture.Decode(&file, format)) return 0;
  if (width) *width = picture.width_;
  if (height) *height = picture.height_;
  return 1;
}

int CRTPicture::Load(const std::string& path, int* width, int* height) {
  // The flag follows the result, so a missing or unknown file also marks the object as not loaded,
  // even when LoadFile returned before the release.
  loaded_ = LoadFile(*this, path, width, height) != 0;
  return loaded_ ? 1 : 0;
}

int CRTPicture::LoadFromMemory(const void* data, std::size_t length, PictureFormat format,
                               int* width, int* height) {
  if (!data || length == 0 || length > std::size_t(INT32_MAX)) return 0;
  // The bytes are not copied. That is enough because decoding is finished before this method
  // returns.
  QByteArray bytes = QByteArray::fromRawData(static_cast<const char*>(data), qsizetype(length));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  if (!Decode(&buffer, FormatName(format))) return 0;
  if (width) *width = width_;
  if (height) *height = height_;
  return 1;
}

int CRTPicture::LoadFromResource(u32 id, int* width, int* height) {
  const ResourceEntry* entry = FindResource("IMAGE", id);
  if (!entry) return 0;
  return LoadFromMemory(entry->data, entry->size, PictureFormat::kJpeg, width, height);
}

void CRTPicture::GetHimetricSize(long* width, long* height) const {
  // There are 2540 HIMETRIC units to an inch, taken here as 96 pixels: 96 gives 2540 and 64 gives
  // 1693, rounded down.
  if (width) *width = loaded_ ? long(width_) * 2540 / 96 : 0;
  if (height) *height = loaded_ ? long(height_) * 2540 / 96 : 0;
}

int CRTPicture::Render(CDC* dc, int x, int y, int width, int height, int sx, int sy, int swidth,
                       int sheight) const {
  if (!loaded_ || !dc) return 0;
  dc->StretchImage(x, y, width, height, picture_, sx, sy, swidth, sheight, SRCCOPY);
  return 1;
}

void CRTPicture::Release() {
  picture_ = QImage();
  // The width and height keep their old values, so only this flag tells whether they mean
  // anything.
  loaded_ = false;
}

void DrawTransparentBitmap(CDC* dest, CDC* source, int width, int height, COLORREF key, int x,
                           int y) {
  if (!dest || !source || width <= 0 || height <= 0) return;
  // Mask: 1 where the source has the key, 0 elsewhere.
  CBitmap mask_bitmap;
  mask_bitmap.CreateBitmap(width, height, 1, 1);
  CDC mask;
  mask.CreateCompatibleDC(source);
  mask.SelectObject(&mask_bitmap);
  // Copying colour to a one-bit bitmap sets 1 where the source equals its background colour, which
  // is why the key is set first.
  source->SetBkColor(key);
  mask.BitBlt(0, 0, width, height, source, 0, 0, SRCCOPY);
  // dest ^ source, then cleared outside the key, then ^ source again: the source outside the
  // key, the destination unchanged under it.
  const COLORREF text = dest->SetTextColor(RGB(0, 0, 0));
  // Copying the one-bit mask to colour does the reverse: 1 becomes the background colour and 0 the
  // text colour. With white and black, the AND keeps pixels under the key and clears the others.
  const COLORREF back = dest->SetBkColor(RGB(255, 255, 255));
  // With destination 0x55 and source 0x0F the first step gives 0x5A. Under the key the AND keeps
  // it and the last step returns 0x55; elsewhere it becomes 0 and the last step gives 0x0F.
  dest->BitBlt(x, y, width, height, source, 0, 0, SRCINVERT);
  dest->BitBlt(x, y, width, height, &mask, 0, 0, SRCAND);
  dest->BitBlt(x, y, width, height, source, 0, 0, SRCINVERT);
  dest->SetTextColor(text);
  dest->SetBkColor(back);
}

}  // namespace vx::ui
