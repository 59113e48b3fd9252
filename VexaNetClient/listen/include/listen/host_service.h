// HostService: what a library keeps behind one service handle it gives its host: the listener and
// the host's callback in the library's own types, which the core reaches through Binding.
#pragma once

#include <memory>

#include "listen/back_con_listen.h"
#include "listen/records.h"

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

}  // namespace vx
