/*
 * Records per thread whose callback is running; a nested scope hides the outer owner until it
 * ends.
 */
#include "vx/callback_scope.h"

namespace vx {
namespace {
thread_local const void* t_owner = nullptr;
}  // namespace

CallbackScope::CallbackScope(const void* owner) : outer_(t_owner) { t_owner = owner; }
CallbackScope::~CallbackScope() { t_owner = outer_; }
bool CallbackScope::Inside(const void* owner) { return owner && t_owner == owner; }

}  // namespace vx
