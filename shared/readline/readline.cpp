// PLACEHOLDER for the line editor: there is no history to forget yet. The line editor's engineer
// replaces this file.
#include "shared/readline/readline.h"

void readline_init0(void) {}
