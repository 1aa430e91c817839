// Serving a MountedDisk as a folder through FUSE (libfuse3; Linux only, built where libfuse3
// is found: PELIDOR_HAVE_FUSE).
//
// ServeMount, in order:
//   1. mounts the disk on `folder` (read-only unless the disk is writable; the volume label,
//      or "pelidor", as the file system's name); on failure returns with `why` and nothing
//      else done;
//   2. unless `foreground`, goes to the background as sshfs does: the calling process ends
//      with status 0 once the folder is mounted, and the served one has no terminal;
//   3. serves requests, one at a time (on a disk with unreadable sectors each read as it was
//      asked, never a page ahead, so that only the reads over them fail), until the folder is unmounted (fusermount3 -u, umount)
//      or the process gets SIGINT, SIGTERM or SIGHUP (it then unmounts the folder itself);
//   4. writes a writable disk back (`writeBack`) after every change that has been followed by
//      `idle` without another, on fsync of any file, and once more after the last request.
// `writeBack` is given the whole disk and returns whether it was written; a disk it could not
// write stays to be written at the next occasion.
#pragma once

#include <chrono>
#include <functional>
#include <span>
#include <string>

#include "mount/MountedDisk.h"

namespace pelidor::mount {

using WriteBack = std::function<bool(std::span<const std::uint8_t> sectors)>;

struct ServeOptions {
    bool foreground = false;
    std::chrono::milliseconds idle{2000};
};

// Whether this build can mount (FUSE was found when it was built).
bool CanMount();

// The steps above. false with `why` when the folder could not be mounted (step 1), or when
// the last write back failed (then `why` says so).
bool ServeMount(MountedDisk& disk, const std::string& folder, const ServeOptions& options,
                const WriteBack& writeBack, std::string* why);

}  // namespace pelidor::mount
