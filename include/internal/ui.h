/* What the library uses of the user interface: queued prompts, run at once. */
#ifndef TAMZEL_INTERNAL_UI_H
#define TAMZEL_INTERNAL_UI_H

#include "varnel/ui.h"

#endif
