// The settings reader over an in-memory /settings.toml: the scan (keys, tables, comments,
// quoting, escapes), the typed readers with their limits and error reports, the Python-level
// readers, and the file being closed on every path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "../../ports/zephyr-lk/test_support.h"
#include "../../py/vn_fixture.h"
#include "host/host.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/settings.h"

using namespace std::string_literals;

namespace {

// ---- the file ----------------------------------------------------------------------------------

struct MemoryFile {
    std::string content;
    bool exists = true;
    size_t chunk = SIZE_MAX;  // the most bytes one read returns
    size_t fail_at = SIZE_MAX;  // a read that reaches this offset fails
    size_t pos = 0;
    int opens = 0;
    int closes = 0;
};
// The one file all tests share. The fixture replaces it before each test, and a test may change
// its fields between lookups, as each open starts again at offset 0.
MemoryFile file;

int memory_read(void *context, void *buffer, size_t length) {
    MemoryFile *f = static_cast<MemoryFile *>(context);
    size_t n = std::min({length, f->chunk, f->content.size() - f->pos});
    // A read that would pass fail_at fails whole, giving none of the bytes before it. The second
    // half catches a read with nothing left to give at or after fail_at, which would otherwise
    // return 0 as an ordinary end. With fail_at 6 and chunk 1, offsets 0 to 5 are served and the
    // read at 6 fails.
    if (f->pos + n > f->fail_at || (n == 0 && f->pos >= f->fail_at)) {
        return -EIO;
    }
    memcpy(buffer, f->content.data() + f->pos, n);
    f->pos += n;
    return static_cast<int>(n);
}

void memory_close(void *context) {
    static_cast<MemoryFile *>(context)->closes++;
}

bool memory_open(settings_file_t *f) {
    // A failed open is not counted, so a reader that called close after it would upset the balance
    // of opens and closes.
    if (!file.exists) {
        return false;
    }
    file.opens++;
    file.pos = 0;
    f->context = &file;
    f->read = memory_read;
    f->close = memory_close;
    return true;
}

// What the readers print, through the console funnel's capture.
struct ConsoleCapture {
    boot_output_t buffer{};
    // Output is diverted into this buffer while boot_output points at it. Only one capture may
    // live at a time, since the destructor sets null and does not bring back an earlier pointer.
    ConsoleCapture() {
        boot_output = &buffer;
    }
    ~ConsoleCapture() {
        boot_output = nullptr;
    }
    std::string text() const {
        return std::string(buffer.data, buffer.len);
    }
};

// Runs each test with the interpreter of VnFixture and the memory file in place of the drive. The
// base part is set up first and torn down last, around the opener.
class Settings : public VnFixture {
  protected:
    void SetUp() override {
        VnFixture::SetUp();
        file = MemoryFile{};
        settings_set_file_opener(memory_open);
    }
    void TearDown() override {
        // Checked after each test, so failed lookups too must close what they opened.
        EXPECT_EQ(file.opens, file.closes) << "the file was left open";
        settings_set_file_opener(nullptr);
        VnFixture::TearDown();
    }
};

std::string hex(const std::string &bytes) {
    std::string out;
    char b[4];
    // unsigned char matters: a byte such as 0xFF in a signed char would be widened to a negative
    // int and print as FFFFFFFF. Two digits, a space and the terminator fill the 4 bytes of b.
    for (unsigned char c : bytes) {
        snprintf(b, sizeof b, "%02X ", c);
        out += b;
    }
    return out;
}

// ---- the scan, through both sinks -------------------------------------------------------------

struct RawCase {
    // A std::string and not a C string, because some cases hold a NUL byte in the middle and their
    // length must survive.
    std::string text;
    const char *key;
    settings_err_t err;
    std::string value;  // when SETTINGS_OK
    bool quoted;
};

// Each row is a whole file, the key looked up and the outcome. The escape rows sit on the edges of
// the UTF-8 lengths: 07FF is the last code point in two bytes (DF BF), FFFF the last in three,
// 10FFFF the last of all, so 110000 is refused. D800 is a surrogate, which the raw scan still
// encodes; the readers that make Python strings do not accept it.
const RawCase raw_cases[] = {
    // Layout of a line.
    {"KEY=\"a\"", "KEY", SETTINGS_OK, "a", true},
    {"KEY   =   \"a\"   # note\n", "KEY", SETTINGS_OK, "a", true},
    {"  \tKEY = \"a\"\n", "KEY", SETTINGS_OK, "a", true},
    {"KEY = \"a\" b\n", "KEY", SETTINGS_ERR_BAD_VALUE, "", true},
    {"KEY = \"a\"\r\n", "KEY", SETTINGS_OK, "a", true},
    {"KEY =\n", "KEY", SETTINGS_ERR_BAD_VALUE, "", false},
    {"KEY =   ", "KEY", SETTINGS_ERR_BAD_VALUE, "", false},
    {"KEY = \"abc\n", "KEY", SETTINGS_ERR_BAD_VALUE, "", true},
    {"KEY = \"abc", "KEY", SETTINGS_ERR_BAD_VALUE, "", true},
    // Which line is found.
    {"# KEY = 1\n\n   \nKEY = 2\n", "KEY", SETTINGS_OK, "2", false},
    {"KEY = 1\nKEY = 2\n", "KEY", SETTINGS_OK, "1", false},
    {"KEYX = 1\nKEY = 2\n", "KEY", SETTINGS_OK, "2", false},
    {"FOO = 1\n", "FO", SETTINGS_ERR_NOT_FOUND, "", false},
    {"FOO = 1\n", "FOO_BAR", SETTINGS_ERR_NOT_FOUND, "", false},
    {"key = 1\n", "KEY", SETTINGS_ERR_NOT_FOUND, "", false},
    {"KEY\nKEY = 3\n", "KEY", SETTINGS_OK, "3", false},
    {"KEY : 1\nKEY = 3\n", "KEY", SETTINGS_OK, "3", false},
    {"A = 1\n[section]\nKEY = 2\n", "KEY", SETTINGS_ERR_NOT_FOUND, "", false},
    {"A = 1\n  [t]\nKEY = 2\n", "KEY", SETTINGS_ERR_NOT_FOUND, "", false},
    {"a.b = 1\n", "a.b", SETTINGS_OK, "1", false},
    {"\"q\" = 1\n", "\"q\"", SETTINGS_OK, "1", false},
    {"", "KEY", SETTINGS_ERR_NOT_FOUND, "", false},
    // A NUL byte reads as the end: it ends a value, and at the start of a line the search.
    {"KEY = 12\0 34\n"s, "KEY", SETTINGS_OK, "12", false},
    {"A = 1\n\0KEY = 2\n"s, "KEY", SETTINGS_ERR_NOT_FOUND, "", false},
    // Unquoted values: literal text up to a comment, trailing spaces, tabs and CRs trimmed.
    {"KEY = 'abc'\n", "KEY", SETTINGS_OK, "'abc'", false},
    {"KEY = a b \t \r\n", "KEY", SETTINGS_OK, "a b", false},
    {"KEY = a\v\n", "KEY", SETTINGS_OK, "a\v", false},
    {"KEY = a\\nb # c\n", "KEY", SETTINGS_OK, "a\\nb", false},
    {"KEY = # only a comment\n", "KEY", SETTINGS_OK, "", false},
    {"KEY = 12", "KEY", SETTINGS_OK, "12", false},
    // Escapes.
    {R"(KEY = "\b\f\n\r\t\v\"\\\x")", "KEY", SETTINGS_OK, "\b\f\n\r\t\v\"\\x", true},
    {R"(KEY = "\u00e9")", "KEY", SETTINGS_OK, "\xC3\xA9", true},
    {R"(KEY = "\u0041\u07FF\uFFFF")", "KEY", SETTINGS_OK, "A\xDF\xBF\xEF\xBF\xBF", true},
    {R"(KEY = "\U0001F600")", "KEY", SETTINGS_OK, "\xF0\x9F\x98\x80", true},
    {R"(KEY = "\U0010FFFF")", "KEY", SETTINGS_OK, "\xF4\x8F\xBF\xBF", true},
    {R"(KEY = "\uD800")", "KEY", SETTINGS_OK, "\xED\xA0\x80", true},
    {R"(KEY = "\U00110000")", "KEY", SETTINGS_ERR_UNICODE, "", true},
    {R"(KEY = "\u12")", "KEY", SETTINGS_ERR_BAD_VALUE, "", true},
    {R"(KEY = "\u12G4")", "KEY", SETTINGS_ERR_BAD_VALUE, "", true},
    {R"(KEY = "\u 041")", "KEY", SETTINGS_OK, "A", true},  // the C library's syntax
    {R"(KEY = "\U-0000001")", "KEY", SETTINGS_ERR_UNICODE, "", true},
    {"KEY = \"ab\\\nc\"\n", "KEY", SETTINGS_ERR_BAD_VALUE, "", true},
    {"KEY = \"ab\\", "KEY", SETTINGS_ERR_BAD_VALUE, "", true},
    // Bytes pass unchecked.
    {"KEY = \"\xFF\xFE\"\n", "KEY", SETTINGS_OK, "\xFF\xFE", true},
};

TEST_F(Settings, ScanFindsTheValueWhateverTheReadSizes) {
    // One byte at a time puts a read boundary between every two characters, inside escapes and
    // before each newline; three puts it at shifting places. The results must not depend on it.
    for (size_t chunk : {SIZE_MAX, size_t(1), size_t(3)}) {
        for (const RawCase &c : raw_cases) {
            SCOPED_TRACE("file " + testing::PrintToString(c.text) + " key " + c.key +
                         " chunk " + std::to_string(chunk));
            file.content = c.text;
            file.chunk = chunk;

            char buf[128];
            // Starts as the opposite of the expected flag, so the check below fails if the reader
            // does not set it.
            bool quoted = !c.quoted;
            settings_err_t err = settings_get_buf_terminated(c.key, buf, sizeof buf, &quoted);
            EXPECT_EQ(err, c.err);
            if (c.err == SETTINGS_OK) {
                EXPECT_EQ(hex(buf), hex(c.value));
                EXPECT_EQ(quoted, c.quoted);
            }

            vstr_t vstr;
            vstr_init(&vstr, 1);  // grows on every byte
            vstr_add_str(&vstr, ">");
            quoted = !c.quoted;
            EXPECT_EQ(settings_get_vstr(c.key, &vstr, &quoted), c.err);
            if (c.err == SETTINGS_OK) {
                EXPECT_EQ(hex(std::string(vstr.buf, vstr.len)), hex(">" + c.value)) << "appends";
                EXPECT_EQ(quoted, c.quoted);
            }
            vstr_clear(&vstr);
        }
    }
}

TEST_F(Settings, MissingFileOrReadErrorEndsTheSearch) {
    char buf[16];
    bool quoted;
    file.exists = false;
    EXPECT_EQ(settings_get_buf_terminated("A", buf, sizeof buf, &quoted), SETTINGS_ERR_OPEN);
    settings_set_file_opener(nullptr);  // no drive at all
    EXPECT_EQ(settings_get_buf_terminated("A", buf, sizeof buf, &quoted), SETTINGS_ERR_OPEN);
    settings_set_file_opener(memory_open);

    file.exists = true;
    file.content = "A = 1\nB = 2\n";
    // With larger reads the first one could reach past offset 6 and fail before A was seen. Byte
    // by byte, the line of A is complete at offset 5, so A is found, while the search for B meets
    // the error, which counts like the end of the file.
    file.chunk = 1;
    file.fail_at = 6;  // at the start of the second line
    EXPECT_EQ(settings_get_buf_terminated("A", buf, sizeof buf, &quoted), SETTINGS_OK);
    EXPECT_EQ(settings_get_buf_terminated("B", buf, sizeof buf, &quoted), SETTINGS_ERR_NOT_FOUND);
}

TEST_F(Settings, FixedBufferNeverWritesPastItsEnd) {
    file.content = "KEY = \"abcd\"\n";
    char buf[8];
    bool quoted;
    // The value abcd needs 5 bytes with its terminator. 0 allows no write at all, 1 has room for
    // the terminator only, 4 for the text but not the terminator, and 5 is the exact fit.
    for (size_t len : {size_t(0), size_t(1), size_t(4), size_t(5)}) {
        memset(buf, '#', sizeof buf);
        settings_err_t err = settings_get_buf_terminated("KEY", buf, len, &quoted);
        EXPECT_EQ(err, len == 5 ? SETTINGS_OK : SETTINGS_ERR_LENGTH) << len;
        // The bytes from len on must still hold the fill character, whether the call succeeded or
        // not.
        EXPECT_EQ(std::string(buf + len, sizeof buf - len), std::string(sizeof buf - len, '#')) << len;
    }
    EXPECT_STREQ(buf, "abcd");
}

// ---- typed readers -------------------------------------------------------------------------------

struct IntCase {
    const char *value;
    settings_err_t err;
    int32_t result;
};

TEST_F(Settings, IntegerReader) {
    // The base follows the C prefixes: 0x10 is 16 and 010 is 8, so 08 is malformed, as 8 is no
    // octal digit. Numbers out of range are clamped to the int32_t limits, but the length has its
    // own limit: 15 digits clamp, 16 are an error. Quoted numbers are refused, not converted.
    const IntCase cases[] = {
        {"12  # comment", SETTINGS_OK, 12},
        {"-5", SETTINGS_OK, -5},
        {"+7", SETTINGS_OK, 7},
        {"0x10", SETTINGS_OK, 16},
        {"0XfF", SETTINGS_OK, 255},
        {"010", SETTINGS_OK, 8},
        {"0", SETTINGS_OK, 0},
        {"12\v", SETTINGS_OK, 12},  // trailing blanks the trim leaves
        {"2147483647", SETTINGS_OK, INT32_MAX},
        {"99999999999", SETTINGS_OK, INT32_MAX},  // saturates as on the target
        {"-99999999999", SETTINGS_OK, INT32_MIN},
        {"123456789012345", SETTINGS_OK, INT32_MAX},  // 15 bytes: the longest accepted
        {"1234567890123456", SETTINGS_ERR_LENGTH, 0},
        {"1_000", SETTINGS_ERR_BAD_VALUE, 0},
        {"08", SETTINGS_ERR_BAD_VALUE, 0},
        {"0x", SETTINGS_ERR_BAD_VALUE, 0},
        {"12 13", SETTINGS_ERR_BAD_VALUE, 0},
        {"1.0", SETTINGS_ERR_BAD_VALUE, 0},
        {"abc", SETTINGS_ERR_BAD_VALUE, 0},
        {"-", SETTINGS_ERR_BAD_VALUE, 0},
        {"# nothing", SETTINGS_ERR_BAD_VALUE, 0},
        {"\"8080\"", SETTINGS_ERR_BAD_VALUE, 0},
    };
    for (const IntCase &c : cases) {
        file.content = "OTHER = 1\nK = "s + c.value + "\n";
        // A value no row expects, so that a write on an error path shows.
        int32_t v = -42;
        EXPECT_EQ(settings_get_int("K", &v), c.err) << c.value;
        EXPECT_EQ(v, c.err == SETTINGS_OK ? c.result : -42) << c.value << ": unchanged on errors";
    }
}

struct FloatCase {
    const char *value;
    settings_err_t err;
    float result;
};

TEST_F(Settings, FloatReader) {
    // The float syntax differs from the integer one: '_' between digits is allowed, hexadecimal is
    // not. 1e999 overflows to infinity without an error, and inf and nan are accepted as words,
    // but not with a tail as in inf5 or nan(1).
    const FloatCase cases[] = {
        {"1.5", SETTINGS_OK, 1.5f},
        {"-0.25", SETTINGS_OK, -0.25f},
        {"+2.5e3", SETTINGS_OK, 2500.0f},
        {".5", SETTINGS_OK, 0.5f},
        {"5.", SETTINGS_OK, 5.0f},
        {"3", SETTINGS_OK, 3.0f},
        {"1_0.5", SETTINGS_OK, 10.5f},
        {"1e-2", SETTINGS_OK, 0.01f},
        {"inf", SETTINGS_OK, INFINITY},
        {"-inf", SETTINGS_OK, -INFINITY},
        {"INF", SETTINGS_OK, INFINITY},
        {"infinity", SETTINGS_OK, INFINITY},
        {"1e999", SETTINGS_OK, INFINITY},
        {"nan", SETTINGS_OK, NAN},
        {"-nan", SETTINGS_OK, NAN},
        {"1e", SETTINGS_ERR_BAD_VALUE, 0},
        {"e5", SETTINGS_ERR_BAD_VALUE, 0},
        {"1.2.3", SETTINGS_ERR_BAD_VALUE, 0},
        {"inf5", SETTINGS_ERR_BAD_VALUE, 0},
        {"nan(1)", SETTINGS_ERR_BAD_VALUE, 0},
        {"1j", SETTINGS_ERR_BAD_VALUE, 0},
        {"0x10", SETTINGS_ERR_BAD_VALUE, 0},
        {"+", SETTINGS_ERR_BAD_VALUE, 0},
        {"\"1.0\"", SETTINGS_ERR_BAD_VALUE, 0},
        {"1.00000000000000000000000000000000000000000000000", SETTINGS_ERR_LENGTH, 0},
    };
    for (const FloatCase &c : cases) {
        file.content = "K = "s + c.value + "\n";
        float v = -42.0f;
        EXPECT_EQ(settings_get_float("K", &v), c.err) << c.value;
        if (c.err != SETTINGS_OK) {
            EXPECT_EQ(v, -42.0f) << c.value << ": unchanged on errors";
        } else if (std::isnan(c.result)) {
            // A NaN is unequal to itself, so EXPECT_EQ could not check it; its sign is not looked
            // at.
            EXPECT_TRUE(std::isnan(v)) << c.value;
        } else {
            EXPECT_EQ(v, c.result) << c.value;
        }
    }
}

TEST_F(Settings, StringReaderTakesOnlyQuotedValuesThatFit) {
    // Room for 32 characters and the terminator. The 32-byte value fills it exactly, and the
    // 33-byte one is refused instead of being cut short.
    char ssid[33];
    file.content = "S = \"" + std::string(32, 'x') + "\"\n";
    EXPECT_EQ(settings_get_str("S", ssid, sizeof ssid), SETTINGS_OK);
    EXPECT_EQ(std::string(ssid), std::string(32, 'x'));
    file.content = "S = \"" + std::string(33, 'x') + "\"\n";
    EXPECT_EQ(settings_get_str("S", ssid, sizeof ssid), SETTINGS_ERR_LENGTH);
    file.content = "S = plain\n";
    EXPECT_EQ(settings_get_str("S", ssid, sizeof ssid), SETTINGS_ERR_BAD_VALUE);
    file.content = "S = \"\"\n";
    EXPECT_EQ(settings_get_str("S", ssid, sizeof ssid), SETTINGS_OK);
    EXPECT_STREQ(ssid, "");
}

struct ReportCase {
    const char *file;
    int reader;  // 0 str, 1 int, 2 float
    const char *printed;
};

TEST_F(Settings, ErrorReportsAreForMalformedValuesOnly) {
    // The printed text depends on the error: a bad format and a bad escape are named, while a
    // length error is reported as Internal error, here from 10 characters that do not fit the 8
    // bytes of buf. A key that is not found prints nothing.
    const ReportCase cases[] = {
        {"K = \"8080\"\n", 1,
         "An error occurred while retrieving 'K':\r\nInvalid format\r\n"},
        {"K = \"\\U00110000\"\n", 0,
         "An error occurred while retrieving 'K':\r\nInvalid unicode escape\r\n"},
        {"K = \"0123456789\"\n", 0, "An error occurred while retrieving 'K':\r\nInternal error\r\n"},
        {"K = x\n", 2, "An error occurred while retrieving 'K':\r\nInvalid format\r\n"},
        {"OTHER = 1\n", 0, ""},
        {"OTHER = 1\n", 1, ""},
        {"K = 1\n", 1, ""},
    };
    for (const ReportCase &c : cases) {
        file.content = c.file;
        // Made anew in each round, so that it holds the output of one lookup only; the values read
        // are ignored here.
        ConsoleCapture console;
        char buf[8];
        int32_t i;
        float f;
        switch (c.reader) {
            case 0:
                settings_get_str("K", buf, sizeof buf);
                break;
            case 1:
                settings_get_int("K", &i);
                break;
            default:
                settings_get_float("K", &f);
                break;
        }
        EXPECT_EQ(console.text(), c.printed) << c.file;
    }
    // A missing file is silent too.
    file.exists = false;
    ConsoleCapture console;
    int32_t i;
    EXPECT_EQ(settings_get_int("K", &i), SETTINGS_ERR_OPEN);
    EXPECT_EQ(console.text(), "");
}

// ---- Python values -----------------------------------------------------------------------------

struct ObjCase {
    const char *value;
    settings_err_t err;
    const char *repr;
};

TEST_F(Settings, TypedObjectsForGetSetting) {
    // The kind of object follows from the text: quotes give a str, exactly true or false a bool,
    // then an integer is tried and after it a float. So 12 stays an int, while 1_000 fails as an
    // integer and becomes 1000.0. True with a capital letter is none of these and is an error.
    const ObjCase cases[] = {
        {"\"x y\"", SETTINGS_OK, "'x y'"},
        {"\"\\u00e9\"", SETTINGS_OK, "'\xC3\xA9'"},
        {"true", SETTINGS_OK, "True"},
        {"false  # off", SETTINGS_OK, "False"},
        {"True", SETTINGS_ERR_BAD_VALUE, nullptr},
        {"12", SETTINGS_OK, "12"},
        {"0x10", SETTINGS_OK, "16"},
        {"-inf", SETTINGS_OK, "-inf"},
        {"1.5", SETTINGS_OK, "1.5"},
        {"1_000", SETTINGS_OK, "1000.0"},  // no integer; the float parser allows '_'
        {"abc", SETTINGS_ERR_BAD_VALUE, nullptr},
        {"\"\\U00110000\"", SETTINGS_ERR_UNICODE, nullptr},
        // A str must be UTF-8: raw bytes and escaped surrogates are refused.
        {"\"\xFF\"", SETTINGS_ERR_UNICODE, nullptr},
        {"\"\\uDC00\"", SETTINGS_ERR_UNICODE, nullptr},
        {"\"a\" b", SETTINGS_ERR_BAD_VALUE, nullptr},
    };
    for (const ObjCase &c : cases) {
        file.content = "K = "s + c.value + "\n";
        vn_obj_t v = VN_OBJ_NULL;
        EXPECT_EQ(settings_get_obj("K", &v), c.err) << c.value;
        if (c.err == SETTINGS_OK) {
            EXPECT_EQ(vn_test::to_string(v), c.repr) << c.value;
        }
    }
}

TEST_F(Settings, IntegersOfGetSettingAreExact) {
    // Beyond INT32_MAX (2147483647), where settings_get_int would clamp; the object reader must
    // keep the exact number.
    file.content = "K = 5000000000\n";
    vn_obj_t v = VN_OBJ_NULL;
    ASSERT_EQ(settings_get_obj("K", &v), SETTINGS_OK);
    // Compared by value, since integers this large may be separate objects with different handles.
    EXPECT_TRUE(vn_obj_equal(v, vn_obj_new_int_from_ll(5000000000LL))) << vn_test::to_string(v);
}

TEST_F(Settings, GetSettingDefaultsOnlyForAMissingFileOrKey) {
    vn_obj_t dflt = VN_OBJ_NEW_SMALL_INT(7);
    file.content = "K = True\nJ = 3\n";
    EXPECT_EQ(settings_get_setting("X", dflt), dflt);
    EXPECT_EQ(settings_get_setting("J", dflt), VN_OBJ_NEW_SMALL_INT(3));
    // K is there but malformed: Python writes True, the settings file wants true. That raises
    // instead of giving the default, so the mistake is not hidden.
    vn_obj_t exc = vn_test::catch_exc([&] { settings_get_setting("K", dflt); });
    EXPECT_EQ(vn_test::exception_line(exc), "ValueError: Invalid value");
    file.exists = false;
    EXPECT_EQ(settings_get_setting("K", dflt), dflt);
}

TEST_F(Settings, GetenvGivesTheRawTextOrTheDefault) {
    vn_obj_t dflt = vn_const_none;
    // Nothing is converted: 12 and true come back as the strings '12' and 'true'. A malformed
    // value, an escaped surrogate or text that is not UTF-8 gives the default, where a malformed
    // value makes settings_get_setting raise. The row with \t shows the escape decoded to a tab,
    // which the repr writes as \t again.
    const struct {
        const char *file;
        const char *result;  // null: the default
    } cases[] = {
        {"A = 12\n", "'12'"},
        {"A = \"a\\tb\"\n", "'a\\tb'"},
        {"A = true\n", "'true'"},
        {"A = \n", nullptr},
        {"A = \"\\uD800\"\n", nullptr},
        {"A = \"\xC3\"\n", nullptr},
        {"B = 1\n", nullptr},
    };
    for (auto &c : cases) {
        file.content = c.file;
        ConsoleCapture console;
        vn_obj_t v = settings_getenv("A", dflt);
        if (c.result == nullptr) {
            EXPECT_EQ(v, dflt) << c.file;
        } else {
            EXPECT_EQ(vn_test::to_string(v), c.result) << c.file;
        }
        EXPECT_EQ(console.text(), "") << "getenv prints nothing";
    }
    // No limit but memory: far past the first 64 bytes of the buffer.
    std::string long_value(5000, 'v');
    file.content = "A = \"" + long_value + "\"\n";
    // PRINT_STR leaves out the quotes of the repr, so the text can be compared directly.
    EXPECT_EQ(vn_test::to_string(settings_getenv("A", dflt), PRINT_STR), long_value);
    file.exists = false;
    EXPECT_EQ(settings_getenv("A", dflt), dflt);
}

TEST_F(Settings, MemoryErrorWhileCollectingStillClosesTheFile) {
    // A value of 4000 characters makes the collecting buffer grow several times, so the failure
    // armed with gc_fail_after strikes while the file is open and the exception leaves the reader
    // in mid-scan.
    file.content = "A = \"" + std::string(4000, 'v') + "\"\n";
    vn_obj_t exc = vn_test::catch_exc([&] {
        gc_fail_after(2);
        settings_getenv("A", vn_const_none);
    });
    // Disarmed before the exception is formatted, because that may allocate too.
    gc_fail_after(-1);
    EXPECT_EQ(vn_test::exception_line(exc).rfind("MemoryError", 0), 0u) << vn_test::exception_line(exc);
    EXPECT_EQ(file.opens, 1);
    EXPECT_EQ(file.closes, 1);
}

// ---- without an interpreter --------------------------------------------------------------------

// The supervisor reads its settings before any heap exists: the fixed-buffer readers must not
// allocate (an allocation without a heap restarts the board into safe mode, ending this test).
TEST(SettingsWithoutHeap, TypedReadersNeedNoHeap) {
    // There is no fixture here, so the test sets the file and the opener itself and clears the
    // opener at the end.
    file = MemoryFile{};
    file.content = "S = \"ssid\"\nI = 0x20\nF = 2.5\nG = -inf\nBAD = 1x\n";
    settings_set_file_opener(memory_open);
    // The test would prove nothing if an earlier one had left a heap behind, so it stops here in
    // that case.
    ASSERT_FALSE(gc_alloc_possible());
    char s[8];
    int32_t i = 0;
    float f = 0, g = 0, bad = 7;
    EXPECT_EQ(settings_get_str("S", s, sizeof s), SETTINGS_OK);
    EXPECT_STREQ(s, "ssid");
    EXPECT_EQ(settings_get_int("I", &i), SETTINGS_OK);
    EXPECT_EQ(i, 32);
    EXPECT_EQ(settings_get_float("F", &f), SETTINGS_OK);
    EXPECT_EQ(f, 2.5f);
    EXPECT_EQ(settings_get_float("G", &g), SETTINGS_OK);
    EXPECT_EQ(g, -INFINITY);
    // This lookup also runs the error report, which must do without a heap as well.
    EXPECT_EQ(settings_get_float("BAD", &bad), SETTINGS_ERR_BAD_VALUE);
    EXPECT_EQ(bad, 7);
    EXPECT_EQ(file.opens, file.closes);
    settings_set_file_opener(nullptr);
}

// ---- the real file -------------------------------------------------------------------------------

// By default the reader takes /settings.toml from the internal drive, through the FAT layer.
TEST(SettingsOnTheDrive, ReadsSettingsTomlOfTheInternalDrive) {
    TempDir dir;
    ASSERT_TRUE(lk_host_set_board_dir(dir.path.c_str()));
    settings_set_file_opener(nullptr);
    int32_t v = 5;
    // Conditional because an earlier test in the same process may already have set the drive up.
    if (!filesystem_present()) {
        EXPECT_EQ(settings_get_int("K", &v), SETTINGS_ERR_OPEN) << "no drive";
    }
    ASSERT_TRUE(filesystem_init(true, false));
    EXPECT_EQ(settings_get_int("K", &v), SETTINGS_ERR_NOT_FOUND) << "a fresh drive's empty file";
    const char text[] = "K = 0x40\nS = \"on the drive\"\n";
    // The length leaves out the terminator; a NUL byte in the file would be read as an end.
    ASSERT_TRUE(filesystem_write_internal_file("/settings.toml", text, sizeof text - 1));
    EXPECT_EQ(settings_get_int("K", &v), SETTINGS_OK);
    EXPECT_EQ(v, 64);
    char s[16];
    EXPECT_EQ(settings_get_str("S", s, sizeof s), SETTINGS_OK);
    EXPECT_STREQ(s, "on the drive");
    // An edit is seen by the next lookup.
    const char edited[] = "K = 7\n";
    // The new content is shorter and has another value, so a reader holding on to the old text
    // would not give 7.
    ASSERT_TRUE(filesystem_write_internal_file("/settings.toml", edited, sizeof edited - 1));
    EXPECT_EQ(settings_get_int("K", &v), SETTINGS_OK);
    EXPECT_EQ(v, 7);
    // Done while dir is still in scope, since the drive lives in that temporary directory.
    filesystem_flush();
}

}  // namespace
