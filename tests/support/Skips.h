// Skips for what this machine lacks. A test that needs an outside tool (mkfs.fat, mtools,
// FUSE, ddrescuelog, losetup, ...) skips where it is missing, so a developer's machine without
// it still runs the rest. Where the setup installs every tool (scripts/install-deps.sh), a
// missing one is a broken setup: with PELIDOR_REQUIRE_FULL_TESTS=1 in the environment
// (scripts/test.sh sets it) such a test fails instead of passing as skipped.
// What a test legitimately skips for is not a tool: root versus an ordinary user, the system
// it runs on, a free loop device. Those stay plain GTEST_SKIP.
#pragma once

#include <gtest/gtest.h>

#include "support/TempDir.h"  // HaveProgram

namespace pelidor::test {

// Whether PELIDOR_REQUIRE_FULL_TESTS is 1.
bool FullTestsRequired();

// Whether this process runs as root (always false on Windows).
bool RunsAsRoot();

}  // namespace pelidor::test

// In a test body or SetUp: skips the test, saying why, or fails it when every tool is required.
#define PELIDOR_SKIP_FOR_MISSING_TOOL(why)                                           \
    do {                                                                             \
        if (::pelidor::test::FullTestsRequired()) {                                  \
            GTEST_FAIL() << (why) << " (missing, and PELIDOR_REQUIRE_FULL_TESTS=1)"; \
        }                                                                            \
        GTEST_SKIP() << (why);                                                       \
    } while (0)

// In a test body or SetUp: skips the test as an ordinary user (loop devices need root), and
// without losetup as PELIDOR_SKIP_FOR_MISSING_TOOL does.
#define PELIDOR_SKIP_WITHOUT_LOOP_DEVICES()                             \
    do {                                                                \
        if (!::pelidor::test::RunsAsRoot()) {                           \
            GTEST_SKIP() << "loop devices need root";                   \
        }                                                               \
        if (!::pelidor::test::HaveProgram("losetup")) {                 \
            PELIDOR_SKIP_FOR_MISSING_TOOL("loop devices need losetup"); \
        }                                                               \
    } while (0)
