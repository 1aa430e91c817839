// pelidor-bench-run: runs one command and prints what it cost, for scripts/bench.sh.
//
//   pelidor-bench-run [--until-mapped] -- COMMAND [ARGUMENTS...]
//
// Prints one line: wall seconds, CPU seconds (user + system), peak resident memory in KB,
// minor page faults, major page faults, exit status. The command's standard output and error
// go to /dev/null. With --until-mapped the clock stops when the command maps its first
// top-level window on $DISPLAY (an X server without a window manager, such as Xvfb); the
// command is then killed, so the figures are those of "launch to mapped".
#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// Waits until a window is mapped on the root window of `c`; false after `timeout` seconds.
bool WaitForMap(xcb_connection_t* c, double deadline) {
    const int fd = xcb_get_file_descriptor(c);
    for (;;) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            const bool mapped = (e->response_type & 0x7F) == XCB_MAP_NOTIFY &&
                                !reinterpret_cast<xcb_map_notify_event_t*>(e)->override_redirect;
            std::free(e);
            if (mapped) {
                return true;
            }
        }
        if (xcb_connection_has_error(c)) {
            return false;
        }
        const double left = deadline - Now();
        if (left <= 0) {
            return false;
        }
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, static_cast<int>(left * 1000) + 1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool untilMapped = false;
    int first = 1;
    for (; first < argc; ++first) {
        if (std::strcmp(argv[first], "--until-mapped") == 0) {
            untilMapped = true;
        } else if (std::strcmp(argv[first], "--") == 0) {
            ++first;
            break;
        } else {
            break;
        }
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: pelidor-bench-run [--until-mapped] -- COMMAND [ARGS...]\n");
        return 2;
    }

    xcb_connection_t* c = nullptr;
    if (untilMapped) {
        int screenNumber = 0;
        // A busy server refuses a connection now and then: try again for a while.
        for (int attempt = 0; attempt < 100; ++attempt) {
            c = xcb_connect(nullptr, &screenNumber);
            if (!xcb_connection_has_error(c)) {
                break;
            }
            xcb_disconnect(c);
            c = nullptr;
            usleep(20000);
        }
        if (c == nullptr) {
            std::fprintf(stderr, "pelidor-bench-run: cannot connect to the X display\n");
            return 1;
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < screenNumber; ++i) {
            xcb_screen_next(&it);
        }
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_void_cookie_t cookie =
            xcb_change_window_attributes_checked(c, it.data->root, XCB_CW_EVENT_MASK, &mask);
        if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
            std::free(error);
            std::fprintf(stderr, "pelidor-bench-run: cannot watch the root window\n");
            return 1;
        }
    }

    const double start = Now();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return 1;
    }
    if (child == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        execvp(argv[first], argv + first);
        _exit(127);
    }
    double end = 0;
    bool timedOut = false;
    if (untilMapped) {
        timedOut = !WaitForMap(c, start + 30);
        end = Now();
        kill(child, SIGKILL);
    }
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (!untilMapped) {
        end = Now();
    }
    if (c != nullptr) {
        xcb_disconnect(c);
    }
    const int exitStatus = timedOut            ? 124
                           : untilMapped       ? 0
                           : WIFEXITED(status) ? WEXITSTATUS(status)
                                               : 128 + WTERMSIG(status);
    std::printf("%.6f %.6f %ld %ld %ld %d\n", end - start,
                Seconds(usage.ru_utime) + Seconds(usage.ru_stime), usage.ru_maxrss, usage.ru_minflt,
                usage.ru_majflt, exitStatus);
    return 0;
}
