/*
 * Appends text to a file through POSIX calls, under an exclusive lock, and turns every failure
 * into EFileError with the system's message for errno.
 */
#include "console/append_to_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "console/file_error.h"
#include "platform/sys/format.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& fileName)
{
    throw EFileError(Format("Cannot %s file \"%s\". %s", what, fileName.c_str(), strerror(errno)));
}

// Closes the file without losing the reason of the failure that came first.
[[noreturn]] void CloseAndFail(int fd, const char* what, const std::string& fileName)
{
    // close can change errno, so the first failure's value is saved and put back before Fail
    // formats it.
    const int error = errno;
    close(fd);
    errno = error;
    Fail(what, fileName);
}

}  // namespace

void AppendToFile(const std::string& fileName, const std::string& text, bool toDisk)
{
    if (fileName == kNullFileName)
        return;
    const int fd = open(fileName.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        Fail("open", fileName);
    // The lock does not wait: a file another writer holds fails at once, and is reported as a
    // failure to open.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        CloseAndFail(fd, "open", fileName);
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        // An interrupted write is retried. Any other negative result, and a write of zero octets,
        // fails.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            CloseAndFail(fd, "write", fileName);
        written += static_cast<size_t>(n);
    }
    if (toDisk && fdatasync(fd) != 0)
        CloseAndFail(fd, "write", fileName);
    // A failing close is reported as a failure to write, and the descriptor is not closed a second
    // time.
    if (close(fd) != 0)
        Fail("write", fileName);
}
