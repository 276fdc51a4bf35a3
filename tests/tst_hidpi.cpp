// Pictures on a display with two device pixels per logical pixel: the card
// sizes stay logical, the pictures (cards, drags, the lightbox) carry the
// display's pixels.

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <memory>

#include "card_test_peer.h"
#include "quillary.h"
#include "ui_cards.h"
#include "ui_dialogs.h"

class TestHiDpi : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QThreadPool pool;

private slots:
    void cleanup()
    {
        pool.clear();
        pool.waitForDone();
    }

    void display_is_scaled() { QCOMPARE(qApp->devicePixelRatio(), 2.0); }

    void card_shows_device_pixels_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QSize>("logical");
        // A 1000 x 500 picture fits a box (s + 4) x s.
        QTest::newRow("100 %") << 200 << QSize(204, 102);
        QTest::newRow("25 %") << 50 << QSize(54, 27);
    }

    void card_shows_device_pixels()
    {
        QFETCH(int, size);
        QFETCH(QSize, logical);
        QImage image(1000, 500, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        const QString path = QDir(dir.path()).filePath(QStringLiteral("wide.png"));
        QVERIFY(image.save(path));

        ThumbnailCard card(path, 0, size, &pool, nullptr);
        QCOMPARE(card.width(), size + 16);
        QTRY_VERIFY_WITH_TIMEOUT(card.has_image(), 5000);
        const QPixmap shown = card.img_label->pixmap();
        QCOMPARE(shown.devicePixelRatio(), 2.0);
        QCOMPARE(shown.deviceIndependentSize().toSize(), logical);
        QCOMPARE(shown.size(), logical * 2);
    }

    void drag_image_has_device_pixels_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("logical_side");
        QTest::newRow("one card") << 1 << 84;
        QTest::newRow("six cards") << 6 << 96;
    }

    void drag_image_has_device_pixels()
    {
        QFETCH(int, count);
        QFETCH(int, logical_side);
        QImage image(400, 400, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QPixmap source = ThumbnailCardTestPeer::pixmap_for_box(image, QSize(204, 200), 2.0);
        const QPixmap drag = ThumbnailCardTestPeer::make_drag_pixmap(source, count, 2.0);
        QCOMPARE(drag.devicePixelRatio(), 2.0);
        QCOMPARE(drag.deviceIndependentSize().toSize(), QSize(logical_side, logical_side));
        QCOMPARE(drag.size(), QSize(logical_side, logical_side) * 2);
        // The top copy is drawn at full size, not a quarter of it.
        const QImage pixels = drag.toImage();
        QCOMPARE(QColor(pixels.pixel(2 * 84 - 2, 2 * 84 - 2)), QColor(Qt::red));
    }

    // The lightbox keeps its scaled picture at the display's pixels: columns
    // one device pixel wide, in an image exactly as large as the image area
    // in device pixels, come through unblurred.
    void lightbox_draws_device_pixels()
    {
        const QSize area(800 - 120, 600 - 120);
        QImage stripes(area * 2, QImage::Format_RGB32);
        for (int x = 0; x < stripes.width(); ++x) {
            const QRgb colour = x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
            for (int y = 0; y < stripes.height(); ++y)
                stripes.setPixel(x, y, colour);
        }
        const QString path = QDir(dir.path()).filePath(QStringLiteral("stripes.png"));
        QVERIFY(stripes.save(path));

        Quillary window;
        window._add_images_bulk({path});
        Lightbox lightbox(window.cards, 0, &window);
        lightbox.resize(800, 600);
        lightbox.show();
        QVERIFY(QTest::qWaitForWindowExposed(&lightbox));
        QTRY_VERIFY(lightbox.is_image_ready());
        QCOMPARE(lightbox.cached_image().size(), QSize(1360, 960));
        const QImage shot = lightbox.grab().toImage();
        QCOMPARE(shot.size(), QSize(1600, 1200));
        const int row = 2 * 300;
        for (int x = 0; x < 40; ++x) {
            const QColor expected = x % 2 ? QColor(Qt::white) : QColor(Qt::black);
            QCOMPARE(shot.pixelColor(2 * Lightbox::IMAGE_INSET + 200 + x, row), expected);
        }
    }
};

int main(int argc, char** argv)
{
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TestHiDpi test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hidpi.moc"
