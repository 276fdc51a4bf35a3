#pragma once

// The window-construction part of the main window: builds the toolbar, the
// colour sidebar, the canvas and the workspace once, at start-up, and stores
// every widget it makes in a field of the main window.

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
