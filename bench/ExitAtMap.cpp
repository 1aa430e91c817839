// libpelidor-exit-at-map.so: preloaded into an X11 Qt program, ends the process (exit status
// 0, as by _exit) just after the request that maps its first window has been written to the
// X server: the point where scripts/bench.sh stops the clock of the window row, but as an
// ordinary exit, so that a profiler run inside the process (callgrind, perf) writes its data.
//
//   LD_PRELOAD=build-bench/bench/libpelidor-exit-at-map.so valgrind --tool=callgrind PROGRAM
//
// xcb queues a request and writes it later (with the next request that needs an answer, or
// when the event loop flushes), so the map is noted and the exit follows the next write.
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

bool mapRequested = false;

template <typename Function>
Function Next(Function& cached, const char* name) {
    if (cached == nullptr)
        cached = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
    return cached;
}

}  // namespace

extern "C" {

xcb_void_cookie_t xcb_map_window(xcb_connection_t* c, xcb_window_t window) {
    static xcb_void_cookie_t (*real)(xcb_connection_t*, xcb_window_t) = nullptr;
    mapRequested = true;
    return Next(real, "xcb_map_window")(c, window);
}

xcb_void_cookie_t xcb_map_window_checked(xcb_connection_t* c, xcb_window_t window) {
    static xcb_void_cookie_t (*real)(xcb_connection_t*, xcb_window_t) = nullptr;
    mapRequested = true;
    return Next(real, "xcb_map_window_checked")(c, window);
}

ssize_t writev(int fd, const iovec* parts, int count) {
    static ssize_t (*real)(int, const iovec*, int) = nullptr;
    const ssize_t written = Next(real, "writev")(fd, parts, count);
    if (mapRequested)
        _exit(0);
    return written;
}

ssize_t sendmsg(int fd, const msghdr* message, int flags) {
    static ssize_t (*real)(int, const msghdr*, int) = nullptr;
    const ssize_t sent = Next(real, "sendmsg")(fd, message, flags);
    if (mapRequested)
        _exit(0);
    return sent;
}

}  // extern "C"
