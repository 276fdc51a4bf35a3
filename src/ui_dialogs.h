#pragma once

// The program's dialogs: the export preview with its folder row, the contact
// sheet dialog, the About dialog and the lightbox.

#include <QDialog>
#include <QList>
#include <QString>

class QLabel;
class QScrollArea;

// --- folder row and image export preview -------------------------------------



// --- contact sheets ----------------------------------------------------------



// --- About -------------------------------------------------------------------

// The About dialog: the program's name, version and purpose, the reference of
// its keyboard and mouse shortcuts, the licence and the home address. It
// changes nothing in the program; the main window shows one at a time.
class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    // One row of the shortcut reference: the keys and what they do.
    struct ShortcutRow
    {
        QString keys;
        QString description;
    };
    struct ShortcutSection
    {
        QString title;
        QList<ShortcutRow> rows;
    };

    static const QString VERSION;        // from the build's project version
    static const QString HOMEPAGE_URL;   // from the build's project home address
    static constexpr int MIN_WIDTH = 440;
    static constexpr int MAX_WIDTH = 500;
    static constexpr int SHORTCUT_LIST_HEIGHT = 280;
    static constexpr int ICON_SIZE = 64;

    // The icon is the program's "icon.png" resource.
    explicit AboutDialog(QWidget* parent = nullptr);
    // The icon is read from icon_path; a file that is missing or does not load
    // as an image leaves the icon row empty.
    explicit AboutDialog(const QString& icon_path, QWidget* parent = nullptr);

    // The shortcut reference, in display order.
    static const QList<ShortcutSection>& shortcut_sections();
    // The footer's rich text: the licence line and the link to HOMEPAGE_URL.
    static QString footer_html();

    QLabel* icon_label = nullptr;
    QLabel* title_label = nullptr;
    QLabel* description_label = nullptr;
    QScrollArea* shortcut_scroll = nullptr;
    QLabel* footer_label = nullptr;

private:
    QWidget* _build_shortcut_panel();
};



// --- lightbox ----------------------------------------------------------------


