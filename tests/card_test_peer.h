/*
 * Gives tests static access to ThumbnailCard's private text constants, fields and methods, which
 * the card opens to this class by friendship. Each member forwards a single call or reads a single
 * member and keeps no state of its own. Tests therefore drive loads, drags and pixmap sizing
 * directly, without mouse events or thumbnail threads.
 */
#pragma once

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPoint>
#include <QSize>
#include <QString>

#include "ui_cards.h"

// The card's inner workings that tests look at; the card declares it a friend.
class ThumbnailCardTestPeer
{
public:
    static QString add_note_text() { return ThumbnailCard::ADD_NOTE_TEXT; }
    static QString show_image_text() { return ThumbnailCard::SHOW_IMAGE_TEXT; }
    static QString note_prefix() { return ThumbnailCard::NOTE_PREFIX; }
    static QString damage_mark_text() { return ThumbnailCard::DAMAGE_MARK_TEXT; }
    static bool has_body(const ThumbnailCard* card) { return card->has_body(); }
    static QLabel* damage_mark(const ThumbnailCard* card) { return card->damage_mark; }
    static QString damage(const ThumbnailCard* card) { return card->_damage; }
    static bool should_start_drag(const ThumbnailCard* card, const QPoint& pos,
                                  Qt::MouseButtons buttons)
    {
        return card->_should_start_drag(pos, buttons);
    }
    static void thumbnail_loaded(ThumbnailCard* card, const QImage& image, int load_id)
    {
        // Uses the card's own path as the loaded file's path, so the test only picks the image and
        // the load id it reports.
        card->_on_thumbnail_loaded(card->path, image, load_id);
    }
    static QPixmap make_drag_pixmap(const QPixmap& source, int count,
                                    qreal device_pixel_ratio = 1.0)
    {
        return ThumbnailCard::make_drag_pixmap(source, count, device_pixel_ratio);
    }
    static QPixmap pixmap_for_box(const QImage& image, const QSize& box, qreal device_pixel_ratio)
    {
        return ThumbnailCard::pixmap_for_box(image, box, device_pixel_ratio);
    }
};
