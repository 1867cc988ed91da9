// The shorter stored forms of field values: the word dictionary, the 6-bit
// and word text forms, DOUBLE, DATE, binary values, bitmaps and decimals.
// zlib itself, opened apart from the wrapper, is the oracle of the binary and
// bitmap forms.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <math.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "dta_support.h"
#include "wv/cpr.h"
#include "wv/dta_cpr.h"
#include "wv/hash.h"
#include "wv/wv_ecode.h"
#include "wv/wvdt.h"

namespace dta_cpr_test
{
namespace
{

using Bytes = std::vector<uint8_t>;

// Each int is cut to its low 8 bits by the cast, so the tables below can be written as plain int
// literals.
Bytes B(std::initializer_list<int> v)
{
    Bytes out;
    for (int x : v)
        out.push_back(static_cast<uint8_t>(x));
    return out;
}

// Copies the string's bytes without its terminating NUL, so S("") is an empty vector.
Bytes S(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

// n bytes right before an inaccessible page: a write or read past the end
// faults at once.
class Guarded
{
  public:
    // Places the n usable bytes so that the last one sits directly before a PROT_NONE page. With a
    // 4,096-byte page and n = 10, body is (10 + 4095) / 4096 * 4096 + 4096 = 8192, len_ is 12,288,
    // the guard page starts at base_ + 8192 and data_ is base_ + 8182. For n = 0, data_ points at
    // the guard page itself, so any access at all faults.
    explicit Guarded(size_t n) : n_(n)
    {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t body = (n + page - 1) / page * page + page;
        len_ = body + page;
        // An anonymous private mapping starts zero-filled, so bytes not copied in read as zero.
        void *p = mmap(nullptr, len_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        base_ = static_cast<uint8_t *>(p);
        if (mprotect(base_ + body, page, PROT_NONE) != 0)
            throw std::runtime_error("mprotect");
        // The buffer ends exactly at the guard page, so data_[n - 1] is the last byte that can be
        // touched.
        data_ = base_ + body - n;
    }
    // The emptiness check keeps memcpy from being handed an empty vector's data pointer.
    explicit Guarded(const Bytes &b) : Guarded(b.size())
    {
        if (!b.empty())
            memcpy(data_, b.data(), b.size());
    }
    ~Guarded() { munmap(base_, len_); }
    Guarded(const Guarded &) = delete;
    Guarded &operator=(const Guarded &) = delete;
    uint8_t *data() const { return data_; }
    // Copies the first n bytes out. The tests pass the length the code under test reported, so
    // what they compare is what was really written.
    Bytes bytes(size_t n) const { return Bytes(data_, data_ + n); }

  private:
    uint8_t *base_;
    uint8_t *data_;
    size_t n_;
    size_t len_;
};

// zlib's one-shot calls, opened apart from the wrapper's table.
struct Zlib {
    // RTLD_NOW resolves every symbol at load time. A missing library throws with dlerror's text
    // rather than leaving h null.
    Zlib()
    {
        h = dlopen("libz.so.1", RTLD_NOW);
        if (h == nullptr)
            throw std::runtime_error(dlerror());
        compress = reinterpret_cast<decltype(compress)>(dlsym(h, "compress"));
        uncompress = reinterpret_cast<decltype(uncompress)>(dlsym(h, "uncompress"));
    }
    ~Zlib() { dlclose(h); }
    Zlib(const Zlib &) = delete;
    Zlib &operator=(const Zlib &) = delete;

    // 2n + 64 bytes is more than zlib's compressBound for any n, so compress cannot run out of
    // room. The vector is then trimmed to the length compress reports, giving zlib's default-level
    // zlib-format stream.
    Bytes deflate(const Bytes &in) const
    {
        Bytes out(in.size() * 2 + 64);
        uLongf n = out.size();
        if (compress(out.data(), &n, in.data(), in.size()) != Z_OK)
            throw std::runtime_error("compress");
        out.resize(n);
        return out;
    }
    // cap is the most output allowed. A stream that would expand beyond it makes uncompress fail,
    // and that throws here instead of returning a truncated value.
    Bytes inflate(const Bytes &in, size_t cap) const
    {
        Bytes out(cap);
        uLongf n = cap;
        if (uncompress(out.data(), &n, in.data(), in.size()) != Z_OK)
            throw std::runtime_error("uncompress");
        out.resize(n);
        return out;
    }

    void *h;
    int (*compress)(Bytef *, uLongf *, const Bytef *, uLong);
    int (*uncompress)(Bytef *, uLongf *, const Bytef *, uLong);
};

// std::mt19937 is fully specified by the standard, so a seed gives the same bytes on every
// platform; each byte is the low 8 bits of one 32-bit draw.
Bytes random_bytes(size_t n, uint32_t seed)
{
    std::mt19937 g(seed);
    Bytes out(n);
    for (auto &b : out)
        b = static_cast<uint8_t>(g());
    return out;
}

// ---- The dictionary -------------------------------------------------------------

class DtaCprWords : public ::testing::Test
{
  protected:
    // The dictionary lives in globals (dta_cpr_words_tbl, dta_cpr_words_array), so it is freed
    // after every test to keep one test's dictionary from reaching the next.
    void TearDown() override { dta_cpr_words_free(s.get()); }
    dtatest::Session s;
};

// A word as an encoder finds it: through its bucket's chain.
const dta_cpr_word *find(const char *text)
{
    // The lookup is done the way an encoder would do it: hash modulo the table's bucket count,
    // then a walk down that bucket's chain comparing length first and bytes second. It returns the
    // first match in chain order, or nullptr when the word is absent.
    const uint32_t len = static_cast<uint32_t>(strlen(text));
    const hash_cell &cell =
        dta_cpr_words_tbl->arr[dta_cpr_word_hash(text, len) % dta_cpr_words_tbl->size];
    for (auto *w = static_cast<const dta_cpr_word *>(cell.head); w != nullptr; w = w->next)
        if (w->len == len && memcmp(w->text, text, len) == 0)
            return w;
    return nullptr;
}

TEST_F(DtaCprWords, TableHasTheWordsInCodeOrder)
{
    // The list holds 597 words, counted from the array's own size rather than from
    // DTA_CPR_WORD_CNT.
    EXPECT_EQ(sizeof(dta_cpr_tpch_strs) / sizeof(dta_cpr_tpch_strs[0]), 597u);
    struct {
        int pos;
        const char *word;
    } rows[] = {{0, "Supplier#00000000"},
                {5, "Supplier#000"},
                {45, "AUTOMOBILE"},
                {47, "FURNITURE"},
                {53, "4-NOT SPECIFIED"},
                {69, "FURNITURE"},
                {74, "Supplier#000"},
                {156, "STANDARD BURNISHED NICKEL"},
                {238, "LARGE PLATED STEEL"},
                {239, "LARGE PLATED COPPER"},
                {300, "almond"},
                {399, "pinto beans"},
                {414, "Tiresias'"},
                {533, "according to"},
                {592, "should have to"},
                {596, "special"}};
    // Positions 47 and 69 both hold "FURNITURE", and 5 and 74 both hold "Supplier#000": the list
    // has duplicates, which the bucket test relies on.
    for (const auto &r : rows)
        EXPECT_STREQ(dta_cpr_tpch_strs[r.pos], r.word) << r.pos;
    size_t longest = 0;
    for (const char *w : dta_cpr_tpch_strs)
        longest = std::max(longest, strlen(w));
    // DTA_CPR_WORD_LEN_MAX must equal the longest listed word exactly, not merely bound it.
    EXPECT_EQ(longest, static_cast<size_t>(DTA_CPR_WORD_LEN_MAX));
}

TEST_F(DtaCprWords, CreateGivesCodesByPositionWithTheGapAfter239)
{
    // 1031 buckets are used so the table-size check at the end can tell the requested count from
    // any default.
    ASSERT_EQ(dta_cpr_words_create(s.get(), 1031), 0);
    ASSERT_NE(dta_cpr_words_tbl, nullptr);
    struct {
        int pos;
        uint32_t code;
    } rows[] = {{0, 1}, {238, 239}, {239, 256}, {596, 613}};
    for (const auto &r : rows) {
        const dta_cpr_word *w = dta_cpr_words_array[r.code];
        ASSERT_NE(w, nullptr) << r.code;
        EXPECT_EQ(w->code, r.code);
        EXPECT_STREQ(w->text, dta_cpr_tpch_strs[r.pos]);
    }
    // The sixteen codes 240 to 255 are never given to a word.
    for (uint32_t c = 240; c < 256; ++c)
        EXPECT_EQ(dta_cpr_words_array[c], nullptr) << c;
    EXPECT_EQ(dta_cpr_words_array[614], nullptr);
    // dta_cpr_next_word_code is one past the last code given (613 + 1). Slot 614 is empty, so the
    // first unknown code the reader meets is 614.
    EXPECT_EQ(dta_cpr_next_word_code, 614u);
    EXPECT_EQ(dta_cpr_words_tbl->size, 1031u);
}

TEST_F(DtaCprWords, EveryWordIsFoundInItsBucket)
{
    // One bucket chains everything; a prime spreads the words.
    for (uint32_t buckets : {1u, 97u, 4099u}) {
        // Each pass creates a fresh dictionary with a different bucket count: 1 makes a single
        // chain of all 597 nodes, while 97 and 4099 spread them.
        ASSERT_EQ(dta_cpr_words_create(s.get(), buckets), 0);
        for (uint32_t i = 0; i < DTA_CPR_WORD_CNT; ++i) {
            const dta_cpr_word *w = find(dta_cpr_tpch_strs[i]);
            ASSERT_NE(w, nullptr) << dta_cpr_tpch_strs[i];
            EXPECT_EQ(w->len, strlen(dta_cpr_tpch_strs[i]));
        }
        // A word listed twice is found first at its later code (the chain's
        // head is the newest node).
        EXPECT_EQ(find("FURNITURE")->code, 70u);
        EXPECT_EQ(find("Supplier#000")->code, 75u);
        // Freeing must null the table pointer and clear the code array, because the next pass and
        // later tests look at both directly.
        dta_cpr_words_free(s.get());
        EXPECT_EQ(dta_cpr_words_tbl, nullptr);
        EXPECT_EQ(dta_cpr_words_array[1], nullptr);
    }
}

// The word-form reader needs no dictionary; what it reads for a code must
// still be the word the dictionary gives that code.
TEST_F(DtaCprWords, ReaderAgreesWithTheDictionaryOnEveryCode)
{
    // Every slot of the code array is walked, and empty slots are skipped. The count of filled
    // slots must equal DTA_CPR_WORD_CNT, so the gap 240 to 255 and the unused tail stay empty.
    ASSERT_EQ(dta_cpr_words_create(s.get(), 97), 0);
    uint32_t seen = 0;
    for (uint32_t code = 1; code < DTA_CPR_WORDS_ARRAY_LEN; ++code) {
        const dta_cpr_word *w = dta_cpr_words_array[code];
        if (w == nullptr)
            continue;
        ++seen;
        // Codes below 256 only have the one-byte form.
        const uint8_t one[2] = {0xF8, static_cast<uint8_t>(code)};
        // A two-byte code is written high byte first: code 256 is F0 01 00 and code 613 is F0 02
        // 65.
        const uint8_t two[3] = {0xF0, static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
        // The output is sized by the bound for a three-byte form, which also covers the two-byte
        // form.
        uint8_t out[DTA_DECPR_WORDS_BOUND(3)];
        uint16_t n = 0;
        ASSERT_EQ(code < 256 ? dta_decompress(one, 2, out, &n, DTA_CPR_FORM_WORDS)
                             : dta_decompress(two, 3, out, &n, DTA_CPR_FORM_WORDS),
                  0)
            << code;
        // The reader's output must equal the dictionary word byte for byte, with no blank added,
        // for both the F8 and the F0 forms.
        EXPECT_EQ(std::string(reinterpret_cast<char *>(out), n), std::string(w->text, w->len))
            << code;
    }
    EXPECT_EQ(seen, static_cast<uint32_t>(DTA_CPR_WORD_CNT));
}

TEST(DtaCprWordHash, FoldsUpToFourUpperCasedBytes)
{
    // The empty text hashes to the constant alone. Each other row is the first bytes, upper-cased
    // and packed first-byte-highest, XORed with that constant. "ab#" packs as 0x41 0x42 0x23,
    // because '#' has no case.
    EXPECT_EQ(dta_cpr_word_hash("", 0), 0x62946A4Fu);
    EXPECT_EQ(dta_cpr_word_hash("a", 1), 0x41u ^ 0x62946A4Fu);
    EXPECT_EQ(dta_cpr_word_hash("ab#", 3), 0x414223u ^ 0x62946A4Fu);
    EXPECT_EQ(dta_cpr_word_hash("sandy", 5), 0x53414E44u ^ 0x62946A4Fu);
    // Only the first four bytes count, so "SANDY" and "sanded" land in the same bucket. find tells
    // them apart by length and content.
    EXPECT_EQ(dta_cpr_word_hash("SANDY", 5), dta_cpr_word_hash("sanded", 6));
}

TEST_F(DtaCprWords, SecondCreateAfterFreeGivesTheSameCodes)
{
    // Codes depend only on list position, not on the bucket count or on earlier creates. The same
    // words must come back at codes 1 and 613 after a free.
    ASSERT_EQ(dta_cpr_words_create(s.get(), 211), 0);
    dta_cpr_words_free(s.get());
    ASSERT_EQ(dta_cpr_words_create(s.get(), 211), 0);
    ASSERT_NE(dta_cpr_words_array[613], nullptr);
    EXPECT_STREQ(dta_cpr_words_array[613]->text, "special");
    EXPECT_STREQ(dta_cpr_words_array[1]->text, "Supplier#00000000");
    // A create over a live dictionary replaces it.
    ASSERT_EQ(dta_cpr_words_create(s.get(), 7), 0);
    EXPECT_EQ(dta_cpr_words_tbl->size, 7u);
    EXPECT_EQ(dta_cpr_words_array[256]->code, 256u);
}

TEST_F(DtaCprWords, BucketCountsThatCannotBeHad)
{
    struct {
        uint32_t buckets;
        int32_t code;
    } rows[] = {{0, EC_INVALID_PARAM_VALUE}, {0xFFFFFFFFu, EC_OUT_OF_MEMORY}};
    for (const auto &r : rows) {
        // A failed create leaves no dictionary, not even the one before it.
        ASSERT_EQ(dta_cpr_words_create(s.get(), 13), 0);
        EXPECT_EQ(dta_cpr_words_create(s.get(), r.buckets), r.code);
        // The session records the same error code that the call returns.
        EXPECT_EQ(s.top_code(), r.code);
        EXPECT_EQ(dta_cpr_words_tbl, nullptr);
        EXPECT_EQ(dta_cpr_words_array[1], nullptr);
    }
}

// ---- 6-bit text -----------------------------------------------------------------

Bytes compress6(const Bytes &text, int16_t *form = nullptr)
{
    // The output buffer is prefilled with 0xA5 and has one byte more than the bound, and n and f
    // start as values no real result has, so an unset result stays visible. When the form chosen
    // is not 6-bit, the empty vector is returned.
    Bytes out(DTA_CPR_6BIT_BOUND(text.size()) + 1, 0xA5);
    uint16_t n = 0xFFFF;
    int16_t f = -1;
    dta_compress(text.data(), static_cast<uint32_t>(text.size()), out.data(), &n, &f);
    if (form != nullptr)
        *form = f;
    out.resize(f == DTA_CPR_FORM_6BIT ? n : 0);
    return out;
}

// Expands into a buffer of exactly the documented bound.
int32_t expand(const Bytes &src, int16_t form, Bytes *out)
{
    // The source sits in a guarded buffer, so reading past the form's end faults. The destination
    // is exactly the documented bound, so writing past it faults too.
    const uint32_t len = static_cast<uint32_t>(src.size());
    const size_t cap =
        form == DTA_CPR_FORM_6BIT ? DTA_DECPR_6BIT_BOUND(len) : DTA_DECPR_WORDS_BOUND(len);
    Guarded in(src);
    Guarded dst(cap);
    // On failure the call still reports through n how much it wrote. The tests use those bytes to
    // check what was expanded before the error.
    uint16_t n = 0xABCD;
    int32_t rc = dta_decompress(in.data(), len, dst.data(), &n, form);
    *out = dst.bytes(n);
    return rc;
}

TEST(DtaCpr6Bit, ByteExamples)
{
    struct {
        Bytes text;
        Bytes form;
    } rows[] = {
        {S("Ab 9"), B({0xCC, 0x19, 0x2C})},
        {S("a.b"), B({0x26, 0xE0, 0x9C})},
        {B({0xE9}), B({0x00, 0x90, 0x0E})},
        {S(""), B({})},
        {S(" "), B({0x01})},
        {B({0x01}), B({0x40, 0x08})}, // 12 bits: 0, then 33
        {B({0x00}), B({0x00, 0x00, 0x00})},
    };
    for (const auto &r : rows) {
        int16_t form = -1;
        // Compressing must give exactly the listed bytes and choose the 6-bit form even for inputs
        // of one byte.
        EXPECT_EQ(compress6(r.text, &form), r.form);
        EXPECT_EQ(form, DTA_CPR_FORM_6BIT);
        Bytes back;
        EXPECT_EQ(expand(r.form, DTA_CPR_FORM_6BIT, &back), 0);
        EXPECT_EQ(back, r.text);
    }
}

TEST(DtaCpr6Bit, EachByteTakesItsClassWidth)
{
    for (int b = 0; b < 256; ++b) {
        int bits = 20;
        // isalnum is used under the default C locale, where no byte above 0x7F counts as a letter.
        // Bytes 0x00, 0x7F and everything from 0x80 up therefore take the 20-bit width.
        if (b == ' ' || isalnum(b))
            bits = 6;
        else if ((b >= 0x01 && b <= 0x1F) || (b >= 0x21 && b <= 0x7E))
            bits = 12;
        // Four of the same byte: whole bytes for every width.
        Bytes text(4, static_cast<uint8_t>(b));
        // Four bytes of 6, 12 or 20 bits make 24, 48 or 80 bits, which is 3, 6 or 10 whole bytes:
        // bits / 2 in each case, with no padding to muddy the size.
        Bytes form = compress6(text);
        EXPECT_EQ(form.size(), static_cast<size_t>(bits / 2)) << b;
        Bytes back;
        EXPECT_EQ(expand(form, DTA_CPR_FORM_6BIT, &back), 0);
        EXPECT_EQ(back, text) << b;
    }
}

TEST(DtaCpr6Bit, RoundTripsAnyBytesWithoutACleanDestination)
{
    for (uint32_t seed = 1; seed <= 50; ++seed) {
        // Lengths run from 0 to 499. Seed 14, for example, gives 518 % 500 = 18 bytes, and seed 50
        // gives 1850 % 500 = 350.
        Bytes text = random_bytes(seed * 37 % 500, seed);
        // Printable runs, the form's common case, between the raw bytes.
        for (size_t i = 0; i < text.size(); i += 3)
            text[i] = static_cast<uint8_t>(" aZ7"[seed % 4]);
        Bytes a = compress6(text);
        // The same text is compressed into a 0xFF-filled buffer and must give the same bytes as
        // into the 0xA5-filled one. Every output byte must be written outright, not built up over
        // whatever the destination held.
        Bytes dirty(DTA_CPR_6BIT_BOUND(text.size()) + 1, 0xFF);
        uint16_t n = 0;
        int16_t f = 0;
        dta_compress(text.data(), static_cast<uint32_t>(text.size()), dirty.data(), &n, &f);
        dirty.resize(n);
        EXPECT_EQ(dirty, a);
        Bytes back;
        ASSERT_EQ(expand(a, DTA_CPR_FORM_6BIT, &back), 0);
        EXPECT_EQ(back, text);
    }
}

TEST(DtaCpr6Bit, PaddingIsIgnoredAndCutCodesAreRefused)
{
    struct {
        const char *name;
        Bytes form;
        int32_t rc;
        Bytes text;
    } rows[] = {
        // "A!" takes 18 bits: six zero bits of padding read as a zero code
        // with nothing behind it.
        {"six padding bits", B({0x0C, 0x10, 0x00}), 0, S("A!")},
        // The writer pads with fewer than 8 bits: a zero code with 8 to 11
        // bits left is an escape cut short.
        {"zero code with 8 bits left", B({0x00}), DTA_CPR_ERR, S("")},
        {"zero code with 10 bits left", B({0x0C, 0x00}), DTA_CPR_ERR, S("A")},
        // Code 0, code 0 and only part of the byte's 8 bits.
        {"cut 20-bit escape", B({0x00, 0x00}), DTA_CPR_ERR, S("")},
        {"letter then cut 20-bit escape", B({0x0C, 0x00, 0x00}), DTA_CPR_ERR, S("A")},
        {"empty", B({}), 0, S("")},
    };
    for (const auto &r : rows) {
        Bytes back;
        // On a refusal, back holds the text decoded before the bad code. That is how "A" is still
        // seen ahead of a cut escape.
        EXPECT_EQ(expand(r.form, DTA_CPR_FORM_6BIT, &back), r.rc) << r.name;
        EXPECT_EQ(back, r.text) << r.name;
    }
}

TEST(DtaCpr6Bit, ExpansionStaysInsideItsBound)
{
    // All-ones codes are the densest output: one byte per 6 bits.
    for (uint32_t len : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 300u, 3001u}) {
        Bytes back;
        // Every all-ones 6-bit code reads as 'z'. Leftover bits too few for a code are dropped: 7
        // bytes hold 56 bits, which is 9 codes with 2 bits left.
        EXPECT_EQ(expand(Bytes(len, 0xFF), DTA_CPR_FORM_6BIT, &back), 0);
        // Each input byte yields 8/6 output bytes here, the densest case, so this is where the
        // bound is tested hardest.
        EXPECT_EQ(back.size(), len * 8 / 6) << len;
        EXPECT_LE(back.size(), DTA_DECPR_6BIT_BOUND(len));
        EXPECT_EQ(back, Bytes(back.size(), 'z'));
    }
}

TEST(DtaCpr6Bit, LengthsBeyondSixteenBitsAreNotCompressed)
{
    // As a 16-bit length the 65,536-byte text would be 0 bytes long, and a
    // form of over 65,535 bytes would not have its length.
    struct {
        size_t len;
        uint8_t byte;
        int16_t form;
    } rows[] = {
        {65535, 'a', DTA_CPR_FORM_6BIT},
        {65536, 'a', DTA_CPR_FORM_NONE},
        {70000, 'a', DTA_CPR_FORM_NONE},
        {26214, 0xE9, DTA_CPR_FORM_6BIT}, // 20 bits each: 65,535 bytes
        {26215, 0xE9, DTA_CPR_FORM_NONE},
    };
    for (const auto &r : rows) {
        int16_t form = -1;
        Bytes out = compress6(Bytes(r.len, r.byte), &form);
        // Too long a text is not an error: the call picks DTA_CPR_FORM_NONE, and compress6 then
        // returns no bytes.
        EXPECT_EQ(form, r.form) << r.len;
        if (form == DTA_CPR_FORM_6BIT) {
            Bytes back;
            EXPECT_EQ(expand(out, DTA_CPR_FORM_6BIT, &back), 0);
            EXPECT_EQ(back.size(), r.len);
        }
    }
    // A form that expands beyond 65,535 bytes: 49,152 bytes of 'z' codes.
    Bytes back;
    // 49,152 bytes give 49,152 * 8 / 6 = 65,536 'z' codes, one more than a 16-bit length can
    // report. The decoder fails after writing 65,535 bytes.
    EXPECT_EQ(expand(Bytes(49152, 0xFF), DTA_CPR_FORM_6BIT, &back), DTA_CPR_ERR);
    EXPECT_EQ(back.size(), 65535u);
}

// ---- Word text ------------------------------------------------------------------

TEST(DtaCprWordForm, Streams)
{
    struct {
        const char *name;
        Bytes form;
        std::string text;
    } rows[] = {
        {"two-byte code, first letter upper, blank", B({0x78, 0xF6, 0x02, 0x65, 0x00, 0x79}),
         "xSpecial y"},
        {"literal high byte", B({0xF5, 0x00}), "\xF5"},
        {"one-byte codes as stored", B({0xF8, 0x01, 0x3D, 0x00}), "Supplier#00000000AIR"},
        {"one-byte codes upper case with blanks", B({0xFD, 0x43, 0x44, 0x00, 0x2E}),
         "PENDING UNUSUAL ."},
        {"first letter, flag 3", B({0xFB, 0x43}), "Pending"},
        {"lowest two-byte code", B({0xF0, 0x01, 0x00}), "LARGE PLATED COPPER"},
        {"one-byte code 239", B({0xF8, 0xEF}), "LARGE PLATED STEEL"},
        {"flag change in word mode", B({0xF8, 0x45, 0xF4, 0x02, 0x65, 0x00}), "expressspecial "},
        {"stream ends in word mode", B({0x61, 0xFC, 0x43}), "apending "},
        {"plain only", S("plain text"), "plain text"},
        {"empty", B({}), ""},
    };
    // Each form must expand without error to exactly the listed text; bytes outside the escapes
    // pass through unchanged, as "plain text" shows.
    for (const auto &r : rows) {
        Bytes back;
        EXPECT_EQ(expand(r.form, DTA_CPR_FORM_WORDS, &back), 0) << r.name;
        EXPECT_EQ(std::string(back.begin(), back.end()), r.text) << r.name;
    }
}

TEST(DtaCprWordForm, UnknownAndCutCodesAreRefused)
{
    struct {
        const char *name;
        Bytes form;
        std::string before;
    } rows[] = {
        {"code 614", B({0x41, 0xF0, 0x02, 0x66}), "A"},
        {"code 0x1234", B({0xF0, 0x12, 0x34}), ""},
        {"code 0xEFFF", B({0xF0, 0xEF, 0xFF}), ""},
        {"cut two-byte code", B({0xF0, 0x02}), ""},
        {"lone high byte at the end", B({0x41, 0xF5}), "A"},
        {"valid word then unknown", B({0xF8, 0x45, 0xF0, 0x03, 0x00}), "express"},
    };
    // Each row must fail with DTA_CPR_ERR, leaving exactly the text written before the bad or cut
    // code.
    for (const auto &r : rows) {
        Bytes back;
        EXPECT_EQ(expand(r.form, DTA_CPR_FORM_WORDS, &back), DTA_CPR_ERR) << r.name;
        EXPECT_EQ(std::string(back.begin(), back.end()), r.before) << r.name;
    }
}

TEST(DtaCprWordForm, ExpansionStaysInsideItsBound)
{
    // The longest word with its blank for every code byte.
    Bytes form = {0xFC};
    form.insert(form.end(), 2000, 157); // "STANDARD BURNISHED NICKEL"
    Bytes back;
    EXPECT_EQ(expand(form, DTA_CPR_FORM_WORDS, &back), 0);
    // Each code gives the 25-byte word plus its blank, so 2,000 codes expand to 2000 * 26 = 52,000
    // bytes, inside the bound for a 2,001-byte form.
    EXPECT_EQ(back.size(), 2000u * 26);
    EXPECT_EQ(std::string(back.begin(), back.begin() + 26), "STANDARD BURNISHED NICKEL ");
    // Beyond a 16-bit length: refused at the last byte that fits.
    form.insert(form.end(), 1000, 157);
    EXPECT_EQ(expand(form, DTA_CPR_FORM_WORDS, &back), DTA_CPR_ERR);
    EXPECT_EQ(back.size(), 65535u);
}

// ---- DOUBLE ---------------------------------------------------------------------

TEST(DtaCprFloat, Forms)
{
    // A return of 1 means one byte was written, 2 means three bytes, and 0 means the value stays
    // as its 8 bytes with nothing written.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct {
        double v;
        int32_t rc;
        Bytes form;
    } rows[] = {
        {100.0, 1, B({0x64})},
        {0.0, 1, B({0x00})},
        {127.0, 1, B({0x7F})},
        {0.25, 1, B({0x99})},
        {1.27, 1, B({0xFF})},
        {128.0, 2, B({0x00, 0x32, 0x00})},
        {1.5, 2, B({0x96, 0x00, 0x00})},
        {167772.15, 2, B({0xFF, 0xFF, 0xFF})},
        {3.14159, 0, B({})},
        {-1.0, 0, B({})},
        {nan, 0, B({})},
        {167772.16, 0, B({})},
        {0.29, 0, B({})},
        {0.07, 0, B({})},
        {1e300, 0, B({})},
        {-1e300, 0, B({})},
        {inf, 0, B({})},
        {-inf, 0, B({})},
        {std::numeric_limits<double>::denorm_min(), 0, B({})},
        // Keeps its sign only in 8 bytes.
        {-0.0, 0, B({})},
        // x 100 rounds onto 5, but 5 / 100 is 0.05: a different double.
        {nextafter(0.05, 0.0), 0, B({})},
    };
    for (const auto &r : rows) {
        uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        uint16_t n = 0;
        EXPECT_EQ(dta_compress_float(&r.v, out, &n), r.rc) << r.v;
        // An uncompressed value reports n = 8, the size of a double, even though nothing was
        // written.
        EXPECT_EQ(n, r.rc == 0 ? 8 : r.form.size()) << r.v;
        if (r.rc == 0) {
            EXPECT_EQ(out[0], 0xEE) << "nothing written for " << r.v;
            continue;
        }
        EXPECT_EQ(Bytes(out, out + n), r.form) << r.v;
        double back = -1;
        dta_decompress_float(out, &back, r.rc);
        // The round trip is checked with memcmp, so a value coming back as a different bit
        // pattern, such as 0.0 for -0.0, would fail.
        EXPECT_EQ(memcmp(&back, &r.v, sizeof back), 0) << r.v;
    }
}

TEST(DtaCprFloat, EveryFormGivesItsValueBack)
{
    // Whatever compresses, c / 100 and its neighbours included, expands to
    // the very same double.
    uint32_t kept = 0;
    // Every code below 100,000 is tried, then every 997th up to 0xFFFFFF, which keeps the run
    // short while still reaching the top of the three-byte range.
    for (uint32_t c = 0; c <= 0xFFFFFF; c += (c < 100000 ? 1 : 997)) {
        const double mid = c / 100.0;
        // A value next to c / 100 may round to the same code, so it must either be refused or come
        // back bit for bit as itself.
        for (double v : {nextafter(mid, -1.0), mid, nextafter(mid, 1e9)}) {
            uint8_t out[3];
            uint16_t n = 0;
            const int32_t rc = dta_compress_float(&v, out, &n);
            if (rc == 0)
                continue;
            ++kept;
            double back = -1;
            dta_decompress_float(out, &back, rc);
            ASSERT_EQ(back, v) << c;
        }
    }
    EXPECT_GT(kept, 0u);
    // All 256 one-byte forms are decoded, including ones an encoder might never write, and must
    // follow the same rule: integer below 0x80, hundredths at and above it.
    for (int b = 0; b < 256; ++b) {
        uint8_t one = static_cast<uint8_t>(b);
        double v = 0;
        dta_decompress_float(&one, &v, 1);
        EXPECT_EQ(v, (b & 0x80) ? (b & 0x7F) / 100.0 : b);
    }
}

// ---- DATE -----------------------------------------------------------------------

TEST(DtaCprDate, YearsInsideTheRangeTakeTwoBytes)
{
    struct {
        int y, m, d;
        int32_t rc;
    } rows[] = {{1970, 1, 1, 1}, {2097, 12, 31, 1}, {2024, 2, 29, 1},
                {2047, 9, 5, 1}, {2048, 8, 17, 1},  {1969, 12, 31, 0},
                {2098, 1, 1, 0}, {1, 1, 1, 0},      {9999, 12, 31, 0}};
    for (const auto &r : rows) {
        uint8_t rec[3];
        // The three-byte record comes from wvdt_date_encode, and its result is asserted so a bad
        // date cannot masquerade as a compression refusal.
        ASSERT_EQ(wvdt_date_encode(rec, r.y, r.m, r.d), 0);
        uint8_t out[3] = {0xEE, 0xEE, 0xEE};
        // Return 1 means two bytes were written, and 0 means the date stays as its record. Years
        // 1970 to 2097 fit, since year - 1970 must fit in seven bits (0 to 127).
        EXPECT_EQ(dta_compress_date(rec, out), r.rc) << r.y;
        if (r.rc == 0) {
            EXPECT_EQ(out[0], 0xEE) << r.y;
            continue;
        }
        // Only the low seven bits of the first byte are the year offset, so the top bit is masked
        // before comparing. The second byte is the record's third byte copied as it is, and the
        // third output byte stays untouched.
        EXPECT_EQ(out[0] & 0x7F, r.y - 1970);
        EXPECT_EQ(out[1], rec[2]);
        EXPECT_EQ(out[2], 0xEE);
        uint8_t back[3] = {};
        dta_decompress_date(out, back);
        EXPECT_EQ(Bytes(back, back + 3), Bytes(rec, rec + 3)) << r.y;
        int32_t y = 0, m = 0, d = 0;
        wv_date_decode(back, &y, &m, &d);
        // Besides matching bytes, the rebuilt record must decode to the same year, month and day.
        EXPECT_EQ(y * 10000 + m * 100 + d, r.y * 10000 + r.m * 100 + r.d);
    }
    // Past 2047 the record's year high byte is 8 (the month's bit 0 above).
    const uint8_t c[2] = {2050 - 1970, 0x00};
    uint8_t rec[3];
    dta_decompress_date(c, rec);
    EXPECT_EQ(rec[1] & 0x7F, 8);
    // A negative year: the 15-bit two's-complement -1.
    const uint8_t neg[3] = {0xFF, 0x7F, 0x08};
    uint8_t out[2];
    // The record's year is negative, so it lies outside the range and must be refused.
    EXPECT_EQ(dta_compress_date(neg, out), 0);
}

TEST(DtaCprDate, EveryMonthAndDayRoundTrips)
{
    // Days stop at 28 so every month of 2001 is valid; 336 dates go through, each checked byte for
    // byte.
    for (int m = 1; m <= 12; ++m)
        for (int d = 1; d <= 28; ++d) {
            uint8_t rec[3];
            ASSERT_EQ(wvdt_date_encode(rec, 2001, m, d), 0);
            uint8_t c[2], back[3];
            ASSERT_EQ(dta_compress_date(rec, c), 1);
            dta_decompress_date(c, back);
            EXPECT_EQ(memcmp(back, rec, 3), 0) << m << "-" << d;
        }
}

// ---- Binary values and bitmaps ----------------------------------------------------

class DtaCprZlib : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // zlib is loaded through the wrapper for each test and unloaded after it. The z member
        // opens its own copy with dlopen and serves as the reference.
        cpr_dll_init(CPR_LOAD_ZLIB);
        ASSERT_EQ(cpr_zlib_loaded(), 1);
    }
    void TearDown() override { cpr_dll_deinit(); }
    Zlib z;
};

Bytes text_bytes(size_t n)
{
    // Only five short words repeat, so zlib shrinks the text well. Entry (i * 7 + i / 3) % 5 picks
    // them in a mixed order: i = 0 gives "ship ", and i = 1 gives "12 ".
    static const char *const words[] = {"ship ", "pending ", "12 ", "deposits ", "quickly "};
    Bytes out;
    for (uint32_t i = 0; out.size() < n; ++i) {
        const char *w = words[(i * 7 + i / 3) % 5];
        out.insert(out.end(), w, w + strlen(w));
    }
    // The last word is cut so the value is exactly n bytes long.
    out.resize(n);
    return out;
}

TEST_F(DtaCprZlib, BinaryIsZlibsOwnForm)
{
    for (size_t len : {64u, 1000u, 7999u, 8000u, 65535u}) {
        const Bytes v = text_bytes(len);
        // The destination is exactly the value's length, with a guard page behind it, so the
        // compressor may not write past len even when zlib's output would be longer.
        Guarded dst(len); // zlib's room is the value's length
        uint16_t n = 0;
        // With the last two arguments 0, 0 a value takes the plain binary path; return 1 means it
        // was compressed.
        ASSERT_EQ(dta_compress_binary(v.data(), static_cast<uint32_t>(len), dst.data(), &n, 0, 0),
                  1)
            << len;
        const Bytes form = dst.bytes(n);
        // The stored form must equal zlib's own compress output byte for byte, with no header of
        // the wrapper's.
        EXPECT_EQ(form, z.deflate(v)) << len;
        EXPECT_EQ(z.inflate(form, len), v);
        // Lengths above DTA_CPR_ZLIB_OUT_MAX are compressed but not expanded here, since expansion
        // refuses output beyond that ceiling.
        if (len > DTA_CPR_ZLIB_OUT_MAX)
            continue;
        Guarded back(len);
        uint16_t m = 0;
        Guarded in(form);
        // The last argument 1 selects form 1, the only form the expander accepts.
        EXPECT_EQ(
            dta_decompress_binary(in.data(), n, back.data(), static_cast<uint32_t>(len), &m, 1),
            CPR_OK);
        EXPECT_EQ(back.bytes(m), v);
    }
}

TEST_F(DtaCprZlib, BinaryThatDoesNotShrinkStaysAsItIs)
{
    const Bytes v = random_bytes(500, 3);
    Guarded dst(v.size());
    uint16_t n = 77;
    // Random bytes do not shrink, so the call returns 0 and must leave n as it was (77).
    EXPECT_EQ(dta_compress_binary_normal(v.data(), 500, dst.data(), &n), 0);
    EXPECT_EQ(n, 77);
    // A zero-length value is also left uncompressed.
    EXPECT_EQ(dta_compress_binary_normal(v.data(), 0, dst.data(), &n), 0);
}

TEST_F(DtaCprZlib, BinaryLongerThanSixteenBitsIsNotCompressed)
{
    // As a 16-bit length, 65,636 bytes would be 100: the form would hold
    // only the first 100 bytes.
    const Bytes v = text_bytes(65636);
    Bytes dst(v.size());
    uint16_t n = 0;
    // 65,636 bytes exceed a 16-bit length, so the call must return 0 rather than compress.
    EXPECT_EQ(dta_compress_binary_normal(v.data(), static_cast<uint32_t>(v.size()), dst.data(), &n),
              0);
}

TEST_F(DtaCprZlib, BinaryExpansionHonoursItsRoom)
{
    const Bytes v = text_bytes(9000);
    const Bytes form = z.deflate(v);
    Guarded in(form);
    struct {
        uint32_t capacity;
        int32_t rc;
        uint32_t n;
    } rows[] = {
        {9000, CPR_FAIL, 0}, // the 8,000-byte ceiling
        {100, CPR_FAIL, 0},
    };
    for (const auto &r : rows) {
        Guarded dst(std::min<uint32_t>(r.capacity, DTA_CPR_ZLIB_OUT_MAX));
        uint16_t n = 1;
        EXPECT_EQ(dta_decompress_binary_normal(in.data(), static_cast<uint32_t>(form.size()),
                                               dst.data(), r.capacity, &n),
                  r.rc);
        // On failure n is reset to 0, not left at its starting 1.
        EXPECT_EQ(n, r.n);
    }
    Bytes damaged = z.deflate(text_bytes(100));
    // One byte in the middle of the stream is flipped so zlib itself rejects it, and the wrapper
    // must report CPR_FAIL.
    damaged[damaged.size() / 2] ^= 0x55;
    Bytes dst(200);
    uint16_t n = 1;
    EXPECT_EQ(dta_decompress_binary(damaged.data(), static_cast<uint32_t>(damaged.size()),
                                    dst.data(), 200, &n, 1),
              CPR_FAIL);
    // Only form 1 exists.
    EXPECT_EQ(dta_decompress_binary(form.data(), static_cast<uint32_t>(form.size()), dst.data(),
                                    200, &n, 2),
              DTA_CPR_ERR);
    EXPECT_EQ(n, 0);
}

TEST(DtaCprNoZlib, BinaryWithoutZlib)
{
    // zlib stays loaded while anyone in the process holds it, so this test can only run when
    // nothing else has loaded it.
    if (cpr_zlib_loaded() != 0)
        GTEST_SKIP() << "zlib is held loaded by another user of this process";
    const Bytes v = text_bytes(1000);
    Bytes dst(1000);
    uint16_t n = 0;
    EXPECT_EQ(dta_compress_binary_normal(v.data(), 1000, dst.data(), &n), 0);
    // Expansion without zlib reports CPR_NOT_LOADED, a different code from a failed stream.
    EXPECT_EQ(dta_decompress_binary_normal(v.data(), 1000, dst.data(), 1000, &n), CPR_NOT_LOADED);
    // A bitmap falls back to its raw kind.
    Bytes bitmap(2048, 0);
    Bytes out(2049);
    // A 2,048-byte bitmap without zlib is stored raw: one kind byte and then the 2,048 bytes, so n
    // is 2,049 and the call returns 0.
    EXPECT_EQ(dta_compress_bmj_bitmap_info(bitmap.data(), 2048, out.data(), &n), 0);
    EXPECT_EQ(out[0], DTA_BMJ_RAW);
    EXPECT_EQ(n, 2049);
}

Bytes positions(std::initializer_list<uint16_t> list)
{
    // Each position is copied as a 16-bit value in host byte order, two bytes apiece, with no
    // count header.
    Bytes out(list.size() * 2);
    size_t i = 0;
    for (uint16_t p : list) {
        memcpy(&out[i], &p, 2);
        i += 2;
    }
    return out;
}

TEST_F(DtaCprZlib, BitmapKinds)
{
    Bytes sparse(2048, 0);
    sparse[0] = 0x80;
    sparse[700] = 0x11;
    const Bytes noisy = random_bytes(2048, 9);
    // The list holds 9 twice and 16,383, the highest bit of a 2,048-byte bitmap.
    const Bytes list = positions({0, 9, 16383, 9});
    struct {
        const char *name;
        Bytes in;
        uint8_t kind;
    } rows[] = {
        {"sparse bitmap through zlib", sparse, DTA_BMJ_ZLIB},
        {"bitmap zlib cannot shrink", noisy, DTA_BMJ_RAW},
        {"position list", list, DTA_BMJ_POS_LIST},
        {"empty position list", Bytes{}, DTA_BMJ_POS_LIST},
    };
    for (const auto &r : rows) {
        // The destination has room for the kind byte plus the whole input, and at least 2,049
        // bytes.
        Guarded dst(std::max<size_t>(2049, r.in.size() + 1));
        uint16_t n = 0;
        // The last argument 1 selects the bitmap path. Here the 2,048-byte inputs are treated as
        // bitmaps, and the 8-byte and empty inputs as position lists.
        ASSERT_EQ(dta_compress_binary(r.in.data(), static_cast<uint32_t>(r.in.size()), dst.data(),
                                      &n, 0, 1),
                  0)
            << r.name;
        uint8_t kind = 0xEE;
        EXPECT_EQ(dta_bmj_get_compress_type(dst.data(), &kind), r.kind) << r.name;
        EXPECT_EQ(kind, r.kind);
        // The first byte is the kind. The body after it is zlib's own output for the zlib kind,
        // and the input copied unchanged for the raw and position-list kinds.
        const Bytes body(dst.data() + 1, dst.data() + n);
        if (r.kind == DTA_BMJ_ZLIB)
            EXPECT_EQ(body, z.deflate(r.in)) << r.name;
        else
            EXPECT_EQ(body, r.in) << r.name;

        Guarded src(dst.bytes(n));
        Guarded bitmap(2048);
        // The bitmap is prefilled with 0xCC, so the expected zero bytes show the expander clears
        // the whole bitmap before setting bits.
        memset(bitmap.data(), 0xCC, 2048);
        uint16_t m = 0;
        const uint8_t *got = dta_decompress_bmj_bitmap_info(src.data(), n, bitmap.data(), 2048, &m);
        ASSERT_NE(got, nullptr) << r.name;
        if (r.kind == DTA_BMJ_RAW) {
            // A raw body is not copied: the returned pointer is the source just past the kind
            // byte, and the caller's bitmap is left alone.
            EXPECT_EQ(got, src.data() + 1);
            EXPECT_EQ(m, 2048);
            EXPECT_EQ(Bytes(got, got + m), r.in);
            continue;
        }
        EXPECT_EQ(got, bitmap.data());
        EXPECT_EQ(m, 2048) << r.name;
        if (r.kind == DTA_BMJ_ZLIB) {
            EXPECT_EQ(bitmap.bytes(2048), r.in);
            continue;
        }
        // Position p sets byte p / 8 with mask 0x80 >> (p % 8). Position 9 gives byte 1, 0x40. The
        // duplicate 9 sets the same bit again, and an empty list gives all zeros.
        Bytes want(2048, 0);
        if (!r.in.empty()) {
            want[0] = 0x80;    // bit 0: the first byte's top bit
            want[1] = 0x40;    // bit 9
            want[2047] = 0x01; // bit 16,383
        }
        EXPECT_EQ(bitmap.bytes(2048), want) << r.name;
    }
}

TEST_F(DtaCprZlib, BitmapBodiesThatCannotBeExpanded)
{
    Bytes sparse(2048, 0);
    sparse[5] = 1;
    // The zlib form is built by hand, a kind byte followed by zlib's stream, so each row can
    // damage or shorten it alone.
    Bytes zform = {DTA_BMJ_ZLIB};
    const Bytes zb = z.deflate(sparse);
    zform.insert(zform.end(), zb.begin(), zb.end());
    Bytes damaged = zform;
    // Flipping byte 3 corrupts the zlib stream's data, not the kind byte at index 0.
    damaged[3] ^= 0xFF;
    auto list = [](Bytes body) {
        body.insert(body.begin(), DTA_BMJ_POS_LIST);
        return body;
    };
    struct {
        const char *name;
        Bytes src;
        uint32_t capacity;
    } rows[] = {
        {"empty source", Bytes{}, 2048},
        {"position list with 2047 bytes of room", list(positions({1})), 2047},
        {"odd position list", list(B({0x01, 0x00, 0x02})), 2048},
        {"position 16384", list(positions({3, 16384})), 2048},
        {"position 65535", list(positions({65535})), 2048},
        {"zlib body with 100 bytes of room", zform, 100},
        {"damaged zlib body", damaged, 2048},
        {"kind byte alone through zlib", B({DTA_BMJ_ZLIB}), 2048},
    };
    for (const auto &r : rows) {
        Guarded src(r.src);
        Guarded bitmap(r.capacity);
        memset(bitmap.data(), 0xCC, r.capacity);
        uint16_t n = 9;
        EXPECT_EQ(dta_decompress_bmj_bitmap_info(src.data(), static_cast<uint32_t>(r.src.size()),
                                                 bitmap.data(), r.capacity, &n),
                  nullptr)
            << r.name;
        // Every refusal sets n to 0.
        EXPECT_EQ(n, 0) << r.name;
        // Position lists are checked in full before anything is written: the bitmap must still be
        // all 0xCC.
        if (r.src.size() > 0 && r.src[0] == DTA_BMJ_POS_LIST) {
            EXPECT_EQ(bitmap.bytes(r.capacity), Bytes(r.capacity, 0xCC)) << r.name;
        }
    }
    // Other kinds hand back the body in place, whatever it holds.
    const Bytes other = B({7, 1, 2, 3});
    uint16_t n = 0;
    Bytes bitmap(2048);
    // A kind byte of none of the known kinds (7 here) gets the body back in place, with n set to
    // the source length less the kind byte.
    EXPECT_EQ(dta_decompress_bmj_bitmap_info(other.data(), 4, bitmap.data(), 2048, &n),
              other.data() + 1);
    EXPECT_EQ(n, 3);
}

TEST(DtaCprBitmap, PositionListsTheDecompressorWouldRefuseAreNotWritten)
{
    struct {
        const char *name;
        Bytes list;
    } rows[] = {
        {"odd", B({1, 0, 2})},
        {"position 16384", positions({16384})},
        {"longer than a 16-bit length", Bytes(65536, 0)},
    };
    for (const auto &r : rows) {
        // The destination is prefilled with 0xEE, so any byte written before the refusal would
        // show at dst[0].
        Bytes dst(r.list.size() + 1, 0xEE);
        uint16_t n = 5;
        // The encoder refuses any list the expander would refuse, so nothing unreadable can be
        // stored. It sets n to 0 and leaves the destination untouched.
        EXPECT_EQ(dta_compress_bmj_bitmap_info(r.list.data(), static_cast<uint32_t>(r.list.size()),
                                               dst.data(), &n),
                  DTA_CPR_ERR)
            << r.name;
        EXPECT_EQ(n, 0);
        EXPECT_EQ(dst[0], 0xEE) << r.name;
    }
}

TEST(DtaCprBitmap, SetNthBit)
{
    Bytes bitmap(2048, 0);
    // Bit 10 is byte 10 / 8 = 1 with mask 0x80 >> 2 = 0x20, the same numbering the position-list
    // expander uses.
    EXPECT_EQ(dta_bitmap_info_set_nth_bit_in_str(bitmap.data(), 10), 0);
    EXPECT_EQ(bitmap[1], 0x20);
    // Setting a bit already set returns DTA_CPR_EC_BIT_SET and leaves the byte unchanged.
    EXPECT_EQ(dta_bitmap_info_set_nth_bit_in_str(bitmap.data(), 10), DTA_CPR_EC_BIT_SET);
    EXPECT_EQ(bitmap[1], 0x20);
    // Bits must be below 16,384. 0xFFFFFFFF is refused too, so a large index cannot wrap into
    // range.
    EXPECT_EQ(dta_bitmap_info_set_nth_bit_in_str(bitmap.data(), 16384), DTA_CPR_ERR);
    EXPECT_EQ(dta_bitmap_info_set_nth_bit_in_str(bitmap.data(), 0xFFFFFFFFu), DTA_CPR_ERR);
    uint8_t kind_byte = 0;
    // The kind byte is written as the plain value that dta_bmj_get_compress_type reads back.
    dta_bmj_set_compress_type(&kind_byte, DTA_BMJ_POS_LIST);
    EXPECT_EQ(kind_byte, DTA_BMJ_POS_LIST);
}

// ---- Decimals -------------------------------------------------------------------

TEST(DtaCprDec, RebuildsTheRecord)
{
    struct {
        const char *name;
        uint8_t first;
        int32_t precision;
        Bytes src;
        int32_t rc;
        Bytes rec;
    } rows[] = {
        {"two digits of six bytes", 0xC1, 10, B({0x02, 0x03}), 0, B({0xC1, 0, 0, 0, 0x02, 0x03})},
        {"no leading zeros", 0xC2, 5, B({0x09, 0x08, 0x07}), 0, B({0xC2, 0x09, 0x08, 0x07})},
        {"first byte only", 0x80, 38, B({}), 0,
         Bytes{0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"precision 0", 0x80, 0, B({}), 0, B({0x80})},
        {"source as long as the record", 0xC1, 5, B({1, 2, 3, 4}), DTA_CPR_ERR, B({})},
        {"precision 39", 0xC1, 39, B({1}), DTA_CPR_ERR, B({})},
        {"negative precision", 0xC1, -1, B({}), DTA_CPR_ERR, B({})},
    };
    for (const auto &r : rows) {
        Guarded src(r.src);
        // 20 bytes is the largest record in the table (precision 38), and the guard page catches
        // any write beyond it.
        Guarded dst(20);
        memset(dst.data(), 0xEE, 20);
        uint16_t n = 0xFFFF;
        EXPECT_EQ(dta_decompress_dec(r.first, r.precision, src.data(),
                                     static_cast<uint32_t>(r.src.size()), dst.data(), &n),
                  r.rc)
            << r.name;
        if (r.rc != 0) {
            // A refusal must leave the destination completely unwritten.
            EXPECT_EQ(dst.bytes(20), Bytes(20, 0xEE)) << r.name;
            continue;
        }
        // n reports the whole record length, first byte included.
        EXPECT_EQ(n, r.rec.size()) << r.name;
        EXPECT_EQ(dst.bytes(n), r.rec) << r.name;
    }
    // Called with no arguments, dta_compress_dec returns 0.
    EXPECT_EQ(dta_compress_dec(), 0);
}

} // namespace
} // namespace dta_cpr_test
