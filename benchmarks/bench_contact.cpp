// Contact-sheet export on the real window: grid pages of 150 px thumbnails
// made from the corpus's photos, 24 per page, with labels and notes, as a user
// exports them: the dialog answered, the pages made on worker threads and
// written in order while the window goes on. Measures the time per image and
// the longest time the GUI thread did not get back to its event loop.

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>

#include "bench_window.h"
#include "export_manager.h"
#include "quillary.h"
#include "quillary_bench.h"
#include "ui_dialogs.h"
#include "window_test_peer.h"

namespace {

constexpr int SHEET_IMAGES = 120;
constexpr int SMOKE_SHEET_IMAGES = 48;
constexpr int SHEET_PER_PAGE = 24;
constexpr int SHEET_THUMB = 150;
constexpr int SHEET_COLS = 5;
constexpr double SHEET_S_PER_IMAGE_MAX = 0.03;
constexpr double SHEET_STALL_MAX_MS = 50.0;
// The GUI's pulse while the pages are written: a timer of this interval,
// whose longest gap is the longest stall.
constexpr int STALL_TICK_MS = 10;
constexpr int SHEET_TIMEOUT_MS = 10 * 60 * 1000;

struct SheetRun
{
    double wall_ms = -1.0;  // from the dialog's acceptance to the final status
    double longest_gap_ms = 0.0;
    QString status;
};

// Runs the window's contact-sheet export into `folder`, answering the dialog
// at once, and waits until the last page is written.
SheetRun run_sheet_export(Quillary& window, const QString& folder)
{
    SheetRun run;
    double accepted_at = -1.0;
    QTimer::singleShot(0, &window, [&] {
        auto* dialog = qobject_cast<ContactSheetDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        dialog->prefix_edit->setText(QStringLiteral("bench"));
        dialog->folder_edit->setText(folder);
        dialog->mode_combo->setCurrentIndex(0);
        dialog->cols_spin->setValue(SHEET_COLS);
        dialog->thumb_spin->setValue(SHEET_THUMB);
        dialog->grid_per_page_spin->setValue(SHEET_PER_PAGE);
        dialog->_refresh();
        accepted_at = wall_ms();
        dialog->export_button->click();
    });
    GuiGapRecorder gaps(STALL_TICK_MS);
    gaps.start();
    window._export_contact_sheet();
    ContactSheetPipeline* pipeline = QuillaryTestPeer::contact_export_in_progress(window);
    if (accepted_at < 0 || !pipeline)
        return run;
    bool finished = false;
    QObject::connect(pipeline, &ContactSheetPipeline::finished, &window,
                     [&finished] { finished = true; });
    wait_until([&finished] { return finished; }, SHEET_TIMEOUT_MS);
    const double done_at = wall_ms();
    gaps.stop();
    if (!finished)
        return run;
    run.wall_ms = done_at - accepted_at;
    run.longest_gap_ms = gaps.longest_gap_ending_after(accepted_at, done_at);
    run.status = window.status_label->text();
    return run;
}

}  // namespace

void QuillaryBench::contact_sheet()
{
    QList<CorpusImage> photos;
    for (const CorpusImage& image : std::as_const(_corpus)) {
        if (image.format == QLatin1String("JPEG"))
            photos.append(image);
    }
    QVERIFY2(!photos.isEmpty(), "the corpus holds no JPEG photo");
    const int count = _options.smoke ? SMOKE_SHEET_IMAGES : SHEET_IMAGES;
    QTemporaryDir cards;
    QString how;
    const QStringList paths =
        make_card_files(photos, count, cards.filePath(QStringLiteral("cards")), &how);
    QCOMPARE(paths.size(), count);

    const std::unique_ptr<Quillary> window = open_window();
    window->_add_images_bulk(paths, QString(), std::nullopt);
    QCOMPARE(window->cards.size(), count);
    QVERIFY(settle(*window));
    for (int i = 0; i < count; ++i)
        window->custom_notes.insert(paths.at(i),
                                    QStringLiteral("Shot %1: note under the image").arg(i + 1));

    const int pages = contact_sheet_page_count(count, SHEET_PER_PAGE);
    const int reps = _options.smoke ? 1 : std::min(_options.repetitions, 3);
    QList<double> per_image_s, stall_ms;
    for (int rep = 0; rep < reps; ++rep) {
        QTemporaryDir out;
        const SheetRun run = run_sheet_export(*window, out.path());
        QVERIFY2(run.wall_ms >= 0, "the contact-sheet export did not run to its end");
        QCOMPARE(run.status,
                 QStringLiteral("✓ Exported %1 images in %2 sheet(s)").arg(count).arg(pages));
        QCOMPARE(QDir(out.path()).entryList(QDir::Files).size(), pages);
        per_image_s.append(run.wall_ms / 1000.0 / count);
        stall_ms.append(run.longest_gap_ms);
    }
    const QString threads =
        QStringLiteral("%1 worker thread(s)").arg(std::max(1, QThread::idealThreadCount()));
    _table.add(figure(
        QStringLiteral("Contact sheet, grid, %1 photos: s per image (%2 per page, %3 px, %4)")
            .arg(count)
            .arg(SHEET_PER_PAGE)
            .arg(SHEET_THUMB)
            .arg(threads),
        QStringLiteral("s"), per_image_s, Goal::AtMost, SHEET_S_PER_IMAGE_MAX));
    _table.add(
        figure(QStringLiteral("Longest GUI stall while contact sheets are written (%1 ms timer)")
                   .arg(STALL_TICK_MS),
               QStringLiteral("ms"), stall_ms, Goal::AtMost, SHEET_STALL_MAX_MS));
    if (QStandardPaths::findExecutable(QStringLiteral("vips")).isEmpty())
        _table.add_unavailable(QStringLiteral("Contact sheet: the same pages made by vips"),
                               QString(), QStringLiteral("vips (libvips-tools) is not installed"));
    else
        _table.add_unavailable(QStringLiteral("Contact sheet: the same pages made by vips"),
                               QString(), QStringLiteral("not measured by this benchmark yet"));
}
