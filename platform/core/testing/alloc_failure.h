// Out-of-memory paths for tests: linking this in puts a LargeAlloc in front of the platform
// library's, which fails as often as asked and otherwise hands on.
#pragma once

namespace vx {

// Makes the next `count` LargeAlloc calls fail.
void FailNextLargeAllocs(int count);

}  // namespace vx
