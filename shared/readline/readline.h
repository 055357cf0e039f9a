// The line editor of the friendly REPL.
#pragma once

// At every interpreter start: forgets the history.
void readline_init0(void);
