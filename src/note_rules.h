#pragma once

// The rules a card's note is held to while it is typed, pasted or imported:
// long lines broken, then lines and characters beyond the limits cut, with
// the cursor carried along. Counted in Unicode code points (a line break
// counts as one), so an emoji never splits.

#include <QString>
#include <QStringView>

inline constexpr int NOTE_LINE_LIMIT = 100;   // per line
inline constexpr int NOTE_MAX_LINES = 20;     // lines, counted after long lines were broken
inline constexpr int NOTE_BODY_LIMIT = 1000;  // whole note

qsizetype code_point_count(QStringView text);

// A note text with a cursor position in it (UTF-16 units).
struct NoteEdit
{
    QString text;
    int cursor = 0;
};

// Lines longer than NOTE_LINE_LIMIT broken into pieces; the cursor stays
// after the characters that were before it.
NoteEdit break_long_lines(const QString& text, int cursor = 0);
// The note held to the line, line-count and length limits: long lines
// broken, then the lines and characters beyond the limits cut.
QString limit_note_text(const QString& text);
// True when breaking the long lines is all the limits would do to `text`.
bool fits_note_limits(const QString& text);
// The editor's text `after` an edit of the note `before` (already within
// the limits), held to the limits: what does not fit is cut from the
// characters just typed or pasted, never from the rest of the note.
NoteEdit fit_note_edit(const QString& before, const QString& after, int cursor);
// "\r\n", "\r" and the Unicode line and paragraph separators as "\n".
QString normalize_line_breaks(QString text);
