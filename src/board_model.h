#pragma once

// The board: the sequence of images, the stash, the notes and the colour
// tags, all keyed by image path. It is their only writer. Its operations keep
// the board's rules (no path twice in the sequence nor twice in the stash; a
// path may stand in both when it was imported again while stashed) and tell
// the views what changed: the window's cards, the flow layout, the counter and
// the stash strip follow its signals. Undo commands record what they need and
// call these operations.

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

// An order with a block of paths moved next to an anchor: the block, without
// repeats and in its own order, goes in front of the first path of `order` at or
// after index `anchor` that is not in the block (at the end when there is none),
// and every other path keeps its place in the order. Anchor 0 puts the block at
// the start, order.size() at the end, anchor i + 1 right after the path at i.
// Block paths that are not in `order` (images coming back from the stash) are
// spliced in too. The one rule behind every move, drop and return at a position.
QStringList splice_paths(const QStringList& order, const QStringList& block, qsizetype anchor);

// The given paths without repeats, in their order.
QStringList without_repeats(const QStringList& paths);

class BoardModel : public QObject
{
    Q_OBJECT

public:
    explicit BoardModel(QObject* parent = nullptr);

    const QStringList& sequence() const { return _sequence.order; }
    const QStringList& stashed() const { return _stash.order; }
    // Path -> non-empty note, trimmed; path -> colour tag "#rrggbb".
    const QHash<QString, QString>& notes() const { return _notes; }
    const QHash<QString, QString>& tags() const { return _tags; }
    bool in_sequence(const QString& path) const { return _sequence.members.contains(path); }
    bool in_stash(const QString& path) const { return _stash.members.contains(path); }
    // The paths that the stash holds, without repeats, in the order given.
    QStringList held_in_stash(const QStringList& paths) const;

    // --- the sequence ------------------------------------------------------
    // Inserts the paths that the sequence does not hold yet (a repeat counts
    // once), in their order, from position `at` on (clamped to the sequence);
    // returns them.
    QStringList insert_at(qsizetype at, const QStringList& paths);
    // Takes the paths out of the sequence; returns those it held, in sequence order.
    QStringList remove(const QStringList& paths);
    // Puts the sequence in the order given: its paths that the sequence holds,
    // then any path of the sequence that the order leaves out, in its old order.
    void reorder(const QStringList& order);
    // Moves a block of the sequence next to an anchor (splice_paths).
    void move_block(const QStringList& paths, qsizetype anchor);

    // --- the stash ---------------------------------------------------------
    // Appends the paths that the stash does not hold yet; returns them.
    QStringList add_to_stash(const QStringList& paths);
    // Takes the paths out of the stash; returns those it held, in stash order.
    QStringList remove_from_stash(const QStringList& paths);
    // Takes the paths out of the sequence into the stash; returns the paths
    // that entered the stash (a path stashed already stays where it stood).
    QStringList stash(const QStringList& paths);
    // Takes the paths out of the stash into the sequence, from position `at`
    // on (the end without one); returns the paths that entered the sequence
    // (a path the sequence holds already keeps its place).
    QStringList unstash(const QStringList& paths, qsizetype at = -1);

    // --- notes and colour tags ---------------------------------------------
    // Stores the note trimmed; an empty note removes the path's entry.
    void set_note(const QString& path, const QString& text);
    // An empty colour removes the path's tag.
    void set_tag(const QString& path, const QString& color);
    void clear_notes();
    void clear_tags();

    // Empties the sequence, the stash, the notes and the tags.
    void clear();

    // Several operations told as one: the settled signals come once, when
    // the outermost batch ends.
    class Batch
    {
    public:
        explicit Batch(BoardModel* board);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        BoardModel* _board;
    };

signals:
    void sequence_inserted(qsizetype at, const QStringList& paths);
    void sequence_removed(const QStringList& paths);
    void sequence_reordered();
    // After an operation (or a batch) that changed the sequence.
    void sequence_changed();
    void stash_added(const QStringList& paths);
    void stash_removed(const QStringList& paths);
    void stash_changed();
    void note_changed(const QString& path);
    void tag_changed(const QString& path);
    // After every tag was cleared (each also told by tag_changed).
    void tags_cleared();

private:
    void _begin_batch();
    void _end_batch();
    void _settle();
    void _set_entry(QHash<QString, QString>& map, const QString& path, const QString& value,
                    void (BoardModel::*changed)(const QString&));

    // One place of the board: its paths in order, the set of them, and
    // whether it changed since the last settled signal.
    struct Place
    {
        QStringList order;
        QSet<QString> members;
        bool dirty = false;

        // The paths not held yet (a repeat counts once), inserted from `at` on.
        QStringList insert(qsizetype at, const QStringList& paths);
        // The paths held, taken out; returned in the place's order.
        QStringList take(const QStringList& paths);
    };

    Place _sequence;
    Place _stash;
    QHash<QString, QString> _notes;
    QHash<QString, QString> _tags;
    int _batch_depth = 0;
};

// A read view of one of the board's maps under the name and with the reads of
// the map it stands for; writes go through the board, which keeps the rules
// and tells the views.
class BoardTextMap
{
public:
    using Setter = void (BoardModel::*)(const QString&, const QString&);
    using Clearer = void (BoardModel::*)();
    using Map = QHash<QString, QString>;

    BoardTextMap(BoardModel* board, const Map& map, Setter set, Clearer clear)
        : _board(board), _map(map), _set(set), _clear(clear)
    {}

    QString value(const QString& path, const QString& fallback = QString()) const
    {
        return _map.value(path, fallback);
    }
    bool contains(const QString& path) const { return _map.contains(path); }
    bool isEmpty() const { return _map.isEmpty(); }
    qsizetype size() const { return _map.size(); }
    QStringList keys() const { return _map.keys(); }
    Map::const_iterator constFind(const QString& path) const { return _map.constFind(path); }
    Map::const_iterator cbegin() const { return _map.cbegin(); }
    Map::const_iterator cend() const { return _map.cend(); }
    Map::const_iterator constEnd() const { return _map.constEnd(); }
    Map::const_iterator begin() const { return _map.cbegin(); }
    Map::const_iterator end() const { return _map.cend(); }
    operator const Map&() const { return _map; }

    void insert(const QString& path, const QString& text) { (_board->*_set)(path, text); }
    void remove(const QString& path) { (_board->*_set)(path, QString()); }
    void clear() { (_board->*_clear)(); }

private:
    BoardModel* _board;
    const Map& _map;
    Setter _set;
    Clearer _clear;
};
