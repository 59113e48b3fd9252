/*
 * Keeps the plugin registry, a profile file named by an environment variable, in step with a
 * module's class templates. Registration writes one section per class, named by its GUID text, and
 * one per pin, named by that text, a dot and the pin's name. The reader walks the same layout back
 * into filter records, so key names and formats must change on both sides together. Both writers
 * edit the file's whole text inside one locked update.
 */
#include "shim/registry.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "vx/profile.h"

namespace shim {
namespace {

std::string Hex32(u32 value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

std::string PinSection(const std::string& clsid, const std::string& pin) { return clsid + "." + pin; }

}  // namespace

// Null gives an empty string. Each 16-bit unit is encoded by itself: 0xE9 takes the two-byte form,
// 0xC0 | 3 and 0x80 | 0x29, giving C3 A9.
std::string Utf16ToUtf8(const char16_t* text) {
  std::string out;
  for (; text && *text; ++text) {
    const u32 c = *text;
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string RegistryPath() {
  const char* path = std::getenv("VX_PLUGIN_REGISTRY");
  return path ? path : "";
}

std::string ModulePathOf(const void* address) {
  Dl_info info{};
  // dladdr returns zero when the address lies in no loaded object; the caller then gets an empty
  // path.
  if (!dladdr(address, &info) || !info.dli_fname) return "";
  return info.dli_fname;
}

HRESULT RegisterServer(std::span<const FactoryTemplate> templates, const std::string& module_path) {
  const std::string registry = RegistryPath();
  if (registry.empty()) return E_FAIL;
  const bool ok = vx::UpdateFileLocked(registry, [&](std::string& bytes) {
    vx::ProfileText text(std::move(bytes));
    for (const FactoryTemplate& t : templates) {
      const std::string clsid = vx::GuidToString(t.clsid);
      // Clearing the section first keeps keys of an earlier registration, such as a Merit the
      // class no longer has, from surviving.
      text.DeleteSection(clsid);
      text.Set(clsid, "Name", Utf16ToUtf8(t.name));
      text.Set(clsid, "Path", module_path);
      // A class without setup gets Name and Path but no Merit, and that absence makes
      // ReadRegisteredFilters pass it over.
      if (!t.setup) continue;
      text.Set(clsid, "Merit", Hex32(t.setup->merit));
      std::string pins;
      for (const RegPin& pin : t.setup->pins) {
        const std::string name = Utf16ToUtf8(pin.name);
        // Names are joined by commas, as in "In,Out", so a pin name holding a comma would be read
        // back as two pins.
        pins += (pins.empty() ? "" : ",") + name;
        const std::string section = PinSection(clsid, name);
        text.DeleteSection(section);
        text.Set(section, "Direction", pin.output ? "output" : "input");
        text.Set(section, "Rendered", pin.rendered ? "1" : "0");
        text.Set(section, "Zero", pin.zero ? "1" : "0");
        text.Set(section, "Many", pin.many ? "1" : "0");
        text.Set(section, "ConnectsToPin", Utf16ToUtf8(pin.connects_to_pin));
        text.Set(section, "Types", std::to_string(pin.types.size()));
        for (std::size_t i = 0; i < pin.types.size(); ++i)
          text.Set(section, "Type" + std::to_string(i),
                   vx::GuidToString(*pin.types[i].major) + "," + vx::GuidToString(*pin.types[i].subtype));
      }
      text.Set(clsid, "Pins", pins);
    }
    // The text was moved out of bytes above, so the edited text has to be put back for the update
    // to write.
    bytes = text.bytes();
  });
  return ok ? S_OK : E_FAIL;
}

HRESULT UnregisterServer(std::span<const FactoryTemplate> templates) {
  const std::string registry = RegistryPath();
  if (registry.empty()) return E_FAIL;
  const bool ok = vx::UpdateFileLocked(registry, [&](std::string& bytes) {
    vx::ProfileText text(std::move(bytes));
    for (const FactoryTemplate& t : templates) {
      const std::string clsid = vx::GuidToString(t.clsid);
      // Pin sections are found through the template's own pin names; a pin registered under a name
      // since dropped from the template is not removed.
      if (t.setup)
        for (const RegPin& pin : t.setup->pins) text.DeleteSection(PinSection(clsid, Utf16ToUtf8(pin.name)));
      text.DeleteSection(clsid);
    }
    bytes = text.bytes();
  });
  return ok ? S_OK : E_FAIL;
}

std::vector<RegisteredFilter> ReadRegisteredFilters(const std::string& registry) {
  std::vector<RegisteredFilter> out;
  for (const std::string& section : vx::ProfileSectionNames(registry)) {
    RegisteredFilter filter;
    // Pin sections fail here because the dot and pin name make them longer than the 38 characters
    // of a GUID text.
    if (!GuidFromString(section.c_str(), &filter.clsid)) continue;
    const auto merit = vx::ReadProfileString(registry, section, "Merit");
    if (!merit) continue;  // not a filter
    filter.merit = u32(vx::ParseProfileInt(*merit));
    filter.name = vx::ReadProfileString(registry, section, "Name", "");
    filter.path = vx::ReadProfileString(registry, section, "Path", "");
    const std::string pins = vx::ReadProfileString(registry, section, "Pins", "");
    std::size_t start = 0;
    // For "In,Out" the first turn takes 0 to 2 and sets start to 3; the second finds no comma,
    // ends at 6 and sets start to 7, which stops the loop.
    while (start < pins.size()) {
      std::size_t end = pins.find(',', start);
      if (end == std::string::npos) end = pins.size();
      RegisteredFilter::Pin pin;
      pin.name = pins.substr(start, end - start);
      const std::string pin_section = PinSection(section, pin.name);
      pin.output = vx::ReadProfileString(registry, pin_section, "Direction", "") == "output";
      const int count = vx::ReadProfileInt(registry, pin_section, "Types", 0);
      // The count comes from the file, so it is capped at 1024; a negative one gives no turns. A
      // malformed pair is skipped and the rest are still read.
      for (int i = 0; i < count && i < 1024; ++i) {
        const std::string pair = vx::ReadProfileString(registry, pin_section, "Type" + std::to_string(i), "");
        Guid major{}, sub{};
        const auto comma = pair.find(',');
        if (comma == std::string::npos || !GuidFromString(pair.substr(0, comma).c_str(), &major) ||
            !GuidFromString(pair.substr(comma + 1).c_str(), &sub))
          continue;
        pin.types.emplace_back(major, sub);
      }
      filter.pins.push_back(std::move(pin));
      start = end + 1;
    }
    out.push_back(std::move(filter));
  }
  return out;
}

}  // namespace shim
