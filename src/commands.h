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

#include "board_model.h"

class Quillary;
class StashZone;
class ThumbnailCard;

// A card taken out of the sequence, the position it had there and its path.
struct CardRecord
{
    QPointer<ThumbnailCard> card;
    int index = 0;
    QString path;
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

// --- stash commands ------------------------------------------------------------
// Paths move between the sequence and the stash panel; notes and colour tags
// stay in the main window's maps, keyed by path, and are never touched here.
// Each undo restores exactly the state before its command, also for a path
// that stands in both places (an image imported again while it was stashed).

// Takes cards out of the sequence into the stash. Owns the cards while it is
// done (they keep thumbnail, selection and note state for the undo) and
// destroys them with itself if the stack discards it in that state.
class MoveToStashCommand : public QUndoCommand
{
public:
    MoveToStashCommand(Quillary* window, const QStringList& paths);
    ~MoveToStashCommand() override;

    void redo() override;
    void undo() override;

    Quillary* window;
    QList<CardRecord> items;  // in the order of the paths given
    bool _cards_out = false;
    // Recorded paths that the last redo put into the stash (a path already
    // stashed stays there on undo).
    QStringList _added_to_stash;
};

// Returns stashed images to the sequence as new cards, from insert_index on or
// at the end.
class MoveFromStashCommand : public QUndoCommand
{
public:
    // Without an insert index the images are appended at the end of the sequence.
    MoveFromStashCommand(Quillary* window, QStringList paths,
                         std::optional<int> insert_index = std::nullopt);

    void redo() override;
    void undo() override;

    Quillary* window;
    QStringList paths;
    std::optional<int> insert_index;
    QList<QPointer<ThumbnailCard>> added_cards;
    QStringList _removed_from_stash;  // the paths the last redo took out of the stash
};

class ClearStashCommand : public QUndoCommand
{
public:
    explicit ClearStashCommand(Quillary* window);

    void redo() override;
    void undo() override;

    Quillary* window;
    QStringList saved_paths;
};

class RemoveFromStashCommand : public QUndoCommand
{
public:
    RemoveFromStashCommand(StashZone* stash_zone, QStringList paths);

    void redo() override;
    void undo() override;

    StashZone* stash_zone;
    QStringList paths;
    QStringList _removed;  // the paths the last redo found in the stash
};

// Detaches cards from the canvas into `holder` and hides them; the caller
// keeps them. The holder is a hidden widget of the same window: a widget that
// leaves its window costs Qt a walk over every widget of the window, which
// for thousands of cards at once would take seconds.
void detach_cards(const QList<ThumbnailCard*>& cards, QWidget* holder);
