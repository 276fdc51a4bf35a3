/*
 * Implements the file-ending and colour-tag checks and the comma-joined drag payload.
 * decode_path_payload first learns which known paths hold commas and the most pieces one of them
 * spans, then walks the split pieces, at each position trying runs from that length down to two
 * against those paths before taking one piece.
 */
#include "constants.h"

#include <QSet>

#include <algorithm>

bool has_image_ext(const QString& path)
{
    return std::any_of(IMAGE_EXTS.cbegin(), IMAGE_EXTS.cend(), [&path](const QString& ext) {
        // "photo.JPG" matches; "a.png.txt" does not.
        return path.endsWith(ext, Qt::CaseInsensitive);
    });
}

bool is_color_tag(const QString& color)
{
    // "#1a2B3c" passes; "#fff" fails on length and "1a2b3c7" on the missing "#".
    if (color.size() != 7 || color[0] != QLatin1Char('#'))
        return false;
    return std::all_of(color.cbegin() + 1, color.cend(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
            || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
    });
}

bool has_text_ext(const QString& path)
{
    return path.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive);
}

QByteArray encode_path_payload(const QStringList& paths)
{
    // Nothing is escaped: a "," inside a path splits it on decoding.
    return paths.join(QLatin1Char(',')).toUtf8();
}

QStringList decode_path_payload(const QByteArray& data, const QStringList& known_paths)
{
    // Empty data gives one empty piece, dropped below.
    const QStringList pieces = QString::fromUtf8(data).split(QLatin1Char(','));
    // Only known paths with commas can span pieces; with none (the usual
    // case) every piece stands alone and no joining is tried.
    QSet<QString> known_with_commas;
    qsizetype longest_run = 1;
    for (const QString& path : known_paths) {
        const qsizetype commas = path.count(QLatin1Char(','));
        if (commas == 0)
            continue;
        known_with_commas.insert(path);
        // "a,b,c" has two commas and spans three pieces.
        longest_run = std::max(longest_run, commas + 1);
    }

    QStringList paths;
    for (qsizetype i = 0; i < pieces.size();) {
        QString path = pieces.at(i);
        qsizetype taken = 1;
        // Capped by the pieces left: with known "x,y" and payload "x,y,z", the run of two at 0
        // matches, then "z" stands alone.
        for (qsizetype run = std::min(longest_run, pieces.size() - i); run > 1; --run) {
            QString joined = pieces.mid(i, run).join(QLatin1Char(','));
            if (known_with_commas.contains(joined)) {
                path = std::move(joined);
                taken = run;
                break;
            }
        }
        // Empty pieces, as from ",," or a leading ",", are dropped.
        if (!path.isEmpty())
            paths.append(path);
        i += taken;
    }
    return paths;
}
