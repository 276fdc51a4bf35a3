#pragma once

// The widget classes the main window assembles: the canvas, the cards and the
// colour sidebar.

#include "ui_canvas.h"
#include "ui_cards.h"
#include "ui_sidebar.h"
