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

constexpr int PROGRESS_THRESHOLD = 5;   // more images than this show the progress bar
constexpr int EVENTS_EVERY = 5;         // let pending events through every n cards

void remove_cards_with_paths(Quillary* window, const QStringList& paths)
{
    const QSet<QString> leaving(paths.cbegin(), paths.cend());
    window->cards.erase(std::remove_if(window->cards.begin(), window->cards.end(),
                                       [&leaving](ThumbnailCard* card) {
                                           return leaving.contains(card->path);
                                       }),
                        window->cards.end());
}

void finish_sequence_change(Quillary* window)
{
    window->_rebuild_flow_completely();
    window->_update_count();
}

// Takes the recorded cards out of the sequence, hidden and detached; the
// command keeps them.
void take_out_cards(Quillary* window, const QList<CardRecord>& records)
{
    QStringList paths;
    QList<ThumbnailCard*> taken;
    for (const CardRecord& record : records) {
        if (!record.card)
            continue;
        paths.append(record.card->path);
        taken.append(record.card);
    }
    remove_cards_with_paths(window, paths);
    detach_cards(taken);
    finish_sequence_change(window);
}

// Puts the recorded cards back at their positions, in ascending order so
// that each lands where it was, and watches their files again.
void put_back_cards(Quillary* window, const QList<CardRecord>& records)
{
    QList<CardRecord> ordered = records;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const CardRecord& a, const CardRecord& b) { return a.index < b.index; });
    for (const CardRecord& record : std::as_const(ordered)) {
        if (!record.card)
            continue;
        const int at = std::min(record.index, int(window->cards.size()));
        window->cards.insert(at, record.card);
        window->_watch_file(record.card->path);
    }
    finish_sequence_change(window);
}

void delete_held_cards(const QList<CardRecord>& records)
{
    for (const CardRecord& record : records)
        delete record.card.data();
}

// The given paths without repeats, in their order.
QStringList without_repeats(const QStringList& paths)
{
    QStringList unique;
    QSet<QString> seen;
    for (const QString& path : paths) {
        if (!seen.contains(path)) {
            seen.insert(path);
            unique.append(path);
        }
    }
    return unique;
}

// The paths that `stash` holds, in the order given.
QStringList held_by_stash(const StashZone* stash, const QStringList& paths)
{
    const QSet<QString> stashed(stash->_paths.cbegin(), stash->_paths.cend());
    QStringList held;
    for (const QString& path : paths) {
        if (stashed.contains(path))
            held.append(path);
    }
    return held;
}

} // namespace

QStringList splice_paths(const QStringList& order, const QStringList& block, qsizetype anchor)
{
    QStringList moving;
    QSet<QString> in_block;
    for (const QString& path : block) {
        if (!in_block.contains(path)) {
            in_block.insert(path);
            moving.append(path);
        }
    }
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

void detach_cards(const QList<ThumbnailCard*>& cards)
{
    for (ThumbnailCard* card : cards) {
        card->hide();
        card->setParent(nullptr);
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
    added_cards.clear();
    const int total = int(new_paths.size());
    const bool with_progress = total > PROGRESS_THRESHOLD;
    if (with_progress)
        window->_start_progress(total);
    else
        window->_cancelled = false;

    std::optional<int> index = insert_index;
    for (int i = 0; i < total; ++i) {
        if (window->_cancelled)
            break;
        added_cards.append(window->_add_image_internal(new_paths.at(i), index, false));
        if (index)
            index = *index + 1;
        if (with_progress) {
            window->progress_bar->setValue(i + 1);
            if ((i + 1) % EVENTS_EVERY == 0 || i + 1 == total)
                QApplication::processEvents();
        }
    }

    finish_sequence_change(window);
    if (with_progress)
        window->_stop_progress();
}

void AddImagesCommand::undo()
{
    for (ThumbnailCard* card : std::as_const(added_cards)) {
        if (!card || !window->cards.removeOne(card))
            continue;
        card->hide();
        card->setParent(nullptr);
        card->deleteLater();
    }
    added_cards.clear();
    finish_sequence_change(window);
}

// --- RemoveSelectedCommand ---------------------------------------------------

RemoveSelectedCommand::RemoveSelectedCommand(Quillary* window, const QList<PathRecord>& records)
    : window(window)
{
    setText(QStringLiteral("Remove Selection"));
    for (const PathRecord& record : records) {
        if (ThumbnailCard* card = window->_card_for_path(record.path))
            deleted_items.append({card, record.index, record.path});
    }
}

RemoveSelectedCommand::~RemoveSelectedCommand()
{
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
    QHash<QString, int> first_position;
    for (int i = int(window->cards.size()) - 1; i >= 0; --i)
        first_position.insert(window->cards.at(i)->path, i);
    for (const QString& path : without_repeats(paths)) {
        const auto found = first_position.constFind(path);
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
    QStringList recorded;
    for (const CardRecord& item : std::as_const(items))
        recorded.append(item.path);
    const QStringList already_stashed = held_by_stash(window->stash_zone, recorded);
    _added_to_stash.clear();
    for (const QString& path : std::as_const(recorded)) {
        if (!already_stashed.contains(path))
            _added_to_stash.append(path);
    }
    _cards_out = true;
    take_out_cards(window, items);
    window->stash_zone->add_paths(recorded);
}

void MoveToStashCommand::undo()
{
    window->stash_zone->_remove_paths(_added_to_stash);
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
    added_cards.clear();
    const QStringList unique = without_repeats(paths);
    _removed_from_stash = held_by_stash(window->stash_zone, unique);
    window->stash_zone->_remove_paths(unique);

    // A path that already has a card in the sequence keeps that card.
    const QStringList before = window->_card_paths();
    const QSet<QString> in_sequence(before.cbegin(), before.cend());
    QStringList returning;
    for (const QString& path : unique) {
        if (!in_sequence.contains(path))
            returning.append(path);
    }
    QHash<QString, ThumbnailCard*> card_of;
    for (ThumbnailCard* card : std::as_const(window->cards))
        card_of.insert(card->path, card);
    for (const QString& path : std::as_const(returning)) {
        ThumbnailCard* card = window->_add_image_internal(path, std::nullopt, false);
        added_cards.append(card);
        card_of.insert(path, card);
    }
    // The returned cards stand in the given order from the insert position on.
    const QStringList order = splice_paths(before, returning, insert_index.value_or(int(before.size())));
    QList<ThumbnailCard*> arranged;
    arranged.reserve(order.size());
    for (const QString& path : order)
        arranged.append(card_of.value(path));
    window->cards = arranged;
    finish_sequence_change(window);
}

void MoveFromStashCommand::undo()
{
    // Only the cards this command made leave: a card that stood in the
    // sequence before the return stays.
    QList<ThumbnailCard*> discarded;
    for (ThumbnailCard* card : std::as_const(added_cards)) {
        if (card && window->cards.removeOne(card))
            discarded.append(card);
    }
    detach_cards(discarded);
    for (ThumbnailCard* card : std::as_const(discarded))
        card->deleteLater();
    added_cards.clear();
    finish_sequence_change(window);
    window->stash_zone->add_paths(_removed_from_stash);
}

// --- ClearStashCommand and RemoveFromStashCommand ----------------------------

ClearStashCommand::ClearStashCommand(Quillary* window)
    : window(window), saved_paths(window->stash_zone->_paths)
{
    setText(QStringLiteral("Clear Stash"));
}

void ClearStashCommand::redo()
{
    window->stash_zone->_clear_no_undo();
}

void ClearStashCommand::undo()
{
    window->stash_zone->add_paths(saved_paths);
}

RemoveFromStashCommand::RemoveFromStashCommand(StashZone* stash_zone, QStringList paths)
    : stash_zone(stash_zone), paths(std::move(paths))
{
    setText(QStringLiteral("Remove from Stash"));
}

void RemoveFromStashCommand::redo()
{
    _removed = held_by_stash(stash_zone, without_repeats(paths));
    stash_zone->_remove_paths(_removed);
}

void RemoveFromStashCommand::undo()
{
    stash_zone->add_paths(_removed);
}

// --- MoveCardsCommand and SortCommand ----------------------------------------

MoveCardsCommand::MoveCardsCommand(Quillary* window, QStringList old_order, QStringList new_order)
    : window(window), old(std::move(old_order)), new_(std::move(new_order))
{
    setText(QStringLiteral("Move"));
}

void MoveCardsCommand::redo()
{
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
    for (const ColorChange& change : std::as_const(changes)) {
        const QString& color = use_new ? change.new_color : change.old_color;
        window->temp_colors.remove(change.path);
        if (!color.isEmpty())
            window->temp_colors.insert(change.path, color);
        if (ThumbnailCard* card = window->_card_for_path(change.path))
            card->set_color(color);
    }
}
