// The allocation registry: live pool allocations counted by pool, source
// file and line in a fixed set of records, looked up through two chained
// tables (by line and by pool address), with the file names kept by number.
#include "wv/imon.h"

#include <string.h>
#include <strings.h>

#include "base/dlist.h"
#include "wv/aq_print.h"
#include "wv/os_mem.h"

extern "C" {
// Written only by imon_report_flag_set, which keeps the low 8 bits of the value it is given.
WV_EXPORT uint8_t g_imon_report_flag = 0;
}

namespace
{

// Made once by imon_fmap_init and cleared by imon_fmap_destroy.
imon_fmap *g_imon_fmap = nullptr;
// Made once by imon_regsys_init; later calls hand back this same registry.
imon_regsys *g_imon_regsys = nullptr;
// Raised at every (re)initialisation of the registry; the pools keep it in
// each block they register, so that releases of an older generation are
// told apart.
int32_t g_imon_generation = 0;

int32_t load(const int32_t *w)
{
    // The switch word belongs to the caller of imon_regsys_init and can change at any time, so
    // each read goes through this acquire load.
    return __atomic_load_n(w, __ATOMIC_ACQUIRE);
}

bool switched_on(const imon_regsys *r)
{
    return load(r->sw) != 0;
}

uint32_t pool_key(const void *pool)
{
    // Only the low 32 bits of the address pick the bucket; pools that share them share a chain,
    // and the lookups tell them apart by comparing the full pointer.
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pool));
}

hash_cell &line_bucket(imon_regsys *r, uint16_t line)
{
    // Records are bucketed by line number alone, so one chain mixes files and pools, and the
    // lookup has to compare line, file number and pool.
    return r->by_line->arr[wv_hash_bucket(line, r->by_line->size)];
}

hash_cell &pool_bucket(imon_regsys *r, const void *pool)
{
    return r->by_pool->arr[wv_hash_bucket(pool_key(pool), r->by_pool->size)];
}

// The two chains of a record, with head and links named once.
template <imon_rec *imon_rec::*Next, imon_rec *imon_rec::*Prev> struct Chain {
    // New records go in at the head of the chain.
    static void push(hash_cell &b, imon_rec *rec)
    {
        auto *head = static_cast<imon_rec *>(b.head);
        rec->*Next = head;
        rec->*Prev = nullptr;
        if (head != nullptr)
            head->*Prev = rec;
        b.head = rec;
    }

    static void unlink(hash_cell &b, imon_rec *rec)
    {
        // A record with no previous link is the head, so the bucket head moves to its successor.
        if (rec->*Prev != nullptr)
            rec->*Prev->*Next = rec->*Next;
        else
            b.head = rec->*Next;
        if (rec->*Next != nullptr)
            rec->*Next->*Prev = rec->*Prev;
        // Links are cleared so that a record on the free list points at nothing.
        rec->*Next = nullptr;
        rec->*Prev = nullptr;
    }
};

using LineChain = Chain<&imon_rec::line_next, &imon_rec::line_prev>;
using PoolChain = Chain<&imon_rec::pool_next, &imon_rec::pool_prev>;

// Freed records join the tail and free_take removes from the head, so records are reused in the
// order they were freed.
void free_append(imon_regsys *r, imon_rec *rec)
{
    wv::dlist::append<&imon_regsys::free_head, &imon_regsys::free_tail, &imon_regsys::free_len,
                      &imon_rec::free_prev, &imon_rec::free_next>(r, rec);
}

imon_rec *free_take(imon_regsys *r)
{
    imon_rec *rec = r->free_head;
    if (rec != nullptr)
        wv::dlist::unlink<&imon_regsys::free_head, &imon_regsys::free_tail, &imon_regsys::free_len,
                          &imon_rec::free_prev, &imon_rec::free_next>(r, rec);
    return rec;
}

// Ends a process-wide record made with its mutex from os_malloc.
template <typename T> void destroy_global(T *&global)
{
    // The global is cleared before its block is freed; the mutex is not taken here.
    T *g = global;
    if (g == nullptr)
        return;
    global = nullptr;
    os_mutex2_free(&g->mutex);
    os_free(g);
}

// Takes a record out of both chains and back to the free list.
void retire(imon_regsys *r, imon_rec *rec)
{
    // The buckets are found from line and pool, so both must still be set when the record is
    // unlinked; only the counts are cleared.
    LineChain::unlink(line_bucket(r, rec->line), rec);
    PoolChain::unlink(pool_bucket(r, rec->pool), rec);
    rec->refnum = 0;
    rec->bytes = 0;
    rec->blk_bytes = 0;
    free_append(r, rec);
}

uint64_t regsys_bytes(uint16_t n, uint64_t *line_space, uint64_t *pool_space)
{
    *line_space = hash_space_calc(n, nullptr);
    *pool_space = hash_space_calc(IMON_POOL_ENTRIES, nullptr);
    // Layout of the block: the header of IMON_REGSYS_HEAD bytes, n records, then the line table
    // and the pool table. Example: n = 100 puts the line table 100 * sizeof(imon_rec) bytes past
    // the header.
    return IMON_REGSYS_HEAD + uint64_t{n} * sizeof(imon_rec) + *line_space + *pool_space;
}

// Empties the registry: records, buckets and counts cleared (the switch
// pointer kept), every record on the free list, a new generation.
void regsys_setup(imon_regsys *r)
{
    // regsys_bytes is called only for the two table spaces; its total is not needed here.
    uint16_t n = r->reg_max_num;
    uint64_t line_space = 0, pool_space = 0;
    regsys_bytes(n, &line_space, &pool_space);
    auto *recs = reinterpret_cast<imon_rec *>(reinterpret_cast<uint8_t *>(r) + IMON_REGSYS_HEAD);
    uint8_t *tables = reinterpret_cast<uint8_t *>(recs + n);
    // Clearing the records also drops every chain and free-list link they held.
    memset(recs, 0, n * sizeof(imon_rec));
    r->off = 0;
    r->recs = recs;
    r->free_len = 0;
    r->free_head = nullptr;
    r->free_tail = nullptr;
    // All n records go onto the free list in index order.
    for (uint16_t i = 0; i < n; ++i)
        free_append(r, &recs[i]);
    // Both tables are rebuilt in place over the space after the records, which drops any chains
    // left from before.
    r->by_line = hash_create_ex(n, tables);
    r->by_pool = hash_create_ex(IMON_POOL_ENTRIES, tables + line_space);
    // Releases that carry an earlier generation are ignored by imon_unreg_it from now on.
    ++g_imon_generation;
}

const char *fname_of(uint16_t fno)
{
    imon_fmap *m = g_imon_fmap;
    // With no map, or a number beyond those handed out, the name prints as unknown.
    if (m == nullptr || fno >= m->n_fname)
        return IMON_FNAME_UNKNOWN;
    return m->items[fno].fname;
}

} // namespace

extern "C" {

/* ---- File-name map ------------------------------------------------------------ */

int32_t imon_fmap_init(uint16_t n)
{
    // A second call keeps the existing map and ignores n.
    if (g_imon_fmap != nullptr)
        return 0;
    uint32_t size = 0;
    uint64_t space = hash_space_calc(n, &size);
    // One block holds the header, the table space and then n items.
    uint64_t bytes = sizeof(imon_fmap) + space + uint64_t{n} * sizeof(imon_fitem);
    auto *m = static_cast<imon_fmap *>(os_malloc(bytes));
    if (m == nullptr)
        return -1;
    memset(m, 0, sizeof *m);
    os_mutex2_create(&m->mutex);
    m->n_max_fname = n;
    // The table is placed straight after the header, and the items after the table.
    m->table = hash_create_ex(n, m + 1);
    m->items = reinterpret_cast<imon_fitem *>(reinterpret_cast<uint8_t *>(m + 1) + space);
    g_imon_fmap = m;
    return 0;
}

void imon_fmap_destroy(void)
{
    destroy_global(g_imon_fmap);
}

imon_fmap *imon_fmap_get(void)
{
    return g_imon_fmap;
}

uint16_t imon_fmap_search_and_insert_if_necessary(imon_fmap *fmap, const char *name)
{
    if (fmap == nullptr || name == nullptr)
        return IMON_FNO_UNKNOWN;
    // The bucket comes from the fold of the name before the lock is taken; only the chain walk and
    // the insert run under the mutex.
    hash_cell &b = fmap->table->arr[wv_hash_bucket(wv_hash_get_fold(name), fmap->table->size)];
    uint16_t fno = IMON_FNO_UNKNOWN;
    os_mutex2_enter(&fmap->mutex);
    for (auto *it = static_cast<imon_fitem *>(b.head); it != nullptr; it = it->next) {
        // Names are compared without regard to case, so two spellings that differ only in case get
        // the same number.
        if (strcasecmp(it->fname, name) == 0) {
            fno = it->fno;
            break;
        }
    }
    // A full map counts further names under one number rather than writing
    // beyond its items.
    if (fno == IMON_FNO_UNKNOWN && fmap->n_fname < fmap->n_max_fname &&
        fmap->n_fname < IMON_FNO_UNKNOWN) {
        // The next free index becomes the number; the bound on IMON_FNO_UNKNOWN keeps that value
        // from ever being handed out as a real number.
        fno = fmap->n_fname;
        imon_fitem *it = &fmap->items[fno];
        // The pointer is stored as given, not copied, so the caller's string has to outlive the
        // map.
        it->fname = name;
        it->fno = fno;
        it->next = static_cast<imon_fitem *>(b.head);
        b.head = it;
        fmap->n_fname = static_cast<uint16_t>(fno + 1);
    }
    os_mutex2_exit(&fmap->mutex);
    return fno;
}

void imon_fmap_print(void)
{
    imon_fmap *m = g_imon_fmap;
    aq_printf_inner("===================== imon_fmap_info =======================\n");
    aq_printf_inner("g_imon_fmap = 0x%llx\n",
                    static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(m)));
    if (m == nullptr)
        return;
    os_mutex2_enter(&m->mutex);
    aq_printf_inner("n_fname         = %d\n", m->n_fname);
    aq_printf_inner("n_max_fname     = %d\n", m->n_max_fname);
    for (uint16_t i = 0; i < m->n_fname; ++i)
        aq_printf_inner("%d: (fno = %d, fname = %s)\n", i, m->items[i].fno, m->items[i].fname);
    os_mutex2_exit(&m->mutex);
}

/* ---- Registry ------------------------------------------------------------------- */

imon_regsys *imon_regsys_init(void *, int32_t *sw, uint16_t n)
{
    // When a registry already exists it is returned as it is, whatever sw and n are.
    if (g_imon_regsys != nullptr)
        return g_imon_regsys;
    if (sw == nullptr)
        return nullptr;
    uint64_t line_space = 0, pool_space = 0;
    auto *r = static_cast<imon_regsys *>(os_malloc(regsys_bytes(n, &line_space, &pool_space)));
    if (r == nullptr)
        return nullptr;
    // Only the header is cleared here; regsys_setup clears the records and builds both tables.
    memset(r, 0, sizeof *r);
    os_mutex2_create(&r->mutex);
    r->reg_max_num = n;
    r->sw = sw;
    regsys_setup(r);
    g_imon_regsys = r;
    return r;
}

void imon_regsys_destroy(void)
{
    destroy_global(g_imon_regsys);
}

void *imon_regsys_get(sess_ctx *, void *)
{
    return g_imon_regsys;
}

void imon_regsys_enter(imon_regsys *regsys)
{
    if (regsys != nullptr)
        os_mutex2_enter(&regsys->mutex);
}

void imon_regsys_leave(imon_regsys *regsys)
{
    if (regsys != nullptr)
        os_mutex2_exit(&regsys->mutex);
}

void *imon_reg_it(void *regsys, mem2_pool *pool, const char *file, uint16_t line, void *,
                  uint64_t len, uint64_t size, int32_t mark)
{
    auto *r = static_cast<imon_regsys *>(regsys);
    // When off is 1, nothing is registered.
    if (r == nullptr || r->off == 1)
        return nullptr;
    // seen holds the last switch value acted on. On a change the value is read again under the
    // mutex: if the switch is now 0 the registry is emptied into a new generation and nothing is
    // counted; any other value is just recorded.
    if (load(r->sw) != __atomic_load_n(&r->seen, __ATOMIC_RELAXED)) {
        os_mutex2_enter(&r->mutex);
        int32_t now = load(r->sw);
        if (now == 0) {
            regsys_setup(r);
            __atomic_store_n(&r->seen, 0, __ATOMIC_RELAXED);
            os_mutex2_exit(&r->mutex);
            return nullptr;
        }
        __atomic_store_n(&r->seen, now, __ATOMIC_RELAXED);
        os_mutex2_exit(&r->mutex);
    }
    // Unlocked early exit; the switch is checked again under the mutex before any record is
    // touched.
    if (!switched_on(r))
        return nullptr;

    imon_rec *found = nullptr;
    os_mutex2_enter(&r->mutex);
    if (switched_on(r)) {
        // The map takes its own mutex inside this one, so the lock order is registry first, then
        // map.
        uint16_t fno = imon_fmap_search_and_insert_if_necessary(g_imon_fmap, file);
        hash_cell &b = line_bucket(r, line);
        for (auto *rec = static_cast<imon_rec *>(b.head); rec != nullptr; rec = rec->line_next) {
            if (rec->line == line && rec->fno == fno && rec->pool == pool) {
                found = rec;
                break;
            }
        }
        // A matching record adds this allocation to its bytes and raises its count by one.
        if (found != nullptr) {
            found->bytes += static_cast<int64_t>(len);
            found->blk_bytes += static_cast<int64_t>(size);
            ++found->refnum;
        } else if ((found = free_take(r)) != nullptr) {
            found->pool = pool;
            found->fno = fno;
            found->line = line;
            found->line2 = line;
            found->bytes = static_cast<int64_t>(len);
            found->blk_bytes = static_cast<int64_t>(size);
            found->refnum = 1;
            found->mark = mark;
            // The caller keeps this generation and passes it back to imon_unreg_it along with the
            // record.
            found->generation = g_imon_generation;
            LineChain::push(b, found);
            PoolChain::push(pool_bucket(r, pool), found);
        }
    }
    os_mutex2_exit(&r->mutex);
    return found;
}

int32_t imon_unreg_it(void *regsys, void *vrec, uint64_t len, uint64_t size, int32_t generation)
{
    auto *r = static_cast<imon_regsys *>(regsys);
    auto *rec = static_cast<imon_rec *>(vrec);
    // While the switch is off, releases are not counted; registration empties the registry once it
    // sees the switch turned off.
    if (r == nullptr || rec == nullptr || !switched_on(r))
        return 0;
    os_mutex2_enter(&r->mutex);
    // A record of another generation was emptied since; one without live
    // allocations is on the free list and must not be counted below zero.
    if (switched_on(r) && rec->generation == generation && rec->refnum > 0) {
        rec->bytes -= static_cast<int64_t>(len);
        rec->blk_bytes -= static_cast<int64_t>(size);
        // The last live allocation of a record sends the record back to the free list.
        if (--rec->refnum == 0)
            retire(r, rec);
    }
    os_mutex2_exit(&r->mutex);
    return 0;
}

int32_t imon_unreg_mem_pool(void *regsys, mem2_pool *pool)
{
    auto *r = static_cast<imon_regsys *>(regsys);
    if (pool == nullptr || r == nullptr || !switched_on(r))
        return 0;
    os_mutex2_enter(&r->mutex);
    // Only the bucket of this pool is walked; records of other pools in the same chain are
    // skipped.
    hash_cell &b = pool_bucket(r, pool);
    auto *rec = static_cast<imon_rec *>(b.head);
    while (rec != nullptr) {
        // The successor is saved first because retire clears the record's links.
        imon_rec *next = rec->pool_next;
        if (rec->pool == pool)
            retire(r, rec);
        rec = next;
    }
    os_mutex2_exit(&r->mutex);
    return 0;
}

void imon_regsys_print(imon_regsys *regsys)
{
    aq_printf_inner("imon_regsys_info ==>\n");
    aq_printf_inner("imon_regsys = 0x%llx\n",
                    static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(regsys)));
    if (regsys == nullptr)
        return;
    os_mutex2_enter(&regsys->mutex);
    aq_printf_inner("reg_max_num = %d\n", regsys->reg_max_num);
    aq_printf_inner("free_len    = %d\n", regsys->free_len);
    for (uint16_t i = 0; i < regsys->reg_max_num; ++i) {
        const imon_rec *rec = &regsys->recs[i];
        // Records with no live allocations are skipped; the bytes column prints blk_bytes.
        if (rec->refnum <= 0)
            continue;
        aq_printf_inner("(refnum, fname, lineno, bytes, pool) = (%d, %s, %d, %lld, %s)\n",
                        rec->refnum, fname_of(rec->fno), rec->line,
                        static_cast<long long>(rec->blk_bytes),
                        mem2_pool_get_name(static_cast<mem2_pool *>(rec->pool)));
    }
    os_mutex2_exit(&regsys->mutex);
}

void imon_report_flag_set(uint32_t flag)
{
    // Only the low 8 bits of flag are kept.
    __atomic_store_n(&g_imon_report_flag, static_cast<uint8_t>(flag), __ATOMIC_RELAXED);
}

int32_t imon_leak_check_low(void)
{
    // Taking and releasing the mutex waits for any current holder; the result is 1 in every case.
    imon_regsys_enter(g_imon_regsys);
    imon_regsys_leave(g_imon_regsys);
    return 1;
}

int32_t imon_leak_check(void)
{
    return imon_leak_check_low();
}

} // extern "C"
