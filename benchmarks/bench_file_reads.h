#pragma once

// Counts the files opened inside one folder, through an inotify watch on the
// folder (IN_OPEN): every open of an image by any thread of this process (or
// any other) is seen, by file name. Used to prove that an operation reads no
// image file. Linux only; is_valid() is false elsewhere or when the watch
// cannot be set up.

#include <QHash>
#include <QString>

class FileReadCounter
{
public:
    explicit FileReadCounter(const QString& folder);
    ~FileReadCounter();
    FileReadCounter(const FileReadCounter&) = delete;
    FileReadCounter& operator=(const FileReadCounter&) = delete;

    bool is_valid() const { return _fd >= 0 && !_overflowed; }

    // Takes in the events the kernel has queued so far.
    void drain();
    // Drains, then forgets everything counted.
    void reset();

    // Opens of files (not of the folder itself) since the last reset.
    int opens() const { return _opens; }
    // Opens per file name since the last reset.
    const QHash<QString, int>& opens_by_name() const { return _by_name; }

private:
    int _fd = -1;
    bool _overflowed = false;
    int _opens = 0;
    QHash<QString, int> _by_name;
};
