/*
 * Holds the theme as header-only values, plus the declarations of the generators in ui_styles.cpp.
 * Tokens feed both the generators' default arguments and the fixed sheets. Presets call a
 * generator once with chosen arguments, and fixed sheets fill literal templates with QString::arg
 * when initialised. Each value is an inline const, so all files that include this header share one
 * object per name. A new sheet that reads a token must be defined below that token.
 */
#pragma once

// The program's visual theme: a dark, flat look with blue accents.
//
// Every colour, size and font of the widgets comes from here: named tokens,
// generator functions that turn parameters into style-sheet text, and named
// sheets built once from those tokens. All of them are inline variables
// defined in dependency order (tokens, then generators' presets, then fixed
// sheets), so a sheet is always built after the tokens it reads, even when it
// is first touched from another file's static initialisation.

#include <QString>

// ---------------------------------------------------------------------------
// Colour tokens (#rrggbb)
// ---------------------------------------------------------------------------

inline const QString BG_DARK = QStringLiteral("#181818");
// Colour tokens are QStrings in #rrggbb form, so they go straight into arg. The generators'
// default arguments read them, so changing one changes every sheet built from those defaults.
inline const QString BG_SURFACE = QStringLiteral("#252525");
inline const QString BG_INPUT = QStringLiteral("#2a2a2a");
inline const QString BG_HOVER = QStringLiteral("#333333");
// The background of selected and active states: STYLE_CARD_SELECTED and STYLE_TOGGLE_ACTIVE both
// use it.
inline const QString BG_ACTIVE = QStringLiteral("#172d4e");
// The disabled rule of every style_button sheet uses this background, together with TEXT_DISABLED
// and BORDER_DEFAULT.
inline const QString BG_DISABLED = QStringLiteral("#1e1e1e");

// The default text colour of style_button, style_input and style_label.
inline const QString TEXT_PRIMARY = QStringLiteral("#d0d0d0");
inline const QString TEXT_SECONDARY = QStringLiteral("#999999");
inline const QString TEXT_DISABLED = QStringLiteral("#555555");
// Also used as a border and hover colour: the border of STYLE_CARD_DRAGOVER, the hover border of
// STYLE_SIDEBAR_TOGGLE and the default hover text of style_stash_action_btn.
inline const QString TEXT_ACCENT = QStringLiteral("#4d8fcc");
inline const QString TEXT_SUCCESS = QStringLiteral("#4caf50");
// Has the same value as ACCENT_WARNING. The sheets in this header read ACCENT_WARNING, so changing
// this token alone alters none of them.
inline const QString TEXT_WARNING = QStringLiteral("#e8872a");
// Colours the text and the hover border of STYLE_SIDEBAR_CLEAR, and the text of
// STYLE_CHAR_COUNTER_WARN.
inline const QString TEXT_DANGER = QStringLiteral("#e74c3c");

inline const QString BORDER_DEFAULT = QStringLiteral("#383838");
inline const QString BORDER_INPUT = QStringLiteral("#404040");
// Has the same value as ACCENT_PRIMARY. A primary button gets this border on a fill of that
// colour, so its edge does not stand out from its fill.
inline const QString BORDER_FOCUS = QStringLiteral("#2d6fab");

inline const QString ACCENT_PRIMARY = QStringLiteral("#2d6fab");
inline const QString ACCENT_SUCCESS = QStringLiteral("#1a6b3a");
inline const QString ACCENT_WARNING = QStringLiteral("#e8872a");
// The hover background of STYLE_CANCEL_BTN_SMALL. Danger buttons do not use it: button_colors
// gives them literal colours.
inline const QString ACCENT_DANGER = QStringLiteral("#8a2020");

// ---------------------------------------------------------------------------
// Size and font tokens (sizes in px)
// ---------------------------------------------------------------------------

inline constexpr int SPACING_UNIT = 4;
// The generators use it through px, while the fixed sheets use QString::number plus a literal
// "px". Both give "4px".
inline constexpr int BORDER_RADIUS = 4;
inline constexpr int BUTTON_MIN_HEIGHT = 28;
// Two-value padding: 4px top and bottom, 18px left and right.
inline const QString BUTTON_PADDING = QStringLiteral("4px 18px");
inline const QString INPUT_PADDING = QStringLiteral("2px 8px");
// The default margin of style_label, applied on all four sides.
inline constexpr int LABEL_MARGIN = 2;
// Only style_button, style_input and style_label set font-family. The fixed sheets leave it unset.
inline const QString FONT_FAMILY = QStringLiteral("Arial");
// Sizes the stash header buttons, both toggle sheets, the stash empty hint, the collision warning
// and two of the about-box label sheets.
inline constexpr int FONT_SIZE_SMALL = 10;
inline constexpr int FONT_SIZE_NORMAL = 12;
inline constexpr int FONT_SIZE_LARGE = 14;
inline constexpr int FONT_SIZE_HEADER = 17;

// ---------------------------------------------------------------------------
// Generators. Pure functions: the same parameters always give the same text.
// ---------------------------------------------------------------------------

// Push buttons. is_primary wins over is_danger; both replace the four colours.
QString style_button(const QString& default_bg = BG_INPUT, const QString& hover_bg = BG_HOVER,
                     const QString& text_color = TEXT_PRIMARY,
                     const QString& border_color = BORDER_INPUT, int min_height = BUTTON_MIN_HEIGHT,
                     const QString& padding = BUTTON_PADDING, int font_size = FONT_SIZE_NORMAL,
                     const QString& font_weight = QStringLiteral("normal"), bool is_primary = false,
                     bool is_danger = false);

// One sheet for line edits, spin boxes and combo boxes.
QString style_input(const QString& bg = BG_INPUT, const QString& border = BORDER_INPUT,
                    const QString& text = TEXT_PRIMARY,
                    const QString& placeholder = QStringLiteral("#888888"),
                    int radius = BORDER_RADIUS, const QString& padding = INPUT_PADDING,
                    int min_height = BUTTON_MIN_HEIGHT);

// Labels.
QString style_label(const QString& text_color = TEXT_PRIMARY,
                    const QString& bg = QStringLiteral("transparent"),
                    int font_size = FONT_SIZE_NORMAL,
                    const QString& font_weight = QStringLiteral("normal"),
                    int margin = LABEL_MARGIN);

// Horizontal separator frames; margin applies above and below only.
QString style_separator(const QString& color = BORDER_DEFAULT, int height = 1, int margin = 4);

// Vertical scroll bars without arrow buttons.
QString style_scrollbar(const QString& bg = BG_DARK,
                        const QString& handle = QStringLiteral("#333333"), int width = 7);

// Toolbar buttons: the text form is wider with a 12 px font, the icon form is
// square-ish with a 16 px font. Disabled buttons look the same whatever bg is.
QString style_toolbar_btn(const QString& bg, const QString& hover, bool icon = false);

// Short alias of style_toolbar_btn used for the toolbar presets.
QString _TB(const QString& bg, const QString& hover, bool icon = false);

// The note toggle button of a card.
QString style_note_toggle_btn(int font_size);

// A card's index, file-name and character-counter labels (selector-less).
QString style_card_label(int font_size);

// The flat text buttons of the stash header.
QString style_stash_action_btn(const QString& hover_color = TEXT_ACCENT);

// ---------------------------------------------------------------------------
// The application sheet and the menu sheet. They carry literal colours on
// purpose: they stay the same whatever the tokens say.
// ---------------------------------------------------------------------------

inline const QString STYLE_APP = QStringLiteral(
    "QWidget { background: #181818; color: #d0d0d0; }\n"
    "QComboBox { background: #2a2a2a; color: #d0d0d0; border: 1px solid #404040; "
    "border-radius: 5px; padding: 0 8px; min-height: 30px; min-width: 72px; font-size: 12px; }\n"
    "QComboBox::drop-down { border: none; width: 16px; }\n"
    "QComboBox QAbstractItemView { background: #252525; color: #d0d0d0; "
    "selection-background-color: #2d6fab; }\n"
    "QSlider::groove:horizontal { height: 4px; background: #2e2e2e; border-radius: 2px; }\n"
    "QSlider::handle:horizontal { background: #4d8fcc; width: 13px; height: 13px; "
    "margin: -5px 0; border-radius: 6px; }\n"
    "QSlider::sub-page:horizontal { background: #2d6fab; border-radius: 2px; }\n"
    "QLabel { background: transparent; }\n"
    "QScrollBar:vertical { background: #181818; width: 7px; }\n"
    "QScrollBar::handle:vertical { background: #333; border-radius: 3px; min-height: 24px; }\n"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }\n"
    "QToolTip { background: #2a2a2a; color: #d0d0d0; border: 1px solid #555; "
    "border-radius: 4px; padding: 4px 8px; font-size: 11px; }\n");

// Items are rounded at 4px inside the menu's 6px corners and 4px padding. The selected item gets a
// literal background that equals ACCENT_PRIMARY's value.
inline const QString MENU_STYLE =
    QStringLiteral("QMenu { background: #252525; color: #d0d0d0; border: 1px solid #383838; "
                   "border-radius: 6px; padding: 4px; }\n"
                   "QMenu::item { padding: 6px 18px; border-radius: 4px; }\n"
                   "QMenu::item:selected { background: #2d6fab; }\n"
                   "QMenu::separator { height: 1px; background: #383838; margin: 4px 8px; }\n");

// ---------------------------------------------------------------------------
// Presets of the generators
// ---------------------------------------------------------------------------

inline const QString STYLE_BUTTON_DEFAULT = style_button();
// With is_primary set, button_colors ignores the four colour arguments. They are written out only
// to reach the flag's position. The min height, padding, font size and weight still apply, and the
// result has an ACCENT_PRIMARY fill and a BORDER_FOCUS border.
inline const QString STYLE_BUTTON_PRIMARY =
    style_button(BG_INPUT, BG_HOVER, TEXT_PRIMARY, BORDER_INPUT, BUTTON_MIN_HEIGHT, BUTTON_PADDING,
                 FONT_SIZE_NORMAL, QStringLiteral("normal"), /*is_primary=*/true);
// is_primary must be false for the danger colours to apply, since primary is checked first. All
// four danger colours are literals inside button_colors.
inline const QString STYLE_BUTTON_DANGER =
    style_button(BG_INPUT, BG_HOVER, TEXT_PRIMARY, BORDER_INPUT, BUTTON_MIN_HEIGHT, BUTTON_PADDING,
                 FONT_SIZE_NORMAL, QStringLiteral("normal"), /*is_primary=*/false,
                 /*is_danger=*/true);
// Only the four colours are given. Height, padding, font size and weight take their defaults, the
// same as in STYLE_BUTTON_DEFAULT.
inline const QString STYLE_BUTTON_SECONDARY =
    style_button(BG_SURFACE, BG_HOVER, TEXT_PRIMARY, BORDER_DEFAULT);
inline const QString STYLE_INPUT = style_input();
// Changes only the background, to BG_SURFACE. Border, padding and the 28px min height stay at
// their defaults.
inline const QString STYLE_INPUT_LIGHT = style_input(BG_SURFACE);
inline const QString STYLE_LABEL_PRIMARY = style_label(TEXT_PRIMARY);
inline const QString STYLE_LABEL_SECONDARY = style_label(TEXT_SECONDARY);
// The bold weight is the fourth argument, so the two before it must be spelled out: a transparent
// background and the normal 12px size.
inline const QString STYLE_LABEL_ACCENT = style_label(TEXT_ACCENT, QStringLiteral("transparent"),
                                                      FONT_SIZE_NORMAL, QStringLiteral("bold"));
// With the defaults: a 1px line in BORDER_DEFAULT, with 4px above and below.
inline const QString STYLE_SEPARATOR = style_separator();
inline const QString STYLE_SCROLLBAR = style_scrollbar();
// Gives "width: 6px" on a BG_SURFACE track with a literal handle. Like every style_scrollbar
// sheet, it has rules for vertical bars only. STYLE_STASH_SCROLL carries the horizontal rules.
inline const QString STYLE_SCROLLBAR_STASH =
    style_scrollbar(BG_SURFACE, QStringLiteral("#444444"), 6);

// Toolbar buttons (text form: Import, Remove, Export, Sort; icon form: the
// undo/redo and move buttons, settings and About).
inline const QString STYLE_TB_ADD = _TB(QStringLiteral("#1a6b3a"), QStringLiteral("#1f8348"));
// Text form: at least 78px wide, 12px font, 0px 11px padding. These presets differ only in their
// two background colours.
inline const QString STYLE_TB_REMOVE = _TB(QStringLiteral("#7a2020"), QStringLiteral("#a32828"));
inline const QString STYLE_TB_EXPORT = _TB(QStringLiteral("#1a4a6b"), QStringLiteral("#1f5f8a"));
inline const QString STYLE_TB_SORT = _TB(QStringLiteral("#3a2a5a"), QStringLiteral("#4e3a78"));
// Icon form, since the third argument is true: 16px font, 0px 6px padding, and a min width of
// TOOLBAR_H.
inline const QString STYLE_TB_NAV = _TB(QStringLiteral("#252535"), QStringLiteral("#32324a"), true);
inline const QString STYLE_TB_UTIL =
    _TB(QStringLiteral("#1e1e1e"), QStringLiteral("#2e2e2e"), true);

// ---------------------------------------------------------------------------
// Fixed sheets of the window chrome and menus
// ---------------------------------------------------------------------------

inline const QString STYLE_TOGGLE_ACTIVE =
    QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; "
                   "padding: 5px 10px; text-align: left; font-size: %4px; border-radius: %5px; }")
        .arg(BG_ACTIVE, TEXT_ACCENT, BORDER_FOCUS, QString::number(FONT_SIZE_SMALL),
             QString::number(BORDER_RADIUS));

// Same layout as STYLE_TOGGLE_ACTIVE: padding, left-aligned text, 10px font and 4px radius. Only
// the three colours differ, so switching between the two sheets does not move the text.
inline const QString STYLE_TOGGLE_INACTIVE =
    QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; "
                   "padding: 5px 10px; text-align: left; font-size: %4px; border-radius: %5px; }")
        .arg(BG_INPUT, TEXT_PRIMARY, BORDER_DEFAULT, QString::number(FONT_SIZE_SMALL),
             QString::number(BORDER_RADIUS));

// There is no left border, and only the right corners are rounded, so the left edge is flat and
// square. Hover adds a 1px left border in TEXT_ACCENT and turns the text white.
inline const QString STYLE_SIDEBAR_TOGGLE =
    QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; "
                   "border-left: none; border-top-right-radius: %4px; "
                   "border-bottom-right-radius: %4px; font-size: 12px; }\n"
                   "QPushButton:hover { background: %5; color: white; "
                   "border-left: 1px solid %6; }")
        .arg(BG_SURFACE, TEXT_SECONDARY, BORDER_DEFAULT, QString::number(BORDER_RADIUS), BG_HOVER,
             TEXT_ACCENT);

// The chunk radius is a literal 2px, smaller than the bar's 4px, so the fill sits inside the bar's
// rounded corners and 1px border.
inline const QString STYLE_PROGRESS_BAR =
    QStringLiteral("QProgressBar { background-color: %1; border: 1px solid %2; "
                   "border-radius: %3px; }\n"
                   "QProgressBar::chunk { background-color: %4; border-radius: 2px; }")
        .arg(BG_INPUT, BORDER_INPUT, QString::number(BORDER_RADIUS), ACCENT_PRIMARY);

// Hover changes the background from a literal to ACCENT_DANGER. The 0 8px padding adds width but
// no height.
inline const QString STYLE_CANCEL_BTN_SMALL =
    QStringLiteral("QPushButton { background: #5a1a1a; color: #e0e0e0; border: none; "
                   "padding: 0 8px; border-radius: %1px; font-size: 11px; font-weight: 500; }\n"
                   "QPushButton:hover { background: %2; }")
        .arg(QString::number(BORDER_RADIUS), ACCENT_DANGER);

// Selector-less, bold, and at least 150px wide, so the label never shrinks below that width as its
// text changes.
inline const QString STYLE_STATUS_LABEL =
    QStringLiteral("color: %1; font-size: %2px; font-weight: bold; min-width: 150px;")
        .arg(TEXT_ACCENT, QString::number(FONT_SIZE_NORMAL));

// Kept as a named constant rather than written into the sheet. STYLE_COUNT_LABEL turns it into
// "min-width: 95px;".
inline constexpr int COUNT_LABEL_MIN_WIDTH = 95;

inline const QString STYLE_COUNT_LABEL =
    QStringLiteral("font-size: 11px; color: %1; min-width: %2px;")
        .arg(TEXT_SECONDARY, QString::number(COUNT_LABEL_MIN_WIDTH));

// Same font size and colour as STYLE_COUNT_LABEL, but without a minimum width.
inline const QString STYLE_ZOOM_LABEL =
    QStringLiteral("font-size: 11px; color: %1;").arg(TEXT_SECONDARY);

// A compact icon button: no padding, 3px radius, 20px min height. Hover lightens the background to
// BG_HOVER and turns the border BORDER_FOCUS.
inline const QString STYLE_SIDEBAR_ICON =
    QStringLiteral("QPushButton { background: %1; color: #e0e0e0; border: 1px solid %2; "
                   "border-radius: 3px; padding: 0px; font-size: 11px; min-height: 20px; }\n"
                   "QPushButton:hover { background: %3; border-color: %4; }")
        .arg(BG_INPUT, BORDER_INPUT, BG_HOVER, BORDER_FOCUS);

// %2 appears twice, so TEXT_DANGER colours both the text and, on hover, the border.
inline const QString STYLE_SIDEBAR_CLEAR =
    QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; "
                   "border-radius: 4px; padding: 0px; font-size: 18px; font-weight: bold; "
                   "min-height: 32px; }\n"
                   "QPushButton:hover { background: #3a2a2a; border-color: %2; }")
        .arg(BG_INPUT, TEXT_DANGER, BORDER_INPUT);

// ---------------------------------------------------------------------------
// Fixed sheets of cards and the stash
// ---------------------------------------------------------------------------

inline const QString STYLE_CARD_DEFAULT =
    QStringLiteral("background: %1; border: 2px solid %2; border-radius: 5px;")
        .arg(BG_SURFACE, BORDER_INPUT);

// All four card sheets share the 2px border width and 5px radius and differ only in colours. A
// card that changes state therefore keeps the same content box.
inline const QString STYLE_CARD_SELECTED =
    QStringLiteral("background: %1; border: 2px solid %2; border-radius: 5px;")
        .arg(BG_ACTIVE, ACCENT_PRIMARY);

// The only card sheet with a literal background. Its border uses TEXT_ACCENT.
inline const QString STYLE_CARD_DRAGOVER =
    QStringLiteral("background: #1e3d6e; border: 2px solid %1; border-radius: 5px;")
        .arg(TEXT_ACCENT);

// A border in the warning colour on the ordinary surface background.
inline const QString STYLE_CARD_CHANGED =
    QStringLiteral("background: %1; border: 2px solid %2; border-radius: 5px;")
        .arg(BG_SURFACE, ACCENT_WARNING);

// A flat fill in BORDER_INPUT's colour, with no border.
inline const QString STYLE_COLOR_BAR_EMPTY =
    QStringLiteral("background-color: %1; border: none;").arg(BORDER_INPUT);

// %1 fills both the editor's background and its scrollbar track, so they always match. The
// scrollbar is 8px wide, one pixel wider than style_scrollbar's default of 7.
inline const QString STYLE_NOTE_EDITOR =
    QStringLiteral("QTextEdit { background: %1; color: #eee; border: 1px solid %2; "
                   "border-radius: %3px; font-size: %4px; padding: 4px; }\n"
                   "QScrollBar:vertical { background: %1; width: 8px; margin: 0px; }\n"
                   "QScrollBar::handle:vertical { background: #444; min-height: 20px; "
                   "border-radius: 4px; }\n"
                   "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical "
                   "{ height: 0px; }")
        .arg(BG_INPUT, BORDER_INPUT, QString::number(BORDER_RADIUS),
             QString::number(FONT_SIZE_NORMAL));

// Sets no size: its 11px radius makes a circle only on a widget 22px square. On hover the
// background becomes a literal in place of ACCENT_WARNING.
inline const QString STYLE_RELOAD_BTN =
    QStringLiteral("QPushButton { background: %1; color: #fff; border: none; "
                   "border-radius: 11px; font-size: 13px; font-weight: bold; padding: 0; }\n"
                   "QPushButton:hover { background: #ff9f35; }")
        .arg(ACCENT_WARNING);

// The mark on a card whose picture may be incomplete: a warning sign on a
// dark disc, so it reads on light and dark pictures alike.
inline const QString STYLE_DAMAGE_MARK =
    QStringLiteral("background: rgba(0, 0, 0, 170); color: %1; border: none; "
                   "border-radius: 11px; font-size: 13px; font-weight: bold; padding: 0;")
        .arg(ACCENT_WARNING);

// The transparent background lets whatever lies behind the label show through its text.
inline const QString STYLE_CARD_LABEL_TRANSPARENT =
    QStringLiteral("background: transparent; color: white;");

// The OK and warning counter sheets differ only in text colour, white against TEXT_DANGER. Both
// use a 9px font.
inline const QString STYLE_CHAR_COUNTER_OK =
    QStringLiteral("background: transparent; color: white; font-size: 9px;");

inline const QString STYLE_CHAR_COUNTER_WARN =
    QStringLiteral("background: transparent; color: %1; font-size: 9px;").arg(TEXT_DANGER);

// Selector-less: a BG_DARK background only.
inline const QString STYLE_STASH_CONTAINER = QStringLiteral("background: %1;").arg(BG_DARK);

// Both header sheets keep the same 1px top border and change only the background, so switching
// between them does not move the header's contents. The inactive background is a literal.
inline const QString STYLE_STASH_HEADER_INACTIVE =
    QStringLiteral("QFrame { background: #1a1a1a; border-top: 1px solid %1; }").arg(BORDER_DEFAULT);

// The active form uses BG_SURFACE as its background.
inline const QString STYLE_STASH_HEADER_ACTIVE =
    QStringLiteral("QFrame { background: %1; border-top: 1px solid %2; }")
        .arg(BG_SURFACE, BORDER_DEFAULT);

// TEXT_SECONDARY at FONT_SIZE_SMALL gives "color: #999999; font-size: 10px;".
inline const QString STYLE_STASH_EMPTY_HINT =
    QStringLiteral("color: %1; font-size: %2px;")
        .arg(TEXT_SECONDARY, QString::number(FONT_SIZE_SMALL));

// Horizontal rules for the strip: a 6px bar with zero-width arrow buttons, so the handle spans the
// whole track. The area has no border. The same literal background covers both the area and the
// bar's track.
inline const QString STYLE_STASH_SCROLL =
    QStringLiteral("QScrollArea { border: none; background: #141414; }\n"
                   "QScrollBar:horizontal { background: #141414; height: 6px; }\n"
                   "QScrollBar::handle:horizontal { background: %1; border-radius: 3px; }\n"
                   "QScrollBar::add-line:horizontal,QScrollBar::sub-line:horizontal "
                   "{ width: 0; }")
        .arg(BG_HOVER);

// ---------------------------------------------------------------------------
// Fixed sheets of dialogs and the lightbox
// ---------------------------------------------------------------------------

inline const QString STYLE_DIALOG_BASE =
    QStringLiteral("background: %1; color: %2; border-radius: %3px;")
        .arg(BG_SURFACE, TEXT_PRIMARY, QString::number(BORDER_RADIUS));

// Grid lines use a literal colour. Header sections have a BG_INPUT background and no borders, and
// every cell gets 3px 6px padding.
inline const QString STYLE_TABLE =
    QStringLiteral("QTableWidget { background: %1; border: 1px solid %2; "
                   "gridline-color: #2e2e2e; }\n"
                   "QHeaderView::section { background: %3; color: #ccc; border: none; "
                   "padding: 4px; }\n"
                   "QTableWidget::item { padding: 3px 6px; }")
        .arg(BG_SURFACE, BORDER_DEFAULT, BG_INPUT);

// All colours are literals. Only the radius and the 10px font come from tokens.
inline const QString STYLE_COLLISION_WARN =
    QStringLiteral("background: #3a1010; color: #ff7070; border: 1px solid #7a2020; "
                   "border-radius: %1px; padding: 4px 8px; font-size: %2px;")
        .arg(QString::number(BORDER_RADIUS), QString::number(FONT_SIZE_SMALL));

// Same colour and font as STYLE_DIALOG_FOLDER_LBL, plus a 2px bottom margin.
inline const QString STYLE_DIALOG_INFO_LABEL =
    QStringLiteral("color: %1; font-size: %2px; margin-bottom: 2px;")
        .arg(TEXT_SECONDARY, QString::number(FONT_SIZE_NORMAL));

inline const QString STYLE_DIALOG_FOLDER_LBL =
    QStringLiteral("color: %1; font-size: %2px;")
        .arg(TEXT_SECONDARY, QString::number(FONT_SIZE_NORMAL));

// BG_SURFACE background with 4px padding and a 26px minimum height.
inline const QString STYLE_CONTACT_PREFIX_EDIT =
    QStringLiteral("background: %1; color: %2; border: 1px solid %3; border-radius: %4px; "
                   "padding: 4px; min-height: 26px;")
        .arg(BG_SURFACE, TEXT_PRIMARY, BORDER_INPUT, QString::number(BORDER_RADIUS));

// The two lightbox action buttons differ only in their colours.
QString style_lightbox_btn(const QString& bg, const QString& border, const QString& hover_bg,
                           const QString& hover_border);

// The arguments go background, border, hover background, hover border. Alpha values under 255 make
// the button translucent.
inline const QString STYLE_LB_REMOVE = style_lightbox_btn(
    QStringLiteral("rgba(160,40,40,200)"), QStringLiteral("rgba(220,80,80,180)"),
    QStringLiteral("rgba(220,60,60,230)"), QStringLiteral("rgba(255,120,120,220)"));

// Same layout as STYLE_LB_REMOVE. Only the four rgba colours differ.
inline const QString STYLE_LB_STASH = style_lightbox_btn(
    QStringLiteral("rgba(30,80,160,200)"), QStringLiteral("rgba(60,120,210,180)"),
    QStringLiteral("rgba(50,110,200,230)"), QStringLiteral("rgba(100,160,255,220)"));

// The lightbox's round close button, 32 px across.
inline const QString STYLE_LB_CLOSE = QStringLiteral(
    "QPushButton { background: rgba(40,40,40,180); color: #ffffff; "
    "border: 1px solid rgba(255,255,255,30); border-radius: 16px; "
    "font-size: 16px; font-weight: bold; }\n"
    "QPushButton:hover { background: rgba(200,40,40,200); border: 1px solid #ffffff; }");

// Colour only. Font and size are left unset.
inline const QString STYLE_ABOUT_TITLE = QStringLiteral("color: %1;").arg(TEXT_ACCENT);

// Bold at 12px, with a 10px top margin above each section header and 2px below it.
inline const QString STYLE_ABOUT_SECTION_HDR =
    QStringLiteral("color: %1; font-weight: bold; font-size: %2px; margin-top: 10px; "
                   "margin-bottom: 2px;")
        .arg(TEXT_ACCENT, QString::number(FONT_SIZE_NORMAL));

// Monospace at 10px, with a minimum width of 160px that keeps short keys at that width.
inline const QString STYLE_ABOUT_KEY_LBL =
    QStringLiteral("color: #e0e0e0; font-family: monospace; font-size: %1px; min-width: 160px;")
        .arg(QString::number(FONT_SIZE_SMALL));

// Same colour and 10px size as the key labels, but in the default family and with no minimum
// width.
inline const QString STYLE_ABOUT_DESC_LBL =
    QStringLiteral("color: %1; font-size: %2px;")
        .arg(TEXT_SECONDARY, QString::number(FONT_SIZE_SMALL));

// A panel with a BG_SURFACE background and 6px corners.
inline const QString STYLE_ABOUT_GRID_WIDGET =
    QStringLiteral("background: %1; border-radius: 6px;").arg(BG_SURFACE);
