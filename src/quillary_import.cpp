// Adding images to the sequence, opening files with the system's applications
// and reacting to changes of the imported files on disk.

#include "quillary.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QTimer>
#include <QUndoStack>

#include <algorithm>

#include "commands.h"
#include "constants.h"
#include "export_manager.h"
#include "settings_manager.h"
#include "ui_components.h"
#include "utils_workers.h"

#if defined(Q_OS_WIN)
#include <QDesktopServices>
#include <QUrl>
#endif

namespace {

constexpr int CHANGE_SETTLE_MS = 400;
constexpr qsizetype WATCH_AT_ONCE_MAX = 1000;
constexpr qsizetype WATCH_CHUNK = 100;
constexpr int FLASH_MS = 600;
// File names the status line names when images cannot be loaded; the console
// lists every one.
constexpr qsizetype FAILED_NAMES_LISTED = 3;
const QString FLASH_STYLE =
    QStringLiteral("background:#2a1a00;border:2px solid #e8872a;border-radius:5px;");
const QString IMPORT_FILTERS =
    QStringLiteral("Images & Summary (*.png *.jpg *.jpeg *.bmp *.gif *.webp *.txt);;"
                   "Images (*.png *.jpg *.jpeg *.bmp *.gif *.webp);;"
                   "Summary Files (*.txt)");

QString first_text_file_in_folder(const QString& folder)
{
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Unsorted);
    for (const QString& name : entries) {
        if (has_text_ext(name))
            return QDir(folder).filePath(name);
    }
    return {};
}

}  // namespace

QString load_failure_status(const QStringList& names)
{
    const qsizetype count = names.size();
    if (count == 0)
        return {};
    QString status = count == 1 ? QStringLiteral("⚠ 1 image could not be loaded")
                                : QStringLiteral("⚠ %1 images could not be loaded").arg(count);
    status += QStringLiteral(": ")
        + names.first(std::min(count, FAILED_NAMES_LISTED)).join(QStringLiteral(", "));
    if (count > FAILED_NAMES_LISTED)
        status += QStringLiteral(" +%1 more").arg(count - FAILED_NAMES_LISTED);
    return status;
}

void Quillary::_add_files_dialog()
{
    const QStringList chosen = QFileDialog::getOpenFileNames(this, QStringLiteral("Importieren"),
                                                             QString(), IMPORT_FILTERS);
    if (!chosen.isEmpty())
        _import_chosen_files(chosen);
}

void Quillary::_import_chosen_files(const QStringList& chosen)
{
    QStringList images;
    QStringList candidates;
    for (const QString& path : chosen) {
        if (has_image_ext(path))
            images.append(path);
        else if (has_text_ext(path))
            candidates.append(path);
    }
    const QString summary = _find_summary_file(images, candidates);
    if (!images.isEmpty())
        _add_images_bulk(images, summary, std::nullopt);
    else if (!summary.isEmpty())
        import_notes_from_summary(summary);
}

QString Quillary::_find_summary_file(const QStringList& images, QStringList candidates)
{
    // Without a chosen text file, only the first one of the images' folder,
    // in directory order, is tried.
    if (!images.isEmpty() && candidates.isEmpty()) {
        const QString found = first_text_file_in_folder(QFileInfo(images.first()).absolutePath());
        if (!found.isEmpty())
            candidates.append(found);
    }
    for (const QString& candidate : std::as_const(candidates)) {
        if (starts_with_summary_header(candidate))
            return candidate;
    }
    return {};
}

void Quillary::_add_images_bulk(const QStringList& paths, const QString& summary_path,
                                std::optional<int> insert_index)
{
    if (_refuse_while_busy())
        return;
    QSet<QString> present;
    present.reserve(cards.size() + paths.size());
    for (const ThumbnailCard* card : std::as_const(cards))
        present.insert(card->path);

    // A path listed twice in one import counts as present the second time, so
    // the sequence never holds two cards for one image.
    QStringList fresh;
    for (const QString& path : paths) {
        if (present.contains(path))
            continue;
        present.insert(path);
        fresh.append(path);
    }

    const qsizetype skipped = paths.size() - fresh.size();
    if (skipped == 1)
        show_status(QStringLiteral("⚠ 1 image already present, skipped"));
    else if (skipped > 1)
        show_status(QStringLiteral("⚠ %1 images already present, skipped").arg(skipped));

    if (!fresh.isEmpty()) {
        _import_paths = QSet<QString>(fresh.cbegin(), fresh.cend());
        _failed_import_paths.clear();
        undo_stack->push(new AddImagesCommand(this, fresh, insert_index));
    }

    // After the new cards exist, so that they receive their notes too.
    if (!summary_path.isEmpty())
        import_notes_from_summary(summary_path);
}

ThumbnailCard* Quillary::_add_image_internal(const QString& path, std::optional<int> index,
                                             bool rebuild)
{
    // The board inserts the path; the window makes its card as it follows.
    if (!rebuild)
        ++_layout_deferred;
    const QStringList added = board->insert_at(index.value_or(int(cards.size())), {path});
    if (!rebuild)
        --_layout_deferred;
    return added.isEmpty() ? nullptr : _card_by_path.value(path);
}

// --- opening files with the system's applications ----------------------------

void Quillary::_start_detached(const QString& path, const QString& error_title)
{
    // An absolute path never starts with a dash, so the viewer cannot take the
    // file name for an option; no shell is involved.
    const QString absolute = QFileInfo(path).absoluteFilePath();
#if defined(Q_OS_WIN)
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(absolute)))
        QMessageBox::warning(this, error_title,
                             QStringLiteral("No application could open:\n%1").arg(absolute));
#else
#if defined(Q_OS_MACOS)
    const QString program = QStringLiteral("open");
#else
    const QString program = QStringLiteral("xdg-open");
#endif
    QProcess process;
    process.setProgram(program);
    process.setArguments({absolute});
    if (!process.startDetached())
        QMessageBox::warning(this, error_title, process.errorString());
#endif
}

void Quillary::_open_image(const QString& path)
{
    _start_detached(path, QStringLiteral("Cannot open"));
}

void Quillary::_open_folder(const QString& path)
{
    if (!QFileInfo(path).isDir()) {
        QMessageBox::warning(this, QStringLiteral("Error"),
                             QStringLiteral("Path is not a directory:\n%1").arg(path));
        return;
    }
    _start_detached(path, QStringLiteral("Cannot open folder"));
}

// --- watching the imported files ---------------------------------------------

void Quillary::_on_file_changed(const QString& path)
{
    QTimer::singleShot(CHANGE_SETTLE_MS, this, [this, path] { _handle_changed(path); });
}

void Quillary::_watch_file(const QString& path)
{
    if (_watched_files.contains(path))
        return;
    _watched_files.insert(path);
    // The watcher checks every new path against its whole list, which makes
    // watching thousands of files at once cost seconds: beyond a first
    // thousand, files are handed to it a few at a time, between events.
    if (_watched_files.size() <= WATCH_AT_ONCE_MAX && _watch_queue.isEmpty()) {
        if (!_watcher->addPath(path))
            _watched_files.remove(path);
        return;
    }
    _watch_queue.append(path);
    if (!_watch_timer->isActive())
        _watch_timer->start();
}

void Quillary::_unwatch_file(const QString& path)
{
    _watched_files.remove(path);
    if (_watch_queue.removeOne(path))
        return;
    _watcher->removePath(path);
}

void Quillary::_watch_queued_files()
{
    const qsizetype count = std::min<qsizetype>(WATCH_CHUNK, _watch_queue.size());
    const QStringList chunk = _watch_queue.mid(0, count);
    _watch_queue.remove(0, count);
    if (!chunk.isEmpty()) {
        const QStringList failed = _watcher->addPaths(chunk);
        for (const QString& path : failed)
            _watched_files.remove(path);
    }
    if (!_watch_queue.isEmpty())
        _watch_timer->start();
}

void Quillary::_handle_changed(const QString& path)
{
    if (!QFileInfo::exists(path)) {
        QList<PathRecord> records;
        for (int i = 0; i < cards.size(); ++i) {
            if (cards.at(i)->path == path)
                records.append({path, i});
        }
        if (!records.isEmpty()) {
            _unwatch_file(path);
            undo_stack->push(new RemoveSelectedCommand(this, records));
        }
        return;
    }

    // The watcher forgets a file that an editor replaced by a new one.
    if (!_watcher->files().contains(path)) {
        _watched_files.remove(path);
        _watch_file(path);
    }

    const bool auto_reload = settings_manager->value(setting::auto_reload);
    for (ThumbnailCard* card : std::as_const(cards)) {
        if (card->path != path)
            continue;
        if (auto_reload) {
            card->load_thumbnail(true);
            _flash_card(card);
        } else {
            card->mark_changed(true);
        }
    }
}

void Quillary::_on_card_load_failed(const QString& path)
{
    if (!_import_paths.contains(path) || _failed_import_paths.contains(path))
        return;
    _failed_import_paths.insert(path);
    print_console_line(QStringLiteral("Could not load image: %1").arg(path));
    std::fflush(stdout);
    _load_failure_timer->start();
}

void Quillary::_report_load_failures()
{
    // Named in sequence order; images removed meanwhile come last.
    QSet<QString> remaining = _failed_import_paths;
    QStringList names;
    for (const ThumbnailCard* card : std::as_const(cards)) {
        if (remaining.remove(card->path))
            names.append(QFileInfo(card->path).fileName());
    }
    QStringList removed(remaining.cbegin(), remaining.cend());
    removed.sort();
    for (const QString& path : std::as_const(removed))
        names.append(QFileInfo(path).fileName());
    if (!names.isEmpty())
        show_status(load_failure_status(names));
}

void Quillary::_flash_card(ThumbnailCard* card)
{
    card->_flash(FLASH_STYLE, FLASH_MS);
}
