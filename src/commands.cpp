/*
 * Implements the undo commands over the window's board: each command captures paths, positions or
 * cards when it is built, and its redo and undo call board operations (remove, stash, unstash,
 * stash edits, set_tag) or window helpers to apply and reverse them. The helpers below share the
 * card bookkeeping: paths_of skips records whose card is already gone, take_out_cards and
 * put_back_cards move recorded cards out of and back into the sequence, and discard_made_cards
 * deletes a command's own new cards. The commands that hold cards outside the sequence delete them
 * in their destructor only while their redo is in effect.
 */
#include "commands.h"

#include <QApplication>
#include <QFileSystemWatcher>
#include <QHash>
#include <QProgressBar>
#include <QSet>

#include <algorithm>

#include "quillary.h"
#include "ui_cards.h"
#include "ui_stash.h"

namespace {

constexpr int PROGRESS_THRESHOLD = 5;  // more images than this show the progress bar
constexpr int EVENTS_EVERY = 5;        // let pending events through every n cards

// Only records whose guarded card is still alive give a path, so a card destroyed elsewhere is
// never removed or stashed by path.
QStringList paths_of(const QList<CardRecord>& records)
{
    QStringList paths;
    for (const CardRecord& record : records) {
        if (record.card)
            paths.append(record.path);
    }
    return paths;
}

// Takes the recorded cards' paths out of the sequence; the window detaches
// the cards and the command keeps them.
void take_out_cards(Quillary* window, const QList<CardRecord>& records)
{
    window->board->remove(paths_of(records));
}

// Puts the recorded cards back at their positions.
void put_back_cards(Quillary* window, const QList<CardRecord>& records)
{
    // Each live card goes back with the index it had when it was recorded.
    QList<std::pair<int, ThumbnailCard*>> positioned;
    for (const CardRecord& record : records) {
        if (record.card)
            positioned.append({record.index, record.card});
    }
    window->_put_back_cards(positioned);
}

void delete_held_cards(const QList<CardRecord>& records)
{
    // A card already destroyed leaves a null pointer here, and deleting null does nothing.
    for (const CardRecord& record : records)
        delete record.card.data();
}

// Takes the cards a command made out of the sequence and deletes them; a
// card that stood in the sequence before the command stays.
void discard_made_cards(Quillary* window, QList<QPointer<ThumbnailCard>>& made)
{
    QStringList paths;
    QList<ThumbnailCard*> leaving;
    for (ThumbnailCard* card : std::as_const(made)) {
        // Skips a card already destroyed, and any card that is not the one the window currently
        // finds for its path.
        if (card && window->_card_for_path(card->path) == card) {
            paths.append(card->path);
            leaving.append(card);
        }
    }
    window->board->remove(paths);
    // Deleted through the event loop, after the board has taken the paths out.
    for (ThumbnailCard* card : std::as_const(leaving))
        card->deleteLater();
    // Emptied so that the next redo starts from an empty list.
    made.clear();
}

}  // namespace

void detach_cards(const QList<ThumbnailCard*>& cards, QWidget* holder)
{
    for (ThumbnailCard* card : cards) {
        card->hide();
        // Reparents only cards not yet in the holder.
        if (card->parentWidget() != holder)
            card->setParent(holder);
    }
}

// --- AddImagesCommand --------------------------------------------------------

AddImagesCommand::AddImagesCommand(Quillary* window, QStringList new_paths,
                                   std::optional<int> insert_index)
    : window(window), new_paths(std::move(new_paths)), insert_index(insert_index)
{
    setText(QStringLiteral("Add Images"));
}

void AddImagesCommand::redo()
{
    // Cards are made anew on each redo, because undo deletes them.
    added_cards.clear();
    const int total = int(new_paths.size());
    // Five images add without a progress bar; six show it.
    const bool with_progress = total > PROGRESS_THRESHOLD;
    if (with_progress)
        window->_start_progress(total);
    else
        window->_cancelled = false;

    {
        // The layout and the counter follow once, when all are in.
        const BoardModel::Batch batch(window->board);
        std::optional<int> index = insert_index;
        for (int i = 0; i < total; ++i) {
            // Cards added before a cancel stay in added_cards, so undo removes exactly those.
            if (window->_cancelled)
                break;
            added_cards.append(window->_add_image_internal(new_paths.at(i), index, false));
            // With insert index 3, the images land at 3, 4, 5 in the given order; without one,
            // each is appended.
            if (index)
                index = *index + 1;
            if (with_progress) {
                window->progress_bar->setValue(i + 1);
                // For 12 images, events run after the 5th, the 10th and the 12th.
                if ((i + 1) % EVENTS_EVERY == 0 || i + 1 == total)
                    QApplication::processEvents();
            }
        }
    }
    if (with_progress)
        window->_stop_progress();
}

void AddImagesCommand::undo()
{
    discard_made_cards(window, added_cards);
}

// --- RemoveSelectedCommand ---------------------------------------------------

RemoveSelectedCommand::RemoveSelectedCommand(Quillary* window, const QList<PathRecord>& records)
    : window(window)
{
    setText(QStringLiteral("Remove Selection"));
    for (const PathRecord& record : records) {
        // A path without a card at build time gets no record, so neither redo nor undo touches it.
        if (ThumbnailCard* card = window->_card_for_path(record.path))
            deleted_items.append({card, record.index, record.path});
    }
}

RemoveSelectedCommand::~RemoveSelectedCommand()
{
    // After an undo the cards are back in the window, which then has them; only while they are out
    // does this command delete them.
    if (_cards_out)
        delete_held_cards(deleted_items);
}

void RemoveSelectedCommand::redo()
{
    _cards_out = true;
    take_out_cards(window, deleted_items);
}

void RemoveSelectedCommand::undo()
{
    _cards_out = false;
    put_back_cards(window, deleted_items);
}

// --- MoveToStashCommand ------------------------------------------------------

MoveToStashCommand::MoveToStashCommand(Quillary* window, const QStringList& paths) : window(window)
{
    setText(QStringLiteral("Move to Stash"));
    // Walking from the end, a later position is overwritten by an earlier one: a path at 2 and 7
    // keeps 2.
    QHash<QString, int> first_position;
    for (int i = int(window->cards.size()) - 1; i >= 0; --i)
        first_position.insert(window->cards.at(i)->path, i);
    for (const QString& path : without_repeats(paths)) {
        const auto found = first_position.constFind(path);
        // Paths not in the sequence are left out.
        if (found != first_position.cend())
            items.append({window->cards.at(*found), *found, path});
    }
}

MoveToStashCommand::~MoveToStashCommand()
{
    if (_cards_out)
        delete_held_cards(items);
}

void MoveToStashCommand::redo()
{
    _cards_out = true;
    // The board's answer, not the recorded list, is what undo later takes back out of the stash.
    _added_to_stash = window->board->stash(paths_of(items));
}

void MoveToStashCommand::undo()
{
    // One batch covers the stash edit and the returned cards.
    const BoardModel::Batch batch(window->board);
    window->board->remove_from_stash(_added_to_stash);
    _cards_out = false;
    put_back_cards(window, items);
}

// --- MoveFromStashCommand ----------------------------------------------------

MoveFromStashCommand::MoveFromStashCommand(Quillary* window, QStringList paths,
                                           std::optional<int> insert_index)
    : window(window), paths(std::move(paths)), insert_index(insert_index)
{
    setText(QStringLiteral("Return from Stash"));
}

void MoveFromStashCommand::redo()
{
    BoardModel* board = window->board;
    // Taken before unstash, which moves the paths out; undo puts back only paths that were really
    // in the stash.
    _removed_from_stash = board->held_in_stash(paths);
    // Minus one is passed when no index was given.
    const qsizetype at = insert_index.value_or(-1);
    // A path that already has a card in the sequence keeps that card; the
    // returned ones stand in the given order from the insert position on.
    const QStringList returned = board->unstash(paths, at);
    added_cards.clear();
    // Only paths the board reports as returned get a card entry.
    for (const QString& path : returned)
        added_cards.append(window->_card_for_path(path));
}

void MoveFromStashCommand::undo()
{
    const BoardModel::Batch batch(window->board);
    // Cards are taken out before the paths go back into the stash.
    discard_made_cards(window, added_cards);
    window->board->add_to_stash(_removed_from_stash);
}

// --- ClearStashCommand and RemoveFromStashCommand ----------------------------

ClearStashCommand::ClearStashCommand(Quillary* window)
    : window(window), saved_paths(window->board->stashed())
{
    setText(QStringLiteral("Clear Stash"));
}

void ClearStashCommand::redo()
{
    // Removes the list taken at build time; a path stashed after that is not touched.
    window->board->remove_from_stash(saved_paths);
}

void ClearStashCommand::undo()
{
    window->board->add_to_stash(saved_paths);
}

RemoveFromStashCommand::RemoveFromStashCommand(StashZone* stash_zone, QStringList paths)
    : stash_zone(stash_zone), paths(std::move(paths))
{
    setText(QStringLiteral("Remove from Stash"));
}

void RemoveFromStashCommand::redo()
{
    // Found again on each redo, so a path no longer stashed then is not added back by undo.
    _removed = stash_zone->board->held_in_stash(paths);
    stash_zone->board->remove_from_stash(_removed);
}

void RemoveFromStashCommand::undo()
{
    stash_zone->board->add_to_stash(_removed);
}

// --- MoveCardsCommand and SortCommand ----------------------------------------

MoveCardsCommand::MoveCardsCommand(Quillary* window, QStringList old_order, QStringList new_order)
    : window(window), old(std::move(old_order)), new_(std::move(new_order))
{
    setText(QStringLiteral("Move"));
}

void MoveCardsCommand::redo()
{
    // Both orders are full path lists, handed whole to the window.
    window->_apply_order_by_paths(new_);
}

void MoveCardsCommand::undo()
{
    window->_apply_order_by_paths(old);
}

SortCommand::SortCommand(Quillary* window, QStringList old_order, QStringList new_order,
                         const QString& label)
    : MoveCardsCommand(window, std::move(old_order), std::move(new_order))
{
    // Replaces the "Move" text the base constructor set.
    setText(label);
}

// --- ColorCommand ------------------------------------------------------------

ColorCommand::ColorCommand(Quillary* window, QList<ColorChange> changes)
    : window(window), changes(std::move(changes))
{
    setText(QStringLiteral("Color Tag"));
}

void ColorCommand::redo()
{
    apply(true);
}

void ColorCommand::undo()
{
    apply(false);
}

void ColorCommand::apply(bool use_new)
{
    // The cards of the sequence follow the board; stash cards keep the
    // colour they were made with.
    for (const ColorChange& change : std::as_const(changes))
        window->board->set_tag(change.path, use_new ? change.new_color : change.old_color);
}
