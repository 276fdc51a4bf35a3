// Selection of canvas cards, colour tags, notes, removal and the program's
// whole keyboard handling (the main window filters every key press of the
// application).

#include "quillary.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFileSystemWatcher>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>
#include <QUndoStack>

#include "commands.h"
#include "ui_components.h"
#include "ui_dialogs.h"

namespace {

constexpr int STASH_PAGE_STEP = 500;  // px a Page Up or Page Down moves the stash strip

// Undoes or redoes the last edit of the editable text field `focus` (a line
// edit, also the one inside a spin box or an editable combo box, or a text
// edit); false when `focus` is no such field.
bool undo_in_text_field(QWidget* focus, bool redo)
{
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(focus))
        focus = spin->findChild<QLineEdit*>();
    else if (auto* combo = qobject_cast<QComboBox*>(focus))
        focus = combo->lineEdit();
    if (auto* line = qobject_cast<QLineEdit*>(focus); line && !line->isReadOnly()) {
        redo ? line->redo() : line->undo();
        return true;
    }
    if (auto* text = qobject_cast<QTextEdit*>(focus); text && !text->isReadOnly()) {
        redo ? text->redo() : text->undo();
        return true;
    }
    if (auto* plain = qobject_cast<QPlainTextEdit*>(focus); plain && !plain->isReadOnly()) {
        redo ? plain->redo() : plain->undo();
        return true;
    }
    return false;
}

}  // namespace

void Quillary::_on_card_clicked(int index)
{
    const Qt::KeyboardModifiers modifiers = QApplication::keyboardModifiers();
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool valid = index >= 0 && index < cards.size();

    if (shift && _last_clicked) {
        const int lo = std::min(*_last_clicked, index);
        const int hi = std::max(*_last_clicked, index);
        for (int i = 0; i < cards.size(); ++i) {
            const bool in_range = i >= lo && i <= hi;
            if (in_range)
                cards.at(i)->set_selected(true);
            else if (!ctrl)
                cards.at(i)->set_selected(false);
        }
    } else if (ctrl) {
        if (valid)
            cards.at(index)->set_selected(!cards.at(index)->_selected);
    } else {
        for (int i = 0; i < cards.size(); ++i)
            cards.at(i)->set_selected(i == index);
    }
    _last_clicked = index;

    _update_count();
    container->setFocus();
    stash_zone->set_active(false);
}

void Quillary::_select_all()
{
    for (ThumbnailCard* card : std::as_const(cards))
        card->set_selected(true);
    _update_count();
}

void Quillary::_deselect_all()
{
    for (ThumbnailCard* card : std::as_const(cards))
        card->set_selected(false);
    _last_clicked.reset();
    _update_count();
}

void Quillary::_select_by_color(const QString& color)
{
    const bool add = QApplication::keyboardModifiers() & Qt::ShiftModifier;
    for (ThumbnailCard* card : std::as_const(cards)) {
        const bool matches =
            temp_colors.value(card->path) == color && temp_colors.contains(card->path);
        if (add) {
            if (matches)
                card->set_selected(true);
        } else {
            card->set_selected(matches);
        }
    }
    _update_count();
}

void Quillary::_apply_color_to_selection(const QString& color_hex)
{
    QList<ColorChange> changes;
    for (const ThumbnailCard* card : _selected_cards())
        changes.append({card->path, temp_colors.value(card->path), color_hex});
    if (!changes.isEmpty())
        undo_stack->push(new ColorCommand(this, changes));
}

void Quillary::_clear_selected_colors()
{
    QList<ColorChange> changes;
    for (const ThumbnailCard* card : _selected_cards()) {
        if (temp_colors.contains(card->path))
            changes.append({card->path, temp_colors.value(card->path), QString()});
    }
    if (changes.isEmpty())
        return;
    undo_stack->push(new ColorCommand(this, changes));
    show_status(QStringLiteral("Cleared colors from %1 cards").arg(changes.size()));
}

void Quillary::handle_custom_note(const QString& path, const QString& text)
{
    board->set_note(path, text);
}

void Quillary::_remove_selected()
{
    QList<PathRecord> records;
    for (int i = 0; i < cards.size(); ++i) {
        if (cards.at(i)->_selected)
            records.append({cards.at(i)->path, i});
    }
    if (records.isEmpty())
        return;
    for (const PathRecord& record : std::as_const(records))
        _unwatch_file(record.path);
    undo_stack->push(new RemoveSelectedCommand(this, records));
}

void Quillary::_move_selected_to_stash()
{
    const QList<ThumbnailCard*> selected = _selected_cards();
    if (selected.isEmpty())
        return;
    QStringList paths;
    for (const ThumbnailCard* card : selected)
        paths.append(card->path);
    undo_stack->push(new MoveToStashCommand(this, paths));
}

void Quillary::_open_lightbox()
{
    if (cards.isEmpty())
        return;
    const QList<ThumbnailCard*> selected = _selected_cards();
    const int start = selected.isEmpty() ? 0 : int(cards.indexOf(selected.first()));
    QPointer<Lightbox> lightbox = new Lightbox(cards, start, this);
    _fit_over_window(lightbox);
    lightbox->exec();
    // An action started just before closing still pushes its command.
    if (lightbox)
        lightbox->discard_when_done();
}

void Quillary::_fit_over_window(QWidget* lightbox) const
{
    lightbox->setGeometry(QRect(mapToGlobal(QPoint(0, 0)), size()));
}

bool Quillary::_is_stash_focused() const
{
    return stash_zone && stash_zone->container->hasFocus();
}

// --- keyboard ----------------------------------------------------------------

bool Quillary::_is_typing() const
{
    QWidget* focus = QApplication::focusWidget();
    return qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus);
}

void Quillary::_scroll_canvas_to(int value)
{
    scroll->verticalScrollBar()->setValue(value);
}

bool Quillary::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress)
        return _handle_key_press(watched, static_cast<QKeyEvent*>(event));
    // A press on the window's own surface, or on the canvas (which takes the
    // keyboard focus), leaves the stash as the inactive area.
    if (event->type() == QEvent::MouseButtonPress && stash_zone
        && (watched == this || watched == container))
        stash_zone->set_active(false);
    // The placeholder covers the canvas viewport whatever resizes it.
    if (event->type() == QEvent::Resize && container && watched == scroll->viewport()) {
        _update_empty_state();
        _apply_pending_updates_in_view();
    }
    return QWidget::eventFilter(watched, event);
}

bool Quillary::_handle_key_press(QObject* watched, QKeyEvent* event)
{
    if (_handle_global_key(event))
        return true;
    // Keys that no focused widget or parent consumed arrive at the window.
    if (watched != this || QApplication::activeModalWidget() || _is_typing())
        return false;
    return _handle_window_key(event);
}

// Keys that act whatever has the focus: undo and redo always (of the focused
// text field's own text, else of the board), the moves
// unless a dialog is modal or a note is being typed.
bool Quillary::_handle_global_key(QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    const int key = event->key();

    if (ctrl && (key == Qt::Key_Z || key == Qt::Key_Y)) {
        const bool redo = key == Qt::Key_Y || shift;
        // A text field with the focus takes them for its own text: the user
        // is correcting what was typed, not the board.
        if (!undo_in_text_field(QApplication::focusWidget(), redo))
            redo ? undo_stack->redo() : undo_stack->undo();
        return true;
    }

    if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && !ctrl) {
        if (QApplication::activeModalWidget() || _is_typing())
            return false;
        _toggle_stash();
        return true;
    }

    const bool back = key == Qt::Key_Left || key == Qt::Key_Up;
    const bool forward = key == Qt::Key_Right || key == Qt::Key_Down;
    if (!back && !forward)
        return false;
    if (QApplication::activeModalWidget() || _is_typing())
        return false;
    if (ctrl)
        _move_selection_absolute(back ? QStringLiteral("start") : QStringLiteral("end"));
    else
        _move_selected(back ? -1 : 1);
    return true;
}

// Keys that reached the window itself: first the rows for both areas, then
// those of the focused area.
bool Quillary::_handle_window_key(QKeyEvent* event)
{
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_B:
        if (ctrl)
            return false;
        _toggle_sidebar();
        return true;
    case Qt::Key_C: _clear_selected_colors(); return true;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        if (ctrl)
            return false;
        _zoom_in();
        return true;
    case Qt::Key_Minus:
        if (ctrl)
            return false;
        _zoom_out();
        return true;
    case Qt::Key_F: _scroll_to_selected(); return true;
    default: return _is_stash_focused() ? _handle_stash_key(event) : _handle_canvas_key(event);
    }
}

bool Quillary::_handle_stash_key(QKeyEvent* event)
{
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Home: stash_zone->_scroll_to(0); return true;
    case Qt::Key_End:
        stash_zone->_scroll_to(stash_zone->scroll->horizontalScrollBar()->maximum());
        return true;
    case Qt::Key_PageUp: stash_zone->_scroll_by(-STASH_PAGE_STEP); return true;
    case Qt::Key_PageDown: stash_zone->_scroll_by(STASH_PAGE_STEP); return true;
    case Qt::Key_A:
        if (!ctrl)
            return false;
        stash_zone->container->_select_all_stash();
        return true;
    case Qt::Key_D:
        if (!ctrl)
            return false;
        stash_zone->container->_deselect_all_stash();
        return true;
    case Qt::Key_Delete: stash_zone->_remove_selected(); return true;
    default: return false;
    }
}

bool Quillary::_handle_canvas_key(QKeyEvent* event)
{
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Space: _open_lightbox(); return true;
    case Qt::Key_Home: _scroll_canvas_to(0); return true;
    case Qt::Key_End: _scroll_canvas_to(scroll->verticalScrollBar()->maximum()); return true;
    case Qt::Key_A:
        if (!ctrl)
            return false;
        _select_all();
        return true;
    case Qt::Key_D:
        if (!ctrl)
            return false;
        _deselect_all();
        return true;
    case Qt::Key_O:
        if (!ctrl)
            return false;
        _add_files_dialog();
        return true;
    case Qt::Key_Delete: _remove_selected(); return true;
    case Qt::Key_W: _move_selected_to_stash(); return true;
    default: return false;
    }
}
