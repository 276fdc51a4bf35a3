// The export part of the main window: the export menu, the image export and
// the summary import. The file formats and the copy rules it applies live in
// export_rules.h.

#include "export_manager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>

#include <any>
#include <memory>
#include <optional>
#include <vector>

#include "quillary.h"
#include "settings_manager.h"
#include "ui_cards.h"
#include "ui_dialogs.h"
#include "ui_styles.h"
#include "utils_workers.h"

namespace {

// Above this many cards the summary import shows the progress display.
constexpr int SUMMARY_PROGRESS_MIN_CARDS = 21;

// Names a source the export skips because it cannot be read (now).
void report_skipped(const QString& source, const QString& read_path)
{
    const QString reason = QFileInfo::exists(read_path)
        ? QStringLiteral("not a readable image")
        : QStringLiteral("the file no longer exists");
    print_console_line(QStringLiteral("Skipped %1: %2").arg(QFileInfo(source).fileName(), reason));
}

// What the work ahead of the export found out about one image.
struct ImageCheck
{
    std::optional<FileStamp> stamp;  // of the file read, taken before it was read
    bool readable = false;
    std::shared_ptr<StagedCopy> copy;  // made when readable and a copy is due
    QString error;                     // why the copy could not be made
};

// A file found changed when its image is committed is checked and copied
// again, at most this often; one rewritten all the time is then exported as
// it was last read.
constexpr int MAX_RECHECKS = 2;

// One image export after the preview: what each card reads and writes, and
// the commit of each image in sequence order, which is where everything the
// user sees happens (copies under their names, console lines, entries).
class ImageExportRun
{
public:
    ImageExportRun(Quillary& window, const QString& folder, const QStringList& sources,
                   const QStringList& names, ExportOutcome& outcome, QList<SummaryEntry>& summary,
                   QList<MappingEntry>& mapping)
        : _w(window),
          _folder(folder),
          _sources(sources),
          _names(names),
          _outcome(outcome),
          _summary(summary),
          _mapping(mapping)
    {
        const QDir target(folder);
        for (const QString& name : names)
            _destinations.append(target.filePath(name));
        _plan = plan_copies(sources, _destinations);
        _rechecks.fill(0, sources.size());
    }

    // Keeps aside, off the GUI thread, the sources that an earlier copy would
    // replace. False when cancelled.
    bool keep_sources_aside();
    // Checks and copies every image, a few ahead of the one committed. False when cancelled.
    bool copy_images();

private:
    // The file the copy of card i reads: its source, or the content kept aside.
    QString read_path(int i) const;
    // The reason the copy of card i must not be made; empty when it may.
    QString refusal(int i) const;
    ImageCheck check(int i, const std::atomic_bool& cancelled) const;
    OrderedWork::Step commit(int i, const ImageCheck& check);
    // The copy of card i under its new name, or the console line why not.
    void put_in_place(int i, const ImageCheck& check);
    void record(int i);
    bool stop_on_cancel(OrderedWork& work);

    Quillary& _w;
    const QString _folder;
    const QStringList _sources;
    const QStringList _names;
    QStringList _destinations;
    CopyPlan _plan;
    // Per kept source: its content, null where keeping it failed.
    std::vector<std::shared_ptr<StagedCopy>> _kept;
    QHash<int, QString> _blocked;  // card -> why its copy would lose a source
    QList<int> _rechecks;
    ExportOutcome& _outcome;
    QList<SummaryEntry>& _summary;
    QList<MappingEntry>& _mapping;
};

// A list file of an export (the summary, the mapping) and where its outcome goes.
struct ListFile
{
    QString name;
    QByteArray bytes;
    QString error_line;  // "%1" is the reason
    bool* written;
};

// Writes the list files on a worker while the window goes on: each is synced
// to the disk, which the copies just made keep busy for a while.
void write_list_files(const QString& folder, const QList<ListFile>& files)
{
    struct Written
    {
        bool ok = false;
        QString error;
    };
    OrderedWork work(
        int(files.size()),
        [&files, folder](int i, const std::atomic_bool&) {
            Written written;
            const ListFile& file = files.at(i);
            written.ok = write_export_file(folder, file.name, file.bytes, &written.error);
            return std::any(written);
        },
        [&files](int i, std::any& result) {
            const auto& written = std::any_cast<const Written&>(result);
            *files.at(i).written = written.ok;
            if (!written.ok)
                print_console_line(files.at(i).error_line.arg(written.error));
            return OrderedWork::Step::next;
        },
        {}, 1);
    work.run();
}

bool ImageExportRun::stop_on_cancel(OrderedWork& work)
{
    // The flag is read before each item as well; the button also calls off
    // the work ahead at once.
    QObject::connect(_w.cancel_btn, &QPushButton::clicked, &work,
                     [&work] { work.stop_after_current(); });
    return work.run();
}

bool ImageExportRun::keep_sources_aside()
{
    const QStringList kept_sources = _plan.kept_sources;
    const QString folder = _folder;
    _kept.resize(size_t(kept_sources.size()));
    OrderedWork work(
        int(kept_sources.size()),
        [kept_sources, folder](int i, const std::atomic_bool&) {
            ImageCheck kept;
            kept.copy = keep_aside(kept_sources.at(i), folder, &kept.error);
            return std::any(kept);
        },
        [this, kept_sources](int i, std::any& result) {
            const auto& kept = std::any_cast<const ImageCheck&>(result);
            _kept[size_t(i)] = kept.copy;
            if (!kept.copy) {
                for (int writer : _plan.replaced_by.at(i))
                    _blocked.insert(
                        writer,
                        QStringLiteral("it would replace %1, which could not be kept aside: %2")
                            .arg(kept_sources.at(i), kept.error));
            }
            return OrderedWork::Step::next;
        },
        [this](int) { return !_w._cancelled; });
    return stop_on_cancel(work);
}

QString ImageExportRun::read_path(int i) const
{
    const int kept_index = _plan.kept_index.at(i);
    const StagedCopy* kept = kept_index >= 0 ? _kept.at(size_t(kept_index)).get() : nullptr;
    // Without a kept copy the source is intact: its replacing copies were blocked.
    return kept ? kept->path() : _sources.at(i);
}

QString ImageExportRun::refusal(int i) const
{
    if (!is_plain_file_name(_names.at(i)))
        return QStringLiteral("%1 is not a plain file name").arg(_names.at(i));
    return _blocked.value(i);
}

// Runs on a pool thread: reads only what was settled before the work began.
ImageCheck ImageExportRun::check(int i, const std::atomic_bool& cancelled) const
{
    ImageCheck check;
    const QString path = read_path(i);
    check.stamp = file_stamp(path);
    check.readable = image_is_readable(path, 3, &cancelled);
    const bool copy_due = refusal(i).isEmpty() && !_plan.in_place.at(i);
    if (check.readable && copy_due && !cancelled.load())
        check.copy = StagedCopy::make(path, _folder, &check.error);
    return check;
}

bool ImageExportRun::copy_images()
{
    OrderedWork work(
        int(_sources.size()),
        [this](int i, const std::atomic_bool& cancelled) { return std::any(check(i, cancelled)); },
        [this](int i, std::any& result) {
            return commit(i, std::any_cast<const ImageCheck&>(result));
        },
        [this](int) { return !_w._cancelled; });
    return stop_on_cancel(work);
}

OrderedWork::Step ImageExportRun::commit(int i, const ImageCheck& check)
{
    // Checked ahead of its turn: a file written since is checked again, as
    // a check at its turn would have found it.
    if (file_stamp(read_path(i)) != check.stamp && _rechecks[i] < MAX_RECHECKS) {
        ++_rechecks[i];
        return OrderedWork::Step::again;
    }
    put_in_place(i, check);
    _w.progress_bar->setValue(i + 1);
    return OrderedWork::Step::next;
}

void ImageExportRun::put_in_place(int i, const ImageCheck& check)
{
    const QString& source = _sources.at(i);
    if (!check.readable) {
        // The skip keeps its gap in the numbering; the user is told which.
        report_skipped(source, read_path(i));
        ++_outcome.skipped;
        return;
    }
    QString error = refusal(i);
    bool copied = false;
    if (error.isEmpty()) {
        if (_plan.in_place.at(i))
            copied = true;  // the new name is the source itself
        else if (check.copy)
            copied = check.copy->put_in_place(_destinations.at(i), &error);
        else
            error = check.error;
    }
    if (!copied) {
        print_console_line(QStringLiteral("Error exporting %1: %2").arg(source, error));
        ++_outcome.failed_copies;
        return;
    }
    record(i);
}

// The mapping entry and, with a note or colour tag, the summary entry of a copied image.
void ImageExportRun::record(int i)
{
    const QString& source = _sources.at(i);
    _mapping.append({_names.at(i), QFileInfo(source).fileName()});
    const QString note = _w.custom_notes.value(source).trimmed();
    const QString color = _w.temp_colors.value(source);
    if (note.isEmpty() && color.isEmpty())
        return;
    _summary.append({_names.at(i), note, color});
    if (!summary_keeps_note(note, color)) {
        print_console_line(QStringLiteral("Note of %1 will not come back as typed when the summary "
                                          "file is imported")
                               .arg(QFileInfo(source).fileName()));
        ++_outcome.altered_notes;
    }
}

}  // namespace

Quillary& ExportManager::self()
{
    return static_cast<Quillary&>(*this);
}

// --- summary import ------------------------------------------------------------

void ExportManager::import_notes_from_summary(const QString& summary_file_path)
{
    Quillary& w = self();
    if (w._refuse_while_busy())
        return;
    if (!QFileInfo::exists(summary_file_path)) {
        w.show_status(QStringLiteral("File not found!"));
        return;
    }
    const SummaryText read = read_summary_text(summary_file_path);
    if (!read.ok) {
        print_console_line(QStringLiteral("Import Error: %1").arg(read.error));
        w.show_status(QStringLiteral("Import failed"));
        return;
    }
    if (!has_summary_header(read.text))
        return;

    const auto [notes, colors] = _apply_summary(parse_summary(read.text));
    if (notes == 0 && colors == 0) {
        w.show_status(QStringLiteral("No matching images found"));
        return;
    }
    w.show_status(QStringLiteral("Imported: %1 notes, %2 colors").arg(notes).arg(colors));
    w._rebuild_flow_completely();
}

std::pair<int, int> ExportManager::_apply_summary(const SummaryData& data)
{
    Quillary& w = self();
    // The sequence as it stood when the import began; input handled while the
    // progress display lets events through may remove cards meanwhile.
    QList<QPointer<ThumbnailCard>> cards;
    cards.reserve(w.cards.size());
    for (ThumbnailCard* card : std::as_const(w.cards))
        cards.append(card);

    const bool show_progress = cards.size() >= SUMMARY_PROGRESS_MIN_CARDS;
    if (show_progress)
        w._start_progress(int(cards.size()));

    int notes = 0;
    int colors = 0;
    for (int i = 0; i < cards.size(); ++i) {
        if (ThumbnailCard* card = cards.at(i)) {
            const QString name = QFileInfo(card->path).fileName();
            const auto note = data.notes.constFind(name);
            if (note != data.notes.cend()) {
                // The card, following the board, applies its note limits and
                // reports the limited text back, which the board then keeps.
                w.board->set_note(card->path, *note);
                ++notes;
            }
            const auto color = data.colors.constFind(name);
            if (color != data.colors.cend()) {
                w.board->set_tag(card->path, *color);
                ++colors;
            }
        }
        if (show_progress) {
            w.progress_bar->setValue(i + 1);
            QCoreApplication::processEvents();
        }
    }
    if (show_progress)
        w._stop_progress();
    return {notes, colors};
}

// --- export menu ---------------------------------------------------------------

void ExportManager::_show_export_menu_under(QPushButton* button)
{
    Quillary& w = self();
    if (!button)
        return;
    QMenu menu(&w);
    menu.setStyleSheet(MENU_STYLE);
    menu.addAction(QStringLiteral("🖼 Export images…"), &w, [this] { _export_images(); });
    menu.addAction(QStringLiteral("📄 Export contact sheet…"), &w,
                   [this] { _export_contact_sheet(); });
    menu.addSeparator();
    menu.addAction(QStringLiteral("📂 Open last export folder"), &w,
                   [&w] { w._open_folder(w.last_export_dir); });
    menu.exec(button->mapToGlobal(QPoint(0, button->height())));
}

// --- image export --------------------------------------------------------------

void ExportManager::_export_images()
{
    Quillary& w = self();
    if (w.cards.isEmpty() || w._refuse_while_busy())
        return;

    const bool mapping_default = w.settings_manager->value(setting::export_mapping_enabled);
    QPointer<ExportPreviewDialog> dialog = new ExportPreviewDialog(
        w.cards, &w, w.saved_export_prefix, mapping_default, w.last_export_dir);
    const int result = dialog->exec();
    if (!dialog)
        return;
    const QString prefix = dialog->get_prefix();
    const QString folder = dialog->get_folder();
    const bool mapping = dialog->get_mapping_enabled();
    delete dialog;
    if (result != QDialog::Accepted)
        return;

    w.saved_export_prefix = prefix;
    w.settings_manager->set(setting::export_mapping_enabled, mapping);
    w._save_settings();
    if (folder.isEmpty())
        return;
    w._save_last_dir(folder);

    const QStringList sources = w._card_paths();
    const QStringList names = export_file_names(prefix, sources);
    w._start_progress(int(sources.size()));
    QCoreApplication::processEvents();

    ExportOutcome outcome;
    outcome.images = int(sources.size());
    outcome.mapping_wanted = mapping;
    QList<SummaryEntry> summary;
    QList<MappingEntry> mapping_entries;
    if (!_copy_all(folder, sources, names, outcome, summary, mapping_entries)) {
        w._stop_progress();
        w.show_status(QStringLiteral("Export cancelled"));
        return;
    }

    outcome.summary_wanted = !summary.isEmpty();
    QList<ListFile> lists;
    if (outcome.summary_wanted)
        lists.append({summary_file_name(prefix), summary_bytes(summary),
                      QStringLiteral("Error creating summary file: %1"), &outcome.summary_written});
    if (mapping)
        lists.append({mapping_file_name(prefix), mapping_bytes(mapping_entries),
                      QStringLiteral("Error creating mapping file: %1"), &outcome.mapping_written});
    write_list_files(folder, lists);
    w._stop_progress();
    w.show_status(export_status_message(outcome));
}

bool ExportManager::_copy_all(const QString& folder, const QStringList& sources,
                              const QStringList& names, ExportOutcome& outcome,
                              QList<SummaryEntry>& summary, QList<MappingEntry>& mapping)
{
    ImageExportRun run(self(), folder, sources, names, outcome, summary, mapping);
    return run.keep_sources_aside() && run.copy_images();
}
