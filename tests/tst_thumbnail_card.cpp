// ThumbnailCard: geometry per zoom, label visibility, thumbnail loading on a
// real thread pool, frame styles, mouse handling and the drag payload.

#include <QtTest>

#include <QBuffer>
#include <QColor>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QThreadPool>

#include <memory>

#include <sys/stat.h>

#include "card_test_peer.h"
#include "constants.h"
#include "quillary.h"
#include "ui_canvas.h"
#include "ui_cards.h"
#include "ui_styles.h"
#include "utils_workers.h"

namespace {

// Upper bound in milliseconds for each wait on a thumbnail job of the shared thread pool; a load
// that takes longer fails the check instead of hanging the run.
constexpr int LOAD_TIMEOUT_MS = 5000;

// Writes a solid-colour RGB32 picture into the temporary folder and returns its full path; qFatal
// stops the whole run when it cannot be saved, since every later test would fail on a missing
// file.
QString write_image(const QTemporaryDir& dir, const QString& name, QSize size, const QColor& color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    const QString path = QDir(dir.path()).filePath(name);
    if (!image.save(path))
        qFatal("cannot write fixture %s", qPrintable(path));
    return path;
}

// Builds a solid-colour picture in memory without touching disk, used to feed results straight
// into a card or to encode a JPEG.
QImage solid_image(QSize size, const QColor& color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// Reads the middle pixel of the pixmap the card's image label shows, so a test can tell which
// picture is on screen by its colour.
QColor label_centre_colour(const ThumbnailCard& card)
{
    const QImage shown = card.img_label->pixmap().toImage();
    return shown.pixelColor(shown.width() / 2, shown.height() / 2);
}

// Counts the style changes a widget goes through.
class StyleChangeCounter : public QObject
{
public:
    // Number of StyleChange events seen since the filter was installed; the tests read it only
    // relative to an earlier value.
    int count = 0;

protected:
    // Counts each StyleChange and hands every event on through the base filter, which returns
    // false, so the watched card still receives everything.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::StyleChange)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

// Every visible child of the card lies inside it.
bool children_fit_inside(const ThumbnailCard& card)
{
    // Each row's geometry is in its parent's coordinates and is compared with the card's own rect;
    // a row hidden relative to the card is skipped, so a hidden row may sit anywhere.
    const QList<QWidget*> rows{card.stack, card.color_bar, card.idx_row, card.name_label,
                               card.toggle_btn};
    for (const QWidget* row : rows) {
        if (row->isVisibleTo(&card) && !card.rect().contains(row->geometry()))
            return false;
    }
    return true;
}

}  // namespace

class TestThumbnailCard : public QObject
{
    Q_OBJECT

private:
    // Declared before the pool, so it is destroyed after it; the pool's destructor waits for its
    // running jobs, so no job still reads a fixture when the folder is removed.
    QTemporaryDir dir;
    // Every card made in this class queues its thumbnail jobs here, which lets tests wait on or
    // clear exactly these jobs.
    QThreadPool pool;
    QString red_path;   // 300 x 200, red
    QString tall_path;  // 200 x 300, blue

    // Cards take the path, index, pixel size, this class's pool and a parent; the default size 200
    // is the size the geometry table lists for 100 % zoom.
    std::unique_ptr<ThumbnailCard> make_card(const QString& path, int size = 200, int index = 0,
                                             QWidget* parent = nullptr)
    {
        return std::make_unique<ThumbnailCard>(path, index, size, &pool, nullptr, parent);
    }

    // A shown main window holding `count` images named 01.png, 02.png, ...
    std::unique_ptr<Quillary> open_window(int count)
    {
        // Names are zero-padded to two digits and each hue steps by 40 degrees, so neighbouring
        // cards differ in colour; files already written by an earlier test are reused.
        QStringList paths;
        for (int i = 1; i <= count; ++i) {
            const QString name = QStringLiteral("%1.png").arg(i, 2, 10, QLatin1Char('0'));
            const QString path = QDir(dir.path()).filePath(name);
            if (!QFile::exists(path))
                write_image(dir, name, {48, 32}, QColor::fromHsv(i * 40 % 360, 200, 220));
            paths.append(path);
        }
        // The window is shown and exposed before images are added; when exposure times out an
        // empty pointer is returned, which every caller rejects with QVERIFY.
        auto window = std::make_unique<Quillary>();
        window->resize(1000, 700);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            return {};
        window->_add_images_bulk(paths, QString(), std::nullopt);
        // Lets events posted while the images were added run before the test inspects the cards.
        QCoreApplication::processEvents();
        return window;
    }

    // Maps sequence positions in the window to the card paths at them, in the order the positions
    // are given.
    static QStringList paths_at(const Quillary& window, const QList<int>& positions)
    {
        QStringList paths;
        for (int position : positions)
            paths.append(window.cards.at(position)->path);
        return paths;
    }

    // Positions of every selected card in sequence order, whatever order they were selected in.
    static QList<int> selected_positions(const Quillary& window)
    {
        QList<int> positions;
        for (int i = 0; i < window.cards.size(); ++i) {
            if (window.cards.at(i)->_selected)
                positions.append(i);
        }
        return positions;
    }

private slots:
    void initTestCase()
    {
        // Two fixtures of opposite orientation: a wide red 300 x 200 picture and a tall blue 200 x
        // 300 one, shared by every test.
        QVERIFY(dir.isValid());
        red_path = write_image(dir, QStringLiteral("red.png"), {300, 200}, Qt::red);
        tall_path = write_image(dir, QStringLiteral("tall.png"), {200, 300}, Qt::blue);
    }

    // clear() drops jobs still waiting to start and waitForDone() blocks until running ones end,
    // so no result from one test reaches the next.
    void cleanup()
    {
        pool.clear();
        pool.waitForDone();
    }

    // --- geometry --------------------------------------------------------

    void geometry_per_zoom_data()
    {
        // Each row gives a zoom percentage and the card width, label and button font sizes and
        // reload button position the card must have at the pixel size zoom_to_px gives for it.
        QTest::addColumn<int>("zoom");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("label_font");
        QTest::addColumn<int>("button_font");
        QTest::addColumn<QPoint>("reload_pos");
        // Widths are the image size plus 16 (for example 66 = 50 + 16 at 25 %), and the reload
        // button's x is the width minus 42, so its 22 px button ends 20 px from the right edge;
        // label fonts do not go below 8 and button fonts not below 9.
        QTest::newRow("25 %") << 25 << 66 << 8 << 9 << QPoint(24, 4);
        QTest::newRow("50 %") << 50 << 116 << 8 << 9 << QPoint(74, 4);
        QTest::newRow("75 %") << 75 << 166 << 8 << 9 << QPoint(124, 4);
        QTest::newRow("100 %") << 100 << 216 << 10 << 10 << QPoint(174, 4);
        QTest::newRow("125 %") << 125 << 266 << 11 << 11 << QPoint(224, 4);
        QTest::newRow("150 %") << 150 << 316 << 13 << 13 << QPoint(274, 4);
        QTest::newRow("175 %") << 175 << 366 << 14 << 14 << QPoint(324, 4);
        QTest::newRow("200 %") << 200 << 416 << 16 << 16 << QPoint(374, 4);
    }

    // Built at a size, and resized to it from another zoom, the card ends the
    // same once its labels have been applied.
    void geometry_per_zoom()
    {
        QFETCH(int, zoom);
        QFETCH(int, width);
        QFETCH(int, label_font);
        QFETCH(int, button_font);
        QFETCH(QPoint, reload_pos);
        // Pixel size of the image area at this zoom; by the widths in the table this is twice the
        // percentage.
        const int size = zoom_to_px(zoom);

        auto built = make_card(red_path, size);
        // The second card starts at a different size from the target, 100 when the target is 200
        // and 200 otherwise, so update_size always has a real change to apply.
        auto resized = make_card(red_path, size == 200 ? 100 : 200);
        // A resized card must land on the same fixed size as one built at that size; the label
        // fonts are only compared after set_label_visibility, because a card resized off screen
        // may keep its old fonts until then.
        resized->update_size(size);
        QCOMPARE(resized->size(), built->size());
        resized->set_label_visibility(true, true, true);
        QCOMPARE(resized->idx_label->font().pixelSize(), label_font);

        for (const ThumbnailCard* card : {built.get(), resized.get()}) {
            QCOMPARE(card->width(), width);
            // Minimum and maximum are equal in both directions, so the layout can never stretch or
            // squeeze a card.
            QCOMPARE(card->minimumWidth(), card->maximumWidth());
            QCOMPARE(card->minimumHeight(), card->maximumHeight());
            QCOMPARE(card->stack->height(), size);
            QCOMPARE(card->_idx_font_size, label_font);
            QCOMPARE(card->_name_font_size, label_font);
            QCOMPARE(card->idx_label->font().pixelSize(), label_font);
            QCOMPARE(card->name_label->font().pixelSize(), label_font);
            QCOMPARE(card->toggle_btn->font().pixelSize(), button_font);
            QCOMPARE(card->reload_btn->pos(), reload_pos);
            QCOMPARE(card->reload_btn->size(), QSize(22, 22));
            QVERIFY(children_fit_inside(*card));
        }
    }

    // A zoom resizes every card; only cards on screen restyle their labels at
    // once, the others take the height measured for the same state and get
    // their fonts when the window next applies the label settings to them.
    void resize_off_screen_defers_label_fonts()
    {
        // Built at 400 first so a height for that size and label state is measured, which the far
        // card can then reuse without restyling.
        auto measured = make_card(red_path, 400);
        QWidget canvas;
        canvas.resize(300, 300);
        // Placed at y 2000 on a 300 x 300 canvas, far below what the canvas shows, while the near
        // card sits at the top.
        auto* far = new ThumbnailCard(red_path, 0, 200, &pool, nullptr, &canvas);
        far->move(0, 2000);
        auto* near = new ThumbnailCard(red_path, 1, 200, &pool, nullptr, &canvas);
        near->move(0, 0);
        canvas.show();
        QVERIFY(QTest::qWaitForWindowExposed(&canvas));

        far->update_size(400);
        near->update_size(400);
        // The far card keeps its 100 % font of 10 but already takes the measured card's size and
        // the new 400 px image area.
        QCOMPARE(far->idx_label->font().pixelSize(), 10);
        QCOMPARE(far->size(), measured->size());
        QCOMPARE(far->stack->height(), 400);
        QCOMPARE(far->name_label->font().pixelSize(), 10);
        // The near card restyles at once to the 400 px fonts, 16 for labels and the toggle button,
        // and ends at the same size.
        QCOMPARE(near->idx_label->font().pixelSize(), 16);
        QCOMPARE(near->size(), measured->size());
        QCOMPARE(near->name_label->font().pixelSize(), 16);
        QCOMPARE(near->toggle_btn->font().pixelSize(), 16);

        // Applying label settings, as the window does when a card comes into view, brings the
        // deferred fonts up to 16 without changing the size.
        far->set_label_visibility(true, true, true);
        QCOMPARE(far->idx_label->font().pixelSize(), 16);
        QCOMPARE(far->name_label->font().pixelSize(), 16);
        QCOMPARE(far->size(), measured->size());
    }

    // A state no card has been measured in is restyled at once, on screen or not.
    void resize_to_unmeasured_state_restyles()
    {
        auto card = make_card(red_path, 200);
        // No card has been built at 333, so there is no measured height to borrow and the labels
        // are restyled immediately.
        card->update_size(333);
        // The label font follows (400 + 3 * size) / 100 with integer division: for 333 that is
        // 1399 / 100 = 13; at 200 it gives 10, matching the geometry table.
        QCOMPARE(card->idx_label->font().pixelSize(), (400 + 3 * 333) / 100);
        QCOMPARE(card->name_label->font().pixelSize(), (400 + 3 * 333) / 100);
        QVERIFY(children_fit_inside(*card));
    }

    void label_visibility_height_data()
    {
        // Sizes 50, 200 and 400 are the image sizes for 25 %, 100 % and 200 % zoom.
        QTest::addColumn<int>("size");
        QTest::newRow("25 %") << 50;
        QTest::newRow("100 %") << 200;
        QTest::newRow("200 %") << 400;
    }

    void label_visibility_height()
    {
        QFETCH(int, size);
        auto card = make_card(red_path, size);
        const int all_shown = card->height();

        // With all three labels hidden only the image area and frame remain: 16 px wider and 10 px
        // taller than the image size.
        card->set_label_visibility(false, false, false);
        QCOMPARE(card->size(), QSize(size + 16, size + 10));
        QVERIFY(card->idx_label->isHidden());
        QVERIFY(card->name_label->isHidden());
        QVERIFY(card->toggle_btn->isHidden());

        // The name row alone adds height but less than all rows together, and must still fit
        // inside the card.
        card->set_label_visibility(false, true, false);
        const int name_only = card->height();
        QVERIFY(name_only > size + 10);
        QVERIFY(name_only < all_shown);
        QVERIFY(children_fit_inside(*card));

        // Showing every label again returns exactly the height measured at construction, so hiding
        // and showing leaves no drift.
        card->set_label_visibility(true, true, true);
        QCOMPARE(card->height(), all_shown);
        QVERIFY(children_fit_inside(*card));
    }

    // In note mode the toggle button stays so the image can be brought back.
    void note_mode_keeps_toggle_button_with_labels_hidden()
    {
        auto card = make_card(red_path, 50);
        // All labels are hidden before switching to note mode, to check that the toggle button
        // survives that state.
        card->set_label_visibility(false, false, false);
        card->toggle_mode();
        QVERIFY(!card->toggle_btn->isHidden());
        // The character counter follows the third label flag, which is off here, while the toggle
        // button is shown regardless.
        QVERIFY(card->char_counter->isHidden());
        QVERIFY(card->height() > 140 + 10);
        QVERIFY(children_fit_inside(*card));

        // Turning on the third flag shows both the counter and the index row that holds it.
        card->set_label_visibility(false, false, true);
        QVERIFY(!card->char_counter->isHidden());
        QVERIFY(!card->idx_row->isHidden());

        // Back in image mode with everything hidden, the card shrinks to the bare image height of
        // 50 plus the 10 px frame.
        card->toggle_mode();
        card->set_label_visibility(false, false, false);
        QCOMPARE(card->height(), 50 + 10);
    }

    void index_and_name_labels()
    {
        // Index 4 is shown as "5": the label is one more than the zero-based index, and
        // update_index(11) shows "12".
        auto card = make_card(red_path, 200, 4);
        QCOMPARE(card->idx_label->text(), QStringLiteral("5"));
        QCOMPARE(card->name_label->text(), QStringLiteral("red.png"));
        card->update_index(11);
        QCOMPARE(card->index, 11);
        QCOMPARE(card->idx_label->text(), QStringLiteral("12"));
    }

    // --- loading ---------------------------------------------------------

    void load_shows_image_in_box_data()
    {
        // Each row picks a fixture, a card size and the pixmap size expected once the load
        // finishes.
        QTest::addColumn<bool>("tall");
        QTest::addColumn<int>("size");
        QTest::addColumn<QSize>("shown");
        // The picture fits a box (s + 4) x s.
        QTest::newRow("wide at 100 px") << false << 100 << QSize(104, 69);
        // The tall 200 x 300 picture is limited by height: 100/300 gives 66.7 x 100, rounded down
        // to 66 x 100.
        QTest::newRow("tall at 100 px") << true << 100 << QSize(66, 100);
        QTest::newRow("wide at 50 px") << false << 50 << QSize(54, 36);
    }

    void load_shows_image_in_box()
    {
        QFETCH(bool, tall);
        QFETCH(int, size);
        QFETCH(QSize, shown);
        auto card = make_card(tall ? tall_path : red_path, size);
        // Construction already starts the first load: the card is loading, its load counter is 1
        // and it holds the running job.
        QVERIFY(card->_is_loading);
        QCOMPARE(card->_load_id, 1);
        QVERIFY(card->_worker);

        // Polls until the job's result has been delivered to the card through the event loop,
        // within the shared timeout.
        QTRY_VERIFY_WITH_TIMEOUT(card->has_image(), LOAD_TIMEOUT_MS);
        QVERIFY(!card->_is_loading);
        // After delivery the card no longer holds the job and keeps the full-size decoded picture
        // alongside the scaled pixmap.
        QVERIFY(!card->_worker);
        QCOMPARE(card->_source_image.size(), tall ? QSize(200, 300) : QSize(300, 200));
        QCOMPARE(card->img_label->pixmap().size(), shown);
        QCOMPARE(label_centre_colour(*card), tall ? QColor(Qt::blue) : QColor(Qt::red));
    }

    void long_names_elide_in_the_middle_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("elided");
        // A short name fits as is; the long names must be shortened, one at 100 % and a shorter
        // one at 25 %, where the row is narrow.
        QTest::newRow("short name at 100 %") << "red.png" << 200 << false;
        QTest::newRow("long name at 100 %")
            << "storyboard_sequence_042_shot_0173_final_final_v12.png" << 200 << true;
        QTest::newRow("long name at 25 %") << "scene_0042_take_03.png" << 50 << true;
    }

    void long_names_elide_in_the_middle()
    {
        QFETCH(QString, name);
        QFETCH(int, size);
        QFETCH(bool, elided);
        // Fixtures are copies of the red picture under the wanted name, made once and reused on
        // later data rows.
        const QString path = dir.filePath(name);
        if (!QFile::exists(path))
            QVERIFY(QFile::copy(red_path, path));
        auto card = make_card(path, size);
        QLabel* label = card->name_label;
        // Text may use the card's contents width minus the 6 px margins on each side of the row.
        const int row_width = card->contentsRect().width() - 12;  // layout margins 6 + 6
        QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= row_width);
        if (!elided) {
            QCOMPARE(label->text(), name);
            QVERIFY(label->toolTip().isEmpty());
            return;
        }
        QCOMPARE(label->toolTip(), name);
        // A name shortened in the middle splits into a non-empty head and tail around a single
        // ellipsis; the head must start the real name and the tail end it.
        const QStringList halves = label->text().split(QStringLiteral("…"));
        QCOMPARE(halves.size(), 2);
        QVERIFY(!halves.first().isEmpty() && name.startsWith(halves.first()));
        QVERIFY(!halves.last().isEmpty() && name.endsWith(halves.last()));
        if (size != 50)
            return;
        // Zoomed in far enough, the whole name shows again.
        card->update_size(400);
        card->set_label_visibility(true, true, true);  // as the window does for cards in view
        QCOMPARE(label->text(), name);
        QVERIFY(label->toolTip().isEmpty());
    }

    void add_note_text_fits_small_cards_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("whole");
        QTest::newRow("25 %") << 50 << false;
        QTest::newRow("100 %") << 200 << true;
    }

    void add_note_text_fits_small_cards()
    {
        QFETCH(int, size);
        QFETCH(bool, whole);
        auto card = make_card(red_path, size);
        QPushButton* button = card->toggle_btn;
        // At 100 % the toggle button shows the add-note text whole; at 25 % it is shortened to fit
        // the button width minus 12 and ends with an ellipsis.
        QCOMPARE(button->text() == ThumbnailCardTestPeer::add_note_text(), whole);
        QVERIFY(button->fontMetrics().horizontalAdvance(button->text()) <= button->width() - 12);
        if (!whole)
            QVERIFY(button->text().endsWith(QStringLiteral("…")));
    }

    // A file the job gives up on says so in the image area, in the label
    // colour, instead of looking like a card still loading.
    void undecodable_file_says_so_data()
    {
        // Five ways a .png path can fail to decode: a truncated file, plain text, a folder, a
        // named pipe and a symlink whose target does not exist.
        QTest::addColumn<QString>("kind");
        QTest::newRow("corrupt png") << "corrupt";
        QTest::newRow("text named .png") << "text";
        QTest::newRow("folder named .png") << "folder";
        QTest::newRow("fifo named .png") << "fifo";
        QTest::newRow("vanished symlink target") << "dangling";
    }

    void undecodable_file_says_so()
    {
        QFETCH(QString, kind);
        const QString path = dir.filePath(kind + QStringLiteral("_bad.png"));
        if (kind == QLatin1String("corrupt")) {
            QFile good(red_path);
            QVERIFY(good.open(QIODevice::ReadOnly));
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            // Copies only the first 60 bytes of a valid PNG, which the test comment describes as
            // the header with no pixel data.
            out.write(good.read(60));  // the header and no pixels
        } else if (kind == QLatin1String("text")) {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write("hello\n");
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir(dir.path()).mkdir(kind + QStringLiteral("_bad.png")));
        } else if (kind == QLatin1String("fifo")) {
            // mkfifo returns 0 on success; a pipe with no writer is a path the job must give up on
            // rather than wait on.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            // Links to a file that is never created, so the link exists but its target does not.
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere.png")), path));
        }

        auto card = make_card(path, 100);
        QSignalSpy failed(card.get(), &ThumbnailCard::load_failed);
        // Before the job reports, the image area shows no text, the same as a card still loading.
        QVERIFY(card->img_label->text().isEmpty());
        // The wait returns once load_failed is emitted with the card's path, or fails after the
        // timeout.
        QVERIFY(failed.wait(LOAD_TIMEOUT_MS));
        QCOMPARE(failed.first().at(0).toString(), path);
        QCOMPARE(card->img_label->text(), ThumbnailCard::LOAD_FAILED_TEXT);
        QCOMPARE(card->img_label->styleSheet(), STYLE_CARD_LABEL_TRANSPARENT);
        QVERIFY(!card->has_image());
        // A refresh of the view does not start the futile load again.
        const int loads = card->_load_id;
        card->load_thumbnail();
        QCOMPARE(card->_load_id, loads);
        // Dropped and loaded again, the card is loading until the job gives up once more.
        card->unload_thumbnail();
        QVERIFY(card->img_label->text().isEmpty());
        card->load_thumbnail();
        QVERIFY(card->img_label->text().isEmpty());
        QVERIFY(failed.wait(LOAD_TIMEOUT_MS));
        QCOMPARE(failed.size(), 2);
        QCOMPARE(card->img_label->text(), ThumbnailCard::LOAD_FAILED_TEXT);
    }

    // A picture whose file ends early is shown with the damage mark, which
    // tells why in its tool tip; a whole one has no mark, and unloading drops it.
    void damaged_picture_shows_the_mark_data()
    {
        // Bytes removed from the end of an encoded JPEG: 0 leaves it whole, 2 removes the two-byte
        // end-of-image marker.
        QTest::addColumn<int>("cut");  // bytes cut off the end of the JPEG
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("whole") << 0 << QString();
        QTest::newRow("end marker missing")
            << 2 << QStringLiteral("May be damaged: the file ends before the JPEG end marker");
    }

    void damaged_picture_shows_the_mark()
    {
        QFETCH(int, cut);
        QFETCH(QString, tooltip);
        QByteArray bytes;
        {
            // The buffer writes into the byte array and is closed at the end of this block, before
            // the bytes are trimmed and saved.
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            QVERIFY(solid_image({120, 80}, Qt::red).save(&buffer, "jpeg"));
        }
        bytes.chop(cut);
        const QString path = dir.filePath(QStringLiteral("damage_%1.jpg").arg(cut));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(bytes), bytes.size());
        out.close();

        auto card = make_card(path, 100);
        QTRY_VERIFY_WITH_TIMEOUT(card->has_image(), LOAD_TIMEOUT_MS);
        QVERIFY(!card->img_label->pixmap().isNull());
        // JPEG is lossy, so the centre is only checked to be strongly red rather than exactly red.
        QCOMPARE(label_centre_colour(*card).red() > 200, true);
        // The card's own sheets stay as they are.
        QCOMPARE(card->styleSheet(), STYLE_CARD_DEFAULT);
        if (tooltip.isEmpty()) {
            // A whole picture may have no mark widget at all, or one that is hidden.
            QVERIFY(!ThumbnailCardTestPeer::damage_mark(card.get())
                    || !ThumbnailCardTestPeer::damage_mark(card.get())->isVisibleTo(card.get()));
            return;
        }
        QVERIFY(ThumbnailCardTestPeer::damage_mark(card.get()));
        QVERIFY(ThumbnailCardTestPeer::damage_mark(card.get())->isVisibleTo(card.get()));
        QCOMPARE(ThumbnailCardTestPeer::damage_mark(card.get())->toolTip(), tooltip);
        QCOMPARE(ThumbnailCardTestPeer::damage_mark(card.get())->text(),
                 ThumbnailCardTestPeer::damage_mark_text());
        QCOMPARE(ThumbnailCardTestPeer::damage_mark(card.get())->styleSheet(), STYLE_DAMAGE_MARK);
        // The mark sits at the image area's top-left corner, 4 px in, the same 22 x 22 size as the
        // reload button.
        QCOMPARE(ThumbnailCardTestPeer::damage_mark(card.get())->geometry(), QRect(4, 4, 22, 22));

        card->unload_thumbnail();
        QVERIFY(!ThumbnailCardTestPeer::damage_mark(card.get())->isVisibleTo(card.get()));
        // Unloading hides the mark and forgets the damage note, so the next load decides it
        // afresh.
        QVERIFY(ThumbnailCardTestPeer::damage(card.get()).isEmpty());
        // Loaded again, the picture comes back with its mark.
        card->load_thumbnail();
        QTRY_VERIFY_WITH_TIMEOUT(card->has_image(), LOAD_TIMEOUT_MS);
        QVERIFY(ThumbnailCardTestPeer::damage_mark(card.get())->isVisibleTo(card.get()));
    }

    void update_size_rescales_held_image_data()
    {
        QTest::addColumn<int>("new_size");
        QTest::addColumn<QSize>("shown");
        // 400 px gives a 404 x 400 box: 300 x 200 scaled by 404/300 is 404 x 269.3, rounded down
        // to 269.
        QTest::newRow("zoom in to 200 %") << 400 << QSize(404, 269);
        QTest::newRow("zoom out to 25 %") << 50 << QSize(54, 36);
    }

    void update_size_rescales_held_image()
    {
        QFETCH(int, new_size);
        QFETCH(QSize, shown);
        auto card = make_card(red_path, 200);
        QTRY_VERIFY_WITH_TIMEOUT(card->has_image(), LOAD_TIMEOUT_MS);

        // Rescaling uses the decoded picture the card already holds, so no new job starts and the
        // load counter stays at 1.
        card->update_size(new_size);
        QCOMPARE(card->_size, new_size);
        QCOMPARE(card->_load_id, 1);
        QVERIFY(!card->_is_loading);
        QVERIFY(!card->_worker);
        QCOMPARE(card->img_label->pixmap().size(), shown);
        QCOMPARE(card->img_container->height(), new_size);
    }

    // The load scales the picture for the size the card had when it started;
    // a card resized meanwhile shows it fitted to its new size.
    void resize_during_load_fits_the_new_size()
    {
        auto card = make_card(red_path, 200);
        QVERIFY(card->_is_loading);
        // Shrinking while the first job runs does not start a second one; the card refits the
        // result it receives to 100 px.
        card->update_size(100);
        QCOMPARE(card->_load_id, 1);
        QTRY_VERIFY_WITH_TIMEOUT(card->has_image(), LOAD_TIMEOUT_MS);
        // 104 x 69 is the box fit for 100 px, the same as a card built at that size.
        QCOMPARE(card->img_label->pixmap().size(), QSize(104, 69));
        QCOMPARE(label_centre_colour(*card), QColor(Qt::red));
    }

    void update_size_with_current_size_changes_nothing()
    {
        auto card = make_card(red_path, 150);
        // Keeps the running job to check afterwards that a same-size update leaves it running.
        const auto worker = card->_worker;
        const QSize size_before = card->size();
        card->update_size(150);
        QCOMPARE(card->_load_id, 1);
        QCOMPARE(card->_worker, worker);
        // load() on the job stays false here, which is the value the job reports until its card
        // cancels it.
        QVERIFY(!worker->load());
        QCOMPARE(card->size(), size_before);
    }

    void update_size_without_image_starts_load()
    {
        auto card = make_card(red_path, 150);
        QTRY_VERIFY_WITH_TIMEOUT(card->has_image(), LOAD_TIMEOUT_MS);
        // Unloading releases the picture, so the resize must start a fresh load, the second one,
        // at the new size.
        card->unload_thumbnail();
        card->update_size(300);
        QCOMPARE(card->_load_id, 2);
        QTRY_VERIFY_WITH_TIMEOUT(card->has_image(), LOAD_TIMEOUT_MS);
        // The 304 x 300 box for size 300 fits the 300 x 200 picture as 304 x 202.7, rounded down
        // to 202.
        QCOMPARE(card->img_label->pixmap().size(), QSize(304, 202));
    }

    void non_forced_load_keeps_running_load()
    {
        auto card = make_card(red_path);
        const auto worker = card->_worker;
        // A plain load while one runs keeps the same job and counter, and a plain load after the
        // picture arrived does nothing.
        card->load_thumbnail();
        QCOMPARE(card->_load_id, 1);
        QCOMPARE(card->_worker, worker);
        QTRY_VERIFY_WITH_TIMEOUT(card->has_image(), LOAD_TIMEOUT_MS);
        card->load_thumbnail();
        QCOMPARE(card->_load_id, 1);
        QVERIFY(!card->_is_loading);
    }

    // A forced load cancels the running one; whatever order results arrive
    // in, only the latest load's image is shown.
    void forced_load_shows_only_latest_result()
    {
        auto card = make_card(red_path);
        const auto first = card->_worker;
        // A forced load cancels the first job, so its load() reads true, and starts a second with
        // counter 2.
        card->load_thumbnail(true);
        QVERIFY(first->load());
        QCOMPARE(card->_load_id, 2);
        QVERIFY(card->_worker && card->_worker != first);
        QTRY_VERIFY_WITH_TIMEOUT(card->has_image(), LOAD_TIMEOUT_MS);
        QCOMPARE(label_centre_colour(*card), QColor(Qt::red));

        // Forced again from the shown state: the old picture stays meanwhile.
        card->load_thumbnail(true);
        QCOMPARE(card->_load_id, 3);
        QVERIFY(card->_is_loading);
        QVERIFY(!card->img_label->pixmap().isNull());
        // Results are fed in reverse order through the peer: the one for load 3 is shown, and the
        // later one for load 2 is ignored because it is not the latest load.
        ThumbnailCardTestPeer::thumbnail_loaded(card.get(), solid_image({30, 30}, Qt::green), 3);
        ThumbnailCardTestPeer::thumbnail_loaded(card.get(), solid_image({30, 30}, Qt::yellow), 2);
        QCOMPARE(card->_source_image.pixelColor(0, 0), QColor(Qt::green));
        QCOMPARE(label_centre_colour(*card), QColor(Qt::green));
    }

    // Unloading releases the decoded image; a result still queued from before
    // does not bring it back.
    void unload_releases_image()
    {
        auto card = make_card(red_path);
        QTRY_VERIFY_WITH_TIMEOUT(card->has_image(), LOAD_TIMEOUT_MS);
        // Starts a forced load so there is a running job for unload to cancel.
        card->load_thumbnail(true);
        const auto running = card->_worker;
        const int load_id = card->_load_id;

        card->unload_thumbnail();
        QVERIFY(running->load());
        QVERIFY(!card->_worker);
        QVERIFY(!card->_is_loading);
        QVERIFY(!card->has_image());
        QVERIFY(card->img_label->pixmap().isNull());

        // A result tagged with the cancelled load's counter still arrives after the unload and
        // must not bring a picture back.
        ThumbnailCardTestPeer::thumbnail_loaded(card.get(), solid_image({30, 30}, Qt::green),
                                                load_id);
        QVERIFY(!card->has_image());
        QVERIFY(card->img_label->pixmap().isNull());

        card->load_thumbnail();
        // The next load takes the following counter value, so any result of the cancelled load
        // stays stale.
        QCOMPARE(card->_load_id, load_id + 1);
        QTRY_VERIFY_WITH_TIMEOUT(card->has_image(), LOAD_TIMEOUT_MS);
    }

    // Dropping the rows keeps everything the card shows; building them again
    // shows it as before, and a picture that arrives meanwhile is kept.
    void released_rows_come_back_with_the_card_state()
    {
        auto card = make_card(red_path, 150, 6);
        QTRY_VERIFY_WITH_TIMEOUT(card->has_image(), LOAD_TIMEOUT_MS);
        // Sets colour, changed mark, note text and label flags before the release, so each can be
        // checked after the rows are rebuilt.
        card->set_color(QStringLiteral("#2979ff"));
        card->mark_changed(true);
        card->set_note_text(QStringLiteral("Pan left\nHold"));
        card->set_label_visibility(true, false, true);
        const QSize size = card->size();
        const QString preview = card->toggle_btn->text();
        const QString counter = card->char_counter->text();

        // Releasing destroys every child widget and clears the row pointers, while the card keeps
        // its size and decoded picture.
        ThumbnailCard::release_far_rows({card.get()}, 0);
        QVERIFY(!ThumbnailCardTestPeer::has_body(card.get()));
        QVERIFY(!card->img_label && !card->idx_label && !card->toggle_btn);
        QVERIFY(card->findChildren<QWidget*>().isEmpty());
        QCOMPARE(card->size(), size);
        QVERIFY(card->has_image());
        // Unloading and loading again without rows still completes and stores a picture for when
        // the rows come back.
        card->unload_thumbnail();
        card->load_thumbnail();
        QTRY_VERIFY_WITH_TIMEOUT(card->has_image(), LOAD_TIMEOUT_MS);
        // Updates without rows are kept for them.
        card->update_index(8);
        card->set_selected(true);

        // Rebuilding shows index 8 as "9", hides the name because it was turned off, and puts the
        // reload button at 124, which is the 166 px width for size 150 minus 42.
        card->come_near(1);
        QCOMPARE(card->idx_label->text(), QStringLiteral("9"));
        QVERIFY(!card->name_label->isVisibleTo(card.get()));
        QCOMPARE(card->color_bar->styleSheet(),
                 ThumbnailCard::color_bar_style(QStringLiteral("#2979ff")));
        QVERIFY(card->reload_btn->isVisibleTo(card.get()));
        QCOMPARE(card->reload_btn->pos(), QPoint(124, 4));
        QCOMPARE(card->toggle_btn->text(), preview);
        QCOMPARE(card->char_counter->text(), counter);
        QVERIFY(!card->img_label->pixmap().isNull());
        QCOMPARE(card->styleSheet(), STYLE_CARD_SELECTED);
        QCOMPARE(card->size(), size);
        QVERIFY(children_fit_inside(*card));
    }

    void rows_stay_while_the_note_is_open()
    {
        auto card = make_card(red_path);
        // In note mode the rows are kept by a release, so the open editor survives.
        card->toggle_mode();
        ThumbnailCard::release_far_rows({card.get()}, 0);
        QVERIFY(ThumbnailCardTestPeer::has_body(card.get()));
        QVERIFY(card->note_editor);
        card->toggle_mode();
        ThumbnailCard::release_far_rows({card.get()}, 0);
        QVERIFY(!ThumbnailCardTestPeer::has_body(card.get()));
        // The toggle builds the rows it needs.
        card->toggle_mode();
        QVERIFY(ThumbnailCardTestPeer::has_body(card.get()));
        QCOMPARE(card->stack->currentWidget(), card->note_editor);
    }

    void result_after_image_label_destroyed_only_clears_loading()
    {
        auto card = make_card(red_path);
        // img_label is held by a guarded pointer, so deleting the label leaves it null instead of
        // dangling.
        delete card->img_label.data();
        // With no label to show it, the delivered result only ends the loading state and no
        // picture is kept.
        ThumbnailCardTestPeer::thumbnail_loaded(card.get(), solid_image({30, 30}, Qt::green),
                                                card->_load_id);
        QVERIFY(!card->_is_loading);
        QVERIFY(!card->has_image());
        // Unload and resize must also cope with the missing label; the resize still records the
        // new size.
        card->unload_thumbnail();
        card->update_size(100);
        QCOMPARE(card->_size, 100);
    }

    // The job has delivered into the queue when the card goes away: the
    // queued result is discarded with the card, another card gets its own.
    void result_for_destroyed_card_is_dropped()
    {
        QWidget canvas;
        // The guarded pointer turns null when the card is deleted, which is checked afterwards.
        QPointer<ThumbnailCard> doomed =
            new ThumbnailCard(red_path, 0, 100, &pool, nullptr, &canvas);
        auto* survivor = new ThumbnailCard(tall_path, 1, 100, &pool, nullptr, &canvas);
        // Both jobs have finished and queued their results, but the event loop has not delivered
        // them yet, so the survivor still has no image.
        QVERIFY(pool.waitForDone(LOAD_TIMEOUT_MS));
        QVERIFY(!survivor->has_image());

        delete doomed.data();
        // Delivers posted events, including the survivor's result, then runs deferred deletions,
        // so any card deleted late is gone before the children are counted.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        QVERIFY(doomed.isNull());
        QVERIFY(survivor->has_image());
        const QList<ThumbnailCard*> remaining = canvas.findChildren<ThumbnailCard*>();
        QCOMPARE(remaining, QList<ThumbnailCard*>{survivor});
    }

    void destroying_card_cancels_its_job()
    {
        auto card = make_card(red_path);
        // The job is held past the card, so its cancellation can be read once the card is
        // destroyed.
        const auto job = card->_worker;
        QVERIFY(job && !job->load());
        // Destroying the card cancels its running job, so load() turns true.
        card.reset();
        QVERIFY(job->load());
    }

    // --- changed on disk and frame style ---------------------------------

    void frame_style_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("drag_over");
        QTest::addColumn<QString>("expected");
        // Drag-over takes precedence: a selected card being dragged over shows the drag-over
        // sheet, not the selected one.
        QTest::newRow("normal") << false << false << STYLE_CARD_DEFAULT;
        QTest::newRow("selected") << true << false << STYLE_CARD_SELECTED;
        QTest::newRow("drag over") << false << true << STYLE_CARD_DRAGOVER;
        QTest::newRow("drag over a selected card") << true << true << STYLE_CARD_DRAGOVER;
    }

    void frame_style()
    {
        QFETCH(bool, selected);
        QFETCH(bool, drag_over);
        QFETCH(QString, expected);
        auto card = make_card(red_path);
        QCOMPARE(card->styleSheet(), STYLE_CARD_DEFAULT);
        // The flag is set directly before set_selected, which applies the style for the combined
        // state.
        card->_drag_over = drag_over;
        card->set_selected(selected);
        QCOMPARE(card->_selected, selected);
        QCOMPARE(card->styleSheet(), expected);
        QCOMPARE(card->_current_style, expected);
    }

    // Restyling is costly, so an unchanged state must not set the sheet again.
    void frame_style_set_only_on_change()
    {
        auto card = make_card(red_path);
        // Shown and exposed so style changes produce StyleChange events on a live widget.
        card->show();
        QVERIFY(QTest::qWaitForWindowExposed(card.get()));
        StyleChangeCounter counter;
        card->installEventFilter(&counter);

        card->set_selected(true);
        const int after_first = counter.count;
        QVERIFY(after_first > 0);
        // Selecting again and forcing _apply_style with the same state must produce no further
        // StyleChange event.
        card->set_selected(true);
        card->_apply_style();
        QCOMPARE(counter.count, after_first);
        card->set_selected(false);
        QVERIFY(counter.count > after_first);
        card->removeEventFilter(&counter);
    }

    void mark_changed_then_selected()
    {
        auto card = make_card(red_path);
        card->mark_changed(true);
        QVERIFY(card->_changed);
        // Marking a file as changed shows the reload button and the changed frame sheet.
        QVERIFY(card->reload_btn->isVisibleTo(card.get()));
        QCOMPARE(card->styleSheet(), STYLE_CARD_CHANGED);
        QCOMPARE(card->_current_style, STYLE_CARD_CHANGED);

        // Selection takes over the frame, but the changed flag and the reload button stay.
        card->set_selected(true);
        QCOMPARE(card->styleSheet(), STYLE_CARD_SELECTED);
        QVERIFY(card->reload_btn->isVisibleTo(card.get()));
        QVERIFY(card->_changed);

        // Clearing the mark hides the button and leaves the selected frame in place.
        card->mark_changed(false);
        QVERIFY(!card->reload_btn->isVisibleTo(card.get()));
        QCOMPARE(card->styleSheet(), STYLE_CARD_SELECTED);
    }

    void reload_button_loads_again_and_clears_mark()
    {
        auto card = make_card(red_path);
        QTRY_VERIFY_WITH_TIMEOUT(card->has_image(), LOAD_TIMEOUT_MS);
        card->mark_changed(true);

        // With a picture held, the click forces a second load: has_image is false, yet the old
        // pixmap stays on screen until the new result arrives.
        card->reload_btn->click();
        QVERIFY(!card->has_image());
        QVERIFY(!card->img_label->pixmap().isNull());  // old picture until the new one
        QCOMPARE(card->_load_id, 2);
        QVERIFY(card->_is_loading);
        QVERIFY(!card->_changed);
        QVERIFY(!card->reload_btn->isVisibleTo(card.get()));
        QCOMPARE(card->styleSheet(), STYLE_CARD_DEFAULT);
        QTRY_VERIFY_WITH_TIMEOUT(card->has_image(), LOAD_TIMEOUT_MS);
    }

    void reload_button_keeps_load_in_flight()
    {
        auto card = make_card(red_path);
        const auto running = card->_worker;
        card->mark_changed(true);
        // With the first load still running, the click clears the mark but keeps the same job and
        // counter rather than restarting it.
        card->reload_btn->click();
        QCOMPARE(card->_load_id, 1);
        QCOMPARE(card->_worker, running);
        QVERIFY(!running->load());
        QVERIFY(!card->_changed);
    }

    void colour_bar_data()
    {
        QTest::addColumn<QString>("color");
        QTest::addColumn<QString>("sheet");
        // A valid hex colour is copied into the sheet with its case kept.
        QTest::newRow("palette colour keeps its case")
            << QStringLiteral("#2979FF")
            << QStringLiteral("background-color: #2979FF; border: none;");
        QTest::newRow("lower-case tag")
            << QStringLiteral("#e8872a")
            << QStringLiteral("background-color: #e8872a; border: none;");
        QTest::newRow("none") << QString() << STYLE_COLOR_BAR_EMPTY;
        // A value that is not a six-digit hex colour, such as rule text or a 'g' digit, falls back
        // to the empty-bar sheet.
        QTest::newRow("rules smuggled into a tag")
            << QStringLiteral("#fff; } QLabel { color: red") << STYLE_COLOR_BAR_EMPTY;
        QTest::newRow("not hexadecimal") << QStringLiteral("#12345g") << STYLE_COLOR_BAR_EMPTY;
    }

    void colour_bar()
    {
        QFETCH(QString, color);
        QFETCH(QString, sheet);
        auto card = make_card(red_path);
        QCOMPARE(card->color_bar->styleSheet(), STYLE_COLOR_BAR_EMPTY);
        // Setting a valid colour first makes each later case show that the second call replaces
        // the sheet rather than leaving an earlier one.
        card->set_color(QStringLiteral("#123456"));
        card->set_color(color);
        // _color keeps the value as given even when the sheet falls back to empty.
        QCOMPARE(card->_color, color);
        QCOMPARE(card->color_bar->styleSheet(), sheet);
        QCOMPARE(card->color_bar->height(), 6);
    }

    // --- mouse -----------------------------------------------------------

    // The canvas takes focus on click; a press on a card must not pull the
    // focus out of the note being typed, and only then does a click select.
    void click_on_release_unless_typing()
    {
        QWidget canvas;
        // StrongFocus lets the canvas take focus, which the last part of the test relies on.
        canvas.setFocusPolicy(Qt::StrongFocus);
        auto* card = new ThumbnailCard(red_path, 3, 200, &pool, nullptr, &canvas);
        canvas.resize(card->width() + 20, card->height() + 20);
        canvas.show();
        // The window must be active, not only exposed, for focus to move into the note editor
        // later.
        QVERIFY(QTest::qWaitForWindowActive(&canvas));
        QSignalSpy clicks(card, &ThumbnailCard::clicked);
        const QPoint on_name = card->name_label->geometry().center();

        // The press records where the drag would start but emits nothing; clicked carries the
        // card's index, 3, on release.
        QTest::mousePress(card, Qt::LeftButton, {}, on_name);
        QCOMPARE(clicks.count(), 0);
        QTest::mouseRelease(card, Qt::LeftButton, {}, on_name);
        QCOMPARE(clicks.count(), 1);
        QCOMPARE(clicks.at(0).at(0).toInt(), 3);
        QCOMPARE(card->drag_start_pos, std::optional<QPoint>(on_name));

        // A right click emits no click.
        QTest::mouseClick(card, Qt::RightButton, {}, on_name);
        QCOMPARE(clicks.count(), 1);

        card->toggle_mode();
        QTRY_VERIFY(card->note_editor->hasFocus());
        const QPoint on_name_now = card->name_label->geometry().center();
        // While the note editor has focus, a left click on the card emits nothing and leaves the
        // focus in the editor.
        QTest::mouseClick(card, Qt::LeftButton, {}, on_name_now);
        QCOMPARE(clicks.count(), 1);
        QVERIFY(card->note_editor->hasFocus());

        // Once the canvas holds focus, the same click selects again.
        canvas.setFocus();
        QVERIFY(!card->note_editor->hasFocus());
        QTest::mouseClick(card, Qt::LeftButton, {}, on_name_now);
        QCOMPARE(clicks.count(), 2);
    }

    void press_over_note_editor_records_nothing()
    {
        auto card = make_card(red_path);
        card->toggle_mode();
        // The centre of the stack lies over the note editor, where a press must not record a drag
        // start.
        const QPoint on_editor = card->stack->geometry().center();
        QMouseEvent press(QEvent::MouseButtonPress, on_editor, card->mapToGlobal(on_editor),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        // The event is sent straight to the card, bypassing the editor, so the card must itself
        // check where the press lands.
        QCoreApplication::sendEvent(card.get(), &press);
        QVERIFY(!card->drag_start_pos);

        const QPoint on_name = card->name_label->geometry().center();
        QMouseEvent press_name(QEvent::MouseButtonPress, on_name, card->mapToGlobal(on_name),
                               Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(card.get(), &press_name);
        QCOMPARE(card->drag_start_pos, std::optional<QPoint>(on_name));
    }

    void double_click_opens_outside_note_editor()
    {
        auto card = make_card(red_path);
        card->show();
        QVERIFY(QTest::qWaitForWindowExposed(card.get()));
        QSignalSpy opens(card.get(), &ThumbnailCard::open_requested);

        // A left double click on the image area asks to open the file, carrying its path.
        QTest::mouseDClick(card.get(), Qt::LeftButton, {}, card->stack->geometry().center());
        QCOMPARE(opens.count(), 1);
        QCOMPARE(opens.at(0).at(0).toString(), red_path);

        card->toggle_mode();
        // In note mode a double click over the editor, and a right double click anywhere, open
        // nothing.
        QTest::mouseDClick(card.get(), Qt::LeftButton, {}, card->stack->geometry().center());
        QCOMPARE(opens.count(), 1);
        QTest::mouseDClick(card.get(), Qt::RightButton, {}, card->name_label->geometry().center());
        QCOMPARE(opens.count(), 1);
    }

    void drag_start_rule_data()
    {
        QTest::addColumn<bool>("pressed");
        // Buttons are stored as an int so the table holds a plain type; the test casts it back to
        // Qt::MouseButtons.
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("distance");
        QTest::addColumn<bool>("starts");
        // The platform's drag distance; rows test just below, at and well above it.
        const int d = QApplication::startDragDistance();
        QTest::newRow("no press recorded") << false << int(Qt::LeftButton) << d * 3 << false;
        QTest::newRow("left button not held") << true << int(Qt::NoButton) << d * 3 << false;
        QTest::newRow("right button only") << true << int(Qt::RightButton) << d * 3 << false;
        QTest::newRow("short of the distance") << true << int(Qt::LeftButton) << d - 1 << false;
        QTest::newRow("at the distance") << true << int(Qt::LeftButton) << d << true;
        // Holding the right button as well does not stop a drag as long as the left button is
        // down.
        QTest::newRow("left with right")
            << true << int(Qt::LeftButton | Qt::RightButton) << d * 3 << true;
    }

    // Manhattan distance: the move is split between both axes.
    void drag_start_rule()
    {
        QFETCH(bool, pressed);
        QFETCH(int, buttons);
        QFETCH(int, distance);
        QFETCH(bool, starts);
        auto card = make_card(red_path);
        const QPoint press(40, 40);
        if (pressed)
            card->drag_start_pos = press;
        // Splits the distance between x and y (d/2 and the rest), so the Manhattan length of the
        // move is exactly the row's distance; for d = 10 that is (5, 5).
        const QPoint moved = press + QPoint(distance / 2, distance - distance / 2);
        QCOMPARE(
            ThumbnailCardTestPeer::should_start_drag(card.get(), moved, Qt::MouseButtons(buttons)),
            starts);
    }

    void no_drag_while_typing()
    {
        auto card = make_card(red_path);
        card->show();
        QVERIFY(QTest::qWaitForWindowActive(card.get()));
        // 140,140 is 200 px in Manhattan length from the press point, far beyond the drag
        // distance.
        card->drag_start_pos = QPoint(40, 40);
        const QPoint far(140, 140);
        QVERIFY(ThumbnailCardTestPeer::should_start_drag(card.get(), far, Qt::LeftButton));
        card->toggle_mode();
        // Once the note editor has focus, the same move no longer starts a drag.
        QTRY_VERIFY(card->note_editor->hasFocus());
        QVERIFY(!ThumbnailCardTestPeer::should_start_drag(card.get(), far, Qt::LeftButton));
    }

    void drops_pass_through_to_canvas()
    {
        auto card = make_card(red_path);
        // The card accepts drops, yet leaves the enter event unaccepted so Qt passes it on to the
        // widget under it.
        QVERIFY(card->acceptDrops());
        auto mime = std::unique_ptr<QMimeData>(ThumbnailCard::make_drag_mime_data({red_path}));
        QDragEnterEvent enter(QPoint(10, 10), Qt::MoveAction, mime.get(), Qt::LeftButton,
                              Qt::NoModifier);
        // Cleared first, so an accepted state afterwards could only come from the card.
        enter.setAccepted(false);
        QCoreApplication::sendEvent(card.get(), &enter);
        QVERIFY(!enter.isAccepted());
    }

    // --- drag payload and image ------------------------------------------

    void drag_payload_data()
    {
        QTest::addColumn<QStringList>("paths");
        // Expected payload: paths joined by commas in the given order, encoded as UTF-8.
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("one path") << QStringList{QStringLiteral("/a/b.png")}
                                  << QByteArray("/a/b.png");
        QTest::newRow("three paths in order")
            << QStringList{QStringLiteral("/z.png"), QStringLiteral("/a.png"),
                           QStringLiteral("/m.png")}
            << QByteArray("/z.png,/a.png,/m.png");
        QTest::newRow("non-ASCII as UTF-8")
            << QStringList{QStringLiteral("/bilder/é.png"), QStringLiteral("/😀.png")}
            << QByteArray("/bilder/\xc3\xa9.png,/\xf0\x9f\x98\x80.png");
    }

    void drag_payload()
    {
        QFETCH(QStringList, paths);
        QFETCH(QByteArray, bytes);
        const std::unique_ptr<QMimeData> mime(ThumbnailCard::make_drag_mime_data(paths));
        QCOMPARE(MIME_INTERNAL, QStringLiteral("application/x-image-paths"));
        // The payload carries only the internal format, no URLs or text.
        QCOMPARE(mime->formats(), QStringList{MIME_INTERNAL});
        QCOMPARE(mime->data(MIME_INTERNAL), bytes);
    }

    // Without a main window a card drags itself alone, selected or not.
    void drag_paths_without_window()
    {
        auto card = make_card(red_path);
        // Without a main window, selection is not consulted and the card drags only its own path.
        QCOMPARE(card->drag_paths(), QStringList{red_path});
        card->set_selected(true);
        QCOMPARE(card->drag_paths(), QStringList{red_path});
    }

    void drag_image_size_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<int>("count");
        QTest::addColumn<QSize>("expected");
        // One copy fits an 84 x 84 box: 200 x 100 becomes 84 x 42, and no picture still gives a
        // full 84 x 84 square.
        QTest::newRow("one, wide") << QSize(200, 100) << 1 << QSize(84, 42);
        QTest::newRow("one, tall") << QSize(50, 100) << 1 << QSize(42, 84);
        QTest::newRow("one, no picture") << QSize() << 1 << QSize(84, 84);
        // Each extra copy adds 4 px: two give 88 and four give 96; six still give 96, so at most
        // four copies are drawn.
        QTest::newRow("two") << QSize(84, 84) << 2 << QSize(88, 88);
        QTest::newRow("four") << QSize(84, 84) << 4 << QSize(96, 96);
        QTest::newRow("six") << QSize(84, 84) << 6 << QSize(96, 96);
        QTest::newRow("six, no picture") << QSize() << 6 << QSize(96, 96);
    }

    void drag_image_size()
    {
        QFETCH(QSize, source);
        QFETCH(int, count);
        QFETCH(QSize, expected);
        QPixmap picture;
        if (source.isValid()) {
            // A null pixmap is left as is when the row has no valid size.
            picture = QPixmap(source);
            picture.fill(Qt::red);
        }
        QCOMPARE(ThumbnailCardTestPeer::make_drag_pixmap(picture, count).size(), expected);
    }

    // Six cards: four copies 4 px apart, three at half opacity under a full one.
    void drag_image_stacks_copies()
    {
        QPixmap picture(84, 84);
        picture.fill(Qt::red);
        const QImage stacked = ThumbnailCardTestPeer::make_drag_pixmap(picture, 6)
                                   .toImage()
                                   .convertToFormat(QImage::Format_ARGB32);
        const auto alpha_at = [&stacked](int x, int y) { return qAlpha(stacked.pixel(x, y)); };

        // The full-opacity copy sits at 0..83; the three half copies are offset by 4, 8 and 12 px,
        // so the lowest reaches 95.
        QCOMPARE(alpha_at(0, 0), 255);  // top copy
        QCOMPARE(alpha_at(83, 83), 255);
        // Stacked half-opacity layers give 128, then 1 - 0.25 = 0.75 (191), then 1 - 0.125 = 0.875
        // (223); the tolerances allow for rounding.
        QVERIFY(qAbs(alpha_at(95, 95) - 128) <= 2);  // lowest copy alone
        QVERIFY(qAbs(alpha_at(90, 90) - 191) <= 3);  // two half copies
        QVERIFY(qAbs(alpha_at(86, 86) - 223) <= 3);  // three half copies
        // x 2 lies left of every offset copy and y 90 below the top copy, so nothing is drawn
        // there.
        QCOMPARE(alpha_at(2, 90), 0);                // left of every copy
        QCOMPARE(alpha_at(95, 2), 0);
        QCOMPARE(QColor(stacked.pixel(40, 40)).red(), 255);
    }

    void drag_image_from_card_picture()
    {
        auto card = make_card(red_path, 100);
        // Before the picture arrives the drag image is the 84 x 84 square used for no picture.
        QCOMPARE(card->drag_pixmap(1).size(), QSize(84, 84));  // nothing loaded yet
        QTRY_VERIFY_WITH_TIMEOUT(card->has_image(), LOAD_TIMEOUT_MS);
        const QPixmap single = card->drag_pixmap(1);
        // 84 x 55 matches scaling the label's 104 x 69 pixmap by 84/104 (69 * 84 / 104 = 55.7,
        // rounded down); the 300 x 200 source would give 56.
        QCOMPARE(single.size(), QSize(84, 55));
        QCOMPARE(single.toImage().pixelColor(42, 27), QColor(Qt::red));
        // Three copies add two 4 px steps to the square: 92 x 92.
        QCOMPARE(card->drag_pixmap(3).size(), QSize(92, 92));
    }

    // --- with the main window --------------------------------------------

    void window_drag_payload_data()
    {
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<int>("dragged");
        QTest::addColumn<QList<int>>("carried");
        QTest::addColumn<QSize>("image_size");
        // Selection positions are given out of order; the payload lists them in sequence order,
        // and six copies give the 96 px image.
        QTest::newRow("one of six selected cards")
            << QList<int>{6, 0, 2, 3, 5, 7} << 3 << QList<int>{0, 2, 3, 5, 6, 7} << QSize(96, 96);
        // Dragging an unselected card carries only that card, whatever else is selected.
        QTest::newRow("unselected card, three others selected")
            << QList<int>{1, 4, 6} << 2 << QList<int>{2} << QSize(84, 84);
        QTest::newRow("the only selected card")
            << QList<int>{5} << 5 << QList<int>{5} << QSize(84, 84);
    }

    // The payload is the selection in sequence order, or the card alone; the
    // selection stays as it was.
    void window_drag_payload()
    {
        QFETCH(QList<int>, selected);
        QFETCH(int, dragged);
        QFETCH(QList<int>, carried);
        QFETCH(QSize, image_size);
        auto window = open_window(8);
        QVERIFY(window);
        QCOMPARE(window->cards.size(), 8);
        for (int position : selected)
            window->cards.at(position)->set_selected(true);
        const QList<int> selection_before = selected_positions(*window);

        ThumbnailCard* card = window->cards.at(dragged);
        const QStringList paths = card->drag_paths();
        QCOMPARE(paths, paths_at(*window, carried));
        const std::unique_ptr<QMimeData> mime(ThumbnailCard::make_drag_mime_data(paths));
        QCOMPARE(QString::fromUtf8(mime->data(MIME_INTERNAL)).split(QLatin1Char(',')), paths);
        QPixmap square(60, 60);
        square.fill(Qt::red);
        // A 60 x 60 square on the label makes the single-card image 84 x 84, the square scaled up
        // to the box.
        card->img_label->setPixmap(square);
        QCOMPARE(card->drag_pixmap(int(paths.size())).size(), image_size);
        // Building the payload and image must leave the selection unchanged.
        QCOMPARE(selected_positions(*window), selection_before);
    }

    void window_click_selects_card()
    {
        auto window = open_window(4);
        QVERIFY(window);
        ThumbnailCard* card = window->cards.at(2);
        // Clicking a card in the window selects only it and records it as the last clicked
        // position.
        QTest::mouseClick(card, Qt::LeftButton, {}, card->name_label->geometry().center());
        QCOMPARE(selected_positions(*window), QList<int>{2});
        QCOMPARE(window->_last_clicked, std::optional<int>(2));
    }

    // Label visibility picks up the colour tag the window holds for the path.
    void window_colour_from_temp_colors()
    {
        auto window = open_window(3);
        QVERIFY(window);
        ThumbnailCard* card = window->cards.at(1);
        QCOMPARE(card->color_bar->styleSheet(), STYLE_COLOR_BAR_EMPTY);
        // The window's entry is read when the label settings are applied, not when it is inserted.
        window->temp_colors.insert(card->path, QStringLiteral("#2979FF"));
        card->set_label_visibility(true, false, true);
        QCOMPARE(card->_color, QStringLiteral("#2979FF"));
        QCOMPARE(card->color_bar->styleSheet(),
                 QStringLiteral("background-color: #2979FF; border: none;"));

        // No entry leaves the bar as it is (the card shows the tag it was
        // given, the window has none for it).
        window->temp_colors.remove(card->path);
        // The test expects removing the window's entry to clear the card's tag as well.
        QCOMPARE(card->_color, QString());
        card->set_color(QStringLiteral("#2979FF"));
        // With no entry in the window, applying the label settings keeps the colour the card was
        // given directly.
        card->set_label_visibility(true, true, true);
        QCOMPARE(card->_color, QStringLiteral("#2979FF"));
    }

    // After a zoom every card near the view has its new label fonts, and the
    // cards further down get theirs when they are scrolled near.
    void window_zoom_brings_labels_up_to_date()
    {
        auto window = open_window(16);
        QVERIFY(window);
        // Picks the zoom entry whose data is 200, the 200 % row, where cards are 400 px with 16 px
        // label fonts.
        window->zoom_box->setCurrentIndex(window->zoom_box->findData(200));
        QScrollBar* bar = window->scroll->verticalScrollBar();
        const auto near_cards_are_current = [&window, bar] {
            // Counts as near every card overlapping the viewport widened by 200 px above and
            // below; each must have rows, 16 px fonts and size 400.
            const int top = bar->value() - 200;
            const int bottom = bar->value() + window->scroll->viewport()->height() - 1 + 200;
            int near = 0;
            for (const ThumbnailCard* card : std::as_const(window->cards)) {
                const QRect g = card->geometry();
                if (g.bottom() < top || g.top() > bottom)
                    continue;
                ++near;
                if (!ThumbnailCardTestPeer::has_body(card)
                    || card->idx_label->font().pixelSize() != 16
                    || card->name_label->font().pixelSize() != 16 || card->_size != 400)
                    return false;
            }
            // Requires at least one near card, so an empty band cannot pass.
            return near > 0;
        };
        QTRY_VERIFY(near_cards_are_current());
        // The canvas takes the height of its larger cards, so the last one
        // is within the scroll range.
        QTRY_VERIFY(window->container->height() > window->cards.last()->geometry().bottom());
        QVERIFY(bar->maximum() > 0);

        // Scrolling to the end brings the last cards near, and they must then be brought up to
        // date as well.
        bar->setValue(bar->maximum());
        QTRY_VERIFY(near_cards_are_current());
        QCOMPARE(window->cards.last()->name_label->font().pixelSize(), 16);
    }

    void window_keeps_notes_of_cards()
    {
        auto window = open_window(2);
        QVERIFY(window);
        ThumbnailCard* card = window->cards.at(0);
        // Leading and trailing spaces are trimmed before the window stores the note.
        card->set_note_text(QStringLiteral("  Pan left\nHold  "));
        QCOMPARE(window->custom_notes.value(card->path), QStringLiteral("Pan left\nHold"));
        // A 150-character run is stored with a line break after the first 100 characters.
        card->set_note_text(QString(150, QLatin1Char('n')));
        QCOMPARE(window->custom_notes.value(card->path),
                 QString(100, QLatin1Char('n')) + QLatin1Char('\n')
                     + QString(50, QLatin1Char('n')));
        // A note of spaces only removes the window's entry.
        card->set_note_text(QStringLiteral("   "));
        QVERIFY(!window->custom_notes.contains(card->path));
    }

    void cards_with_and_without_a_note_stand_equal_data()
    {
        QTest::addColumn<bool>("show_index");
        QTest::addColumn<bool>("show_filename");
        QTest::newRow("index and name") << true << true;
        QTest::newRow("name, no index") << false << true;
        QTest::newRow("neither index nor name") << false << false;
    }

    // With notes shown, a card whose note count shows beside (or instead of)
    // the index is as tall as its neighbours without a note.
    void cards_with_and_without_a_note_stand_equal()
    {
        QFETCH(bool, show_index);
        QFETCH(bool, show_filename);
        auto window = open_window(3);
        QVERIFY(window);
        // Labels are applied once before and once after the note is added, so every card has
        // settled on its final rows.
        for (ThumbnailCard* card : std::as_const(window->cards))
            card->set_label_visibility(show_index, show_filename, true);
        window->cards.at(1)->set_note_text(QStringLiteral("Pan left"));
        for (ThumbnailCard* card : std::as_const(window->cards))
            card->set_label_visibility(show_index, show_filename, true);
        // Only the card with a note shows a counter; heights are compared with both neighbours.
        QVERIFY(window->cards.at(1)->char_counter->isVisible());
        QVERIFY(!window->cards.at(0)->char_counter->isVisible());
        QCOMPARE(window->cards.at(1)->height(), window->cards.at(0)->height());
        QCOMPARE(window->cards.at(1)->height(), window->cards.at(2)->height());
    }
};

// Creates the application object the widgets need and runs every private slot as a test.
QTEST_MAIN(TestThumbnailCard)
#include "tst_thumbnail_card.moc"
