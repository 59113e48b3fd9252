// The four exports of a COM server module over its factory templates. A module's one source
// file says SHIM_DEFINE_SERVER_EXPORTS(function giving its templates).
#pragma once

#include "shim/registry.h"
#include "vx/types.h"

// No exception leaves an export.
#define SHIM_DEFINE_SERVER_EXPORTS(templates)                                                       \
  VX_EXPORT ::shim::HRESULT DllRegisterServer() {                                                  \
    try {                                                                                          \
      return ::shim::RegisterServer(templates(), ::shim::ModulePathOf(                             \
                                                     reinterpret_cast<const void*>(&DllRegisterServer))); \
    } catch (...) {                                                                                \
      return ::shim::E_FAIL;                                                                       \
    }                                                                                              \
  }                                                                                                \
  VX_EXPORT ::shim::HRESULT DllUnregisterServer() {                                                \
    try {                                                                                          \
      return ::shim::UnregisterServer(templates());                                                \
    } catch (...) {                                                                                \
      return ::shim::E_FAIL;                                                                       \
    }                                                                                              \
  }                                                                                                \
  VX_EXPORT ::shim::HRESULT DllGetClassObject(const ::shim::Guid& clsid, const ::shim::Guid& iid, void** out) { \
    try {                                                                                          \
      return ::shim::GetClassObject(templates(), clsid, iid, out);                                 \
    } catch (...) {                                                                                \
      return ::shim::E_OUTOFMEMORY;                                                                \
    }                                                                                              \
  }                                                                                                \
  VX_EXPORT ::shim::HRESULT DllCanUnloadNow() { return ::shim::CanUnloadNow(); }
