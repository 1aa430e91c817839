#include "Skips.h"

#include <cstdlib>
#include <string_view>
#ifndef _WIN32
#include <unistd.h>
#endif

namespace pelidor::test {

bool FullTestsRequired() {
    const char* value = std::getenv("PELIDOR_REQUIRE_FULL_TESTS");
    return value != nullptr && std::string_view(value) == "1";
}

bool RunsAsRoot() {
#ifdef _WIN32
    return false;
#else
    return ::geteuid() == 0;
#endif
}

}  // namespace pelidor::test
