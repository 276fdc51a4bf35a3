#pragma once

// The export part of the main window: the image export, the summary import
// and the contact-sheet export. The rules they are built on live in
// export_rules.h and contact_sheet.h.

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

#include "contact_sheet.h"
#include "export_rules.h"

class QPushButton;

// --- the export part of the main window ---------------------------------------

class Quillary;
class ThumbnailCard;

class ExportManager
{
public:
    // Reads a summary file and puts its notes and colour tags on the cards
    // whose file names match its entries. Not undoable; clears nothing.
    void import_notes_from_summary(const QString& summary_file_path);

    // The whole image export: preview dialog, copies, summary and mapping files.
    void _export_images();
    // The whole contact-sheet export: the dialog, then the pages, made on
    // worker threads and written one after another while the window goes on.
    // Does nothing while an earlier one is still being written.
    void _export_contact_sheet();

    // One page of the contact sheet for `chunk`; null when the export was
    // cancelled or the page is too large to allocate.
    QImage _render_grid_sheet(const QList<ThumbnailCard*>& chunk, int cols, int thumb_sz,
                              bool show_lbl, bool show_note, bool show_index, int pad,
                              const QFont& font, int char_limit, int global_offset = 0);
    QImage _render_list_sheet(const QList<ThumbnailCard*>& chunk, int thumb_sz, bool show_lbl,
                              bool show_note, bool show_index, int pad, const QFont& font,
                              const QFont& font_bold, int char_limit, int global_offset = 0);

protected:
    ExportManager() = default;
    ~ExportManager() = default;

    // The toolbar's export menu, shown below `button`; not shown without one.
    // The window's slot of the same name passes the button that was clicked.
    void _show_export_menu_under(QPushButton* button);

private:
    friend class QuillaryTestPeer;

    // The contact-sheet export still writing its pages, or null.
    ContactSheetPipeline* _contact_export_in_progress();

    Quillary& self();
    // Applies parsed entries to the cards; returns (notes, colours) applied.
    std::pair<int, int> _apply_summary(const SummaryData& data);
    // Copies every card; fills the entries; false when cancelled.
    bool _copy_all(const QString& folder, const QStringList& sources, const QStringList& names,
                   ExportOutcome& outcome, QList<SummaryEntry>& summary,
                   QList<MappingEntry>& mapping);
    // Path and note of each card, as the renderers take them.
    QList<ContactSheetItem> _contact_items(const QList<ThumbnailCard*>& chunk);
    ContactSheetCancelled _contact_cancelled();
};
