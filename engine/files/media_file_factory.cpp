/*
 * Maps a file name's extension to a record kind, and a kind to a new reader or writer object,
 * which the caller must delete.
 */
#include "files/media_file_factory.h"

#include <strings.h>

#include <cstring>
#include <new>

#include "asf_file.h"
#include "vxr_file.h"

namespace vx {

MediaFileKind MediaFileKindForName(const char* name) {
  if (!name) return MediaFileKind::kUnknown;
  const char* file = std::strrchr(name, '/');
  // Cutting the directory off first keeps its dots out of the search: "/rec.asf/clip" has no
  // extension and gives kUnknown.
  file = file ? file + 1 : name;
  const char* dot = std::strrchr(file, '.');
  if (!dot) return MediaFileKind::kUnknown;
  if (strcasecmp(dot, ".asf") == 0) return MediaFileKind::kAsf;
  if (strcasecmp(dot, ".vxr") == 0) return MediaFileKind::kVxr;
  return MediaFileKind::kUnknown;
}

CMediaFile* CreateMediaFile(MediaFileKind kind, void* owner, const AsfAudioSet& asf_audio) {
  switch (kind) {
    case MediaFileKind::kAsf:
      return new (std::nothrow) CAsfFile(owner, asf_audio);
    case MediaFileKind::kVxr:
      return new (std::nothrow) CVxrFile(owner);
    default:
      return nullptr;
  }
}

}  // namespace vx
