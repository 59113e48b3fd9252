// The library loaded as a host loads it, and its exports looked up by their declared types.
#pragma once

#include <dlfcn.h>

namespace {

class Library {
 public:
  Library() : lib_(dlopen(VX_NET_SDK_PATH, RTLD_NOW | RTLD_LOCAL)) {}
  ~Library() {
    if (lib_) dlclose(lib_);
  }
  bool loaded() const { return lib_ != nullptr; }
  template <class F>
  F* Get(const char* name) {
    return reinterpret_cast<F*>(dlsym(lib_, name));
  }

 private:
  void* lib_;
};

#define NET_FN(lib, name) (lib).Get<decltype(name)>(#name)

}  // namespace
