// The methods of str, bytes and bytearray: results and exact error messages, by family.
#include "str_eval.h"

// Tables of method calls, one test for each family, give the expected repr or the exact exception
// line, and STR_EXPECT_CASES evaluates them. Rows for str, bytes and bytearray stand together,
// since the families share their rules but differ in the unit they count, characters or bytes, and
// in the type they return. The last test evaluates no expression: it reads the method tables of
// the three types and compares names and order.
TEST_F(StrTest, FindAndIndex) {
    // A result is a position in the whole string even when a start is given, so find('l', 3) on
    // 'hello' is 3. Negative bounds count from the end, making -2 a start of 3, and the end is
    // exclusive, so bounds 0 and 2 miss the l at 2. An empty needle matches at the first place
    // tried: 0 for find, the length 5 for rfind. A start past the end finds nothing and raises
    // nothing.
    static const StrCase cases[] = {
        {"'hello'.find('l')", "2"},
        {"'hello'.rfind('l')", "3"},
        {"'hello'.find('z')", "-1"},
        {"'hello'.find('')", "0"},
        {"'hello'.rfind('')", "5"},
        {"'hello'.find('l', 3)", "3"},
        {"'hello'.find('l', -2)", "3"},
        {"'hello'.find('l', 0, 2)", "-1"},
        {"'hello'.find('l', None, 3)", "2"},
        {"'hello'.find('h', 4, 1)", "-1"},
        {"'hello'.index('o')", "4"},
        {"'hello'.rindex('h')", "0"},
        {"'hello'.index('z')", "ValueError: substring not found"},
        {"'hello'.rindex('z')", "ValueError: substring not found"},
        // Positions count characters in str, bytes in bytes.
        {"'h\u00e9llo'.find('l')", "2"},
        {"'\u00e9\u00e9\u00e9'.rfind('\u00e9')", "2"},
        {"'\u00e9a\u00e9a'.find('a', 2)", "3"},
        {"b'h\\xc3\\xa9llo'.find(b'l')", "3"},
        {"b'abcabc'.rfind(b'bc', 0, 4)", "1"},
        {"bytearray(b'abc').find(b'c')", "2"},
        {"b'abc'.find(bytearray(b'b'))", "1"},
        // Arguments of the wrong kind.
        {"'abc'.find(b'a')", "TypeError: can't convert 'bytes' object to str implicitly"},
        {"'abc'.find(1)", "TypeError: can't convert 'int' object to str implicitly"},
        {"b'abc'.find('a')", "TypeError: can't convert 'str' object to bytes implicitly"},
        {"'abc'.find('a', 'x')", "TypeError: string indices must be integers, not str"},
        {"'abc'.find()", "TypeError: function missing 1 required positional arguments"},
    };
    // In the bytes row with bounds 0 and 4, the searched part is abca; the later bc at 4 lies
    // outside it, so rfind falls back to 1.
    STR_EXPECT_CASES(cases);
}

// The separator decides the type of the result and which items are accepted. A str separator takes
// str items alone, while bytes and bytearray items may be mixed. Items aren't converted, so a
// number in the list is a TypeError.
TEST_F(StrTest, Join) {
    // Any iterable will do, including a str, which supplies its characters: '-' joined over 'abc'
    // gives a-b-c. Empty items still get their separators, but an empty list gives an empty
    // string.
    static const StrCase cases[] = {
        {"','.join(['a', 'b', 'c'])", "'a,b,c'"},
        {"','.join(('a',))", "'a'"},
        {"','.join([])", "''"},
        {"''.join(['ab', '', 'cd'])", "'abcd'"},
        {"'-'.join('abc')", "'a-b-c'"},
        {"b', '.join([b'a', bytearray(b'b')])", "b'a, b'"},
        {"bytearray(b'-').join([b'a', b'b'])", "bytearray(b'a-b')"},
        {"','.join(['a', 1])", "TypeError: join expects a list of str/bytes objects consistent with self object"},
        {"','.join([b'a'])", "TypeError: join expects a list of str/bytes objects consistent with self object"},
        {"b','.join(['a'])", "TypeError: join expects a list of str/bytes objects consistent with self object"},
        {"','.join(5)", "TypeError: 'int' object isn't iterable"},
    };
    STR_EXPECT_CASES(cases);
}

// Splitting works in two modes. With no separator, or None, a run of whitespace is one cut and the
// ends give no empty pieces. With an explicit separator each occurrence cuts and empty pieces
// stay, so an empty string gives [] in the first mode and [''] in the second.
TEST_F(StrTest, Split) {
    // The limit counts cuts, not pieces. For ' a b c  ' with None and 1, the leading space is
    // skipped, a is taken, the gap after it is skipped, and the rest is returned with its trailing
    // spaces. When nothing but whitespace is left, as in 'a  ', no empty last piece is added.
    static const StrCase cases[] = {
        {"'a,b,,c'.split(',')", "['a', 'b', '', 'c']"},
        {"'  a  b '.split()", "['a', 'b']"},
        {"'a b c'.split(None, 1)", "['a', 'b c']"},
        {"' a b c  '.split(None, 1)", "['a', 'b c  ']"},
        {"'a  '.split(None, 1)", "['a']"},
        {"''.split()", "[]"},
        {"'   '.split()", "[]"},
        {"''.split(',')", "['']"},
        {"'a\\tb\\nc\\x0bd\\x0ce\\rf'.split()", "['a', 'b', 'c', 'd', 'e', 'f']"},
        {"'a,b,c'.split(',', 1)", "['a', 'b,c']"},
        {"'a,b,c'.split(',', 0)", "['a,b,c']"},
        {"'a,b,c'.split(sep=',', maxsplit=1)", "['a', 'b,c']"},
        {"'a<>b<>c'.split('<>')", "['a', 'b', 'c']"},
        {"',a,'.split(',')", "['', 'a', '']"},
        {"b'a b'.split()", "[b'a', b'b']"},
        {"bytearray(b'a,b').split(b',')", "[bytearray(b'a'), bytearray(b'b')]"},
        {"'abc'.split('')", "ValueError: empty separator"},
        {"'abc'.split(1)", "TypeError: can't convert 'int' object to str implicitly"},
        {"'abc'.split(x=1)", "TypeError: unexpected keyword argument 'x'"},
        // rsplit
        {"'a,b,c'.rsplit(',', 1)", "['a,b', 'c']"},
        {"'a,b,c'.rsplit(',')", "['a', 'b', 'c']"},
        {"'a,b,c'.rsplit(',', 0)", "['a,b,c']"},
        {"'a,b,c'.rsplit(',', 5)", "['a', 'b', 'c']"},
        {"',a,'.rsplit(',', 1)", "[',a', '']"},
        {"'a b  c'.rsplit()", "['a', 'b', 'c']"},
        {"'a b c'.rsplit(None, 1)", "NotImplementedError: rsplit(None,n)"},
        {"'abc'.rsplit('', 1)", "ValueError: empty separator"},
        // splitlines
        {"'a\\nb\\r\\nc\\rd'.splitlines()", "['a', 'b', 'c', 'd']"},
        {"'a\\n\\nb\\n'.splitlines()", "['a', '', 'b']"},
        {"'a\\r\\nb'.splitlines(True)", "['a\\r\\n', 'b']"},
        {"'a\\nb\\n'.splitlines(keepends=True)", "['a\\n', 'b\\n']"},
        {"''.splitlines()", "[]"},
        {"'\\n'.splitlines()", "['']"},
        {"b'x\\ny'.splitlines()", "[b'x', b'y']"},
    };
    // rsplit spends its cuts from the right but returns the pieces in text order: ',a,' with one
    // cut gives ',a' and ''. In splitlines a CR LF pair is one line end, and a final line end
    // doesn't start another, empty line.
    STR_EXPECT_CASES(cases);
}

// The argument is a set of characters, not a prefix or suffix: 'ab' strips a and b from 'abcba' in
// any order and leaves c. None means whitespace.
TEST_F(StrTest, Strip) {
    // In UTF-8 the two accented letters are C3 A9 and C3 A8. Stripping by bytes with the set C3,
    // A8 would take the C3 off the front of the first row and leave a stray A9, which is no longer
    // valid text.
    static const StrCase cases[] = {
        {"'  ab  '.strip()", "'ab'"},
        {"'  ab  '.lstrip()", "'ab  '"},
        {"'  ab  '.rstrip()", "'  ab'"},
        {"'\\t\\n\\x0b\\x0c\\r ab'.strip()", "'ab'"},
        {"'xxabxx'.strip('x')", "'ab'"},
        {"'abcba'.strip('ab')", "'c'"},
        {"'abc'.strip(None)", "'abc'"},
        {"'   '.strip()", "''"},
        {"''.strip()", "''"},
        {"'aaa'.lstrip('a')", "''"},
        {"b'  x '.strip()", "b'x'"},
        {"bytearray(b'..x..').strip(b'.')", "bytearray(b'x')"},
        {"'abc'.strip(b'a')", "TypeError: can't convert 'bytes' object to str implicitly"},
        // Non-ASCII strip sets remove whole characters only: U+00E9 and U+00E8 share their
        // first byte, and stripping must not cut one of them in half.
        {"'\u00e9x\u00e9'.strip('\u00e8')", "'\u00e9x\u00e9'"},
        {"'\u00e9x\u00e9'.strip('\u00e9')", "'x'"},
        {"'\u00e8\u00e9x'.lstrip('\u00e8')", "'\u00e9x'"},
        {"'x\u00e9\u00e8'.rstrip('\u00e8\u00e9')", "'x'"},
    };
    STR_EXPECT_CASES(cases);
}

// A tuple of candidates is tried in order and the first match ends the search. With ('a', 1) the a
// matches and the 1 is not looked at; with ('x', 1) the search reaches the 1 and raises.
TEST_F(StrTest, StartsAndEndsWith) {
    // The bounds cut the text before the comparison. Bounds 2 and 4 leave 'll', too short for
    // 'llo', and a start of 1 leaves 'ello', so the full word can't match at the end.
    static const StrCase cases[] = {
        {"'hello'.startswith('he')", "True"},
        {"'hello'.startswith('lo')", "False"},
        {"'hello'.endswith('lo')", "True"},
        {"'hello'.startswith('')", "True"},
        {"'hello'.startswith(('x', 'h'))", "True"},
        {"'hello'.endswith(('x', 'y'))", "False"},
        {"'hello'.startswith('l', 2)", "True"},
        {"'hello'.startswith('llo', 2, 4)", "False"},
        {"'hello'.endswith('l', 0, 4)", "True"},
        {"'hello'.endswith('hello', 1)", "False"},
        {"'h\u00e9llo'.startswith('l', 2)", "True"},
        {"b'abc'.endswith(b'bc')", "True"},
        {"'abc'.startswith(1)", "TypeError: can't convert 'int' object to str implicitly"},
        {"'abc'.startswith(('a', 1))", "True"},
        {"'abc'.startswith(('x', 1))", "TypeError: can't convert 'int' object to str implicitly"},
    };
    STR_EXPECT_CASES(cases);
}

// Matches are taken from the left without overlap, so 'aaaa' holds two of 'aa'. A negative count
// means no limit, and zero returns the text unchanged.
TEST_F(StrTest, Replace) {
    // An empty pattern matches before each character and once at the end, four places in 'abc'; a
    // count of 2 uses the first two and gives -a-bc. In str these places lie between characters,
    // so two accented letters get three bars and are not split inside their bytes.
    static const StrCase cases[] = {
        {"'abcabc'.replace('b', 'XY')", "'aXYcaXYc'"},
        {"'abcabc'.replace('bc', '')", "'aa'"},
        {"'abcabc'.replace('b', 'X', 1)", "'aXcabc'"},
        {"'abcabc'.replace('b', 'X', 0)", "'abcabc'"},
        {"'abcabc'.replace('b', 'X', -1)", "'aXcaXc'"},
        {"'aaaa'.replace('aa', 'b')", "'bb'"},
        {"'abc'.replace('', '-')", "'-a-b-c-'"},
        {"'abc'.replace('', '-', 2)", "'-a-bc'"},
        {"''.replace('', 'x')", "'x'"},
        {"'\u00e9\u00e8'.replace('', '|')", "'|\u00e9|\u00e8|'"},
        {"'ab'.replace('abc', 'x')", "'ab'"},
        {"'abc'.replace('z', 'x')", "'abc'"},
        {"b'abc'.replace(b'', b'.')", "b'.a.b.c.'"},
        {"bytearray(b'abc').replace(b'b', b'')", "bytearray(b'ac')"},
        {"'abc'.replace('a', 1)", "TypeError: can't convert 'int' object to str implicitly"},
    };
    STR_EXPECT_CASES(cases);
}

// Counting an empty needle gives the length of the searched part plus one. The same two bytes C3
// A9 give 3 as bytes but are one character in str, and bounds 1 and 2 leave one character and give
// 2.
TEST_F(StrTest, CountAndPartition) {
    // A missing separator puts the whole text first for partition and last for rpartition, with
    // the other two parts empty. The middle part takes the type of the object searched: a
    // bytearray split on bytes returns three bytearrays.
    static const StrCase cases[] = {
        {"'aaaa'.count('aa')", "2"},
        {"'abcabc'.count('b')", "2"},
        {"'abcabc'.count('b', 2)", "1"},
        {"'abcabc'.count('b', 0, 4)", "1"},
        {"'abc'.count('')", "4"},
        {"'\u00e9\u00e9'.count('')", "3"},
        {"b'\\xc3\\xa9'.count(b'')", "3"},
        {"'abc'.count('', 1, 2)", "2"},
        {"'abc'.count('x')", "0"},
        {"'a=b=c'.partition('=')", "('a', '=', 'b=c')"},
        {"'a=b=c'.rpartition('=')", "('a=b', '=', 'c')"},
        {"'abc'.partition('=')", "('abc', '', '')"},
        {"'abc'.rpartition('=')", "('', '', 'abc')"},
        {"'abc'.partition('')", "ValueError: empty separator"},
        {"'abc'.rpartition('')", "ValueError: empty separator"},
        {"b'k:v'.partition(b':')", "(b'k', b':', b'v')"},
        {"bytearray(b'k:v').partition(b':')", "(bytearray(b'k'), bytearray(b':'), bytearray(b'v'))"},
    };
    STR_EXPECT_CASES(cases);
}

// Case changes and letter tests work on ASCII alone: the accented o passes through lower and upper
// unchanged, and an accented e isn't alphabetic.
TEST_F(StrTest, CenterCaseAndClasses) {
    // With uneven padding the extra space goes right: 'ab' in 5 has one before and two after.
    // isupper and islower ignore characters without case but need at least one letter with it, so
    // 'ABC 1' passes and '123' fails. The class tests are false for empty text.
    static const StrCase cases[] = {
        {"'ab'.center(5)", "' ab  '"},
        {"'ab'.center(6)", "'  ab  '"},
        {"'abc'.center(2)", "'abc'"},
        {"'abc'.center(-1)", "'abc'"},
        {"b'x'.center(3)", "b' x '"},
        {"'Hello W\u00f6rld 1'.lower()", "'hello w\u00f6rld 1'"},
        {"'Hello W\u00f6rld 1'.upper()", "'HELLO W\u00f6RLD 1'"},
        {"b'aBc'.upper()", "b'ABC'"},
        {"' \\t\\n'.isspace()", "True"},
        {"''.isspace()", "False"},
        {"'a b'.isspace()", "False"},
        {"'abcXYZ'.isalpha()", "True"},
        {"'ab1'.isalpha()", "False"},
        {"'\u00e9'.isalpha()", "False"},
        {"'0123'.isdigit()", "True"},
        {"''.isdigit()", "False"},
        {"'ABC 1'.isupper()", "True"},
        {"'AbC'.isupper()", "False"},
        {"'123'.isupper()", "False"},
        {"'abc!'.islower()", "True"},
        {"'123'.islower()", "False"},
        {"b'ab'.islower()", "True"},
    };
    STR_EXPECT_CASES(cases);
}

// Decoding checks the bytes and refuses a sequence that is cut short, such as a lone C3, as well
// as a byte that can't start one.
TEST_F(StrTest, EncodeDecodeHex) {
    // hex uses just the first character of its separator, so '-:' gives 00-ff. fromhex accepts
    // spaces around pairs of digits but not inside one: '61 62' is two bytes, '6 1' an error.
    static const StrCase cases[] = {
        {"'h\u00e9'.encode()", "b'h\\xc3\\xa9'"},
        {"'abc'.encode('utf-8', 'strict')", "b'abc'"},
        {"b'h\\xc3\\xa9'.decode()", "'h\u00e9'"},
        {"b'\\xff'.decode()", "UnicodeError"},
        {"b'\\xc3'.decode()", "UnicodeError"},
        {"bytearray(b'ok').decode()", "'ok'"},
        {"bytearray(b'\\x80').decode()", "UnicodeError"},
        {"b'abc'.hex()", "'616263'"},
        {"b'abc'.hex(':')", "'61:62:63'"},
        {"b'\\x00\\xff'.hex('-:')", "'00-ff'"},
        {"b'ab'.hex(b' ')", "'61 62'"},
        {"b''.hex()", "''"},
        {"bytearray(b'\\x0f').hex()", "'0f'"},
        {"bytes.fromhex('61 62')", "b'ab'"},
        {"bytes.fromhex(' 6162 ')", "b'ab'"},
        {"bytes.fromhex('')", "b''"},
        {"bytes.fromhex('AbCd')", "b'\\xab\\xcd'"},
        {"bytes.fromhex('6')", "ValueError: non-hex digit"},
        {"bytes.fromhex('6 1')", "ValueError: non-hex digit"},
        {"bytes.fromhex('zz')", "ValueError: non-hex digit"},
        {"bytearray.fromhex('0102')", "bytearray(b'\\x01\\x02')"},
    };
    STR_EXPECT_CASES(cases);
}

// Reads the tables directly, so a method that no expression above calls is still noticed when it
// is added, dropped or moved.
TEST_F(StrTest, MethodTablesHaveTheDesignedOrder) {
    // The tables list the methods in a fixed order; a missing or extra entry shows here.
    auto names = [](const vn_obj_type_t *t) {
        std::string out;
        const vn_map_t *map = &VN_OBJ_TYPE_GET_SLOT(t, locals_dict)->map;
        // Walking the first used slots by index gives the names in the order they were listed, and
        // works for a map that is filled from the front without gaps.
        for (size_t i = 0; i < map->used; i++) {
            out += qstr_str(VN_OBJ_QSTR_VALUE(map->table[i].key));
            out += ' ';
        }
        return out;
    };
    // Each name, the last one included, ends with a space as in the loop above, so the pieces
    // below can be joined without adding one.
    const std::string common =
        "find rfind index rindex join split splitlines rsplit startswith endswith strip lstrip rstrip "
        "format replace count partition rpartition center lower upper isspace isalpha isdigit isupper "
        "islower ";
    // The type's own methods come after the shared ones in str, but before them in bytes and
    // bytearray.
    EXPECT_EQ(names(&vn_type_str), common + "encode ");
    EXPECT_EQ(names(&vn_type_bytes), "hex fromhex decode " + common);
    EXPECT_EQ(names(&vn_type_bytearray), "append extend hex fromhex decode " + common);
}
