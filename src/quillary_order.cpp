// Moving the selected cards and sorting the sequence. Every change is one
// undoable command holding the whole order before and after it.

#include "quillary.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QUndoStack>

#include <algorithm>
#include <limits>

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#endif

#include "commands.h"
#include "constants.h"
#include "ui_components.h"

namespace {

// A toolbar move refreshes in two steps: the flow layout is invalidated 100 ms after the move, and
// the visible cards and the counter are updated 50 ms after that.
constexpr int TOOLBAR_MOVE_RELAYOUT_MS = 100;
constexpr int TOOLBAR_MOVE_REFRESH_MS = 50;

// One sort menu entry: the mode string that _sort_by matches and the label the menu shows.
struct SortMode
{
    QString mode;
    QString label;
};

// Modification time at the file system's full precision (nanoseconds where
// the system keeps them). A file whose time cannot be read (it vanished and
// the watcher has not removed its card yet) sorts as the oldest, so such cards
// gather at one end instead of landing at a random place.
qint64 modification_key(const QString& path)
{
    constexpr qint64 unreadable = std::numeric_limits<qint64>::min();
#if defined(Q_OS_UNIX)
    // Zero-initialized so that no field is left undefined before stat fills it.
    struct stat info
    {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return unreadable;
#if defined(Q_OS_MACOS)
    const timespec& time = info.st_mtimespec;
#else
    const timespec& time = info.st_mtim;
#endif
    // Whole seconds scaled to nanoseconds plus the nanosecond part, so 5 s and 250 ns give
    // 5000000250.
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
#else
    const QFileInfo info(path);
    if (!info.exists())
        return unreadable;
    // Milliseconds are scaled to nanoseconds so that the key keeps the same unit on every system.
    // Files written within the same millisecond tie here and keep their current order.
    return info.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch() * 1'000'000;
#endif
}

// Lower-cased file name as code points, so that names compare by Unicode
// code point (QString's own comparison works on UTF-16 code units).
QList<uint> name_key(const QString& path)
{
    // Lower-casing makes "B.png" sort after "a.png" even though 'B' comes before 'a' in raw code
    // points.
    return QFileInfo(path).fileName().toLower().toUcs4();
}

// Stable sort of `paths` by `key_of`; descending keeps ties in their current
// order too, so it is not the reverse of ascending.
template <typename KeyOf>
QStringList stable_sorted(const QStringList& paths, KeyOf key_of, bool ascending)
{
    using Key = decltype(key_of(QString()));
    // Each key is computed once per path rather than once per comparison, so sorting by date stats
    // each file only once.
    QList<std::pair<Key, QString>> keyed;
    keyed.reserve(paths.size());
    for (const QString& path : paths)
        keyed.append({key_of(path), path});
    std::stable_sort(keyed.begin(), keyed.end(), [ascending](const auto& a, const auto& b) {
        // Descending compares b < a, so equal keys stay unordered both ways and keep their current
        // order: x(1), y(1), z(2) becomes z, x, y rather than z, y, x.
        return ascending ? a.first < b.first : b.first < a.first;
    });
    QStringList sorted;
    sorted.reserve(keyed.size());
    for (const auto& entry : std::as_const(keyed))
        sorted.append(entry.second);
    return sorted;
}

}  // namespace

void Quillary::_apply_order_by_paths(const QStringList& paths)
{
    // The cards, the flow layout and the counter follow the board.
    board->reorder(paths);
}

void Quillary::_move_selected(int direction)
{
    // Ascending indexes, so first() and last() are the edges of the selection.
    QList<int> positions;
    for (int i = 0; i < cards.size(); ++i) {
        if (cards.at(i)->_selected)
            positions.append(i);
    }
    if (positions.isEmpty())
        return;
    // If the selection already touches the end it would move toward, nothing moves, so the
    // selected cards never change their spacing.
    if (direction > 0 && positions.last() == cards.size() - 1)
        return;
    if (direction < 0 && positions.first() == 0)
        return;

    // The neighbour just beyond the selection in the direction of travel: cards 2 and 4 moving
    // down give 5.
    const int target = direction > 0 ? positions.last() + 1 : positions.first() - 1;
    QStringList selected_paths;
    for (int position : std::as_const(positions))
        selected_paths.append(cards.at(position)->path);
    _move_cards_by_paths(selected_paths, target, direction);
}

void Quillary::_move_cards_by_paths(const QStringList& paths, int target_position, int direction)
{
    const QStringList old = _card_paths();
    // The moving cards in sequence order, as one block past the target card.
    QStringList moving;
    for (const QString& path : old) {
        // Taken from the old order, not from paths, so the block keeps sequence order whatever
        // order the paths were given in.
        if (paths.contains(path))
            moving.append(path);
    }
    // The anchor is one past the target when moving down and the target itself when moving up:
    // target 5 moving down gives anchor 6.
    const int anchor = direction > 0 ? target_position + 1 : target_position;
    undo_stack->push(new MoveCardsCommand(this, old, splice_paths(old, moving, anchor)));
}

void Quillary::_move_selection_absolute(const QString& target)
{
    QStringList selected;
    for (const ThumbnailCard* card : std::as_const(cards)) {
        if (card->_selected)
            selected.append(card->path);
    }
    if (selected.isEmpty())
        return;

    const QStringList old = _card_paths();
    // "start" anchors at 0. Any other value anchors at the end.
    const qsizetype anchor = target == QLatin1String("start") ? 0 : old.size();
    const QStringList new_order = splice_paths(old, selected, anchor);
    // A selection already in place adds no undo entry.
    if (new_order != old)
        undo_stack->push(new MoveCardsCommand(this, old, new_order));
}

void Quillary::_move_selected_with_modifier(int direction)
{
    // Ctrl sends the selection to the start for a negative direction and to the end otherwise.
    if (QApplication::keyboardModifiers() & Qt::ControlModifier)
        _move_selection_absolute(direction < 0 ? QStringLiteral("start") : QStringLiteral("end"));
    else
        _move_selected(direction);
    // Scheduled even when nothing moved.
    QTimer::singleShot(TOOLBAR_MOVE_RELAYOUT_MS, this, &Quillary::_refresh_after_toolbar_move);
}

void Quillary::_refresh_after_toolbar_move()
{
    flow_layout->invalidate();
    QTimer::singleShot(TOOLBAR_MOVE_REFRESH_MS, this, [this] {
        _update_visible_cards();
        _update_count();
    });
}

void Quillary::_show_sort_menu()
{
    _show_sort_menu_under(_sending_button());
}

void Quillary::_show_export_menu()
{
    _show_export_menu_under(_sending_button());
}

void Quillary::_show_settings_menu()
{
    _show_settings_menu_under(_sending_button());
}

QPushButton* Quillary::_sending_button() const
{
    // Null when the slot was not triggered by a QPushButton's signal; the menu functions then show
    // nothing.
    return qobject_cast<QPushButton*>(sender());
}

void Quillary::_show_sort_menu_under(QPushButton* button)
{
    if (!button)
        return;

    QMenu menu(this);
    menu.setStyleSheet(MENU_STYLE);
    menu.addAction(QStringLiteral("☑ Select All\tCtrl+A"), this, &Quillary::_select_all);
    menu.addAction(QStringLiteral("☐ Deselect All\tCtrl+D"), this, &Quillary::_deselect_all);
    const QList<QList<SortMode>> groups{
        {{QStringLiteral("name_asc"), QStringLiteral("🔤 Sort A → Z")},
         {QStringLiteral("name_desc"), QStringLiteral("🔤 Sort Z → A")}},
        {{QStringLiteral("date_asc"), QStringLiteral("🕒 Oldest First")},
         {QStringLiteral("date_desc"), QStringLiteral("🕓 Newest First")}},
        {{QStringLiteral("reverse"), QStringLiteral("🔄 Reverse Order")}},
    };
    // Each group is preceded by a separator, which also splits the sort entries from the selection
    // entries above them.
    for (const QList<SortMode>& group : groups) {
        menu.addSeparator();
        for (const SortMode& entry : group)
            menu.addAction(entry.label, this, [this, mode = entry.mode] { _sort_by(mode); });
    }
    menu.addSeparator();
    menu.addAction(QStringLiteral("🎯 Focus selected\tF"), this, &Quillary::_scroll_to_selected);
    menu.addSeparator();
    menu.addAction(QStringLiteral("↓ Move to Stash\tW"), this, &Quillary::_move_selected_to_stash);
    menu.addAction(QStringLiteral("🔍 Lightbox\tSpace"), this, &Quillary::_open_lightbox);
    // Blocks until the menu closes, opened at the button's bottom-left corner.
    menu.exec(button->mapToGlobal(button->rect().bottomLeft()));
}

void Quillary::_sort_by(const QString& mode)
{
    // An empty sequence has nothing to sort and adds no undo entry.
    if (cards.isEmpty())
        return;
    const QStringList old = _card_paths();
    QStringList new_order = old;
    QString label;

    if (mode == QLatin1String("name_asc") || mode == QLatin1String("name_desc")) {
        const bool ascending = mode == QLatin1String("name_asc");
        new_order = stable_sorted(old, name_key, ascending);
        label = ascending ? QStringLiteral("Sort A→Z") : QStringLiteral("Sort Z→A");
    } else if (mode == QLatin1String("date_asc") || mode == QLatin1String("date_desc")) {
        const bool ascending = mode == QLatin1String("date_asc");
        new_order = stable_sorted(old, modification_key, ascending);
        label = ascending ? QStringLiteral("Sort oldest") : QStringLiteral("Sort newest");
    } else if (mode == QLatin1String("reverse")) {
        // A plain reversal, unlike a descending sort, which keeps ties in their current order.
        std::reverse(new_order.begin(), new_order.end());
        label = QStringLiteral("Reverse");
    } else {
        // An unknown mode changes nothing.
        return;
    }

    // Sorting an order that is already sorted adds no undo entry.
    if (new_order != old)
        undo_stack->push(new SortCommand(this, old, new_order, label));
}

void Quillary::_scroll_to_selected()
{
    // When the stash has focus, the stash scrolls to its own selection instead.
    if (_is_stash_focused()) {
        stash_zone->_scroll_to_selected();
        return;
    }
    // Only the first selected card in sequence order is brought into view.
    for (ThumbnailCard* card : std::as_const(cards)) {
        if (card->_selected) {
            scroll->ensureWidgetVisible(card);
            return;
        }
    }
}
