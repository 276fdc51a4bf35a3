/*
 * Keeps the sequence and the stash as two Places, each an ordered list without repeats plus a
 * member set that mirrors it, alongside the note and tag maps. Each public change updates a Place,
 * emits its detailed signal at once, and then calls _settle, which emits sequence_changed or
 * stash_changed for each dirty Place unless a Batch is open. Nested Batches only count depth; the
 * end of the outermost one settles, so compound operations (stash, unstash, clear) tell each
 * changed Place once. Note and tag changes are signalled per path at once and never mark a Place
 * dirty.
 */
#include "board_model.h"

#include <algorithm>
#include <utility>

// Keeps the first occurrence of each path: [a, b, a, c] gives [a, b, c].
QStringList without_repeats(const QStringList& paths)
{
    QStringList unique;
    unique.reserve(paths.size());
    QSet<QString> seen;
    for (const QString& path : paths) {
        if (!seen.contains(path)) {
            seen.insert(path);
            unique.append(path);
        }
    }
    return unique;
}

// Anchor counts indices of `order` including skipped block paths: order [a, b, c, d], block [d,
// a], anchor 2 skips a, appends b, then at c (i = 2) puts d, a, giving [b, d, a, c].
QStringList splice_paths(const QStringList& order, const QStringList& block, qsizetype anchor)
{
    const QStringList moving = without_repeats(block);
    const QSet<QString> in_block(moving.cbegin(), moving.cend());
    QStringList spliced;
    spliced.reserve(order.size() + moving.size());
    bool placed = false;
    for (qsizetype i = 0; i < order.size(); ++i) {
        const QString& path = order.at(i);
        if (in_block.contains(path))
            continue;
        if (!placed && i >= anchor) {
            spliced += moving;
            placed = true;
        }
        spliced.append(path);
    }
    // No non-block path stood at or after the anchor (anchor past the end, or only block paths
    // after it), so the block goes last.
    if (!placed)
        spliced += moving;
    return spliced;
}

QStringList BoardModel::Place::insert(qsizetype at, const QStringList& paths)
{
    QStringList fresh;
    // Paths already held or repeated in `paths` are dropped, so neither order nor members ever
    // holds a path twice.
    for (const QString& path : without_repeats(paths)) {
        if (!members.contains(path))
            fresh.append(path);
    }
    if (fresh.isEmpty())
        return {};
    // An index past the end appends; insert_at clamps its index and add_to_stash passes the size.
    if (at >= order.size())
        order += fresh;
    else
        order = order.mid(0, at) + fresh + order.mid(at);
    for (const QString& path : std::as_const(fresh))
        members.insert(path);
    dirty = true;
    return fresh;
}

QStringList BoardModel::Place::take(const QStringList& paths)
{
    QSet<QString> leaving;
    for (const QString& path : paths) {
        if (members.contains(path))
            leaving.insert(path);
    }
    if (leaving.isEmpty())
        return {};
    QStringList taken;
    taken.reserve(leaving.size());
    QStringList staying;
    staying.reserve(order.size() - leaving.size());
    // Walking `order` rather than `paths` returns the taken paths in place order and leaves the
    // rest in theirs.
    for (const QString& path : std::as_const(order))
        (leaving.contains(path) ? taken : staying).append(path);
    order = staying;
    for (const QString& path : std::as_const(taken))
        members.remove(path);
    // Set only when something left; an empty result leaves the flag alone, so no settled signal
    // follows.
    dirty = true;
    return taken;
}

BoardModel::BoardModel(QObject* parent) : QObject(parent) {}

// --- batches -----------------------------------------------------------------

BoardModel::Batch::Batch(BoardModel* board) : _board(board)
{
    _board->_begin_batch();
}

BoardModel::Batch::~Batch()
{
    _board->_end_batch();
}

void BoardModel::_begin_batch()
{
    ++_batch_depth;
}

void BoardModel::_end_batch()
{
    // Only the end of the outermost batch settles.
    if (--_batch_depth == 0)
        _settle();
}

void BoardModel::_settle()
{
    // Inside a batch the dirty flags stay set until the outermost batch ends.
    if (_batch_depth > 0)
        return;
    // The flag is cleared before the emit, so a change a slot makes marks the Place dirty anew
    // instead of being lost.
    if (std::exchange(_sequence.dirty, false))
        emit sequence_changed();
    if (std::exchange(_stash.dirty, false))
        emit stash_changed();
}

// --- the sequence --------------------------------------------------------------

QStringList BoardModel::insert_at(qsizetype at, const QStringList& paths)
{
    // A negative or too large index lands at the start or end; the clamped value is what
    // sequence_inserted reports.
    at = std::clamp<qsizetype>(at, 0, _sequence.order.size());
    const QStringList fresh = _sequence.insert(at, paths);
    if (fresh.isEmpty())
        return {};
    // The detailed signal comes first and is never deferred; only sequence_changed waits for a
    // batch.
    emit sequence_inserted(at, fresh);
    _settle();
    return fresh;
}

QStringList BoardModel::remove(const QStringList& paths)
{
    const QStringList taken = _sequence.take(paths);
    if (taken.isEmpty())
        return {};
    emit sequence_removed(taken);
    _settle();
    return taken;
}

void BoardModel::reorder(const QStringList& order)
{
    QStringList arranged;
    arranged.reserve(_sequence.order.size());
    QSet<QString> placed;
    for (const QString& path : order) {
        // Paths the sequence lacks and repeats in `order` are skipped.
        if (in_sequence(path) && !placed.contains(path)) {
            placed.insert(path);
            arranged.append(path);
        }
    }
    // A path the order leaves out is kept, never silently dropped.
    for (const QString& path : std::as_const(_sequence.order)) {
        if (!placed.contains(path))
            arranged.append(path);
    }
    // An unchanged order emits nothing and leaves the dirty flag alone.
    if (arranged == _sequence.order)
        return;
    _sequence.order = arranged;
    _sequence.dirty = true;
    emit sequence_reordered();
    _settle();
}

void BoardModel::move_block(const QStringList& paths, qsizetype anchor)
{
    QStringList block;
    for (const QString& path : paths) {
        // Only sequence paths form the block, so move_block never brings a stashed path in through
        // splice_paths.
        if (in_sequence(path))
            block.append(path);
    }
    reorder(splice_paths(_sequence.order, block, anchor));
}

// --- the stash -----------------------------------------------------------------

QStringList BoardModel::add_to_stash(const QStringList& paths)
{
    const QStringList fresh = _stash.insert(_stash.order.size(), paths);
    if (fresh.isEmpty())
        return {};
    emit stash_added(fresh);
    _settle();
    return fresh;
}

QStringList BoardModel::remove_from_stash(const QStringList& paths)
{
    const QStringList taken = _stash.take(paths);
    if (taken.isEmpty())
        return {};
    emit stash_removed(taken);
    _settle();
    return taken;
}

QStringList BoardModel::held_in_stash(const QStringList& paths) const
{
    QStringList held;
    for (const QString& path : without_repeats(paths)) {
        if (in_stash(path))
            held.append(path);
    }
    return held;
}

QStringList BoardModel::stash(const QStringList& paths)
{
    const Batch batch(this);
    QStringList leaving;
    // A path the stash already holds still leaves the sequence but is missing from the result,
    // since add_to_stash returns only the paths that are new to the stash.
    for (const QString& path : without_repeats(paths)) {
        if (in_sequence(path))
            leaving.append(path);
    }
    remove(leaving);
    return add_to_stash(leaving);
}

QStringList BoardModel::unstash(const QStringList& paths, qsizetype at)
{
    const Batch batch(this);
    remove_from_stash(paths);
    // insert_at gets every given path, not just those the stash held; a negative `at` means the
    // end.
    return insert_at(at < 0 ? _sequence.order.size() : at, paths);
}

// --- notes and colour tags -----------------------------------------------------

void BoardModel::_set_entry(QHash<QString, QString>& map, const QString& path, const QString& value,
                            void (BoardModel::*changed)(const QString&))
{
    // Empty removes; removing an absent entry or storing the same value emits nothing, and
    // otherwise the signal passed as a member pointer names the path.
    const auto found = map.constFind(path);
    if (value.isEmpty()) {
        if (found == map.cend())
            return;
        map.erase(found);
    } else {
        if (found != map.cend() && *found == value)
            return;
        map.insert(path, value);
    }
    emit(this->*changed)(path);
}

void BoardModel::set_note(const QString& path, const QString& text)
{
    // Trimmed first, so " x " equals a stored "x" and a whitespace-only note removes the entry.
    _set_entry(_notes, path, text.trimmed(), &BoardModel::note_changed);
}

void BoardModel::set_tag(const QString& path, const QString& color)
{
    // The colour is stored as given; encode_board later leaves out any that fail is_color_tag.
    _set_entry(_tags, path, color, &BoardModel::tag_changed);
}

void BoardModel::clear_notes()
{
    // Keys are taken before clearing, so each former path is told, and slots already see an empty
    // map.
    const QStringList paths = _notes.keys();
    _notes.clear();
    for (const QString& path : paths)
        emit note_changed(path);
}

void BoardModel::clear_tags()
{
    const QStringList paths = _tags.keys();
    _tags.clear();
    for (const QString& path : paths)
        emit tag_changed(path);
    emit tags_cleared();
}

void BoardModel::clear()
{
    const Batch batch(this);
    // A copy is passed, so `paths` is not the very list that take replaces.
    remove(QStringList(_sequence.order));
    remove_from_stash(QStringList(_stash.order));
    // Note and tag signals are not held by the batch; only the settled sequence and stash signals
    // wait.
    clear_notes();
    clear_tags();
}
