// Test helpers for the product libraries: load one as a host does, and read name lists.
#pragma once

#include <dlfcn.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "command_output.h"

namespace vx::testing {

// Kept loaded (RTLD_NODELETE): what the libraries below ours keep for the life of the process
// is not freed at unload, which LeakSanitizer would report.
class LoadedLibrary {
 public:
  explicit LoadedLibrary(const char* path) : lib_(dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {}
  ~LoadedLibrary() {
    if (lib_) dlclose(lib_);
  }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;
  bool loaded() const { return lib_ != nullptr; }
  template <class F>
  F* Get(const char* name) {
    return reinterpret_cast<F*>(dlsym(lib_, name));
  }

 private:
  void* lib_;
};

// The non-empty pieces of text between any of the separators.
inline std::set<std::string> NameSet(const std::string& text, const char* separators = "\n") {
  std::set<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of(separators, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out.insert(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The names a shared library exports as defined functions and data, as `nm -D` lists them.
inline std::set<std::string> DefinedExports(const std::string& library, int* status = nullptr) {
  return NameSet(CommandOutput("nm -D --defined-only '" + library + "' | awk '{print $3}'", status), "\n");
}

// The names of a list file, one per line or separated by any of the separators.
inline std::set<std::string> NamesInFile(const std::string& path, const char* separators = "\n") {
  std::ifstream file(path);
  return NameSet(std::string(std::istreambuf_iterator<char>(file), {}), separators);
}

}  // namespace vx::testing

// A library function by the name of its declaration in the library's header.
#define SDK_FN(lib, name) (lib).Get<decltype(name)>(#name)
