// Which record file class reads a recording, by the extension of its first part's name.
#pragma once

namespace vx {

class CMediaFile;

enum class MediaFileKind { kUnknown, kAsf, kVxr };

// From the last dot of the file part of the name, without regard to case: ".asf" or ".vxr".
MediaFileKind MediaFileKindForName(const char* name);
// A reader of that kind for the owner, or null without memory (or for kUnknown).
CMediaFile* CreateMediaFile(MediaFileKind kind, void* owner);

}  // namespace vx
