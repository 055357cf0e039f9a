// The % operator and str.format: conversions, flags, the format-spec mini-language and the errors.
#include "str_eval.h"

#include "py/objstr.h"

// Each table row pairs a Python expression with the text it must produce: the repr of the result,
// or the exception's type and message when evaluation raises, so values and failures share one
// form. STR_EXPECT_CASES runs the tables, which treat % first and str.format second. The last test
// leaves the tables and calls the format function object directly with a generated text, because
// it checks the kind of exception and not a result.
TEST_F(StrTest, PercentConversions) {
    // With %, the minus flag beats the zero flag, so '%-05d' of 5 gives '5' and four spaces, while
    // '{:<05}' keeps the zeros as fill and gives 50000. A negative width passed through * means
    // left alignment: -3 with 1 gives '1' and two spaces. The width includes sign and prefix, so
    // '%#06x' of 255 has room for just two zeros. 2.25 is an exact tie in binary and rounds to the
    // even digit, 2.2.
    static const StrCase cases[] = {
        {"'%5.2f|%-4d|%x' % (3.14159, 7, 255)", "' 3.14|7   |ff'"},
        {"'%s and %r' % ('a', 'a')", "\"a and 'a'\""},
        {"'%d%%' % 50", "'50%'"},
        {"'%d' % -5", "'-5'"},
        {"'%+d|% d|%05d|%-5d|' % (5, 5, -42, 3)", "'+5| 5|-0042|3    |'"},
        {"'%i %u' % (3, 4)", "'3 4'"},
        {"'%d' % 3.99", "'3'"},
        {"'%d' % -3.99", "'-3'"},
        {"'%d' % True", "'1'"},
        {"'%.3d' % 7", "'007'"},
        {"'%x %X %#x %#X' % (255, 255, 255, 255)", "'ff FF 0xff 0XFF'"},
        {"'%o %#o' % (8, 8)", "'10 0o10'"},
        {"'%#06x' % 255", "'0x00ff'"},
        {"'%*d|%-*d|' % (4, 1, 3, 2)", "'   1|2  |'"},
        {"'%*d|' % (-3, 1)", "'1  |'"},
        {"'%-05d|%-06.1f|%0*d|' % (5, 2.5, -3, 7)", "'5    |2.5   |7  |'"},
        {"'{:<05}|{:^05}|'.format(5, 5)", "'50000|00500|'"},
        {"'%.*f' % (1, 2.25)", "'2.2'"},
        {"'%e' % 12345.678", "'1.234568e+04'"},
        {"'%.3e' % 12345.678", "'1.235e+04'"},
        {"'%g' % 1e-5", "'1e-05'"},
        {"'%g' % 0.0001", "'0.0001'"},
        {"'%G %E' % (1e20, 2.5)", "'1E+20 2.500000E+00'"},
        {"'%f' % 1", "'1.000000'"},
        {"'%08.3f' % -1.5", "'-001.500'"},
        {"'%c%c' % ('a', 98)", "'ab'"},
        {"'%c' % 233", "'\u00e9'"},
        {"'%c' % '\u00e9'", "'\u00e9'"},
        {"'%3c|' % 'x'", "'  x|'"},
        {"'%s' % (1,)", "'1'"},
        {"'%s' % ((1, 2),)", "'(1, 2)'"},
        {"'%s' % None", "'None'"},
        {"'%5s|%-5s|' % ('ab', 'ab')", "'   ab|ab   |'"},
        {"'%.2s' % 'abcd'", "'ab'"},
        {"'%5.1s|' % 'xyz'", "'    x|'"},
        // Widths and precisions count characters in a str.
        {"'%3s|' % '\u00e9'", "'  \u00e9|'"},
        {"'%.1s' % '\u00e9\u00e8'", "'\u00e9'"},
        {"'%(a)s-%(b)d' % {'a': 'x', 'b': 2}", "'x-2'"},
        {"'%s' % [1]", "'[1]'"},
        {"'%s' % {'a': 1}", "\"{'a': 1}\""},  // a dict is one argument
        {"'%s%s' % {'a': 1}", "TypeError: format string needs more arguments"},
        {"'no args' % ()", "'no args'"},
        {"'' % ()", "''"},
        // bytes patterns
        {"b'%s|%d' % (b'ab', 5)", "b'ab|5'"},
        {"b'%s' % bytearray(b'x')", "b'x'"},
        {"b'%r' % b'x'", "b\"b'x'\""},
        {"b'%c' % 255", "b'\\xff'"},
        {"b'%5s' % b'ab'", "b'   ab'"},
    };
    // A tuple on the right supplies its items one by one, which is why printing a tuple takes an
    // outer one, as in ((1, 2),). Another object counts as a single argument, so '%s%s' with a
    // dict runs out at the second conversion.
    STR_EXPECT_CASES(cases);
}

// Pins the refusals of the % operator, where both too few and too many arguments are errors. The
// index in a message is that of the conversion character, not of its percent sign: in 'ab%-5z' the
// sign is at 2 and the z at 5.
TEST_F(StrTest, PercentErrors) {
    // The %c limit depends on the pattern's type: 1114112 is 0x110000, one past the last code
    // point, and 256 is one past the last byte. A str argument must hold exactly one character.
    static const StrCase cases[] = {
        {"'%s %s' % ('a',)", "TypeError: format string needs more arguments"},
        {"'%d' % (1, 2)", "TypeError: format string didn't convert all arguments"},
        {"'abc' % 5", "TypeError: format string didn't convert all arguments"},
        {"'%' % ()", "ValueError: incomplete format"},
        {"'%5' % 1", "ValueError: incomplete format"},
        {"'%(a' % {'a': 1}", "ValueError: incomplete format key"},
        {"'%(a)s' % 5", "TypeError: format needs a dict"},
        {"'%(b)s' % {'a': 1}", "KeyError 'b'"},
        {"'%y' % 1", "ValueError: unsupported format character 'y' (0x79) at index 1"},
        {"'ab%-5z' % 1", "ValueError: unsupported format character 'z' (0x7a) at index 5"},
        {"'%\u00e9' % 1", "ValueError: unsupported format character '\u00e9' (0xe9) at index 1"},
        {"'%c' % 'ab'", "TypeError: %c needs int or char"},
        {"'%c' % 1.5", "TypeError: %c needs int or char"},
        {"'%c' % 1114112", "OverflowError: %c arg not in range(0x110000)"},
        {"b'%c' % 256", "OverflowError: %c arg not in range(256)"},
        {"'%d' % 'a'", "TypeError: can't convert str to int"},
        {"'%f' % 'a'", "TypeError: can't convert str to float"},
    };
    STR_EXPECT_CASES(cases);
}

// Covers how fields find their arguments, apart from the format spec. Automatic and explicit
// numbering can't be mixed in either order. Doubled braces are literals, so '{{{}}}' with 5 is an
// open brace, a field and a close brace, giving {5}.
TEST_F(StrTest, FormatFields) {
    // The conversion runs before the spec: !r turns a into three characters with its quotes, and
    // >5 then adds two spaces. The result has the type of the pattern, so a bytes pattern gives
    // bytes.
    static const StrCase cases[] = {
        {"'{} {}'.format(1, 'a')", "'1 a'"},
        {"'{1}{0}{1}'.format('a', 'b')", "'bab'"},
        {"'{x}-{y}'.format(x=1, y='z')", "'1-z'"},
        {"'{{}} {{{}}}'.format(5)", "'{} {5}'"},
        {"'{!r}'.format('a')", "\"'a'\""},
        {"'{!s}'.format('a')", "'a'"},
        {"'{!r:>5}'.format('a')", "\"  'a'\""},
        {"'{:}'.format(None)", "'None'"},
        {"'{}'.format(1.0)", "'1.0'"},
        {"'{}'.format((1, 'a'))", "\"(1, 'a')\""},
        {"'x{}y'.format('\u00e9')", "'x\u00e9y'"},
        {"b'{}'.format(1)", "b'1'"},
        // Errors
        {"'}'.format()", "ValueError: unmatched '}' in format"},
        {"'a}b'.format()", "ValueError: unmatched '}' in format"},
        {"'{'.format()", "ValueError: unmatched '{' in format"},
        {"'{0'.format(1)", "ValueError: unmatched '{' in format"},
        {"'{:>5'.format(1)", "ValueError: unmatched '{' in format"},
        {"'{!x}'.format(1)", "ValueError: bad conversion specifier"},
        {"'{!rr}'.format(1)", "ValueError: expected ':' after format specifier"},
        {"'{0}{}'.format(1, 2)", "ValueError: can't switch from manual field specification to automatic field numbering"},
        {"'{}{0}'.format(1, 2)", "ValueError: can't switch from automatic field numbering to manual field specification"},
        {"'{2}'.format(1, 2)", "IndexError: tuple index out of range"},
        {"'{}{}'.format(1)", "IndexError: tuple index out of range"},
        {"'{a}'.format(b=1)", "KeyError 'a'"},
        {"'{a}'.format()", "KeyError 'a'"},
        {"'{a.b}'.format(a=1)", "NotImplementedError: attributes not supported"},
        {"'{0[0]}'.format([1])", "NotImplementedError: attributes not supported"},
    };
    STR_EXPECT_CASES(cases);
}

// Covers the text after the colon. Without an explicit alignment, text goes left and numbers go
// right. Odd padding puts the extra character on the right: 'ab' centred in 7 gets two stars
// before it and three after.
TEST_F(StrTest, FormatSpecs) {
    // A zero before the width pads between sign and digits for numbers, so -42 in 6 is -00042, but
    // pads on the right for text. A bool is formatted as an integer. Underscores group binary
    // digits by four and decimal digits by three.
    static const StrCase cases[] = {
        // Alignment, fill and width
        {"'{:>8}'.format('ab')", "'      ab'"},
        {"'{:<4}|'.format('ab')", "'ab  |'"},
        {"'{:4}|'.format('ab')", "'ab  |'"},
        {"'{:*^7}'.format('ab')", "'**ab***'"},
        {"'{:^6}'.format('ab')", "'  ab  '"},
        {"'{:5}'.format(42)", "'   42'"},
        {"'{:<5}|'.format(42)", "'42   |'"},
        {"'{:=+6}'.format(42)", "'+   42'"},
        {"'{:06}'.format(-42)", "'-00042'"},
        {"'{:x<5}'.format('a')", "'axxxx'"},
        {"'{:05}'.format('ab')", "'ab000'"},
        {"'{:>3}'.format('\u00e9')", "'  \u00e9'"},
        {"'{:.2}'.format('\u00e9\u00e8\u00ea')", "'\u00e9\u00e8'"},
        {"'{:.1s}|{:3.1}|'.format('xyz', 'xyz')", "'x|x  |'"},
        // Integers
        {"'{:+d}'.format(5)", "'+5'"},
        {"'{: d}|{:-d}'.format(5, 5)", "' 5|5'"},
        {"'{:,}'.format(1234567)", "'1,234,567'"},
        {"'{:_}'.format(1234567)", "'1_234_567'"},
        {"'{:_b}'.format(255)", "'1111_1111'"},
        {"'{:b} {:o} {:x} {:X}'.format(5, 8, 255, 255)", "'101 10 ff FF'"},
        {"'{:#b} {:#o} {:#x} {:#X}'.format(5, 8, 255, 255)", "'0b101 0o10 0xff 0XFF'"},
        {"'{:#010x}'.format(255)", "'0x000000ff'"},
        {"'{:n}'.format(-12)", "'-12'"},
        {"'{:c}'.format(65)", "'A'"},
        {"'{:c}'.format(233)", "'\u00e9'"},
        {"'{:3c}|'.format(65)", "'  A|'"},
        {"'{:d}'.format(True)", "'1'"},
        {"'{:5}'.format(True)", "'    1'"},
        {"'{:f}'.format(3)", "'3.000000'"},
        {"'{:%}'.format(1)", "'100.000000%'"},
        // Floats
        {"'{:.2f}'.format(3.14159)", "'3.14'"},
        {"'{:8.3f}|'.format(-2.5)", "'  -2.500|'"},
        {"'{:+.1e}'.format(12345.0)", "'+1.2e+04'"},
        {"'{:g}'.format(0.5)", "'0.5'"},
        {"'{:G}'.format(1e-10)", "'1E-10'"},
        {"'{:.1%}'.format(0.25)", "'25.0%'"},
        {"'{:010.2f}'.format(-3.14159)", "'-000003.14'"},
        {"'{:^9.1f}'.format(2.5)", "'   2.5   '"},
        // Nested fields in a format spec use the same numbering
        {"'{:{}}|'.format('a', 3)", "'a  |'"},
        {"'{0:{1}.{2}f}'.format(3.14159, 8, 2)", "'    3.14'"},
        {"'{:{fill}^{w}}'.format('x', fill='-', w=5)", "'--x--'"},
        // Errors
        {"'{:+s}'.format('a')", "ValueError: sign not allowed in string format specifier"},
        {"'{:+}'.format('a')", "ValueError: sign not allowed in string format specifier"},
        {"'{:+c}'.format(65)", "ValueError: sign not allowed with integer format specifier 'c'"},
        {"'{:=5}'.format('a')", "ValueError: '=' alignment not allowed in string format specifier"},
        {"'{:y}'.format(1)", "ValueError: invalid format specifier"},
        {"'{:5.}'.format(1.5)", "ValueError: invalid format specifier"},
        {"'{:5x5}'.format(1)", "ValueError: invalid format specifier"},
        {"'{:s}'.format(1)", "ValueError: unknown format code 's' for object of type 'int'"},
        {"'{:d}'.format(1.5)", "ValueError: unknown format code 'd' for object of type 'float'"},
        {"'{:d}'.format('a')", "ValueError: unknown format code 'd' for object of type 'str'"},
        {"'{:.2d}'.format(1)", "ValueError: precision not allowed in integer format specifier"},
        {"'{:>5}'.format(None)", "TypeError: unsupported format string passed to NoneType.__format__"},
        {"'{:c}'.format(-1)", "OverflowError: %c arg not in range(0x110000)"},
    };
    // An outer field takes its number before the fields nested in its spec: in '{:{}}' the value
    // is argument 0 and the width argument 1. The nested values are put into the spec text first,
    // so 8 and 2 in '{1}.{2}f' make 8.2f.
    STR_EXPECT_CASES(cases);
}

// Nested specs recurse, as deep as the format text nests; the native stack check turns a
// runaway nesting into an exception instead of a crash.
TEST_F(StrTest, FormatNestingIsBounded) {
    // A small native stack allowance, so a few thousand levels reach it.
    vn_stack_set_limit(vn_stack_usage() + 64 * 1024);
    // The allowance comes to about 13 bytes for each level (65536 / 5000), less than a recursive
    // call can use, so the limit is reached long before the innermost field.
    const size_t depth = 5000;
    std::string text;
    for (size_t i = 0; i < depth; i++) {
        text += "{x:";
    }
    // The closing braces match the opening ones in number, so the text is well formed and an
    // unmatched brace can't be the reason for the exception.
    text.append(depth, '}');
    vn_obj_t exc = vn_test::catch_exc([&] {
        // One positional argument, the pattern itself, is followed by one keyword as a name and
        // value pair, hence three slots for the counts 1 and 1 in the call. Each level looks up
        // the same x.
        vn_obj_t args[3] = {vn_obj_new_str(text.data(), text.size()), VN_OBJ_NEW_QSTR(vn_test::q("x")),
                            vn_const_empty_str};
        vn_call_function_n_kw(VN_OBJ_FROM_PTR(&vn_str_format_obj), 1, 1, args);
    });
    // A null result means nothing was raised; stopping here keeps the match below from being given
    // a null exception.
    ASSERT_NE(exc, VN_OBJ_NULL);
    EXPECT_TRUE(vn_obj_exception_match(exc, &vn_type_RuntimeError)) << vn_test::exception_line(exc);
}
