#pragma once

// Small file helpers shared by the test programs that check files on disk
// byte for byte or write hand-made image files.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>
#include <unistd.h>

namespace file_fixtures {

inline void write_bytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

inline QByteArray read_bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Collects what the program prints on standard output meanwhile.
class StdoutCapture
{
public:
    StdoutCapture()
    {
        file.open();
        std::fflush(stdout);
        saved = ::dup(STDOUT_FILENO);
        ::dup2(file.handle(), STDOUT_FILENO);
    }
    ~StdoutCapture() { restore(); }
    QString finish()
    {
        restore();
        return QString::fromUtf8(read_bytes(file.fileName()));
    }

private:
    void restore()
    {
        if (saved < 0)
            return;
        std::fflush(stdout);
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
        saved = -1;
    }
    QTemporaryFile file;
    int saved = -1;
};

// Every entry of the folder, hidden ones included, sorted by name.
inline QStringList folder_entries(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Big-endian fields, as in PNG chunks, JPEG segments and Motorola-order EXIF.
inline void append_be16(QByteArray& out, quint16 value)
{
    out.append(char(value >> 8)).append(char(value & 0xff));
}

inline void append_be32(QByteArray& out, quint32 value)
{
    append_be16(out, quint16(value >> 16));
    append_be16(out, quint16(value & 0xffff));
}

// A JPEG with an EXIF block carrying the given orientation tag, placed right
// after the start-of-image marker like a camera does.
inline QByteArray jpeg_with_orientation(const QByteArray& jpeg, quint16 orientation)
{
    QByteArray tiff("MM");
    append_be16(tiff, 0x002A);
    append_be32(tiff, 8);       // offset of the first directory
    append_be16(tiff, 1);       // one entry
    append_be16(tiff, 0x0112);  // Orientation
    append_be16(tiff, 3);       // SHORT
    append_be32(tiff, 1);       // one value
    append_be16(tiff, orientation);
    append_be16(tiff, 0);
    append_be32(tiff, 0);  // no further directory
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    append_be16(segment, quint16(payload.size() + 2));
    segment += payload;
    return jpeg.left(2) + segment + jpeg.mid(2);
}

}  // namespace file_fixtures
