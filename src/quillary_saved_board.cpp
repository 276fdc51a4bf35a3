// The window's side of the board kept across starts: the saved board put back
// on the canvas, the store told to save from then on, images opened from
// outside, and starting over.

#include "quillary.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QScrollBar>
#include <QTimer>
#include <QUndoStack>

#include <utility>

#include "export_rules.h"
#include "settings_manager.h"
#include "ui_canvas.h"
#include "ui_cards.h"
#include "utils_workers.h"

namespace {

// How long the restored scroll position waits for the layout to reach it.
constexpr int SCROLL_RESTORE_WINDOW_MS = 10000;

// Tells both the status line's reader and the console's.
void tell(Quillary* window, const QString& status, const QString& console)
{
    window->show_status(status);
    print_console_line(console);
}

}  // namespace

void Quillary::keep_board(bool start_new)
{
    if (board_store)
        return;
    board_store = new BoardStore(board, settings_manager->config_dir, this);
    connect(board_store, &BoardStore::save_failed, this, [this](const QString& error) {
        tell(this, QStringLiteral("⚠ The board could not be saved: %1").arg(error),
             QStringLiteral("The board could not be saved to %1: %2")
                 .arg(board_store->file_path(), error));
    });
    if (!board_store->lock()) {
        tell(this,
             QStringLiteral("⚠ Another Quillary window keeps the saved board: this one starts "
                            "empty and is not saved"),
             QStringLiteral("The saved board %1 is in use by another running Quillary; this "
                            "window's board is not saved.")
                 .arg(board_store->file_path()));
    } else if (!start_new) {
        _board_restoring = true;
        connect(board_store, &BoardStore::loaded, this, &Quillary::_apply_loaded_board);
        board_store->start_loading();
        return;
    } else {
        // The saved board stays on disk until this board first changes.
        board_store->start_saving([this] { return scroll->verticalScrollBar()->value(); });
    }
    QMetaObject::invokeMethod(this, &Quillary::board_restored, Qt::QueuedConnection);
}

void Quillary::_apply_loaded_board(const BoardStore::Loaded& loaded)
{
    _board_restoring = false;
    if (!loaded.error.isEmpty()) {
        _report_unreadable_board(loaded);
    } else {
        const SavedBoard& saved = loaded.board;
        {
            const BoardModel::Batch batch(board);
            // Notes and tags first: each card takes its own as it is made.
            for (auto it = saved.notes.cbegin(); it != saved.notes.cend(); ++it)
                board->set_note(it.key(), it.value());
            for (auto it = saved.tags.cbegin(); it != saved.tags.cend(); ++it)
                board->set_tag(it.key(), it.value());
            board->insert_at(0, saved.sequence);
            board->add_to_stash(saved.stash);
        }
        _report_missing_images(loaded.missing);
        // Images opened at the start are scrolled to instead.
        if (_files_to_open.isEmpty())
            _restore_scroll(saved.scroll);
    }
    // An unreadable board that could not be moved aside is not written over.
    if (!loaded.backup_failed)
        board_store->start_saving([this] { return scroll->verticalScrollBar()->value(); });
    emit board_restored();
    if (!_files_to_open.isEmpty())
        _add_opened_files(std::exchange(_files_to_open, {}));
}

void Quillary::_report_unreadable_board(const BoardStore::Loaded& loaded)
{
    const QString file = board_store->file_path();
    if (loaded.backup_failed) {
        tell(this,
             QStringLiteral("⚠ The saved board could not be read (%1); it is left as it was "
                            "and this board is not saved")
                 .arg(loaded.error),
             QStringLiteral("The saved board %1 could not be read (%2) nor moved aside; "
                            "this window's board is not saved.")
                 .arg(file, loaded.error));
        return;
    }
    tell(this,
         QStringLiteral("⚠ The saved board could not be read (%1): kept as %2, starting empty")
             .arg(loaded.error, QFileInfo(loaded.backup).fileName()),
         QStringLiteral("The saved board %1 could not be read (%2); it was kept as %3.")
             .arg(file, loaded.error, loaded.backup));
}

void Quillary::_report_missing_images(const QStringList& missing)
{
    if (missing.isEmpty())
        return;
    show_status(
        missing.size() == 1
            ? QStringLiteral("⚠ 1 image of the saved board is missing")
            : QStringLiteral("⚠ %1 images of the saved board are missing").arg(missing.size()));
    print_console_line(QStringLiteral("Images of the saved board that are missing:"));
    for (const QString& path : missing)
        print_console_line(QStringLiteral("  ") + path);
}

void Quillary::_restore_scroll(int position)
{
    QScrollBar* bar = scroll->verticalScrollBar();
    if (position <= 0)
        return;
    if (bar->maximum() >= position) {
        bar->setValue(position);
        return;
    }
    // The canvas grows as its layout settles; a board that came back shorter
    // stops where it ends. The user scrolling, or the board changing, ends
    // the wait.
    auto* guard = new QObject(this);
    QTimer::singleShot(SCROLL_RESTORE_WINDOW_MS, guard, &QObject::deleteLater);
    connect(bar, &QScrollBar::actionTriggered, guard, &QObject::deleteLater);
    connect(board, &BoardModel::sequence_changed, guard, &QObject::deleteLater);
    connect(bar, &QScrollBar::rangeChanged, guard, [bar, guard, position](int, int maximum) {
        bar->setValue(std::min(position, maximum));
        if (maximum >= position)
            guard->deleteLater();
    });
}

void Quillary::open_files(const QStringList& paths)
{
    if (_board_restoring)
        _files_to_open += paths;
    else
        _add_opened_files(paths);
}

void Quillary::_add_opened_files(const QStringList& paths)
{
    QStringList images;
    QString summary;
    for (const QString& given : paths) {
        const QFileInfo info(given);
        const QString path = info.absoluteFilePath();
        if (!info.exists()) {
            print_console_line(QStringLiteral("Not found: %1").arg(path));
        } else if (info.isFile() && has_image_ext(path)) {
            images.append(path);
        } else if (info.isFile() && has_text_ext(path)) {
            if (summary.isEmpty() && starts_with_summary_header(path))
                summary = path;
        } else {
            print_console_line(QStringLiteral("Not an image: %1").arg(path));
        }
    }
    if (images.isEmpty()) {
        if (!summary.isEmpty())
            import_notes_from_summary(summary);
        return;
    }
    _add_images_bulk(images, summary);

    for (ThumbnailCard* card : std::as_const(cards))
        card->set_selected(false);
    for (const QString& path : std::as_const(images)) {
        if (ThumbnailCard* card = _card_for_path(path))
            card->set_selected(true);
    }
    _update_count();
    // Once the layout has placed the new cards.
    QMetaObject::invokeMethod(this, &Quillary::_scroll_to_selected, Qt::QueuedConnection);
}

void Quillary::_start_new_board()
{
    if (_refuse_while_busy())
        return;
    const QMessageBox::StandardButton answer = QMessageBox::warning(
        this, QStringLiteral("Start a new board"),
        QStringLiteral("Remove every image, note and colour tag from the board?\n\n"
                       "The image files stay where they are.\n"
                       "This also clears the undo/redo history."),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    undo_stack->clear();
    // No command keeps the cards that leave now: they go with the board.
    const QList<ThumbnailCard*> leaving = cards;
    board->clear();
    for (ThumbnailCard* card : leaving)
        card->deleteLater();
    _last_clicked.reset();
    show_status(QStringLiteral("New board started"));
}
