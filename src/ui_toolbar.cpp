#include "ui_toolbar.h"

#include <QComboBox>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolTip>
#include <QUndoStack>
#include <QVBoxLayout>

#include "constants.h"
#include "quillary.h"
#include "settings_manager.h"
#include "ui_components.h"

namespace {

constexpr int SCROLL_REFRESH_MS = 30;
constexpr int DEFAULT_ZOOM_PCT = 100;

} // namespace

Quillary& ToolbarMixin::self()
{
    return static_cast<Quillary&>(*this);
}

QPushButton* ToolbarMixin::_toolbar_button(const QString& text, const QString& tool_tip,
                                           const QString& sheet)
{
    auto* button = new QPushButton(text, &self());
    button->setToolTip(tool_tip);
    button->setStyleSheet(sheet);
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
    if (!w.settings_manager->get_bool(QStringLiteral("sidebar_visible"))) {
        w.sidebar->hide();
        w.sidebar_toggle->setText(QStringLiteral("›"));
    }

    w.workspace = new QWidget(&w);
    w.workspace_layout = new QVBoxLayout(w.workspace);
    w.workspace_layout->setContentsMargins(0, 0, 0, 0);
    w.workspace_layout->setSpacing(6);
    w.workspace_layout->addWidget(_build_canvas(), 1);
    body->addWidget(w.workspace, 1);
    root->addLayout(body, 1);

    w.installEventFilter(&w);

    w._watcher = new QFileSystemWatcher(&w);
    QObject::connect(w._watcher, &QFileSystemWatcher::fileChanged, &w, &Quillary::_on_file_changed);
}

QHBoxLayout* ToolbarMixin::_build_toolbar()
{
    Quillary& w = self();
    auto* bar = new QHBoxLayout;
    bar->setSpacing(5);

    auto* import_btn = _toolbar_button(
        QStringLiteral("＋ Import"),
        QStringLiteral("Import images\nSummary file in the same folder is applied automatically\nCtrl+O"),
        STYLE_TB_ADD);
    QObject::connect(import_btn, &QPushButton::clicked, &w, &Quillary::_add_files_dialog);
    bar->addWidget(import_btn);

    auto* remove_btn = _toolbar_button(QStringLiteral("✕ Remove"),
                                       QStringLiteral("Remove selected image(s) from the sequence\nDel"),
                                       STYLE_TB_REMOVE);
    QObject::connect(remove_btn, &QPushButton::clicked, &w, &Quillary::_remove_selected);
    bar->addWidget(remove_btn);
    bar->addWidget(w._sep());

    auto* sort_btn = _toolbar_button(QStringLiteral("⇅ Sort ▾"),
                                     QStringLiteral("Sort images by name or date"), STYLE_TB_SORT);
    QObject::connect(sort_btn, &QPushButton::clicked, &w, [&w, sort_btn] { w._show_sort_menu(sort_btn); });
    bar->addWidget(sort_btn);
    bar->addWidget(w._sep());

    auto* undo_btn = _toolbar_button(QStringLiteral("↺"), QStringLiteral("Undo\nCtrl+Z"), STYLE_TB_NAV);
    QObject::connect(undo_btn, &QPushButton::clicked, w.undo_stack, &QUndoStack::undo);
    bar->addWidget(undo_btn);
    auto* redo_btn = _toolbar_button(QStringLiteral("↻"), QStringLiteral("Redo\nCtrl+Y"), STYLE_TB_NAV);
    QObject::connect(redo_btn, &QPushButton::clicked, w.undo_stack, &QUndoStack::redo);
    bar->addWidget(redo_btn);
    bar->addWidget(w._sep());

    auto* to_start_btn = _toolbar_button(QStringLiteral("⇠|"),
                                         QStringLiteral("Move selection to start\nCtrl+←"), STYLE_TB_NAV);
    QObject::connect(to_start_btn, &QPushButton::clicked, &w,
                     [&w] { w._move_selection_absolute(QStringLiteral("start")); });
    bar->addWidget(to_start_btn);
    auto* left_btn = _toolbar_button(QStringLiteral("⇠"),
                                     QStringLiteral("Move selection one step left\n← / Ctrl+← to move to start"),
                                     STYLE_TB_NAV);
    QObject::connect(left_btn, &QPushButton::clicked, &w, [&w] { w._move_selected_with_modifier(-1); });
    bar->addWidget(left_btn);
    auto* right_btn = _toolbar_button(QStringLiteral("⇢"),
                                      QStringLiteral("Move selection one step right\n→ / Ctrl+→ to move to end"),
                                      STYLE_TB_NAV);
    QObject::connect(right_btn, &QPushButton::clicked, &w, [&w] { w._move_selected_with_modifier(1); });
    bar->addWidget(right_btn);
    auto* to_end_btn = _toolbar_button(QStringLiteral("|⇢"),
                                       QStringLiteral("Move selection to end\nCtrl+→"), STYLE_TB_NAV);
    QObject::connect(to_end_btn, &QPushButton::clicked, &w,
                     [&w] { w._move_selection_absolute(QStringLiteral("end")); });
    bar->addWidget(to_end_btn);

    bar->addStretch(1);

    w.status_container = new QHBoxLayout;
    w.status_container->setSpacing(10);

    w.progress_bar = new QProgressBar(&w);
    w.progress_bar->setFixedSize(150, 16);
    w.progress_bar->setTextVisible(false);
    w.progress_bar->setStyleSheet(STYLE_PROGRESS_BAR);
    w.progress_bar->hide();
    w.status_container->addWidget(w.progress_bar);

    w.cancel_btn = new QPushButton(QStringLiteral("✕ Cancel"), &w);
    w.cancel_btn->setFixedHeight(20);
    w.cancel_btn->setCursor(Qt::PointingHandCursor);
    w.cancel_btn->setStyleSheet(STYLE_CANCEL_BTN_SMALL);
    w.cancel_btn->hide();
    QObject::connect(w.cancel_btn, &QPushButton::clicked, &w, &Quillary::_cancel_operation);
    w.status_container->addWidget(w.cancel_btn);

    w.status_label = new ElidingLabel(&w);
    // The sheet's minimum width would hold the whole toolbar wider than a
    // small window; the label elides instead.
    w.status_label->setStyleSheet(STYLE_STATUS_LABEL + QStringLiteral(" min-width: 0px;"));
    w.status_container->addWidget(w.status_label);

    w.count_label = new QLabel(QStringLiteral("0 images"), &w);
    w.count_label->setStyleSheet(STYLE_COUNT_LABEL);
    w.status_container->addWidget(w.count_label);

    auto* zoom_caption = new QLabel(QStringLiteral("Zoom"), &w);
    zoom_caption->setStyleSheet(STYLE_ZOOM_LABEL);
    w.status_container->addWidget(zoom_caption);

    w.zoom_box = new QComboBox(&w);
    w.zoom_box->setToolTip(QStringLiteral("Zoom\nCtrl+Scroll"));
    for (int pct : ZOOM_STEPS)
        w.zoom_box->addItem(QStringLiteral("%1%").arg(pct), pct);
    // Selected before the signal is connected, so building the box changes no zoom.
    w.zoom_box->setCurrentIndex(w.zoom_box->findData(DEFAULT_ZOOM_PCT));
    QObject::connect(w.zoom_box, &QComboBox::currentIndexChanged, &w, &Quillary::_zoom_changed);
    w.status_container->addWidget(w.zoom_box);

    bar->addLayout(w.status_container);
    return bar;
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

// ---------------------------------------------------------------------------
// ElidingLabel

ElidingLabel::ElidingLabel(QWidget* parent) : QLabel(parent)
{
}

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
