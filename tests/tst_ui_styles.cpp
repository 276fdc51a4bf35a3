// The theme: generator rules and colour choices, the presets built from the
// tokens, and that Qt actually accepts every sheet and draws its colours.

#include <QColor>
#include <QFrame>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>

#include "constants.h"
#include "ui_styles.h"

namespace {

using Rules = QHash<QString, QHash<QString, QString>>;

// Splits a sheet into selector -> property -> value, ignoring whitespace, so
// the checks below do not depend on how the sheet text is laid out. A sheet
// without a selector is filed under the empty selector.
Rules parse_sheet(const QString& sheet)
{
    // Maps each selector to its property names and their values. Selectors are stored with all
    // spaces removed and values with runs of whitespace collapsed, so a check can name
    // "QLineEdit,QSpinBox,QComboBox" whatever spacing the sheet uses.
    Rules rules;
    // Splits a declaration body on ';' and skips the empty pieces, so a trailing ';' or a body
    // with no declarations adds nothing.
    const auto add_declarations = [&rules](const QString& selector, const QString& body) {
        const QStringList declarations = body.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (const QString& declaration : declarations) {
            // Only the first colon separates the name from the value, so any later colons stay
            // part of the value.
            const qsizetype colon = declaration.indexOf(QLatin1Char(':'));
            // A piece with no colon, such as stray whitespace between the last ';' and the brace,
            // is dropped without a trace.
            if (colon < 0)
                continue;
            // insert() overwrites, so the last value seen wins. For "color: red; color: blue" the
            // stored colour is "blue", and the same happens when one selector appears in two
            // blocks. simplified() turns "1px  solid\n#404040" into "1px solid #404040", which is
            // the exact form the expected strings use.
            rules[selector].insert(declaration.left(colon).trimmed(),
                                   declaration.mid(colon + 1).simplified());
        }
    };
    // With no '{' anywhere, the text is taken as bare declarations, the form set straight on one
    // widget. Its rules go under QString(), which is what the test rows look up as "".
    if (!sheet.contains(QLatin1Char('{'))) {
        add_declarations(QString(), sheet);
        return rules;
    }
    // Each piece before a '}' is expected to read "selector { body"; the closing brace itself is
    // consumed by the split.
    const QStringList blocks = sheet.split(QLatin1Char('}'), Qt::SkipEmptyParts);
    for (const QString& block : blocks) {
        const qsizetype open = block.indexOf(QLatin1Char('{'));
        // A piece with no '{', such as text after the last '}', carries no rule and is skipped.
        if (open < 0)
            continue;
        // simplified() collapses newlines and runs of spaces to single spaces, and the next call
        // removes those as well. "QComboBox QAbstractItemView" thus becomes
        // "QComboBoxQAbstractItemView", the key the app sheet checks use.
        QString selector = block.left(open).simplified();
        selector.remove(QLatin1Char(' '));
        add_declarations(selector, block.mid(open + 1));
    }
    return rules;
}

// Parses the whole sheet on each call. A missing selector or property yields an empty QString
// through value()'s default, so a lookup that misses compares unequal to any non-empty
// expectation.
QString property(const QString& sheet, const QString& selector, const QString& name)
{
    return parse_sheet(sheet).value(selector).value(name);
}

// Warnings Qt prints while it parses and applies a sheet to a widget.
QStringList g_warnings;

// Only warnings and critical messages are collected. Debug and info output from Qt or the code
// under test never makes a sheet count as broken.
void collect_warnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg || type == QtCriticalMsg)
        g_warnings.append(message);
}

// Returns only the messages raised while this sheet was applied. The list is cleared first and the
// handler is removed again before returning.
QStringList warnings_when_applied(const QString& sheet, QWidget& widget)
{
    g_warnings.clear();
    // The previous handler is kept and put back afterwards, so messages outside this window reach
    // the normal test log.
    const QtMessageHandler previous = qInstallMessageHandler(collect_warnings);
    widget.setStyleSheet(sheet);
    // Forces the sheet to be parsed and applied now, while the collecting handler is installed,
    // rather than later when the widget is first shown.
    widget.ensurePolished();
    // Gives the widget a fixed, non-empty size so that the grab below actually paints it.
    widget.resize(120, 40);
    widget.grab();  // painting runs the rules for every pseudo-state in use
    qInstallMessageHandler(previous);
    return g_warnings;
}

// Colour drawn at a point well inside the widget's border and corner radius.
QColor drawn_background(QWidget& widget, const QString& sheet)
{
    // Uses the same 120 by 40 size as warnings_when_applied. The sample point is therefore at x 4
    // and y 20: past the left border and, at mid height, clear of the rounded corners.
    widget.setStyleSheet(sheet);
    widget.resize(120, 40);
    // Grabbing renders the widget offscreen with the sheet applied, so the pixel read is what Qt
    // drew rather than what the sheet text claims.
    const QImage image = widget.grab().toImage();
    return image.pixelColor(4, image.height() / 2);
}

}  // namespace

// QTest runs each private slot as a test case. A slot ending in _data fills the row table that the
// slot of the same name without the suffix then runs once per row.
class TestUiStyles : public QObject
{
    Q_OBJECT

private slots:
    void colour_tokens_are_hex_data();
    void colour_tokens_are_hex();
    void button_colours_data();
    void button_colours();
    void button_defaults_equal_default_preset();
    void button_disabled_rule_data();
    void button_disabled_rule();
    void toolbar_button_forms_data();
    void toolbar_button_forms();
    void rule_values_data();
    void rule_values();
    void app_and_menu_sheets_data();
    void app_and_menu_sheets();
    void shared_constants_reexport_the_sheets();
    void parse_check_detects_broken_sheet();
    void qt_parses_every_sheet_data();
    void qt_parses_every_sheet();
    void drawn_colours_data();
    void drawn_colours();
};

// Each row is named after the token, so a failure names the constant while the failing value is
// printed beside it.
void TestUiStyles::colour_tokens_are_hex_data()
{
    QTest::addColumn<QString>("token");
    // The values are copied from the tokens when the list is built. Row names use the char
    // pointers because QTest::newRow takes a C string.
    const QList<std::pair<const char*, QString>> tokens{
        {"BG_DARK", BG_DARK},
        {"BG_SURFACE", BG_SURFACE},
        {"BG_INPUT", BG_INPUT},
        {"BG_HOVER", BG_HOVER},
        {"BG_ACTIVE", BG_ACTIVE},
        {"BG_DISABLED", BG_DISABLED},
        {"TEXT_PRIMARY", TEXT_PRIMARY},
        {"TEXT_SECONDARY", TEXT_SECONDARY},
        {"TEXT_DISABLED", TEXT_DISABLED},
        {"TEXT_ACCENT", TEXT_ACCENT},
        {"TEXT_SUCCESS", TEXT_SUCCESS},
        {"TEXT_WARNING", TEXT_WARNING},
        {"TEXT_DANGER", TEXT_DANGER},
        {"BORDER_DEFAULT", BORDER_DEFAULT},
        {"BORDER_INPUT", BORDER_INPUT},
        {"BORDER_FOCUS", BORDER_FOCUS},
        {"ACCENT_PRIMARY", ACCENT_PRIMARY},
        {"ACCENT_SUCCESS", ACCENT_SUCCESS},
        {"ACCENT_WARNING", ACCENT_WARNING},
        {"ACCENT_DANGER", ACCENT_DANGER},
    };
    for (const auto& [name, value] : tokens)
        QTest::newRow(name) << value;
}

void TestUiStyles::colour_tokens_are_hex()
{
    QFETCH(QString, token);
    // \A and \z anchor the whole string, so exactly '#' and six lowercase hex digits pass. "#fff",
    // "#2A2A2A" or a trailing space fail. The lowercase form matters because drawn_colours
    // compares tokens against QColor::name(), which returns lowercase #rrggbb.
    static const QRegularExpression hex(QStringLiteral("\\A#[0-9a-f]{6}\\z"));
    // The token's value is the failure message, so the log shows which colour broke the pattern.
    QVERIFY2(hex.match(token).hasMatch(), qPrintable(token));
}

void TestUiStyles::button_colours_data()
{
    // Every row states the four colours expected in the normal rule and the hover background, as
    // the literal strings the parsed sheet must hold.
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QString>("bg");
    QTest::addColumn<QString>("hover");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("border");

    // Fixed font weight, so rows built through the lambda differ only in the primary and danger
    // flags and an optional background.
    const QString normal = QStringLiteral("normal");
    // Passes every generator parameter explicitly, from tokens and the shared size constants. Only
    // the background and the two flags vary between rows.
    const auto button = [&normal](bool primary, bool danger, const QString& bg = BG_INPUT) {
        return style_button(bg, BG_HOVER, TEXT_PRIMARY, BORDER_INPUT, BUTTON_MIN_HEIGHT,
                            BUTTON_PADDING, FONT_SIZE_NORMAL, normal, primary, danger);
    };

    // Defaults are checked against literal hex values. A change to a default parameter or to the
    // token it uses therefore shows up here even if every preset changes with it.
    QTest::newRow("defaults") << style_button() << "#2a2a2a"
                              << "#333333"
                              << "#d0d0d0"
                              << "1px solid #404040";
    // Only four colours are passed, so the remaining parameters keep their defaults. The border
    // colour differs from the defaults row in its last digit, which proves the border parameter is
    // used rather than a fixed colour.
    QTest::newRow("caller colours")
        << style_button(QStringLiteral("#101010"), QStringLiteral("#202020"),
                        QStringLiteral("#303030"), QStringLiteral("#404041"))
        << "#101010"
        << "#202020"
        << "#303030"
        << "1px solid #404041";
    QTest::newRow("primary") << button(true, false) << "#2d6fab"
                             << "#245a9e"
                             << "#d0e8ff"
                             << "1px solid #2d6fab";
    // Setting danger replaces all four colours, including the border, with the fixed danger set.
    QTest::newRow("danger") << button(false, true) << "#c0392b"
                            << "#e74c3c"
                            << "#ffffff"
                            << "1px solid #a93226";
    // With both flags set, the output is exactly the primary one, so the primary flag is tested
    // before the danger flag.
    QTest::newRow("primary wins over danger") << button(true, true) << "#2d6fab"
                                              << "#245a9e"
                                              << "#d0e8ff"
                                              << "1px solid #2d6fab";
    // The caller's background is passed in yet absent from the sheet: the danger colours are used
    // in place of the given ones.
    QTest::newRow("danger ignores caller background")
        << button(false, true, QStringLiteral("#123456")) << "#c0392b"
        << "#e74c3c"
        << "#ffffff"
        << "1px solid #a93226";
    QTest::newRow("preset primary") << STYLE_BUTTON_PRIMARY << "#2d6fab"
                                    << "#245a9e"
                                    << "#d0e8ff"
                                    << "1px solid #2d6fab";
    QTest::newRow("preset danger") << STYLE_BUTTON_DANGER << "#c0392b"
                                   << "#e74c3c"
                                   << "#ffffff"
                                   << "1px solid #a93226";
    // The secondary preset is checked against tokens rather than literals, so it follows the theme
    // if a token changes. The border expectation is built as "1px solid " plus the token.
    QTest::newRow("preset secondary") << STYLE_BUTTON_SECONDARY << BG_SURFACE << BG_HOVER
                                      << TEXT_PRIMARY << "1px solid " + BORDER_DEFAULT;
}

void TestUiStyles::button_colours()
{
    QFETCH(QString, sheet);
    QFETCH(QString, bg);
    QFETCH(QString, hover);
    QFETCH(QString, text);
    QFETCH(QString, border);

    // The sheet is parsed once and read for both the plain and the hover selector. A missing rule
    // gives an empty string and fails the comparison.
    const Rules rules = parse_sheet(sheet);
    QCOMPARE(rules.value("QPushButton").value("background"), bg);
    QCOMPARE(rules.value("QPushButton").value("color"), text);
    QCOMPARE(rules.value("QPushButton").value("border"), border);
    QCOMPARE(rules.value("QPushButton:hover").value("background"), hover);
}

void TestUiStyles::button_defaults_equal_default_preset()
{
    // Exact string equality means the preset is the generator's output with default arguments,
    // character for character, not merely the same colours.
    QCOMPARE(style_button(), STYLE_BUTTON_DEFAULT);

    // Checks the non-colour defaults, in the form parse_sheet leaves them, such as "4px 18px" for
    // the padding.
    const auto button = parse_sheet(STYLE_BUTTON_DEFAULT).value("QPushButton");
    QCOMPARE(button.value("min-height"), "28px");
    QCOMPARE(button.value("padding"), "4px 18px");
    QCOMPARE(button.value("font-size"), "12px");
    QCOMPARE(button.value("font-family"), "Arial");
    QCOMPARE(button.value("font-weight"), "normal");
    QCOMPARE(button.value("border-radius"), "4px");
}

void TestUiStyles::button_disabled_rule_data()
{
    // Rows mix presets with a sheet built from caller colours, to show that the disabled rule does
    // not depend on the colours passed in.
    QTest::addColumn<QString>("sheet");
    QTest::newRow("default") << STYLE_BUTTON_DEFAULT;
    QTest::newRow("primary") << STYLE_BUTTON_PRIMARY;
    QTest::newRow("danger") << STYLE_BUTTON_DANGER;
    QTest::newRow("caller colours")
        << style_button(QStringLiteral("#abcdef"), QStringLiteral("#fedcba"));
}

void TestUiStyles::button_disabled_rule()
{
    QFETCH(QString, sheet);
    const auto disabled = parse_sheet(sheet).value("QPushButton:disabled");
    // The same three literal values are expected for every row, including the danger and primary
    // presets, so disabled buttons look alike whatever their normal colours.
    QCOMPARE(disabled.value("background"), "#1e1e1e");
    QCOMPARE(disabled.value("color"), "#555555");
    QCOMPARE(disabled.value("border-color"), "#383838");
}

void TestUiStyles::toolbar_button_forms_data()
{
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QString>("bg");
    QTest::addColumn<QString>("hover");
    QTest::addColumn<QString>("min_width");
    QTest::addColumn<QString>("padding");
    QTest::addColumn<QString>("font_size");

    // Shared expectations for the two forms. The text form is 78px wide with 11px side padding;
    // the icon form is 32px with 6px padding, and row expectations give it a 16px font instead of
    // 12px.
    const QString text_width = QStringLiteral("78px");
    const QString icon_width = QStringLiteral("32px");
    const QString text_padding = QStringLiteral("0px 11px");
    const QString icon_padding = QStringLiteral("0px 6px");

    // The third argument true selects the icon form. Left out, the text form is produced.
    QTest::newRow("text form") << style_toolbar_btn("#010203", "#040506") << "#010203"
                               << "#040506" << text_width << text_padding << "12px";
    QTest::newRow("icon form") << style_toolbar_btn("#010203", "#040506", true) << "#010203"
                               << "#040506" << icon_width << icon_padding << "16px";
    // _TB must give the same result as style_toolbar_btn for the same arguments, in both forms.
    QTest::newRow("alias text form") << _TB("#0a0b0c", "#0d0e0f") << "#0a0b0c"
                                     << "#0d0e0f" << text_width << text_padding << "12px";
    QTest::newRow("alias icon form") << _TB("#0a0b0c", "#0d0e0f", true) << "#0a0b0c"
                                     << "#0d0e0f" << icon_width << icon_padding << "16px";
    QTest::newRow("add") << STYLE_TB_ADD << "#1a6b3a"
                         << "#1f8348" << text_width << text_padding << "12px";
    QTest::newRow("remove") << STYLE_TB_REMOVE << "#7a2020"
                            << "#a32828" << text_width << text_padding << "12px";
    QTest::newRow("export") << STYLE_TB_EXPORT << "#1a4a6b"
                            << "#1f5f8a" << text_width << text_padding << "12px";
    QTest::newRow("sort") << STYLE_TB_SORT << "#3a2a5a"
                          << "#4e3a78" << text_width << text_padding << "12px";
    // The navigation and utility presets use the icon form, while Import, Remove, Export and Sort
    // use the text form.
    QTest::newRow("nav") << STYLE_TB_NAV << "#252535"
                         << "#32324a" << icon_width << icon_padding << "16px";
    QTest::newRow("util") << STYLE_TB_UTIL << "#1e1e1e"
                          << "#2e2e2e" << icon_width << icon_padding << "16px";
}

void TestUiStyles::toolbar_button_forms()
{
    QFETCH(QString, sheet);
    QFETCH(QString, bg);
    QFETCH(QString, hover);
    QFETCH(QString, min_width);
    QFETCH(QString, padding);
    QFETCH(QString, font_size);

    const Rules rules = parse_sheet(sheet);
    const auto button = rules.value("QPushButton");
    QCOMPARE(button.value("background"), bg);
    QCOMPARE(button.value("min-width"), min_width);
    QCOMPARE(button.value("padding"), padding);
    QCOMPARE(button.value("font-size"), font_size);
    // The expected height is built from TOOLBAR_H, so the button's minimum height follows the
    // toolbar constant rather than a separate literal.
    QCOMPARE(button.value("min-height"), QString::number(TOOLBAR_H) + "px");
    QCOMPARE(button.value("border"), "none");
    QCOMPARE(button.value("font-weight"), "500");
    QCOMPARE(button.value("color"), "#e0e0e0");
    QCOMPARE(rules.value("QPushButton:hover").value("background"), hover);
    // The sheet writes the disabled background in the three-digit form "#222". Once drawn it reads
    // back as "#222222" in drawn_colours.
    QCOMPARE(rules.value("QPushButton:disabled").value("background"), "#222");
    QCOMPARE(rules.value("QPushButton:disabled").value("color"), "#3a3a3a");
}

// Values that the generators' parameters and the sheets built from the tokens
// must carry. The expected texts name the token where the theme derives a
// value from one, so a sheet that hard-codes a different colour is caught.
void TestUiStyles::rule_values_data()
{
    // A row names the sheet, the selector in parse_sheet's space-free form, or "" for bare
    // declarations, the property and the exact expected text.
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QString>("selector");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("expected");

    // Input rules share one selector list, so the key is the three widget names joined by commas
    // with no spaces.
    QTest::newRow("input defaults: background") << STYLE_INPUT << "QLineEdit,QSpinBox,QComboBox"
                                                << "background" << BG_INPUT;
    QTest::newRow("input defaults: padding") << STYLE_INPUT << "QLineEdit,QSpinBox,QComboBox"
                                             << "padding"
                                             << "2px 8px";
    QTest::newRow("input defaults: placeholder")
        << style_input() << "QLineEdit::placeholder,QSpinBox::placeholder,QComboBox::placeholder"
        << "color"
        << "#888888";
    QTest::newRow("input light: background") << STYLE_INPUT_LIGHT << "QLineEdit,QSpinBox,QComboBox"
                                             << "background" << BG_SURFACE;
    // The fifth argument is the corner radius in pixels: 9 becomes "9px".
    QTest::newRow("input radius parameter")
        << style_input(BG_INPUT, BORDER_INPUT, TEXT_PRIMARY, "#888888", 9)
        << "QLineEdit,QSpinBox,QComboBox"
        << "border-radius"
        << "9px";
    QTest::newRow("label defaults: margin") << style_label() << "QLabel"
                                            << "margin"
                                            << "2px";
    QTest::newRow("label defaults: background") << style_label() << "QLabel"
                                                << "background"
                                                << "transparent";
    QTest::newRow("label secondary: color") << STYLE_LABEL_SECONDARY << "QLabel"
                                            << "color" << TEXT_SECONDARY;
    QTest::newRow("label accent: weight") << STYLE_LABEL_ACCENT << "QLabel"
                                          << "font-weight"
                                          << "bold";
    QTest::newRow("separator defaults: margin") << STYLE_SEPARATOR << "QFrame"
                                                << "margin"
                                                << "4px 0px 4px 0px";
    // For style_separator("#123456", 2, 6), the second argument sets the 2px minimum height and
    // the third the vertical margin, giving "6px 0px 6px 0px" with zero side margins.
    QTest::newRow("separator parameters: margin") << style_separator("#123456", 2, 6) << "QFrame"
                                                  << "margin"
                                                  << "6px 0px 6px 0px";
    QTest::newRow("separator parameters: height") << style_separator("#123456", 2, 6) << "QFrame"
                                                  << "min-height"
                                                  << "2px";
    QTest::newRow("scrollbar defaults: width") << STYLE_SCROLLBAR << "QScrollBar:vertical"
                                               << "width"
                                               << "7px";
    QTest::newRow("scrollbar stash: handle")
        << STYLE_SCROLLBAR_STASH << "QScrollBar::handle:vertical"
        << "background"
        << "#444444";
    QTest::newRow("scrollbar stash: width") << STYLE_SCROLLBAR_STASH << "QScrollBar:vertical"
                                            << "width"
                                            << "6px";
    // Both arrow selectors sit in one rule. Collapsing them to zero height leaves the scroll bar
    // with no arrow buttons.
    QTest::newRow("scrollbar hides arrows")
        << STYLE_SCROLLBAR << "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical"
        << "height"
        << "0px";
    QTest::newRow("note toggle: font size") << style_note_toggle_btn(10) << "QPushButton"
                                            << "font-size"
                                            << "10px";
    QTest::newRow("note toggle: hover") << style_note_toggle_btn(14) << "QPushButton:hover"
                                        << "background"
                                        << "#444";
    // The card label sheet has no selector, so its declarations are filed under the empty
    // selector. The size argument 13 appears as "13px".
    QTest::newRow("card label: font size") << style_card_label(13) << ""
                                           << "font-size"
                                           << "13px";
    QTest::newRow("card label: background") << style_card_label(13) << ""
                                            << "background-color" << BG_INPUT;
    QTest::newRow("stash action: default hover") << style_stash_action_btn() << "QPushButton:hover"
                                                 << "color" << TEXT_ACCENT;
    // Passing TEXT_DANGER must give this literal, which ties that token to the hover colour the
    // stash action shows.
    QTest::newRow("stash action: danger hover")
        << style_stash_action_btn(TEXT_DANGER) << "QPushButton:hover"
        << "color"
        << "#e74c3c";
    QTest::newRow("toggle active: border") << STYLE_TOGGLE_ACTIVE << "QPushButton"
                                           << "border"
                                           << "1px solid " + BORDER_FOCUS;
    QTest::newRow("toggle inactive: background") << STYLE_TOGGLE_INACTIVE << "QPushButton"
                                                 << "background" << BG_INPUT;
    QTest::newRow("sidebar toggle: right radii") << STYLE_SIDEBAR_TOGGLE << "QPushButton"
                                                 << "border-bottom-right-radius"
                                                 << "4px";
    QTest::newRow("sidebar toggle: hover edge") << STYLE_SIDEBAR_TOGGLE << "QPushButton:hover"
                                                << "border-left"
                                                << "1px solid " + TEXT_ACCENT;
    QTest::newRow("sidebar clear: hover border") << STYLE_SIDEBAR_CLEAR << "QPushButton:hover"
                                                 << "border-color" << TEXT_DANGER;
    QTest::newRow("progress chunk") << STYLE_PROGRESS_BAR << "QProgressBar::chunk"
                                    << "background-color" << ACCENT_PRIMARY;
    // The three card state sheets are bare declarations that differ in border colour. Each is
    // checked against its token with the 2px width prefixed.
    QTest::newRow("card selected: border") << STYLE_CARD_SELECTED << ""
                                           << "border"
                                           << "2px solid " + ACCENT_PRIMARY;
    QTest::newRow("card changed: border") << STYLE_CARD_CHANGED << ""
                                          << "border"
                                          << "2px solid " + ACCENT_WARNING;
    QTest::newRow("card drag-over: border") << STYLE_CARD_DRAGOVER << ""
                                            << "border"
                                            << "2px solid " + TEXT_ACCENT;
    QTest::newRow("note editor: background") << STYLE_NOTE_EDITOR << "QTextEdit"
                                             << "background" << BG_INPUT;
    QTest::newRow("note editor: scroll bar") << STYLE_NOTE_EDITOR << "QScrollBar:vertical"
                                             << "background" << BG_INPUT;
    QTest::newRow("counter warn: color") << STYLE_CHAR_COUNTER_WARN << ""
                                         << "color" << TEXT_DANGER;
    QTest::newRow("stash header active") << STYLE_STASH_HEADER_ACTIVE << "QFrame"
                                         << "background" << BG_SURFACE;
    QTest::newRow("stash scroll handle") << STYLE_STASH_SCROLL << "QScrollBar::handle:horizontal"
                                         << "background" << BG_HOVER;
    QTest::newRow("table header") << STYLE_TABLE << "QHeaderView::section"
                                  << "background" << BG_INPUT;
    QTest::newRow("lightbox remove: hover") << STYLE_LB_REMOVE << "QPushButton:hover"
                                            << "background"
                                            << "rgba(220,60,60,230)";
    QTest::newRow("lightbox stash: background") << STYLE_LB_STASH << "QPushButton"
                                                << "background"
                                                << "rgba(30,80,160,200)";
    QTest::newRow("lightbox stash: hover border") << STYLE_LB_STASH << "QPushButton:hover"
                                                  << "border-color"
                                                  << "rgba(100,160,255,220)";
    // The disabled rule is read from the stash button's sheet, but the row name says the rule is
    // shared with the other lightbox button.
    QTest::newRow("lightbox stash: shared disabled rule")
        << STYLE_LB_STASH << "QPushButton:disabled"
        << "background"
        << "rgba(50,50,50,160)";
    QTest::newRow("about key: font") << STYLE_ABOUT_KEY_LBL << ""
                                     << "font-family"
                                     << "monospace";
    // The status label sheet is bare declarations, and its minimum width is read from the empty
    // selector.
    QTest::newRow("status label: width") << STYLE_STATUS_LABEL << ""
                                         << "min-width"
                                         << "150px";
}

void TestUiStyles::rule_values()
{
    QFETCH(QString, sheet);
    QFETCH(QString, selector);
    QFETCH(QString, property);
    QFETCH(QString, expected);
    // QFETCH declared a local QString named property that hides the helper function. :: reaches
    // the function, which the anonymous namespace makes visible at global scope.
    QCOMPARE(::property(sheet, selector, property), expected);
}

void TestUiStyles::app_and_menu_sheets_data()
{
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QString>("selector");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("expected");

    // The application sheet is checked against literals, not tokens, so its base colours are
    // pinned independently of the token set.
    QTest::newRow("app base background") << STYLE_APP << "QWidget"
                                         << "background"
                                         << "#181818";
    QTest::newRow("app base text") << STYLE_APP << "QWidget"
                                   << "color"
                                   << "#d0d0d0";
    QTest::newRow("app combo radius") << STYLE_APP << "QComboBox"
                                      << "border-radius"
                                      << "5px";
    // The selector is "QComboBox QAbstractItemView" in the sheet. parse_sheet removes the space,
    // which gives this joined key.
    QTest::newRow("app combo list selection") << STYLE_APP << "QComboBoxQAbstractItemView"
                                              << "selection-background-color"
                                              << "#2d6fab";
    QTest::newRow("app slider handle margin") << STYLE_APP << "QSlider::handle:horizontal"
                                              << "margin"
                                              << "-5px 0";
    QTest::newRow("app scroll handle") << STYLE_APP << "QScrollBar::handle:vertical"
                                       << "background"
                                       << "#333";
    // The app sheet writes the arrow height as "0" while STYLE_SCROLLBAR writes "0px". Values are
    // compared as text, so each row carries its sheet's own form.
    QTest::newRow("app scroll arrows")
        << STYLE_APP << "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical"
        << "height"
        << "0";
    QTest::newRow("app tooltip border") << STYLE_APP << "QToolTip"
                                        << "border"
                                        << "1px solid #555";
    QTest::newRow("menu frame") << MENU_STYLE << "QMenu"
                                << "border"
                                << "1px solid #383838";
    QTest::newRow("menu item padding") << MENU_STYLE << "QMenu::item"
                                       << "padding"
                                       << "6px 18px";
    QTest::newRow("menu selection") << MENU_STYLE << "QMenu::item:selected"
                                    << "background"
                                    << "#2d6fab";
    QTest::newRow("menu separator margin") << MENU_STYLE << "QMenu::separator"
                                           << "margin"
                                           << "4px 8px";
}

void TestUiStyles::app_and_menu_sheets()
{
    QFETCH(QString, sheet);
    QFETCH(QString, selector);
    QFETCH(QString, property);
    QFETCH(QString, expected);
    // As in rule_values, :: is needed because the fetched QString named property hides the helper.
    QCOMPARE(::property(sheet, selector, property), expected);
}

// The shared constants copy STYLE_APP during static initialisation; an
// ordering fault there would leave the main window unstyled.
void TestUiStyles::shared_constants_reexport_the_sheets()
{
    // Checking non-empty first matters: an empty copy of an empty source would still pass the
    // comparison that follows.
    QVERIFY(!STYLE_APP.isEmpty());
    QCOMPARE(APP_STYLE, STYLE_APP);
    // Two more sheets are spot-checked for content from the same static initialisation path.
    QVERIFY(!STYLE_TB_ADD.isEmpty());
    QVERIFY(!STYLE_LB_STASH.isEmpty());
}

// Guards the check below: a sheet Qt cannot parse must be reported.
void TestUiStyles::parse_check_detects_broken_sheet()
{
    // Any widget will do. The point is only that Qt reports the unbalanced braces through the
    // collecting handler.
    QPushButton button;
    const QStringList warnings =
        warnings_when_applied(QStringLiteral("QPushButton { color: red; } }{ ; {"), button);
    // Without this check, a handler that never collected anything would let every row of
    // qt_parses_every_sheet pass.
    QVERIFY(!warnings.isEmpty());
}

void TestUiStyles::qt_parses_every_sheet_data()
{
    QTest::addColumn<QString>("sheet");
    // The generator functions are called with sample arguments so that their output goes through
    // Qt's parser too.
    const QList<std::pair<const char*, QString>> sheets{
        {"STYLE_APP", STYLE_APP},
        {"MENU_STYLE", MENU_STYLE},
        {"STYLE_BUTTON_DEFAULT", STYLE_BUTTON_DEFAULT},
        {"STYLE_BUTTON_PRIMARY", STYLE_BUTTON_PRIMARY},
        {"STYLE_BUTTON_DANGER", STYLE_BUTTON_DANGER},
        {"STYLE_BUTTON_SECONDARY", STYLE_BUTTON_SECONDARY},
        {"STYLE_INPUT", STYLE_INPUT},
        {"STYLE_INPUT_LIGHT", STYLE_INPUT_LIGHT},
        {"STYLE_LABEL_PRIMARY", STYLE_LABEL_PRIMARY},
        {"STYLE_LABEL_SECONDARY", STYLE_LABEL_SECONDARY},
        {"STYLE_LABEL_ACCENT", STYLE_LABEL_ACCENT},
        {"STYLE_SEPARATOR", STYLE_SEPARATOR},
        {"STYLE_SCROLLBAR", STYLE_SCROLLBAR},
        {"STYLE_SCROLLBAR_STASH", STYLE_SCROLLBAR_STASH},
        {"STYLE_TB_ADD", STYLE_TB_ADD},
        {"STYLE_TB_NAV", STYLE_TB_NAV},
        {"STYLE_TOGGLE_ACTIVE", STYLE_TOGGLE_ACTIVE},
        {"STYLE_TOGGLE_INACTIVE", STYLE_TOGGLE_INACTIVE},
        {"STYLE_SIDEBAR_TOGGLE", STYLE_SIDEBAR_TOGGLE},
        {"STYLE_PROGRESS_BAR", STYLE_PROGRESS_BAR},
        {"STYLE_CANCEL_BTN_SMALL", STYLE_CANCEL_BTN_SMALL},
        {"STYLE_STATUS_LABEL", STYLE_STATUS_LABEL},
        {"STYLE_COUNT_LABEL", STYLE_COUNT_LABEL},
        {"STYLE_ZOOM_LABEL", STYLE_ZOOM_LABEL},
        {"STYLE_SIDEBAR_ICON", STYLE_SIDEBAR_ICON},
        {"STYLE_SIDEBAR_CLEAR", STYLE_SIDEBAR_CLEAR},
        {"STYLE_CARD_DEFAULT", STYLE_CARD_DEFAULT},
        {"STYLE_CARD_SELECTED", STYLE_CARD_SELECTED},
        {"STYLE_CARD_DRAGOVER", STYLE_CARD_DRAGOVER},
        {"STYLE_CARD_CHANGED", STYLE_CARD_CHANGED},
        {"STYLE_COLOR_BAR_EMPTY", STYLE_COLOR_BAR_EMPTY},
        {"STYLE_NOTE_EDITOR", STYLE_NOTE_EDITOR},
        {"STYLE_RELOAD_BTN", STYLE_RELOAD_BTN},
        {"STYLE_DAMAGE_MARK", STYLE_DAMAGE_MARK},
        {"STYLE_CARD_LABEL_TRANSPARENT", STYLE_CARD_LABEL_TRANSPARENT},
        {"STYLE_CHAR_COUNTER_OK", STYLE_CHAR_COUNTER_OK},
        {"STYLE_CHAR_COUNTER_WARN", STYLE_CHAR_COUNTER_WARN},
        {"STYLE_STASH_CONTAINER", STYLE_STASH_CONTAINER},
        {"STYLE_STASH_HEADER_INACTIVE", STYLE_STASH_HEADER_INACTIVE},
        {"STYLE_STASH_HEADER_ACTIVE", STYLE_STASH_HEADER_ACTIVE},
        {"STYLE_STASH_EMPTY_HINT", STYLE_STASH_EMPTY_HINT},
        {"STYLE_STASH_SCROLL", STYLE_STASH_SCROLL},
        {"STYLE_DIALOG_BASE", STYLE_DIALOG_BASE},
        {"STYLE_TABLE", STYLE_TABLE},
        {"STYLE_COLLISION_WARN", STYLE_COLLISION_WARN},
        {"STYLE_DIALOG_INFO_LABEL", STYLE_DIALOG_INFO_LABEL},
        {"STYLE_DIALOG_FOLDER_LBL", STYLE_DIALOG_FOLDER_LBL},
        {"STYLE_CONTACT_PREFIX_EDIT", STYLE_CONTACT_PREFIX_EDIT},
        {"STYLE_LB_REMOVE", STYLE_LB_REMOVE},
        {"STYLE_LB_STASH", STYLE_LB_STASH},
        {"STYLE_ABOUT_TITLE", STYLE_ABOUT_TITLE},
        {"STYLE_ABOUT_SECTION_HDR", STYLE_ABOUT_SECTION_HDR},
        {"STYLE_ABOUT_KEY_LBL", STYLE_ABOUT_KEY_LBL},
        {"STYLE_ABOUT_DESC_LBL", STYLE_ABOUT_DESC_LBL},
        {"STYLE_ABOUT_GRID_WIDGET", STYLE_ABOUT_GRID_WIDGET},
        {"style_note_toggle_btn", style_note_toggle_btn(10)},
        {"style_card_label", style_card_label(12)},
        {"style_stash_action_btn", style_stash_action_btn(TEXT_DANGER)},
    };
    for (const auto& [name, sheet] : sheets)
        QTest::newRow(name) << sheet;
}

void TestUiStyles::qt_parses_every_sheet()
{
    QFETCH(QString, sheet);
    // Each sheet is applied to a button with text, so the rules for label drawing and
    // pseudo-states have something to act on. Sheets written for other widget types are still
    // parsed.
    QPushButton button(QStringLiteral("Export"));
    const QStringList warnings = warnings_when_applied(sheet, button);
    // All collected warnings are joined into the failure message, so one run shows every complaint
    // for that sheet.
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
}

// Qt applies what the sheets say: the colour actually drawn inside the widget.
void TestUiStyles::drawn_colours_data()
{
    // kind picks the widget the sheet is drawn on, enabled decides whether the :disabled rules
    // apply, and expected is compared against QColor::name().
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("expected");

    QTest::newRow("default button") << "button" << STYLE_BUTTON_DEFAULT << true << BG_INPUT;
    QTest::newRow("primary button") << "button" << STYLE_BUTTON_PRIMARY << true << ACCENT_PRIMARY;
    // Drawn disabled, the default button must show the BG_DISABLED token.
    QTest::newRow("disabled default button")
        << "button" << STYLE_BUTTON_DEFAULT << false << BG_DISABLED;
    QTest::newRow("import toolbar button") << "button" << STYLE_TB_ADD << true << "#1a6b3a";
    // The sheet's "#222" is expected as "#222222", the long form QColor::name() always returns.
    QTest::newRow("disabled toolbar button") << "button" << STYLE_TB_ADD << false << "#222222";
    QTest::newRow("selected card") << "frame" << STYLE_CARD_SELECTED << true << BG_ACTIVE;
    // STYLE_APP's QWidget rule also covers a QFrame, since a QFrame is a QWidget, so the
    // application base colour is drawn on a bare frame.
    QTest::newRow("application base") << "frame" << STYLE_APP << true << "#181818";
}

void TestUiStyles::drawn_colours()
{
    QFETCH(QString, kind);
    QFETCH(QString, sheet);
    QFETCH(bool, enabled);
    QFETCH(QString, expected);

    // Both widgets are built, and the row's kind decides which one is drawn. The other is never
    // styled or shown.
    QPushButton button;
    QFrame frame;
    // The conditional operator needs one common type for its two branches, so the button is cast
    // to QWidget& to match the frame.
    QWidget& widget = kind == QLatin1String("button") ? static_cast<QWidget&>(button) : frame;
    // The enabled state is set before the sheet is applied and grabbed, so painting picks the
    // :disabled rule where the row asks for it.
    widget.setEnabled(enabled);
    // name() gives lowercase "#rrggbb", which matches the lowercase tokens and literals in the
    // rows exactly.
    QCOMPARE(drawn_background(widget, sheet).name(), expected);
}

// The tests construct, polish and grab widgets, so they need a GUI application object; QTEST_MAIN
// supplies one when the widgets module is linked.
QTEST_MAIN(TestUiStyles)
#include "tst_ui_styles.moc"
