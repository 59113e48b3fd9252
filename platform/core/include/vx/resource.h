// Resources built into a program or library, looked up by type and id as FindResource and
// LoadResource do. A module's table is generated at build time (cmake/embed_resources.py) and
// registered once at start; look-ups search the tables in the order they were registered.
//
// A resource has a numeric id or, with id 0, a text name.
// Types are names: "BITMAP" holds a DIB without its file header, "GROUP_ICON" an icon directory
// whose entries name their images by id in "ICON", "STRING" a UTF-8 text; any other name (such as
// "IMAGE" or "OWNER_DATA") holds raw bytes.
#pragma once

#include <string>
#include <string_view>

#include "vx/types.h"

namespace vx {

struct ResourceEntry {
  const char* type;
  u32 id;
  const u8* data;
  std::size_t size;
  const char* name = nullptr;  // resources named by text rather than id (id 0)
};

struct ResourceTable {
  const ResourceEntry* entries;
  std::size_t count;
};

// Registering a table twice keeps one registration.
void RegisterResources(const ResourceTable& table);
void UnregisterResources(const ResourceTable& table);

// Null when no registered table has the resource.
const ResourceEntry* FindResource(std::string_view type, u32 id);

// The resource of that name: "#123" names id 123, any other text is compared with the
// resources' names without regard to case, as resource names are.
const ResourceEntry* FindNamedResource(std::string_view type, std::string_view name);

// The "BITMAP" resource id as a BMP file; empty when missing or when its DIB does not read.
std::string BitmapResourceFile(u32 id);

// The "STRING" resource id as UTF-16; empty when missing.
std::u16string LoadString(u32 id);

}  // namespace vx
