// Readers: the memory reader and the buffered stream reader, alone and under the lexer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lexer_fixture.h"
#include "py/gc.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/reader.h"

namespace {

using ReaderTest = LexerTest;

std::string drain(vn_reader_t *r) {
    std::string out;
    for (uint32_t c; (c = r->readbyte(r->data)) != VN_READER_EOF;) {
        out += static_cast<char>(c);
    }
    return out;
}

TEST_F(ReaderTest, MemoryReaderReadsToEndAndStaysThere) {
    static const uint8_t text[] = {'a', 0, 0xff};
    vn_reader_t r;
    vn_reader_new_mem(&r, text, sizeof(text), VN_READER_READ_ONLY);
    EXPECT_EQ(r.readbyte(r.data), 'a');
    EXPECT_EQ(r.readbyte(r.data), 0u);
    EXPECT_EQ(r.readbyte(r.data), 0xffu);     // bytes come back unsigned: never confused with EOF
    EXPECT_EQ(r.readbyte(r.data), VN_READER_EOF);
    EXPECT_EQ(r.readbyte(r.data), VN_READER_EOF);
    r.close(r.data);
}

TEST_F(ReaderTest, MemoryReaderFreesOnlyOwnedBuffers) {
    gc_info_t before;
    gc_info(&before);
    char *owned = static_cast<char *>(m_malloc(100));
    memcpy(owned, "x = 1\n", 6);
    vn_reader_t r;
    vn_reader_new_mem(&r, reinterpret_cast<uint8_t *>(owned), 6, 100);
    EXPECT_EQ(drain(&r), "x = 1\n");
    r.close(r.data);
    gc_info_t after;
    gc_info(&after);
    EXPECT_EQ(after.used, before.used);        // buffer and state both gone

    static const char borrowed[] = "y";
    vn_reader_new_mem(&r, reinterpret_cast<const uint8_t *>(borrowed), 1, VN_READER_NO_FREE);
    r.close(r.data);
    EXPECT_STREQ(borrowed, "y");
}

// A stream over a string, handing out at most `chunk` bytes a call, with an optional error.
struct fake_stream_t {
    const char *text;
    size_t len;
    size_t pos;
    size_t chunk;
    long fail_at_call;   // this call number (from 1) returns an error; 0 = never
    long calls;
    bool closed;
};

long fake_read(void *stream, uint8_t *buf, size_t size) {
    auto *s = static_cast<fake_stream_t *>(stream);
    ++s->calls;
    if (s->calls == s->fail_at_call) {
        return -5;  // EIO
    }
    size_t n = s->len - s->pos;
    if (n > size) {
        n = size;
    }
    if (n > s->chunk) {
        n = s->chunk;
    }
    memcpy(buf, s->text + s->pos, n);
    s->pos += n;
    return static_cast<long>(n);
}

void fake_close(void *stream) {
    static_cast<fake_stream_t *>(stream)->closed = true;
}

const vn_reader_stream_ops_t fake_ops = {fake_read, fake_close};

TEST_F(ReaderTest, StreamReaderRefillsAndStopsAfterShortRead) {
    // 9-byte buffer (smaller requests are clamped up): CR LF pairs fall across refills.
    const char text[] = "if a:\r\n    b = 'x'\r\n    c\r\n";
    fake_stream_t s = {text, sizeof(text) - 1, 0, 1000, 0, 0, false};
    vn_reader_t r;
    vn_reader_new_stream(&r, &s, &fake_ops, 1);
    EXPECT_EQ(lex_tokens_from_reader(r), "if a : NL INDENT b = \"x\" NL c NL DEDENT END");
    EXPECT_TRUE(s.closed);
    // 27 bytes in 9-byte fills: three full reads and one that finds nothing.
    EXPECT_EQ(s.calls, 4);
}

TEST_F(ReaderTest, StreamReaderShortFillMeansEnd) {
    // A stream that hands out 4 bytes a call: the first short fill ends the input.
    fake_stream_t s = {"abcdefgh", 8, 0, 4, 0, 0, false};
    vn_reader_t r;
    vn_reader_new_stream(&r, &s, &fake_ops, 0);
    EXPECT_EQ(drain(&r), "abcd");
    EXPECT_EQ(s.calls, 1);
    r.close(r.data);
    EXPECT_TRUE(s.closed);
}

TEST_F(ReaderTest, StreamReaderLaterErrorEndsInput) {
    std::string text(40, 'a');
    fake_stream_t s = {text.data(), text.size(), 0, 1000, 2, 0, false};
    vn_reader_t r;
    vn_reader_new_stream(&r, &s, &fake_ops, 16);
    EXPECT_EQ(drain(&r), std::string(16, 'a'));
    EXPECT_EQ(r.readbyte(r.data), VN_READER_EOF);
    EXPECT_EQ(s.calls, 2);
    r.close(r.data);
}

TEST_F(ReaderTest, StreamReaderFirstReadErrorRaisesAndCloses) {
    static fake_stream_t s;
    s = {"abc", 3, 0, 1000, 1, 0, false};
    nlr_buf_t nlr;
    volatile bool raised = false;
    if (nlr_push(&nlr) == 0) {
        vn_reader_t r;
        vn_reader_new_stream(&r, &s, &fake_ops, 0);
        nlr_pop();
    } else {
        raised = vn_obj_exception_match(nlr.ret_val, &vn_type_OSError);
    }
    EXPECT_TRUE(raised);
    EXPECT_TRUE(s.closed);
}

TEST_F(ReaderTest, LexerFreeClosesTheReaderAlsoWhenTheFirstTokenRaises) {
    static fake_stream_t s;
    const char text[] = "'\\N{BULLET}'";
    s = {text, sizeof(text) - 1, 0, 1000, 0, 0, false};
    vn_reader_t r;
    vn_reader_new_stream(&r, &s, &fake_ops, 0);
    EXPECT_EQ(lex_tokens_from_reader(r), "raise NotImplementedError");
    EXPECT_TRUE(s.closed);
}

} // namespace
