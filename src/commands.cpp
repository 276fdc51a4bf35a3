#include "commands.h"

#include <QApplication>
#include <QFileSystemWatcher>
#include <QProgressBar>
#include <QSet>

#include <algorithm>

#include "quillary.h"
#include "ui_cards.h"

namespace {

constexpr int PROGRESS_THRESHOLD = 5;   // more images than this show the progress bar
constexpr int EVENTS_EVERY = 5;         // let pending events through every n cards

void remove_cards_with_paths(Quillary* window, const QStringList& paths)
{
    window->cards.erase(std::remove_if(window->cards.begin(), window->cards.end(),
                                       [&paths](ThumbnailCard* card) {
                                           return paths.contains(card->path);
                                       }),
                        window->cards.end());
}

void finish_sequence_change(Quillary* window)
{
    window->_rebuild_flow_completely();
    window->_update_count();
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
            deleted_items.append({card, record.index});
    }
}

RemoveSelectedCommand::~RemoveSelectedCommand()
{
    if (!_cards_out)
        return;
    for (const CardRecord& record : std::as_const(deleted_items))
        delete record.card.data();
}

void RemoveSelectedCommand::redo()
{
    QStringList paths;
    QList<ThumbnailCard*> taken;
    for (const CardRecord& record : std::as_const(deleted_items)) {
        if (!record.card)
            continue;
        paths.append(record.card->path);
        taken.append(record.card);
    }
    remove_cards_with_paths(window, paths);
    detach_cards(taken);
    _cards_out = true;
    finish_sequence_change(window);
}

void RemoveSelectedCommand::undo()
{
    QList<CardRecord> ordered = deleted_items;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const CardRecord& a, const CardRecord& b) { return a.index < b.index; });
    for (const CardRecord& record : std::as_const(ordered)) {
        if (!record.card)
            continue;
        const int at = std::min(record.index, int(window->cards.size()));
        window->cards.insert(at, record.card);
        record.card->show();
        if (!window->_watcher->files().contains(record.card->path))
            window->_watcher->addPath(record.card->path);
    }
    _cards_out = false;
    finish_sequence_change(window);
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
