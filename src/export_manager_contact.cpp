// The export part's contact-sheet export: the dialog, then the pages made on
// worker threads (contact_sheet.h) and written one after another.

#include "export_manager.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImageWriter>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "quillary.h"
#include "settings_manager.h"
#include "ui_cards.h"
#include "ui_dialogs.h"
#include "utils_workers.h"

// --- the contact-sheet export ------------------------------------------------------------

namespace {

// The dialog's choices, read before the dialog goes.
struct ContactSheetChoice
{
    QString prefix;
    QString folder;
    // "list" selects the list layout; any other value gives the grid.
    QString mode;
    int cols = 0;
    int thumb = 0;
    // Only the per-page count matching `mode` is used by the export, but both are saved as
    // settings.
    int grid_per_page = 0;
    int list_per_page = 0;
    bool labels = true;
    bool notes = true;
    bool index = true;
};

// Copies every choice out so the dialog can be deleted right after. The brace order must follow
// the field order of ContactSheetChoice.
ContactSheetChoice read_choice(const ContactSheetDialog& dialog)
{
    return {dialog.get_prefix(),        dialog.get_folder(),         dialog.get_mode(),
            dialog.get_cols(),          dialog.get_thumb_size(),     dialog.get_grid_per_page(),
            dialog.get_list_per_page(), dialog.get_labels_enabled(), dialog.get_notes_enabled(),
            dialog.get_index_enabled()};
}

// Writes a page under its name in the folder; a name that would leave the
// folder (a prefix holding a separator) is refused.
bool save_page(const QByteArray& png, const QDir& folder, const QString& name, QString* error)
{
    if (!is_plain_file_name(name)) {
        *error = QStringLiteral("%1 is not a plain file name").arg(name);
        return false;
    }
    // The write's result and `error` are passed on unchanged; commit_page counts a false here as
    // one failed page.
    return write_file_atomically(folder.filePath(name), png, error);
}

// What one contact-sheet export makes, fixed when it starts, and what it counts.
struct ContactSheetJob
{
    // Path and note of every card at the start; each page takes its slice by global offset.
    QList<ContactSheetItem> items;
    // One name per page. Its size is the page count the pipeline runs over and bounds `page` in
    // commit_page.
    QStringList names;
    QDir folder;
    bool list_mode = false;
    // Set through std::max to at least 1, so the offsets page * per_page never coincide.
    int per_page = 1;
    ContactSheetOptions options;
    int failed = 0;  // pages that could not be written
};

// Writes a page that a worker made, on the GUI thread and in page order, and
// moves the progress on to the next. False ends the export, as a cancel does.
bool commit_page(Quillary& w, ContactSheetJob& job, int page, const ContactSheetPage& made)
{
    const QString& name = job.names.at(page);
    // A page too large to allocate is logged, then ends the export as a cancel does, so no later
    // page is written.
    if (made.outcome == ContactSheetPage::Outcome::too_large)
        print_console_line(
            QStringLiteral("Error rendering %1: the page is too large to create").arg(name));
    if (made.outcome == ContactSheetPage::Outcome::too_large
        || made.outcome == ContactSheetPage::Outcome::cancelled)
        return false;
    // Starts from the worker's error so an unencodable page reports why; save_page runs, and may
    // overwrite it, only when the page was encoded.
    QString error = made.error;
    if (made.outcome == ContactSheetPage::Outcome::unencodable
        || !save_page(made.png, job.folder, name, &error)) {
        print_console_line(QStringLiteral("Error saving %1: %2").arg(name, error));
        ++job.failed;
    }
    // Progress counts pages from 1 and was set to 1 at the start: after page 0 of 3 the bar moves
    // to 2. After the last page it stays, and the finished handler stops it. A failed save still
    // returns true, so the export goes on.
    if (page + 1 < job.names.size())
        w.progress_bar->setValue(page + 2);
    return true;
}

}  // namespace

QList<ContactSheetItem> ExportManager::_contact_items(const QList<ThumbnailCard*>& chunk)
{
    const Quillary& w = self();
    QList<ContactSheetItem> items;
    items.reserve(chunk.size());
    for (const ThumbnailCard* card : chunk)
        items.append({card->path, w.custom_notes.value(card->path)});
    return items;
}

ContactSheetCancelled ExportManager::_contact_cancelled()
{
    Quillary* w = &self();
    // Reads the window's flag at each call, so a cancel after rendering began is seen. It holds a
    // raw pointer and must not outlive the window.
    return [w] { return w->_cancelled; };
}

QImage ExportManager::_render_grid_sheet(const QList<ThumbnailCard*>& chunk, int cols, int thumb_sz,
                                         bool show_lbl, bool show_note, bool show_index, int pad,
                                         const QFont& font, int char_limit, int global_offset)
{
    // The grid passes the same font in both the regular and the bold slot.
    const ContactSheetOptions options{cols, thumb_sz, show_lbl, show_note,  show_index,
                                      pad,  font,     font,     char_limit, global_offset};
    // Renders on the calling thread, loading images through load_contact_image.
    return render_grid_sheet(_contact_items(chunk), options, load_contact_image,
                             _contact_cancelled());
}

QImage ExportManager::_render_list_sheet(const QList<ThumbnailCard*>& chunk, int thumb_sz,
                                         bool show_lbl, bool show_note, bool show_index, int pad,
                                         const QFont& font, const QFont& font_bold, int char_limit,
                                         int global_offset)
{
    // The list layout always has one column.
    const ContactSheetOptions options{1,   thumb_sz, show_lbl,  show_note,  show_index,
                                      pad, font,     font_bold, char_limit, global_offset};
    return render_list_sheet(_contact_items(chunk), options, load_contact_image,
                             _contact_cancelled());
}

void ExportManager::_export_contact_sheet()
{
    Quillary& w = self();
    if (w.cards.isEmpty() || w._refuse_while_busy())
        return;

    SettingsManager& settings = *w.settings_manager;
    // Held in a QPointer because exec() runs an event loop during which the dialog may be deleted;
    // the check after exec() then returns.
    QPointer<ContactSheetDialog> dialog = new ContactSheetDialog(
        w.cards, &w, w.saved_contact_prefix, w.saved_contact_cols, w.saved_contact_thumb,
        w.saved_contact_labels, w.saved_contact_notes, settings.value(setting::contact_show_index),
        settings.value(setting::contact_mode), w.saved_contact_grid_per_page,
        w.saved_contact_list_per_page, w.last_export_dir);
    const int result = dialog->exec();
    if (!dialog)
        return;
    // Read before deleting; the dialog is deleted whether it was accepted or rejected.
    const ContactSheetChoice choice = read_choice(*dialog);
    delete dialog;
    if (result != QDialog::Accepted)
        return;

    // Only an accepted dialog reaches here, so a rejected one leaves the saved choices as they
    // were.
    w.saved_contact_prefix = choice.prefix;
    w.saved_contact_cols = choice.cols;
    w.saved_contact_thumb = choice.thumb;
    w.saved_contact_labels = choice.labels;
    w.saved_contact_notes = choice.notes;
    w.saved_contact_index = choice.index;
    w.saved_contact_grid_per_page = choice.grid_per_page;
    w.saved_contact_list_per_page = choice.list_per_page;
    settings.set(setting::contact_mode, choice.mode);
    w._save_settings();  // writes the fields under their keys as well
    // With no folder the choices stay saved but nothing is exported.
    if (choice.folder.isEmpty())
        return;
    w._save_last_dir(choice.folder);

    const bool list_mode = choice.mode == QLatin1String("list");
    // A per-page count of 0 or less gives 1 item per page.
    const int per_page = std::max(1, list_mode ? choice.list_per_page : choice.grid_per_page);
    // The sequence as it stood when the export began: the window goes on
    // while the pages are made, and its cards and notes may change meanwhile.
    auto job = std::make_shared<ContactSheetJob>();
    job->items = _contact_items(w.cards);
    job->names =
        contact_sheet_page_names(choice.prefix, choice.mode, int(job->items.size()), per_page);
    job->folder = QDir(choice.folder);
    job->list_mode = list_mode;
    job->per_page = per_page;
    job->options = {choice.cols,          choice.thumb,
                    choice.labels,        choice.notes,
                    choice.index,         CONTACT_PAD,
                    contact_sheet_font(), contact_sheet_bold_font(),
                    CONTACT_NOTE_LIMIT,   0};

    // `job` is captured by shared_ptr, so its data lives as long as any worker or callback holds
    // it.
    auto* pipeline = new ContactSheetPipeline(
        int(job->names.size()),
        [job](int page, QThreadPool* pool, const std::atomic_bool& cancelled) {
            ContactSheetOptions options = job->options;
            // For example, page 2 at 10 per page starts at item 20; mid() gives the last page only
            // the items left.
            options.global_offset = page * job->per_page;
            return make_contact_page(job->items.mid(options.global_offset, job->per_page), options,
                                     job->list_mode, pool, cancelled);
        },
        [&w, job](int page, const ContactSheetPage& made) {
            // Runs on the GUI thread, in page order.
            return commit_page(w, *job, page, made);
        },
        &w);
    // The window's cancel flag doubles as the pipeline's stop request.
    pipeline->set_stop_requested([&w] { return w._cancelled; });
    // Runs once all commits are done, so job->failed is final when the status is built.
    QObject::connect(pipeline, &ContactSheetPipeline::finished, &w, [&w, job](bool stopped) {
        w._stop_progress();
        w.show_status(stopped ? QStringLiteral("Export cancelled")
                              : contact_sheet_status(int(job->items.size()), int(job->names.size()),
                                                     job->failed));
    });
    // The bar's maximum is the page count; it shows 1 while the first page is made.
    w._start_progress(int(job->names.size()));
    w.progress_bar->setValue(1);
    pipeline->start();
}

ContactSheetPipeline* ExportManager::_contact_export_in_progress()
{
    // Only direct children of the window are searched; pipelines that have finished but remain
    // children are skipped by is_running().
    const QList<ContactSheetPipeline*> pipelines =
        self().findChildren<ContactSheetPipeline*>(QString(), Qt::FindDirectChildrenOnly);
    const auto running =
        std::find_if(pipelines.cbegin(), pipelines.cend(),
                     [](const ContactSheetPipeline* p) { return p->is_running(); });
    return running == pipelines.cend() ? nullptr : *running;
}
