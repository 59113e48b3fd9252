// The library loaded as a host loads it, and the exports these tests call, by name.
#pragma once

#include <dlfcn.h>

#include "VexaNetClient.h"

namespace vx::testing {

// Opens the shared library at run time and turns symbol names into typed function pointers, so the
// tests call the exports a host would find. NetLibrary owns the dlopen handle; DeviceExports asks
// it for each function once, in its constructor, and keeps the raw pointers. Those pointers do not
// keep the library mapped, so the NetLibrary must outlive every call made through them. A failed
// load or a missing symbol ends up as null, which loaded() and complete() let a test check before
// its first call.
class NetLibrary {
 public:
  NetLibrary() : lib_(dlopen(VX_NET_SDK_PATH, RTLD_NOW | RTLD_LOCAL)) {}
  ~NetLibrary() { Unload(); }
  NetLibrary(const NetLibrary&) = delete;
  NetLibrary& operator=(const NetLibrary&) = delete;
  bool loaded() const { return lib_ != nullptr; }
  // Clearing the handle makes a second call, such as the destructor's after an explicit one, do
  // nothing, and Get gives null from then on.
  void Unload() {
    if (lib_) dlclose(lib_);
    lib_ = nullptr;
  }
  template <class F>
  F* Get(const char* name) const {
    return lib_ ? reinterpret_cast<F*>(dlsym(lib_, name)) : nullptr;
  }

 private:
  void* lib_;
};

// The leading :: is needed: inside DeviceExports the bare name is the member pointer, while ::name
// is the header's declaration that supplies the signature.
#define VX_NET_EXPORT(lib, name) name = (lib).Get<decltype(::name)>(#name)

// The exports of parameters, upgrade and search, with the open and close they need.
struct DeviceExports {
  explicit DeviceExports(const NetLibrary& lib) {
    VX_NET_EXPORT(lib, VEXANET_OpenServer);
    VX_NET_EXPORT(lib, VEXANET_CloseServer);
    VX_NET_EXPORT(lib, VEXANET_GetServerParam);
    VX_NET_EXPORT(lib, VEXANET_SetServerParam);
    VX_NET_EXPORT(lib, VEXANET_UploadPTZFile);
    VX_NET_EXPORT(lib, VEXANET_PartitionDisk);
    VX_NET_EXPORT(lib, VEXANET_GetUpFileInfo);
    VX_NET_EXPORT(lib, VEXANET_UpdateServer);
    VX_NET_EXPORT(lib, VEXANET_SearchServers);
    VX_NET_EXPORT(lib, VEXANET_StopSearch);
    VX_NET_EXPORT(lib, VEXANET_GetSearchStatus);
    VX_NET_EXPORT(lib, VEXANET_ConfigServer);
  }
  bool complete() const {
    return VEXANET_OpenServer && VEXANET_CloseServer && VEXANET_GetServerParam &&
           VEXANET_SetServerParam && VEXANET_UploadPTZFile && VEXANET_PartitionDisk &&
           VEXANET_GetUpFileInfo && VEXANET_UpdateServer && VEXANET_SearchServers &&
           VEXANET_StopSearch && VEXANET_GetSearchStatus && VEXANET_ConfigServer;
  }
  decltype(::VEXANET_OpenServer)* VEXANET_OpenServer;
  decltype(::VEXANET_CloseServer)* VEXANET_CloseServer;
  decltype(::VEXANET_GetServerParam)* VEXANET_GetServerParam;
  decltype(::VEXANET_SetServerParam)* VEXANET_SetServerParam;
  decltype(::VEXANET_UploadPTZFile)* VEXANET_UploadPTZFile;
  decltype(::VEXANET_PartitionDisk)* VEXANET_PartitionDisk;
  decltype(::VEXANET_GetUpFileInfo)* VEXANET_GetUpFileInfo;
  decltype(::VEXANET_UpdateServer)* VEXANET_UpdateServer;
  decltype(::VEXANET_SearchServers)* VEXANET_SearchServers;
  decltype(::VEXANET_StopSearch)* VEXANET_StopSearch;
  decltype(::VEXANET_GetSearchStatus)* VEXANET_GetSearchStatus;
  decltype(::VEXANET_ConfigServer)* VEXANET_ConfigServer;
};

}  // namespace vx::testing
