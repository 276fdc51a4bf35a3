#pragma once

// The undoable commands of the card sequence and the colour tags. Each one
// records what it needs when it is built and does all its work in redo(),
// which the undo stack runs once when the command is pushed.

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUndoCommand>

#include <optional>

class Quillary;
class ThumbnailCard;

// A card taken out of the sequence and the position it had there.
struct CardRecord
{
    QPointer<ThumbnailCard> card;
    int index = 0;
};

// An image path and its position in the sequence when a removal was asked for.
struct PathRecord
{
    QString path;
    int index = 0;
};

// One colour-tag change; an empty colour means "no tag".
struct ColorChange
{
    QString path;
    QString old_color;
    QString new_color;
};

class AddImagesCommand : public QUndoCommand
{
public:
    AddImagesCommand(Quillary* window, QStringList new_paths, std::optional<int> insert_index);

    void redo() override;
    void undo() override;

    Quillary* window;
    QStringList new_paths;
    std::optional<int> insert_index;
    QList<QPointer<ThumbnailCard>> added_cards;
};

// Takes cards out of the sequence; owns them while it is done and destroys
// them with itself if the stack discards it in that state.
class RemoveSelectedCommand : public QUndoCommand
{
public:
    RemoveSelectedCommand(Quillary* window, const QList<PathRecord>& records);
    ~RemoveSelectedCommand() override;

    void redo() override;
    void undo() override;

    Quillary* window;
    QList<CardRecord> deleted_items;
    bool _cards_out = false;
};

class MoveCardsCommand : public QUndoCommand
{
public:
    MoveCardsCommand(Quillary* window, QStringList old_order, QStringList new_order);

    void redo() override;
    void undo() override;

    Quillary* window;
    QStringList old;
    QStringList new_;
};

class SortCommand : public MoveCardsCommand
{
public:
    SortCommand(Quillary* window, QStringList old_order, QStringList new_order,
                const QString& label);
};

class ColorCommand : public QUndoCommand
{
public:
    ColorCommand(Quillary* window, QList<ColorChange> changes);

    void redo() override;
    void undo() override;

    Quillary* window;
    QList<ColorChange> changes;

private:
    void apply(bool use_new);
};

// An order with a block of paths moved next to an anchor: the block, without
// repeats and in its own order, goes in front of the first path of `order` at or
// after index `anchor` that is not in the block (at the end when there is none),
// and every other path keeps its place in the order. Anchor 0 puts the block at
// the start, order.size() at the end, anchor i + 1 right after the path at i.
// Block paths that are not in `order` (images coming back from the stash) are
// spliced in too. The one rule behind every move, drop and return at a position.
QStringList splice_paths(const QStringList& order, const QStringList& block, qsizetype anchor);

// Detaches cards from the canvas and hides them; the caller keeps them.
void detach_cards(const QList<ThumbnailCard*>& cards);
