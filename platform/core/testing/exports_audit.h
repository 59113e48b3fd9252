// The table behind a product library's export audit: one row an export, each calling it with a
// given handle and, in its pointer case, its required pointer null. Every row must answer -2 for
// a null handle, -3 for a handle that was handed out and closed again, and -2 for the null
// pointer (before the handle is looked at); the rows together name every listed export.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>

#include "library_testing.h"

namespace vx::testing {

// Call is the row's call: (context..., handle, null_pointer) -> the export's result.
template <class Call>
struct AuditRow {
  const char* name;
  bool takes_handle;
  bool has_pointer;
  bool service;  // its handle is a service's
  Call* call;
};

template <class F>
bool Present(F* f) {
  return f != nullptr;
}

// The body of a row's call: f is the export (lookup; 1000 when the library lacks it), x fresh
// scratch arguments of the test's Args, P(p) is p, or a null of its type when np is set.
#define VX_AUDIT_CALL(lookup, ...)                                  \
  auto* f = lookup;                                                 \
  if (!::vx::testing::Present(f)) return 1000;                      \
  Args x;                                                           \
  auto P = [np](auto* p) { return np ? decltype(p){} : p; };        \
  (void)h;                                                          \
  (void)P;                                                          \
  return __VA_ARGS__;

// The rows' names and the other names given, each once, are the names of the export list.
template <class Call, std::size_t N>
void ExpectRowsCoverExports(const AuditRow<Call> (&rows)[N], std::set<std::string> named,
                            const char* export_list) {
  for (const auto& r : rows) EXPECT_TRUE(named.insert(r.name).second) << r.name;
  EXPECT_EQ(NamesInFile(export_list), named);
}

// One row's argument checks; closed is a handle of the row's kind that was closed again.
template <class Call, class Handle, class... Context>
void ExpectArgumentChecks(const AuditRow<Call>& r, Handle closed, Context&... context) {
  SCOPED_TRACE(r.name);
  if (r.takes_handle) {
    EXPECT_EQ(-2, r.call(context..., nullptr, false)) << "null handle";
    EXPECT_EQ(-3, r.call(context..., closed, false)) << "closed handle";
  }
  if (r.has_pointer) {
    EXPECT_EQ(-2, r.call(context..., closed, true)) << "null pointer";
  }
}

}  // namespace vx::testing
