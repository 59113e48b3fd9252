// Fills an adapter's table of library functions from a library loaded at run time: each member
// from the export named prefix + member.
#pragma once

#include <dlfcn.h>

#include <string>
#include <type_traits>

namespace devices {

// The library stays loaded for the process (its tables are bound once).
inline void* OpenAdapterLibrary(const char* path) {
  return path != nullptr ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
}

// False when the export is missing (the slot is then null).
template <typename Slot>
bool BindExport(void* library, Slot& slot, const char* prefix, const char* member) {
  const std::string name = std::string(prefix) + member;
  slot = reinterpret_cast<std::remove_reference_t<Slot>>(dlsym(library, name.c_str()));
  return slot != nullptr;
}

}  // namespace devices
