// The export part of the main window: the export menu, the image export and
// the summary import. The file formats and the copy rules it applies live in
// export_manager_rules.cpp.

#include "export_manager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTemporaryFile>

#include <cstdio>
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

void print_console(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Names a source the export skips because it cannot be read (now).
void report_skipped(const QString& source, const QString& read_path)
{
    const QString reason = QFileInfo::exists(read_path) ? QStringLiteral("not a readable image")
                                                        : QStringLiteral("the file no longer exists");
    print_console(QStringLiteral("Skipped %1: %2").arg(QFileInfo(source).fileName(), reason));
}

// The source contents kept aside before the copies, and the copies that must
// not run because the content they would replace could not be kept.
struct KeptSources
{
    std::vector<std::unique_ptr<QTemporaryFile>> files;   // null where keeping failed
    QHash<int, QString> blocked;                          // card -> reason
};

} // namespace

Quillary& ExportManager::self()
{
    return static_cast<Quillary&>(*this);
}

// --- summary import ------------------------------------------------------------

void ExportManager::import_notes_from_summary(const QString& summary_file_path)
{
    Quillary& w = self();
    if (!QFileInfo::exists(summary_file_path)) {
        w.show_status(QStringLiteral("File not found!"));
        return;
    }
    const SummaryText read = read_summary_text(summary_file_path);
    if (!read.ok) {
        print_console(QStringLiteral("Import Error: %1").arg(read.error));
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
    menu.addAction(QStringLiteral("📄 Export contact sheet…"), &w, [this] { _export_contact_sheet(); });
    menu.addSeparator();
    menu.addAction(QStringLiteral("📂 Open last export folder"), &w,
                   [&w] { w._open_folder(w.last_export_dir); });
    menu.exec(button->mapToGlobal(QPoint(0, button->height())));
}

// --- image export --------------------------------------------------------------

void ExportManager::_export_images()
{
    Quillary& w = self();
    if (w.cards.isEmpty())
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

    QString error;
    outcome.summary_wanted = !summary.isEmpty();
    if (outcome.summary_wanted) {
        outcome.summary_written =
            write_export_file(folder, summary_file_name(prefix), summary_bytes(summary), &error);
        if (!outcome.summary_written)
            print_console(QStringLiteral("Error creating summary file: %1").arg(error));
    }
    if (mapping) {
        outcome.mapping_written = write_export_file(folder, mapping_file_name(prefix),
                                                    mapping_bytes(mapping_entries), &error);
        if (!outcome.mapping_written)
            print_console(QStringLiteral("Error creating mapping file: %1").arg(error));
    }
    w._stop_progress();
    w.show_status(export_status_message(outcome));
}

bool ExportManager::_copy_all(const QString& folder, const QStringList& sources,
                              const QStringList& names, ExportOutcome& outcome,
                              QList<SummaryEntry>& summary, QList<MappingEntry>& mapping)
{
    Quillary& w = self();
    const QDir target(folder);
    QStringList destinations;
    destinations.reserve(names.size());
    for (const QString& name : names)
        destinations.append(target.filePath(name));
    const CopyPlan plan = plan_copies(sources, destinations);

    // Sources that an earlier copy would replace are kept aside first; the
    // temporary files go when this function returns, also on cancel.
    KeptSources kept;
    for (qsizetype i = 0; i < plan.kept_sources.size(); ++i) {
        if (w._cancelled)
            return false;
        QString error;
        kept.files.push_back(keep_aside(plan.kept_sources.at(i), folder, &error));
        if (!kept.files.back()) {
            for (int writer : plan.replaced_by.at(i))
                kept.blocked.insert(writer, QStringLiteral("it would replace %1, which could not be kept aside: %2")
                                                .arg(plan.kept_sources.at(i), error));
        }
        QCoreApplication::processEvents();
    }

    for (int i = 0; i < sources.size(); ++i) {
        if (w._cancelled)
            return false;
        w.progress_bar->setValue(i + 1);
        QCoreApplication::processEvents();

        const QString& source = sources.at(i);
        const int kept_index = plan.kept_index.at(i);
        const QTemporaryFile* kept_file = kept_index >= 0 ? kept.files.at(kept_index).get() : nullptr;
        // Without a kept copy the source is intact: its replacing copies were blocked.
        const QString read_path = kept_file ? kept_file->fileName() : source;
        if (load_image_safely(read_path).isNull()) {
            // The skip keeps its gap in the numbering; the user is told which.
            report_skipped(source, read_path);
            ++outcome.skipped;
            continue;
        }

        QString error;
        bool copied = false;
        if (!is_plain_file_name(names.at(i)))
            error = QStringLiteral("%1 is not a plain file name").arg(names.at(i));
        else if (kept.blocked.contains(i))
            error = kept.blocked.value(i);
        else if (plan.in_place.at(i))
            copied = true;   // the new name is the source itself
        else
            copied = copy_file_atomically(read_path, destinations.at(i), &error);
        if (!copied) {
            print_console(QStringLiteral("Error exporting %1: %2").arg(source, error));
            ++outcome.failed_copies;
            continue;
        }

        mapping.append({names.at(i), QFileInfo(source).fileName()});
        const QString note = w.custom_notes.value(source).trimmed();
        const QString color = w.temp_colors.value(source);
        if (note.isEmpty() && color.isEmpty())
            continue;
        summary.append({names.at(i), note, color});
        if (!summary_keeps_note(note, color)) {
            print_console(QStringLiteral("Note of %1 will not come back as typed when the summary "
                                         "file is imported")
                              .arg(QFileInfo(source).fileName()));
            ++outcome.altered_notes;
        }
    }
    return true;
}
