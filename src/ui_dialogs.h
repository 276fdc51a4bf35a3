#pragma once

// The program's dialogs: the export preview with its folder row, the contact
// sheet dialog, the About dialog and the lightbox.

#include <QDialog>

// --- folder row and image export preview -------------------------------------



// --- contact sheets ----------------------------------------------------------



// --- About -------------------------------------------------------------------



// --- lightbox ----------------------------------------------------------------


