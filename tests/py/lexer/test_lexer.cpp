// The lexer: token streams, indentation, literals, f-strings, positions, and bad input.
#include <gtest/gtest.h>

#include <string>

#include "lexer_fixture.h"
#include "py/vnstate.h"

namespace {

struct token_case_t {
    const char *src;
    const char *tokens;
};

void check_cases(const token_case_t *cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(lex_tokens(cases[i].src), cases[i].tokens) << "source: " << cases[i].src;
    }
}

#define CHECK_TABLE(t) check_cases(t, sizeof(t) / sizeof((t)[0]))

TEST_F(LexerTest, LineStructure) {
    static const token_case_t cases[] = {
        {"", "END"},
        {"x", "x NL END"},                              // no final newline: NEWLINE anyway
        {"x\n", "x NL END"},
        {"x\r\ny\rz\r", "x NL y NL z NL END"},           // CR LF and CR read as LF
        {"x\r\r\ny", "x NL y NL END"},                  // CR then CR LF: two line ends, one blank
        {"\n\n# c\n   \n", "NL END"},                   // leading blank lines: one NEWLINE
        {"x = (1,\n 2)\n", "x = ( #1 , #2 ) NL END"},   // no NEWLINE inside brackets
        {"x = [1,\n\n# c\n 2]", "x = [ #1 , #2 ] NL END"},
        {"x = 1 + \\\n 2\n", "x = #1 + #2 NL END"},     // backslash joins lines
        {"x # comment\ny", "x NL y NL END"},
        {"a\n\n\n  # indented comment\nb", "a NL b NL END"},
        {"a; b", "a ; b NL END"},
    };
    CHECK_TABLE(cases);
}

TEST_F(LexerTest, OperatorsLongestMatch) {
    static const token_case_t cases[] = {
        {"a<<=b>>=c**=d//=e", "a <<= b >>= c **= d //= e NL END"},
        {"a<<b>>c**d//e", "a << b >> c ** d // e NL END"},
        {"a<=b>=c==d!=e", "a <= b >= c == d != e NL END"},
        {"a<b>c=d", "a < b > c = d NL END"},
        {"a+=b-=c*=d/=e%=f@=g&=h|=i^=j", "a += b -= c *= d /= e %= f @= g &= h |= i ^= j NL END"},
        {"f()->x:=y", "f ( ) -> x := y NL END"},
        {"~a|b^c&d@e%f", "~ a | b ^ c & d @ e % f NL END"},
        {"a.b...c..d", "a . b ... c . . d NL END"},
        {"{[(,;:)]}", "{ [ ( , ; : ) ] } NL END"},
        {"a ! b", "a INVALID b NL END"},                // ! without = is not an operator
        {"a $ b ? c `", "a INVALID b INVALID c INVALID NL END"},
    };
    CHECK_TABLE(cases);
}

TEST_F(LexerTest, KeywordsAndNames) {
    static const token_case_t cases[] = {
        {"if not x: pass", "if not x : pass NL END"},
        {"False None True and as assert async await break class continue def del",
         "False None True and as assert async await break class continue def del NL END"},
        {"elif else except finally for from global import in is lambda nonlocal",
         "elif else except finally for from global import in is lambda nonlocal NL END"},
        {"or raise return try while with yield", "or raise return try while with yield NL END"},
        // near misses stay names: prefixes, extensions, other case
        {"i iff el elsee none TRUE Pass _if if_", "i iff el elsee none TRUE Pass _if if_ NL END"},
        {"_a1 __init__ x9", "_a1 __init__ x9 NL END"},
        {"caf\xc3\xa9 = \xcf\x80", "caf\xc3\xa9 = \xcf\x80 NL END"},   // UTF-8 names
        {"Foo.__debug__", "Foo . True NL END"},
    };
    CHECK_TABLE(cases);
}

TEST_F(LexerTest, DebugFollowsOptimisationLevel) {
    VN_STATE_VM(vn_optimise_value) = 1;
    EXPECT_EQ(lex_tokens("__debug__"), "False NL END");
    VN_STATE_VM(vn_optimise_value) = 0;
    EXPECT_EQ(lex_tokens("__debug__"), "True NL END");
}

TEST_F(LexerTest, Numbers) {
    static const token_case_t cases[] = {
        {"0 7 123", "#0 #7 #123 NL END"},
        {"0x1e 0X1E 0o17 0b101 0B1", "#0x1e #0X1E #0o17 #0b101 #0B1 NL END"},   // e in hex is a digit
        {"1e5 1E+5 2e-3 1.5e10", "~1e5 ~1e+5 ~2e-3 ~1.5e10 NL END"},             // stored as e
        {"1. .5 1.5 1j 2J 1.5j", "~1. ~.5 ~1.5 ~1j ~2J ~1.5j NL END"},
        {"1_000 0x_ff 1_0.0_1", "#1000 #0xff ~10.01 NL END"},                   // _ dropped
        {"1__2 0x 1.2.3 12abc", "#12 #0x ~1.2.3 #12abc NL END"},                // checked later
        {"1+2", "#1 + #2 NL END"},
        {"1e+-2", "~1e+ - #2 NL END"},                                          // one sign only
        {"x.5", "x ~.5 NL END"},
        {"1.real", "~1.real NL END"},
    };
    CHECK_TABLE(cases);
}

TEST_F(LexerTest, StringLiterals) {
    static const token_case_t cases[] = {
        {"'a' \"b\"", "\"ab\" NL END"},                          // adjacent literals join
        {"'a' \\\n 'b'", "\"ab\" NL END"},
        {"('a'\n 'b')", "( \"ab\" ) NL END"},
        {"'a' # c\n'b'", "\"a\" NL \"b\" NL END"},               // a newline ends the token
        {"'a' b'b' 'c'", "\"a\" b\"b\" \"c\" NL END"},            // kinds do not mix
        {"b'a' b'b'", "b\"ab\" NL END"},
        {"u'x' r'y' br'z' rb'w'", "\"xy\" b\"zw\" NL END"},
        {"U'x' R'y' Rb'z'", "U \"x\" R \"y\" Rb \"z\" NL END"},   // upper-case prefixes are names
        {"ub'x'", "ub \"x\" NL END"},
        {"'''a\nb''' \"\"\"c\"d\"\"\"", "\"a\\x0abc\\x22d\" NL END"},
        {"'\"' \"'\"", "\"\\x22'\" NL END"},
        {"''", "\"\" NL END"},
        {"'''''' ''", "\"\" NL END"},
    };
    CHECK_TABLE(cases);
}

TEST_F(LexerTest, Escapes) {
    static const token_case_t cases[] = {
        {"'\\\\ \\' \\\" \\a\\b\\f\\n\\r\\t\\v'", "\"\\x5c ' \\x22 \\x07\\x08\\x0c\\x0a\\x0d\\x09\\x0b\" NL END"},
        {"'a\\\nb'", "\"ab\" NL END"},                          // backslash-newline vanishes
        {"'\\x41\\x7e'", "\"A~\" NL END"},
        {"'\\xe9'", "\"\\xc3\\xa9\" NL END"},                   // code point, stored as UTF-8
        {"'\\u00e9\\U0001F600'", "\"\\xc3\\xa9\\xf0\\x9f\\x98\\x80\" NL END"},
        {"'\\101\\0\\7\\1234'", "\"A\\x00\\x07S4\" NL END"},     // octal: 1 to 3 digits
        {"'\\q\\8'", "\"\\x5cq\\x5c8\" NL END"},               // unknown escapes keep the backslash
        {"b'\\u0041\\U00000041'", "b\"\\x5cu0041\\x5cU00000041\" NL END"},
        {"b'\\xff\\377\\x00'", "b\"\\xff\\xff\\x00\" NL END"},
        {"b'\\N{DASH}'", "b\"\\x5cN{DASH}\" NL END"},           // not an escape in bytes
        {"r'\\n\\x' r'\\''", "\"\\x5cn\\x5cx\\x5c'\" NL END"},   // raw: backslash kept, still protects
        {"r\"\\\"\"", "\"\\x5c\\x22\" NL END"},
        {"'\\x4' x", "INVALID"},                                 // too few hex digits
        {"'\\x4'", "INVALID"},
        {"'\\u12g4'", "INVALID"},
        {"'\\U00110000'", "INVALID"},                           // beyond U+10FFFF
        {"'\\ud800'", "INVALID"},                               // a lone surrogate is no UTF-8
        {"b'\\400'", "INVALID"},                                // above 255 in bytes
        {"'\\N{DASH}'", "raise NotImplementedError"},
    };
    for (const auto &c : cases) {
        // an INVALID token is enough; what follows it does not matter
        std::string got = lex_tokens(c.src, strlen(c.src), std::string(c.tokens) == "INVALID" ? 1 : 10000);
        EXPECT_EQ(got, c.tokens) << "source: " << c.src;
    }
}

TEST_F(LexerTest, UnterminatedLiterals) {
    static const token_case_t cases[] = {
        {"'abc", "LONELY"},
        {"'abc\nx'", "LONELY"},
        {"x = 'abc\n", "x = LONELY"},
        {"'''abc\ndef", "LONELY"},
        {"'''abc''", "LONELY"},
        {"'''a''''", "LONELY"},                          // the fourth quote opens a literal
        {"'abc\\", "LONELY"},
        {"b'abc", "LONELY"},
        {"f'{x", "LONELY"},
        {"f'''{x\n", "LONELY"},
    };
    for (const auto &c : cases) {
        std::string got = lex_tokens(c.src, strlen(c.src));
        // the stream goes on after the error token; only the tokens up to it matter here
        EXPECT_EQ(got.substr(0, strlen(c.tokens)), c.tokens) << "source: " << c.src;
    }
}

TEST_F(LexerTest, FStrings) {
    static const token_case_t cases[] = {
        {"f'x{a+1:>4}y'", "\"x{:>4}y\" . format ( ( a + #1 ) , ) NL END"},
        {"f'{x!r}'", "\"{!r}\" . format ( ( x ) , ) NL END"},
        {"f'{x!s:>3}'", "\"{!s:>3}\" . format ( ( x ) , ) NL END"},
        {"f'{a!=b}'", "\"{}\" . format ( ( a != b ) , ) NL END"},
        {"f'{{}}'", "\"{{}}\" . format ( ) NL END"},                           // no field
        {"f'{a=}'", "\"a={}\" . format ( ( a ) , ) NL END"},                  // self-documenting
        {"f'{a=!r}'", "\"a={!r}\" . format ( ( a ) , ) NL END"},
        {"f'{d[\"k\"]}'", "\"{}\" . format ( ( d [ \"k\" ] ) , ) NL END"},
        {"f'{ {1:2}[1] }'", "\"{}\" . format ( ( { #1 : #2 } [ #1 ] ) , ) NL END"},
        {"f'{x:{w}}'", "\"{:{}}\" . format ( ( x ) , ( w ) , ) NL END"},      // nested spec field
        {"f'{a}' f'{b}'", "\"{}{}\" . format ( ( a ) , ( b ) , ) NL END"},
        {"f'{a}' 'b'", "\"{}b\" . format ( ( a ) , ) NL END"},
        {"rf'\\{a}'", "\"\\x5c{}\" . format ( ( a ) , ) NL END"},
        {"f'{a}'.upper()", "\"{}\" . format ( ( a ) , ) . upper ( ) NL END"},
        {"f'{a}'\nx", "\"{}\" . format ( ( a ) , ) NL x NL END"},
        {"(f'{a}'\n)", "( \"{}\" . format ( ( a ) , ) ) NL END"},
        // Braces of plain literals joined to an f-string reach format() doubled.
        {"'{' f'{x}'", "\"{{{}\" . format ( ( x ) , ) NL END"},
        {"f'{x}' '}'", "\"{}}}\" . format ( ( x ) , ) NL END"},
        {"'{}' 'a'", "\"{}a\" NL END"},                                        // no f-string: as is
        {"f'{f\"{x}\"}'", "\"{}\" . format ( ( MALFORMED ) , ) NL END"},        // nested f-strings
    };
    for (const auto &c : cases) {
        std::string got = lex_tokens(c.src, strlen(c.src));
        if (std::string(c.tokens).find("MALFORMED") != std::string::npos) {
            got = got.substr(0, strlen(c.tokens));
        }
        EXPECT_EQ(got, c.tokens) << "source: " << c.src;
    }
}

TEST_F(LexerTest, FStringWithNulInFieldIsMalformed) {
    static const char src[] = "f'{a\0b}' + 1\n";
    EXPECT_EQ(lex_tokens(src, sizeof(src) - 1), "MALFORMED + #1 NL END");
}

TEST_F(LexerTest, Indentation) {
    static const token_case_t cases[] = {
        {"if x:\n  y\nz", "if x : NL INDENT y NL DEDENT z NL END"},
        {"if a:\n if b:\n  c", "if a : NL INDENT if b : NL INDENT c NL DEDENT DEDENT END"},
        {"if a:\n    b\n\n    c\n", "if a : NL INDENT b NL c NL DEDENT END"},
        {"if a:\n    b\n  c\n", "if a : NL INDENT b MISMATCH"},
        {"a\n  b", "a NL INDENT b NL DEDENT END"},                   // the parser rejects this
        {"  x = 1", "INDENT = #1 NL END"},                          // indented first line
        {"  \nx", "NL x NL END"},                                   // a blank line is no indent
        {"  # c\nx", "NL x NL END"},
        // a tab goes to the next column 8k+1; mixed tabs and spaces compare by column only
        {"if a:\n\tb\n        c\n", "if a : NL INDENT b NL c NL DEDENT END"},
        {"if a:\n  \tb\n\t c\n", "if a : NL INDENT b NL INDENT c NL DEDENT DEDENT END"},
        {"if a:\n    b\n  \\\n  c", "if a : NL INDENT b MISMATCH"},
    };
    for (const auto &c : cases) {
        std::string got = lex_tokens(c.src, strlen(c.src));
        if (std::string(c.tokens).find("MISMATCH") != std::string::npos) {
            got = got.substr(0, strlen(c.tokens));
        }
        EXPECT_EQ(got, c.tokens) << "source: " << c.src;
    }
}

TEST_F(LexerTest, DeepIndentationGrowsTheStack) {
    // 40 levels: far past the initial capacity of 10 entries.
    std::string src;
    std::string want;
    for (int level = 0; level < 40; ++level) {
        src += std::string(level, ' ') + "if x:\n";
        want += "if x : NL ";
        if (level < 39) {
            want += "INDENT ";
        }
    }
    src += std::string(40, ' ') + "pass\n";
    want += "INDENT pass NL";
    for (int level = 0; level < 40; ++level) {
        want += " DEDENT";
    }
    want += " END";
    EXPECT_EQ(lex_tokens(src), want);
}

TEST_F(LexerTest, IndentationWidthLimit) {
    // Widths are kept in 16 bits: 65535 columns is the widest indentation accepted.
    std::string ok = "if a:\n" + std::string(65535, ' ') + "b\n";
    EXPECT_EQ(lex_tokens(ok), "if a : NL INDENT b NL DEDENT END");
    std::string over = "if a:\n" + std::string(65536, ' ') + "b\n";
    EXPECT_EQ(lex_tokens(over.data(), over.size(), 4), "if a : INVALID");
}

TEST_F(LexerTest, Positions) {
    // tokens start where they start; NEWLINE sits at the end of its line; tabs reach 8k+1
    EXPECT_EQ(lex_positions("x = 1\n  \ty"),
              "x@1:1 =@1:3 #1@1:5 NL@1:6 INDENT@2:9 y@2:9 NL@2:10 DEDENT@3:1 END@3:1");
    EXPECT_EQ(lex_positions("a\tb\n\t\tc"),
              "a@1:1 b@1:9 NL@1:10 INDENT@2:17 c@2:17 NL@2:18 DEDENT@3:1 END@3:1");
    EXPECT_EQ(lex_positions("s = '''a\nb'''\nx"),
              "s@1:1 =@1:3 \"a\\x0ab\"@1:5 NL@2:5 x@3:1 NL@3:2 END@4:1");
    EXPECT_EQ(lex_positions("(a,\r\n b)"), "(@1:1 a@1:2 ,@1:3 b@2:2 )@2:3 NL@2:4 END@3:1");
    // the argument text of an f-string takes no room: its tokens sit where the string ended,
    // and a newline inside a triple-quoted field is counted once
    EXPECT_EQ(lex_positions("f'''{a +\nb}'''\nx"),
              "\"{}\"@1:1 .@2:6 format@2:6 (@2:6 (@2:6 a@2:6 +@2:6 b@2:6 )@2:6 ,@2:6 )@2:6 "
              "NL@2:6 x@3:1 NL@3:2 END@4:1");
}

TEST_F(LexerTest, BadBytes) {
    static const struct {
        const char *src;
        size_t len;
        const char *tokens;
    } cases[] = {
        {"a\0b", 3, "a INVALID b NL END"},              // a NUL is no token
        {"'a\0b'", 5, "\"a\\x00b\" NL END"},            // inside a literal it is a character
        {"\xff", 1, "INVALID NL END"},                  // invalid UTF-8 in a name
        {"a\xc3", 2, "INVALID NL END"},                 // truncated sequence
        {"'\xe9t\xe9'", 5, "INVALID NL END"},           // Latin-1 text is not UTF-8
        {"b'\xe9'", 4, "b\"\\xe9\" NL END"},            // bytes literals hold any byte
        {"'\xc3\xa9'", 4, "\"\\xc3\\xa9\" NL END"},
        {"\xef\xbb\xbfx = 1", 8, "x = #1 NL END"},   // a byte-order mark at the start is skipped
    };
    for (const auto &c : cases) {
        EXPECT_EQ(lex_tokens(c.src, c.len), c.tokens) << "case: " << c.tokens;
    }
}

// Every kind of hostile input ends in END within a token count bounded by its length.
TEST_F(LexerTest, HostileInputTerminates) {
    std::string cases[] = {
        std::string(100000, '('),
        std::string(100000, ')'),
        std::string(100000, 'a'),                       // one very long name
        std::string(50000, '\\') + "\n",
        "'''" + std::string(100000, 'x'),               // unterminated triple quote
        std::string(20000, '\t') + "x",
        "f'" + std::string(30000, '{'),
        "'" + std::string(30000, '{') + "' f'{x}'",     // braces doubled in linear time
        std::string(30000, '#'),
        std::string("\0\0\0\r\r\r\n\n\x80\xff", 10),
    };
    for (const auto &src : cases) {
        std::string got = lex_tokens(src.data(), src.size(), 4 * src.size() + 16);
        ASSERT_GE(got.size(), 3u);
        EXPECT_TRUE(got.size() >= 3 && got.compare(got.size() - 3, 3, "END") == 0)
            << "no END for input of " << src.size() << " bytes starting " << src.substr(0, 8);
    }
}

TEST_F(LexerTest, PseudoRandomBytesTerminate) {
    // A fixed pseudo-random sequence over a small alphabet rich in syntax characters.
    static const char alphabet[] = "()[]{}'\"\\\n\r\t #fbru0x1.e=!:{}\x00\xc3\xa9\xff";
    uint32_t state = 12345;
    for (int round = 0; round < 300; ++round) {
        std::string src;
        size_t len = 1 + round * 7 % 400;
        for (size_t i = 0; i < len; ++i) {
            state = state * 1103515245u + 12345u;
            src += alphabet[(state >> 16) % (sizeof(alphabet) - 1)];
        }
        std::string got = lex_tokens(src.data(), src.size(), 16 * src.size() + 64);
        bool ended = got.size() >= 3 && got.compare(got.size() - 3, 3, "END") == 0;
        bool raised = got.find("raise") != std::string::npos;
        EXPECT_TRUE(ended || raised) << "round " << round;
    }
}

} // namespace
