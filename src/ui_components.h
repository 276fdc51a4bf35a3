#pragma once

// The widget classes the main window assembles: the canvas, the cards, the
// colour sidebar and the stash.

#include "ui_canvas.h"
#include "ui_cards.h"
#include "ui_sidebar.h"
#include "ui_stash.h"
