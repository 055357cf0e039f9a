// The line editor (see readline.h).
//
// Model. The editor keeps two cursors in step: the logical one (`rl.cursor_pos`, a byte offset
// into the buffer, always at a character boundary within the input part) and the terminal's,
// which it never reads but always knows: after every key the terminal cursor stands at the
// column of the logical cursor, counting one column per character from the prompt. Every
// edit is therefore "change the buffer, then bring the terminal along": write what changed
// from the leftmost changed position to the end of the line (erasing the old tail first when
// the line got shorter) and step back to the cursor.
//
// Robustness. Whatever bytes arrive, the buffer holds only whole, well-formed UTF-8
// characters: a multi-byte character is collected in `utf8_pending` and inserted when its last
// byte arrives; a stray continuation byte, an invalid lead byte or an interrupted character is
// dropped without output. Escape sequences are parsed as whole sequences (ESC, ESC "[" with any
// parameter and intermediate bytes up to the final byte, ESC "O" and one byte), so an
// unrecognised one (Ctrl-arrows, function keys, mouse reports, a burst of garbage) disappears
// entirely instead of leaking its tail into the line; a control byte inside a sequence ends the
// sequence and is then handled as a key, so Enter and Ctrl-C always work.
//
// Memory. The buffer belongs to the caller and grows on the collected heap (raising
// MemoryError, which the REPL catches). History entries are copies on the same heap, referenced
// from the interpreter state (a collection root); a copy that cannot be made is skipped.
#include "shared/readline/readline.h"

#include <string.h>

#include "py/runtime.h"
#include "py/vnstate.h"
#include "py/vnprint.h"
#include "shared/readline/autocomplete.h"
#include "shared/runtime/stdio.h"
#include "supervisor/shared/serial.h"

static_assert(READLINE_HIST_SIZE == VANTOR_READLINE_HIST_SIZE, "history lives in the interpreter state");

namespace {

constexpr char CHAR_CTRL_A = 0x01;
constexpr char CHAR_CTRL_B = 0x02;
constexpr char CHAR_CTRL_C = 0x03;
constexpr char CHAR_CTRL_D = 0x04;
constexpr char CHAR_CTRL_E = 0x05;
constexpr char CHAR_BACKSPACE = 0x08;
constexpr char CHAR_TAB = 0x09;
constexpr char CHAR_CTRL_L = 0x0C;
constexpr char CHAR_ENTER = 0x0D;
constexpr char CHAR_ESC = 0x1B;
constexpr char CHAR_DEL = 0x7F;

// One indentation level.
constexpr char INDENT[] = "    ";
constexpr size_t INDENT_LEN = sizeof(INDENT) - 1;

// Escape-sequence states (the values are part of the editor's record).
enum : int {
    ESEQ_NONE = 0,
    ESEQ_ESC = 1,            // after ESC
    ESEQ_ESC_BRACKET = 2,    // after ESC "["
    ESEQ_ESC_BRACKET_DIGIT = 3,  // after ESC "[" and parameter bytes
    ESEQ_ESC_O = 4,          // after ESC "O"
};

// Bits of auto_indent_state.
enum : uint8_t {
    AUTO_INDENT_ENABLED = 0x01,
    AUTO_INDENT_JUST_ADDED = 0x02,
};

struct readline_t {
    vstr_t *line;
    size_t orig_line_len;
    int escape_seq;
    int hist_cur;
    size_t cursor_pos;
    uint8_t utf8_cont_chars;   // continuation bytes of the pending character received so far
    char escape_seq_buf[1];    // the first parameter byte of an ESC "[" sequence
    uint8_t auto_indent_state;
    const char *prompt;
    // The pending multi-byte character: its bytes so far, and how many continuation bytes its
    // lead byte announced (0: none pending).
    uint8_t utf8_cont_needed;
    uint8_t utf8_pending[4];
    // Parameter and intermediate bytes of the present ESC "[" sequence (only sequences with
    // at most one parameter byte are ours).
    uint8_t escape_param_len;
};

readline_t rl;

// ---- output -----------------------------------------------------------------------------------

void out(const char *text, size_t length) {
    vn_hal_stdout_tx_strn(text, length);
}

void out_str(const char *text) {
    vn_hal_stdout_tx_strn(text, strlen(text));
}

void erase_to_end_of_line() {
    out_str("\x1b[K");
}

// ---- the buffer ---------------------------------------------------------------------------------

char *buf() {
    return rl.line->buf;
}

size_t len() {
    return rl.line->len;
}

bool input_empty() {
    return rl.line->len == rl.orig_line_len;
}

// Characters (terminal columns) in [from, to).
size_t columns(size_t from, size_t to) {
    size_t n = 0;
    const char *b = buf();
    for (size_t i = from; i < to; i++) {
        n += !UTF8_IS_CONT((uint8_t)b[i]);
    }
    return n;
}

// The start of the character before `pos` (pos > orig_line_len).
size_t char_before(size_t pos) {
    const char *b = buf();
    do {
        pos--;
    } while (pos > rl.orig_line_len && UTF8_IS_CONT((uint8_t)b[pos]));
    return pos;
}

// The end of the character at `pos` (pos < len).
size_t char_after(size_t pos) {
    const char *b = buf();
    size_t n = len();
    do {
        pos++;
    } while (pos < n && UTF8_IS_CONT((uint8_t)b[pos]));
    return pos;
}

void insert_bytes(size_t pos, const char *bytes, size_t n) {
    vstr_add_len(rl.line, n);  // may raise MemoryError; the buffer is unchanged then
    char *b = buf();
    memmove(b + pos + n, b + pos, len() - n - pos);
    memcpy(b + pos, bytes, n);
}

// ---- bringing the terminal along --------------------------------------------------------------

// The terminal cursor stands at `from`: rewrites [from, end), erasing the old tail first when
// the line got shorter, and steps back to the logical cursor.
void redraw_from(size_t from, bool shorter) {
    if (shorter) {
        erase_to_end_of_line();
    }
    out(buf() + from, len() - from);
    vn_hal_move_cursor_back(columns(rl.cursor_pos, len()));
}

void move_to(size_t pos) {
    if (pos < rl.cursor_pos) {
        vn_hal_move_cursor_back(columns(pos, rl.cursor_pos));
    } else if (pos > rl.cursor_pos) {
        out(buf() + rl.cursor_pos, pos - rl.cursor_pos);
    }
    rl.cursor_pos = pos;
}

// Inserts at the cursor and advances past the insertion.
void insert_at_cursor(const char *bytes, size_t n) {
    size_t at = rl.cursor_pos;
    insert_bytes(at, bytes, n);
    rl.cursor_pos = at + n;
    redraw_from(at, false);
}

// Removes [from, to) around the cursor (from <= cursor <= to) and redraws.
void remove_range(size_t from, size_t to) {
    vn_hal_move_cursor_back(columns(from, rl.cursor_pos));
    vstr_cut_out_bytes(rl.line, from, to - from);
    rl.cursor_pos = from;
    redraw_from(from, true);
}

// Replaces the whole input part with `text` (history recall); the cursor ends at the end.
void replace_input(const char *text) {
    size_t old_columns = columns(rl.orig_line_len, len());
    vn_hal_move_cursor_back(columns(rl.orig_line_len, rl.cursor_pos));
    rl.line->len = rl.orig_line_len;
    vstr_add_str(rl.line, text);
    rl.cursor_pos = len();
    bool shorter = columns(rl.orig_line_len, len()) < old_columns;
    if (shorter) {
        erase_to_end_of_line();
    }
    out(buf() + rl.orig_line_len, len() - rl.orig_line_len);
}

// ---- keys -------------------------------------------------------------------------------------

void key_home() {
    move_to(rl.orig_line_len);
}

void key_end() {
    move_to(len());
}

void key_left() {
    if (rl.cursor_pos > rl.orig_line_len) {
        move_to(char_before(rl.cursor_pos));
    }
}

void key_right() {
    if (rl.cursor_pos < len()) {
        move_to(char_after(rl.cursor_pos));
    }
}

void key_delete() {
    if (rl.cursor_pos < len()) {
        remove_range(rl.cursor_pos, char_after(rl.cursor_pos));
    }
}

void key_backspace() {
    if (rl.cursor_pos <= rl.orig_line_len) {
        return;
    }
    const char *b = buf();
    size_t spaces = rl.cursor_pos - rl.orig_line_len;
    bool all_spaces = true;
    for (size_t i = rl.orig_line_len; i < rl.cursor_pos; i++) {
        if (b[i] != ' ') {
            all_spaces = false;
            break;
        }
    }
    if (all_spaces && spaces >= INDENT_LEN) {
        // One indentation level at a time.
        remove_range(rl.cursor_pos - INDENT_LEN, rl.cursor_pos);
    } else {
        remove_range(char_before(rl.cursor_pos), rl.cursor_pos);
    }
}

void key_history_older() {
    int next = rl.hist_cur + 1;
    if (next < READLINE_HIST_SIZE && VN_STATE_VM(readline_hist)[next] != nullptr) {
        rl.hist_cur = next;
        replace_input(VN_STATE_VM(readline_hist)[next]);
    }
}

void key_history_newer() {
    if (rl.hist_cur >= 0) {
        rl.hist_cur--;
        replace_input(rl.hist_cur >= 0 ? VN_STATE_VM(readline_hist)[rl.hist_cur] : "");
    }
}

void key_clear_screen() {
    out_str("\x1b[;H\x1b[2J");
    out_str(rl.prompt);
    out(buf() + rl.orig_line_len, rl.cursor_pos - rl.orig_line_len);
    redraw_from(rl.cursor_pos, false);
}

void key_tab() {
    if (rl.auto_indent_state & AUTO_INDENT_JUST_ADDED) {
        // The indentation just inserted is what the Tab would have given.
        return;
    }
    if (len() > 0 && rl.cursor_pos > 0 && unichar_isspace((uint8_t)buf()[rl.cursor_pos - 1])) {
        insert_at_cursor(INDENT, INDENT_LEN);
        return;
    }
    const char *completion = nullptr;
    size_t n = vn_repl_autocomplete(buf() + rl.orig_line_len, rl.cursor_pos - rl.orig_line_len,
                                    &vn_plat_print, &completion);
    if (n == VN_REPL_AUTOCOMPLETE_LISTED) {
        // The candidates stand on the lines above: show the line again below them.
        out_str(rl.prompt);
        out(buf() + rl.orig_line_len, rl.cursor_pos - rl.orig_line_len);
        redraw_from(rl.cursor_pos, false);
    } else if (n > 0) {
        insert_at_cursor(completion, n);
    }
}

// ---- UTF-8 --------------------------------------------------------------------------------------

// Continuation bytes announced by a lead byte; 0 for an invalid lead byte (0xC0 and 0xC1 can
// only start overlong forms, 0xF5 and above exceed U+10FFFF).
uint8_t utf8_continuations(uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 1;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 2;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 3;
    }
    return 0;
}

void key_utf8(uint8_t c) {
    if (UTF8_IS_CONT(c)) {
        if (rl.utf8_cont_needed == 0) {
            return;  // a stray continuation byte
        }
        rl.utf8_pending[1 + rl.utf8_cont_chars++] = c;
        if (rl.utf8_cont_chars < rl.utf8_cont_needed) {
            return;
        }
        size_t n = 1u + rl.utf8_cont_chars;
        rl.utf8_cont_needed = 0;
        rl.utf8_cont_chars = 0;
        // Overlong forms, surrogates and the like are dropped as a whole.
        if (utf8_check(rl.utf8_pending, n)) {
            insert_at_cursor(reinterpret_cast<const char *>(rl.utf8_pending), n);
        }
        return;
    }
    rl.utf8_cont_needed = utf8_continuations(c);
    rl.utf8_cont_chars = 0;
    rl.utf8_pending[0] = c;
}

// ---- escape sequences ---------------------------------------------------------------------------

// One byte of an escape sequence; returns false when the byte is not part of it (the sequence
// is abandoned and the caller handles the byte as a key).
bool key_escape(uint8_t c) {
    if (c == (uint8_t)CHAR_ESC) {
        rl.escape_seq = ESEQ_ESC;  // a new sequence replaces an unfinished one
        return true;
    }
    if (c < 0x20 || c >= 0x7F) {
        rl.escape_seq = ESEQ_NONE;
        return false;
    }
    switch (rl.escape_seq) {
        case ESEQ_ESC:
            if (c == '[') {
                rl.escape_seq = ESEQ_ESC_BRACKET;
                rl.escape_param_len = 0;
            } else if (c == 'O') {
                rl.escape_seq = ESEQ_ESC_O;
            } else {
                rl.escape_seq = ESEQ_NONE;  // ESC and one character (Alt+key): dropped
            }
            return true;
        case ESEQ_ESC_O:
            rl.escape_seq = ESEQ_NONE;
            switch (c) {
                case 'A': key_history_older(); break;
                case 'B': key_history_newer(); break;
                case 'C': key_right(); break;
                case 'D': key_left(); break;
                case 'H': key_home(); break;
                case 'F': key_end(); break;
                default: break;
            }
            return true;
        case ESEQ_ESC_BRACKET:
        case ESEQ_ESC_BRACKET_DIGIT:
            if (c >= 0x20 && c <= 0x3F) {
                // Parameter or intermediate byte.
                if (rl.escape_param_len == 0) {
                    rl.escape_seq_buf[0] = (char)c;
                }
                if (rl.escape_param_len < UINT8_MAX) {
                    rl.escape_param_len++;
                }
                rl.escape_seq = ESEQ_ESC_BRACKET_DIGIT;
                return true;
            }
            // The final byte.
            rl.escape_seq = ESEQ_NONE;
            if (rl.escape_param_len == 0) {
                switch (c) {
                    case 'A': key_history_older(); break;
                    case 'B': key_history_newer(); break;
                    case 'C': key_right(); break;
                    case 'D': key_left(); break;
                    case 'H': key_home(); break;
                    case 'F': key_end(); break;
                    default: break;
                }
            } else if (rl.escape_param_len == 1 && c == '~') {
                switch (rl.escape_seq_buf[0]) {
                    case '1':
                    case '7': key_home(); break;
                    case '4':
                    case '8': key_end(); break;
                    case '3': key_delete(); break;
                    default: break;
                }
            }
            return true;
        default:
            rl.escape_seq = ESEQ_NONE;
            return false;
    }
}

// ---- automatic indentation ------------------------------------------------------------------------

void auto_indent() {
    if (!(rl.auto_indent_state & AUTO_INDENT_ENABLED)) {
        return;
    }
    size_t n = len();
    const char *b = buf();
    if (n < 2 || b[n - 1] != '\n') {
        return;
    }
    // The last complete line, [start, n - 1).
    size_t start = n - 1;
    while (start > 0 && b[start - 1] != '\n') {
        start--;
    }
    size_t spaces = 0;
    while (start + spaces < n - 1 && b[start + spaces] == ' ') {
        spaces++;
    }
    if (start + spaces == n - 1 && start > 0) {
        // A blank line: keep its indentation only if the line before it is not blank too.
        size_t i = start - 1;  // the newline that ends the line before
        while (i > 0 && b[i - 1] == ' ') {
            i--;
        }
        if (i > 0 && b[i - 1] == '\n') {
            return;
        }
    }
    size_t units = spaces / INDENT_LEN + (b[n - 2] == ':' ? 1 : 0);
    for (size_t u = 0; u < units; u++) {
        vstr_add_strn(rl.line, INDENT, INDENT_LEN);
        out(INDENT, INDENT_LEN);
    }
    rl.cursor_pos = len();
    if (units > 0) {
        rl.auto_indent_state |= AUTO_INDENT_JUST_ADDED;
    }
}

// The editor's invariants, checked after every key in debug builds: the cursor lies in the
// input part, on a character boundary.
void check_invariants() {
    VN_ASSERT(rl.orig_line_len <= rl.cursor_pos && rl.cursor_pos <= len());
    VN_ASSERT(rl.cursor_pos == len() || !UTF8_IS_CONT((uint8_t)buf()[rl.cursor_pos]));
    VN_ASSERT(rl.utf8_cont_chars <= 3 && rl.utf8_cont_needed <= 3);
}

}  // namespace

// ---- interface ----------------------------------------------------------------------------------

void readline_init0(void) {
    memset(VN_STATE_VM(readline_hist), 0, sizeof(VN_STATE_VM(readline_hist)));
}

const char *readline_get_history(int index) {
    if (index < 0 || index >= READLINE_HIST_SIZE) {
        return nullptr;
    }
    return VN_STATE_VM(readline_hist)[index];
}

void readline_push_history(const char *text) {
    const char **hist = VN_STATE_VM(readline_hist);
    if (text == nullptr || text[0] == '\0') {
        return;
    }
    if (hist[0] != nullptr && strcmp(hist[0], text) == 0) {
        return;
    }
    size_t n = strlen(text) + 1;
    char *copy = static_cast<char *>(m_malloc_maybe_without_collect(n));
    if (copy == nullptr) {
        return;
    }
    memcpy(copy, text, n);
    memmove(&hist[1], &hist[0], (READLINE_HIST_SIZE - 1) * sizeof(hist[0]));
    hist[0] = copy;
}

void vn_hal_move_cursor_back(size_t n) {
    if (n <= 4) {
        static const char backspaces[] = "\b\b\b\b";
        out(backspaces, n);
        return;
    }
    // ESC "[" and at most three digits and "D": larger moves go in steps.
    while (n > 0) {
        size_t step = n > 999 ? 999 : n;
        char seq[6] = {CHAR_ESC, '['};
        size_t k = 2;
        if (step >= 100) {
            seq[k++] = (char)('0' + step / 100);
        }
        if (step >= 10) {
            seq[k++] = (char)('0' + step / 10 % 10);
        }
        seq[k++] = (char)('0' + step % 10);
        seq[k++] = 'D';
        out(seq, k);
        n -= step;
    }
}

void readline_init(vstr_t *line, const char *prompt) {
    rl.line = line;
    rl.orig_line_len = line->len;
    rl.escape_seq = ESEQ_NONE;
    rl.escape_seq_buf[0] = 0;
    rl.escape_param_len = 0;
    rl.hist_cur = -1;
    rl.cursor_pos = line->len;
    rl.utf8_cont_chars = 0;
    rl.utf8_cont_needed = 0;
    rl.prompt = prompt;
    out_str(prompt);
    if (line->len == 0) {
        // A new statement.
        rl.auto_indent_state = AUTO_INDENT_ENABLED;
    }
    rl.auto_indent_state &= (uint8_t)~AUTO_INDENT_JUST_ADDED;
    auto_indent();
}

static int process_char(uint8_t c);

int readline_process_char(int c_in) {
    int r = process_char((uint8_t)c_in);
    check_invariants();
    return r;
}

static int process_char(uint8_t c) {
    bool just_indented = (rl.auto_indent_state & AUTO_INDENT_JUST_ADDED) != 0;

    // Anything but a continuation byte ends a pending multi-byte character.
    if (rl.utf8_cont_needed != 0 && !UTF8_IS_CONT(c)) {
        rl.utf8_cont_needed = 0;
        rl.utf8_cont_chars = 0;
    }

    if (rl.escape_seq != ESEQ_NONE && key_escape(c)) {
        rl.auto_indent_state &= (uint8_t)~AUTO_INDENT_JUST_ADDED;
        return READLINE_CONTINUE;
    }

    if (c >= CHAR_CTRL_A && c <= CHAR_CTRL_E && input_empty()) {
        return c;
    }
    switch (c) {
        case CHAR_CTRL_A:
            key_home();
            break;
        case CHAR_CTRL_C:
            return READLINE_CTRL_C;
        case CHAR_CTRL_E:
            key_end();
            break;
        case CHAR_BACKSPACE:
        case CHAR_DEL:
            key_backspace();
            break;
        case CHAR_TAB:
            key_tab();
            break;
        case CHAR_CTRL_L:
            key_clear_screen();
            break;
        case CHAR_ENTER:
            out_str("\r\n");
            readline_push_history(vstr_null_terminated_str(rl.line) + rl.orig_line_len);
            return READLINE_LINE;
        case CHAR_ESC:
            rl.escape_seq = ESEQ_ESC;
            break;
        default:
            if (c < 0x20) {
                break;  // other control bytes (LF of a CR LF included)
            }
            if (c == ' ' && just_indented) {
                // A space right after automatic indentation: the user sets the indentation
                // by hand, so the inserted level shrinks to this one space.
                rl.line->len -= INDENT_LEN - 1;
                rl.cursor_pos = len();
                vn_hal_move_cursor_back(INDENT_LEN - 1);
                rl.auto_indent_state &= (uint8_t)~AUTO_INDENT_JUST_ADDED;
                return READLINE_CONTINUE;
            }
            if (c < 0x80) {
                char ch = (char)c;
                insert_at_cursor(&ch, 1);
            } else {
                key_utf8(c);
            }
            break;
    }
    rl.auto_indent_state &= (uint8_t)~AUTO_INDENT_JUST_ADDED;
    return READLINE_CONTINUE;
}

int readline(vstr_t *line, const char *prompt) {
    readline_init(line, prompt);
    for (;;) {
        int r = readline_process_char(vn_hal_stdin_rx_chr());
        if (r != READLINE_CONTINUE) {
            return r;
        }
    }
}
