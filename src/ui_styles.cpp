/*
 * Turns style parameters and the theme tokens of ui_styles.h into Qt style-sheet text. Each
 * generator fills a fixed template with one multi-argument QString::arg call, so text put in for
 * one marker is never scanned again for another. Every size goes through px, which appends the
 * unit. style_button alone has a step before its template: button_colors picks the colour set
 * first. Nothing is cached, so each call builds a new string.
 */
#include "ui_styles.h"

#include "constants.h"

namespace {

// Formats a size for a sheet: px(4) gives "4px". Negative values pass through unchanged, so px(-5)
// gives "-5px".
QString px(int value)
{
    return QString::number(value) + QStringLiteral("px");
}

// The four button colours that the primary and danger variants replace.
struct ButtonColors
{
    // The fields run background, hover background, border, text, in the same order as the braced
    // returns in button_colors. In button_colors' parameters the text colour comes before the
    // border, so a new variant must follow the field order, not the parameter order.
    QString bg;
    QString hover;
    QString border;
    QString text;
};

// Each flag returns at once when set, so with both set the primary colours win. A set flag also
// ignores all four colours the caller passed. With neither flag set, the caller's colours are only
// regrouped into field order.
ButtonColors button_colors(const QString& default_bg, const QString& hover_bg,
                           const QString& text_color, const QString& border_color, bool is_primary,
                           bool is_danger)
{
    if (is_primary)
        return {ACCENT_PRIMARY, QStringLiteral("#245a9e"), BORDER_FOCUS, QStringLiteral("#d0e8ff")};
    if (is_danger)
        return {QStringLiteral("#c0392b"), QStringLiteral("#e74c3c"), QStringLiteral("#a93226"),
                QStringLiteral("#ffffff")};
    return {default_bg, hover_bg, border_color, text_color};
}

}  // namespace

QString style_button(const QString& default_bg, const QString& hover_bg, const QString& text_color,
                     const QString& border_color, int min_height, const QString& padding,
                     int font_size, const QString& font_weight, bool is_primary, bool is_danger)
{
    const ButtonColors c =
        button_colors(default_bg, hover_bg, text_color, border_color, is_primary, is_danger);
    // Three rules joined by newlines: normal, hover and disabled. Hover changes only the
    // background, so text and border keep their variant's colours. The disabled rule reads fixed
    // tokens, not c, so a disabled primary or danger button looks like any other disabled button.
    // With the defaults, min_height 28 and font_size 12 become "min-height: 28px" and "font-size:
    // 12px".
    return QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; "
                          "border-radius: %4; padding: %5; min-height: %6; font-size: %7; "
                          "font-family: %8; font-weight: %9; }\n")
               .arg(c.bg, c.text, c.border, px(BORDER_RADIUS), padding, px(min_height),
                    px(font_size), FONT_FAMILY, font_weight)
        + QStringLiteral("QPushButton:hover { background: %1; }\n").arg(c.hover)
        + QStringLiteral("QPushButton:disabled { background: %1; color: %2; border-color: %3; }")
              .arg(BG_DISABLED, TEXT_DISABLED, BORDER_DEFAULT);
}

QString style_input(const QString& bg, const QString& border, const QString& text,
                    const QString& placeholder, int radius, const QString& padding, int min_height)
{
    // One rule covers line edits, spin boxes and combo boxes, so all three share padding, height
    // and font. Font size is fixed to FONT_SIZE_NORMAL and is not a parameter. The radius goes
    // through px, so the default 4 gives "border-radius: 4px".
    return QStringLiteral("QLineEdit,QSpinBox,QComboBox { background: %1; color: %2; "
                          "border: 1px solid %3; border-radius: %4; padding: %5; "
                          "min-height: %6; font-size: %7; font-family: %8; }\n")
               .arg(bg, text, border, px(radius), padding, px(min_height), px(FONT_SIZE_NORMAL),
                    FONT_FAMILY)
        + QStringLiteral("QLineEdit::placeholder,QSpinBox::placeholder,QComboBox::placeholder "
                         "{ color: %1; }")
              .arg(placeholder);
}

QString style_label(const QString& text_color, const QString& bg, int font_size,
                    const QString& font_weight, int margin)
{
    // bg is passed first because the template lists background as %1: the arguments follow the
    // markers, not the parameter list. The margin applies to all four sides.
    return QStringLiteral("QLabel { background: %1; color: %2; font-size: %3; font-family: %4; "
                          "font-weight: %5; margin: %6; }")
        .arg(bg, text_color, px(font_size), FONT_FAMILY, font_weight, px(margin));
}

QString style_separator(const QString& color, int height, int margin)
{
    // %3 appears twice, and arg fills every occurrence of a marker. The default margin 4 therefore
    // gives "margin: 4px 0px 4px 0px": space above and below, none at the sides.
    return QStringLiteral("QFrame { background: %1; border: none; min-height: %2; "
                          "margin: %3 0px %3 0px; }")
        .arg(color, px(height), px(margin));
}

QString style_scrollbar(const QString& bg, const QString& handle, int width)
{
    // Zero-height add-line and sub-line rules remove the arrow buttons, so the handle can use the
    // whole track. The handle radius stays 3px whatever width is passed.
    return QStringLiteral("QScrollBar:vertical { background: %1; width: %2; margin: 0px; }\n"
                          "QScrollBar::handle:vertical { background: %3; border-radius: 3px; "
                          "min-height: 24px; }\n"
                          "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical "
                          "{ height: 0px; }")
        .arg(bg, px(width), handle);
}

QString style_toolbar_btn(const QString& bg, const QString& hover, bool icon)
{
    // The icon form uses TOOLBAR_H for both min-height and min-width, so an icon button is at
    // least square. The text form is at least 78px wide.
    const int min_width = icon ? TOOLBAR_H : 78;
    const QString padding = icon ? QStringLiteral("0px 6px") : QStringLiteral("0px 11px");
    const int font_size = icon ? 16 : 12;
    // Borderless, unlike style_button. Hover changes only the background, and the text colour is a
    // literal, not a parameter.
    return QStringLiteral("QPushButton { background: %1; color: #e0e0e0; border: none; "
                          "padding: %2; border-radius: %3; min-height: %4; min-width: %5; "
                          "font-size: %6; font-weight: 500; }\n"
                          "QPushButton:hover { background: %7; }\n"
                          "QPushButton:disabled { background: #222; color: #3a3a3a; }")
        .arg(bg, padding, px(BORDER_RADIUS), px(TOOLBAR_H), px(min_width), px(font_size), hover);
}

QString _TB(const QString& bg, const QString& hover, bool icon)
{
    // Forwards every argument unchanged, icon included. A different look has to be made in
    // style_toolbar_btn itself.
    return style_toolbar_btn(bg, hover, icon);
}

QString style_note_toggle_btn(int font_size)
{
    // Text is left-aligned with a fixed 2px 6px padding, and only the font size varies. The hover
    // colours are literals, not tokens.
    return QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; "
                          "border-radius: %4; font-size: %5; padding: 2px 6px; "
                          "text-align: left; }\n"
                          "QPushButton:hover { background: #444; color: #fff; }")
        .arg(BG_HOVER, TEXT_SECONDARY, BORDER_INPUT, px(BORDER_RADIUS), px(font_size));
}

QString style_card_label(int font_size)
{
    // Besides the font size, only the background (BG_INPUT) and the text colour (white) are set.
    // Both are fixed.
    return QStringLiteral("background-color: %1; color: white; border: none; font-size: %2;")
        .arg(BG_INPUT, px(font_size));
}

QString style_stash_action_btn(const QString& hover_color)
{
    // Transparent and borderless, so only the text shows. Hover changes the text colour alone, by
    // default to TEXT_ACCENT. The font is FONT_SIZE_SMALL, giving "font-size: 10px".
    return QStringLiteral("QPushButton { background: transparent; color: %1; border: none; "
                          "font-size: %2; padding: 0 4px; }\n"
                          "QPushButton:hover { color: %3; }")
        .arg(TEXT_SECONDARY, px(FONT_SIZE_SMALL), hover_color);
}

QString style_lightbox_btn(const QString& bg, const QString& border, const QString& hover_bg,
                           const QString& hover_border)
{
    // Only the four colours vary. Text colour, font, padding and the disabled look are fixed. The
    // rgba alpha values below 255 let whatever lies behind the button show through.
    return QStringLiteral("QPushButton { background: %1; color: #ffffff; border: 1px solid %2; "
                          "border-radius: %3; font-size: 13px; font-weight: 500; "
                          "padding: 4px 14px; }\n"
                          "QPushButton:hover { background: %4; border-color: %5; }\n"
                          "QPushButton:disabled { background: rgba(50,50,50,160); "
                          "color: rgba(120,120,120,200); border-color: rgba(80,80,80,120); }")
        .arg(bg, border, px(BORDER_RADIUS), hover_bg, hover_border);
}
