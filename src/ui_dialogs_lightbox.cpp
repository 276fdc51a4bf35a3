#include "ui_dialogs.h"

#include <QColor>
#include <QEasingCurve>
#include <QFileInfo>
#include <QFont>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <QUndoStack>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "commands.h"
#include "quillary.h"
#include "ui_cards.h"
#include "ui_styles.h"
#include "utils_workers.h"

namespace {

const QString CAPTION_FONT_FAMILY = QStringLiteral("Arial");
constexpr int CAPTION_POINT_SIZE = 11;
constexpr int CAPTION_FLASH_POINT_SIZE = 12;
const QColor CAPTION_COLOR(0xcc, 0xcc, 0xcc);
const QColor CAPTION_FLASH_COLOR(0xff, 0xff, 0xff);
constexpr int ARROW_POINT_SIZE = 32;
const QColor ARROW_COLOR(0xff, 0xff, 0xff);
const QColor LOAD_FAILED_COLOR(0xaa, 0xaa, 0xaa);
const QString NOTE_SEPARATOR = QStringLiteral("  —  ");
const QString CHECK_MARK = QStringLiteral("✓ ");
// Among queued decodes the shown picture goes first.
constexpr int CURRENT_PRIORITY = 1;
constexpr int NEIGHBOUR_PRIORITY = 0;

constexpr int HEADER_MARGIN_X = 14;
constexpr int HEADER_MARGIN_Y = 8;
constexpr int HEADER_SPACING = 8;

// A push button of the lightbox. None may be a dialog's default button:
// Enter must neither close the lightbox nor remove an image. A click gives it
// the focus like any push button, but Tab does not move the focus off the
// lightbox, whose keys would then stop working.
QPushButton* lightbox_button(const QString& text, const QString& sheet, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setFocusPolicy(Qt::ClickFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(sheet);
    return button;
}

}  // namespace

Lightbox::Lightbox(const QList<ThumbnailCard*>& cards, int start_index, Quillary* parent)
    : QDialog(parent), index(start_index), _window(parent)
{
    _text_flash_timer = new QTimer(this);
    _text_flash_timer->setSingleShot(true);
    _text_flash_timer->setInterval(TEXT_FLASH_MS);
    connect(_text_flash_timer, &QTimer::timeout, this, [this] {
        _text_flash = false;
        update();
    });
    fade_animation = _make_animation(QByteArrayLiteral("image_opacity"));
    scale_animation = _make_animation(QByteArrayLiteral("image_scale"));
    slide_animation = _make_animation(QByteArrayLiteral("image_y_offset"));
    // Only the fade ends an action; the scale and the slide run beside it.
    connect(fade_animation, &QPropertyAnimation::finished, this, &Lightbox::_on_animation_finished);

    if (!cards.isEmpty())
        index = std::clamp(start_index, 0, int(cards.size()) - 1);

    _redecode_timer = new QTimer(this);
    _redecode_timer->setSingleShot(true);
    _redecode_timer->setInterval(REDECODE_DELAY_MS);
    connect(_redecode_timer, &QTimer::timeout, this, &Lightbox::_sync_pictures);
    // An undo under the lightbox changes the neighbours.
    connect(_window->undo_stack, &QUndoStack::indexChanged, this, &Lightbox::_sync_pictures);

    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowModality(Qt::ApplicationModal);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("background:transparent;"));

    _build_children();
    _load_current_image();
}

Lightbox::~Lightbox()
{
    for (Picture& picture : _pictures)
        _cancel_picture(picture);
}

QPropertyAnimation* Lightbox::_make_animation(const QByteArray& property)
{
    auto* animation = new QPropertyAnimation(this, property, this);
    animation->setDuration(ANIMATION_MS);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    return animation;
}

// Later children lie above earlier ones: the header strip covers the upper
// part of the close button, the message lies above both.
void Lightbox::_build_children()
{
    close_button = lightbox_button(QStringLiteral("✕"), STYLE_LB_CLOSE, this);
    close_button->setFixedSize(CLOSE_SIZE, CLOSE_SIZE);
    connect(close_button, &QPushButton::clicked, this, &Lightbox::_close_viewer);

    // A plain widget ignores mouse presses, so they reach the lightbox: the
    // edge strips and the covered part of the close button work through it.
    header = new QWidget(this);
    auto* header_layout = new QHBoxLayout(header);
    header_layout->setContentsMargins(HEADER_MARGIN_X, HEADER_MARGIN_Y, HEADER_MARGIN_X,
                                      HEADER_MARGIN_Y);
    header_layout->setSpacing(HEADER_SPACING);

    remove_button = lightbox_button(QStringLiteral("✕ Remove"), STYLE_LB_REMOVE, header);
    remove_button->setFixedHeight(ACTION_BUTTON_HEIGHT);
    remove_button->setToolTip(QStringLiteral("Remove image\nDel"));
    connect(remove_button, &QPushButton::clicked, this, &Lightbox::_on_remove);
    header_layout->addWidget(remove_button);

    stash_button = lightbox_button(QStringLiteral("↓ Move to Stash"), STYLE_LB_STASH, header);
    stash_button->setFixedHeight(ACTION_BUTTON_HEIGHT);
    stash_button->setToolTip(QStringLiteral("Move image to stash\nW"));
    connect(stash_button, &QPushButton::clicked, this, &Lightbox::_on_move_to_stash);
    header_layout->addWidget(stash_button);
    header_layout->addStretch(1);

    message_label = new QLabel(this);
    message_label->setTextFormat(Qt::PlainText);
    message_label->setStyleSheet(STYLE_STATUS_LABEL);
    message_label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    message_label->hide();
    _message_timer = new QTimer(this);
    _message_timer->setSingleShot(true);
    _message_timer->setInterval(MESSAGE_MS);
    connect(_message_timer, &QTimer::timeout, this, [this] {
        message_label->hide();
        message_label->clear();
    });
}

// --- rules of the picture ----------------------------------------------------

QString Lightbox::caption_text(int index, int count, const QString& note)
{
    QString text = QStringLiteral("%1 / %2").arg(index + 1).arg(count);
    if (!note.isEmpty())
        text += NOTE_SEPARATOR + note;
    return text;
}

QRect Lightbox::fitted_rect(const QRect& area, const QSize& image_size)
{
    const QSize fitted = image_size.scaled(area.size(), Qt::KeepAspectRatio);
    return {area.x() + (area.width() - fitted.width()) / 2,
            area.y() + (area.height() - fitted.height()) / 2, fitted.width(), fitted.height()};
}

QRect Lightbox::animated_rect(const QRect& base, double scale, double y_offset)
{
    const int width = int(base.width() * scale);
    const int height = int(base.height() * scale);
    const int x = int(base.x() + std::floor((base.width() - width) / 2.0));
    const int y = int(base.y() + std::floor((base.height() - height) / 2.0) + y_offset);
    return {x, y, width, height};
}

// --- animatable properties ---------------------------------------------------

void Lightbox::set_image_opacity(double value)
{
    _image_opacity = value;
    update();
}

void Lightbox::set_image_scale(double value)
{
    _image_scale = value;
    update();
}

void Lightbox::set_image_y_offset(double value)
{
    _image_y_offset = value;
    update();
}

// --- the current image -------------------------------------------------------

int Lightbox::_count() const
{
    return int(_window->cards.size());
}

bool Lightbox::_has_current() const
{
    return index >= 0 && index < _count();
}

void Lightbox::_load_current_image()
{
    _cached_path = _has_current() ? _window->cards.at(index)->path : QString();
    _sync_pictures();
    const auto it = _pictures.find(_cached_path);
    if (it != _pictures.end())
        it->last_shown = ++_show_count;
    if (is_image_ready())
        emit image_ready();
    update();
}

QSize Lightbox::display_size(const QSize& area, const QSize& source_size, qreal ratio)
{
    const QSize fitted = fitted_rect(QRect(QPoint(0, 0), area), source_size).size();
    return (QSizeF(fitted) * ratio).toSize().expandedTo(QSize(1, 1));
}

Lightbox::PictureSize Lightbox::_picture_size() const
{
    return {rect().adjusted(IMAGE_INSET, IMAGE_INSET, -IMAGE_INSET, -IMAGE_INSET).size(),
            devicePixelRatioF()};
}

const Lightbox::Picture* Lightbox::_current_picture() const
{
    const auto it = _pictures.constFind(_cached_path);
    return it == _pictures.cend() || _cached_path.isEmpty() ? nullptr : &*it;
}

QImage Lightbox::cached_image() const
{
    return is_image_ready() ? _current_picture()->image : QImage();
}

QSize Lightbox::source_size() const
{
    const Picture* picture = _current_picture();
    return picture ? picture->source_size : QSize();
}

bool Lightbox::is_image_ready() const
{
    const Picture* picture = _current_picture();
    return picture && picture->ready && picture->size == _picture_size();
}

QStringList Lightbox::prepared_paths() const
{
    const PictureSize size = _picture_size();
    QStringList paths;
    for (auto it = _pictures.cbegin(); it != _pictures.cend(); ++it) {
        if (it->ready && it->size == size)
            paths.append(it.key());
    }
    return paths;
}

qint64 Lightbox::picture_bytes() const
{
    qint64 bytes = 0;
    for (const Picture& picture : _pictures)
        bytes += picture.image.sizeInBytes();
    return bytes;
}

// The current picture first, alone on the threads; its neighbours once it is
// there, the one in the direction of travel first.
void Lightbox::_sync_pictures()
{
    const PictureSize size = _picture_size();
    if (!isVisible() || _cached_path.isEmpty() || size.area.isEmpty())
        return;
    QStringList wanted{_cached_path};
    for (const int step : {_step_direction, -_step_direction}) {
        const int neighbour = index + step;
        if (neighbour >= 0 && neighbour < _count())
            wanted.append(_window->cards.at(neighbour)->path);
    }
    _request_picture(_cached_path, size, CURRENT_PRIORITY);
    if (_current_picture()->ready) {
        for (qsizetype i = 1; i < wanted.size(); ++i)
            _request_picture(wanted.at(i), size, NEIGHBOUR_PRIORITY);
    }
    _drop_pictures_except(wanted);
}

// Nothing to do when the picture is ready or on its way for this size and
// the file has not changed since.
void Lightbox::_request_picture(const QString& path, const PictureSize& size, int priority)
{
    const QFileInfo file(path);
    Picture& picture = _pictures[path];
    const bool same_file =
        picture.file_size == file.size() && picture.modified == file.lastModified();
    if (picture.request != 0 && picture.size == size && same_file)
        return;
    _cancel_picture(picture);
    // The shown picture stays as a stand-in, at its old size, until the new
    // one arrives; a changed file's old picture is not worth showing.
    if (path != _cached_path || !same_file) {
        picture.image = QImage();
        picture.source_size = QSize();
    }
    picture.size = size;
    picture.file_size = file.size();
    picture.modified = file.lastModified();
    picture.ready = false;
    picture.request = ++_last_request;
    const quint64 request = picture.request;
    picture.cancelled = start_decode_job(
        _window->lightbox_pool, path,
        [size](const QSize& source) { return display_size(size.area, source, size.ratio); }, this,
        [this, request](const QString& decoded_path, const QImage& image, const QSize& source) {
            _on_picture_decoded(decoded_path, request, image, source);
        },
        priority);
}

void Lightbox::_on_picture_decoded(const QString& path, quint64 request, QImage image,
                                   const QSize& source_size)
{
    const auto it = _pictures.find(path);
    if (it == _pictures.end() || it->request != request)
        return;  // dropped, or asked for again since: a stale result
    image.setDevicePixelRatio(it->size.ratio);
    it->image = image;
    it->source_size = source_size;
    it->ready = true;
    it->cancelled.reset();
    if (path == _cached_path) {
        update();
        emit image_ready();
    }
    _sync_pictures();
}

// Decodes nobody waits for are called off, pictures at an old size go, and of
// the rest those shown longest ago go first, down to PICTURES_BEYOND_SHOWN
// besides the shown one.
void Lightbox::_drop_pictures_except(const QStringList& wanted)
{
    const PictureSize size = _picture_size();
    for (auto it = _pictures.begin(); it != _pictures.end();) {
        if (!wanted.contains(it.key()) && (!it->ready || it->size != size)) {
            _cancel_picture(*it);
            it = _pictures.erase(it);
        } else {
            ++it;
        }
    }
    while (_pictures.size() > 1 + PICTURES_BEYOND_SHOWN) {
        auto oldest = _pictures.end();
        for (auto it = _pictures.begin(); it != _pictures.end(); ++it) {
            if (!wanted.contains(it.key())
                && (oldest == _pictures.end() || it->last_shown < oldest->last_shown))
                oldest = it;
        }
        if (oldest == _pictures.end())
            break;
        _pictures.erase(oldest);
    }
}

void Lightbox::_cancel_picture(Picture& picture)
{
    if (picture.cancelled)
        picture.cancelled->store(true);
    picture.cancelled.reset();
}

// --- painting ----------------------------------------------------------------

void Lightbox::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, BACKDROP_ALPHA));
    if (!_has_current())
        return;
    const Picture* picture = _current_picture();
    if (picture && picture->ready && picture->image.isNull()) {
        painter.setPen(LOAD_FAILED_COLOR);
        painter.drawText(rect(), Qt::AlignCenter, ThumbnailCard::LOAD_FAILED_TEXT);
        return;
    }
    // Until the picture arrives the caption and the arrows stand alone, and
    // the keys keep working.
    if (picture && !picture->image.isNull())
        _paint_picture(painter, *picture);
    _paint_caption(painter);
    _paint_arrows(painter);
    // Moving to a display of another ratio changes the size without a resize.
    if (picture && picture->size != _picture_size() && !_redecode_timer->isActive())
        _redecode_timer->start();
}

void Lightbox::_paint_picture(QPainter& painter, const Picture& picture)
{
    const QRect area = rect().adjusted(IMAGE_INSET, IMAGE_INSET, -IMAGE_INSET, -IMAGE_INSET);
    if (area.isEmpty())
        return;
    const QRect base = fitted_rect(area, picture.source_size);
    const QRect target = animated_rect(base, _image_scale, _image_y_offset);
    // Pixel for pixel, except the shrinking image of the remove action and an
    // earlier picture standing in after a resize.
    const bool exact = target.size() == base.size()
        && picture.image.size()
            == display_size(area.size(), picture.source_size, devicePixelRatioF());
    painter.setRenderHint(QPainter::SmoothPixmapTransform, !exact);
    painter.setOpacity(_image_opacity);
    painter.drawImage(target, picture.image);
    painter.setOpacity(1.0);
}

void Lightbox::_paint_caption(QPainter& painter)
{
    QFont font(CAPTION_FONT_FAMILY, _text_flash ? CAPTION_FLASH_POINT_SIZE : CAPTION_POINT_SIZE);
    font.setBold(_text_flash);
    painter.setFont(font);
    painter.setPen(_text_flash ? CAPTION_FLASH_COLOR : CAPTION_COLOR);
    // Bottom-aligned and word-wrapped: a long note grows upwards.
    const QRect box =
        rect().adjusted(CAPTION_SIDE_INSET, 0, -CAPTION_SIDE_INSET, -CAPTION_BOTTOM_INSET);
    painter.drawText(box, Qt::AlignBottom | Qt::AlignHCenter | Qt::TextWordWrap,
                     caption_text(index, _count(), _window->custom_notes.value(_cached_path)));
}

void Lightbox::_paint_arrows(QPainter& painter)
{
    painter.setFont(QFont(CAPTION_FONT_FAMILY, ARROW_POINT_SIZE));
    painter.setPen(ARROW_COLOR);
    if (index > 0)
        painter.drawText(QRect(0, 0, EDGE_STRIP, height()), Qt::AlignCenter, QStringLiteral("‹"));
    if (index < _count() - 1)
        painter.drawText(QRect(width() - EDGE_STRIP, 0, EDGE_STRIP, height()), Qt::AlignCenter,
                         QStringLiteral("›"));
}

// --- navigation --------------------------------------------------------------

// From a position that the sequence no longer reaches (it shrank under the
// lightbox), the previous image is the last one.
void Lightbox::_show_previous()
{
    if (index <= 0 || _count() == 0)
        return;
    index = std::min(index - 1, _count() - 1);
    _step_direction = -1;
    _load_current_image();
}

void Lightbox::_show_next()
{
    if (index >= _count() - 1)
        return;
    ++index;
    _step_direction = 1;
    _load_current_image();
}

void Lightbox::_close_viewer()
{
    accept();
}

void Lightbox::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Space: _close_viewer(); break;
    case Qt::Key_Left:
    case Qt::Key_Up: _show_previous(); break;
    case Qt::Key_Right:
    case Qt::Key_Down: _show_next(); break;
    case Qt::Key_W: _on_move_to_stash(); break;
    case Qt::Key_Delete: _on_remove(); break;
    default:
        // Not QDialog's handling: Enter must not press a button, Esc must accept.
        event->ignore();
        return;
    }
    event->accept();
}

void Lightbox::wheelEvent(QWheelEvent* event)
{
    const int delta = event->angleDelta().y();
    if (delta < 0)
        _show_next();
    else if (delta > 0)
        _show_previous();
    event->accept();
}

void Lightbox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    if (close_button->geometry().contains(pos))
        _close_viewer();
    else if (pos.x() < EDGE_STRIP)
        _show_previous();
    else if (pos.x() > width() - EDGE_STRIP)
        _show_next();
}

// --- showing and resizing ----------------------------------------------------

void Lightbox::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    _place_children();
    _update_buttons();
    setFocus(Qt::ActiveWindowFocusReason);
    _sync_pictures();
}

void Lightbox::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    _place_children();
    update();
    // Until then the picture at the old size stands in, scaled.
    if (isVisible())
        _redecode_timer->start();
}

void Lightbox::_place_children()
{
    close_button->move(width() - CLOSE_SIZE - CLOSE_MARGIN, CLOSE_MARGIN);
    header->setGeometry(0, 0, width(), HEADER_HEIGHT);
    _place_message();
}

void Lightbox::_place_message()
{
    const int label_width = message_label->width();
    message_label->setGeometry(close_button->x() - label_width - MESSAGE_GAP, close_button->y(),
                               label_width, MESSAGE_HEIGHT);
}

void Lightbox::show_message(const QString& text, int duration)
{
    message_label->setText(CHECK_MARK + text);
    message_label->adjustSize();
    message_label->show();
    _message_timer->start(duration);
    _place_message();
}

// --- actions -----------------------------------------------------------------

void Lightbox::_on_remove()
{
    _start_action(PendingAction::Remove);
}

void Lightbox::_on_move_to_stash()
{
    _start_action(PendingAction::Stash);
}

void Lightbox::_start_action(PendingAction action)
{
    if (_animating || _count() == 0)
        return;
    _pending_action = action;
    _animating = true;
    _update_buttons();

    fade_animation->setStartValue(1.0);
    fade_animation->setEndValue(0.0);
    fade_animation->start();
    if (action == PendingAction::Remove) {
        scale_animation->setStartValue(1.0);
        scale_animation->setEndValue(REMOVE_END_SCALE);
        scale_animation->start();
    } else {
        slide_animation->setStartValue(0.0);
        slide_animation->setEndValue(STASH_END_OFFSET);
        slide_animation->start();
    }
}

// The image that the fade ends on is the one taken, wherever the user
// navigated meanwhile.
void Lightbox::_on_animation_finished()
{
    const PendingAction action = _pending_action;
    if (!_has_current() || action == PendingAction::None) {
        _reset_animation_state();
        _finish_if_discarded();
        return;
    }

    const QString path = _window->cards.at(index)->path;
    if (action == PendingAction::Remove) {
        _window->undo_stack->push(new RemoveSelectedCommand(_window, {PathRecord{path, index}}));
        show_message(QStringLiteral("Image removed"));
    } else {
        _window->undo_stack->push(new MoveToStashCommand(_window, {path}));
        show_message(QStringLiteral("Moved to stash"));
    }
    _start_text_flash();
    _reset_animation_state();

    if (_count() == 0) {
        _close_viewer();
    } else {
        // The image that moved up into the freed place, or the new last one.
        index = std::clamp(index, 0, _count() - 1);
        // A lightbox closed and handed off for deletion is never seen again.
        if (!_discard_when_done)
            _load_current_image();
    }
    _finish_if_discarded();
}

void Lightbox::_reset_animation_state()
{
    fade_animation->stop();
    scale_animation->stop();
    slide_animation->stop();
    set_image_opacity(1.0);
    set_image_scale(1.0);
    set_image_y_offset(0.0);
    _animating = false;
    _pending_action = PendingAction::None;
    _update_buttons();
}

void Lightbox::_update_buttons()
{
    const bool enabled = _count() > 0 && !_animating;
    remove_button->setEnabled(enabled);
    stash_button->setEnabled(enabled);
}

void Lightbox::_start_text_flash()
{
    _text_flash = true;
    _text_flash_timer->start();
    update();
}

// --- lifetime ----------------------------------------------------------------

void Lightbox::discard_when_done()
{
    _discard_when_done = true;
    _finish_if_discarded();
}

void Lightbox::_finish_if_discarded()
{
    if (_discard_when_done && !_animating)
        deleteLater();
}
