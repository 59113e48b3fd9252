// Skin pictures by resource id: from the file in the program folder's Skin folder, which is
// written from the built-in copy when it is missing or unreadable; or, for a program without a
// skin folder, straight from its BITMAP and IMAGE resources of that id.
#pragma once

#include <QImage>

#include "rt_picture.h"
#include "vx/ui/gdi.h"

namespace vx::ui {

enum class SkinSource { kSkinFiles, kResources };
// One per program, set before the first window; skin files by default.
void SetSkinSource(SkinSource source);
SkinSource GetSkinSource();

// The icon (null when neither the file nor the built-in copy gives one); a program on its
// resources reads it from its GROUP_ICON of the id.
QImage LoadSkinIcon(u32 id);
// TRUE when the bitmap holds the picture.
BOOL LoadSkinBitmap(CBitmap& bitmap, u32 id);
// The skin bitmap of the id loaded once per program and kept (null when it cannot be loaded):
// controls that draw a skin bitmap on every paint take it from here.
const CBitmap* CachedSkinBitmap(u32 id);
// Forgets the kept bitmaps (after the skin files changed); pointers handed out become invalid.
void ClearSkinBitmapCache();
// JPEG (and BMP) skin pictures; the size in pixels goes to the outputs that are not null.
BOOL LoadPictureFile(CRTPicture& picture, u32 id, int* width, int* height);

}  // namespace vx::ui
