// Fuzz target of the readers of binary values from outside: ROWID texts and
// binary forms, hexadecimal texts, big-endian integers and decimal binary
// forms, and the canonical text of what they give, written into rooms of
// the exact size. Input: a byte choosing the reader, a byte of parameters,
// the bytes.
#include <stdint.h>
#include <string.h>

#include <vector>

#include "base/codec.h"
#include "fuzz_check.h"
#include "wv/nbin.h"
#include "wv/wvrd.h"
#include "wv/xdec_cast.h"

namespace
{

// The bytes are read as a ROWID text. An accepted text must also pass the validity check, write
// back to the same characters and go through the old-ROWID conversion. Every input, accepted or
// not, also goes through the binary-form reader.
void rowid_text(const uint8_t *p, size_t n)
{
    const char *t = reinterpret_cast<const char *>(p);
    const uint32_t len = static_cast<uint32_t>(n);
    wvrd rd;
    const int32_t code = wvrd_base64_to_wvrd(t, len, &rd);
    // Only 12 or -1 may come back, and only 12 leads on to the round trip below.
    FUZZ_CHECK(code == 12 || code == -1, "ROWID reader code %d", code);
    if (code == 12) {
        FUZZ_CHECK(wvrd_base64_is_valid(t, WVRD_TEXT_LEN, 0) == 2, "read a text it calls invalid");
        char back[WVRD_TEXT_LEN];
        FUZZ_CHECK(wvrd_base64_from_wvrd(&rd, back, sizeof back) == WVRD_TEXT_LEN, "writer");
        FUZZ_CHECK(memcmp(back, t, WVRD_TEXT_LEN) == 0, "ROWID text does not read back");
        int64_t id = 0;
        (void)wvrd_to_old_rowid(static_cast<uint16_t>(n % 17), n % 2 ? 48 : 44, 0xFFFFFFFF, 0xFFFF,
                                &rd, &id);
    }
    uint8_t bin[WVRD_BIN_LEN];
    (void)wvrd_base64_to_wvrd_bin(t, len, bin, sizeof bin);
}

void hex_record(const uint8_t *p, size_t n, uint8_t param)
{
    const int32_t prefix = param & 1;
    // Four bytes of length come first, then one byte for each two hex characters, rounded up. Five
    // characters need 4 + 3 = 7 bytes.
    std::vector<uint8_t> rec(4 + (n + 1) / 2);
    const int32_t code = nbin_from_char_ex(reinterpret_cast<const char *>(p),
                                           static_cast<uint32_t>(n), rec.data(), prefix);
    FUZZ_CHECK(code == 0 || code == 109 || code == -6124 || code == -6147, "code %d", code);
    if (code == 0) {
        uint32_t len = 0;
        // The record's length sits in its first four bytes, in host byte order.
        memcpy(&len, rec.data(), sizeof len);
        FUZZ_CHECK(len <= (n + 1) / 2, "record of %u bytes from %zu characters", len, n);
        // Two digits per byte plus spare room. The strlen check shows the writer puts out exactly
        // 2 * len digits, with no prefix.
        std::vector<char> text(2 * len + 3);
        (void)nbin_to_char_without_ox(rec.data() + 4, len, text.data());
        FUZZ_CHECK(strlen(text.data()) == 2 * len, "hex text length");
    }
    std::vector<uint8_t> out((n + 1) / 2 + 1);
    uint32_t count = 0;
    const int32_t c2 = nbin_from_char_ex2(reinterpret_cast<const char *>(p),
                                          static_cast<uint32_t>(n), prefix, out.data(), 0, &count);
    FUZZ_CHECK(c2 == 0 || c2 == 109 || c2 == -6147, "code %d", c2);
    // The second reader must count no more bytes than the digits can fill.
    FUZZ_CHECK(count <= (n + 1) / 2, "count");
}

void canonical_text(const xdec &v, uint8_t param)
{
    // The limit runs from 0 to 139, so small limits reach the codes for text that does not fit.
    const uint32_t limit = param % 140;
    std::vector<char> buf(limit + 1);
    uint32_t len = 0, frac = 0;
    const int32_t code = xdec_to_char2_low(&v, buf.data(), limit, '.', &len, &frac);
    FUZZ_CHECK(code == 0 || code == -6111 || code == -6102, "text code %d", code);
    if (code == 0) {
        // An accepted text must fit within the limit, end with a zero at len, and be read back by
        // the decimal parser.
        FUZZ_CHECK(len <= limit && buf[len] == '\0', "text of %u in a limit of %u", len, limit);
        xdec back;
        FUZZ_CHECK(xdec_from_char(&back, buf.data(), len) == 0, "own text refused: %s", buf.data());
    }
    int64_t i = 0;
    char s = 0;
    (void)xdec_get_int64(&v, &i);
    (void)xdec_get_int64_directly(&v, &i, &s);
    uint64_t h = 0, l = 0;
    // When the value converts to two sequence words, those words must convert back.
    if (xdec_to_extd_seq(&v, &h, &l) == 0) {
        xdec back;
        FUZZ_CHECK(xdec_from_extd_seq(h, l, &back) == 0, "sequence words read back");
    }
}

void decimal_binary(const uint8_t *p, size_t n, uint8_t param)
{
    // Precision runs from 0 to 40. Bit 7 picks the float scale; otherwise the scale is param % 7.
    // For param 0x85, precision is 133 % 41 = 10 and the scale is float.
    const uint8_t prec = param % 41;
    const uint8_t scale = param & 0x80 ? XDEC_SCALE_FLOAT : param % 7;
    xdec v;
    // The new form reads at most 64 bytes; the old form gets all n.
    if (xdec_from_binary_new(p, static_cast<uint16_t>(n > 64 ? 64 : n), prec, scale, &v) == 0)
        canonical_text(v, param);
    if (xdec_from_binary_old(p, static_cast<uint32_t>(n), prec, scale, &v) == 0)
        canonical_text(v, static_cast<uint8_t>(param * 7));
    uint64_t x = 0;
    (void)nbin_to_int_by_ntype_len(p, static_cast<uint32_t>(n), param % 10, &x);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // If fewer than two header bytes are present, failed() turns the input away.
    wv::ByteReader in(data, size);
    const uint8_t which = in.u8();
    const uint8_t param = in.u8();
    if (in.failed())
        return 0;
    const size_t n = in.left();
    const uint8_t *p = in.bytes(n);
    if (p == nullptr)
        return 0;
    // A copy of exactly the given size, so that a read past it is seen.
    std::vector<uint8_t> exact(p, p + n);
    // An empty input passes the terminator of an empty literal, so no reader gets a null pointer.
    const uint8_t *q = exact.empty() ? reinterpret_cast<const uint8_t *>("") : exact.data();
    switch (which % 3) {
    case 0:
        rowid_text(q, n);
        break;
    case 1:
        hex_record(q, n, param);
        break;
    default:
        decimal_binary(q, n, param);
        break;
    }
    return 0;
}
