#pragma once

// A minimal GIF writer for the generated corpus: Qt reads GIF but cannot write
// it. One frame, one global 256-entry palette, LZW-compressed.

#include <QString>

class QImage;

// Writes `image` reduced to at most 256 colours as a GIF89a file. False when
// the file cannot be written.
bool write_gif(const QImage& image, const QString& path);
