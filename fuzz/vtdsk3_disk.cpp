// Fuzz target of the version-3 voting disk's readers: the test of a
// candidate copy's headers and path table, the per-sector choice of version,
// and the typed block decoders over three copies in a scratch folder in the
// memory file system (/dev/shm).
// Input byte 0 picks the part; the rest is its data:
//   0: a candidate disk: copy header (512), group header (512), path table;
//   1: version choice: copy count, then per copy a result byte and a sector;
//   2: the voting header and an endpoint block, the same on three copies
//      with per-copy version bytes, each sector sealed unless byte 1 says not.
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/codec.h"
#include "fuzz_check.h"
#include "fuzz_file.h"
#include "vtdsk3_dll/vtd3_engine.h"
#include "wcr_dll/wcr_layout.h"
#include "wv/vtdsk3.h"

namespace
{

void no_sleep(uint32_t) {}
uint32_t g_tick;
uint32_t tick()
{
    return __atomic_add_fetch(&g_tick, 1, __ATOMIC_RELAXED);
}

constexpr uint64_t kBase = 0x10000;

struct Place {
    std::string dir;
    std::vector<std::string> copies;
    Place()
    {
        wv::wcr::set_clock(no_sleep, tick);
        dir = fuzz::scratch_dir("vtd3", fuzz::memory_root());
        for (int i = 0; i < 3; i++) {
            copies.push_back(dir + "/c" + std::to_string(i));
            int fd = open(copies.back().c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
            FUZZ_CHECK(fd >= 0 && ftruncate(fd, 2 << 20) == 0, "cannot make a copy");
            close(fd);
        }
        vtd3_sys *s = vtd3_sys_get();
        for (int i = 0; i < 5; i++)
            vtd3_io_obj_init(&s->slots[i]);
        for (int i = 0; i < 3; i++)
            vtd3_io_obj_info_set(&s->slots[i], 0, static_cast<int16_t>(i),
                                 os_file_open_real(copies[i].c_str(), 0, 0, __FILE__, __LINE__), -1,
                                 VTD3_WCRV_OK, copies[i].c_str(), kBase);
        s->n_copy = 3;
        s->version = 0x3001;
        wv::vtd3::engine_start(1000, 1);
    }
    ~Place() { wv::vtd3::engine_stop(); }
};

Place &place()
{
    static Place p;
    return p;
}

void put(const std::string &path, uint64_t off, const uint8_t *p, size_t n)
{
    int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
    FUZZ_CHECK(fd >= 0, "open %s", path.c_str());
    FUZZ_CHECK(pwrite(fd, p, n, static_cast<off_t>(off)) == static_cast<ssize_t>(n), "pwrite");
    close(fd);
}

void candidate(const uint8_t *data, size_t size)
{
    Place &pl = place();
    std::string path = pl.dir + "/cand";
    unlink(path.c_str());
    std::vector<uint8_t> head(512), group(512 + 512 + 2560);
    size_t n = size < 512 ? size : 512;
    memcpy(head.data(), data, n);
    size_t m = size - n < group.size() ? size - n : group.size();
    memcpy(group.data(), data + n, m);
    // Headers sealed so that the checks behind the checksums are reached,
    // and the input's path slot for its copy index made this path at times.
    wv::store_le<uint32_t>(head.data() + 252, wv::wcr::storage_checksum(head.data(), 252));
    wv::store_le<uint32_t>(group.data() + 508, wv::wcr::storage_checksum(group.data(), 508));
    uint16_t idx = wv::load_le16(head.data() + 2);
    if (idx < 5 && (head[4] & 1) != 0)
        memcpy(group.data() + 1024 + 512 * idx, path.c_str(), path.size() + 1);
    put(path, 0, head.data(), head.size());
    put(path, 0x100000, group.data(), group.size());
    vtd3_sys *s = vtd3_sys_get();
    // The candidate works on the slots of an opening, never the live ones.
    vtd3_io_obj saved[5];
    uint16_t saved_n = s->n_copy;
    for (int i = 0; i < 5; i++)
        vtd3_io_obj_copy(&s->slots[i], &saved[i]);
    for (int i = 0; i < 5; i++)
        vtd3_io_obj_init(&s->slots[i]);
    uint32_t id = size > 5 ? data[5] & 3u : 0u, ver = 0;
    int32_t rc = vtd3_sys_load_disk(path.c_str(), &id, &ver);
    static const int32_t ok[] = {0,      100,    -4546,  -4601,  -13217, -13218,
                                 -11009, -11007, -11089, -11090, -503};
    bool known = false;
    for (int32_t k : ok)
        known = known || rc == k;
    FUZZ_CHECK(known, "load gave %d", rc);
    if (rc == 0) {
        FUZZ_CHECK(idx < 5 && s->slots[idx].handle != -1 && s->slots[idx].state == VTD3_WCRV_OK,
                   "taken copy without its slot");
        FUZZ_CHECK(strcmp(s->slots[idx].path, path.c_str()) == 0, "slot path");
    }
    for (int i = 0; i < 5; i++) {
        FUZZ_CHECK(strnlen(s->slots[i].path, 257) <= 256, "unterminated slot path");
        vtd3_io_obj_deinit(&s->slots[i]);
        vtd3_io_obj_copy(&saved[i], &s->slots[i]);
    }
    s->n_copy = saved_n;
}

void choice(const uint8_t *data, size_t size)
{
    if (size < 1)
        return;
    uint16_t n = static_cast<uint16_t>(data[0] % 5 + 1);
    std::vector<vtd3_io_tsk *> tasks;
    int32_t results[5] = {};
    size_t at = 1;
    for (uint16_t i = 0; i < n; i++) {
        vtd3_io_tsk *t = vtd3_io_tsk_create();
        memset(t->buf, 0, 512);
        results[i] = at < size ? data[at] & 1 : 0;
        at++;
        size_t k = size > at ? (size - at < 512 ? size - at : 512) : 0;
        memcpy(t->buf, data + at, k);
        at += k;
        tasks.push_back(t);
    }
    int32_t most = vtd3_pll_read_get_most_ver_idx(n, tasks.data(), 0, results);
    int32_t max = vtd3_pll_read_get_max_ver_idx(n, tasks.data(), 0, results);
    auto ver = [&](int i) { return wv::load_le64(tasks[i]->buf); };
    uint64_t newest = 0;
    int first_newest = -1;
    for (int i = 0; i < n; i++) {
        if (results[i] != 1)
            continue;
        if (first_newest < 0 || ver(i) > newest) {
            newest = ver(i);
            first_newest = i;
        }
    }
    FUZZ_CHECK(max == first_newest, "newest %d, expected %d", max, first_newest);
    if (most >= 0) {
        FUZZ_CHECK(results[most] == 1, "chose a failed copy");
        int holders = 0;
        for (int i = 0; i < n; i++)
            holders += results[i] == 1 && ver(i) == ver(most);
        // The choice holds a majority of the configured copies, or is the
        // newest where the sector's kind allows that.
        FUZZ_CHECK(holders > n / 2 || most == first_newest, "minority choice");
    } else {
        for (int i = 0; i < n; i++) {
            int holders = 0;
            for (int j = 0; j < n; j++)
                holders += results[i] == 1 && results[j] == 1 && ver(j) == ver(i);
            FUZZ_CHECK(holders <= n / 2, "a majority version was not chosen");
        }
    }
    for (vtd3_io_tsk *t : tasks) {
        os_event2_free(&t->done);
        delete t;
    }
}

void blocks(const uint8_t *data, size_t size)
{
    Place &pl = place();
    bool seal = size < 2 || (data[1] & 1) == 0;
    std::vector<uint8_t> hdr(4096), blk(4096);
    size_t at = size > 2 ? 2 : size;
    for (std::vector<uint8_t> *v : {&hdr, &blk}) {
        size_t n = size - at < v->size() ? size - at : v->size();
        memcpy(v->data(), data + at, n);
        at += n;
    }
    hdr[25] = static_cast<uint8_t>(hdr[25] % 5);
    hdr[26] = 0;
    for (int c = 0; c < 3; c++) {
        for (std::vector<uint8_t> *v : {&hdr, &blk}) {
            for (size_t s = 0; s < v->size(); s += 512) {
                // Copy c's version of each sector differs in its low byte by
                // what the input says, so that copies disagree at times.
                uint8_t *p = v->data() + s;
                p[0] = static_cast<uint8_t>(p[0] + (p[1] & 3) * c);
                if (seal)
                    wv::store_le<uint32_t>(p + 508, wv::wcr::storage_checksum(p, 508));
            }
        }
        put(pl.copies[c], kBase, hdr.data(), hdr.size());
        put(pl.copies[c], kBase + 4096 + 4096 + 4096, blk.data(), blk.size());
    }
    vtd3_sys *s = vtd3_sys_get();
    s->n_group_cache = -1;
    // Failed copies are put back in service for the next input.
    os_mutex2_enter(&s->copies_lock);
    for (int i = 0; i < 3; i++)
        s->slots[i].state = VTD3_WCRV_OK;
    os_mutex2_exit(&s->copies_lock);
    int32_t rc = vtd3_hdr_check_checksum();
    FUZZ_CHECK(rc == 0 || rc == -13217 || rc == -14000 || rc == -14008, "header %d", rc);
    uint16_t n = 0;
    if (vtd3_n_group_get(&n) == 0)
        FUZZ_CHECK(n >= 1 && n <= 3, "group count %u", n);
    vtd_blk_info b;
    rc = vtd3_blk_info_get(0, 0, &b);
    FUZZ_CHECK(rc == 0 || rc == -14000 || rc == -14008, "block %d", rc);
    if (rc == 0) {
        FUZZ_CHECK(b.name[128] == '\0' && b.path[256] == '\0', "unterminated text");
        for (uint8_t f : b.link_lost)
            FUZZ_CHECK(f <= 1, "link-lost flag %u", f);
    }
    char text[257];
    rc = vtd3_blk_req_cmd_read(0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, text);
    if (rc >= 0)
        FUZZ_CHECK(strnlen(text, 257) <= 256, "unterminated command text");
    uint64_t ts = 0;
    (void)vtd3_blk_timestamp_read(0, 0, &ts, data[0] & 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    switch (data[0] % 3) {
    case 0:
        candidate(data + 1, size - 1);
        break;
    case 1:
        choice(data + 1, size - 1);
        break;
    default:
        blocks(data, size);
        break;
    }
    return 0;
}
