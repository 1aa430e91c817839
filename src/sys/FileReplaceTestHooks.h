// Seams for the tests of file replacement; no program calls them. The production library
// keeps them out of its public header (FileReplace.h): only tests include this one.
#pragma once

#include <functional>

#include "sys/FileReplace.h"

namespace pelidor {

// Makes the next ReplaceFileContents (or ReplacementFile) fail at `fault`, as if the system
// had; ReplaceFault::None disarms it.
void InjectReplaceFaultForTest(ReplaceFault fault);
// Runs `hook` once, just before the next rename, so a test can play the part of a second
// writer at the worst moment. An empty function removes it.
void SetBeforeRenameHookForTest(std::function<void()> hook);

}  // namespace pelidor
