#include "board_model.h"

#include <algorithm>
#include <utility>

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
    if (!placed)
        spliced += moving;
    return spliced;
}

namespace {

// The paths of `list` that are in `leaving`, and `list` without them, in one pass.
QStringList take_paths(QStringList& list, QSet<QString>& members, const QStringList& paths)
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
    staying.reserve(list.size() - leaving.size());
    for (const QString& path : std::as_const(list)) {
        if (leaving.contains(path))
            taken.append(path);
        else
            staying.append(path);
    }
    list = staying;
    for (const QString& path : std::as_const(taken))
        members.remove(path);
    return taken;
}

// The paths not yet in `members`, without repeats, in their order.
QStringList new_members(const QSet<QString>& members, const QStringList& paths)
{
    QStringList fresh;
    for (const QString& path : without_repeats(paths)) {
        if (!members.contains(path))
            fresh.append(path);
    }
    return fresh;
}

} // namespace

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
    if (--_batch_depth == 0)
        _settle();
}

void BoardModel::_settle()
{
    if (_batch_depth > 0)
        return;
    if (std::exchange(_sequence_dirty, false))
        emit sequence_changed();
    if (std::exchange(_stash_dirty, false))
        emit stash_changed();
}

// --- the sequence --------------------------------------------------------------

QStringList BoardModel::insert_at(qsizetype at, const QStringList& paths)
{
    const QStringList fresh = new_members(_in_sequence, paths);
    if (fresh.isEmpty())
        return {};
    at = std::clamp<qsizetype>(at, 0, _sequence.size());
    if (at == _sequence.size())
        _sequence += fresh;
    else
        _sequence = _sequence.mid(0, at) + fresh + _sequence.mid(at);
    for (const QString& path : fresh)
        _in_sequence.insert(path);
    _sequence_dirty = true;
    emit sequence_inserted(at, fresh);
    _settle();
    return fresh;
}

QStringList BoardModel::remove(const QStringList& paths)
{
    const QStringList taken = take_paths(_sequence, _in_sequence, paths);
    if (taken.isEmpty())
        return {};
    _sequence_dirty = true;
    emit sequence_removed(taken);
    _settle();
    return taken;
}

void BoardModel::reorder(const QStringList& order)
{
    QStringList arranged;
    arranged.reserve(_sequence.size());
    QSet<QString> placed;
    for (const QString& path : order) {
        if (_in_sequence.contains(path) && !placed.contains(path)) {
            placed.insert(path);
            arranged.append(path);
        }
    }
    // A path the order leaves out is kept, never silently dropped.
    for (const QString& path : std::as_const(_sequence)) {
        if (!placed.contains(path))
            arranged.append(path);
    }
    if (arranged == _sequence)
        return;
    _sequence = arranged;
    _sequence_dirty = true;
    emit sequence_reordered();
    _settle();
}

void BoardModel::move_block(const QStringList& paths, qsizetype anchor)
{
    QStringList block;
    for (const QString& path : paths) {
        if (_in_sequence.contains(path))
            block.append(path);
    }
    reorder(splice_paths(_sequence, block, anchor));
}

// --- the stash -----------------------------------------------------------------

QStringList BoardModel::add_to_stash(const QStringList& paths)
{
    const QStringList fresh = new_members(_in_stash, paths);
    if (fresh.isEmpty())
        return {};
    _stash += fresh;
    for (const QString& path : fresh)
        _in_stash.insert(path);
    _stash_dirty = true;
    emit stash_added(fresh);
    _settle();
    return fresh;
}

QStringList BoardModel::remove_from_stash(const QStringList& paths)
{
    const QStringList taken = take_paths(_stash, _in_stash, paths);
    if (taken.isEmpty())
        return {};
    _stash_dirty = true;
    emit stash_removed(taken);
    _settle();
    return taken;
}

QStringList BoardModel::held_in_stash(const QStringList& paths) const
{
    QStringList held;
    for (const QString& path : without_repeats(paths)) {
        if (_in_stash.contains(path))
            held.append(path);
    }
    return held;
}

QStringList BoardModel::stash(const QStringList& paths)
{
    const Batch batch(this);
    QStringList leaving;
    for (const QString& path : without_repeats(paths)) {
        if (_in_sequence.contains(path))
            leaving.append(path);
    }
    remove(leaving);
    return add_to_stash(leaving);
}

QStringList BoardModel::unstash(const QStringList& paths, qsizetype at)
{
    const Batch batch(this);
    remove_from_stash(paths);
    return insert_at(at < 0 ? _sequence.size() : at, paths);
}

// --- notes and colour tags -----------------------------------------------------

void BoardModel::_set_entry(QHash<QString, QString>& map, const QString& path,
                            const QString& value, void (BoardModel::*changed)(const QString&))
{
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
    _set_entry(_notes, path, text.trimmed(), &BoardModel::note_changed);
}

void BoardModel::set_tag(const QString& path, const QString& color)
{
    _set_entry(_tags, path, color, &BoardModel::tag_changed);
}

void BoardModel::clear_notes()
{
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
    remove(QStringList(_sequence));
    remove_from_stash(QStringList(_stash));
    clear_notes();
    clear_tags();
}
