#pragma once

// Constants shared by several parts of the program.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>

#include "ui_styles.h"

// Drag payload of canvas and stash cards: the dragged image paths joined with
// "," in UTF-8 (encode_path_payload / decode_path_payload below).
inline const QString MIME_INTERNAL = QStringLiteral("application/x-image-paths");

// The same payload once more on a drag of stash cards, so that the stash strip
// can tell its own cards from canvas cards.
inline const QString MIME_STASH = QStringLiteral("application/x-stash-paths");

// The drag payload of a list of paths: joined with "," (no spaces, no trailing
// separator), as UTF-8.
QByteArray encode_path_payload(const QStringList& paths);

// The paths of a drag payload, in payload order, empty pieces dropped. The
// format cannot escape a "," inside a path; so that such a path survives the
// trip, a run of pieces that joins (with ",") into one of `known_paths` (the
// paths the drag may name: the sequence and the stash) is taken as that path,
// the longest run first. Without known paths this is the plain split.
QStringList decode_path_payload(const QByteArray& data, const QStringList& known_paths = {});

// Canvas zoom levels in percent, in the order the zoom box lists them.
inline constexpr std::array<int, 8> ZOOM_STEPS{25, 50, 75, 100, 125, 150, 175, 200};

// Card image size in px at 100 % zoom.
inline constexpr int BASE_SIZE = 200;

// Height of the toolbar buttons in px.
inline constexpr int TOOLBAR_H = 32;

// Image file endings the program imports, matched case-insensitively.
inline const QStringList IMAGE_EXTS{QStringLiteral(".png"),  QStringLiteral(".jpg"),
                                    QStringLiteral(".jpeg"), QStringLiteral(".bmp"),
                                    QStringLiteral(".gif"),  QStringLiteral(".webp")};

// The theme's application sheet under the name the main window uses; the menu
// sheet MENU_STYLE comes with ui_styles.h, included above.
inline const QString APP_STYLE = STYLE_APP;

// True when the file name ends with one of IMAGE_EXTS (any letter case).
bool has_image_ext(const QString& path);

// True when the file name ends with ".txt" (any letter case).
bool has_text_ext(const QString& path);

// True for a colour tag: "#" followed by six hexadecimal digits (any letter case).
bool is_color_tag(const QString& color);
