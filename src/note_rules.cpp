#include "note_rules.h"

#include <QStringList>

#include <algorithm>
#include <optional>

namespace {

bool is_surrogate_pair_at(QStringView text, qsizetype i)
{
    return i + 1 < text.size() && text[i].isHighSurrogate() && text[i + 1].isLowSurrogate();
}

// Number of UTF-16 units taken by the first `count` code points of text.
qsizetype units_for_code_points(QStringView text, qsizetype count)
{
    qsizetype units = 0;
    for (; count > 0 && units < text.size(); --count)
        units += is_surrogate_pair_at(text, units) ? 2 : 1;
    return units;
}

QString left_code_points(const QString& text, qsizetype count)
{
    return text.left(units_for_code_points(text, count));
}

// A cursor position that does not fall between the halves of a surrogate
// pair; it moves forward, since a line break inserted before the cursor has
// shifted the text it stood after one place to the right.
int snap_to_code_point(const QString& text, int position)
{
    if (position > 0 && is_surrogate_pair_at(text, position - 1))
        return position + 1;
    return position;
}

}  // namespace

qsizetype code_point_count(QStringView text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); i += is_surrogate_pair_at(text, i) ? 2 : 1)
        ++count;
    return count;
}

NoteEdit break_long_lines(const QString& text, int cursor)
{
    // One pass that also carries the cursor over the breaks it adds: a cursor
    // before a character stays before it, after a break put in front of it.
    NoteEdit broken;
    broken.text.reserve(text.size() + text.size() / NOTE_LINE_LIMIT);
    std::optional<int> moved_cursor;
    int line_length = 0;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype units = is_surrogate_pair_at(text, i) ? 2 : 1;
        const bool line_break = text[i] == QLatin1Char('\n');
        if (!line_break && line_length == NOTE_LINE_LIMIT) {
            broken.text.append(QLatin1Char('\n'));
            line_length = 0;
        }
        if (!moved_cursor && cursor < i + units)
            moved_cursor = static_cast<int>(broken.text.size());
        broken.text.append(QStringView(text).sliced(i, units));
        line_length = line_break ? 0 : line_length + 1;
        i += units;
    }
    broken.cursor = moved_cursor.value_or(static_cast<int>(broken.text.size()));
    return broken;
}

QString limit_note_text(const QString& text)
{
    const QString broken = break_long_lines(text).text;
    QStringList lines = broken.split(QLatin1Char('\n'));
    if (lines.size() > NOTE_MAX_LINES)
        lines.resize(NOTE_MAX_LINES);
    return left_code_points(lines.join(QLatin1Char('\n')), NOTE_BODY_LIMIT);
}

bool fits_note_limits(const QString& text)
{
    const QString broken = break_long_lines(text).text;
    return broken.count(QLatin1Char('\n')) < NOTE_MAX_LINES
        && code_point_count(broken) <= NOTE_BODY_LIMIT;
}

NoteEdit fit_note_edit(const QString& before, const QString& after, int cursor)
{
    // The edit is what lies between the text the two have in common at either end.
    const qsizetype shorter = std::min(before.size(), after.size());
    qsizetype head = 0;
    while (head < shorter && before[head] == after[head])
        ++head;
    qsizetype tail = 0;
    while (tail < shorter - head
           && before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    // Never split a surrogate pair at either edge of the edit.
    if (head > 0 && after[head - 1].isHighSurrogate())
        --head;
    if (tail > 0 && after[after.size() - tail].isLowSurrogate())
        --tail;
    const QString prefix = after.left(head);
    const QString inserted = after.mid(head, after.size() - head - tail);
    const QString suffix = after.right(tail);

    if (!fits_note_limits(prefix + suffix)) {
        // Only a note that was over the limits before gets here: cut its end.
        const QString limited = limit_note_text(after);
        return {limited, snap_to_code_point(limited, std::min(cursor, int(limited.size())))};
    }
    // What does not fit is the end of what was just typed or pasted: the
    // longest start of it that fits, found by halving.
    qsizetype low = 0;
    qsizetype high = code_point_count(inserted);
    while (low < high) {
        const qsizetype middle = (low + high + 1) / 2;
        if (fits_note_limits(prefix + left_code_points(inserted, middle) + suffix))
            low = middle;
        else
            high = middle - 1;
    }
    const QString kept = left_code_points(inserted, low);
    const qsizetype dropped = inserted.size() - kept.size();
    int kept_cursor = cursor;
    if (cursor > head + kept.size())
        kept_cursor = static_cast<int>(std::max(head + kept.size(), cursor - dropped));
    return break_long_lines(prefix + kept + suffix, kept_cursor);
}

QString normalize_line_breaks(QString text)
{
    // A note from a file may carry "\r\n", which the editor would turn into
    // two line breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QChar separators[] = {QChar(u'\r'), QChar(QChar::LineSeparator),
                                QChar(QChar::ParagraphSeparator)};
    for (const QChar separator : separators)
        text.replace(separator, QLatin1Char('\n'));
    return text;
}
