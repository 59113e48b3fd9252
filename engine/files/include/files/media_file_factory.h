// The record files behind CMediaFile: which class reads a recording, by the extension of its
// first part's name, and the one way to make a reader or writer of a kind.
#pragma once

namespace vx {

class CMediaFile;

enum class MediaFileKind { kUnknown, kAsf, kVxr };

// Which audio tags the .asf writer describes by their own format record and codec-list names;
// another tag gets the general audio record and empty names.
struct AsfAudioSet {
  bool adpcm = true;  // tag 2 with its coefficients
};

// From the last dot of the file part of the name, without regard to case: ".asf" or ".vxr".
MediaFileKind MediaFileKindForName(const char* name);
// A reader or writer of that kind for the owner, or null without memory (or for kUnknown).
CMediaFile* CreateMediaFile(MediaFileKind kind, void* owner, const AsfAudioSet& asf_audio = {});

}  // namespace vx
