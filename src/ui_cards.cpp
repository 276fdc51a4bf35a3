#include "ui_cards.h"

#include <QApplication>
#include <QDrag>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QStackedWidget>
#include <QTextCursor>
#include <QTextEdit>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "constants.h"
#include "note_rules.h"
#include "quillary.h"
#include "ui_styles.h"
#include "utils_workers.h"

namespace {

// The card's frame sheets carry no selector, so Qt would hand their border and
// background down to every child. Containers that draw nothing of their own
// carry this sheet so their contents keep only the looks they set themselves.
const QString NEUTRAL_CONTAINER_STYLE = QStringLiteral("background: transparent; border: none;");

constexpr int CARD_EXTRA_WIDTH = 16;  // card width = s + 16
constexpr int CARD_BUILD_EXTRA_HEIGHT = 130;
constexpr int CARD_BARE_EXTRA_HEIGHT = 10;  // every label hidden: s + 10
constexpr int LAYOUT_EXTRA_HEIGHT = 15;
constexpr int IMAGE_BOX_EXTRA_WIDTH = 4;  // image fits (s + 4) x s
constexpr int RELOAD_BTN_SIZE = 22;
constexpr int RELOAD_BTN_INSET = 26;  // reload button at (s - 26, 4)
constexpr int RELOAD_BTN_TOP = 4;
constexpr int DAMAGE_MARK_SIZE = 22;  // damage mark at (4, 4), opposite the reload button
constexpr int DAMAGE_MARK_INSET = 4;
constexpr int NOTE_PAGE_MIN_ON_ENTER = 140;
constexpr int NOTE_PAGE_MIN_ON_RESIZE = 120;
constexpr int COLOR_BAR_HEIGHT = 6;
constexpr int TOGGLE_BTN_HEIGHT = 40;
constexpr int TOGGLE_BTN_TEXT_MARGIN = 12;
constexpr int INITIAL_FONT_SIZE = 10;
constexpr int DRAG_HOT_SPOT = ThumbnailCard::DRAG_IMAGE_SIZE / 2;

// Setting a style sheet re-polishes the widget and its children, so skip it
// when the sheet is already in force.
void set_sheet(QWidget* widget, const QString& sheet)
{
    if (widget->styleSheet() != sheet)
        widget->setStyleSheet(sheet);
}

// A pixmap of `picture`, whose pixels are device pixels at `device_pixel_ratio`.
QPixmap pixmap_at_ratio(const QImage& picture, qreal device_pixel_ratio)
{
    QPixmap pixmap = QPixmap::fromImage(picture);
    pixmap.setDevicePixelRatio(device_pixel_ratio);
    return pixmap;
}

// Clears pointers to widgets that have been deleted.
template <typename... Widgets> void forget(Widgets*&... widgets)
{
    ((widgets = nullptr), ...);
}

// Card heights as the layout measured them, by everything that decides them
// (see ThumbnailCard::_layout_key), so that a card off screen can take its
// height without being restyled.
QHash<quint64, int>& measured_heights()
{
    static QHash<quint64, int> heights;
    return heights;
}

}  // namespace

ThumbnailCard::ThumbnailCard(const QString& path, int index, int size, QThreadPool* thread_pool,
                             Quillary* main_window, QWidget* parent)
    : QFrame(parent),
      path(path),
      index(index),
      _size(size),
      thread_pool(thread_pool),
      main_window(main_window),
      _idx_font_size(INITIAL_FONT_SIZE),
      _name_font_size(INITIAL_FONT_SIZE),
      _page_height(size)
{
    setAcceptDrops(true);
    // Hidden far from the view, the card keeps its place in the layout.
    QSizePolicy policy = sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    setSizePolicy(policy);
    setFixedSize(_size + CARD_EXTRA_WIDTH, _size + CARD_BUILD_EXTRA_HEIGHT);
    // In a window on screen the card stays hidden until the window finds it
    // near the view: showing and polishing thousands of cards at once would
    // freeze the window for seconds.
    if (_defers_body())
        hide();
    // The frame sheet goes on before the children exist: set afterwards, Qt
    // would restyle every child once more.
    _apply_style();
    // A card of a window on screen loads when it comes near: starting (and
    // then calling off) thousands of jobs would only keep the pool busy.
    if (!_defers_body()) {
        _build_children();
        load_thumbnail();
    }
    set_label_visibility(true, true, true);
}

bool ThumbnailCard::_defers_body() const
{
    // Only a window on screen knows which cards are near the view; the cards
    // of a hidden window, and cards on their own, are built at once.
    return _window_on_screen();
}

ThumbnailCard::~ThumbnailCard()
{
    // A job still queued for a card that is gone has nothing left to do.
    _cancel_outstanding_load();
}

// --- construction ------------------------------------------------------------

void ThumbnailCard::_build_children()
{
    main_layout = new QVBoxLayout(this);
    main_layout->setContentsMargins(6, 4, 6, 2);
    main_layout->setSpacing(1);

    // Children are created under their final parents: moving a widget into
    // a styled parent afterwards restyles its whole subtree again.
    stack = new QStackedWidget(this);
    stack->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _build_image_page();
    stack->addWidget(img_container);
    stack->setStyleSheet(NEUTRAL_CONTAINER_STYLE);
    _ensure_note_editor();
    _set_page_height(_page_height);
    main_layout->addWidget(stack);

    color_bar = new QFrame(this);
    color_bar->setFixedHeight(COLOR_BAR_HEIGHT);
    color_bar->setStyleSheet(color_bar_style(_color));
    main_layout->addWidget(color_bar);
    // On a card already on screen, rows added to a layout would only appear
    // on a later turn of the event loop; the others are shown or hidden by
    // the label rule.
    stack->show();
    color_bar->show();

    _build_index_row();
    main_layout->addWidget(idx_row);

    name_label = new QLabel(QFileInfo(path).fileName(), this);
    name_label->setAlignment(Qt::AlignCenter);
    main_layout->addWidget(name_label);

    toggle_btn = new QPushButton(ADD_NOTE_TEXT, this);
    toggle_btn->setFixedHeight(TOGGLE_BTN_HEIGHT);
    toggle_btn->setStyleSheet(style_note_toggle_btn(INITIAL_FONT_SIZE));
    toggle_btn->setFocusPolicy(Qt::NoFocus);
    connect(toggle_btn, &QPushButton::clicked, this, &ThumbnailCard::toggle_mode);
    main_layout->addWidget(toggle_btn);
}

void ThumbnailCard::_build_image_page()
{
    img_container = new QWidget(stack);
    img_container->setFixedHeight(_size);
    auto* page_layout = new QVBoxLayout(img_container);
    page_layout->setContentsMargins(0, 0, 0, 0);

    img_label = new QLabel(img_container);
    img_label->setAlignment(Qt::AlignCenter);
    img_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    page_layout->addWidget(img_label);

    reload_btn = new QPushButton(QStringLiteral("↻"), img_container);
    reload_btn->setFixedSize(RELOAD_BTN_SIZE, RELOAD_BTN_SIZE);
    reload_btn->setStyleSheet(STYLE_RELOAD_BTN);
    reload_btn->setFocusPolicy(Qt::NoFocus);
    reload_btn->move(_size - RELOAD_BTN_INSET, RELOAD_BTN_TOP);
    reload_btn->setVisible(_changed);
    reload_btn->raise();
    connect(reload_btn, &QPushButton::clicked, this, &ThumbnailCard::_reload_clicked);
}

void ThumbnailCard::_show_damage_mark()
{
    const bool shown = img_container && has_image() && !_damage.isEmpty() && !_load_failed;
    // Made for the first damaged picture only: a styled label on every card
    // would cost each card built near the view time and memory for nothing.
    if (shown && !damage_mark) {
        damage_mark = new QLabel(DAMAGE_MARK_TEXT, img_container);
        damage_mark->setFixedSize(DAMAGE_MARK_SIZE, DAMAGE_MARK_SIZE);
        damage_mark->setAlignment(Qt::AlignCenter);
        damage_mark->setStyleSheet(STYLE_DAMAGE_MARK);
        damage_mark->move(DAMAGE_MARK_INSET, DAMAGE_MARK_INSET);
    }
    if (!damage_mark)
        return;
    damage_mark->setToolTip(shown ? DAMAGE_TOOLTIP.arg(_damage) : QString());
    damage_mark->setVisible(shown);
    damage_mark->raise();
}

QTextEdit* ThumbnailCard::_ensure_note_editor()
{
    if (note_editor)
        return note_editor;
    note_editor = new QTextEdit(stack);
    note_editor->setAcceptRichText(false);
    note_editor->setPlaceholderText(QStringLiteral("Type note here..."));
    note_editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    note_editor->setStyleSheet(STYLE_NOTE_EDITOR);
    {
        const QScopedValueRollback guard(_enforcing_notes, true);
        note_editor->setPlainText(_note_text);
    }
    connect(note_editor, &QTextEdit::textChanged, this, &ThumbnailCard::_enforce_note_limits);
    stack->addWidget(note_editor);
    // Qt hands a press on a widget that takes no focus to the nearest
    // focusable ancestor (the canvas), which would pull the focus out of the
    // note being typed before the release is seen. Through the proxy, that
    // search stops at this card while the editor has the focus.
    setFocusProxy(note_editor);
    return note_editor;
}

bool ThumbnailCard::_is_typing() const
{
    return note_editor && note_editor->hasFocus();
}

void ThumbnailCard::_build_index_row()
{
    idx_row = new QWidget(this);
    idx_row->setStyleSheet(NEUTRAL_CONTAINER_STYLE);
    auto* row_layout = new QHBoxLayout(idx_row);
    row_layout->setContentsMargins(0, 0, 0, 0);
    row_layout->setSpacing(5);
    row_layout->setAlignment(Qt::AlignCenter);

    idx_label = new QLabel(QString::number(index + 1), idx_row);
    idx_label->setStyleSheet(STYLE_CARD_LABEL_TRANSPARENT);
    char_counter = new QLabel(idx_row);
    char_counter->setStyleSheet(STYLE_CARD_LABEL_TRANSPARENT);
    row_layout->addWidget(idx_label);
    row_layout->addWidget(char_counter);
}

void ThumbnailCard::_ensure_body()
{
    if (has_body())
        return;
    _build_children();
    _apply_labels_to_body();
    _display_image();
    _show_note_in_body(_note_text.trimmed());
    _index_pending = false;
    _labels_stale = false;
}

void ThumbnailCard::_release_body()
{
    if (!has_body() || _is_note_mode || _is_typing())
        return;
    setFocusProxy(nullptr);
    // The layout goes first: it refers to the widgets deleted after it.
    delete main_layout;
    const QList<QWidget*> children = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    qDeleteAll(children);
    _applied_labels.reset();
    forget(main_layout, stack, img_container, reload_btn, damage_mark, note_editor, color_bar,
           idx_row, idx_label, char_counter, name_label, toggle_btn);
    _index_pending = false;
    _labels_stale = false;
}

// --- geometry and labels -----------------------------------------------------

int ThumbnailCard::label_font_size(int size)
{
    // Integer part of 10 x (1 + (s / 200 - 1) x 0.6), computed exactly.
    return std::max(8, (400 + 3 * size) / 100);
}

int ThumbnailCard::button_font_size(int size)
{
    return std::max(9, (400 + 3 * size) / 100);
}

ThumbnailCard::RowVisibility ThumbnailCard::_row_visibility() const
{
    RowVisibility rows;
    rows.index = _settings_index_visible;
    rows.counter = _settings_notes_visible && (_is_note_mode || !_note_text.trimmed().isEmpty());
    rows.name = _settings_name_visible;
    rows.toggle = _is_note_mode || _settings_notes_visible;
    return rows;
}

quint64 ThumbnailCard::_layout_key() const
{
    // The fonts follow from the size; the rest is the page height and which
    // rows are shown.
    const RowVisibility rows = _row_visibility();
    const quint64 flags = (rows.index ? 1 : 0) | (rows.counter ? 2 : 0) | (rows.name ? 4 : 0)
        | (rows.toggle ? 8 : 0) | (_is_note_mode ? 16 : 0);
    return (quint64(quint32(_size)) << 32) | (quint64(quint16(_page_height)) << 16) | flags;
}

void ThumbnailCard::set_label_visibility(bool show_index, bool show_filename, bool show_notes)
{
    _settings_index_visible = show_index;
    _settings_name_visible = show_filename;
    _settings_notes_visible = show_notes;
    _labels_stale = false;
    _idx_font_size = label_font_size(_size);
    _name_font_size = label_font_size(_size);
    if (has_body()) {
        if (_applied_labels != _label_state())
            _apply_labels_to_body();
    } else if (!_take_measured_height()) {
        _ensure_body();  // measures this state for the cards that follow
    }

    if (main_window) {
        const auto color = main_window->temp_colors.constFind(path);
        if (color != main_window->temp_colors.constEnd())
            set_color(color.value());
    }
}

void ThumbnailCard::defer_label_visibility(bool show_index, bool show_filename, bool show_notes)
{
    _settings_index_visible = show_index;
    _settings_name_visible = show_filename;
    _settings_notes_visible = show_notes;
    if (_take_measured_height()) {
        _labels_stale = has_body();
        return;
    }
    set_label_visibility(show_index, show_filename, show_notes);
}

ThumbnailCard::LabelState ThumbnailCard::_label_state() const
{
    const int settings = (_settings_index_visible ? 1 : 0) | (_settings_name_visible ? 2 : 0)
        | (_settings_notes_visible ? 4 : 0);
    return {_layout_key(), settings, _idx_font_size, _name_font_size, _note_text};
}

void ThumbnailCard::_apply_labels_to_body()
{
    const RowVisibility rows = _row_visibility();
    idx_label->setVisible(rows.index);
    // With notes shown and no index, the counter's row is kept on cards
    // without a note too, so that every card of the grid has one height.
    const bool counter_holds_row = _settings_notes_visible && !rows.index;
    QSizePolicy counter_policy = char_counter->sizePolicy();
    counter_policy.setRetainSizeWhenHidden(counter_holds_row);
    char_counter->setSizePolicy(counter_policy);
    char_counter->setVisible(rows.counter);
    idx_row->setVisible(rows.index || rows.counter || counter_holds_row);
    name_label->setVisible(rows.name);
    toggle_btn->setVisible(rows.toggle);

    set_sheet(idx_label, style_card_label(_idx_font_size));
    set_sheet(char_counter, style_card_label(_idx_font_size));
    set_sheet(name_label, style_card_label(_name_font_size));
    set_sheet(toggle_btn, style_note_toggle_btn(button_font_size(_size)));
    _fit_height_to_layout();
    _fit_name_label();
    // The preview is elided to the button's width, which follows the size.
    if (!_is_note_mode)
        toggle_btn->setText(_note_preview(_note_text.trimmed()));
    _applied_labels = _label_state();
}

void ThumbnailCard::_fit_name_label()
{
    // Measured on the card's fixed width: a label holding a name too long for
    // it has been laid out wider than the card.
    const QString name = QFileInfo(path).fileName();
    const QMargins margins = main_layout->contentsMargins();
    const int available = contentsRect().width() - margins.left() - margins.right();
    name_label->ensurePolished();
    const QFontMetrics metrics = name_label->fontMetrics();
    QString shown = metrics.elidedText(name, Qt::ElideMiddle, available);
    // Qt elides on fractional widths; the label draws whole pixels.
    for (int width = available - 1; width > 0 && metrics.horizontalAdvance(shown) > available;
         --width)
        shown = metrics.elidedText(name, Qt::ElideMiddle, width);
    if (name_label->text() != shown)
        name_label->setText(shown);
    name_label->setToolTip(shown == name ? QString() : name);
}

bool ThumbnailCard::_take_measured_height()
{
    const auto height = measured_heights().constFind(_layout_key());
    if (height == measured_heights().constEnd())
        return false;
    setFixedSize(_size + CARD_EXTRA_WIDTH, height.value());
    return true;
}

void ThumbnailCard::_fit_height_to_layout()
{
    const bool bare = !_settings_index_visible && !_settings_name_visible
        && !_settings_notes_visible && !_is_note_mode;
    // Style sheet fonts take effect when a widget is polished; the label
    // heights must be measured with them. Showing, hiding and restyling the
    // rows has invalidated the card's layout, but the index row's own layout
    // only reports a new size when it is activated (Qt would do that later,
    // through a posted event).
    ensurePolished();
    idx_row->layout()->activate();
    const int height = bare ? _size + CARD_BARE_EXTRA_HEIGHT
                            : main_layout->sizeHint().height() + LAYOUT_EXTRA_HEIGHT;
    setFixedSize(_size + CARD_EXTRA_WIDTH, height);
    // Places the rows now (a shown card would do it on its resize event).
    main_layout->activate();
    measured_heights().insert(_layout_key(), height);
}

void ThumbnailCard::come_near(quint64 pass)
{
    prepare_rows(pass);
    load_thumbnail();
}

void ThumbnailCard::prepare_rows(quint64 pass)
{
    _near_pass = pass;
    // The sheet goes on before the rows are built, which then take it once.
    if (_style_pending)
        _set_frame_style(_state_style());
    _ensure_body();
    if (_index_pending)
        update_index(index);
    if (_labels_stale)
        set_label_visibility(_settings_index_visible, _settings_name_visible,
                             _settings_notes_visible);
    if (isHidden() && parentWidget()) {
        show();
        // On top of the canvas's other children: Qt's repaint looks through
        // every sibling stacked above a card, and there are thousands below.
        raise();
    }
}

void ThumbnailCard::go_far()
{
    // Thousands of far cards hold nothing; clearing a built card's empty
    // picture would still lay its rows out again.
    const bool holds_something =
        _worker || _is_loading || _load_failed || has_image() || !_damage.isEmpty();
    if (holds_something)
        unload_thumbnail();
}

bool ThumbnailCard::release_far_rows(QList<ThumbnailCard*> far_cards, qsizetype keep,
                                     const std::function<bool()>& may_go_on)
{
    far_cards.removeIf(
        [](const ThumbnailCard* card) { return !card->has_body() || card->_is_note_mode; });
    if (far_cards.size() <= keep)
        return true;
    const qsizetype surplus = far_cards.size() - keep;
    std::sort(far_cards.begin(), far_cards.end(),
              [](const ThumbnailCard* a, const ThumbnailCard* b) {
                  return a->_near_pass < b->_near_pass;
              });
    for (qsizetype i = 0; i < surplus; ++i) {
        if (may_go_on && !may_go_on())
            return false;
        ThumbnailCard* card = far_cards.at(i);
        card->_release_body();
        // A shell without rows waits hidden; a far card that keeps its rows
        // stays shown, so that coming back into view costs it nothing.
        if (!card->has_body() && card->_window_on_screen())
            card->hide();
    }
    return true;
}

bool ThumbnailCard::event(QEvent* event)
{
    // Qt polishes every new widget on its first turn of the event loop.
    // Under the window's sheets that costs a hidden shell time and about a
    // kilobyte of palette and style data for nothing, thousands of times
    // over after a long import; showing the card polishes it instead.
    if (event->type() == QEvent::PolishRequest && isHidden() && !has_body())
        return true;
    return QFrame::event(event);
}

void ThumbnailCard::_refit_labels_after_resize()
{
    // Restyling the labels is the costly part of a resize (Qt re-polishes
    // each restyled widget), and a zoom resizes every card of the sequence.
    // A card off screen whose state has been measured before takes that
    // height now; the window applies the label settings, and with them the
    // new fonts, to every card that comes near the view. A card without its
    // widgets builds them with the new fonts anyway.
    if ((!has_body() || !_is_in_view()) && _take_measured_height()) {
        _labels_stale = has_body();
        return;
    }
    set_label_visibility(_settings_index_visible, _settings_name_visible, _settings_notes_visible);
}

void ThumbnailCard::_set_page_height(int height)
{
    _page_height = height;
    if (stack)
        stack->setFixedHeight(height);
}

void ThumbnailCard::update_size(int size)
{
    if (size == _size)
        return;
    _size = size;
    if (img_container) {
        img_container->setFixedHeight(_size);
        reload_btn->move(_size - RELOAD_BTN_INSET, RELOAD_BTN_TOP);
    }
    if (has_image())
        _display_image();
    else if (!_is_out_of_view())
        load_thumbnail();  // a card far away loads when it comes near
    _set_page_height(_is_note_mode ? std::max(_size, NOTE_PAGE_MIN_ON_RESIZE) : _size);
    _refit_labels_after_resize();
}

// --- thumbnail loading -------------------------------------------------------

bool ThumbnailCard::has_image() const
{
    return !_source_image.isNull();
}

void ThumbnailCard::_cancel_outstanding_load()
{
    if (_worker) {
        _worker->store(true);
        _worker.reset();
    }
}

void ThumbnailCard::load_thumbnail(bool force)
{
    if (!force && (has_image() || _is_loading))
        return;
    if (!thread_pool)
        return;
    _cancel_outstanding_load();
    _is_loading = true;
    if (_load_failed) {
        _load_failed = false;
        if (img_label)
            img_label->clear();
    }
    const int load_id = ++_load_id;
    // The job also scales the picture to the card: smooth scaling on the GUI
    // thread waits for Qt's scaling threads, which the decoders keep busy.
    const QSize fit_box = device_box(_image_box(), devicePixelRatioF());
    _worker = start_thumbnail_job(
        thread_pool, path, this,
        [this, load_id, fit_box](const QString& image_path, const QImage& image,
                                 const QString& damage, const QImage& fitted) {
            _on_thumbnail_loaded(image_path, image, load_id, damage, fitted, fit_box);
        },
        MAX_QUALITY_SIZE, [this, load_id](const QString&) { _on_thumbnail_failed(load_id); },
        fit_box);
}

void ThumbnailCard::_on_thumbnail_loaded(const QString& image_path, const QImage& image,
                                         int load_id, const QString& damage, const QImage& fitted,
                                         const QSize& fit_box)
{
    Q_UNUSED(image_path)
    // A result of an earlier load, or one that was already queued when the
    // card was unloaded, is not wanted any more.
    if (load_id != _load_id || !_is_loading)
        return;
    _is_loading = false;
    _worker.reset();
    // A card without its widgets keeps the image for when it is built; a
    // card whose label is gone is being torn down.
    if (has_body() && !img_label)
        return;
    _source_image = image;
    _damage = damage;
    const bool fits_now =
        img_label && fit_box == device_box(_image_box(), img_label->devicePixelRatioF());
    _display_image(fits_now ? fitted : QImage());
}

void ThumbnailCard::_on_thumbnail_failed(int load_id)
{
    if (load_id != _load_id || !_is_loading)
        return;
    // The card stays in the loading state, so that refreshing the view does
    // not start the same futile load again; unloading or a forced load ends it.
    _worker.reset();
    _load_failed = true;
    _display_image();
    emit load_failed(path);
}

void ThumbnailCard::unload_thumbnail()
{
    _cancel_outstanding_load();
    _is_loading = false;
    _load_failed = false;
    _source_image = QImage();
    _damage.clear();
    if (img_label)
        img_label->clear();
    _show_damage_mark();
}

QSize ThumbnailCard::_image_box() const
{
    return {_size + IMAGE_BOX_EXTRA_WIDTH, _size};
}

void ThumbnailCard::_display_image(const QImage& fitted)
{
    if (!img_label)
        return;
    if (_load_failed) {
        // In the card's label colour; thin cards wrap it.
        set_sheet(img_label, STYLE_CARD_LABEL_TRANSPARENT);
        img_label->setWordWrap(true);
        img_label->setText(LOAD_FAILED_TEXT);
        _show_damage_mark();
        return;
    }
    if (!has_image())
        return;
    const qreal ratio = img_label->devicePixelRatioF();
    img_label->setPixmap(fitted.isNull() ? pixmap_for_box(_source_image, _image_box(), ratio)
                                         : pixmap_at_ratio(fitted, ratio));
    _show_damage_mark();
}

QPixmap ThumbnailCard::pixmap_for_box(const QImage& image, const QSize& box,
                                      qreal device_pixel_ratio)
{
    // Scaled to the box in device pixels and marked as such: on a display with
    // two device pixels per logical one, a 200 px card shows 400 pixels of the
    // picture instead of 200 stretched.
    return fitted_pixmap(image, box, device_pixel_ratio);
}

void ThumbnailCard::_reload_clicked()
{
    // The old picture stays in the label until the new image arrives.
    _source_image = QImage();
    // A load that gave up is not in flight any more: it is made again.
    load_thumbnail(_load_failed);
    mark_changed(false);
}

// --- state and style ---------------------------------------------------------

void ThumbnailCard::mark_changed(bool changed)
{
    _changed = changed;
    if (reload_btn)
        reload_btn->setVisible(changed);
    if (!changed) {
        _apply_style();
        return;
    }
    // The changed frame goes on at once, in view or not: a state sheet that
    // waited for the card to come near must not replace it then.
    _style_pending = false;
    if (_current_style != STYLE_CARD_CHANGED) {
        _current_style = STYLE_CARD_CHANGED;
        setStyleSheet(_current_style);
    }
}

const QString& ThumbnailCard::_state_style() const
{
    return _drag_over ? STYLE_CARD_DRAGOVER : _selected ? STYLE_CARD_SELECTED : STYLE_CARD_DEFAULT;
}

void ThumbnailCard::_set_frame_style(const QString& style)
{
    _style_pending = false;
    if (style == _current_style)
        return;
    _current_style = style;
    setStyleSheet(style);
}

void ThumbnailCard::_apply_style()
{
    const QString& style = _state_style();
    if (style == _current_style) {
        _style_pending = false;
        return;
    }
    // Setting a sheet re-polishes the card and all its children (about a
    // millisecond); selecting 2000 cards would freeze the window for seconds.
    if (_is_out_of_view()) {
        _style_pending = true;
        return;
    }
    _set_frame_style(style);
}

void ThumbnailCard::_flash(const QString& sheet, int duration_ms)
{
    const int flash = ++_flash_count;
    setStyleSheet(sheet);
    QTimer::singleShot(duration_ms, this, [this, flash, sheet] {
        // The flash never becomes the card's own sheet: a style change during
        // it has already replaced it, and a later flash ends on its own.
        if (flash == _flash_count && styleSheet() == sheet)
            setStyleSheet(_current_style);
    });
}

bool ThumbnailCard::_is_clipped_away() const
{
    // The ancestors' clipping alone (the scroll area's viewport, above all):
    // QWidget::visibleRegion also subtracts every sibling above the card,
    // which over thousands of cards adds up to a noticeable pause.
    QRect area = geometry();
    for (const QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        area &= ancestor->rect();
        if (area.isEmpty() || ancestor->isWindow())
            break;
        area.translate(ancestor->pos());
    }
    return area.isEmpty();
}

bool ThumbnailCard::_window_on_screen() const
{
    return main_window && main_window->isVisible();
}

bool ThumbnailCard::_is_in_view() const
{
    return isVisible() && !_is_clipped_away();
}

bool ThumbnailCard::_is_out_of_view() const
{
    // Such a card takes costly visual updates when it comes into view
    // (moveEvent, or the window's passes). Cards of a window not on screen
    // and cards on their own take them at once.
    return _window_on_screen() && (!isVisible() || _is_clipped_away());
}

void ThumbnailCard::_apply_pending_updates()
{
    if (!has_body() && _is_in_view())
        _ensure_body();
    if (_style_pending)
        _apply_style();
    if (_index_pending)
        update_index(index);
}

void ThumbnailCard::moveEvent(QMoveEvent* event)
{
    QFrame::moveEvent(event);
    _apply_pending_updates();
}

void ThumbnailCard::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    // A card on screen without its widgets was missed by the window's passes
    // (they cannot be created while painting); it builds them next.
    if (!has_body())
        QMetaObject::invokeMethod(this, &ThumbnailCard::_ensure_body, Qt::QueuedConnection);
}

void ThumbnailCard::set_selected(bool selected)
{
    _selected = selected;
    _apply_style();
}

QString ThumbnailCard::color_bar_style(const QString& color)
{
    // A tag from a hand-edited summary file must not be able to smuggle other
    // rules into the sheet.
    if (!is_color_tag(color))
        return STYLE_COLOR_BAR_EMPTY;
    return QStringLiteral("background-color: %1; border: none;").arg(color);
}

void ThumbnailCard::set_color(const QString& color)
{
    _color = color;
    if (color_bar)
        set_sheet(color_bar, color_bar_style(color));
}

void ThumbnailCard::update_index(int new_index)
{
    index = new_index;
    // Relabelling relayouts the card; a reorder of 2000 cards renumbers only
    // the ones in view and the rest as they come into view.
    _index_pending = idx_label && _is_out_of_view();
    if (idx_label && !_index_pending)
        idx_label->setText(QString::number(index + 1));
}

// --- notes -------------------------------------------------------------------

void ThumbnailCard::_enforce_note_limits()
{
    if (_enforcing_notes)
        return;
    if (!note_editor) {
        _note_text = limit_note_text(_note_text);
    } else {
        const QString current = note_editor->toPlainText();
        const NoteEdit fitted =
            fit_note_edit(_note_text, current, note_editor->textCursor().position());
        _note_text = fitted.text;
        if (fitted.text != current) {
            {
                const QScopedValueRollback guard(_enforcing_notes, true);
                note_editor->setPlainText(fitted.text);
            }
            QTextCursor cursor = note_editor->textCursor();
            cursor.setPosition(fitted.cursor);
            note_editor->setTextCursor(cursor);
        }
    }

    const QString note = _note_text.trimmed();
    emit note_changed(path, note);
    _show_note_in_body(note);
}

void ThumbnailCard::_show_note_in_body(const QString& note)
{
    if (!has_body())
        return;
    const qsizetype length = code_point_count(_note_text);
    char_counter->setText(QStringLiteral("(%1 / %2)").arg(length).arg(_BODY_LIMIT));
    set_sheet(char_counter,
              length >= _COUNTER_WARN_AT ? STYLE_CHAR_COUNTER_WARN : STYLE_CHAR_COUNTER_OK);
    toggle_btn->setText(_note_preview(note));
}

void ThumbnailCard::set_note_text(const QString& given)
{
    const QString text = normalize_line_breaks(given);
    const QString current = note_editor ? note_editor->toPlainText() : _note_text;
    // The window hands back the trimmed note it stored; taking it would eat the
    // spaces and line breaks being typed and throw the cursor to the start.
    if (text != current && text != current.trimmed()) {
        _note_text = text;
        if (note_editor) {
            const QScopedValueRollback guard(_enforcing_notes, true);
            note_editor->setPlainText(text);
        }
    }
    _enforce_note_limits();
}

QString ThumbnailCard::_note_preview(const QString& note) const
{
    toggle_btn->ensurePolished();
    const QFontMetrics metrics = toggle_btn->fontMetrics();
    const int available = toggle_btn->width() - TOGGLE_BTN_TEXT_MARGIN;
    if (note.isEmpty())
        return metrics.elidedText(ADD_NOTE_TEXT, Qt::ElideRight, available);
    const QStringList lines = note.split(QLatin1Char('\n'));
    QString preview = metrics.elidedText(NOTE_PREFIX + lines.first(), Qt::ElideRight, available);
    if (lines.size() > 1)
        preview += QLatin1Char('\n') + metrics.elidedText(lines.at(1), Qt::ElideRight, available);
    return preview;
}

void ThumbnailCard::toggle_mode()
{
    _ensure_body();
    _is_note_mode = !_is_note_mode;
    if (_is_note_mode) {
        stack->setCurrentWidget(_ensure_note_editor());
        _set_page_height(std::max(_size, NOTE_PAGE_MIN_ON_ENTER));
        note_editor->setFocus(Qt::OtherFocusReason);
        toggle_btn->setText(SHOW_IMAGE_TEXT);
    } else {
        stack->setCurrentWidget(img_container);
        _set_page_height(_size);
        toggle_btn->setText(_note_preview(_note_text.trimmed()));
    }
    _apply_style();
    set_label_visibility(_settings_index_visible, _settings_name_visible, _settings_notes_visible);
}

// --- mouse and drag ----------------------------------------------------------

bool ThumbnailCard::_is_over_note_editor(const QPoint& pos) const
{
    // The editor page fills the page stack.
    return note_editor && stack->currentWidget() == note_editor && stack->geometry().contains(pos);
}

void ThumbnailCard::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const QPoint pos = event->position().toPoint();
        if (!_is_over_note_editor(pos))
            drag_start_pos = pos;
    }
    // Presses on a card belong to the card; the canvas would open a lasso.
    event->accept();
}

void ThumbnailCard::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && !_is_typing())
        emit clicked(index);
    event->accept();
}

void ThumbnailCard::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && !_is_over_note_editor(event->position().toPoint()))
        emit open_requested(path);
    event->accept();
}

void ThumbnailCard::mouseMoveEvent(QMouseEvent* event)
{
    if (_should_start_drag(event->position().toPoint(), event->buttons()))
        start_drag();
    event->accept();
}

bool ThumbnailCard::_should_start_drag(const QPoint& pos, Qt::MouseButtons buttons) const
{
    if (_is_typing() || !(buttons & Qt::LeftButton) || !drag_start_pos)
        return false;
    return (pos - *drag_start_pos).manhattanLength() >= QApplication::startDragDistance();
}

QStringList ThumbnailCard::drag_paths() const
{
    if (!_selected || !main_window)
        return {path};
    QStringList paths;
    const QList<ThumbnailCard*> selected = main_window->_selected_cards();
    for (const ThumbnailCard* card : selected)
        paths.append(card->path);
    return paths.isEmpty() ? QStringList{path} : paths;
}

QMimeData* ThumbnailCard::make_drag_mime_data(const QStringList& paths)
{
    auto* mime = new QMimeData;
    mime->setData(MIME_INTERNAL, encode_path_payload(paths));
    return mime;
}

QPixmap ThumbnailCard::make_drag_pixmap(const QPixmap& source, int count, qreal device_pixel_ratio)
{
    // A card without its picture yet still drags a blank of the screen's ratio.
    QPixmap picture = source;
    if (picture.isNull()) {
        picture = QPixmap(QSize(DRAG_IMAGE_SIZE, DRAG_IMAGE_SIZE) * device_pixel_ratio);
        picture.setDevicePixelRatio(device_pixel_ratio);
        picture.fill(Qt::transparent);
    }
    return stacked_drag_pixmap(picture, count, DRAG_IMAGE_SIZE, DRAG_STACK_STEP);
}

QSize device_box(const QSize& box, qreal device_pixel_ratio)
{
    return box * device_pixel_ratio;
}

QPixmap fitted_pixmap(const QImage& image, const QSize& box, qreal device_pixel_ratio)
{
    return pixmap_at_ratio(fit_image_into(image, device_box(box, device_pixel_ratio)),
                           device_pixel_ratio);
}

QPixmap stacked_drag_pixmap(const QPixmap& source, int count, int side, int step)
{
    // Sizes are logical: on a HiDPI screen the picture keeps its device
    // pixels and ratio, and so does the drag image made from it.
    const qreal ratio = source.isNull() ? 1.0 : source.devicePixelRatio();
    QPixmap picture = source;
    if (picture.isNull()) {
        picture = QPixmap(side, side);
        picture.fill(Qt::transparent);
    }
    const QSize box = QSize(side, side) * ratio;
    if (count <= 1) {
        QPixmap single = picture.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        single.setDevicePixelRatio(ratio);
        return single;
    }

    QPixmap copy = picture.scaled(box, Qt::KeepAspectRatio, Qt::FastTransformation);
    copy.setDevicePixelRatio(ratio);
    const int copies = std::min(count, ThumbnailCard::DRAG_STACK_MAX);
    const int stacked_side = side + std::min(count - 1, ThumbnailCard::DRAG_STACK_MAX - 1) * step;
    QPixmap stacked(QSize(stacked_side, stacked_side) * ratio);
    stacked.setDevicePixelRatio(ratio);
    stacked.fill(Qt::transparent);
    QPainter painter(&stacked);
    for (int i = 0; i < copies; ++i) {
        const bool top = i == copies - 1;
        const int offset = (copies - 1 - i) * step;
        painter.setOpacity(top ? 1.0 : 0.5);
        painter.drawPixmap(offset, offset, copy);
    }
    painter.end();
    return stacked;
}

QPixmap ThumbnailCard::drag_pixmap(int count) const
{
    return make_drag_pixmap(img_label ? img_label->pixmap() : QPixmap(), count,
                            devicePixelRatioF());
}

void ThumbnailCard::start_drag()
{
    const QStringList paths = drag_paths();
    auto* drag = new QDrag(this);
    drag->setMimeData(make_drag_mime_data(paths));
    drag->setPixmap(drag_pixmap(static_cast<int>(paths.size())));
    drag->setHotSpot(QPoint(DRAG_HOT_SPOT, DRAG_HOT_SPOT));
    drag->exec(Qt::MoveAction);
}
