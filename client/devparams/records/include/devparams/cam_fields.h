// Where each named field of the camera blocks lies, and which names a reply left out.
#pragma once

#include <string>
#include <vector>

#include "devparams/cam_records.h"

namespace devparams {

struct CamField {
  std::string name;  // the CGI name the camera answers with
  std::size_t offset, width;
};

// The fields of a block code (empty for a code without a block).
const std::vector<CamField>& CamFields(vx::u32 code);
// The block's size, 0 for a code without a block.
std::size_t CamBlockSize(vx::u32 code);

// The camera library fills a field only when the reply names it: a block is read over this
// byte, and a field still wholly of it was absent.
inline constexpr vx::u8 kCamUnfilled = 0xA5;
// Zeroes the fields of the block left unfilled and gives their names, but for the fields the
// camera is written and never read (the PPPoE mail flag, the DDNS update-again flag).
std::vector<std::string> TakeAbsentFields(vx::u32 code, void* block, std::size_t size);

}  // namespace devparams
