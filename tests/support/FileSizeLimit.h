// A full disk, played by the file-size limit of the process: while the
// object lives, with SIGXFSZ ignored, a write past the limit fails with
// EFBIG as it would with ENOSPC, after the part that fits was written.
// POSIX only; the limit is raised again afterwards (the soft limit may be).
#pragma once

#include <signal.h>
#include <sys/resource.h>

namespace testsupport {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        previousHandler_ = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limited = previous_;
        limited.rlim_cur = bytes;
        active_ = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &previous_);
        signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool Active() const { return active_; }

private:
    rlimit previous_ = {};
    void (*previousHandler_)(int) = nullptr;
    bool active_ = false;
};

} // namespace testsupport
