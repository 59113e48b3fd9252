// HostService: what a library keeps behind one service handle it gives its host: the listener and
// the host's callback in the library's own types, which the core reaches through Binding.
#pragma once

#include <cstring>
#include <memory>

#include "listen/back_con_listen.h"
#include "listen/records.h"
#include "protocol/packet.h"
#include "vx/handle_table.h"
#include "vx/memory.h"

namespace vx {

template <class HostCallback, class HostRequestInfo>
struct HostService {
  std::shared_ptr<CBackConListen> listener;
  HostCallback callback = nullptr;
  void* user = nullptr;

  // The core's callback: the request as the host's record, with the host's user value.
  static int Binding(void* service, TransRequestInfo* info, void* user) {
    auto* entry = static_cast<HostService*>(user);
    return entry->callback(service, reinterpret_cast<HostRequestInfo*>(info), entry->user);
  }
};

// The answers a library's StartService documents for its faults.
struct ServiceStartCodes {
  int unreadable;       // the configuration (36 bytes) or the handle's place cannot be read
  u32 handle_place;     // bytes of the handle's place that must be readable
  bool start_code;      // true: the listener's own start code; false: start_failed for all
  int start_failed = ERR_SOCKET;
};

// Makes a listener on backend, gives it a handle in services and starts it with config: 0 and
// *out set, or a code of codes (a null configuration or out: ERR_PARAM; no memory: ERR_NOMEM).
// A listener that did not start is gone again.
template <class Entry, class HostCallback>
int StartHostService(HandleTable<Entry>& services, ListenBackend& backend, const void* config,
                     HostCallback callback, void* user, void** out, const ServiceStartCodes& codes) {
  if (!config || !out) return ERR_PARAM;
  if (!IsReadable(config, sizeof(ServiceConfig)) || !IsReadable(out, codes.handle_place))
    return codes.unreadable;
  std::shared_ptr<Entry> entry;
  void* handle;
  try {
    entry = std::make_shared<Entry>();
    entry->listener = std::make_shared<CBackConListen>(backend);
    handle = services.Add(entry);
  } catch (...) {
    return ERR_NOMEM;
  }
  entry->callback = callback;
  entry->user = user;
  entry->listener->SetHandle(handle);
  ServiceConfig copy;
  std::memcpy(&copy, config, sizeof copy);
  const int result =
      entry->listener->Start(copy, callback ? &Entry::Binding : nullptr, entry.get());
  if (result != 0) {
    services.Remove(handle);
    entry->listener->Stop();
    return codes.start_code ? result : codes.start_failed;
  }
  *out = handle;
  return 0;
}

}  // namespace vx
