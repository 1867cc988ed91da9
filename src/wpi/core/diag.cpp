// The diagnostic area of a handle: appending, clearing and copying records.
#include "wpi/core/diag.h"

#include <stdio.h>
#include <string.h>

#include "err/wverr_table.h"
#include "wpi/core/wpi_msg.h"
#include "wv/wpi_err.h"
#include "wv/wpi_mem_track.h"
#include "wv/wv_codepage.h"

namespace
{

constexpr int32_t kSuccess = 70000;
constexpr const char *kCopyOomText = "internal out of memory";

void *diag_alloc(size_t size)
{
    return di_malloc(&wpi_mem_mgmt, static_cast<int64_t>(size), __FILE__, __LINE__);
}

// Only a connection's area is shared between threads; every other handle's
// call sequence serialises its own.
class AreaLock
{
  public:
    explicit AreaLock(wpi_diag *area) : m_(area->lock)
    {
        if (m_ != nullptr) {
            os_mutex2_enter(m_);
        }
    }
    ~AreaLock()
    {
        if (m_ != nullptr) {
            os_mutex2_exit(m_);
        }
    }
    AreaLock(const AreaLock &) = delete;
    AreaLock &operator=(const AreaLock &) = delete;

  private:
    os_mutex2 *m_;
};

// The count is stored atomically (under the lock where there is one) so that
// clearing an empty connection area can see that without taking the lock.
void set_count(wpi_diag *area, int32_t n)
{
    __atomic_store_n(&area->rec_count, n, __ATOMIC_RELEASE);
}

void free_block_chain(wpi_diag_block *b)
{
    while (b != nullptr) {
        wpi_diag_block *next = b->next;
        for (wpi_diag_rec &r : b->recs) {
            wpi_deinit_diag_rec(&r);
        }
        di_free(&wpi_mem_mgmt, b);
        b = next;
    }
}

// Record n of the area, growing it by blocks first; null when memory runs out.
wpi_diag_rec *reserve_rec(wpi_diag *area, int32_t n)
{
    while (n > area->capacity) {
        if (wpi_inc_diag_arr(&area->capacity, &area->blocks) != kSuccess) {
            return nullptr;
        }
    }
    return wpi_get_diag_nth_rec(area, n);
}

// Puts a copy of text into the record: inline up to 256 bytes, else a heap
// copy. False when that copy cannot be made (the record keeps an empty text).
bool set_rec_text(wpi_diag_rec *rec, const char *text, size_t len)
{
    if (len <= WPI_DIAG_TEXT_INLINE) {
        memcpy(rec->text_buf, text, len);
        rec->text_buf[len] = '\0';
        rec->text = rec->text_buf;
        return true;
    }
    char *heap = static_cast<char *>(diag_alloc(len + 1));
    if (heap == nullptr) {
        return false;
    }
    memcpy(heap, text, len);
    heap[len] = '\0';
    rec->text = heap;
    return true;
}

// The text of a code that comes without one: the interface's own tables,
// else the runtime's catalogue, whose codes the data layer and the
// transport report. A catalogue text that takes arguments has none here:
// its markers are dropped. A code neither knows (or a reserved row) gets a
// text that names it: no record goes without a text.
void code_text(int32_t code, int32_t language, int32_t local_code, char *out, size_t size)
{
    out[0] = '\0';
    const wpi_msg_row *m = wpi_msg_row_of_code(code);
    if (m != nullptr && wpi_msg_choose(m->zh, m->tw, m->en, language, local_code, out,
                                       static_cast<int64_t>(size)) > 0)
        return;
    const wverr_row *row = code != 0 ? wverr_stored_row(code) : nullptr;
    int64_t n = 0;
    out[0] = '\0';
    if (row != nullptr)
        n = wpi_msg_choose(row->zh_gb, row->tw_gb, row->en, language, local_code, out,
                           static_cast<int64_t>(size));
    if (n > 0 && row->nargs != 0) {
        // '%' is never part of a multibyte character in any of the texts'
        // code pages, so the markers are found byte by byte.
        char *w = out;
        for (const char *r = out; *r != '\0'; r++) {
            if (r[0] == '%' && r[1] == 's') {
                r++;
                continue;
            }
            *w++ = *r;
        }
        *w = '\0';
    }
    if (out[0] == '\0') {
        // In ASCII, which reads the same in every code page a record takes.
        const char *kind = code < 0 ? "Error" : code > 0 ? "Warning" : "Result";
        snprintf(out, size, "%s code %d", kind, code);
    }
}

} // namespace

void wpi_init_diag_rec(wpi_diag_rec *rec)
{
    rec->code = kSuccess;
    rec->text_buf[0] = '\0';
    rec->text = rec->text_buf;
    rec->column = -1;
    rec->row = -1;
    rec->code_page = PG_UTF8;
}

void wpi_deinit_diag_rec(wpi_diag_rec *rec)
{
    if (rec->text != nullptr && rec->text != rec->text_buf) {
        di_free(&wpi_mem_mgmt, rec->text);
    }
    wpi_init_diag_rec(rec);
}

void wpi_init_diag(wpi_diag *area, uint16_t handle_kind, void *owner)
{
    area->owner = owner;
    area->handle_kind = handle_kind;
    area->capacity = 1;
    area->rec_count = 0;
    area->row_count = -99;
    area->func_code = 0;
    area->cur_func_code = 0;
    area->print_info = nullptr;
    area->explain = nullptr;
    memset(area->rowid, 0xFF, sizeof area->rowid);
    area->exec_id = -1;
    wpi_init_diag_rec(&area->first_rec);
    area->blocks = nullptr;
    area->lock = nullptr;
}

void wpi_diag_set_lock(wpi_diag *area, os_mutex2 *lock)
{
    area->lock = lock;
}

void wpi_deinit_diag(wpi_diag *area)
{
    free_block_chain(area->blocks);
    area->blocks = nullptr;
    wpi_deinit_diag_rec(&area->first_rec);
    area->capacity = 1;
    // The records are gone: a count left standing would send a later reader
    // or append to records that no longer exist.
    set_count(area, 0);
}

void wpi_diag_clear(wpi_diag *area)
{
    // Every call on a connection or an environment starts here, from any
    // number of threads. An empty area has nothing to free or reset: the lock
    // is skipped. Only the count changes on such an area (the two texts and
    // the execution id belong to statements, whose areas have no lock), and
    // an append that lands after the count was read is simply one that
    // follows this clear.
    if (area->lock != nullptr && __atomic_load_n(&area->rec_count, __ATOMIC_ACQUIRE) == 0 &&
        area->print_info == nullptr && area->explain == nullptr) {
        return;
    }
    AreaLock lock(area);
    if (area->exec_id != -1) {
        area->exec_id = -1;
    }
    if (area->print_info != nullptr) {
        di_free(&wpi_mem_mgmt, area->print_info);
        area->print_info = nullptr;
    }
    if (area->explain != nullptr) {
        di_free(&wpi_mem_mgmt, area->explain);
        area->explain = nullptr;
    }
    if (area->rec_count != 0) {
        wpi_deinit_diag(area);
        memset(area->rowid, 0xFF, sizeof area->rowid);
    }
}

int32_t wpi_inc_diag_arr(int32_t *capacity, wpi_diag_block **blocks)
{
    auto *b = static_cast<wpi_diag_block *>(diag_alloc(sizeof(wpi_diag_block)));
    if (b == nullptr) {
        return WPI_ERR_OUT_OF_MEMORY;
    }
    for (wpi_diag_rec &r : b->recs) {
        wpi_init_diag_rec(&r);
    }
    b->next = nullptr;
    wpi_diag_block **tail = blocks;
    while (*tail != nullptr) {
        tail = &(*tail)->next;
    }
    *tail = b;
    *capacity += WPI_DIAG_BLOCK_RECS;
    return kSuccess;
}

wpi_diag_rec *wpi_get_diag_nth_rec(wpi_diag *area, int32_t n)
{
    if (n < 1) {
        return nullptr;
    }
    if (n == 1) {
        return &area->first_rec;
    }
    int32_t i = n - 2;
    wpi_diag_block *b = area->blocks;
    while (b != nullptr && i >= WPI_DIAG_BLOCK_RECS) {
        b = b->next;
        i -= WPI_DIAG_BLOCK_RECS;
    }
    return b == nullptr ? nullptr : &b->recs[i];
}

void wpi_diag_add_rec(wpi_diag *area, int32_t code, int32_t column, int64_t row, const char *text,
                      int32_t language, int32_t local_code)
{
    AreaLock lock(area);
    int32_t n = area->rec_count + 1;
    wpi_diag_rec *rec = reserve_rec(area, n);
    if (rec == nullptr) {
        return;
    }
    rec->code = code;
    rec->column = column;
    rec->row = row;
    if (text != nullptr && text[0] != '\0') {
        // Given texts are stored as they come: callers convert server texts
        // themselves, into the local code page. An empty one (a server's
        // error block may carry none) takes the catalogue's text instead.
        if (!set_rec_text(rec, text, strlen(text))) {
            wpi_init_diag_rec(rec);
            return;
        }
        rec->code_page = local_code;
    } else {
        rec->code_page = wpi_diag_text_code_page(language, local_code);
        code_text(code, language, local_code, rec->text_buf, sizeof rec->text_buf);
        rec->text = rec->text_buf;
    }
    set_count(area, n);
}

void wpi_copy_diag_info(wpi_diag *source, wpi_diag *target)
{
    if (source == target || source->rec_count == 0) {
        return;
    }
    int32_t base = target->rec_count;
    int32_t count = source->rec_count;
    for (int32_t i = 1; i <= count; ++i) {
        wpi_diag_rec *to = reserve_rec(target, base + i);
        if (to == nullptr) {
            return;
        }
        const wpi_diag_rec *from = wpi_get_diag_nth_rec(source, i);
        if (from == nullptr) {
            return;
        }
        set_count(target, base + i);
        wpi_deinit_diag_rec(to);
        to->code = from->code;
        to->column = from->column;
        to->row = from->row;
        to->code_page = from->code_page;
        if (!set_rec_text(to, from->text, strlen(from->text))) {
            set_rec_text(to, kCopyOomText, strlen(kCopyOomText));
            return;
        }
    }
}

uint16_t wpi_sqlret2fcode(uint16_t kind)
{
    // Statement kinds 128 to 271 of the replies; 0 where a kind has no code.
    static const uint8_t kCodes[144] = {
        5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 21, 22, 23, 24, 81, // 128-143
        26, 27, 29, 16, 17, 18, 19, 20, 25, 68, 46, 31, 0,  2,  3,  4,  // 144-159
        1,  33, 28, 0,  69, 70, 19, 0,  0,  0,  0,  0,  0,  0,  0,  0,  // 160-175
        0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  30, 0,  32, 0,  // 176-191
        0,  0,  36, 58, 37, 1,  0,  0,  44, 43, 0,  0,  38, 39, 40, 41, // 192-207
        42, 45, 0,  0,  0,  0,  0,  47, 48, 49, 50, 51, 52, 53, 54, 55, // 208-223
        56, 57, 59, 60, 0,  0,  0,  0,  0,  61, 62, 63, 64, 65, 66, 67, // 224-239
        71, 72, 73, 0,  74, 75, 76, 77, 79, 78, 80, 85, 84, 82, 83, 86, // 240-255
        87, 88, 89, 90, 91, 0,  0,  92, 93, 94, 95, 96, 0,  0,  0,  97, // 256-271
    };
    if (kind < 128 || kind > 271) {
        return 0;
    }
    return kCodes[kind - 128];
}
