// The client's picture decoder and renderer, and the transparent copy between device contexts.
#pragma once

#include <QImage>
#include <string>

#include "vx/ui/gdi.h"

namespace vx::ui {

// Formats of pictures in memory. Data from devices names its format; it is never guessed.
enum class PictureFormat { kJpeg, kBmp, kIco };

class CRTPicture {
 public:
  virtual ~CRTPicture() = default;

  // A skin or user picture file (JPEG, BMP or ICO); 0 for a missing file, a folder, another
  // format, a picture over 16384 pixels a side or one that does not decode.
  int Load(const std::string& path, int* width, int* height);
  static int LoadFile(CRTPicture& picture, const std::string& path, int* width, int* height);
  // The caller's block, used during the call only.
  int LoadFromMemory(const void* data, std::size_t length, PictureFormat format, int* width,
                     int* height);
  // A built-in "IMAGE" resource (JPEG).
  int LoadFromResource(u32 id, int* width, int* height);
  // The size in HIMETRIC units (0.01 mm at 96 pixels per inch); 0, 0 when nothing is loaded.
  void GetHimetricSize(long* width, long* height) const;
  // Stretches the picture's pixel rectangle (source x, y, width, height from its top-left
  // corner) into the destination rectangle; 0 when nothing is loaded.
  int Render(ui::CDC* dc, int x, int y, int width, int height, int sx, int sy, int swidth,
             int sheight) const;
  void Release();

  bool IsLoaded() const { return loaded_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  const QImage& image() const { return picture_; }

 private:
  int Decode(QIODevice* device, const char* format);
  QImage picture_;
  bool loaded_ = false;
  int width_ = 0, height_ = 0;
};

// Copies width x height pixels from the source's (0, 0) to the destination's (x, y), leaving
// the destination unchanged where the source has the key colour. The source keeps the key as
// its background colour.
void DrawTransparentBitmap(ui::CDC* dest, ui::CDC* source, int width, int height,
                           ui::COLORREF key, int x, int y);

}  // namespace vx::ui
