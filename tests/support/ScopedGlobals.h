// Guards for the process-wide settings tests change: each sets one for its lifetime and puts
// back what was there when it ends, also when a failed ASSERT leaves the test early, so the
// next test never starts with a fault still armed.
#pragma once

#include "sys/FileReplaceTestHooks.h"

namespace pelidor::test {

// File replacement fails at `fault` while the guard lives, and at no step after it.
class ScopedReplaceFault {
public:
    explicit ScopedReplaceFault(ReplaceFault fault) { InjectReplaceFaultForTest(fault); }
    ~ScopedReplaceFault() { InjectReplaceFaultForTest(ReplaceFault::None); }
    ScopedReplaceFault(const ScopedReplaceFault&) = delete;
    ScopedReplaceFault& operator=(const ScopedReplaceFault&) = delete;
};

}  // namespace pelidor::test
