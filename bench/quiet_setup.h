// A benchmark's set-up without its device log: preparing a blank card boots the storage service
// on it, which duly reports the volumes it does not find yet. Those lines are facts of the set-up,
// not of what is measured, so standard error (where the board's log goes) is dropped meanwhile.
#pragma once

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

template <typename Setup> void without_device_log(Setup&& setup) {
    fflush(stderr);
    const int log = dup(STDERR_FILENO);
    const int nowhere = open("/dev/null", O_WRONLY);
    if (log < 0 || nowhere < 0) {
        setup(); // cannot redirect: the lines show, nothing else changes
    } else {
        dup2(nowhere, STDERR_FILENO);
        setup();
        fflush(stderr);
        dup2(log, STDERR_FILENO);
    }
    if (log >= 0) {
        close(log);
    }
    if (nowhere >= 0) {
        close(nowhere);
    }
}
