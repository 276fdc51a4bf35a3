#include "ui_dialogs.h"

#include <QColor>
#include <QEasingCurve>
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

} // namespace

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

    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowModality(Qt::ApplicationModal);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("background:transparent;"));

    _build_children();
    _load_current_image();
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
    header_layout->setContentsMargins(HEADER_MARGIN_X, HEADER_MARGIN_Y, HEADER_MARGIN_X, HEADER_MARGIN_Y);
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
    // The previous image goes first, so a step never holds two full-size images.
    _cached_image = QImage();
    _scaled_image = QImage();
    _scaled_area = QSize();
    _cached_path.clear();
    if (_has_current()) {
        _cached_path = _window->cards.at(index)->path;
        _cached_image = decode_image_file(_cached_path);
    }
    update();
}

const QImage& Lightbox::_scaled_for(const QRect& area)
{
    const qreal ratio = devicePixelRatioF();
    if (_scaled_area != area.size() || _scaled_ratio != ratio) {
        const QSize fitted = fitted_rect(area, _cached_image.size()).size();
        const QSize device_size = (QSizeF(fitted) * ratio).toSize();
        _scaled_image = device_size.isEmpty()
            ? QImage()
            : _cached_image.scaled(device_size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        _scaled_image.setDevicePixelRatio(ratio);
        _scaled_area = area.size();
        _scaled_ratio = ratio;
    }
    return _scaled_image;
}

// --- painting ----------------------------------------------------------------

void Lightbox::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, BACKDROP_ALPHA));
    if (!_has_current())
        return;
    if (_cached_image.isNull() || _cached_image.width() == 0 || _cached_image.height() == 0) {
        painter.setPen(LOAD_FAILED_COLOR);
        painter.drawText(rect(), Qt::AlignCenter, ThumbnailCard::LOAD_FAILED_TEXT);
        return;
    }

    const QRect area = rect().adjusted(IMAGE_INSET, IMAGE_INSET, -IMAGE_INSET, -IMAGE_INSET);
    if (!area.isEmpty() && !_scaled_for(area).isNull()) {
        const QRect base = fitted_rect(area, _cached_image.size());
        const QRect target = animated_rect(base, _image_scale, _image_y_offset);
        // Only the shrinking image of the remove action is drawn at another
        // size than the scaled copy; everything else is a plain copy.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, target.size() != base.size());
        painter.setOpacity(_image_opacity);
        painter.drawImage(target, _scaled_image);
        painter.setOpacity(1.0);
    }
    _paint_caption(painter);
    _paint_arrows(painter);
}

void Lightbox::_paint_caption(QPainter& painter)
{
    QFont font(CAPTION_FONT_FAMILY, _text_flash ? CAPTION_FLASH_POINT_SIZE : CAPTION_POINT_SIZE);
    font.setBold(_text_flash);
    painter.setFont(font);
    painter.setPen(_text_flash ? CAPTION_FLASH_COLOR : CAPTION_COLOR);
    // Bottom-aligned and word-wrapped: a long note grows upwards.
    const QRect box = rect().adjusted(CAPTION_SIDE_INSET, 0, -CAPTION_SIDE_INSET, -CAPTION_BOTTOM_INSET);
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
    _load_current_image();
}

void Lightbox::_show_next()
{
    if (index >= _count() - 1)
        return;
    ++index;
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
    case Qt::Key_Space:
        _close_viewer();
        break;
    case Qt::Key_Left:
    case Qt::Key_Up:
        _show_previous();
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        _show_next();
        break;
    case Qt::Key_W:
        _on_move_to_stash();
        break;
    case Qt::Key_Delete:
        _on_remove();
        break;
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
}

void Lightbox::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    _place_children();
    update();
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
    message_label->setGeometry(close_button->x() - label_width - MESSAGE_GAP, close_button->y(), label_width,
                               MESSAGE_HEIGHT);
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
