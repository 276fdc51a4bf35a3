/*
 * Builds the fixed-width colour column: a button for each palette entry, a custom-colour button
 * with a picker button under it, and a clear button, stacked from the top with separators between
 * the groups. Each colour button passes a left click to the main window as "apply to selection"
 * and a right click as "select by colour". The colour is read when the click happens, so the
 * custom button always acts on the current custom colour. That colour lives in
 * _current_custom_color. The picker writes it to the settings store, the store's changes to that
 * key are read back, and each change restyles the custom button.
 */
#include "ui_sidebar.h"

#include <QColor>
#include <QColorDialog>
#include <QFrame>
#include <QPushButton>
#include <QString>
#include <QVBoxLayout>

#include "quillary.h"
#include "settings_manager.h"
#include "ui_styles.h"

namespace {

// With the layout's 5px side margins this leaves 40px for the 32px buttons.
constexpr int SIDEBAR_WIDTH = 50;
constexpr int COLOR_BUTTON_SIZE = 32;
const QString COLOR_ACTIONS_TIP = QStringLiteral(
    "Left click — apply to selected\nRight click — select all cards with this color\n"
    "Shift+right click — add to current selection");

constexpr int PICKER_BUTTON_HEIGHT = 20;
constexpr int SHEET_BORDER = 1;  // the icon and clear sheets' border, each side

// The theme's button sheets carry a minimum height, which Qt turns into the
// button's minimum size, border included, every time it polishes the button;
// it would outgrow the fixed size the button has here. The rule added states
// the fixed height instead.
QString with_fixed_height(const QString& sheet, int height)
{
    // For the picker button: 20 - 2*1 = 18px min-height, plus a 1px border on each side, gives the
    // fixed 20px. It is appended last so it overrides the theme's own min-height when the
    // selectors weigh the same.
    return sheet
        + QStringLiteral("\nQPushButton { min-height: %1px; }").arg(height - 2 * SHEET_BORDER);
}

QFrame* make_separator()
{
    // Created without a parent; the layout it is added to reparents it into the sidebar.
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setStyleSheet(STYLE_SEPARATOR);
    return line;
}

QString color_button_sheet(const QString& color, const QString& border)
{
    // The two-argument arg fills %1 and %2 in one pass, so text inside the colour can't be taken
    // for a placeholder.
    return QStringLiteral("QPushButton{background-color:%1;border:%2;border-radius:4px;}")
        .arg(color, border);
}

}  // namespace

ColorSidebar::ColorSidebar(Quillary* main_window, const QString& initial_color, QWidget* parent)
    : QWidget(parent), main_window(main_window), _current_custom_color(initial_color)
{
    // _setup_ui ends by styling the custom button from _current_custom_color, so that member is
    // initialised first.
    _setup_ui();
    // The custom colour follows the store (a reset brings back the default).
    if (main_window && main_window->settings_manager) {
        SettingsManager* settings = main_window->settings_manager;
        // The connection is tied to this sidebar and ends with it. Keys other than the custom
        // colour are ignored.
        connect(settings, &SettingsManager::changed, this, [this, settings](const QString& key) {
            if (key != setting::custom_color.name)
                return;
            _current_custom_color = settings->value(setting::custom_color);
            _update_custom_color_btn_style();
        });
    }
}

QPushButton* ColorSidebar::_make_color_button()
{
    auto* button = new QPushButton(this);
    button->setFixedSize(COLOR_BUTTON_SIZE, COLOR_BUTTON_SIZE);
    button->setCursor(Qt::PointingHandCursor);
    // A right click then emits customContextMenuRequested instead of opening a menu, and
    // _connect_color_actions wires that signal.
    button->setContextMenuPolicy(Qt::CustomContextMenu);
    return button;
}

template <typename ColorOf>
void ColorSidebar::_connect_color_actions(QPushButton* button, ColorOf color_of)
{
    // color_of runs on every click rather than once at wiring, so a changed custom colour takes
    // effect without rewiring.
    connect(button, &QPushButton::clicked, this,
            [this, color_of] { main_window->_apply_color_to_selection(color_of()); });
    connect(button, &QPushButton::customContextMenuRequested, this,
            [this, color_of] { main_window->_select_by_color(color_of()); });
}

void ColorSidebar::_setup_ui()
{
    setFixedWidth(SIDEBAR_WIDTH);
    // Without this attribute a plain QWidget subclass does not paint its style-sheet background.
    setAttribute(Qt::WA_StyledBackground);
    // Scoped to the sidebar: without a selector the sheet would reach the
    // colour dialog and the tool tips the sidebar parents.
    setStyleSheet(QStringLiteral("ColorSidebar{background:#141414;border-right:1px solid %1;}")
                      .arg(BORDER_DEFAULT));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 10, 5, 10);
    layout->setSpacing(8);
    layout->setAlignment(Qt::AlignTop);

    // palette_names is indexed in step with palette, so it must be at least as long.
    for (int i = 0; i < palette.size(); ++i) {
        const QString color = palette.at(i);
        auto* button = _make_color_button();
        button->setToolTip(palette_names.at(i) + QLatin1Char('\n') + COLOR_ACTIONS_TIP);
        button->setStyleSheet(color_button_sheet(color, QStringLiteral("1px solid #444"))
                              + QStringLiteral("QPushButton:hover{border:1px solid white;}"));
        // The colour is captured by value, so each button keeps its own entry.
        _connect_color_actions(button, [color] { return color; });
        palette_buttons.append(button);
        layout->addWidget(button);
    }
    layout->addWidget(make_separator());

    // Zero spacing puts the picker directly under the custom colour button, so the pair reads as
    // one control.
    auto* custom_group = new QVBoxLayout;
    custom_group->setContentsMargins(0, 0, 0, 0);
    custom_group->setSpacing(0);
    custom_color_btn = _make_color_button();
    _connect_color_actions(custom_color_btn, [this] { return _current_custom_color; });
    custom_group->addWidget(custom_color_btn);

    open_picker_btn = new QPushButton(QStringLiteral("🎨"), this);
    open_picker_btn->setFixedSize(COLOR_BUTTON_SIZE, PICKER_BUTTON_HEIGHT);
    open_picker_btn->setCursor(Qt::PointingHandCursor);
    open_picker_btn->setToolTip(QStringLiteral("Open color picker to set the custom color"));
    open_picker_btn->setStyleSheet(with_fixed_height(STYLE_SIDEBAR_ICON, PICKER_BUTTON_HEIGHT));
    connect(open_picker_btn, &QPushButton::clicked, this, &ColorSidebar::_open_color_dialog);
    custom_group->addWidget(open_picker_btn);
    layout->addLayout(custom_group);
    layout->addWidget(make_separator());

    clear_btn = new QPushButton(QStringLiteral("∅"), this);
    clear_btn->setFixedSize(COLOR_BUTTON_SIZE, COLOR_BUTTON_SIZE);
    clear_btn->setCursor(Qt::PointingHandCursor);
    clear_btn->setToolTip(QStringLiteral("Clear color tags from selected\nC"));
    clear_btn->setStyleSheet(with_fixed_height(STYLE_SIDEBAR_CLEAR, COLOR_BUTTON_SIZE));
    connect(clear_btn, &QPushButton::clicked, this,
            [this] { main_window->_clear_selected_colors(); });
    layout->addWidget(clear_btn);

    // Called here because custom_color_btn exists only from this point.
    _update_custom_color_btn_style();
}

void ColorSidebar::_update_custom_color_btn_style()
{
    // An empty custom colour is shown as white, the same start colour the picker uses.
    const QString shown =
        _current_custom_color.isEmpty() ? QStringLiteral("#ffffff") : _current_custom_color;
    custom_color_btn->setToolTip(QStringLiteral("Custom color: %1\n").arg(shown)
                                 + COLOR_ACTIONS_TIP);
    custom_color_btn->setStyleSheet(color_button_sheet(shown, QStringLiteral("2px solid #888"))
                                    + QStringLiteral("QPushButton:hover{border:2px solid white;}"));
}

void ColorSidebar::_open_color_dialog()
{
    const QColor start =
        _current_custom_color.isEmpty() ? QColor(Qt::white) : QColor(_current_custom_color);
    const QColor chosen =
        QColorDialog::getColor(start, this, QStringLiteral("Select Custom Color"));
    // A cancelled dialog returns an invalid colour, and nothing changes.
    if (!chosen.isValid())
        return;
    // Stored as lowercase #rrggbb, so the same pick always yields the same tag text.
    _current_custom_color = chosen.name(QColor::HexRgb).toLower();
    main_window->settings_manager->set(setting::custom_color, _current_custom_color);
    main_window->settings_manager->request_save();
    _update_custom_color_btn_style();
}
