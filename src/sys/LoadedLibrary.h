// Shared libraries loaded on first use (dlopen) instead of linked, so that the runs that never
// need them do not pay for loading them. POSIX only; the sonames come from the libraries the
// build found (cmake/LoadedLibraries.cmake).
#pragma once

#ifndef _WIN32

#include <dlfcn.h>

#include <string>

namespace pelidor::sys {

// The library `soname`, or nullptr with dlerror's words (or a sentence naming it) in
// `failure`.
inline void* LoadSharedLibrary(const char* soname, std::string& failure) {
    void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* error = dlerror();
        failure = error != nullptr ? error : std::string(soname) + " could not be loaded";
    }
    return library;
}

// Binds `to` to the function `name` of `library`; false when it has none.
template <typename Function>
bool Bind(void* library, const char* name, Function*& to) {
    to = reinterpret_cast<Function*>(dlsym(library, name));
    return to != nullptr;
}

// dlerror's words for the last failed Bind, or `otherwise`.
inline std::string BindFailure(const char* otherwise) {
    const char* error = dlerror();
    return error != nullptr ? error : otherwise;
}

}  // namespace pelidor::sys

#endif
