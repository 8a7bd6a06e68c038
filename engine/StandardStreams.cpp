// SPDX-License-Identifier: GPL-3.0-or-later
#include "StandardStreams.h"

#include "SystemCalls.h"

#include <fcntl.h>

namespace sc = SystemCalls;

bool OpenStandardStreams()
{
    // A closed standard output is opened for reading only, so that every write to it fails: a
    // report printed there is lost, and the program must say so rather than end as if it had
    // been read. Standard error, written only for messages, takes them silently; standard
    // input reads as empty.
    const int flags[] = { O_RDONLY, O_RDONLY, O_WRONLY };
    for (int fd = 0; fd < 3; ++fd) {
        if (sc::DescriptorIsOpen(fd))
            continue;
        // The descriptors below this one are open, so the system gives this one.
        const int opened = sc::OpenInheritedFile("/dev/null", flags[fd]);
        if (opened != fd) {
            if (opened >= 0)
                sc::CloseFile(opened);
            return false;
        }
    }
    return true;
}
