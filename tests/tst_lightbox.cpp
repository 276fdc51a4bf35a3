// The lightbox on a real main window: the rules of its picture, the viewer's
// window, children, painting and navigation, the animated remove and stash
// actions with their commands, messages and undo, and the ways the main
// window opens it and keeps it over itself.

#include <QApplication>
#include <QBuffer>
#include <QFileSystemWatcher>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QUndoStack>
#include <QWheelEvent>

#include <functional>
#include <memory>

#include <sys/stat.h>

#include "commands.h"
#include "file_fixtures.h"
#include "test_support.h"
#include "ui_components.h"
#include "ui_dialogs.h"
#include "utils_workers.h"
#include "window_test_peer.h"

using namespace test_support;

namespace {

// Drives Lightbox on a real Quillary window. init builds a new window and temporary folder before
// every test function, and cleanup destroys them, window first. Most tests build the lightbox
// directly over window->cards, show it non-modally at 800 x 600, then read its fields or grab it
// into an image. In a grab, any pixel other than the backdrop colour counts as ink, and the strip
// helpers mark where the caption and arrows may be drawn. Main-window tests go through
// with_opened_lightbox instead, which polls for the modal lightbox because the opening call does
// not return until it closes.
const QSize LIGHTBOX_SIZE(800, 600);
// The exact colour of a grabbed pixel with nothing painted on it: black at the lightbox's backdrop
// alpha. has_ink compares alpha too, so a pixel that is only slightly tinted still counts as ink.
const QColor BACKDROP(0, 0, 0, Lightbox::BACKDROP_ALPHA);

// Whether anything but the backdrop was painted inside `area` of `shot`.
bool has_ink(const QImage& shot, const QRect& area)
{
    // Clipped first, so strips reaching past the edges never read outside the image; an empty
    // intersection reports no ink.
    const QRect clipped = area & shot.rect();
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            if (shot.pixelColor(x, y) != BACKDROP)
                return true;
        }
    }
    return false;
}

// The rows with ink inside `area`, as [first, last]; {-1, -1} when none.
std::pair<int, int> inked_rows(const QImage& shot, const QRect& area)
{
    // Each row of the area is tested as its own one-pixel-high rectangle. first keeps the topmost
    // inked row and second the lowest; rows outside the image are clipped away by has_ink.
    std::pair<int, int> rows{-1, -1};
    for (int y = area.top(); y <= area.bottom(); ++y) {
        if (has_ink(shot, QRect(area.left(), y, area.width(), 1))) {
            if (rows.first < 0)
                rows.first = y;
            rows.second = y;
        }
    }
    return rows;
}

// The highest red value of any pixel: text colours here are greys.
int brightest(const QImage& image)
{
    // Starts at 0, so an all-black image gives 0. White text gives close to 255, while #ccc text
    // gives at most 0xcc, which is 204.
    int most = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            most = std::max(most, image.pixelColor(x, y).red());
    }
    return most;
}

QImage shot_of(Lightbox& lightbox)
{
    // grab() renders the widget into a pixmap at the time of the call, so the shot reflects state
    // changed just before it without waiting for a paint event.
    return lightbox.grab().toImage();
}

// The strips the caption and the arrows are painted in, clear of the image
// area and of the close button.
QRect caption_strip(const Lightbox& lightbox)
{
    // Starts one row below the image area and ends at h − CAPTION_BOTTOM_INSET − 1. That follows
    // from a top of h − IMAGE_INSET + 1 plus a height of IMAGE_INSET − CAPTION_BOTTOM_INSET − 1.
    // Sideways, it keeps CAPTION_SIDE_INSET from each edge.
    return {Lightbox::CAPTION_SIDE_INSET, lightbox.height() - Lightbox::IMAGE_INSET + 1,
            lightbox.width() - 2 * Lightbox::CAPTION_SIDE_INSET,
            Lightbox::IMAGE_INSET - Lightbox::CAPTION_BOTTOM_INSET - 1};
}

QRect left_strip(const Lightbox& lightbox)
{
    // One pixel narrower than EDGE_STRIP, and two header heights away from both the top and the
    // bottom.
    return {0, 2 * Lightbox::HEADER_HEIGHT, Lightbox::EDGE_STRIP - 1,
            lightbox.height() - 4 * Lightbox::HEADER_HEIGHT};
}

QRect right_strip(const Lightbox& lightbox)
{
    // Mirror of left_strip: it begins one pixel inside the last EDGE_STRIP columns and runs to the
    // right edge, so both strips have the same width.
    return {lightbox.width() - Lightbox::EDGE_STRIP + 1, 2 * Lightbox::HEADER_HEIGHT,
            Lightbox::EDGE_STRIP - 1, lightbox.height() - 4 * Lightbox::HEADER_HEIGHT};
}

// The keys of the two actions, as rows of a data table.
void add_action_key_rows()
{
    // Shared by the data functions of tests that run once per action, so remove and stash always
    // get the same rows.
    QTest::addColumn<int>("key");
    QTest::newRow("remove (Delete)") << int(Qt::Key_Delete);
    QTest::newRow("stash (W)") << int(Qt::Key_W);
}

QString sequence_of_numbers(int count)
{
    // chop(4) drops the last four characters of each name from numbered_names. The names are then
    // joined with spaces, the form that sequence_of is compared with in these tests.
    QStringList names = numbered_names(count);
    for (QString& name : names)
        name.chop(4);
    return names.join(QLatin1Char(' '));
}

// A photo-like picture: smooth gradients over the whole frame, red growing to
// the right and green downwards, so that a picture turned the wrong way or
// taken from the wrong file differs everywhere, while decoders' filters differ
// only by rounding.
QImage gradient_photo(const QSize& size)
{
    // Red is 255·x/(w−1) in integer division, so column 0 gets 0 and the last column gets 255. For
    // width 3000, column 1500 gives 382500/2999, which is 127. Green does the same downwards and
    // blue stays 128. Width and height must be at least 2, or the divisor is zero.
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = qRgb(255 * x / (size.width() - 1), 255 * y / (size.height() - 1), 128);
    }
    return image;
}

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Quality 90 applies to the lossy formats. qFatal ends the whole test run, not just one test,
    // when Qt has no writer for the format.
    if (!image.save(&buffer, format, 90))
        qFatal("cannot encode a %s fixture", format);
    return bytes;
}

// The largest difference of any colour channel between two images of one
// size, and the mean difference per channel.
struct PixelDifference
{
    int largest = 0;
    double mean = 0.0;
};

PixelDifference difference(const QImage& a, const QImage& b)
{
    // Both images are converted to RGB32 so that pixel() returns comparable values whatever the
    // source formats. The loops run over the first image's size, so the second must be at least as
    // large.
    const QImage first = a.convertToFormat(QImage::Format_RGB32);
    const QImage second = b.convertToFormat(QImage::Format_RGB32);
    PixelDifference result;
    qint64 total = 0;
    for (int y = 0; y < first.height(); ++y) {
        for (int x = 0; x < first.width(); ++x) {
            const QRgb p = first.pixel(x, y);
            const QRgb q = second.pixel(x, y);
            for (const int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) {
                result.largest = std::max(result.largest, std::abs(d));
                total += std::abs(d);
            }
        }
    }
    // The mean is taken over every channel of every pixel. A difference of 3 in one channel on
    // every pixel gives 3·w·h / (3·w·h), which is 1.0.
    result.mean = double(total) / (3.0 * first.width() * first.height());
    return result;
}

// The colour of a one-colour fixture image.
QColor colour_of_file(const QString& path)
{
    // Reads pixel (0, 0) only, which stands for the whole file just when the fixture has one
    // colour.
    return QImage(path).pixelColor(0, 0);
}

QString name_of(const QString& path)
{
    // completeBaseName keeps everything before the last dot, so the numbered fixture names compare
    // as "04", "05" and so on.
    return QFileInfo(path).completeBaseName();
}

void wheel(QWidget* widget, QPoint angle_delta)
{
    // Sent at the widget's centre with an empty pixel delta, so only angle_delta carries the step;
    // 120 is one notch of a standard wheel. sendEvent delivers the event synchronously, so the
    // lightbox has reacted by the time wheel returns.
    const QPointF pos = widget->rect().center();
    QWheelEvent event(pos, widget->mapToGlobal(pos), QPoint(), angle_delta, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

// Runs `open`, which is to run the lightbox modally; once the lightbox is up,
// `inspect` runs on it and Esc closes it. Returns whether a lightbox came up.
bool with_opened_lightbox(const std::function<void()>& open,
                          const std::function<void(Lightbox*)>& inspect)
{
    // The timer starts before open() because open() runs the lightbox's own event loop and returns
    // only after the lightbox closes. The timer's 5 ms ticks fire inside that loop.
    bool seen = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        auto* lightbox = qobject_cast<Lightbox*>(QApplication::activeModalWidget());
        if (!lightbox || !lightbox->isVisible())
            return;
        // Stopped before inspect runs, so inspect runs once even if it spins the event loop.
        poll.stop();
        seen = true;
        inspect(lightbox);
        // inspect may already have closed the lightbox, so Esc goes only to one still showing.
        if (lightbox->isVisible())
            QTest::keyClick(lightbox, Qt::Key_Escape);
    });
    poll.start();
    open();
    // If open() returned without a lightbox ever appearing, the timer stops here and seen stays
    // false.
    poll.stop();
    return seen;
}

}  // namespace

// Slots run in the order declared. Each uses a fresh window and folder through init and cleanup,
// and builds its own cards with the private helpers.
class TestLightbox : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // rules of the picture
    void caption_text_data();
    void caption_text();
    void fitted_rect_data();
    void fitted_rect();
    void animated_rect_data();
    void animated_rect();

    // viewer
    void start_index_is_clamped_data();
    void start_index_is_clamped();
    void window_and_children();
    void navigation_data();
    void navigation();
    void previous_from_beyond_a_shrunken_sequence();
    void closing_inputs_data();
    void closing_inputs();
    void enter_and_unlisted_keys_do_nothing_data();
    void enter_and_unlisted_keys_do_nothing();
    void arrows_and_caption_data();
    void arrows_and_caption();
    void undecodable_file_shows_text_only_data();
    void undecodable_file_shows_text_only();
    void image_is_decoded_once_upright_and_fitted();
    void picture_equals_the_full_decode_scaled_data();
    void picture_equals_the_full_decode_scaled();
    void holding_right_never_shows_another_image();
    void step_onto_a_prepared_picture_paints_at_once();
    void a_larger_lightbox_decodes_again();
    void a_changed_file_is_decoded_again();
    void note_grows_caption_upwards();
    void caption_counts_the_live_sequence();

    // actions
    void animations_as_declared();
    void action_takes_image_after_animation_data();
    void action_takes_image_after_animation();
    void taking_the_only_image_closes_data();
    void taking_the_only_image_closes();
    void second_action_during_animation_is_ignored();
    void navigation_during_animation_picks_the_image();
    void buttons_follow_animation_and_sequence();
    void message_and_flash_end_by_their_timers();
    void undo_brings_the_image_back_data();
    void undo_brings_the_image_back();
    void closing_during_animation_still_takes_the_image();
    void taking_an_image_keeps_the_pictures_right_data();
    void taking_an_image_keeps_the_pictures_right();

    // main window
    void space_and_menu_open_at_first_selected_data();
    void space_and_menu_open_at_first_selected();
    void space_in_note_editor_types();
    void empty_sequence_opens_nothing();
    void resize_keeps_lightbox_over_window();

private:
    void open_window(int count);
    // A window with `count` one-colour images of `size`, each its own colour.
    void open_window_with_photos(int count, QSize size);
    // Returned through unique_ptr, so the lightbox is destroyed at the end of the test function,
    // before cleanup destroys the window it is parented to.
    std::unique_ptr<Lightbox> open_lightbox(int start_index);
    // Indexes the window's live card list, so after a removal the same position names a different
    // file.
    QString path_at(int position) const { return window->cards.at(position)->path; }

    // Held by unique_ptr so init and cleanup can build and drop both for each test function.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<Quillary> window;
};

void TestLightbox::init()
{
    // init runs before each test function, including each row of a data-driven one, so no cards,
    // notes or undo history carry over.
    dir = std::make_unique<QTemporaryDir>();
    window = std::make_unique<Quillary>();
}

void TestLightbox::cleanup()
{
    // The window goes first, while the folder holding its images still exists.
    window.reset();
    dir.reset();
}

void TestLightbox::open_window(int count)
{
    // Shows the window and imports count images through the shared helper.
    show_with_images(*window, *dir, count, QSize(900, 600));
}

void TestLightbox::open_window_with_photos(int count, QSize size)
{
    // Shows and exposes the window before importing, then checks that every file became a card. A
    // failing check here returns from this helper only.
    window->resize(900, 600);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->_add_images_bulk(make_images(*dir, numbered_names(count), size), QString(),
                             std::nullopt);
    QCOMPARE(window->cards.size(), count);
}

std::unique_ptr<Lightbox> TestLightbox::open_lightbox(int start_index)
{
    // Built directly over window->cards and parented to the window. It is shown with show() rather
    // than exec(), so the test keeps running while it is up. start_index is passed on unchanged;
    // any clamping is the lightbox's own.
    auto lightbox = std::make_unique<Lightbox>(window->cards, start_index, window.get());
    lightbox->resize(LIGHTBOX_SIZE);
    lightbox->show();
    // qWarning instead of QVERIFY, because QVERIFY's bare return does not fit a function that
    // returns a value.
    if (!QTest::qWaitForWindowExposed(lightbox.get()))
        qWarning("lightbox not exposed");
    return lightbox;
}

// --- rules of the picture ------------------------------------------------------

void TestLightbox::caption_text_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("expected");

    // The caption shows a one-based position over the count. A note follows after two spaces, an
    // em dash and two spaces, and its line breaks are kept.
    QTest::newRow("no note") << 4 << 9 << QString() << QStringLiteral("5 / 9");
    QTest::newRow("first of one") << 0 << 1 << QString() << QStringLiteral("1 / 1");
    QTest::newRow("note") << 0 << 12 << QStringLiteral("Wide shot")
                          << QStringLiteral("1 / 12  —  Wide shot");
    QTest::newRow("note of two lines")
        << 11 << 12 << QStringLiteral("a\nb") << QStringLiteral("12 / 12  —  a\nb");
}

void TestLightbox::caption_text()
{
    QFETCH(int, index);
    QFETCH(int, count);
    QFETCH(QString, note);
    QFETCH(QString, expected);
    QCOMPARE(Lightbox::caption_text(index, count, note), expected);
}

void TestLightbox::fitted_rect_data()
{
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QSize>("image");
    QTest::addColumn<QRect>("expected");

    // Fitting 6000 x 4000 into 680 x 480: 680/6000 ≈ 0.113 is below 480/4000 = 0.12, so the width
    // is 680 and the height 453.3 becomes 453. It is centred at y = 60 + (480 − 453)/2 = 73.
    QTest::newRow("wide photo, wide area: full width")
        << QRect(60, 60, 680, 480) << QSize(6000, 4000) << QRect(60, 73, 680, 453);
    // For 3000 x 4000 the height limits: the width becomes 360, and x = 60 + (680 − 360)/2 = 220.
    QTest::newRow("portrait: full height, centred")
        << QRect(60, 60, 680, 480) << QSize(3000, 4000) << QRect(220, 60, 360, 480);
    // 40 x 30 is scaled up by min(680/40, 480/30), which is min(17, 16) = 16. That gives 640 x 480
    // at x = 60 + 20 = 80.
    QTest::newRow("small image is enlarged")
        << QRect(60, 60, 680, 480) << QSize(40, 30) << QRect(80, 60, 640, 480);
    QTest::newRow("exact fit") << QRect(60, 60, 680, 480) << QSize(680, 480)
                               << QRect(60, 60, 680, 480);
    // The single spare column is halved in whole pixels, 1/2 = 0, so x stays 0.
    QTest::newRow("odd leftover rounds down")
        << QRect(0, 0, 101, 50) << QSize(100, 50) << QRect(0, 0, 100, 50);
}

void TestLightbox::fitted_rect()
{
    QFETCH(QRect, area);
    QFETCH(QSize, image);
    QFETCH(QRect, expected);
    QCOMPARE(Lightbox::fitted_rect(area, image), expected);
}

void TestLightbox::animated_rect_data()
{
    QTest::addColumn<QRect>("base");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("offset");
    QTest::addColumn<QRect>("expected");

    QTest::newRow("at rest") << QRect(60, 73, 680, 453) << 1.0 << 0.0 << QRect(60, 73, 680, 453);
    // These values follow when the size is truncated before placing. Half of 680 x 453 is 340 x
    // 226; the left edge moves in by (680 − 340)/2 = 170 to 230, and the top by (453 − 226)/2 =
    // 113 to 186.
    QTest::newRow("remove, end: half size about the centre")
        << QRect(60, 73, 680, 453) << 0.5 << 0.0 << QRect(230, 186, 340, 226);
    // The offset moves only y: 73 + 250 = 323.
    QTest::newRow("stash, end: 250 px down")
        << QRect(60, 73, 680, 453) << 1.0 << 250.0 << QRect(60, 323, 680, 453);
    // 101 × 0.75 = 75.75 becomes 75, and 51 × 0.75 = 38.25 becomes 38. The sides move in by (101 −
    // 75)/2 = 13 and (51 − 38)/2 = 6, so x = 23 and y = 16; adding 12.7 to 16 and dropping the
    // fraction gives 28.
    QTest::newRow("fractions are truncated")
        << QRect(10, 10, 101, 51) << 0.75 << 12.7 << QRect(23, 28, 75, 38);
}

void TestLightbox::animated_rect()
{
    QFETCH(QRect, base);
    QFETCH(double, scale);
    QFETCH(double, offset);
    QFETCH(QRect, expected);
    QCOMPARE(Lightbox::animated_rect(base, scale, offset), expected);
}

// --- viewer --------------------------------------------------------------------

void TestLightbox::start_index_is_clamped_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("expected");

    // Five images, so valid indices run from 0 to 4.
    QTest::newRow("in range") << 2 << 2;
    QTest::newRow("beyond the end shows the last") << 99 << 4;
    QTest::newRow("negative shows the first") << -3 << 0;
}

void TestLightbox::start_index_is_clamped()
{
    QFETCH(int, start);
    QFETCH(int, expected);
    open_window(5);
    auto lightbox = open_lightbox(start);
    QCOMPARE(lightbox->index, expected);
    // cached_path already names the file, before the asynchronous decode that is_image_ready waits
    // for.
    QCOMPARE(lightbox->cached_path(), path_at(expected));
    QTRY_VERIFY(lightbox->is_image_ready());
    QVERIFY(!lightbox->cached_image().isNull());
}

void TestLightbox::window_and_children()
{
    open_window(3);
    auto lightbox = open_lightbox(0);

    // A frameless, application-modal dialog with a translucent background lets the backdrop's
    // alpha show the window below. StrongFocus lets it take key events.
    QVERIFY(lightbox->windowFlags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(lightbox->windowType(), Qt::Dialog);
    QCOMPARE(lightbox->windowModality(), Qt::ApplicationModal);
    QCOMPARE(lightbox->focusPolicy(), Qt::StrongFocus);
    QVERIFY(lightbox->testAttribute(Qt::WA_TranslucentBackground));
    QCOMPARE(lightbox->parentWidget(), window.get());
    QTRY_VERIFY(lightbox->hasFocus());

    QCOMPARE(lightbox->close_button->text(), QStringLiteral("✕"));
    // 42 is the 32 px button plus a 10 px margin, so the button's right edge sits 10 px inside the
    // lightbox.
    QCOMPARE(lightbox->close_button->geometry(), QRect(LIGHTBOX_SIZE.width() - 42, 10, 32, 32));
    QCOMPARE(lightbox->close_button->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(lightbox->header->geometry(), QRect(0, 0, LIGHTBOX_SIZE.width(), 40));

    QCOMPARE(lightbox->remove_button->text(), QStringLiteral("✕ Remove"));
    QCOMPARE(lightbox->remove_button->toolTip(), QStringLiteral("Remove image\nDel"));
    QCOMPARE(lightbox->stash_button->text(), QStringLiteral("↓ Move to Stash"));
    QCOMPARE(lightbox->stash_button->toolTip(), QStringLiteral("Move image to stash\nW"));
    // In the strip, at its left, 28 px high.
    QCOMPARE(lightbox->remove_button->parentWidget(), lightbox->header);
    QCOMPARE(lightbox->remove_button->height(), 28);
    QCOMPARE(lightbox->stash_button->height(), 28);
    QCOMPARE(lightbox->remove_button->x(), 14);
    // right() is the last pixel of the remove button, hence the + 1 before the 8 px gap.
    QCOMPARE(lightbox->stash_button->x(), lightbox->remove_button->geometry().right() + 1 + 8);
    QCOMPARE(lightbox->remove_button->y(), 8);
    for (QPushButton* button : lightbox->findChildren<QPushButton*>()) {
        // QDialog makes an autoDefault button its default, and Enter would press it. No button
        // here may be either, so Enter cannot start an action.
        QVERIFY2(!button->autoDefault() && !button->isDefault(), qPrintable(button->text()));
        QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
    }
    QVERIFY(lightbox->remove_button->isEnabled());
    QVERIFY(lightbox->stash_button->isEnabled());

    // Later children lie above: the strip over the close button, the message over both.
    const QObjectList children = lightbox->children();
    // children() lists in creation order, so comparing positions checks the stacking without
    // painting anything.
    QVERIFY(children.indexOf(lightbox->close_button) < children.indexOf(lightbox->header));
    QVERIFY(children.indexOf(lightbox->header) < children.indexOf(lightbox->message_label));
    QVERIFY(lightbox->message_label->isHidden());
    QCOMPARE(lightbox->message_label->alignment(), Qt::AlignRight | Qt::AlignTop);

    // Resizing places the children again.
    lightbox->resize(1000, 700);
    // Resizing places the close button against the new right edge and widens the header to the
    // full width.
    QCOMPARE(lightbox->close_button->pos(), QPoint(1000 - 42, 10));
    QCOMPARE(lightbox->header->width(), 1000);
}

void TestLightbox::navigation_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("expected");

    // Backward inputs step −1 and forward inputs +1. Each input gives three rows: from the middle
    // of five; from the end it points at, where the index must not wrap; and with a single image,
    // where nothing moves.
    const QList<std::pair<QString, int>> backward{
        {"Left", -1}, {"Up", -1}, {"wheel away", -1}, {"press left edge", -1}};
    const QList<std::pair<QString, int>> forward{
        {"Right", 1}, {"Down", 1}, {"wheel towards", 1}, {"press right edge", 1}};
    for (const auto& [input, step] : backward + forward) {
        QTest::addRow("%s in the middle", qPrintable(input)) << 5 << 2 << input << 2 + step;
        const int end = step < 0 ? 0 : 4;
        QTest::addRow("%s at the end it points to", qPrintable(input)) << 5 << end << input << end;
        QTest::addRow("%s with a single image", qPrintable(input)) << 1 << 0 << input << 0;
    }
    // Inputs that must not navigate: a horizontal wheel, a press between the edge strips, and a
    // right-button press on an edge.
    QTest::newRow("horizontal wheel") << 5 << 2 << "wheel sideways" << 2;
    QTest::newRow("press on the backdrop between the strips") << 5 << 2 << "press middle" << 2;
    QTest::newRow("right press at the edge") << 5 << 2 << "right press right edge" << 2;
}

void TestLightbox::navigation()
{
    QFETCH(int, count);
    QFETCH(int, start);
    QFETCH(QString, input);
    QFETCH(int, expected);
    open_window(count);
    auto lightbox = open_lightbox(start);
    QWidget* box = lightbox.get();
    // Edge presses are 59 px from either side, which the rows expect to count as an edge. All
    // presses are at half height.
    const int mid_y = box->height() / 2;

    // Keys, wheel and presses go straight to the lightbox; a positive wheel y counts as away and
    // steps back.
    if (input == QLatin1String("Left"))
        QTest::keyClick(box, Qt::Key_Left);
    else if (input == QLatin1String("Up"))
        QTest::keyClick(box, Qt::Key_Up);
    else if (input == QLatin1String("Right"))
        QTest::keyClick(box, Qt::Key_Right);
    else if (input == QLatin1String("Down"))
        QTest::keyClick(box, Qt::Key_Down);
    else if (input == QLatin1String("wheel away"))
        wheel(box, QPoint(0, 120));
    else if (input == QLatin1String("wheel towards"))
        wheel(box, QPoint(0, -120));
    else if (input == QLatin1String("wheel sideways"))
        wheel(box, QPoint(120, 0));
    else if (input == QLatin1String("press left edge"))
        QTest::mousePress(box, Qt::LeftButton, {}, QPoint(59, mid_y));
    else if (input == QLatin1String("press right edge"))
        QTest::mousePress(box, Qt::LeftButton, {}, QPoint(box->width() - 59, mid_y));
    else if (input == QLatin1String("right press right edge"))
        QTest::mousePress(box, Qt::RightButton, {}, QPoint(box->width() - 59, mid_y));
    else if (input == QLatin1String("press middle"))
        QTest::mousePress(box, Qt::LeftButton, {}, QPoint(box->width() / 2, mid_y));
    else
        QFAIL("unknown input");

    // Index, cached path and visibility together show whether the step was taken or refused.
    QCOMPARE(lightbox->index, expected);
    QCOMPARE(lightbox->cached_path(), path_at(expected));
    QVERIFY(lightbox->isVisible());
    // The arrow keys reach the lightbox, not the main window's moves.
    QCOMPARE(sequence_of(*window), sequence_of_numbers(count));
}

void TestLightbox::previous_from_beyond_a_shrunken_sequence()
{
    open_window(6);
    auto lightbox = open_lightbox(5);
    // Three images go under the lightbox (as when their files disappear).
    window->undo_stack->push(new RemoveSelectedCommand(
        window.get(), {{path_at(3), 3}, {path_at(4), 4}, {path_at(5), 5}}));
    // Three cards are left, while the lightbox's index still reads 5.
    QCOMPARE(window->cards.size(), 3);
    QTest::keyClick(lightbox.get(), Qt::Key_Right);
    // Right from beyond the end does not move further.
    QCOMPARE(lightbox->index, 5);
    QTest::keyClick(lightbox.get(), Qt::Key_Left);
    // Left goes to the last existing position, 2, not to 4.
    QCOMPARE(lightbox->index, 2);
    QCOMPARE(lightbox->cached_path(), path_at(2));
}

void TestLightbox::closing_inputs_data()
{
    QTest::addColumn<QString>("input");
    QTest::newRow("Esc") << "Esc";
    QTest::newRow("Space") << "Space";
    QTest::newRow("close button") << "close button";
    QTest::newRow("press on the close button's part under the strip") << "covered close";
}

void TestLightbox::closing_inputs()
{
    QFETCH(QString, input);
    open_window(3);
    auto lightbox = open_lightbox(1);
    // Every closing input must accept the dialog exactly once and leave all three cards in place.
    QSignalSpy accepted(lightbox.get(), &QDialog::accepted);
    if (input == QLatin1String("Esc")) {
        QTest::keyClick(lightbox.get(), Qt::Key_Escape);
    } else if (input == QLatin1String("Space")) {
        QTest::keyClick(lightbox.get(), Qt::Key_Space);
    } else if (input == QLatin1String("close button")) {
        QTest::mouseClick(lightbox->close_button, Qt::LeftButton);
    } else {
        // The strip lies over the upper 30 px of the button and passes the press on.
        const QPoint pos(lightbox->close_button->geometry().center().x(), 20);
        QCOMPARE(lightbox->childAt(pos), lightbox->header);
        QTest::mouseClick(lightbox->header, Qt::LeftButton, {},
                          lightbox->header->mapFrom(lightbox.get(), pos));
    }
    QVERIFY(!lightbox->isVisible());
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(lightbox->result(), int(QDialog::Accepted));
    QCOMPARE(window->cards.size(), 3);
}

void TestLightbox::enter_and_unlisted_keys_do_nothing_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("remove_button_focused");

    QTest::newRow("Enter") << int(Qt::Key_Return) << false;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << false;
    QTest::newRow("Enter on a clicked Remove button") << int(Qt::Key_Return) << true;
    QTest::newRow("A") << int(Qt::Key_A) << false;
    QTest::newRow("Home") << int(Qt::Key_Home) << false;
    QTest::newRow("Backspace") << int(Qt::Key_Backspace) << false;
    QTest::newRow("Tab") << int(Qt::Key_Tab) << false;
}

void TestLightbox::enter_and_unlisted_keys_do_nothing()
{
    QFETCH(int, key);
    QFETCH(bool, remove_button_focused);
    open_window(3);
    auto lightbox = open_lightbox(1);
    if (remove_button_focused) {
        lightbox->remove_button->setFocus();
        QTRY_VERIFY(lightbox->remove_button->hasFocus());
    }
    // Sent to whatever has focus, so the row with a focused Remove button tests that button's own
    // Enter handling.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    QVERIFY(lightbox->isVisible());
    QVERIFY(!lightbox->is_animating());
    QCOMPARE(lightbox->index, 1);
    // Waits longer than one animation, so a removal started late would have finished by now.
    QTest::qWait(Lightbox::ANIMATION_MS + 100);
    QCOMPARE(window->cards.size(), 3);
    QCOMPARE(window->undo_stack->count(), 1);  // the import alone
    // The focus stayed where it was, so the lightbox's own keys still work.
    QCOMPARE(QApplication::focusWidget(),
             remove_button_focused ? static_cast<QWidget*>(lightbox->remove_button)
                                   : lightbox.get());
}

void TestLightbox::arrows_and_caption_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("left_arrow");
    QTest::addColumn<bool>("right_arrow");

    QTest::newRow("first of five: only ›") << 5 << 0 << false << true;
    QTest::newRow("middle: both") << 5 << 2 << true << true;
    QTest::newRow("last: only ‹") << 5 << 4 << true << false;
    QTest::newRow("single image: none") << 1 << 0 << false << false;
}

void TestLightbox::arrows_and_caption()
{
    QFETCH(int, count);
    QFETCH(int, index);
    QFETCH(bool, left_arrow);
    QFETCH(bool, right_arrow);
    open_window(count);
    auto lightbox = open_lightbox(index);
    const QImage shot = shot_of(*lightbox);

    // An arrow is drawn only on a side that has a neighbour; the caption is drawn in every row.
    QCOMPARE(has_ink(shot, left_strip(*lightbox)), left_arrow);
    QCOMPARE(has_ink(shot, right_strip(*lightbox)), right_arrow);
    QVERIFY(has_ink(shot, caption_strip(*lightbox)));
    // The 10 px under the caption stay backdrop.
    QVERIFY(!has_ink(shot, QRect(0, lightbox->height() - 10, lightbox->width() / 2, 10)));
}

void TestLightbox::undecodable_file_shows_text_only_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("text named .png") << "text";
    QTest::newRow("empty file") << "empty";
    QTest::newRow("TIFF named .png") << "tiff";
    QTest::newRow("FIFO named .png") << "fifo";
}

void TestLightbox::undecodable_file_shows_text_only()
{
    QFETCH(QString, kind);
    // The card for position 1 is created from a good file, and its file is replaced only
    // afterwards, so the card exists but its file no longer decodes.
    open_window(3);
    // The middle image is replaced on disk after the import.
    const QString path = path_at(1);
    // Removed first so the new content, or the pipe, takes over the name.
    QFile::remove(path);
    if (kind == QLatin1String("text")) {
        file_fixtures::write_bytes(path, "not an image");
    } else if (kind == QLatin1String("empty")) {
        file_fixtures::write_bytes(path, QByteArray());
    } else if (kind == QLatin1String("tiff")) {
        QByteArray tiff;
        QBuffer buffer(&tiff);
        buffer.open(QIODevice::WriteOnly);
        // QSKIP ends only this row when this Qt cannot write TIFF. Otherwise the file is valid
        // TIFF under a .png name.
        if (!QImage(40, 30, QImage::Format_RGB32).save(&buffer, "tiff"))
            QSKIP("no TIFF writer in this Qt");
        file_fixtures::write_bytes(path, tiff);
    } else {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    }

    auto lightbox = open_lightbox(1);  // a FIFO must not block here
    // The decode ends in a ready state with a null image rather than never finishing.
    QTRY_VERIFY(lightbox->is_image_ready());
    QVERIFY(lightbox->cached_image().isNull());
    QCOMPARE(lightbox->cached_path(), path);
    const QImage shot = shot_of(*lightbox);
    // Some text is painted in a 160 x 20 band at the centre, while the caption and both arrows are
    // left out for this image.
    QVERIFY(has_ink(shot, QRect(lightbox->width() / 2 - 80, lightbox->height() / 2 - 10, 160, 20)));
    QVERIFY(!has_ink(shot, caption_strip(*lightbox)));
    QVERIFY(!has_ink(shot, left_strip(*lightbox)));
    QVERIFY(!has_ink(shot, right_strip(*lightbox)));

    // Navigation still works, to a good image and back.
    QTest::keyClick(lightbox.get(), Qt::Key_Right);
    QCOMPARE(lightbox->index, 2);
    QTRY_VERIFY(lightbox->is_image_ready());
    QVERIFY(!lightbox->cached_image().isNull());
    QTest::keyClick(lightbox.get(), Qt::Key_Left);
    QCOMPARE(lightbox->index, 1);
    QTRY_VERIFY(lightbox->is_image_ready());
    // Coming back gives the same null result again.
    QVERIFY(lightbox->cached_image().isNull());
}

// The image comes from the program's one decoder: upright by its EXIF
// orientation, read once per visit (a later repaint does not need the file),
// decoded at the size it is shown, fitted to the inset area.
void TestLightbox::image_is_decoded_once_upright_and_fitted()
{
    // Two cards; the second one's file is replaced below with a JPEG carrying an orientation tag.
    open_window(2);
    // Stored 80 x 40, left half red and right half blue; EXIF says "turn 90°
    // clockwise", so upright it is 40 x 80 with red above blue.
    QImage stored(80, 40, QImage::Format_RGB32);
    stored.fill(Qt::blue);
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x)
            stored.setPixelColor(x, y, Qt::red);
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(stored.save(&buffer, "jpeg", 95));
    const QString path = path_at(1);
    QFile::remove(path);
    // jpeg_with_orientation writes orientation 6 into the JPEG, so the decoder has to turn the
    // picture.
    file_fixtures::write_bytes(path, file_fixtures::jpeg_with_orientation(jpeg, 6));

    auto lightbox = open_lightbox(1);
    QTRY_VERIFY(lightbox->is_image_ready());
    QCOMPARE(lightbox->source_size(), QSize(40, 80));
    // The cached picture already has the displayed size, six times the upright source in each
    // direction.
    QCOMPARE(lightbox->cached_image().size(), QSize(240, 480));
    // Deleting the file before grabbing shows that painting uses the cached picture, not the file.
    QVERIFY(QFile::remove(path));

    // 40 x 80 fitted into 680 x 480: 240 x 480 at x 280, y 60.
    const QImage shot = shot_of(*lightbox);
    const QRect expected = Lightbox::fitted_rect(QRect(60, 60, 680, 480), QSize(40, 80));
    QCOMPARE(expected, QRect(280, 60, 240, 480));
    // Sampled on the centre column, 60 px into the top and the bottom of the 480-high picture.
    const QColor top = shot.pixelColor(400, 120);
    const QColor bottom = shot.pixelColor(400, 480);
    QVERIFY2(top.red() > 200 && top.blue() < 60, qPrintable(top.name()));
    QVERIFY2(bottom.blue() > 200 && bottom.red() < 60, qPrintable(bottom.name()));
    // Enlarged to the area's full height, nothing outside the fitted rectangle.
    QVERIFY(has_ink(shot, QRect(300, 61, 200, 1)));
    // Rows 61 and 538 lie one pixel inside the fitted rectangle's top row, 60, and bottom row,
    // 539.
    QVERIFY(has_ink(shot, QRect(300, 538, 200, 1)));
    // These blocks cover x 200–269 and 530–599, to the left and right of the picture's columns
    // 280–519.
    QVERIFY(!has_ink(shot, QRect(200, 200, 70, 100)));
    QVERIFY(!has_ink(shot, QRect(530, 200, 70, 100)));
}

// The picture is decoded at the size it is shown, and it is the same picture
// as the full decode scaled to that size (JPEGs are reduced while decoding,
// WebPs decoded at the size, the rest decoded and then scaled).
void TestLightbox::picture_equals_the_full_decode_scaled_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QSize>("upright");
    QTest::addColumn<int>("orientation");  // EXIF orientation of the stored JPEG; 0: none

    // 3000 x 2000 in 680 x 480: the width limits, giving 680 x 453.
    QTest::newRow("JPEG 3000 × 2000, reduced while decoding") << "jpeg" << QSize(3000, 2000) << 0;
    // Both orientation rows store the picture turned the other way, so only the tag brings it
    // upright.
    QTest::newRow("JPEG stored on its side, EXIF turns it (6)") << "jpeg" << QSize(2000, 3000) << 6;
    QTest::newRow("JPEG stored on its side, EXIF turns it (8)") << "jpeg" << QSize(3000, 2000) << 8;
    QTest::newRow("PNG 2000 × 1500") << "png" << QSize(2000, 1500) << 0;
    QTest::newRow("WebP 2000 × 1500") << "webp" << QSize(2000, 1500) << 0;
    // 300 x 200 is enlarged by 680/300 ≈ 2.27, giving the same 680 x 453 as the large row.
    QTest::newRow("small PNG is enlarged") << "png" << QSize(300, 200) << 0;
}

void TestLightbox::picture_equals_the_full_decode_scaled()
{
    QFETCH(QString, format);
    QFETCH(QSize, upright);
    QFETCH(int, orientation);
    open_window(2);
    const QImage photo = gradient_photo(upright);
    QByteArray bytes;
    if (orientation == 0) {
        bytes = encoded(photo, qPrintable(format));
    } else {
        // Stored turned back, so that the orientation makes it upright again.
        const int back = orientation == 6 ? -90 : 90;
        // Orientation 6 turns clockwise, so the stored picture is turned −90°; orientation 8 uses
        // +90°.
        bytes = file_fixtures::jpeg_with_orientation(
            encoded(photo.transformed(QTransform().rotate(back)), "jpeg"), quint16(orientation));
    }
    const QString path = path_at(1);
    QFile::remove(path);
    file_fixtures::write_bytes(path, bytes);

    auto lightbox = open_lightbox(1);
    QTRY_VERIFY(lightbox->is_image_ready());
    QCOMPARE(lightbox->source_size(), upright);
    // The area is the lightbox less IMAGE_INSET on every side.
    const QSize area = LIGHTBOX_SIZE - QSize(2 * Lightbox::IMAGE_INSET, 2 * Lightbox::IMAGE_INSET);
    // display_size takes the widget's device pixel ratio; here it must give the same size as
    // fitted_rect on the bare area.
    const QSize shown = Lightbox::display_size(area, upright, lightbox->devicePixelRatioF());
    QCOMPARE(shown, Lightbox::fitted_rect(QRect(QPoint(0, 0), area), upright).size());
    const QImage picture = lightbox->cached_image();
    QCOMPARE(picture.size(), shown);

    const QImage full = decode_image_file(path);
    QCOMPARE(full.size(), upright);
    const QImage expected = full.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const PixelDifference diff = difference(picture, expected);
    // Up to 4 levels in any channel, and 0.5 on average, allows for filtering and rounding in the
    // decoders.
    QVERIFY2(diff.largest <= 4 && diff.mean <= 0.5,
             qPrintable(QStringLiteral("largest %1, mean %2").arg(diff.largest).arg(diff.mean)));
    // And it is what the lightbox paints, pixel for pixel.
    const QRect placed = Lightbox::fitted_rect(
        QRect(QPoint(Lightbox::IMAGE_INSET, Lightbox::IMAGE_INSET), area), upright);
    // copy(placed) crops the grab to where the picture sits; both sides go to RGB32 so format
    // alone makes no difference.
    QCOMPARE(shot_of(*lightbox).copy(placed).convertToFormat(QImage::Format_RGB32),
             picture.convertToFormat(QImage::Format_RGB32));
}

// Key repeats run ahead of the decoder: a step shows its own image or, until
// that arrives, none; never the picture of another image.
void TestLightbox::holding_right_never_shows_another_image()
{
    const int count = 12;
    // Twelve one-colour photos, each 1600 x 1200, large enough that decoding takes noticeable
    // time.
    open_window_with_photos(count, QSize(1600, 1200));
    QHash<QString, QColor> colours;
    for (const ThumbnailCard* card : std::as_const(window->cards))
        colours.insert(card->path, colour_of_file(card->path));
    auto lightbox = open_lightbox(0);
    QTRY_VERIFY(lightbox->is_image_ready());
    const QPoint centre = lightbox->rect().center();

    int arrivals = 0;
    QStringList wrong;
    // Every arrival is checked against the image at the current index, so a late decode for an
    // earlier step would be caught.
    connect(lightbox.get(), &Lightbox::image_ready, lightbox.get(), [&] {
        ++arrivals;
        const QString path = path_at(lightbox->index);
        const QImage picture = lightbox->cached_image();
        if (lightbox->cached_path() != path || picture.isNull()
            || picture.pixelColor(picture.rect().center()) != colours.value(path))
            wrong.append(name_of(path));
    });
    for (int step = 1; step < count; ++step) {
        // The last constructor argument marks the press as auto-repeat, as when the key is held
        // down.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(lightbox.get(), &press);
        QCOMPARE(lightbox->index, step);
        // One pass of the event loop lets finished decodes arrive between steps, like a real
        // repeat interval.
        QCoreApplication::processEvents();
        const QColor shown = shot_of(*lightbox).pixelColor(centre);
        QVERIFY2(
            shown == BACKDROP || shown == colours.value(path_at(step)),
            qPrintable(
                QStringLiteral("step %1 shows %2").arg(step).arg(shown.name(QColor::HexArgb))));
    }
    QTRY_VERIFY(lightbox->is_image_ready());
    QCOMPARE(shot_of(*lightbox).pixelColor(centre), colours.value(path_at(count - 1)));
    // At least one arrival makes sure the check in the handler ran.
    QVERIFY(arrivals >= 1);
    QCOMPARE(wrong, QStringList());
}

// While the user looks, the neighbours are decoded; a step onto one needs no
// waiting, and no more than PICTURES_BEYOND_SHOWN pictures are held besides
// the shown one.
void TestLightbox::step_onto_a_prepared_picture_paints_at_once()
{
    const int count = 8;
    open_window_with_photos(count, QSize(1200, 900));
    auto lightbox = open_lightbox(0);
    QTRY_VERIFY(lightbox->is_image_ready());
    // All photos share one size, so one picture's byte count bounds each of the others.
    const qint64 one_picture = lightbox->cached_image().sizeInBytes();
    // The shown picture plus at most PICTURES_BEYOND_SHOWN held beside it.
    const int most = 1 + Lightbox::PICTURES_BEYOND_SHOWN;
    for (int step = 1; step < count; ++step) {
        // Waits until the next image is prepared, so the step below can require an immediate
        // paint.
        QTRY_VERIFY(lightbox->prepared_paths().contains(path_at(step)));
        QSignalSpy ready(lightbox.get(), &Lightbox::image_ready);
        QTest::keyClick(lightbox.get(), Qt::Key_Right);
        // Ready right after the key, with image_ready emitted once while the key was handled.
        QVERIFY(lightbox->is_image_ready());
        QCOMPARE(ready.count(), 1);
        QCOMPARE(lightbox->cached_path(), path_at(step));
        QVERIFY(lightbox->prepared_paths().size() <= most);
        QVERIFY(lightbox->picture_bytes() <= most * one_picture);
    }
    // Back again: the previous image was prepared too.
    QTRY_VERIFY(lightbox->prepared_paths().contains(path_at(count - 2)));
    QTest::keyClick(lightbox.get(), Qt::Key_Left);
    QVERIFY(lightbox->is_image_ready());
    QCOMPARE(shot_of(*lightbox).pixelColor(lightbox->rect().center()),
             colour_of_file(path_at(count - 2)));
}

// A larger lightbox gets a picture decoded for its size; the smaller one
// stands in, scaled, until then.
void TestLightbox::a_larger_lightbox_decodes_again()
{
    open_window_with_photos(2, QSize(2400, 1800));
    auto lightbox = open_lightbox(0);
    QTRY_VERIFY(lightbox->is_image_ready());
    // Fitted to the area, the height limits: 480 high and 640 wide.
    QCOMPARE(lightbox->cached_image().size(), QSize(640, 480));

    lightbox->resize(1200, 900);
    // Growing the lightbox drops readiness at once.
    QVERIFY(!lightbox->is_image_ready());
    // Meanwhile the smaller picture is painted scaled up, so the centre already shows the file's
    // colour.
    QCOMPARE(shot_of(*lightbox).pixelColor(lightbox->rect().center()), colour_of_file(path_at(0)));
    QTRY_VERIFY(lightbox->is_image_ready());
    // The larger area gives a fresh decode of 1040 x 780, still 4:3.
    QCOMPARE(lightbox->cached_image().size(), QSize(1040, 780));
    QCOMPARE(shot_of(*lightbox).pixelColor(lightbox->rect().center()), colour_of_file(path_at(0)));
}

// A prepared picture of a file that changed on disk since is not shown: the
// step decodes the file as it is now.
void TestLightbox::a_changed_file_is_decoded_again()
{
    open_window_with_photos(3, QSize(400, 300));
    auto lightbox = open_lightbox(0);
    // Waits until the neighbour is prepared from its old 400 x 300 content.
    QTRY_VERIFY(lightbox->prepared_paths().contains(path_at(1)));
    QImage changed(QSize(500, 300), QImage::Format_RGB32);
    changed.fill(QColor(10, 200, 30));
    // A different size and colour, saved over the same path.
    QVERIFY(changed.save(path_at(1), "png"));

    QTest::keyClick(lightbox.get(), Qt::Key_Right);
    QTRY_VERIFY(lightbox->is_image_ready());
    // The new source size shows the file was decoded again, not served from the prepared picture.
    QCOMPARE(lightbox->source_size(), QSize(500, 300));
    QCOMPARE(shot_of(*lightbox).pixelColor(lightbox->rect().center()), QColor(10, 200, 30));
}

void TestLightbox::note_grows_caption_upwards()
{
    open_window(2);
    auto lightbox = open_lightbox(0);
    // The image faded out, the caption alone is left between the edge strips.
    lightbox->set_image_opacity(0.0);
    // The column runs between the edge strips, from 5 px below the header down to the bottom.
    const QRect column(Lightbox::EDGE_STRIP, Lightbox::HEADER_HEIGHT + 5,
                       lightbox->width() - 2 * Lightbox::EDGE_STRIP,
                       lightbox->height() - Lightbox::HEADER_HEIGHT - 5);
    const auto one_line = inked_rows(shot_of(*lightbox), column);
    // A one-line caption lies below the image area and above the bottom inset.
    QVERIFY(one_line.first > lightbox->height() - Lightbox::IMAGE_INSET);
    QVERIFY(one_line.second < lightbox->height() - Lightbox::CAPTION_BOTTOM_INSET);

    // The note is inserted directly into custom_notes; the next grab must already show it.
    window->custom_notes.insert(path_at(0),
                                QStringLiteral("Line one\nLine two\nLine three\nLine four"));
    const auto four_lines = inked_rows(shot_of(*lightbox), column);
    // The inked height of a single line, a lower bound on the line spacing.
    const int line_height = one_line.second - one_line.first;
    // The bottom stays within one pixel, so extra lines push the caption's top upwards.
    QVERIFY(std::abs(four_lines.second - one_line.second) <= 1);
    QVERIFY2(four_lines.first < one_line.first - 3 * line_height,
             qPrintable(QStringLiteral("%1 %2").arg(four_lines.first).arg(one_line.first)));

    // A long note without line breaks wraps inside the caption box.
    window->custom_notes.insert(path_at(0), QStringLiteral("word ").repeated(60).trimmed());
    const QImage wrapped = shot_of(*lightbox);
    QVERIFY(inked_rows(wrapped, column).first < one_line.first - line_height);
    // Nothing appears left of CAPTION_SIDE_INSET in the bottom band, so wrapped lines stay inside
    // the caption box.
    QVERIFY(!has_ink(wrapped,
                     QRect(0, lightbox->height() - Lightbox::IMAGE_INSET,
                           Lightbox::CAPTION_SIDE_INSET - 1, Lightbox::IMAGE_INSET)));
}

void TestLightbox::caption_counts_the_live_sequence()
{
    open_window(4);
    auto lightbox = open_lightbox(3);
    const QRect caption = caption_strip(*lightbox);
    const QImage before = shot_of(*lightbox).copy(caption);

    // Ctrl+Z reaches the main window's key filter while the lightbox is open:
    // the import is undone under it.
    QTest::keyClick(lightbox.get(), Qt::Key_Z, Qt::ControlModifier);
    // Undoing the import removes all four cards, while the lightbox stays open on index 3.
    QCOMPARE(window->cards.size(), 0);
    QVERIFY(lightbox->isVisible());
    // Backdrop only: the index lies outside the (empty) sequence.
    QVERIFY(!has_ink(shot_of(*lightbox), lightbox->rect().adjusted(0, 45, 0, 0)));
    // Delete on an index with no card starts no animation.
    QTest::keyClick(lightbox.get(), Qt::Key_Delete);
    QVERIFY(!lightbox->is_animating());

    // Ctrl+Y redoes the import through the same key filter.
    QTest::keyClick(lightbox.get(), Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(window->cards.size(), 4);
    // The same caption again, from the live sequence.
    QCOMPARE(shot_of(*lightbox).copy(caption), before);
}

// --- actions -------------------------------------------------------------------

void TestLightbox::animations_as_declared()
{
    open_window(3);
    auto lightbox = open_lightbox(0);
    // All three animate properties of the lightbox itself.
    const QList<std::tuple<QPropertyAnimation*, QByteArray>> animations{
        {lightbox->fade_animation, "image_opacity"},
        {lightbox->scale_animation, "image_scale"},
        {lightbox->slide_animation, "image_y_offset"},
    };
    for (const auto& [animation, property] : animations) {
        QCOMPARE(animation->targetObject(), lightbox.get());
        QCOMPARE(animation->propertyName(), property);
        // 400 ms with ease-in-out for each of them.
        QCOMPARE(animation->duration(), 400);
        QCOMPARE(animation->easingCurve().type(), QEasingCurve::InOutQuad);
    }
    QCOMPARE(lightbox->image_opacity(), 1.0);
    QCOMPARE(lightbox->image_scale(), 1.0);
    QCOMPARE(lightbox->image_y_offset(), 0.0);

    // Remove: fade and shrink to half size; the slide stays.
    lightbox->_on_remove();
    // _on_remove is called directly, without a key or button.
    QCOMPARE(lightbox->pending_action(), Lightbox::PendingAction::Remove);
    QCOMPARE(lightbox->scale_animation->endValue().toDouble(), 0.5);
    QCOMPARE(lightbox->fade_animation->endValue().toDouble(), 0.0);
    QTRY_VERIFY(lightbox->image_scale() < 0.9 && lightbox->image_opacity() < 0.9);
    QVERIFY(lightbox->image_scale() > 0.5 && lightbox->image_opacity() > 0.0);
    QCOMPARE(lightbox->slide_animation->state(), QAbstractAnimation::Stopped);
    QCOMPARE(lightbox->image_y_offset(), 0.0);
    QTRY_VERIFY(!lightbox->is_animating());
    // Once the animation ends, the properties return to rest, ready for the next image.
    QCOMPARE(lightbox->image_opacity(), 1.0);
    QCOMPARE(lightbox->image_scale(), 1.0);

    // Stash: fade and slide 250 px down; the scale stays.
    lightbox->_on_move_to_stash();
    // Three images, one already removed, so the stash acts on the two that remain.
    QCOMPARE(lightbox->pending_action(), Lightbox::PendingAction::Stash);
    QCOMPARE(lightbox->slide_animation->endValue().toDouble(), 250.0);
    QTRY_VERIFY(lightbox->image_y_offset() > 25.0);
    QVERIFY(lightbox->image_y_offset() < 250.0);
    QCOMPARE(lightbox->image_scale(), 1.0);
    QTRY_VERIFY(!lightbox->is_animating());
    QCOMPARE(lightbox->image_y_offset(), 0.0);
    QCOMPARE(lightbox->image_opacity(), 1.0);
    QCOMPARE(lightbox->pending_action(), Lightbox::PendingAction::None);
}

void TestLightbox::action_takes_image_after_animation_data()
{
    QTest::addColumn<QString>("action");  // "Delete", "W", "remove button", "stash button"
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("expected_index");
    QTest::addColumn<QString>("message");

    // Taking image 5 of 10 keeps index 4, which now holds the former sixth image.
    QTest::newRow("Delete on 5 of 10: 5 / 9") << "Delete" << 4 << 4 << "✓ Image removed";
    QTest::newRow("remove button on 5 of 10") << "remove button" << 4 << 4 << "✓ Image removed";
    QTest::newRow("W on 5 of 10: 5 / 9") << "W" << 4 << 4 << "✓ Moved to stash";
    QTest::newRow("stash button on 5 of 10") << "stash button" << 4 << 4 << "✓ Moved to stash";
    // Taking the last image moves the index back to 8.
    QTest::newRow("Delete on 10 of 10: 9 / 9") << "Delete" << 9 << 8 << "✓ Image removed";
    QTest::newRow("W on 10 of 10: 9 / 9") << "W" << 9 << 8 << "✓ Moved to stash";
    QTest::newRow("Delete on 1 of 10") << "Delete" << 0 << 0 << "✓ Image removed";
}

void TestLightbox::action_takes_image_after_animation()
{
    QFETCH(QString, action);
    QFETCH(int, start);
    QFETCH(int, expected_index);
    QFETCH(QString, message);
    open_window(10);
    auto lightbox = open_lightbox(start);
    const QString taken = path_at(start);
    // The image expected afterwards: position 5 when starting at 4, position 8 when starting at 9.
    const QString shown_after = window->cards.value(start + 1 < 10 ? start + 1 : start - 1)->path;
    // Both the W key and the stash button mean stash; every other action removes.
    const bool stash = action == QLatin1String("W") || action == QLatin1String("stash button");

    if (action == QLatin1String("Delete"))
        QTest::keyClick(lightbox.get(), Qt::Key_Delete);
    else if (action == QLatin1String("W"))
        QTest::keyClick(lightbox.get(), Qt::Key_W);
    else if (action == QLatin1String("remove button"))
        QTest::mouseClick(lightbox->remove_button, Qt::LeftButton);
    else
        QTest::mouseClick(lightbox->stash_button, Qt::LeftButton);

    // Nothing changes before the animation has ended.
    QVERIFY(lightbox->is_animating());
    // The card count is unchanged while the animation runs.
    QCOMPARE(window->cards.size(), 10);
    QCOMPARE(lightbox->cached_path(), taken);

    // Polls until the card goes away after the animation.
    QTRY_COMPARE(window->cards.size(), 9);
    QVERIFY(!window->_card_for_path(taken));
    // undoText names the command pushed: the stash move or the removal.
    QCOMPARE(window->undo_stack->undoText(),
             stash ? QStringLiteral("Move to Stash") : QStringLiteral("Remove Selection"));
    // Only a stash puts the path into the stash zone.
    QCOMPARE(window->stash_zone->_paths.contains(taken), stash);
    // The lightbox's removal leaves the file watched (undo may bring it back).
    QVERIFY(window->_watcher->files().contains(taken));

    QCOMPARE(lightbox->index, expected_index);
    QCOMPARE(lightbox->cached_path(), shown_after);
    QTRY_VERIFY(lightbox->is_image_ready());
    QVERIFY(!lightbox->cached_image().isNull());
    // caption_text is given the live card count, nine now.
    QCOMPARE(Lightbox::caption_text(lightbox->index, int(window->cards.size()), QString()),
             QStringLiteral("%1 / 9").arg(expected_index + 1));
    QVERIFY(lightbox->message_label->isVisible());
    QCOMPARE(lightbox->message_label->text(), message);
    QVERIFY(lightbox->is_text_flash_on());
    QVERIFY(!lightbox->is_animating());
    QVERIFY(lightbox->isVisible());
    // The buttons are enabled again once the animation has ended.
    QVERIFY(lightbox->remove_button->isEnabled());
}

void TestLightbox::taking_the_only_image_closes_data()
{
    add_action_key_rows();
}

void TestLightbox::taking_the_only_image_closes()
{
    QFETCH(int, key);
    open_window(1);
    auto lightbox = open_lightbox(0);
    QSignalSpy accepted(lightbox.get(), &QDialog::accepted);
    QTest::keyClick(lightbox.get(), Qt::Key(key));
    QVERIFY(lightbox->isVisible());
    // wait() spins the event loop until the dialog accepts, after the animation, or for at most 2
    // s.
    QVERIFY(accepted.wait(2000));
    QVERIFY(!lightbox->isVisible());
    QVERIFY(window->cards.isEmpty());
    // With no image left, both buttons stay disabled.
    QVERIFY(!lightbox->remove_button->isEnabled());
    QVERIFY(!lightbox->stash_button->isEnabled());
}

void TestLightbox::second_action_during_animation_is_ignored()
{
    open_window(5);
    auto lightbox = open_lightbox(1);
    // A second Delete, a W and a direct stash call all arrive while the first removal animates.
    QTest::keyClick(lightbox.get(), Qt::Key_Delete);
    QTest::keyClick(lightbox.get(), Qt::Key_Delete);
    QTest::keyClick(lightbox.get(), Qt::Key_W);
    lightbox->_on_move_to_stash();
    // pending_action still holds the first action.
    QCOMPARE(lightbox->pending_action(), Lightbox::PendingAction::Remove);
    QTRY_VERIFY(!lightbox->is_animating());
    QCOMPARE(window->cards.size(), 4);
    QVERIFY(window->stash_zone->_paths.isEmpty());
    QTest::qWait(Lightbox::ANIMATION_MS + 100);
    QCOMPARE(window->cards.size(), 4);
    // Two commands: the import and a single removal.
    QCOMPARE(window->undo_stack->count(), 2);
}

void TestLightbox::navigation_during_animation_picks_the_image()
{
    open_window(5);
    auto lightbox = open_lightbox(1);
    const QString reached = path_at(3);
    // Stash on position 1, then two forward steps while it animates, ending at index 3.
    QTest::keyClick(lightbox.get(), Qt::Key_W);
    QTest::keyClick(lightbox.get(), Qt::Key_Right);
    wheel(lightbox.get(), QPoint(0, -120));
    // The action takes the card at the index when the animation ends, here 04, not the 02 shown
    // when W was pressed.
    QCOMPARE(lightbox->index, 3);
    QVERIFY(lightbox->is_animating());
    QTRY_COMPARE(window->cards.size(), 4);
    QCOMPARE(window->stash_zone->_paths, QStringList{reached});
    QCOMPARE(sequence_of(*window), QStringLiteral("01 02 03 05"));
    QCOMPARE(lightbox->index, 3);
    // Index 3 now holds 05.
    QCOMPARE(name_of(lightbox->cached_path()), QStringLiteral("05"));
}

void TestLightbox::buttons_follow_animation_and_sequence()
{
    open_window(3);
    auto lightbox = open_lightbox(0);
    // Clicking stash disables both buttons for the length of the animation.
    QTest::mouseClick(lightbox->stash_button, Qt::LeftButton);
    QVERIFY(!lightbox->remove_button->isEnabled());
    QVERIFY(!lightbox->stash_button->isEnabled());
    // The clicked button, now disabled, hands the focus back to the lightbox.
    QCOMPARE(QApplication::focusWidget(), lightbox.get());
    // A click on a disabled button does nothing.
    QTest::mouseClick(lightbox->remove_button, Qt::LeftButton);
    // Enabled again once the animation has ended.
    QTRY_VERIFY(lightbox->remove_button->isEnabled());
    QVERIFY(lightbox->stash_button->isEnabled());
    QCOMPARE(window->cards.size(), 2);
    QCOMPARE(window->stash_zone->_paths.size(), 1);
    // Right, sent to the focused lightbox, still navigates.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QCOMPARE(lightbox->index, 1);

    // Shown on an empty sequence: both disabled, and the keys start nothing.
    window->undo_stack->setIndex(0);
    // setIndex(0) undoes every command, the import included.
    QVERIFY(window->cards.isEmpty());
    // A lightbox on an empty list, created on the stack and destroyed when the function returns.
    Lightbox empty(window->cards, 0, window.get());
    empty.resize(LIGHTBOX_SIZE);
    empty.show();
    QVERIFY(!empty.remove_button->isEnabled());
    QVERIFY(!empty.stash_button->isEnabled());
    QTest::keyClick(&empty, Qt::Key_Delete);
    QVERIFY(!empty.is_animating());
    // Only the top 45 rows, where the header lies, may carry ink.
    QVERIFY(!has_ink(empty.grab().toImage(), empty.rect().adjusted(0, 45, 0, 0)));
}

void TestLightbox::message_and_flash_end_by_their_timers()
{
    open_window(4);
    auto lightbox = open_lightbox(0);
    QTest::keyClick(lightbox.get(), Qt::Key_Delete);
    QTRY_VERIFY(lightbox->is_text_flash_on());
    // With the image made invisible, the caption strip holds caption text only.
    lightbox->set_image_opacity(0.0);  // the caption alone
    const QImage flashing = shot_of(*lightbox).copy(caption_strip(*lightbox));
    // The flash must end within 1 s.
    QTRY_VERIFY_WITH_TIMEOUT(!lightbox->is_text_flash_on(), 1000);
    const QImage normal = shot_of(*lightbox).copy(caption_strip(*lightbox));
    // The same caption, white while the flash is on and #ccc after it (text
    // edges blend with the backdrop, so the brightest pixel may fall a little short).
    QVERIFY2(brightest(flashing) > 0xe0, qPrintable(QString::number(brightest(flashing))));
    QVERIFY2(brightest(normal) <= 0xcc && brightest(normal) > 0x90,
             qPrintable(QString::number(brightest(normal))));
    QVERIFY(lightbox->message_label->isVisible());
    QCOMPARE(lightbox->message_label->text(), QStringLiteral("✓ Image removed"));
    // Placed left of the close button, 24 px high, at its top.
    const QRect close = lightbox->close_button->geometry();
    // right() is the last pixel column, so an 8 px gap puts the label's right edge at close.left()
    // − 9.
    QCOMPARE(lightbox->message_label->geometry().right(), close.left() - 8 - 1);
    QCOMPARE(lightbox->message_label->y(), close.top());
    QCOMPARE(lightbox->message_label->height(), 24);
    QTRY_VERIFY_WITH_TIMEOUT(lightbox->message_label->isHidden(), 3000);
    QVERIFY(lightbox->message_label->text().isEmpty());

    // A new message replaces the text and restarts the timer.
    lightbox->show_message(QStringLiteral("First"), 300);
    // show_message adds "✓ " in front of the text.
    QTest::qWait(200);
    // The second call comes 200 ms after the first. At 400 ms the label is still shown, although
    // the first 300 ms have passed, so the timer was restarted.
    lightbox->show_message(QStringLiteral("Second"), 300);
    QTest::qWait(200);
    QVERIFY(lightbox->message_label->isVisible());
    QCOMPARE(lightbox->message_label->text(), QStringLiteral("✓ Second"));
    QTRY_VERIFY(lightbox->message_label->isHidden());
}

void TestLightbox::undo_brings_the_image_back_data()
{
    add_action_key_rows();
}

void TestLightbox::undo_brings_the_image_back()
{
    QFETCH(int, key);
    open_window(5);
    // A note on the image about to be taken, to show that undo keeps it.
    window->custom_notes.insert(path_at(2), QStringLiteral("keep me"));
    auto lightbox = open_lightbox(2);
    QTest::keyClick(lightbox.get(), Qt::Key(key));
    QTRY_COMPARE(window->cards.size(), 4);
    QCOMPARE(sequence_of(*window), QStringLiteral("01 02 04 05"));

    // Undo from within the lightbox, through the main window's key filter.
    QTest::keyClick(lightbox.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(sequence_of(*window), QStringLiteral("01 02 03 04 05"));
    QVERIFY(window->stash_zone->_paths.isEmpty());
    // The note is back with the returned image.
    QCOMPARE(window->custom_notes.value(path_at(2)), QStringLiteral("keep me"));
    // The lightbox still shows the image it moved to; the next visit shows the returned one.
    QCOMPARE(name_of(lightbox->cached_path()), QStringLiteral("04"));
    // Left, then Right, visits position 2 again, which now holds 03.
    QTest::keyClick(lightbox.get(), Qt::Key_Left);
    QTest::keyClick(lightbox.get(), Qt::Key_Right);
    QCOMPARE(name_of(lightbox->cached_path()), QStringLiteral("03"));
}

void TestLightbox::closing_during_animation_still_takes_the_image()
{
    open_window(3);
    const QString taken = path_at(1);
    // Selected so that _open_lightbox starts at position 1.
    window->cards.at(1)->set_selected(true);
    QPointer<Lightbox> opened;
    // Delete starts the animation. The lightbox is still visible afterwards, so the helper then
    // sends Esc.
    const bool seen = with_opened_lightbox([&] { window->_open_lightbox(); },
                                           [&](Lightbox* lightbox) {
                                               opened = lightbox;
                                               QTest::keyClick(lightbox, Qt::Key_Delete);
                                           });
    QVERIFY(seen);
    // Closed at once; the image is still there until the fade has ended.
    QVERIFY(opened);
    // Esc hid the lightbox while its animation was still running.
    QVERIFY(!opened->isVisible());
    QCOMPARE(window->cards.size(), 3);
    QTRY_COMPARE(window->cards.size(), 2);
    QVERIFY(!window->_card_for_path(taken));
    // Discarded once the action has finished.
    QTRY_VERIFY(!opened);
    // The QPointer above turned null once the lightbox was deleted, and no Lightbox child is left.
    QVERIFY(window->findChildren<Lightbox*>().isEmpty());
}

// Taking the current image out of the sequence shows the image that came
// into its place, with its own pixels, and prepares the new neighbours.
void TestLightbox::taking_an_image_keeps_the_pictures_right_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("start");
    for (const auto& [name, key] :
         {std::pair{"remove", int(Qt::Key_Delete)}, std::pair{"stash", int(Qt::Key_W)}}) {
        QTest::addRow("%s in the middle", name) << key << 2;
        QTest::addRow("%s the last", name) << key << 4;
    }
}

void TestLightbox::taking_an_image_keeps_the_pictures_right()
{
    QFETCH(int, key);
    QFETCH(int, start);
    open_window_with_photos(5, QSize(1200, 900));
    auto lightbox = open_lightbox(start);
    QTRY_VERIFY(lightbox->is_image_ready());
    // Before the action, both neighbours must be prepared; for the last image, only the left one.
    QTRY_VERIFY(lightbox->prepared_paths().contains(path_at(start - 1)));
    if (start + 1 < 5)
        QTRY_VERIFY(lightbox->prepared_paths().contains(path_at(start + 1)));

    QTest::keyClick(lightbox.get(), Qt::Key(key));
    QTRY_COMPARE(window->cards.size(), 4);
    QTRY_VERIFY(!lightbox->is_animating());
    // Taking the last of five leaves four, so index 3; from the middle, the index stays 2.
    const int now = std::min(start, 3);
    QCOMPARE(lightbox->index, now);
    QCOMPARE(lightbox->cached_path(), path_at(now));
    QTRY_VERIFY(lightbox->is_image_ready());
    const QImage picture = lightbox->cached_image();
    QCOMPARE(picture.pixelColor(picture.rect().center()), colour_of_file(path_at(now)));
    QCOMPARE(shot_of(*lightbox).pixelColor(lightbox->rect().center()),
             colour_of_file(path_at(now)));

    QTRY_VERIFY(lightbox->prepared_paths().contains(path_at(now - 1)));
    if (now + 1 < 4)
        QTRY_VERIFY(lightbox->prepared_paths().contains(path_at(now + 1)));
    // However many pictures were prepared, the cap of one plus PICTURES_BEYOND_SHOWN holds.
    QVERIFY(lightbox->prepared_paths().size() <= 1 + Lightbox::PICTURES_BEYOND_SHOWN);
}

// --- main window -----------------------------------------------------------------

void TestLightbox::space_and_menu_open_at_first_selected_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<int>("expected");

    // Space opens at the first selected position: 1 for {1, 2}, and 0 with nothing selected.
    QTest::newRow("Space, second and third selected") << "Space" << QList<int>{1, 2} << 1;
    QTest::newRow("Space, nothing selected") << "Space" << QList<int>{} << 0;
    // The stash zone has focus, yet the lightbox opens at the selected card of the main sequence.
    QTest::newRow("Space with the stash focused") << "Space in stash" << QList<int>{2} << 2;
    QTest::newRow("Space reaching the window past the shortcut")
        << "window key" << QList<int>{4} << 4;
    QTest::newRow("sort menu entry") << "menu" << QList<int>{3} << 3;
}

void TestLightbox::space_and_menu_open_at_first_selected()
{
    QFETCH(QString, how);
    QFETCH(QList<int>, selected);
    QFETCH(int, expected);
    open_window(5);
    for (const int position : selected)
        window->cards.at(position)->set_selected(true);

    int shown_index = -1;
    QRect shown_geometry;
    auto open = [&] {
        if (how == QLatin1String("Space")) {
            // The card container takes focus, so Space goes through the window's shortcuts.
            window->container->setFocus();
            QTest::keyClick(window->container, Qt::Key_Space);
        } else if (how == QLatin1String("window key")) {
            // A key press delivered to the window itself meets the window's
            // key handling, not the shortcut map.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
            QApplication::sendEvent(window.get(), &press);
            // The window accepts the event, which shows it handled the key itself.
            QVERIFY(press.isAccepted());
        } else if (how == QLatin1String("Space in stash")) {
            window->_toggle_stash();
            QVERIFY(QuillaryTestPeer::is_stash_focused(*window));
            QTest::keyClick(window->stash_zone->container, Qt::Key_Space);
        } else {
            QPushButton* sort_button = nullptr;
            for (QPushButton* button : window->findChildren<QPushButton*>()) {
                if (button->text() == QStringLiteral("⇅ Sort ▾"))
                    sort_button = button;
            }
            QVERIFY(sort_button);
            // The menu runs its own event loop, so this zero-delay timer fires while the menu is
            // open. It checks the last two entries, closes the menu and triggers the lightbox
            // entry.
            QTimer::singleShot(0, this, [] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                QVERIFY(menu);
                const QList<QAction*> actions = menu->actions();
                QCOMPARE(actions.last()->text(), QStringLiteral("🔍 Lightbox\tSpace"));
                QCOMPARE(actions.at(actions.size() - 2)->text(),
                         QStringLiteral("↓ Move to Stash\tW"));
                menu->close();
                actions.last()->trigger();
            });
            QTest::mouseClick(sort_button, Qt::LeftButton);
        }
    };
    const bool seen = with_opened_lightbox(open, [&](Lightbox* lightbox) {
        shown_index = lightbox->index;
        shown_geometry = lightbox->geometry();
    });
    QVERIFY(seen);
    QCOMPARE(shown_index, expected);
    // The lightbox covers the window exactly, in global coordinates.
    QCOMPARE(shown_geometry, QRect(window->mapToGlobal(QPoint(0, 0)), window->size()));
    QCOMPARE(window->cards.size(), 5);
    // Closed and discarded.
    QTRY_VERIFY(window->findChildren<Lightbox*>().isEmpty());
}

void TestLightbox::space_in_note_editor_types()
{
    open_window(2);
    ThumbnailCard* card = window->cards.first();
    // toggle_mode opens the card's note editor, which then takes focus.
    card->toggle_mode();
    QTextEdit* editor = card->note_editor;
    QVERIFY(editor);
    QTRY_VERIFY(editor->hasFocus());
    // Typing "a b" sends a Space to the editor.
    const bool opened = with_opened_lightbox(
        [&] { QTest::keyClicks(editor, QStringLiteral("a b")); }, [](Lightbox*) {});
    // No lightbox came up, so the Space went into the note.
    QVERIFY(!opened);
    QCOMPARE(editor->toPlainText(), QStringLiteral("a b"));
    QVERIFY(window->findChildren<Lightbox*>().isEmpty());
}

void TestLightbox::empty_sequence_opens_nothing()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // With no cards, both the direct call and Space return at once without a lightbox.
    window->_open_lightbox();
    QTest::keyClick(window.get(), Qt::Key_Space);
    QVERIFY(window->findChildren<Lightbox*>().isEmpty());
    QVERIFY(!QApplication::activeModalWidget());
}

void TestLightbox::resize_keeps_lightbox_over_window()
{
    open_window(3);
    QRect after_resize;
    const bool seen = with_opened_lightbox([&] { window->_open_lightbox(); },
                                           [&](Lightbox* lightbox) {
                                               // The main window is resized while the lightbox is
                                               // up.
                                               window->resize(1300, 820);
                                               after_resize = lightbox->geometry();
                                               QCOMPARE(lightbox->close_button->x(), 1300 - 42);
                                           });
    QVERIFY(seen);
    // The lightbox follows the new window size and position, in global coordinates.
    QCOMPARE(after_resize, QRect(window->mapToGlobal(QPoint(0, 0)), QSize(1300, 820)));
}

QTEST_MAIN(TestLightbox)
#include "tst_lightbox.moc"
