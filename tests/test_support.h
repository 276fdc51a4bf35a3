#pragma once

// Fixtures shared by the test programs (and the benchmark): real image files
// in a temporary folder, small readers of the main window's sequence and a
// counter of layout passes.

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QEvent>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QSemaphore>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <functional>

#include "quillary.h"
#include "ui_cards.h"

namespace test_support {

// Runs `action` and tells whether it opened a modal dialog (closed at once,
// so that the action returns).
inline bool opens_modal_dialog(QObject* context, const std::function<void()>& action)
{
    bool opened = false;
    QTimer::singleShot(0, context, [&opened] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            opened = true;
            modal->close();
        }
    });
    action();
    return opened;
}

// Answers the next modal message box with `key` (Yes, No or Escape) after
// recording its texts.
struct BoxAnswer
{
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton default_button = QMessageBox::NoButton;
    bool seen = false;
};

inline void answer_next_box(QObject* context, BoxAnswer& seen, int key)
{
    QTimer::singleShot(0, context, [&seen, key] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen.seen = true;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.buttons = box->standardButtons();
        seen.default_button = box->standardButton(box->defaultButton());
        if (key == Qt::Key_Escape)
            QTest::keyClick(box, Qt::Key_Escape);
        else
            box->button(key == Qt::Key_Y ? QMessageBox::Yes : QMessageBox::No)->click();
    });
}

// Writes one small PNG per name into `dir` (each a different colour) and
// returns their absolute paths in the given order.
inline QStringList make_images(const QTemporaryDir& dir, const QStringList& names,
                               QSize size = {40, 30})
{
    QStringList paths;
    int hue = 0;
    for (const QString& name : names) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(hue, 200, 220));
        hue = (hue + 37) % 360;
        const QString path = QDir(dir.path()).filePath(name);
        if (!image.save(path))
            qFatal("cannot write fixture image %s", qPrintable(path));
        paths.append(path);
    }
    return paths;
}

// Names "01.png" … for n images.
inline QStringList numbered_names(int n)
{
    QStringList names;
    for (int i = 1; i <= n; ++i)
        names.append(QStringLiteral("%1.png").arg(i, 2, 10, QLatin1Char('0')));
    return names;
}

// The sequence as file names without extension ("01 03 02"), for readable comparisons.
inline QString sequence_of(const Quillary& window)
{
    QStringList names;
    for (const ThumbnailCard* card : window.cards)
        names.append(QFileInfo(card->path).completeBaseName());
    return names.join(QLatin1Char(' '));
}

// Shows the window at `size` and imports `count` numbered images, then waits
// until the first thumbnail refresh has run.
inline void show_with_images(Quillary& window, const QTemporaryDir& dir, int count, QSize size)
{
    window.resize(size);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window._add_images_bulk(make_images(dir, numbered_names(count)), QString(), std::nullopt);
    QTRY_VERIFY(!window._lazy_timer->isActive());
}

inline QList<int> selected_positions(const Quillary& window)
{
    QList<int> positions;
    for (int i = 0; i < window.cards.size(); ++i) {
        if (window.cards.at(i)->_selected)
            positions.append(i);
    }
    return positions;
}

// Counts the layout passes a widget runs (the layout requests it handles).
class LayoutPassCounter : public QObject
{
public:
    explicit LayoutPassCounter(QWidget* widget) { widget->installEventFilter(this); }
    int passes = 0;

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            ++passes;
        return false;
    }
};

// Holds the only thread of `pool` until destroyed: the jobs started meanwhile
// queue, and then run one at a time in the order they came.
class HeldPool
{
public:
    explicit HeldPool(QThreadPool* pool) : _pool(pool), _max_threads(pool->maxThreadCount())
    {
        _pool->setMaxThreadCount(1);
        _pool->start([this] { _gate.acquire(); });
    }
    HeldPool(const HeldPool&) = delete;
    HeldPool& operator=(const HeldPool&) = delete;
    void release()
    {
        if (!_released)
            _gate.release();
        _released = true;
    }
    ~HeldPool()
    {
        release();
        _pool->waitForDone();
        _pool->setMaxThreadCount(_max_threads);
    }

private:
    QThreadPool* _pool;
    int _max_threads;
    QSemaphore _gate;
    bool _released = false;
};

// Waits until every picture of `first` and of `later` has arrived; false if
// one did not, or if one of `later` arrived while one of `first` had not.
// Each predicate says whether its card shows its picture. The time allowed
// covers thumbnail loads one after another, each waiting for its file to
// hold still.
inline bool pictures_arrive_first(const QList<std::function<bool()>>& first,
                                  const QList<std::function<bool()>>& later, int timeout_ms = 60000)
{
    const auto all = [](const QList<std::function<bool()>>& shown) {
        return std::all_of(shown.cbegin(), shown.cend(), [](const auto& f) { return f(); });
    };
    const auto any = [](const QList<std::function<bool()>>& shown) {
        return std::any_of(shown.cbegin(), shown.cend(), [](const auto& f) { return f(); });
    };
    bool in_order = true;
    const bool arrived = QTest::qWaitFor(
        [&] {
            in_order = in_order && (all(first) || !any(later));
            return all(first) && all(later);
        },
        timeout_ms);
    return arrived && in_order;
}

}  // namespace test_support
