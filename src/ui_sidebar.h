#pragma once

// The colour column at the left of the window: ten palette colours, a custom
// colour and a clear button. A left click tags the selected cards, a right
// click selects the cards of that colour; the main window does the work.

#include <QString>
#include <QStringList>
#include <QWidget>

class QPushButton;
class Quillary;

class ColorSidebar : public QWidget
{
    Q_OBJECT

public:
    explicit ColorSidebar(Quillary* main_window,
                          const QString& initial_color = QStringLiteral("#ffffff"),
                          QWidget* parent = nullptr);

    void _update_custom_color_btn_style();
    void _open_color_dialog();

    Quillary* main_window;
    QString _current_custom_color;
    // Exact texts: tags compare as texts, so the letter case is part of the colour.
    const QStringList palette{QStringLiteral("#ff0000"), QStringLiteral("#00ff33"),
                              QStringLiteral("#2979FF"), QStringLiteral("#FFFF00"),
                              QStringLiteral("#f032e6"), QStringLiteral("#FF9100"),
                              QStringLiteral("#00ffff"), QStringLiteral("#996600"),
                              QStringLiteral("#999999"), QStringLiteral("#FFFFFF")};
    const QStringList palette_names{QStringLiteral("Red"),     QStringLiteral("Green"),
                                    QStringLiteral("Blue"),    QStringLiteral("Yellow"),
                                    QStringLiteral("Magenta"), QStringLiteral("Orange"),
                                    QStringLiteral("Cyan"),    QStringLiteral("Brown"),
                                    QStringLiteral("Grey"),    QStringLiteral("White")};
    QList<QPushButton*> palette_buttons;
    QPushButton* custom_color_btn = nullptr;
    QPushButton* open_picker_btn = nullptr;
    QPushButton* clear_btn = nullptr;

private:
    void _setup_ui();
    QPushButton* _make_color_button();
    // Wires left click (apply) and right click (select by colour) to the
    // colour that `color_of` returns at the moment of the click.
    template <typename ColorOf> void _connect_color_actions(QPushButton* button, ColorOf color_of);
};
