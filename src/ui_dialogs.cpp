#include "ui_dialogs.h"
