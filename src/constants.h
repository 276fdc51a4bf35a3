#pragma once

// Constants shared by several parts of the program.

#include <QString>
#include <QStringList>

#include <array>

#include "ui_styles.h"

// Drag payload of canvas cards: the dragged image paths joined with "," in UTF-8.
inline const QString MIME_INTERNAL = QStringLiteral("application/x-image-paths");

// Canvas zoom levels in percent, in the order the zoom box lists them.
inline constexpr std::array<int, 8> ZOOM_STEPS{25, 50, 75, 100, 125, 150, 175, 200};

// Card image size in px at 100 % zoom.
inline constexpr int BASE_SIZE = 200;

// Height of the toolbar buttons in px.
inline constexpr int TOOLBAR_H = 32;

// Image file endings the program imports, matched case-insensitively.
inline const QStringList IMAGE_EXTS{QStringLiteral(".png"), QStringLiteral(".jpg"),
                                    QStringLiteral(".jpeg"), QStringLiteral(".bmp"),
                                    QStringLiteral(".gif"), QStringLiteral(".webp")};

// The theme's application sheet under the name the main window uses; the menu
// sheet MENU_STYLE comes with ui_styles.h, included above.
inline const QString APP_STYLE = STYLE_APP;

// True when the file name ends with one of IMAGE_EXTS (any letter case).
bool has_image_ext(const QString& path);

// True when the file name ends with ".txt" (any letter case).
bool has_text_ext(const QString& path);
