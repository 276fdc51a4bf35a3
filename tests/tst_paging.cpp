// Paging a shown window through a long sequence: on every page, every card in
// view is drawn with its own picture, name, number, tag and note, and keeps
// its selected or changed frame, however often the cards have been built,
// given up and built again on the way down and back up.

#include <QLabel>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include "card_test_peer.h"
#include "quillary.h"
#include "test_support.h"
#include "ui_canvas.h"
#include "ui_cards.h"
#include "ui_styles.h"

using namespace test_support;

namespace {

constexpr int CARDS = 250;

QString tag_of(int i)
{
    return i % 7 == 0 ? QStringLiteral("#2979FF") : QString();
}

QString note_of(int i)
{
    return i % 10 == 0 ? QStringLiteral("note %1").arg(i) : QString();
}

// The colour make_images paints the i-th image in.
QColor colour_of(int i)
{
    return QColor::fromHsv((i * 37) % 360, 200, 220);
}

// Within rounding of the colour conversions on the way to the screen.
bool same_colour(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2
        && std::abs(a.blue() - b.blue()) <= 2;
}

}  // namespace

class TestPaging : public QObject
{
    Q_OBJECT

private slots:
    void every_page_shows_its_cards_whole();
    void cards_in_view_load_before_the_band_around_them();

private:
    // Checks every card in the viewport; returns how many there were.
    int check_page(Quillary& window, const QList<ThumbnailCard*>& order);
};

int TestPaging::check_page(Quillary& window, const QList<ThumbnailCard*>& order)
{
    const QRect view(window.container->mapFrom(window.scroll->viewport(), QPoint(0, 0)),
                     window.scroll->viewport()->size());
    int checked = 0;
    for (int i = 0; i < order.size(); ++i) {
        ThumbnailCard* card = order.at(i);
        if (!card->geometry().intersects(view))
            continue;
        ++checked;
        const QString where = QStringLiteral("card %1 at scroll %2")
                                  .arg(i + 1)
                                  .arg(window.scroll->verticalScrollBar()->value());
        if (!ThumbnailCardTestPeer::has_body(card) || !card->isVisible()) {
            QTest::qFail(qPrintable(where + QStringLiteral(" is not built and shown")), __FILE__,
                         __LINE__);
            return -1;
        }
        // Its picture arrives on its own time; then it is this card's image.
        if (!QTest::qWaitFor([card] { return card->has_image(); }, 10000)) {
            QTest::qFail(qPrintable(where + QStringLiteral(" shows no picture")), __FILE__,
                         __LINE__);
            return -1;
        }
        const QImage picture = card->img_label->pixmap().toImage();
        const QColor shown = picture.pixelColor(picture.width() / 2, picture.height() / 2);
        const bool selected = i % 5 == 0;
        const bool changed = i == 123;
        const QString expected_sheet = changed ? STYLE_CARD_CHANGED
            : selected                         ? STYLE_CARD_SELECTED
                                               : STYLE_CARD_DEFAULT;
        QStringList wrong;
        if (!same_colour(shown, colour_of(i)))
            wrong.append(QStringLiteral("picture %1").arg(shown.name()));
        if (card->idx_label->text() != QString::number(i + 1))
            wrong.append(QStringLiteral("number %1").arg(card->idx_label->text()));
        if (card->name_label->text() != QFileInfo(card->path).fileName())
            wrong.append(QStringLiteral("name %1").arg(card->name_label->text()));
        if (card->_color != tag_of(i)
            || card->color_bar->styleSheet() != ThumbnailCard::color_bar_style(tag_of(i)))
            wrong.append(QStringLiteral("tag %1").arg(card->color_bar->styleSheet()));
        if (card->note_text() != note_of(i))
            wrong.append(QStringLiteral("note %1").arg(card->note_text()));
        if (card->_selected != selected || card->styleSheet() != expected_sheet)
            wrong.append(QStringLiteral("frame %1").arg(card->styleSheet()));
        if (!wrong.isEmpty()) {
            QTest::qFail(
                qPrintable(where + QStringLiteral(": ") + wrong.join(QStringLiteral(", "))),
                __FILE__, __LINE__);
            return -1;
        }
    }
    return checked;
}

void TestPaging::every_page_shows_its_cards_whole()
{
    QTemporaryDir images;
    Quillary window;
    show_with_images(window, images, CARDS, {900, 600});
    const QList<ThumbnailCard*> order = window.cards;
    for (int i = 0; i < CARDS; ++i) {
        if (!tag_of(i).isEmpty())
            window.temp_colors.insert(order.at(i)->path, tag_of(i));
        if (!note_of(i).isEmpty())
            window.handle_custom_note(order.at(i)->path, note_of(i));
        order.at(i)->set_selected(i % 5 == 0);
    }
    order.at(123)->mark_changed(true);

    QScrollBar* bar = window.scroll->verticalScrollBar();
    const int page = window.scroll->viewport()->height();
    QVERIFY(bar->maximum() > 10 * page);
    // Down page by page, and back up, as Page Down and Page Up go.
    QList<int> stops;
    for (int value = 0; value < bar->maximum(); value += page)
        stops.append(value);
    stops.append(bar->maximum());
    for (qsizetype i = stops.size() - 2; i >= 0; --i)
        stops.append(stops.at(i));
    for (const int value : std::as_const(stops)) {
        bar->setValue(value);
        QVERIFY(QTest::qWaitFor([&window] { return !window._lazy_timer->isActive(); }));
        const int checked = check_page(window, order);
        QVERIFY(checked > 0);
    }
}

void TestPaging::cards_in_view_load_before_the_band_around_them()
{
    QTemporaryDir images;
    Quillary window;
    show_with_images(window, images, CARDS, {900, 600});
    QTRY_VERIFY(std::none_of(window.cards.cbegin(), window.cards.cend(),
                             [](const ThumbnailCard* card) { return card->_is_loading; }));

    // A jump to the middle of the sequence, with the loads it starts held:
    // then they run one at a time in the order they were started.
    HeldPool held(window.thread_pool);
    QScrollBar* bar = window.scroll->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    QVERIFY(QTest::qWaitFor([&window] { return !window._lazy_timer->isActive(); }));
    const QRect view(window.container->mapFrom(window.scroll->viewport(), QPoint(0, 0)),
                     window.scroll->viewport()->size());
    QList<std::function<bool()>> in_view, around;
    for (ThumbnailCard* card : std::as_const(window.cards)) {
        if (card->has_image())
            QFAIL(qPrintable(card->path + QStringLiteral(" kept its picture far from the view")));
        const auto shown = [card] { return card->has_image(); };
        if (card->geometry().intersects(view))
            in_view.append(shown);
        else if (card->_is_loading)
            around.append(shown);
    }
    QVERIFY(!in_view.isEmpty());
    QVERIFY(!around.isEmpty());

    held.release();
    QVERIFY(pictures_arrive_first(in_view, around));
}

QTEST_MAIN(TestPaging)
#include "tst_paging.moc"
