/*
 * Finds a skin picture by its id, either in the skin folder or in the program's resources, as
 * g_source says. In the folder case each loader tries the file, writes the built-in copy over it
 * if that fails, and reads the path again. CachedSkinBitmap sits on top of LoadSkinBitmap and
 * keeps its results until ClearSkinBitmapCache.
 */
#include "skin_loaders.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <map>
#include <memory>

#include "client_base/skin_files.h"
#include "vx/bytes.h"
#include "vx/resource.h"

namespace vx::ui {

namespace {

bool IsFile(const std::string& path) {
  const QFileInfo info(QString::fromStdString(path));
  return info.exists() && info.isFile();
}

QImage ToImage(const Dib& dib) {
  QImage image(dib.width, dib.height, QImage::Format_RGB32);
  for (i32 y = 0; y < dib.height; ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    // Format_RGB32 expects 0xFF in the top byte, which is set here for each pixel.
    for (i32 x = 0; x < dib.width; ++x) row[x] = 0xFF000000u | dib.Pixel(x, y);
  }
  return image;
}

bool AttachBmp(CBitmap& bitmap, const std::string& path) {
  const std::optional<Dib> dib = LoadBmpFile(path);
  return dib && bitmap.Attach(ToImage(*dib));
}

QImage ReadIcon(QImageReader& reader) {
  // Holds the reader to the ICO format it was given, whatever the content looks like.
  reader.setDecideFormatFromContent(false);
  const QSize size = reader.size();
  // The size is checked before read(), so an icon over 256 pixels a side is refused without being
  // decoded.
  if (size.isValid() && (size.width() > 256 || size.height() > 256)) return {};
  return reader.read().convertToFormat(QImage::Format_ARGB32);
}

QImage ReadIcon(const std::string& path) {
  QImageReader reader(QString::fromStdString(path), "ico");
  return ReadIcon(reader);
}

// Bitmaps already in the cache keep the source they came from, so a later change does not reach
// them.
SkinSource g_source = SkinSource::kSkinFiles;

bool AttachBitmapResource(CBitmap& bitmap, u32 id) {
  const std::optional<Dib> dib = ParseBmp(BitmapResourceFile(id));
  return dib && bitmap.Attach(ToImage(*dib));
}

}  // namespace

void SetSkinSource(SkinSource source) { g_source = source; }
SkinSource GetSkinSource() { return g_source; }

QImage LoadSkinIcon(u32 id) {
  if (g_source == SkinSource::kResources) {
    const std::optional<std::string> file = SkinResourceFile(id, kSkinIcon);
    if (!file) return {};
    QByteArray bytes(file->data(), qsizetype(file->size()));
    // The reader takes its data through the buffer, so bytes and buffer must both live until
    // ReadIcon returns.
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, "ico");
    return ReadIcon(reader);
  }
  const std::string name = GetIconFileName(id);
  if (name.empty()) return {};
  const std::string path = SkinFolder() + name;
  if (IsFile(path)) {
    QImage icon = ReadIcon(path);
    // A file that exists but gives no icon falls through and is replaced like a missing one.
    if (!icon.isNull()) return icon;
  }
  if (!ExtractSkinResources(id, kSkinIcon, path)) return {};
  return ReadIcon(path);
}

BOOL LoadSkinBitmap(CBitmap& bitmap, u32 id) {
  if (g_source == SkinSource::kResources) return AttachBitmapResource(bitmap, id);
  const std::string name = GetPictureFileName(id);
  if (name.empty()) return FALSE;
  const std::string path = SkinFolder() + name;
  if (IsFile(path) && AttachBmp(bitmap, path)) return TRUE;
  // Missing or unreadable: the built-in copy replaces the file, and is read from it.
  return ExtractSkinResources(id, kSkinBitmap, path) && AttachBmp(bitmap, path);
}

namespace {

std::map<u32, std::unique_ptr<CBitmap>>& BitmapCache() {
  static std::map<u32, std::unique_ptr<CBitmap>> cache;
  return cache;
}

}  // namespace

const CBitmap* CachedSkinBitmap(u32 id) {
  auto& cache = BitmapCache();
  auto it = cache.find(id);
  if (it == cache.end()) {
    auto bitmap = std::make_unique<CBitmap>();
    // A failure is kept as null too, so a control does not go back to the disk on every paint.
    if (!LoadSkinBitmap(*bitmap, id)) bitmap.reset();
    it = cache.emplace(id, std::move(bitmap)).first;
  }
  return it->second.get();
}

// Bitmaps from LoadSkinBitmapById belong to their callers and are not touched.
void ClearSkinBitmapCache() { BitmapCache().clear(); }

BOOL LoadPictureFile(CRTPicture& picture, u32 id, int* width, int* height) {
  if (g_source == SkinSource::kResources) return picture.LoadFromResource(id, width, height) != 0;
  const std::string name = GetPictureFileName(id);
  if (name.empty()) return FALSE;
  const std::string path = SkinFolder() + name;
  const int kind = PictureKind(name);
  if (IsFile(path) && picture.Load(path, width, height)) return TRUE;
  if (!ExtractSkinResources(id, kind, path)) return FALSE;
  if (picture.Load(path, width, height)) return TRUE;
  // If even the freshly written file does not load, a kSkinImage picture is decoded straight from
  // the resource; other kinds give FALSE.
  return kind == kSkinImage && picture.LoadFromResource(id, width, height);
}

}  // namespace vx::ui
