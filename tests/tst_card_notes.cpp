// Card notes: the limits held while typing and when a note is set from
// outside, the character counter, the preview on the toggle button and the
// note mode of the card.

#include <QtTest>

#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextEdit>
#include <QThreadPool>

#include <memory>

#include "card_test_peer.h"
#include "ui_cards.h"
#include "ui_styles.h"

namespace {

// Thin wrappers so the test rows read as counts of a repeated unit or a single repeated character.
QString repeated(const QString& unit, int times)
{
    return unit.repeated(times);
}

QString line_of(int length, QChar c = QLatin1Char('x'))
{
    return QString(length, c);
}

// Lines of 100 characters joined with line breaks, `length` characters in all.
QString text_of_length(int length)
{
    QString text;
    // Line breaks count toward `length`. For 205 this makes 100 x's, a break, 100 x's, a break
    // (202 so far), then qMin(3, 100) = 3 x's.
    while (text.size() < length) {
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += line_of(qMin(length - static_cast<int>(text.size()), 100));
    }
    return text;
}

QStringList numbered_lines(int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines.append(QStringLiteral("line %1").arg(i));
    return lines;
}

// The test cases type or paste at the end, so the cursor must sit there first; setTextCursor is
// needed because textCursor returns a copy.
void move_cursor_to_end(QTextEdit* editor)
{
    QTextCursor cursor = editor->textCursor();
    cursor.movePosition(QTextCursor::End);
    editor->setTextCursor(cursor);
}

// Enters note mode, where the editor exists, and returns the editor.
QTextEdit* editor_of(ThumbnailCard& card)
{
    // Toggles only when not yet in note mode, so calling this twice never flips the card back to
    // the image.
    if (!card._is_note_mode)
        card.toggle_mode();
    return card.note_editor;
}

// True when the cursor sits between a high surrogate and its low surrogate, that is, inside one
// emoji; a cursor at 0 or at the very end never counts.
bool cursor_splits_surrogate_pair(const QTextEdit* editor)
{
    const QString text = editor->toPlainText();
    const int position = editor->textCursor().position();
    return position > 0 && position < text.size() && text.at(position - 1).isHighSurrogate();
}

}  // namespace

// Drives a single ThumbnailCard per test function through its editor, counter and toggle button,
// and calls the free functions limit_note_text and fit_note_edit directly to compare them with
// what the editor does.
class TestCardNotes : public QObject
{
    Q_OBJECT

private:
    // Holds the one image every card loads; it lives for the whole test run, as initTestCase
    // writes the file just once.
    QTemporaryDir dir;
    // Shared by all cards made here; cleanup drains it after each test function.
    QThreadPool pool;
    QString image_path;

    std::unique_ptr<ThumbnailCard> make_card(int size = 200)
    {
        // Every card points at the same image path, so the note_changed signal can be checked
        // against image_path.
        return std::make_unique<ThumbnailCard>(image_path, 0, size, &pool, nullptr);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QImage image(60, 40, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        image_path = QDir(dir.path()).filePath(QStringLiteral("shot.png"));
        // A failed save stops the run here rather than letting each card load a file that does not
        // exist.
        QVERIFY(image.save(image_path));
    }

    void cleanup()
    {
        // Drops queued jobs and waits for running ones, so no pool work started for one card is
        // still running when the next test function makes its card.
        pool.clear();
        pool.waitForDone();
    }

    void text_of_length_helper()
    {
        // The lengths include the edges of the helper: exactly one line (100), the first break
        // (101, 102) and the counter's warning threshold (979, 980).
        for (int length : {0, 1, 100, 101, 102, 979, 980, 1000})
            QCOMPARE(text_of_length(length).size(), length);
        QCOMPARE(text_of_length(205),
                 line_of(100) + QLatin1Char('\n') + line_of(100) + QLatin1Char('\n') + line_of(3));
    }

    // The editor is built with the card, before note mode is first entered, as the second page of
    // the stack; text set beforehand must already be in it when note mode opens.
    void note_editor_setup()
    {
        auto card = make_card();
        // A fresh card shows the add-note text on a 40 pixel button, a hidden empty counter and
        // the image page.
        QCOMPARE(card->toggle_btn->text(), ThumbnailCardTestPeer::add_note_text());
        QCOMPARE(card->toggle_btn->height(), 40);
        QVERIFY(card->char_counter->text().isEmpty());
        QVERIFY(card->char_counter->isHidden());
        QCOMPARE(card->stack->currentWidget(), card->img_container);
        // The editor exists with the card's rows, before note mode is entered.
        QTextEdit* built = card->note_editor;
        QVERIFY(built);
        QCOMPARE(card->stack->indexOf(built), 1);

        // Set before note mode is entered; the same editor object must then show it.
        card->set_note_text(QStringLiteral("before the editor"));
        QTextEdit* editor = editor_of(*card);
        QCOMPARE(editor, built);
        QCOMPARE(card->stack->currentWidget(), editor);
        QCOMPARE(editor->toPlainText(), QStringLiteral("before the editor"));
        QCOMPARE(editor->placeholderText(), QStringLiteral("Type note here..."));
        QCOMPARE(editor->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(editor->styleSheet(), STYLE_NOTE_EDITOR);
        QVERIFY(!editor->acceptRichText());

        // Leaving and re-entering note mode reuses the editor rather than building another one.
        card->toggle_mode();
        card->toggle_mode();
        QCOMPARE(card->note_editor, editor);
    }

    // --- limits ------------------------------------------------------------

    void limits_on_paste_data()
    {
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("counter");

        const QString nl = QStringLiteral("\n");
        // One pasted line of 250 breaks into 100, 100 and 50; the counter counts the two added
        // breaks too: 250 + 2 = 252.
        QTest::newRow("one line of 250")
            << line_of(250) << line_of(100) + nl + line_of(100) + nl + line_of(50)
            << QStringLiteral("(252 / 1000)");
        // A line of exactly 100 is at the limit, so no break is added.
        QTest::newRow("exactly 100 stays one line")
            << line_of(100) << line_of(100) << QStringLiteral("(100 / 1000)");
        // 200 gives two full lines and one break: 201; no empty third line follows.
        QTest::newRow("200 gives two full lines")
            << line_of(200) << line_of(100) + nl + line_of(100) << QStringLiteral("(201 / 1000)");
        QTest::newRow("short and empty lines kept")
            << QStringLiteral("one\n\ntwo\n") << QStringLiteral("one\n\ntwo\n")
            << QStringLiteral("(9 / 1000)");
        // The 21st line is dropped whole, and the counter shows the length of the 20 kept lines.
        QTest::newRow("21 lines lose the last")
            << numbered_lines(21).join(nl) << numbered_lines(20).join(nl)
            << QStringLiteral("(%1 / 1000)").arg(numbered_lines(20).join(nl).size());
        // The 250 y's break into 100, 100 and 50, giving 21 lines; the 50-piece is dropped, so the
        // counter is the 18 lines plus break, 100, break, 100: 18 lines + 202.
        QTest::newRow("broken pieces count as lines")
            << numbered_lines(18).join(nl) + nl + line_of(250, QLatin1Char('y'))
            << numbered_lines(18).join(nl) + nl + line_of(100, QLatin1Char('y')) + nl
                + line_of(100, QLatin1Char('y'))
            << QStringLiteral("(%1 / 1000)").arg(numbered_lines(18).join(nl).size() + 202);
        QStringList twenty_full;
        for (int i = 0; i < 20; ++i)
            twenty_full.append(line_of(100, QChar(QLatin1Char('a' + i))));
        QStringList nine_full = twenty_full.mid(0, 9);
        // Nine lines of 100 and their nine breaks make 909, so only 91 of the tenth line (the j's,
        // 'a' + 9) fit in 1000; the rest is dropped.
        QTest::newRow("twenty full lines cut to 1000")
            << twenty_full.join(nl) << nine_full.join(nl) + nl + line_of(91, QLatin1Char('j'))
            << QStringLiteral("(1000 / 1000)");
        const QString smile = QStringLiteral("😀");
        // Each emoji is two UTF-16 units but one character for both limits: 150 emoji become 100,
        // a break and 50, counted as 151.
        QTest::newRow("emoji count as one character each")
            << repeated(smile, 150) << repeated(smile, 100) + nl + repeated(smile, 50)
            << QStringLiteral("(151 / 1000)");
        QStringList emoji_lines(10, repeated(smile, 100));
        // Nine lines of 100 emoji with nine breaks make 909 characters, so 91 emoji of the tenth
        // line fit; the cut falls between emoji, never inside one.
        QTest::newRow("length cut keeps whole emoji")
            << emoji_lines.join(nl)
            << QStringList(9, repeated(smile, 100)).join(nl) + nl + repeated(smile, 91)
            << QStringLiteral("(1000 / 1000)");
        // 99 x's and one emoji fill the first line to 100; the other two emoji move after the
        // break, 99 + 1 + 1 + 2 = 103.
        QTest::newRow("emoji across a line break")
            << line_of(99) + repeated(smile, 3) << line_of(99) + smile + nl + repeated(smile, 2)
            << QStringLiteral("(103 / 1000)");
    }

    void limits_on_paste()
    {
        QFETCH(QString, pasted);
        QFETCH(QString, expected);
        QFETCH(QString, counter);
        auto card = make_card();
        QTextEdit* editor = editor_of(*card);
        QSignalSpy changes(card.get(), &ThumbnailCard::note_changed);

        // insertPlainText stands for a paste: the whole text arrives as one edit.
        editor->insertPlainText(pasted);

        QCOMPARE(editor->toPlainText(), expected);
        QVERIFY(editor->toPlainText().isValidUtf16());
        QCOMPARE(card->note_text(), expected);
        QCOMPARE(card->char_counter->text(), counter);
        // The card reports a change with its image path and the trimmed note, not the raw editor
        // text.
        QVERIFY(!changes.isEmpty());
        QCOMPARE(changes.last().at(0).toString(), image_path);
        QCOMPARE(changes.last().at(1).toString(), expected.trimmed());
        // After the edit the cursor never ends up inside an emoji.
        QVERIFY(!cursor_splits_surrogate_pair(editor));
        // The free function on the raw paste must give the very text the editor ended with.
        QCOMPARE(limit_note_text(pasted), expected);
    }

    // Whatever arrives, the result is within every limit and idempotent.
    void limits_hold_for_any_text_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("huge single line") << line_of(50000);
        QTest::newRow("many short lines")
            << QStringList(500, QStringLiteral("ab")).join(QLatin1Char('\n'));
        QTest::newRow("mixed emoji and text") << repeated(
            QStringLiteral("a😀b\n") + line_of(130, QLatin1Char('z')) + QLatin1Char('\n'), 12);
        QTest::newRow("only line breaks") << QString(40, QLatin1Char('\n'));
    }

    // Checks, on large inputs, each limit separately: valid UTF-16, at most _BODY_LIMIT
    // characters, at most _MAX_LINES lines, each line at most _LINE1_LIMIT characters.
    void limits_hold_for_any_text()
    {
        QFETCH(QString, text);
        const QString limited = limit_note_text(text);
        QVERIFY(limited.isValidUtf16());
        QVERIFY(code_point_count(limited) <= ThumbnailCard::_BODY_LIMIT);
        const QStringList lines = limited.split(QLatin1Char('\n'));
        QVERIFY(lines.size() <= ThumbnailCard::_MAX_LINES);
        for (const QString& line : lines)
            QVERIFY(code_point_count(line) <= ThumbnailCard::_LINE1_LIMIT);
        // A second pass changes nothing, so text already held to the limits can be limited again
        // on each edit without moving.
        QCOMPARE(limit_note_text(limited), limited);
        // Only line breaks are added and only the end is cut off.
        QVERIFY(QString(text)
                    .remove(QLatin1Char('\n'))
                    .startsWith(QString(limited).remove(QLatin1Char('\n'))));
    }

    void typing_a_21st_line_is_removed()
    {
        auto card = make_card();
        QTextEdit* editor = editor_of(*card);
        const QString twenty = numbered_lines(20).join(QLatin1Char('\n'));
        editor->setPlainText(twenty);
        move_cursor_to_end(editor);

        // A Return at the end of 20 lines would make a 21st, so it is taken back and the cursor
        // stays at the end.
        QTest::keyClick(editor, Qt::Key_Return);
        QCOMPARE(editor->toPlainText(), twenty);
        QCOMPARE(editor->textCursor().position(), twenty.size());

        // The note is still editable after that: a character on the 20th line fits.
        QTest::keyClicks(editor, QStringLiteral("!"));
        QCOMPARE(editor->toPlainText(), twenty + QLatin1Char('!'));
    }

    // A cursor within the new text stays where it was.
    void typing_inside_a_full_line_keeps_cursor()
    {
        auto card = make_card();
        QTextEdit* editor = editor_of(*card);
        // A line of exactly 100, so a single typed character pushes it over the line limit.
        editor->setPlainText(line_of(100));
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(50);
        editor->setTextCursor(cursor);

        QTest::keyClicks(editor, QStringLiteral("Z"));
        const QString expected =
            line_of(50) + QLatin1Char('Z') + line_of(49) + QLatin1Char('\n') + QLatin1Char('x');
        QCOMPARE(editor->toPlainText(), expected);
        // The cursor stays right after the Z (51), not at the end where the break was added.
        QCOMPARE(editor->textCursor().position(), 51);
    }

    // Typed character by character, a long line breaks into pieces in the
    // order it was typed.
    void typing_on_past_the_line_limit_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("typed");

        // 250 typed keys give three lines built one key at a time; the second row starts on a line
        // already full, the third on the second line.
        QTest::newRow("250 characters into an empty note") << QString() << 250;
        QTest::newRow("on from a full line") << line_of(100, QLatin1Char('-')) << 30;
        QTest::newRow("on after a short first line") << QStringLiteral("short\n") << 205;
    }

    void typing_on_past_the_line_limit()
    {
        QFETCH(QString, before);
        QFETCH(int, typed);
        auto card = make_card();
        QTextEdit* editor = editor_of(*card);
        editor->setPlainText(before);
        move_cursor_to_end(editor);

        QString keys;
        for (int i = 0; i < typed; ++i)
            keys += QChar(QLatin1Char('a' + i % 26));
        QTest::keyClicks(editor, keys);

        // Typing key by key must end the same as limiting the whole text in one go.
        const QString expected = limit_note_text(before + keys);
        QCOMPARE(editor->toPlainText(), expected);
        // These inputs stay under 1000 characters and 20 lines, so with the breaks removed nothing
        // typed was lost.
        QCOMPARE(QString(editor->toPlainText()).remove(QLatin1Char('\n')),
                 QString(before + keys).remove(QLatin1Char('\n')));
        // The cursor follows the typing to the end of the text, past any breaks added on the way.
        QCOMPARE(editor->textCursor().position(), expected.size());
    }

    // At a limit, the characters that do not fit are the ones just typed or
    // pasted; the rest of the note stays whole.
    void full_note_keeps_its_end_data()
    {
        QTest::addColumn<QString>("note");
        QTest::addColumn<int>("position");
        // When `keys` is empty, the row pastes `pasted` instead; otherwise each key is typed.
        QTest::addColumn<QString>("keys");  // typed; empty: `pasted` is pasted
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("cursor");

        const QString thousand = text_of_length(1000);
        // A note of exactly 1000 takes no more characters: XYZ is dropped and the cursor stays at
        // 50.
        QTest::newRow("typing into a note of 1000")
            << thousand << 50 << QStringLiteral("XYZ") << QString() << thousand << 50;
        const QString twenty = numbered_lines(20).join(QLatin1Char('\n'));
        const int in_line_five = static_cast<int>(twenty.indexOf(QStringLiteral("line 5"))) + 4;
        QTest::newRow("a line break into 20 lines")
            << twenty << in_line_five << QStringLiteral("\n") << QString() << twenty
            << in_line_five;
        // Two characters in a short line of a 20-line note break no limit, so they are kept and
        // the cursor moves by 2.
        QTest::newRow("typing into 20 short lines still fits")
            << twenty << in_line_five << QStringLiteral("ab") << QString()
            << QString(twenty).insert(in_line_five, QStringLiteral("ab")) << in_line_five + 2;
        // Nine lines of 99 with nine breaks make 900, and the last line of 90 e's brings the note
        // to 990.
        const QString short_last = QStringList(9, line_of(99)).join(QLatin1Char('\n'))
            + QLatin1Char('\n') + line_of(90, QLatin1Char('e'));
        // Position 900 is the start of the e-line; only 10 of the 20 pasted characters fit in
        // 1000, so "0123456789" is kept, the e-line becomes exactly 100, and the cursor ends at
        // 910.
        QTest::newRow("paste into a note of 990 keeps its first 10")
            << short_last << 900 << QString() << QStringLiteral("0123456789ABCDEFGHIJ")
            << QString(short_last).insert(900, QStringLiteral("0123456789")) << 910;
        // Pasting four breaks at the start of 18 lines would make 22; the paste keeps "p\nq\nr",
        // so "r" joins the old first line and the note has 20 lines; the cursor ends after r at 5.
        QTest::newRow("paste of lines into 18 lines keeps what fits")
            << numbered_lines(18).join(QLatin1Char('\n')) << 0 << QString()
            << QStringLiteral("p\nq\nr\ns\n")
            << QStringLiteral("p\nq\nr") + numbered_lines(18).join(QLatin1Char('\n')) << 5;
    }

    void full_note_keeps_its_end()
    {
        QFETCH(QString, note);
        QFETCH(int, position);
        QFETCH(QString, keys);
        QFETCH(QString, pasted);
        QFETCH(QString, expected);
        QFETCH(int, cursor);
        auto card = make_card();
        QTextEdit* editor = editor_of(*card);
        // The note is set from outside first; the editor must show it unchanged, as every row's
        // note is within the limits.
        card->set_note_text(note);
        QCOMPARE(editor->toPlainText(), note);
        QTextCursor text_cursor = editor->textCursor();
        text_cursor.setPosition(position);
        editor->setTextCursor(text_cursor);
        QSignalSpy changes(card.get(), &ThumbnailCard::note_changed);

        if (keys.isEmpty()) {
            editor->insertPlainText(pasted);
        } else {
            // A line break is sent as the Return key, all other characters as typed text.
            for (const QChar key : std::as_const(keys)) {
                if (key == QLatin1Char('\n'))
                    QTest::keyClick(editor, Qt::Key_Return);
                else
                    QTest::keyClicks(editor, QString(key));
            }
        }

        QCOMPARE(editor->toPlainText(), expected);
        QCOMPARE(card->note_text(), expected);
        QCOMPARE(editor->textCursor().position(), cursor);
        QVERIFY(!changes.isEmpty());
        // Even when nothing fits, the card still emits note_changed with the unchanged note.
        QCOMPARE(changes.last().at(1).toString(), expected.trimmed());
    }

    void fit_note_edit_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("expected_cursor");

        const QString smile = QStringLiteral("😀");
        // Within the limits the edit and cursor pass through untouched.
        QTest::newRow("within the limits: unchanged")
            << QStringLiteral("abc") << QStringLiteral("abXc") << 3 << QStringLiteral("abXc") << 3;
        // A 101st character moves to a new line; the added break lies before the cursor, so the
        // cursor moves from 101 to 102.
        QTest::newRow("a typed 101st character goes on a line of its own")
            << line_of(100) << line_of(100) + QLatin1Char('b') << 101
            << line_of(100) + QStringLiteral("\nb") << 102;
        // Deleting the break joins 60 and 60 into 120, over the line limit; it is broken again
        // after 100, as 60 x's plus 40 y's, a break and 20 y's, while the cursor at 60 lies before
        // the break and stays.
        QTest::newRow("a deletion that joins two lines")
            << line_of(60) + QLatin1Char('\n') + line_of(60, QLatin1Char('y'))
            << line_of(60) + line_of(60, QLatin1Char('y')) << 60
            << line_of(60) + line_of(40, QLatin1Char('y')) + QLatin1Char('\n')
                + line_of(20, QLatin1Char('y'))
            << 60;
        // 999 characters plus two emoji would be 1001; the second emoji is dropped whole, and the
        // cursor goes from 1003 units (999 + 2 + 2) to 1001 (999 + 2).
        QTest::newRow("an emoji that does not fit is not split")
            << text_of_length(999) << text_of_length(999) + smile + smile << 1003
            << text_of_length(999) + smile << 1001;
        // Text already over the limits before the edit is cut back to its first 1000 characters;
        // the cursor at 3 lies before the cut and stays.
        QTest::newRow("a note over the limits before loses its end")
            << text_of_length(1200) << text_of_length(1200) + QLatin1Char('z') << 3
            << text_of_length(1000) << 3;
    }

    void fit_note_edit()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(int, cursor);
        QFETCH(QString, expected);
        QFETCH(int, expected_cursor);
        // The free function takes the text before and after an edit and the cursor after it, and
        // returns the fitted text with its cursor.
        const NoteEdit fitted = ::fit_note_edit(before, after, cursor);
        QCOMPARE(fitted.text, expected);
        QCOMPARE(fitted.cursor, expected_cursor);
        QVERIFY(fitted.text.isValidUtf16());
    }

    void counter_warning_style_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("warn");
        QTest::newRow("empty") << 0 << false;
        QTest::newRow("979") << 979 << false;
        // The warning style starts at 980 characters; 979 still uses the normal style.
        QTest::newRow("980") << 980 << true;
        QTest::newRow("1000") << 1000 << true;
    }

    void counter_warning_style()
    {
        QFETCH(int, length);
        QFETCH(bool, warn);
        auto card = make_card();
        // A different note is set first, so each row, the empty one included, replaces existing
        // text.
        card->set_note_text(QStringLiteral("something"));
        card->set_note_text(text_of_length(length));
        // The counter counts every character of the note, line breaks included, against 1000.
        QCOMPARE(card->char_counter->text(), QStringLiteral("(%1 / 1000)").arg(length));
        QCOMPARE(card->char_counter->styleSheet(),
                 warn ? STYLE_CHAR_COUNTER_WARN : STYLE_CHAR_COUNTER_OK);
    }

    // Label visibility gives the counter the card label style; the next text
    // change gives it the counter style again.
    void counter_style_last_applied_wins()
    {
        auto card = make_card();
        card->set_note_text(text_of_length(990));
        // With a note set, the third flag true shows the counter even outside note mode.
        card->set_label_visibility(true, true, true);
        QCOMPARE(card->char_counter->styleSheet(), style_card_label(10));
        QVERIFY(!card->char_counter->isHidden());
        // Setting the note again gives the counter its counter style back, here the warning style
        // as 990 is at least 980.
        card->set_note_text(text_of_length(990));
        QCOMPARE(card->char_counter->styleSheet(), STYLE_CHAR_COUNTER_WARN);
        // The third flag false hides the counter again.
        card->set_label_visibility(true, true, false);
        QVERIFY(card->char_counter->isHidden());
    }

    void spaces_only_note_is_reported_empty()
    {
        auto card = make_card();
        QTextEdit* editor = editor_of(*card);
        QSignalSpy changes(card.get(), &ThumbnailCard::note_changed);
        QTest::keyClicks(editor, QStringLiteral("   "));
        // One note_changed per key; the note of spaces is reported as empty after trimming.
        QCOMPARE(changes.count(), 3);
        QCOMPARE(changes.last().at(1).toString(), QString());
        QCOMPARE(editor->toPlainText(), QStringLiteral("   "));
        QCOMPARE(card->char_counter->text(), QStringLiteral("(3 / 1000)"));
        // A note of only spaces gives no preview, so the button keeps the add-note text.
        QCOMPARE(card->toggle_btn->text(), ThumbnailCardTestPeer::add_note_text());

        // The window, having forgotten the note, sets an empty one: the
        // spaces stay in the editor.
        card->set_note_text(QString());
        // An empty note from outside equals the trimmed note, so the editor keeps its spaces
        // rather than being cleared.
        QCOMPARE(editor->toPlainText(), QStringLiteral("   "));
        QCOMPARE(changes.last().at(1).toString(), QString());
        card->toggle_mode();
        QCOMPARE(card->toggle_btn->text(), ThumbnailCardTestPeer::add_note_text());
    }

    // The window echoes the trimmed note it stored; typing goes on undisturbed.
    void stored_note_echo_keeps_typing()
    {
        auto card = make_card();
        QTextEdit* editor = editor_of(*card);
        QTest::keyClicks(editor, QStringLiteral("hello "));
        // The trimmed echo equals the trimmed editor text, so the editor and its cursor at 6 are
        // left alone and "world" follows the space.
        card->set_note_text(QStringLiteral("hello"));
        QCOMPARE(editor->toPlainText(), QStringLiteral("hello "));
        QCOMPARE(editor->textCursor().position(), 6);
        QTest::keyClicks(editor, QStringLiteral("world"));
        QCOMPARE(editor->toPlainText(), QStringLiteral("hello world"));

        // A note that differs once trimmed replaces the editor text.
        card->set_note_text(QStringLiteral("from a summary"));
        QCOMPARE(editor->toPlainText(), QStringLiteral("from a summary"));
    }

    void set_note_text_data()
    {
        QTest::addColumn<bool>("editing");
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("stored");
        const QString nl = QStringLiteral("\n");
        // Every row runs once with the image shown and once in note mode.
        for (const bool editing : {false, true}) {
            const char* mode = editing ? "in note mode" : "image shown";
            QTest::addRow("within limits, %s", mode)
                << editing << QStringLiteral("Pan left\nHold 2s")
                << QStringLiteral("Pan left\nHold 2s");
            QTest::addRow("surrounding space trimmed in report, %s", mode)
                << editing << QStringLiteral("  wide shot \n") << QStringLiteral("wide shot");
            QTest::addRow("none counts as empty, %s", mode) << editing << QString() << QString();
            QTest::addRow("too many lines, %s", mode)
                << editing << numbered_lines(30).join(nl) << numbered_lines(20).join(nl);
            // Both CR LF and lone CR become a single line break.
            QTest::addRow("Windows and old Mac line ends, %s", mode)
                << editing << QStringLiteral("Pan\r\nHold\rCut")
                << QStringLiteral("Pan\nHold\nCut");
            // A line of 1500 breaks into lines of 100; nine lines and their breaks make 909, so 91
            // of the tenth fit.
            QTest::addRow("too long, %s", mode)
                << editing << line_of(1500)
                << QStringList(9, line_of(100)).join(nl) + nl + line_of(91);
        }
    }

    // A note from outside (a summary file) is held to the limits, and the
    // shortened text is what the window is told to store.
    void set_note_text()
    {
        QFETCH(bool, editing);
        QFETCH(QString, given);
        QFETCH(QString, stored);
        auto card = make_card();
        // A different note is set first, so each row's call is a change from it.
        card->set_note_text(QStringLiteral("earlier"));
        if (editing)
            editor_of(*card);
        QSignalSpy changes(card.get(), &ThumbnailCard::note_changed);

        card->set_note_text(given);
        // Exactly one note_changed per call, carrying the limited and trimmed text.
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes.at(0).at(0).toString(), image_path);
        QCOMPARE(changes.at(0).at(1).toString(), stored);
        // note_text may keep surrounding space that the report trims.
        QCOMPARE(card->note_text().trimmed(), stored);
        // The editor holds the note in both modes.
        QCOMPARE(card->note_editor->toPlainText(), card->note_text());

        // Setting the same note again still emits note_changed, again with the stored text.
        card->set_note_text(given);
        QCOMPARE(changes.count(), 2);
        QCOMPARE(changes.at(1).at(1).toString(), stored);
    }

    // --- preview -----------------------------------------------------------

    void preview_data()
    {
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("text");
        // The preview is the 📝 prefix and the first two lines of the trimmed note; a note empty
        // after trimming shows the add-note text instead.
        QTest::newRow("empty") << QString() << ThumbnailCardTestPeer::add_note_text();
        QTest::newRow("spaces") << QStringLiteral("  \n ")
                                << ThumbnailCardTestPeer::add_note_text();
        QTest::newRow("one line") << QStringLiteral("Pan left") << QStringLiteral("📝 Pan left");
        QTest::newRow("two lines")
            << QStringLiteral("Pan left\nHold") << QStringLiteral("📝 Pan left\nHold");
        // Only the first two lines are shown.
        QTest::newRow("three lines show two")
            << QStringLiteral("Pan left\nHold\nCut") << QStringLiteral("📝 Pan left\nHold");
        QTest::newRow("leading blank lines trimmed")
            << QStringLiteral("\n\n  Pan left  ") << QStringLiteral("📝 Pan left");
    }

    void preview()
    {
        QFETCH(QString, note);
        QFETCH(QString, text);
        auto card = make_card();
        card->set_note_text(note);
        QCOMPARE(card->toggle_btn->text(), text);
    }

    void preview_elides_to_button_width_data()
    {
        QTest::addColumn<bool>("second_row");
        QTest::newRow("first row") << false;
        QTest::newRow("second row") << true;
    }

    void preview_elides_to_button_width()
    {
        QFETCH(bool, second_row);
        // A small card, so 90 W's cannot fit on the button and must be elided.
        auto card = make_card(100);
        const QString wide = line_of(90, QLatin1Char('W'));
        card->set_note_text(second_row ? QStringLiteral("short\n") + wide : wide);

        const QStringList rows = card->toggle_btn->text().split(QLatin1Char('\n'));
        QCOMPARE(rows.size(), second_row ? 2 : 1);
        QVERIFY(rows.first().startsWith(ThumbnailCardTestPeer::note_prefix()));
        const QString& elided = rows.last();
        // Elision ends the shown line with an ellipsis, U+2026.
        QVERIFY(elided.endsWith(QChar(0x2026)));
        QVERIFY(elided.size() < wide.size());
        // The test takes the button width less 12 pixels as the width the text may use, and the
        // elided line must fit in it.
        const int available = card->toggle_btn->width() - 12;
        QVERIFY(available > 0);
        QVERIFY(card->toggle_btn->fontMetrics().horizontalAdvance(elided) <= available);

        // A wider card on screen shows more of the line at once.
        card->show();
        QVERIFY(QTest::qWaitForWindowExposed(card.get()));
        // Once shown and resized to 400, the button is wider, so more of the line is kept before
        // the ellipsis.
        card->update_size(400);
        const QString wider = card->toggle_btn->text().split(QLatin1Char('\n')).last();
        QVERIFY(wider.size() > elided.size());
    }

    // --- note mode ---------------------------------------------------------

    void toggle_mode_texts_and_focus()
    {
        auto card = make_card();
        card->show();
        // The window must be active for the editor to take focus.
        QVERIFY(QTest::qWaitForWindowActive(card.get()));
        card->set_note_text(QStringLiteral("Dolly in"));

        card->toggle_mode();
        QVERIFY(card->_is_note_mode);
        QCOMPARE(card->stack->currentWidget(), card->note_editor);
        QCOMPARE(card->toggle_btn->text(), ThumbnailCardTestPeer::show_image_text());
        // QTRY_VERIFY, as focus arrives through the event loop rather than within toggle_mode.
        QTRY_VERIFY(card->note_editor->hasFocus());

        move_cursor_to_end(card->note_editor);
        QTest::keyClicks(card->note_editor, QStringLiteral("!"));
        // A keystroke in note mode puts the preview of the changed note on the button in place of
        // the show-image text.
        QCOMPARE(card->toggle_btn->text(), QStringLiteral("📝 Dolly in!"));

        // A click on the button leaves note mode like toggle_mode does, keeping the typed text.
        card->toggle_btn->click();
        QVERIFY(!card->_is_note_mode);
        QCOMPARE(card->stack->currentWidget(), card->img_container);
        QCOMPARE(card->toggle_btn->text(), QStringLiteral("📝 Dolly in!"));
        QCOMPARE(card->note_editor->toPlainText(), QStringLiteral("Dolly in!"));
    }

    void note_mode_page_height_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("entered");
        QTest::addColumn<int>("resized_to");
        QTest::addColumn<int>("resized");
        // Each row is a card size, the page height on entering note mode, a new size and the page
        // height after resizing in note mode.
        QTest::newRow("25 % then 50 %") << 50 << 140 << 100 << 120;
        QTest::newRow("100 % then 25 %") << 200 << 200 << 50 << 120;
        QTest::newRow("50 % then 200 %") << 100 << 140 << 400 << 400;
    }

    void note_mode_page_height()
    {
        QFETCH(int, size);
        QFETCH(int, entered);
        QFETCH(int, resized_to);
        QFETCH(int, resized);
        auto card = make_card(size);
        // Showing the image, the page is as tall as the card size.
        QCOMPARE(card->stack->height(), size);

        card->toggle_mode();
        QCOMPARE(card->stack->height(), entered);
        // The card is taller than its page, as the button and counter are below it.
        QVERIFY(card->height() > entered);

        card->update_size(resized_to);
        QVERIFY(card->_is_note_mode);
        QCOMPARE(card->stack->height(), resized);
        // Resizing sets the card width to the size plus 16.
        QCOMPARE(card->width(), resized_to + 16);

        // Leaving note mode after the resize gives the page and image container the new size.
        card->toggle_mode();
        QCOMPARE(card->stack->height(), resized_to);
        QCOMPARE(card->img_container->height(), resized_to);
    }

    void note_mode_shows_counter_when_notes_shown()
    {
        auto card = make_card();
        card->set_label_visibility(true, true, true);
        // With an empty note, the counter stays hidden outside note mode even when notes are
        // shown.
        QVERIFY(card->char_counter->isHidden());
        card->toggle_mode();
        // In note mode the counter is shown, and it hides again on leaving.
        QVERIFY(!card->char_counter->isHidden());
        card->toggle_mode();
        QVERIFY(card->char_counter->isHidden());

        card->set_note_text(QStringLiteral("kept"));
        card->set_label_visibility(true, true, true);
        QVERIFY(!card->char_counter->isHidden());
        // With a note set, showing notes shows the counter outside note mode as well, with the
        // note's count.
        QCOMPARE(card->char_counter->text(), QStringLiteral("(4 / 1000)"));
    }
};

QTEST_MAIN(TestCardNotes)
#include "tst_card_notes.moc"
