// Contact-sheet pages: grid pages of 150 px thumbnails made from the corpus's
// photos, each image decoded reduced to its box, every page written as PNG,
// all on one thread, as the export does.

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include "export_manager.h"
#include "quillary_bench.h"
#include "utils_workers.h"

namespace {

constexpr int SHEET_IMAGES = 120;
constexpr int SHEET_PER_PAGE = 24;
constexpr int SHEET_THUMB = 150;
constexpr double SHEET_MS_PER_IMAGE_MAX = 70.0;

} // namespace

void QuillaryBench::contact_sheet()
{
    QStringList photos;
    for (const CorpusImage& image : std::as_const(_corpus)) {
        if (image.format == QLatin1String("JPEG"))
            photos.append(image.path);
    }
    QVERIFY2(!photos.isEmpty(), "the corpus holds no JPEG photo");
    QList<ContactSheetItem> items;
    for (int i = 0; i < SHEET_IMAGES; ++i)
        items.append({photos.at(i % photos.size()), QStringLiteral("Shot %1: note under the image").arg(i + 1)});

    ContactSheetOptions options;
    options.thumb_sz = SHEET_THUMB;
    options.font = contact_sheet_font();
    options.font_bold = contact_sheet_bold_font();
    const ContactSheetLoader load = [](const QString& path, int box) {
        return load_image_safely(path, 3, box);
    };

    const int reps = _options.smoke ? 1 : std::max(1, _options.repetitions);
    QList<double> per_image;
    for (int rep = 0; rep < reps; ++rep) {
        QTemporaryDir out;
        const QStringList names = contact_sheet_page_names(QStringLiteral("bench"), QStringLiteral("grid"),
                                                           SHEET_IMAGES, SHEET_PER_PAGE);
        const double start = wall_ms();
        for (int k = 0; k < names.size(); ++k) {
            options.global_offset = k * SHEET_PER_PAGE;
            const QImage page = render_grid_sheet(items.mid(options.global_offset, SHEET_PER_PAGE), options, load);
            QVERIFY(!page.isNull());
            QString error;
            QVERIFY2(write_contact_page(page, out.filePath(names.at(k)), &error), qPrintable(error));
        }
        per_image.append((wall_ms() - start) / SHEET_IMAGES);
    }
    Figure f;
    f.name = QStringLiteral("Contact sheet %1 images, %2 per page, %3 px grid: per image")
                 .arg(SHEET_IMAGES).arg(SHEET_PER_PAGE).arg(SHEET_THUMB);
    f.unit = QStringLiteral("ms");
    f.summary = summarize(per_image);
    f.goal = Goal::AtMost;
    f.target = SHEET_MS_PER_IMAGE_MAX;
    _table.add(f);
    if (QStandardPaths::findExecutable(QStringLiteral("vips")).isEmpty())
        _table.add_unavailable(QStringLiteral("Contact sheet: the same pages made by vips"), QString(),
                               QStringLiteral("vips (libvips-tools) is not installed"));
    else
        _table.add_unavailable(QStringLiteral("Contact sheet: the same pages made by vips"), QString(),
                               QStringLiteral("not measured by this benchmark yet"));
}
