#include "file_writing.h"

#include <QSaveFile>

bool write_all(QFileDevice& file, const char* data, qint64 size, QString* error)
{
    qint64 done = 0;
    while (done < size) {
        // A short count is no error by itself; the next attempt fails with
        // the reason, or goes on where the file system took a part.
        const qint64 written = file.write(data + done, size - done);
        if (written <= 0) {
            *error = file.errorString();
            return false;
        }
        done += written;
    }
    return true;
}

bool write_all(QFileDevice& file, const QByteArray& bytes, QString* error)
{
    return write_all(file, bytes.constData(), bytes.size(), error);
}

bool write_file_atomically(const QString& path, const QByteArray& bytes, QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        *error = file.errorString();
        return false;
    }
    if (!write_all(file, bytes, error)) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}
