#pragma once

// The window-construction part of the main window: builds the toolbar, the
// colour sidebar, the canvas and the workspace once, at start-up, and stores
// every widget it makes in a field of the main window.

#include <QLabel>
#include <QString>

class QHBoxLayout;
class QPushButton;
class QVBoxLayout;
class FileDropScrollArea;
class Quillary;

class ToolbarMixin
{
public:
    void _build_ui();
    QHBoxLayout* _build_toolbar();
    FileDropScrollArea* _build_canvas();

protected:
    ToolbarMixin() = default;
    ~ToolbarMixin() = default;

private:
    Quillary& self();
    QPushButton* _toolbar_button(const QString& text, const QString& tool_tip,
                                 const QString& sheet);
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
