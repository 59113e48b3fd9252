/*
 * Keeps a process-wide list of resource tables and looks entries up by type and id or by type and
 * name. RegisterResources and UnregisterResources change the list, the finders scan it in order of
 * registration so the first match wins, and the bitmap and string loaders convert what
 * FindResource returns. One mutex covers the list but not the entries, which stay in the caller's
 * tables.
 */
#include "vx/resource.h"

#include <cctype>
#include <mutex>
#include <vector>

#include "vx/bmp.h"
#include "vx/code_page.h"

namespace vx {
namespace {

struct Registry {
  std::mutex lock;
  std::vector<const ResourceEntry*> tables;
  std::vector<std::size_t> counts;
};

// Built on first use, so a table can register from a static initializer in another source file.
Registry& Tables() {
  static Registry registry;
  return registry;
}

}  // namespace

void RegisterResources(const ResourceTable& table) {
  Registry& r = Tables();
  std::lock_guard<std::mutex> guard(r.lock);
  for (const ResourceEntry* t : r.tables) {
    if (t == table.entries) return;
  }
  // The two vectors run in parallel: index i in both is one table, so they change together.
  r.tables.push_back(table.entries);
  r.counts.push_back(table.count);
}

void UnregisterResources(const ResourceTable& table) {
  Registry& r = Tables();
  std::lock_guard<std::mutex> guard(r.lock);
  for (std::size_t i = 0; i < r.tables.size(); ++i) {
    if (r.tables[i] == table.entries) {
      r.tables.erase(r.tables.begin() + static_cast<std::ptrdiff_t>(i));
      r.counts.erase(r.counts.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

// The pointer leads into the registered table and is good only while that table exists.
const ResourceEntry* FindResource(std::string_view type, u32 id) {
  Registry& r = Tables();
  std::lock_guard<std::mutex> guard(r.lock);
  for (std::size_t t = 0; t < r.tables.size(); ++t) {
    for (std::size_t i = 0; i < r.counts[t]; ++i) {
      const ResourceEntry& e = r.tables[t][i];
      if (e.id == id && !e.name && type == e.type) return &e;
    }
  }
  return nullptr;
}

const ResourceEntry* FindNamedResource(std::string_view type, std::string_view name) {
  if (name.size() > 1 && name[0] == '#') {
    u32 id = 0;
    for (char c : name.substr(1)) {
      if (c < '0' || c > '9' || id > 0xFFFFFFFFu / 10) return nullptr;
      id = id * 10 + static_cast<u32>(c - '0');
    }
    // Must run before the lock below is taken, since FindResource locks the same non-recursive
    // mutex. For #12 the id goes 1, then 12.
    return FindResource(type, id);
  }
  auto same = [](std::string_view a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
      if (std::tolower(static_cast<unsigned char>(a[i])) !=
          std::tolower(static_cast<unsigned char>(b[i]))) {
        return false;
      }
    }
    // Both must end together, so a mere prefix does not match.
    return i == a.size() && b[i] == 0;
  };
  Registry& r = Tables();
  std::lock_guard<std::mutex> guard(r.lock);
  for (std::size_t t = 0; t < r.tables.size(); ++t) {
    for (std::size_t i = 0; i < r.counts[t]; ++i) {
      const ResourceEntry& e = r.tables[t][i];
      if (e.name && type == e.type && same(name, e.name)) return &e;
    }
  }
  return nullptr;
}

std::string BitmapResourceFile(u32 id) {
  const ResourceEntry* r = FindResource("BITMAP", id);
  return r ? BmpFileOfDib(r->data, r->size) : std::string();
}

std::u16string LoadString(u32 id) {
  const ResourceEntry* e = FindResource("STRING", id);
  if (!e) return {};
  return Utf8ToWide(std::string_view(reinterpret_cast<const char*>(e->data), e->size));
}

}  // namespace vx
