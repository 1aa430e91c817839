// Guards for the process-wide settings tests change: each sets one for its lifetime and puts
// back what was there when it ends, also when a failed ASSERT leaves the test early, so the
// next test never starts with a platform that pointed into a finished test's stack or with
// a fault still armed.
#pragma once

#include "sys/FileReplaceTestHooks.h"
#include "platform/Platform.h"

namespace pelidor::test {

// `platform` (not owned, outliving the guard) is the current platform while the guard lives.
class ScopedPlatform {
public:
    explicit ScopedPlatform(platform::Platform& platform)
        : previous_(&platform::CurrentPlatform()) {
        platform::SetCurrentPlatform(&platform);
    }
    ~ScopedPlatform() { platform::SetCurrentPlatform(previous_); }
    ScopedPlatform(const ScopedPlatform&) = delete;
    ScopedPlatform& operator=(const ScopedPlatform&) = delete;

private:
    platform::Platform* previous_;
};

// File replacement fails at `fault` while the guard lives, and at no step after it.
class ScopedReplaceFault {
public:
    explicit ScopedReplaceFault(ReplaceFault fault) { InjectReplaceFaultForTest(fault); }
    ~ScopedReplaceFault() { InjectReplaceFaultForTest(ReplaceFault::None); }
    ScopedReplaceFault(const ScopedReplaceFault&) = delete;
    ScopedReplaceFault& operator=(const ScopedReplaceFault&) = delete;
};

}  // namespace pelidor::test
