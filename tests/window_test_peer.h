#pragma once

#include <QAction>
#include <QMenu>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

#include "contact_sheet.h"
#include "quillary.h"

// The window's inner workings that tests and the benchmark reach; the window
// and its assembly and export parts declare it a friend.
class QuillaryTestPeer
{
public:
    static void import_chosen_files(Quillary& window, const QStringList& chosen)
    {
        window._import_chosen_files(chosen);
    }
    static QString find_summary_file(const QStringList& images, const QStringList& candidates)
    {
        return Quillary::_find_summary_file(images, candidates);
    }
    static bool is_stash_focused(const Quillary& window) { return window._is_stash_focused(); }
    static QTimer* memory_timer(const Quillary& window) { return window._memory_timer; }
    static void release_free_memory(Quillary& window) { window._release_free_memory(); }
    static void set_sidebar_visible(Quillary& window, bool visible)
    {
        window._set_sidebar_visible(visible);
    }
    static void set_gap(Quillary& window, int gap) { window._set_gap(gap); }
    static void set_undo_limit(Quillary& window, int limit) { window._set_undo_limit(limit); }
    // The texts of the settings pop-up's plain entries, top to bottom.
    static QStringList settings_menu_entries(Quillary& window)
    {
        std::unique_ptr<QMenu> menu(window._build_settings_menu());
        QStringList texts;
        for (const QAction* action : menu->actions()) {
            if (!action->isSeparator() && !action->text().isEmpty())
                texts.append(action->text());
        }
        return texts;
    }
    static ContactSheetPipeline* contact_export_in_progress(Quillary& window)
    {
        return window._contact_export_in_progress();
    }
};
