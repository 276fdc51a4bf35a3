// The window's side of the board: the cards, the flow layout and the counter
// follow the board's changes, so that every writer of the board (the undo
// commands, the summary import, the note editors, the reset) leaves the views
// right without keeping them in step itself.

#include "quillary.h"

#include <QSet>

#include <algorithm>

#include "commands.h"
#include "settings_manager.h"
#include "ui_canvas.h"
#include "ui_cards.h"

void Quillary::_follow_board()
{
    connect(board, &BoardModel::sequence_inserted, this, &Quillary::_on_sequence_inserted);
    connect(board, &BoardModel::sequence_removed, this, &Quillary::_on_sequence_removed);
    connect(board, &BoardModel::sequence_reordered, this, &Quillary::_on_sequence_reordered);
    connect(board, &BoardModel::sequence_changed, this, &Quillary::_on_sequence_changed);
    connect(board, &BoardModel::note_changed, this, &Quillary::_on_note_changed);
    connect(board, &BoardModel::tag_changed, this, &Quillary::_on_tag_changed);
}

ThumbnailCard* Quillary::_make_card(const QString& path)
{
    // Created on the canvas (hidden until the layout shows it) rather than as
    // a top-level widget that the rebuild would have to reparent.
    auto* card =
        new ThumbnailCard(path, int(cards.size()), icon_size, thread_pool, this, container);
    connect(card, &ThumbnailCard::clicked, this, &Quillary::_on_card_clicked);
    connect(card, &ThumbnailCard::note_changed, this, &Quillary::handle_custom_note);
    connect(card, &ThumbnailCard::load_failed, this, &Quillary::_on_card_load_failed);
    connect(card, &ThumbnailCard::open_requested, this, &Quillary::_open_image);

    const CardLabels labels = _card_labels();
    card->set_label_visibility(labels.index, labels.filename, labels.notes);
    if (custom_notes.contains(path))
        card->set_note_text(custom_notes.value(path));
    if (temp_colors.contains(path))
        card->set_color(temp_colors.value(path));
    return card;
}

void Quillary::_put_back_cards(const QList<std::pair<int, ThumbnailCard*>>& positioned)
{
    QList<std::pair<int, ThumbnailCard*>> ordered = positioned;
    // Ascending, so that each card lands where it was.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    const BoardModel::Batch batch(board);
    for (const auto& [index, card] : std::as_const(ordered)) {
        _returning_cards.insert(card->path, card);
        board->insert_at(index, {card->path});
    }
    _returning_cards.clear();
}

void Quillary::_on_sequence_inserted(qsizetype at, const QStringList& paths)
{
    QList<ThumbnailCard*> arriving;
    arriving.reserve(paths.size());
    for (const QString& path : paths) {
        ThumbnailCard* card = _returning_cards.take(path);
        if (!card)
            card = _make_card(path);
        arriving.append(card);
        _card_by_path.insert(path, card);
    }
    if (at >= _sequence_cards.size())
        _sequence_cards += arriving;
    else if (arriving.size() == 1)
        _sequence_cards.insert(at, arriving.first());
    else
        _sequence_cards = _sequence_cards.mid(0, at) + arriving + _sequence_cards.mid(at);
    for (const QString& path : paths)
        _watch_file(path);
    _pending_layout = PendingLayout::Rebuild;
}

void Quillary::_on_sequence_removed(const QStringList& paths)
{
    QList<ThumbnailCard*> leaving;
    leaving.reserve(paths.size());
    for (const QString& path : paths) {
        if (ThumbnailCard* card = _card_by_path.take(path))
            leaving.append(card);
    }
    const QSet<ThumbnailCard*> gone(leaving.cbegin(), leaving.cend());
    _sequence_cards.removeIf([&gone](ThumbnailCard* card) { return gone.contains(card); });
    // Whoever took the paths out keeps the cards (an undo command puts them back).
    detach_cards(leaving, _card_holder);
    _pending_layout = PendingLayout::Rebuild;
}

void Quillary::_on_sequence_reordered()
{
    QList<ThumbnailCard*> arranged;
    arranged.reserve(_sequence_cards.size());
    for (const QString& path : board->sequence())
        arranged.append(_card_by_path.value(path));
    _sequence_cards = arranged;
    if (_pending_layout == PendingLayout::None)
        _pending_layout = PendingLayout::Reorder;
}

void Quillary::_on_sequence_changed()
{
    if (_layout_deferred > 0)
        return;
    const PendingLayout pending = std::exchange(_pending_layout, PendingLayout::None);
    if (pending == PendingLayout::Rebuild)
        _rebuild_flow_completely();
    else if (pending == PendingLayout::Reorder)
        _reorder_flow_widgets();  // also renumbers the cards
    _update_count();
}

void Quillary::_on_note_changed(const QString& path)
{
    ThumbnailCard* card = _card_by_path.value(path);
    if (!card)
        return;
    // The card that reported the note holds it already (untrimmed while typing).
    const QString note = board->notes().value(path);
    if (card->note_text().trimmed() != note)
        card->set_note_text(note);
}

void Quillary::_on_tag_changed(const QString& path)
{
    if (ThumbnailCard* card = _card_by_path.value(path))
        card->set_color(board->tags().value(path));
}
