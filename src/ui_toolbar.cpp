#include "ui_toolbar.h"

#include <QComboBox>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTimer>
#include <QToolTip>
#include <QUndoStack>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <algorithm>
#include <functional>

#include "constants.h"
#include "quillary.h"
#include "settings_manager.h"
#include "ui_components.h"
#include "utils_workers.h"

namespace {

constexpr int SCROLL_REFRESH_MS = 30;
constexpr int DEFAULT_ZOOM_PCT = 100;

// The numeric panel of the settings pop-up: a caption, a slider and a spin
// box per row, the controls lined up in one column.
constexpr int SETTINGS_CAPTION_WIDTH = 100;
constexpr int SETTINGS_SLIDER_WIDTH = 100;
constexpr int SETTINGS_SPIN_WIDTH = 45;
constexpr int SETTINGS_CONTROL_OFFSET = SETTINGS_CAPTION_WIDTH + SETTINGS_SLIDER_WIDTH + 10;

// The progress bar has its full width where the toolbar has room and yields
// some of it where it has not: shown with the Cancel button in place of the
// status line, it must not widen the window.
constexpr int PROGRESS_BAR_WIDTH = 150;
constexpr int PROGRESS_BAR_MIN_WIDTH = 100;
constexpr int PROGRESS_BAR_HEIGHT = 16;
constexpr int STATUS_SPACING = 10;
// The status line keeps its height whether it shows a message or not, so the
// canvas does not move when one comes and goes.
constexpr int STATUS_LINE_HEIGHT = 22;
// Horizontal padding of a toolbar button drawn with its symbol alone, as the
// icon buttons have it.
constexpr int COMPACT_PADDING = 6;

class ToolbarProgressBar : public QProgressBar
{
public:
    using QProgressBar::QProgressBar;
    QSize sizeHint() const override { return {PROGRESS_BAR_WIDTH, PROGRESS_BAR_HEIGHT}; }
    QSize minimumSizeHint() const override { return {PROGRESS_BAR_MIN_WIDTH, PROGRESS_BAR_HEIGHT}; }
};

const QString RESET_ENTRY_TEXT = QStringLiteral(" ~  Reset all settings to defaults");
const QString NEW_BOARD_ENTRY_TEXT = QStringLiteral(" ✕  Start a new board…");
// The reset also discards every note and colour tag, which no undo brings back.
const QString RESET_QUESTION_TEXT = QStringLiteral(
    "Reset all settings to defaults?\n\nNote: This will also clear the undo/redo history.\n"
    "All notes and colour tags will be cleared too.\n"
    "Are you sure you want to continue?");

// A slider (or none) and a spin box that show the same setting.
struct NumericRow
{
    QLabel* caption = nullptr;
    QSlider* slider = nullptr;
    QSpinBox* spin = nullptr;
};

NumericRow add_numeric_row(QVBoxLayout* panel_layout, const QString& caption, int minimum,
                           int maximum, int value, bool with_slider)
{
    QWidget* panel = panel_layout->parentWidget();
    auto* row = new QHBoxLayout;
    NumericRow controls;
    controls.caption = new QLabel(caption, panel);
    controls.caption->setFixedWidth(SETTINGS_CAPTION_WIDTH);
    controls.caption->setStyleSheet(STYLE_ZOOM_LABEL);
    row->addWidget(controls.caption);

    if (with_slider) {
        controls.slider = new QSlider(Qt::Horizontal, panel);
        controls.slider->setRange(minimum, maximum);
        controls.slider->setValue(value);
        controls.slider->setFixedWidth(SETTINGS_SLIDER_WIDTH);
        row->addWidget(controls.slider);
    } else {
        row->addSpacing(SETTINGS_CONTROL_OFFSET - SETTINGS_CAPTION_WIDTH);
    }
    controls.spin = new QSpinBox(panel);
    controls.spin->setRange(minimum, maximum);
    controls.spin->setValue(value);
    controls.spin->setFixedWidth(SETTINGS_SPIN_WIDTH);
    controls.spin->setButtonSymbols(QAbstractSpinBox::PlusMinus);
    row->addWidget(controls.spin);
    row->addStretch(1);
    panel_layout->addLayout(row);
    return controls;
}

// The captions keep their common width unless a caption needs more in the
// font at hand (its frame included), so none is cut; the controls after them
// stay in one column.
void fit_captions(const QList<NumericRow>& rows)
{
    int width = SETTINGS_CAPTION_WIDTH;
    for (const NumericRow& row : rows) {
        row.caption->ensurePolished();
        width = std::max(width, row.caption->sizeHint().width());
    }
    for (const NumericRow& row : rows)
        row.caption->setFixedWidth(width);
}

// Both controls of a row follow a change of either, without echoing it back,
// then on_change applies the value.
void connect_numeric_row(const NumericRow& row, QObject* context,
                         std::function<void(int)> on_change)
{
    auto apply = [row, on_change](int value) {
        {
            const QSignalBlocker blocker(row.spin);
            row.spin->setValue(value);
        }
        if (row.slider) {
            const QSignalBlocker blocker(row.slider);
            row.slider->setValue(value);
        }
        on_change(value);
    };
    QObject::connect(row.spin, &QSpinBox::valueChanged, context, apply);
    if (row.slider)
        QObject::connect(row.slider, &QSlider::valueChanged, context, apply);
}

// A checkable button that shows its state in its text and sheet; on_toggled
// applies the new state.
QPushButton* add_toggle(QVBoxLayout* panel_layout, std::function<QString(bool)> text_for,
                        bool checked, std::function<void(bool)> on_toggled)
{
    auto* button = new QPushButton(panel_layout->parentWidget());
    button->setCheckable(true);
    button->setChecked(checked);
    auto show_state = [button, text_for](bool on) {
        button->setText(text_for(on));
        button->setStyleSheet(on ? STYLE_TOGGLE_ACTIVE : STYLE_TOGGLE_INACTIVE);
    };
    show_state(checked);
    QObject::connect(button, &QPushButton::toggled, button, [show_state, on_toggled](bool on) {
        on_toggled(on);
        show_state(on);
    });
    panel_layout->addWidget(button);
    return button;
}

QString auto_reload_text(bool on)
{
    return on ? QStringLiteral("↻  Auto-reload images ✓")
              : QStringLiteral("↻  Auto-reload images ");
}

std::function<QString(bool)> label_toggle_text(const QString& text)
{
    return [text](bool on) { return (on ? QStringLiteral("☑ ") : QStringLiteral("☐ ")) + text; };
}

QWidgetAction* panel_action(QWidget* panel, QMenu* menu)
{
    auto* action = new QWidgetAction(menu);
    action->setDefaultWidget(panel);
    return action;
}

}  // namespace

Quillary& ToolbarMixin::self()
{
    return static_cast<Quillary&>(*this);
}

QPushButton* ToolbarMixin::_toolbar_button(const QString& text, const QString& tool_tip,
                                           const QString& sheet, const QString& compact_text)
{
    QPushButton* button = compact_text.isEmpty() ? new QPushButton(text, &self())
                                                 : new ToolbarButton(text, compact_text, &self());
    button->setToolTip(tool_tip);
    button->setStyleSheet(sheet);
    // Clicking a tool keeps the keyboard on the grid.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

void ToolbarMixin::_build_ui()
{
    Quillary& w = self();
    auto* root = new QVBoxLayout(&w);
    root->setContentsMargins(10, 8, 10, 0);
    root->setSpacing(6);
    root->addLayout(_build_toolbar());

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);

    w.sidebar = new ColorSidebar(&w, w.custom_color, &w);
    body->addWidget(w.sidebar);

    w.sidebar_toggle = new QPushButton(QStringLiteral("‹"), &w);
    w.sidebar_toggle->setToolTip(QStringLiteral("Toggle sidebar\nB"));
    w.sidebar_toggle->setFixedSize(16, 30);
    w.sidebar_toggle->setCursor(Qt::PointingHandCursor);
    w.sidebar_toggle->setStyleSheet(STYLE_SIDEBAR_TOGGLE);
    QObject::connect(w.sidebar_toggle, &QPushButton::clicked, &w, &Quillary::_toggle_sidebar);
    body->addWidget(w.sidebar_toggle);
    w._set_sidebar_visible(w.settings_manager->value(setting::sidebar_visible));

    w.workspace = new QWidget(&w);
    w.workspace_layout = new QVBoxLayout(w.workspace);
    w.workspace_layout->setContentsMargins(0, 0, 0, 0);
    w.workspace_layout->setSpacing(6);
    w.workspace_layout->addWidget(_build_canvas(), 1);
    w.stash_zone =
        new StashZone(&w, w.settings_manager->value(setting::stash_visible), w.workspace);
    w.workspace_layout->addWidget(w.stash_zone);
    body->addWidget(w.workspace, 1);
    root->addLayout(body, 1);
    root->addLayout(_build_status_line());

    w.installEventFilter(&w);

    w._watcher = new QFileSystemWatcher(&w);
    QObject::connect(w._watcher, &QFileSystemWatcher::fileChanged, &w, &Quillary::_on_file_changed);

    // Window-wide: Space opens the lightbox wherever the focus is, except in
    // a text field, which takes the key for itself.
    auto* lightbox_shortcut = new QShortcut(QKeySequence(Qt::Key_Space), &w);
    QObject::connect(lightbox_shortcut, &QShortcut::activated, &w, &Quillary::_open_lightbox);
}

QHBoxLayout* ToolbarMixin::_build_toolbar()
{
    Quillary& w = self();
    auto* bar = new QHBoxLayout;
    bar->setSpacing(5);

    auto* import_btn = _toolbar_button(
        QStringLiteral("＋ Import"),
        QStringLiteral(
            "Import images\nSummary file in the same folder is applied automatically\nCtrl+O"),
        STYLE_TB_ADD, QStringLiteral("＋"));
    QObject::connect(import_btn, &QPushButton::clicked, &w, &Quillary::_add_files_dialog);
    bar->addWidget(import_btn);

    auto* remove_btn =
        _toolbar_button(QStringLiteral("✕ Remove"),
                        QStringLiteral("Remove selected image(s) from the sequence\nDel"),
                        STYLE_TB_REMOVE, QStringLiteral("✕"));
    QObject::connect(remove_btn, &QPushButton::clicked, &w, &Quillary::_remove_selected);
    bar->addWidget(remove_btn);
    bar->addWidget(w._sep());

    auto* export_btn = _toolbar_button(QStringLiteral("↓ Export ▾"),
                                       QStringLiteral("Export images or contact sheet"),
                                       STYLE_TB_EXPORT, QStringLiteral("↓▾"));
    QObject::connect(export_btn, &QPushButton::clicked, &w, &Quillary::_show_export_menu);
    bar->addWidget(export_btn);

    auto* sort_btn =
        _toolbar_button(QStringLiteral("⇅ Sort ▾"), QStringLiteral("Sort images by name or date"),
                        STYLE_TB_SORT, QStringLiteral("⇅▾"));
    QObject::connect(sort_btn, &QPushButton::clicked, &w, &Quillary::_show_sort_menu);
    bar->addWidget(sort_btn);
    bar->addWidget(w._sep());

    auto* undo_btn =
        _toolbar_button(QStringLiteral("↺"), QStringLiteral("Undo\nCtrl+Z"), STYLE_TB_NAV);
    QObject::connect(undo_btn, &QPushButton::clicked, w.undo_stack, &QUndoStack::undo);
    bar->addWidget(undo_btn);
    auto* redo_btn =
        _toolbar_button(QStringLiteral("↻"), QStringLiteral("Redo\nCtrl+Y"), STYLE_TB_NAV);
    QObject::connect(redo_btn, &QPushButton::clicked, w.undo_stack, &QUndoStack::redo);
    bar->addWidget(redo_btn);
    bar->addWidget(w._sep());

    auto* to_start_btn = _toolbar_button(
        QStringLiteral("⇠|"), QStringLiteral("Move selection to start\nCtrl+←"), STYLE_TB_NAV);
    QObject::connect(to_start_btn, &QPushButton::clicked, &w,
                     [&w] { w._move_selection_absolute(QStringLiteral("start")); });
    bar->addWidget(to_start_btn);
    auto* left_btn = _toolbar_button(
        QStringLiteral("⇠"),
        QStringLiteral("Move selection one step left\n← / Ctrl+← to move to start"), STYLE_TB_NAV);
    QObject::connect(left_btn, &QPushButton::clicked, &w,
                     [&w] { w._move_selected_with_modifier(-1); });
    bar->addWidget(left_btn);
    auto* right_btn = _toolbar_button(
        QStringLiteral("⇢"),
        QStringLiteral("Move selection one step right\n→ / Ctrl+→ to move to end"), STYLE_TB_NAV);
    QObject::connect(right_btn, &QPushButton::clicked, &w,
                     [&w] { w._move_selected_with_modifier(1); });
    bar->addWidget(right_btn);
    auto* to_end_btn = _toolbar_button(
        QStringLiteral("|⇢"), QStringLiteral("Move selection to end\nCtrl+→"), STYLE_TB_NAV);
    QObject::connect(to_end_btn, &QPushButton::clicked, &w,
                     [&w] { w._move_selection_absolute(QStringLiteral("end")); });
    bar->addWidget(to_end_btn);
    bar->addWidget(w._sep());

    auto* settings_btn =
        _toolbar_button(QStringLiteral("⚙"), QStringLiteral("Settings"), STYLE_TB_UTIL);
    QObject::connect(settings_btn, &QPushButton::clicked, &w, &Quillary::_show_settings_menu);
    bar->addWidget(settings_btn);

    bar->addStretch(1);

    w.count_label = new QLabel(QStringLiteral("0 images"), &w);
    w.count_label->setStyleSheet(STYLE_COUNT_LABEL);
    bar->addWidget(w.count_label);
    bar->addSpacing(STATUS_SPACING - bar->spacing());

    auto* zoom_caption = new QLabel(QStringLiteral("Zoom"), &w);
    zoom_caption->setStyleSheet(STYLE_ZOOM_LABEL);
    bar->addWidget(zoom_caption);
    bar->addSpacing(STATUS_SPACING - bar->spacing());

    w.zoom_box = new QComboBox(&w);
    w.zoom_box->setToolTip(QStringLiteral("Zoom\nCtrl+Scroll"));
    for (int pct : ZOOM_STEPS)
        w.zoom_box->addItem(QStringLiteral("%1%").arg(pct), pct);
    // Selected before the signal is connected, so building the box changes no zoom.
    w.zoom_box->setCurrentIndex(w.zoom_box->findData(DEFAULT_ZOOM_PCT));
    QObject::connect(w.zoom_box, &QComboBox::currentIndexChanged, &w, &Quillary::_zoom_changed);
    bar->addWidget(w.zoom_box);

    bar->addWidget(w._sep());

    auto* about_btn =
        _toolbar_button(QStringLiteral("ℹ"), QStringLiteral("About Quillary"), STYLE_TB_UTIL);
    QObject::connect(about_btn, &QPushButton::clicked, &w, &Quillary::_show_about);
    bar->addWidget(about_btn);
    return bar;
}

QHBoxLayout* ToolbarMixin::_build_status_line()
{
    Quillary& w = self();
    w.status_container = new QHBoxLayout;
    w.status_container->setSpacing(STATUS_SPACING);
    w.status_container->setContentsMargins(2, 0, 2, 0);

    w.progress_bar = new ToolbarProgressBar(&w);
    w.progress_bar->setFixedHeight(PROGRESS_BAR_HEIGHT);
    w.progress_bar->setMaximumWidth(PROGRESS_BAR_WIDTH);
    w.progress_bar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    w.progress_bar->setTextVisible(false);
    w.progress_bar->setStyleSheet(STYLE_PROGRESS_BAR);
    w.progress_bar->hide();
    w.status_container->addWidget(w.progress_bar);

    w.cancel_btn = new QPushButton(QStringLiteral("✕ Cancel"), &w);
    w.cancel_btn->setFixedHeight(20);
    w.cancel_btn->setCursor(Qt::PointingHandCursor);
    w.cancel_btn->setStyleSheet(STYLE_CANCEL_BTN_SMALL);
    // A click must not take the keyboard focus: the button hides when the
    // operation ends, and the keys belong to the grid again.
    w.cancel_btn->setFocusPolicy(Qt::NoFocus);
    w.cancel_btn->hide();
    QObject::connect(w.cancel_btn, &QPushButton::clicked, &w, &Quillary::_cancel_operation);
    w.status_container->addWidget(w.cancel_btn);

    w.status_label = new ElidingLabel(&w);
    // The line spans the window, so messages show whole; the sheet's minimum
    // width must not hold a small window wider, so the label elides instead.
    w.status_label->setStyleSheet(STYLE_STATUS_LABEL + QStringLiteral(" min-width: 0px;"));
    w.status_label->setFixedHeight(STATUS_LINE_HEIGHT);
    w.status_container->addWidget(w.status_label, 1);
    return w.status_container;
}

void ToolbarMixin::_fit_toolbar_to_width()
{
    Quillary& w = self();
    const QList<ToolbarButton*> wordy =
        w.findChildren<ToolbarButton*>(QString(), Qt::FindDirectChildrenOnly);
    QLayout* root = w.layout();
    if (wordy.isEmpty() || !root)
        return;
    // The width the toolbar needs with every word shown.
    const QMargins margins = root->contentsMargins();
    int full_width = root->itemAt(0)->sizeHint().width() + margins.left() + margins.right();
    for (const ToolbarButton* button : wordy)
        full_width += button->full_size_hint().width() - button->sizeHint().width();
    const bool compact = w.width() < full_width;
    for (ToolbarButton* button : wordy)
        button->set_compact(compact);
}

FileDropScrollArea* ToolbarMixin::_build_canvas()
{
    Quillary& w = self();
    w.scroll = new FileDropScrollArea(&w, &w);
    w.scroll->setWidgetResizable(true);
    w.scroll->setStyleSheet(QStringLiteral("QScrollArea{border:none;background:#181818;}"));

    // Continuous scrolling refreshes the near band every 30 ms; a pending
    // refresh is never postponed by it.
    QObject::connect(w.scroll->verticalScrollBar(), &QScrollBar::valueChanged, &w, [&w] {
        w._apply_pending_updates_in_view();
        if (!w._lazy_timer->isActive())
            w._lazy_timer->start(SCROLL_REFRESH_MS);
    });

    w.container = new LassoContainer(&w);
    w.flow_layout = new FlowLayout(w.container, 10, w.current_spacing);
    w.container->setLayout(w.flow_layout);
    w.scroll->setWidget(w.container);

    w.empty_state = new EmptyState(w.scroll->viewport());
    w.empty_state->setAttribute(Qt::WA_TransparentForMouseEvents);
    w._update_empty_state();
    return w.scroll;
}

// --- settings pop-up ----------------------------------------------------------

void ToolbarMixin::_show_settings_menu_under(QWidget* anchor)
{
    if (!anchor)
        return;
    QMenu* menu = _build_settings_menu();
    const QAction* chosen = menu->exec(anchor->mapToGlobal(QPoint(0, anchor->height())));
    const QString chosen_text = chosen ? chosen->text() : QString();
    delete menu;
    // Both ask first; their boxes should not open over the pop-up.
    if (chosen_text == RESET_ENTRY_TEXT)
        _reset_settings();
    else if (chosen_text == NEW_BOARD_ENTRY_TEXT)
        self()._start_new_board();
}

QMenu* ToolbarMixin::_build_settings_menu()
{
    Quillary& w = self();
    auto* menu = new QMenu(&w);
    menu->setStyleSheet(MENU_STYLE);
    menu->addAction(panel_action(_build_numeric_panel(menu), menu));
    menu->addSeparator();
    menu->addAction(panel_action(_build_toggle_panel(menu), menu));
    menu->addSeparator();
    // Starting over belongs to a board that is kept across starts.
    if (w.board_store)
        menu->addAction(NEW_BOARD_ENTRY_TEXT);
    menu->addAction(RESET_ENTRY_TEXT);
    return menu;
}

QWidget* ToolbarMixin::_build_numeric_panel(QWidget* parent)
{
    Quillary& w = self();
    SettingsManager& settings = *w.settings_manager;
    auto* panel = new QWidget(parent);
    panel->setAttribute(Qt::WA_StyledBackground);
    // Without a selector the sheet also frames each control of the panel.
    panel->setStyleSheet(
        QStringLiteral("background: #252525; border: 1px solid #383838; border-radius: 6px;"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(10);

    const NumericRow gap =
        add_numeric_row(layout, QStringLiteral("Gap"), 0, 100, w.current_spacing, true);
    connect_numeric_row(gap, panel, [this](int value) { _set_gap(value); });

    const NumericRow alpha = add_numeric_row(layout, QStringLiteral("Scroll zone opacity"), 0, 255,
                                             settings.value(setting::scroll_zone_alpha), true);
    connect_numeric_row(alpha, panel, [&settings](int value) {
        // The drag's scroll zones read it whenever they are drawn.
        settings.set(setting::scroll_zone_alpha, value);
        settings.request_save();
    });

    const NumericRow undo = add_numeric_row(layout, QStringLiteral("Undo limit"), 5, 1000,
                                            settings.value(setting::undo_limit), false);
    connect_numeric_row(undo, panel, [this](int value) { _set_undo_limit(value); });
    fit_captions({gap, alpha, undo});
    return panel;
}

QWidget* ToolbarMixin::_build_toggle_panel(QWidget* parent)
{
    Quillary& w = self();
    SettingsManager& settings = *w.settings_manager;
    auto* panel = new QWidget(parent);
    panel->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(12, 5, 12, 5);
    layout->setSpacing(6);

    add_toggle(layout, auto_reload_text, settings.value(setting::auto_reload),
               [&settings](bool on) {
                   // Consulted when a watched file changes.
                   settings.set(setting::auto_reload, on);
                   settings.request_save();
               });
    layout->addSpacing(10);

    const std::pair<SettingKey<bool>, QString> label_toggles[] = {
        {setting::show_index, QStringLiteral("Show Index")},
        {setting::show_filename, QStringLiteral("Show Filename")},
        {setting::show_notes, QStringLiteral("Show Notes")},
    };
    for (const auto& toggle : label_toggles) {
        // The cards follow the store.
        const SettingKey<bool> key = toggle.first;
        add_toggle(layout, label_toggle_text(toggle.second), settings.value(key),
                   [&settings, key](bool on) {
                       settings.set(key, on);
                       settings.request_save();
                   });
    }
    return panel;
}

void ToolbarMixin::_set_gap(int gap)
{
    // The window's spacing follows the store.
    Quillary& w = self();
    w.settings_manager->set(setting::gap, gap);
    w.settings_manager->request_save();
}

void ToolbarMixin::_set_undo_limit(int limit)
{
    Quillary& w = self();
    w.settings_manager->set(setting::undo_limit, limit);
    w.settings_manager->request_save();
    // A long operation shows its progress in the status label's place.
    if (w.status_label->isHidden())
        w.status_label->show();
    // The undo stack takes a new limit only while it is empty.
    if (w.undo_stack->count() == 0) {
        w.undo_stack->setUndoLimit(limit);
        w.show_status(QStringLiteral("New Undo limit applied"));
    } else {
        w.show_status(QStringLiteral("Undo limit changed, requires restart"));
    }
}

// --- reset ---------------------------------------------------------------------

void ToolbarMixin::_reset_settings()
{
    Quillary& w = self();
    const QMessageBox::StandardButton answer =
        QMessageBox::warning(&w, QStringLiteral("Reset settings"), RESET_QUESTION_TEXT,
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;

    // The history goes first: the undo stack takes a new limit only while empty.
    w.undo_stack->clear();
    // The store first takes what the window shows (the sidebar, the stash and
    // the zoom are written back only on saves), so that every view whose value
    // goes back to its default hears of it; the views follow the store.
    SettingsManager& settings = *w.settings_manager;
    w._save_settings();
    settings.reset_to_defaults();
    w._read_settings_into_fields();
    _discard_notes_and_colors();
    settings.save_now();
}

void ToolbarMixin::_discard_notes_and_colors()
{
    // The cards, and the stash cards' colour bars, follow the board.
    BoardModel* board = self().board;
    board->clear_notes();
    board->clear_tags();
}

// ---------------------------------------------------------------------------
// ElidingLabel

ElidingLabel::ElidingLabel(QWidget* parent) : QLabel(parent) {}

QSize ElidingLabel::minimumSizeHint() const
{
    // Room for the ellipsis; everything else may be elided.
    const QSize full = QLabel::minimumSizeHint();
    return {std::min(full.width(), fontMetrics().horizontalAdvance(QStringLiteral("…"))),
            full.height()};
}

QString ElidingLabel::shown_text() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

bool ElidingLabel::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (shown_text() != text())
            QToolTip::showText(help->globalPos(), text(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QLabel::event(event);
}

void ElidingLabel::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(),
                          shown_text(), foregroundRole());
}

// ---------------------------------------------------------------------------
// ToolbarButton

ToolbarButton::ToolbarButton(const QString& text, const QString& compact_text, QWidget* parent)
    : QPushButton(text, parent), _compact_text(compact_text)
{}

void ToolbarButton::set_compact(bool compact)
{
    if (compact == _compact)
        return;
    _compact = compact;
    updateGeometry();
    update();
}

bool ToolbarButton::is_compact() const
{
    // Squeezed below its whole text by a layout that has no more room, it
    // draws its symbol too rather than a cut word.
    return _compact || width() < full_size_hint().width();
}

QString ToolbarButton::shown_text() const
{
    return is_compact() ? _compact_text : text();
}

QSize ToolbarButton::full_size_hint() const
{
    return QPushButton::sizeHint();
}

QSize ToolbarButton::sizeHint() const
{
    return _compact ? minimumSizeHint() : full_size_hint();
}

QSize ToolbarButton::minimumSizeHint() const
{
    const int symbol = std::max(TOOLBAR_H, fontMetrics().horizontalAdvance(_compact_text));
    return {symbol + 2 * COMPACT_PADDING, full_size_hint().height()};
}

bool ToolbarButton::event(QEvent* event)
{
    const bool handled = QPushButton::event(event);
    // The sheet's min-width sets a minimum width on the widget whenever it is
    // polished; the compact form needs less.
    if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange)
        setMinimumWidth(minimumSizeHint().width());
    return handled;
}

void ToolbarButton::paintEvent(QPaintEvent* /*event*/)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text = shown_text();
    painter.drawControl(QStyle::CE_PushButton, option);
}
