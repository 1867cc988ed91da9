// The error catalogue: its two tables filled from the generated rows, the
// index by code, the texts the process shows, the formatted descriptions, the
// code substitution map and the predefined exception codes.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <stdarg.h>
#include <string.h>

#include "err/wverr_internal.h"
#include "wv/elog.h"
#include "wv/hash.h"
#include "wv/mout.h"
#include "wv/os_mem.h"
#include "wv/wv_codepage.h"
#include "wv/wv_ecode.h"

// Keeps the error catalogue: two tables of wverr_inf entries that are filled at library load from
// the generated rows and then indexed by code when the process starts. At load, and again after
// wverr_sys_deinit, each entry shows its stored GB18030 texts and links to no other entry.
// wverr_sys_init links every entry into a hash index of chains and picks the Chinese texts in use:
// the generated UTF-8 forms, or GB18030 plus Big5 forms converted into one allocated block.
// Lookups and formatted descriptions read through that index. A second index maps codes to
// substitute codes.
static_assert(WVERR_INF_COUNT_0 == WVERR_ROWS_0_COUNT, "catalogue table 0");
static_assert(WVERR_INF_COUNT_1 == WVERR_ROWS_1_COUNT, "catalogue table 1");

extern "C" {
// Entry i of each array is filled from row i of the matching generated table, and stored_row maps
// an entry back by its offset, so the static_asserts above keep the counts equal.
wverr_inf wverr_inf_array_0[WVERR_INF_COUNT_0];
wverr_inf wverr_inf_array_1[WVERR_INF_COUNT_1];

// Pairs of code and substitute code; the third field is the chain link that chain_link sets. A
// code listed twice carries the same substitute each time, so the linear scan and the index give
// one answer.
wverr_cvt wverr_cvt_array[WVERR_CVT_COUNT] = {
    {-503, -25, nullptr},     {-5311, -1930, nullptr},  {-523, -64, nullptr},
    {-6001, -18, nullptr},    {-6002, -19, nullptr},    {-6102, -25137, nullptr},
    {-6103, -1476, nullptr},  {-6104, -1859, nullptr},  {-6106, -1425, nullptr},
    {-6107, -1424, nullptr},  {-6109, -30001, nullptr}, {-6115, -1867, nullptr},
    {-6116, -932, nullptr},   {-6118, -1839, nullptr},  {-6119, -902, nullptr},
    {-6120, -932, nullptr},   {-6121, -910, nullptr},   {-6122, -1727, nullptr},
    {-6124, -12899, nullptr}, {-6125, -1873, nullptr},  {-6126, -1873, nullptr},
    {-6127, -1821, nullptr},  {-6128, -1858, nullptr},  {-6129, -1481, nullptr},
    {-6130, -1861, nullptr},  {-6132, -1841, nullptr},  {-6133, -1843, nullptr},
    {-6134, -1847, nullptr},  {-6135, -1849, nullptr},  {-6136, -1851, nullptr},
    {-6137, -1852, nullptr},  {-6143, -1723, nullptr},  {-6145, -1846, nullptr},
    {-6146, -1874, nullptr},  {-6155, -1839, nullptr},  {-6156, -1873, nullptr},
    {-6157, -30088, nullptr}, {-6612, -1, nullptr},     {-7001, -4043, nullptr},
    {-7006, -1023, nullptr},  {-7012, -1503, nullptr},  {-7014, -1521, nullptr},
    {-7020, -942, nullptr},   {-7027, -955, nullptr},   {-7040, -2277, nullptr},
    {-7065, -1403, nullptr},  {-7069, -4003, nullptr},  {-6402, -69, nullptr},
    {-6403, -60, nullptr},    {-6409, -56, nullptr},    {-6501, -1086, nullptr},
    {-6506, -1456, nullptr},  {-6507, -6519, nullptr},  {-6510, -1453, nullptr},
    {-6511, -1574, nullptr},  {-6601, -1400, nullptr},  {-6602, -1, nullptr},
    {-6603, -2290, nullptr},  {-6604, -2290, nullptr},  {-6605, -1400, nullptr},
    {-6606, -2291, nullptr},  {-6607, -2291, nullptr},  {-6609, -1, nullptr},
    {-6610, -1, nullptr},     {-6611, -1, nullptr},     {-6612, -1, nullptr},
    {-6804, -1008, nullptr},  {-6820, -1428, nullptr},  {-6821, -20000, nullptr},
    {-6822, -20000, nullptr}, {-6823, -20000, nullptr}, {-6824, -20001, nullptr},
    {-7044, -6576, nullptr},  {-7046, -1422, nullptr},  {-2101, -1937, nullptr},
    {-2106, -942, nullptr},   {-2109, -2250, nullptr},  {-2115, -904, nullptr},
    {-2116, -1430, nullptr},  {-2128, -42, nullptr},    {-2155, -28054, nullptr},
    {-200, -1017, nullptr},   {-2503, -28001, nullptr}, {-2521, -12014, nullptr},
    {-2529, -23435, nullptr}, {-2532, -12002, nullptr}, {-2544, -12054, nullptr},
    {-2546, -12005, nullptr}, {-2552, -12004, nullptr}, {-2555, -12019, nullptr},
    {-2563, -23415, nullptr}, {-2564, -23414, nullptr}, {-2622, -14012, nullptr},
    {-2623, -14046, nullptr}, {-2624, -14080, nullptr}, {-2625, -14210, nullptr},
    {-2626, -14209, nullptr}, {-2628, -14083, nullptr}, {-5301, -1718, nullptr},
    {-5305, -9817, nullptr},  {-5311, -1930, nullptr},  {-4504, -1001, nullptr},
    {-4520, -6530, nullptr},  {-2639, -2449, nullptr},  {-7189, -6502, nullptr},
    {-7198, -6533, nullptr},  {-7199, -6532, nullptr},  {-4078, -935, nullptr},
    {-2111, -904, nullptr},   {-2123, -1001, nullptr},  {-4504, -1001, nullptr},
    {-6108, -6502, nullptr},  {-2655, -12983, nullptr}, {-2661, -12992, nullptr},
    {-6149, -6502, nullptr},
};
} // extern "C"

// Binary search, so each generated table must be sorted by ascending code. Table 0 is searched
// first, so a code found in both tables yields table 0's row. It reads only the generated rows and
// works before start-up.
const wverr_row *wverr_stored_row(int32_t code)
{
    for (auto [rows, n] : {std::pair{wverr_rows_0, WVERR_ROWS_0_COUNT},
                           std::pair{wverr_rows_1, WVERR_ROWS_1_COUNT}}) {
        const wverr_row *end = rows + n;
        const wverr_row *at = std::lower_bound(
            rows, end, code, [](const wverr_row &r, int32_t c) { return r.code < c; });
        if (at != end && at->code == code)
            return at;
    }
    return nullptr;
}

namespace wv::err
{
namespace
{

// Scanned linearly by wverr_is_dft_ecpt, so the order of the codes does not matter.
constexpr int32_t kDftEcpt[] = {-7199, -7198, -7197, -7160, -7141, -7087, -7065, -7046,
                                -6801, -6602, -6407, -6128, -6103, -4806, -4582, -4581,
                                -4580, -4579, -4577, -4576, -4535, -4533, -503};

struct Table {
    wverr_inf *inf;
    const wverr_row *rows;
    uint32_t count;
};

const Table kTables[] = {
    {wverr_inf_array_0, wverr_rows_0, WVERR_INF_COUNT_0},
    {wverr_inf_array_1, wverr_rows_1, WVERR_INF_COUNT_1},
};

// inited is stored last with release order, so a reader that sees 1 through an acquire load also
// sees the index and the texts in use. utf8 chooses which Chinese forms the entries point to.
struct State {
    std::atomic<int32_t> inited{0};
    int32_t language = MOUT_LANG_EN;
    int32_t utf8 = 0;
    hash_table *index = nullptr;
    hash_table *cvt_index = nullptr;
    char *big5 = nullptr; // the Traditional texts in Big5, one block
};

State g;
std::once_flag g_filled;

// The rows as at load: the stored texts in use, nothing converted.
void reset_rows()
{
    for (const Table &t : kTables) {
        for (uint32_t i = 0; i < t.count; i++) {
            const wverr_row &r = t.rows[i];
            // The remaining fields, which insert_one and chain_link fill, are cleared so that a
            // later start-up links every row afresh.
            t.inf[i] = wverr_inf{r.code,  r.nargs, r.zh_gb, r.tw_gb, r.en,
                                 nullptr, nullptr, nullptr, nullptr};
        }
    }
}

void ensure_filled()
{
    // call_once means only the first call fills the rows, whoever makes it. For that reason
    // wverr_sys_deinit calls reset_rows directly instead of going through here.
    std::call_once(g_filled, reset_rows);
}

// The tables are readable as soon as the library is loaded.
struct FillAtLoad {
    // Runs during static initialisation of the library, before any caller can read the tables.
    FillAtLoad() { ensure_filled(); }
} g_fill_at_load;

[[noreturn]] void init_failed(int32_t code)
{
    wv_sys_halt("wverr_sys_init failed", code);
}

// Bytes of the block that holds every Traditional text in Big5.
size_t big5_block_size()
{
    size_t n = 0;
    for (const Table &t : kTables)
        for (uint32_t i = 0; i < t.count; i++)
            n += std::min(strlen(t.rows[i].tw_utf8), size_t{WVERR_BIG5_MAX}) + 1;
    return n;
}

// The texts in use of one row; the UTF-8 forms are the generated ones, which
// equal the GB18030 texts converted.
void insert_one(wverr_inf &inf, const wverr_row &r, char *&big5)
{
    inf.cn_stored = r.zh_gb;
    inf.tw_stored = r.tw_gb;
    inf.tw_utf8 = r.tw_utf8;
    if (g.utf8) {
        inf.cn = r.zh_utf8;
        inf.tw = r.tw_utf8;
    } else {
        inf.cn = r.zh_gb;
        // convert writes no terminator, so one is added. The cursor then moves past it, packing
        // the texts back to back in g.big5. big5 is null when utf8 is set, and only this branch
        // uses it.
        Cvt c = convert(false, r.tw_utf8, strlen(r.tw_utf8), PG_BIG5, big5, WVERR_BIG5_MAX);
        big5[c.written] = '\0';
        inf.tw = big5;
        big5 += c.written + 1;
    }
    // Pushes the entry onto the head of its bucket's chain; each start-up links each entry once.
    chain_link(g.index, inf);
}

const wverr_inf *find(hash_table *index, int32_t code)
{
    return chain_find<wverr_inf>(index, code);
}

const char *text_in_use(const wverr_inf &inf, int32_t language)
{
    return by_language(language, inf.cn, inf.tw, inf.en);
}

// Code page of a text in use, for cutting at a character boundary.
int32_t text_cp(int32_t language)
{
    // Picks the code page the text in use is encoded in. For example, Simplified Chinese with utf8
    // 0 gives PG_GB18030, and Traditional gives PG_BIG5.
    if (g.utf8 || language == MOUT_LANG_EN)
        return PG_UTF8;
    return language == MOUT_LANG_CNT_HK ? PG_BIG5 : PG_GB18030;
}

int32_t describe(int32_t code, int32_t language, uint32_t *out_length, char *text,
                 uint32_t capacity, va_list args)
{
    if (out_length != nullptr)
        *out_length = 0;
    if (text == nullptr)
        return code;
    // The capacity is capped at WVERR_DESC_MAX, and the output is cut only at character boundaries
    // of the text's code page.
    TextOut out(text, std::min(capacity, uint32_t{WVERR_DESC_MAX}), text_cp(language),
                wv::fit_chars);
    // Before start-up no text is expanded, and the length reported is whatever out holds.
    const wverr_inf *inf = catalogue_ready() ? wverr_lookup(code) : nullptr;
    if (inf != nullptr) {
        const char *argv[5] = {};
        int n = std::min(inf->n_args, 5);
        // Reads as many string arguments as the row declares, at most five, so the caller must
        // pass at least that many.
        for (int i = 0; i < n; i++)
            argv[i] = va_arg(args, const char *);
        const char *t = text_in_use(*inf, language);
        // With arg_cp 0 the arguments are copied as they are, not converted.
        expand(out, t != nullptr ? t : "", argv, n, 0);
    }
    if (out_length != nullptr)
        *out_length = static_cast<uint32_t>(out.len());
    return code;
}

} // namespace

bool catalogue_ready()
{
    return g.inited.load(std::memory_order_acquire) != 0;
}

bool cvt_ready()
{
    return g.cvt_index != nullptr;
}

int32_t process_language()
{
    return g.language;
}

const wverr_inf *lookup_exact(int32_t code)
{
    return find(g.index, code);
}

const wverr_row &stored_row(const wverr_inf *inf)
{
    // A pointer outside table 1 is taken to be in table 0, so inf must be an entry of one of the
    // two arrays.
    if (inf >= wverr_inf_array_1 && inf < wverr_inf_array_1 + WVERR_INF_COUNT_1)
        return wverr_rows_1[inf - wverr_inf_array_1];
    return wverr_rows_0[inf - wverr_inf_array_0];
}

const char *utf8_text(const wverr_row &row, int32_t language)
{
    return by_language(language, row.zh_utf8, row.tw_utf8, row.en);
}

} // namespace wv::err

using namespace wv::err;

extern "C" {

int32_t wverr_sys_init(int32_t use_given, int32_t unicode)
{
    // Returns 0 at once when already started; nothing is rebuilt.
    if (catalogue_ready())
        return 0;
    ensure_filled();
    int32_t cp = 0;
    int32_t language = MOUT_LANG_EN;
    mout_get_local_code(&cp, &language);
    g.language = language;
    g.index = hash_create_from_os(WVERR_INDEX_ENTRIES);
    if (g.index == nullptr)
        init_failed(EC_OUT_OF_MEMORY);
    // With use_given 1 the caller's unicode flag decides; otherwise the locale's code page does.
    // For example, use_given 0 with cp PG_UTF8 gives utf8 1.
    g.utf8 = use_given == 1 ? (unicode != 0) : (cp == PG_UTF8);
    // Every row's texts pass through the converter pair; without it the
    // catalogue cannot show them.
    char probe[4];
    // An empty conversion is used only to detect whether the converter library is present.
    if (convert(false, "", 0, PG_BIG5, probe, sizeof probe).rc == EC_CVT_LIB_MISSING)
        init_failed(EC_CVT_LIB_MISSING);
    char *big5 = nullptr;
    if (!g.utf8) {
        g.big5 = static_cast<char *>(os_malloc(big5_block_size()));
        if (g.big5 == nullptr)
            init_failed(EC_OUT_OF_MEMORY);
        big5 = g.big5;
    }
    for (const Table &t : kTables)
        for (uint32_t i = 0; i < t.count; i++)
            insert_one(t.inf[i], t.rows[i], big5);
    int32_t rc = wverr_cvt_sys_init();
    if (rc != 0)
        init_failed(rc);
    // The flag is set only after both indexes exist, so readers that check catalogue_ready never
    // see a half-built index.
    g.inited.store(1, std::memory_order_release);
    return 0;
}

void wverr_sys_deinit(void)
{
    // A null index means start-up never completed, so there is nothing to undo.
    if (g.index == nullptr)
        return;
    // Cleared first so that readers stop using the index before it is freed.
    g.inited.store(0, std::memory_order_release);
    // Must come before the block is freed, since the Traditional texts in use may point into
    // g.big5.
    reset_rows();
    os_free(g.big5);
    g.big5 = nullptr;
    hash_table_free_from_os(g.index);
    g.index = nullptr;
    g.utf8 = 0;
    wverr_cvt_sys_deinit();
}

int32_t wverr_sys_is_inited(void)
{
    return catalogue_ready() ? 1 : 0;
}

int32_t wverr_get_unicode_flag(void)
{
    return g.utf8;
}

const wverr_inf *wverr_lookup(int32_t code)
{
    const wverr_inf *inf = find(g.index, code);
    // An unknown code falls back to the undefined-exception entry; null comes back only if that
    // entry is missing too.
    if (inf == nullptr && code != EC_UNDEFINED_EXCEPTION)
        inf = find(g.index, EC_UNDEFINED_EXCEPTION);
    return inf;
}

int32_t wverr_get_err_desc(int32_t code, uint32_t *out_length, char *text, uint32_t capacity, ...)
{
    va_list args;
    va_start(args, capacity);
    // The language is the process's, taken from the locale at start-up.
    describe(code, g.language, out_length, text, capacity, args);
    va_end(args);
    return code;
}

int32_t wverr_get_err_desc_with_langage(int32_t code, int32_t language, uint32_t *out_length,
                                        char *text, uint32_t capacity, ...)
{
    va_list args;
    va_start(args, capacity);
    describe(code, language, out_length, text, capacity, args);
    va_end(args);
    return code;
}

int32_t wverr_get_code_count(void)
{
    return WVERR_CODE_COUNT;
}

void wverr_get_code_array_info(wverr_inf **table0, uint32_t *count0, wverr_inf **table1,
                               uint32_t *count1)
{
    // Fills the tables if this call comes before the load-time fill, so the pointers handed out
    // always lead to filled rows.
    ensure_filled();
    if (table0 != nullptr)
        *table0 = wverr_inf_array_0;
    if (count0 != nullptr)
        *count0 = WVERR_INF_COUNT_0;
    if (table1 != nullptr)
        *table1 = wverr_inf_array_1;
    if (count1 != nullptr)
        *count1 = WVERR_INF_COUNT_1;
}

int32_t wverr_is_dft_ecpt(int32_t code)
{
    for (int32_t c : kDftEcpt)
        if (c == code)
            return 1;
    return 0;
}

int32_t wverr_cvt_sys_init(void)
{
    // Idempotent; the rows are linked in place in wverr_cvt_array.
    if (g.cvt_index != nullptr)
        return 0;
    hash_table *index = hash_create_from_os(WVERR_CVT_ENTRIES);
    if (index == nullptr)
        return EC_OUT_OF_MEMORY;
    for (wverr_cvt &row : wverr_cvt_array)
        chain_link(index, row);
    g.cvt_index = index;
    return 0;
}

void wverr_cvt_sys_deinit(void)
{
    hash_table_free_from_os(g.cvt_index);
    g.cvt_index = nullptr;
    for (wverr_cvt &row : wverr_cvt_array)
        row.next = nullptr;
}

int32_t wverr_cvt_lookup(int32_t code)
{
    // Before the index exists, the first matching row wins. A code with no row maps to itself:
    // -6001 gives -18, while an unlisted -1234 gives -1234.
    if (g.cvt_index == nullptr) {
        for (const wverr_cvt &row : wverr_cvt_array)
            if (row.code == code)
                return row.cvt_code;
        return code;
    }
    const wverr_cvt *row = chain_find<wverr_cvt>(g.cvt_index, code);
    return row != nullptr ? row->cvt_code : code;
}

} // extern "C"
