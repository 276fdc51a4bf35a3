#pragma once

// The window-construction part of the main window: builds the toolbar, the
// colour sidebar, the canvas and the workspace once, at start-up, and stores
// every widget it makes in a field of the main window. It also owns the
// settings pop-up of the toolbar's settings button and the settings reset.

#include <QLabel>
#include <QPushButton>
#include <QString>

class QHBoxLayout;
class QMenu;
class QVBoxLayout;
class QWidget;
class FileDropScrollArea;
class Quillary;

class ToolbarMixin
{
public:
    void _build_ui();
    QHBoxLayout* _build_toolbar();
    FileDropScrollArea* _build_canvas();
    // After the user confirms: every setting back to its default, notes and
    // colour tags discarded, the undo history cleared, the file written at once.
    void _reset_settings();

protected:
    ToolbarMixin() = default;
    ~ToolbarMixin() = default;

    // Where the window is too narrow for the toolbar with every word, the
    // worded buttons show their symbols alone, so every control stays reachable.
    void _fit_toolbar_to_width();

    // Opens the settings pop-up below `anchor` (the settings button) and
    // returns when it closes; without an anchor nothing is shown. Every
    // control takes effect at once and requests a debounced save. The
    // window's slot `_show_settings_menu` passes the button that was clicked.
    void _show_settings_menu_under(QWidget* anchor);

private:
    friend class QuillaryTestPeer;

    // The line below the workspace: status messages, or the progress of a
    // long operation with its Cancel button.
    QHBoxLayout* _build_status_line();
    // What the pop-up's gap and undo-limit controls do with a new value.
    void _set_gap(int gap);
    void _set_undo_limit(int limit);

    Quillary& self();
    // With a compact text, a button that shows it alone in a narrow window.
    QPushButton* _toolbar_button(const QString& text, const QString& tool_tip, const QString& sheet,
                                 const QString& compact_text = QString());
    // The pop-up, built anew with the current values; owned by the main window.
    QMenu* _build_settings_menu();
    QWidget* _build_numeric_panel(QWidget* parent);
    QWidget* _build_toggle_panel(QWidget* parent);
    void _discard_notes_and_colors();
};

// A one-line label that shows its text whole when it fits and elided with "…"
// when the toolbar is too narrow for it, the whole text then in its tool tip.
// text() is always the whole text.
class ElidingLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidingLabel(QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;
    // The text as drawn at the current width.
    QString shown_text() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

// A toolbar button whose text is a symbol and a word ("＋ Import"). Where the
// toolbar lacks room for every word it is drawn with its symbol alone; its
// text(), sheet and tool tip stay whole.
class ToolbarButton : public QPushButton
{
    Q_OBJECT

public:
    ToolbarButton(const QString& text, const QString& compact_text, QWidget* parent = nullptr);

    void set_compact(bool compact);
    // True while it is drawn with its symbol alone.
    bool is_compact() const;
    QString shown_text() const;
    // Its size with the whole text.
    QSize full_size_hint() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString _compact_text;
    bool _compact = false;
};
