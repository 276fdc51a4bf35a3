/*
 * Keeps a non-blocking Linux inotify descriptor watching one folder for opens: the constructor
 * sets the watch, drain() reads every queued event into the counts, and reset() drains before
 * zeroing so that earlier events are not counted later.
 */
#include "bench_file_reads.h"

#include <QFile>

#include <cerrno>

#ifdef Q_OS_LINUX
#include <sys/inotify.h>
#include <unistd.h>
#endif

FileReadCounter::FileReadCounter(const QString& folder)
{
#ifdef Q_OS_LINUX
    _fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (_fd < 0)
        return;
    // A failed watch closes the descriptor and sets -1, which makes is_valid() false.
    if (inotify_add_watch(_fd, QFile::encodeName(folder).constData(), IN_OPEN) < 0) {
        ::close(_fd);
        _fd = -1;
    }
#else
    Q_UNUSED(folder)
#endif
}

FileReadCounter::~FileReadCounter()
{
#ifdef Q_OS_LINUX
    if (_fd >= 0)
        ::close(_fd);
#endif
}

void FileReadCounter::drain()
{
#ifdef Q_OS_LINUX
    if (_fd < 0)
        return;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t length = ::read(_fd, buffer, sizeof buffer);
        if (length <= 0)
            return;  // EAGAIN: nothing more queued
        for (ssize_t pos = 0; pos < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + pos);
            // Each record is the event header followed by len bytes of name.
            pos += ssize_t(sizeof(inotify_event)) + event->len;
            if (event->mask & IN_Q_OVERFLOW) {
                // reset() does not clear this, so is_valid() stays false after an overflow.
                _overflowed = true;
                continue;
            }
            // An event with no name concerns the watched folder itself.
            if ((event->mask & IN_OPEN) && !(event->mask & IN_ISDIR) && event->len > 0) {
                ++_opens;
                ++_by_name[QFile::decodeName(event->name)];
            }
        }
    }
#endif
}

void FileReadCounter::reset()
{
    drain();
    _opens = 0;
    _by_name.clear();
}
