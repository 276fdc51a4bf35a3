#pragma once

// The images the benchmark runs on. Without a folder of the user's own, a
// corpus is generated: distinct photographic-looking pictures (sky, haze,
// hills, soft shapes, texture and sensor grain, never flat colour) in the
// formats and sizes people import. The import of thousands of cards is then
// made of hard links to those sources under distinct names, so every card has
// a file of its own without writing gigabytes.

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

class QImage;

// One source image of the corpus.
struct CorpusImage
{
    QString path;
    QString format;  // "JPEG", "PNG", "WebP", "GIF", "BMP"
    QSize size;
    qint64 bytes = 0;
};

// A kind of image to generate: how many, of what format and size.
struct CorpusRecipe
{
    QString format;  // as in CorpusImage::format
    QSize size;
    int count = 0;
};

// The generated corpus of a full run and of a smoke run.
QList<CorpusRecipe> full_corpus_recipe();
QList<CorpusRecipe> smoke_corpus_recipe();

// Renders every image of `recipe` into `folder` (created if needed), several
// at a time. Returns the images written; `error` explains a failure.
QList<CorpusImage> generate_corpus(const QList<CorpusRecipe>& recipe, const QString& folder,
                                   QString* error);

// The images of a folder of the user's (not recursive), recognised by their
// content, in name order. Files the loader would not read are left out.
QList<CorpusImage> scan_corpus(const QString& folder);

// Fills `folder` with `count` files named card_NNNNN.<ext>, cycling through the
// sources in order: hard links where the file system allows them, else
// symbolic links, else copies. Returns the card paths in order; empty on failure.
QStringList make_card_files(const QList<CorpusImage>& sources, int count, const QString& folder,
                            QString* how);

// The formats of `images`, in first-seen order.
QStringList corpus_formats(const QList<CorpusImage>& images);

// A picture with the look of a photograph, deterministic for a seed.
QImage render_photo_like(const QSize& size, quint32 seed);
