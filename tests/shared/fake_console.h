// A fake console for the console tests: bytes in, screen out.
//
// FakeConsole registers itself as the web-socket endpoint of the console fan-out, so it gets
// every byte the firmware writes and serves the bytes the test queued as console input. When
// the queued input runs out while something waits for a key, it answers Ctrl-C and Ctrl-D in
// turn (which ends a line, then leaves any REPL) and notes that it ran dry, so a test that
// forgot a key fails instead of hanging.
//
// Screen is a small VT100 model of what a terminal would show: rows of character cells, the
// cursor, and the title. It understands exactly the sequences the console may send (cursor
// left, erase to end of line, erase line, cursor to column, home, clear screen, the title
// sequence); anything else is recorded in `unknown` so the tests catch it.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "supervisor/shared/serial.h"

namespace console_test {

class FakeConsole {
  public:
    FakeConsole() { serial_set_websocket(&endpoint_); instance() = this; }
    ~FakeConsole() {
        serial_set_websocket(nullptr);
        instance() = nullptr;
    }

    void type(const std::string &bytes) { input_.insert(input_.end(), bytes.begin(), bytes.end()); }
    void take_input() { input_.clear(); }
    std::string take_output() {
        std::string out;
        out.swap(output_);
        return out;
    }
    const std::string &output() const { return output_; }
    bool ran_dry() const { return ran_dry_; }
    size_t pending_input() const { return input_.size(); }
    void set_connected(bool c) { connected_ = c; }

  private:
    static FakeConsole *&instance() {
        static FakeConsole *console = nullptr;
        return console;
    }
    static bool connected() { return instance()->connected_; }
    static uint32_t available() {
        // Never zero: an exhausted queue answers Ctrl-C and Ctrl-D (see read).
        return instance()->input_.empty() ? 1 : (uint32_t)instance()->input_.size();
    }
    static char read() {
        FakeConsole *c = instance();
        if (c->input_.empty()) {
            c->ran_dry_ = true;
            c->dry_toggle_ = !c->dry_toggle_;
            return c->dry_toggle_ ? 0x03 : 0x04;
        }
        char b = (char)c->input_.front();
        c->input_.pop_front();
        return b;
    }
    static uint32_t write(const char *text, uint32_t length) {
        instance()->output_.append(text, length);
        return length;
    }

    serial_endpoint_t endpoint_ = {connected, available, read, write};
    std::deque<uint8_t> input_;
    std::string output_;
    bool ran_dry_ = false;
    bool dry_toggle_ = false;
    bool connected_ = true;
};

class Screen {
  public:
    // Interprets `bytes` as a terminal would.
    void feed(const std::string &bytes) {
        for (unsigned char b : bytes) {
            step(b);
        }
    }

    // Row `r` as text (cells joined, trailing blanks dropped).
    std::string row(size_t r) const {
        if (r >= rows_.size()) {
            return "";
        }
        std::string s;
        for (const std::string &cell : rows_[r]) {
            s += cell;
        }
        while (!s.empty() && s.back() == ' ') {
            s.pop_back();
        }
        return s;
    }
    std::string current_row() const { return row(cursor_row); }

    size_t cursor_row = 0;
    size_t cursor_col = 0;
    std::string title;
    int titles = 0;
    std::vector<std::string> unknown;

  private:
    enum State { TEXT, ESC, CSI, OSC, OSC_ESC };

    std::vector<std::string> &current() {
        if (rows_.size() <= cursor_row) {
            rows_.resize(cursor_row + 1);
        }
        return rows_[cursor_row];
    }

    void put(const std::string &cell) {
        std::vector<std::string> &r = current();
        if (r.size() <= cursor_col) {
            r.resize(cursor_col + 1, " ");
        }
        r[cursor_col++] = cell;
    }

    void csi(char final) {
        int n = params_.empty() ? -1 : atoi(params_.c_str());
        if (final == 'D') {
            size_t k = n < 1 ? 1 : (size_t)n;
            cursor_col = k > cursor_col ? 0 : cursor_col - k;
        } else if (final == 'K' && (n <= 0)) {
            std::vector<std::string> &r = current();
            if (r.size() > cursor_col) {
                r.resize(cursor_col);
            }
        } else if (final == 'K' && n == 2) {
            current().clear();
        } else if (final == 'G') {
            cursor_col = n < 1 ? 0 : (size_t)n - 1;
        } else if (final == 'H' && (params_.empty() || params_ == ";")) {
            cursor_row = 0;
            cursor_col = 0;
        } else if (final == 'J' && n == 2) {
            rows_.clear();
        } else {
            unknown.push_back("ESC[" + params_ + final);
        }
    }

    void step(unsigned char b) {
        switch (state_) {
            case TEXT:
                if (utf8_left_ > 0 && (b & 0xC0) == 0x80) {
                    pending_ += (char)b;
                    if (--utf8_left_ == 0) {
                        put(pending_);
                    }
                    return;
                }
                utf8_left_ = 0;
                if (b == 0x1B) {
                    state_ = ESC;
                } else if (b == '\r') {
                    cursor_col = 0;
                } else if (b == '\n') {
                    cursor_row++;
                } else if (b == '\b') {
                    if (cursor_col > 0) {
                        cursor_col--;
                    }
                } else if (b >= 0x20 && b < 0x80) {
                    put(std::string(1, (char)b));
                } else if (b >= 0xC0) {
                    pending_ = std::string(1, (char)b);
                    utf8_left_ = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
                } else {
                    unknown.push_back("byte " + std::to_string(b));
                }
                return;
            case ESC:
                if (b == '[') {
                    state_ = CSI;
                    params_.clear();
                } else if (b == ']') {
                    state_ = OSC;
                    osc_.clear();
                } else {
                    unknown.push_back(std::string("ESC ") + (char)b);
                    state_ = TEXT;
                }
                return;
            case CSI:
                if (b >= 0x20 && b <= 0x3F) {
                    params_ += (char)b;
                } else {
                    csi((char)b);
                    state_ = TEXT;
                }
                return;
            case OSC:
                if (b == 0x1B) {
                    state_ = OSC_ESC;
                } else {
                    osc_ += (char)b;
                }
                return;
            case OSC_ESC:
                if (b == '\\' && osc_.rfind("0;", 0) == 0) {
                    title = osc_.substr(2);
                    titles++;
                } else {
                    unknown.push_back("OSC " + osc_);
                }
                state_ = TEXT;
                return;
        }
    }

    std::vector<std::vector<std::string>> rows_;
    State state_ = TEXT;
    std::string params_;
    std::string osc_;
    std::string pending_;
    int utf8_left_ = 0;
};

}  // namespace console_test
