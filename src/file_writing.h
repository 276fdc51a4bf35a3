#pragma once

// The one way the program writes a file of its own (summary, mapping,
// contact-sheet page, settings): the new content replaces the old one whole or
// not at all, and a failure is reported with the system's reason.
//
// Qt 6.4's buffered QSaveFile reports success from write() and commit() on a
// full disk and leaves an empty file, and a short write carries no error text
// ("Unknown error"). Files are therefore opened unbuffered and every short
// write is retried until the system either takes the rest or says why not.

#include <QByteArray>
#include <QString>

class QFileDevice;

// Writes all of `bytes` to the open `file`. False with `error` set to the
// system's reason ("No space left on device", "File too large") when the file
// takes fewer bytes.
bool write_all(QFileDevice& file, const char* data, qint64 size, QString* error);
bool write_all(QFileDevice& file, const QByteArray& bytes, QString* error);

// Replaces the file at `path` with `bytes` through a temporary file in its
// folder that is renamed over it once the bytes are on disk. On failure the
// previous file is kept as it was, no temporary file is left, and `error`
// says why.
bool write_file_atomically(const QString& path, const QByteArray& bytes, QString* error);
