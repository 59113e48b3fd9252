// Registration of a module's classes into the plug-in registry: an ini file named by the
// environment variable VX_PLUGIN_REGISTRY, in place of the system registry. One section per
// class, "[{CLSID}]" with Name and Path (and Merit, Pins for a filter), and one section per pin,
// "[{CLSID}.<pin name>]" with Direction, Rendered, Zero, Many, ConnectsToPin, Types and
// Type0.. as "{major},{subtype}".
#pragma once

#include <span>
#include <string>
#include <vector>

#include "shim/com.h"

namespace shim {

struct RegPinType {
  const Guid* major;
  const Guid* subtype;
};

struct RegPin {
  const char16_t* name;
  bool rendered;
  bool output;
  bool zero;
  bool many;
  const char16_t* connects_to_pin;
  std::span<const RegPinType> types;
};

struct RegFilter {
  const Guid* clsid;
  const char16_t* name;
  u32 merit;
  std::span<const RegPin> pins;
};

// The registry file, empty when VX_PLUGIN_REGISTRY is unset.
std::string RegistryPath();

// DllRegisterServer and DllUnregisterServer over a module's templates. module_path is written as
// each class's Path. E_FAIL without a registry file or when it cannot be written.
HRESULT RegisterServer(std::span<const FactoryTemplate> templates, const std::string& module_path);
HRESULT UnregisterServer(std::span<const FactoryTemplate> templates);

// The file of the module that holds `address` (dladdr), or empty.
std::string ModulePathOf(const void* address);

// What the registry says of one filter class, for hosts.
struct RegisteredFilter {
  Guid clsid;
  std::string name;
  std::string path;
  u32 merit = 0;
  struct Pin {
    std::string name;
    bool output = false;
    std::vector<std::pair<Guid, Guid>> types;
  };
  std::vector<Pin> pins;
};
std::vector<RegisteredFilter> ReadRegisteredFilters(const std::string& registry);

std::string Utf16ToUtf8(const char16_t* text);

}  // namespace shim
