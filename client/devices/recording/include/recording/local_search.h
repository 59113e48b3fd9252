// Searches of the client's own recordings for one day, device, channel and time range: record
// and download folders through their Index, snapshot and capture folders by their pictures.
#pragma once

#include <string>
#include <vector>

#include "files/media_file.h"
#include "vx/types.h"

namespace recording {

using vx::u32;

struct LocalFileQuery {
  u32 year, month, day;
  u32 start_hour, start_minute, end_hour, end_minute;
  u32 picture;  // 0 video files, nonzero pictures
};

// Appends what it finds; a missing folder or Index adds nothing. other_kind: download (video)
// or capture (pictures) in place of record or snapshot.
void FindLocalFiles(char letter, const std::u16string& device, int channel,
                    const LocalFileQuery& query, bool other_kind,
                    std::vector<vx::RecordFileEntry>& out);

// Width and height from the header of a JPEG or BMP file; false when it is neither.
bool ReadPictureSize(const std::string& path, u32* width, u32* height);

}  // namespace recording
