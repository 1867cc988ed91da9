// Helpers of the control-file tests: fixed times, a small control file built
// through the add operations, deep comparison of two ctl_info records, and a
// fixture with its own directory and parameters.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "cfg_dll/ctl/ctl_internal.h"
#include "wv_test.h"
#include "wv/ctl.h"
#include "wv/ini.h"
#include "wv/ini_idx.h"
#include "wv/wvdt.h"

namespace ctltest
{

// A time that survives the file's 12-byte form unchanged.
inline wvtime at(int day, int second = 0, int usec = 0)
{
    // Builds the 12-byte on-disk form first and then decodes it, so the value is exactly what a
    // file round trip yields.
    uint8_t raw[12];
    wvtime_org_construct(raw, 2024, 5, day, 7, 8, second, usec, 0);
    wvtime t;
    // Zeroing first gives padding bytes a fixed value, which same_time's memcmp relies on.
    memset(&t, 0, sizeof t);
    wvtime_from_org_fmt(raw, &t);
    return t;
}

inline std::vector<uint8_t> time_bytes(const wvtime &t)
{
    // Encodes a time into the 12-byte file form for byte-level checks.
    std::vector<uint8_t> b(12);
    wvtime_to_org_fmt(&t, b.data());
    return b;
}

// One tablespace (0, "SYSTEM") with one data file, valid versions.
inline ctl_info *small_info()
{
    // The caller owns the result and frees it with InfoPtr or a destroy call. next_ts_id 5 leaves
    // room above tablespace 0.
    ctl_info *info = ctl_info_create();
    strcpy(info->name, "DB1");
    info->global_version = 0x01020304;
    info->db_version = 0x7000;
    info->next_ts_id = 5;
    const wvtime t1 = at(1), t2 = at(2);
    ctl_add_table_space_low(info, 0, 0, 0, 1, "SYSTEM", "", "", nullptr, 0, &t1, &t2, 0);
    ctl_add_file_low(info, 0, 0, 0, "/d/SYSTEM.DBF", nullptr, 1, 2, 3, &t1, &t2, 1);
    return info;
}

inline bool same_time(const wvtime &a, const wvtime &b)
{
    // Compares raw bytes, so both values must come from zeroed storage such as at() gives.
    return memcmp(&a, &b, sizeof a) == 0;
}

// Every stored field of two records; the message names the first difference.
inline ::testing::AssertionResult same_info(const ctl_info *a, const ctl_info *b)
{
// Both macros return from same_info at the first mismatch, so the message names only that field.
#define CTL_EQ(x, y, what)                                                                         \
    if (!((x) == (y)))                                                                             \
        return ::testing::AssertionFailure() << what;
#define CTL_STR(x, y, what)                                                                        \
    if (strcmp((x), (y)) != 0)                                                                     \
        return ::testing::AssertionFailure() << what << ": '" << (x) << "' vs '" << (y) << "'";
    CTL_STR(a->name, b->name, "name");
    CTL_EQ(a->svr_mode, b->svr_mode, "svr_mode");
    CTL_EQ(a->oguid, b->oguid, "oguid");
    CTL_EQ(a->global_version, b->global_version, "global_version");
    CTL_EQ(a->sysinfo_value, b->sysinfo_value, "sysinfo_value");
    CTL_EQ(a->rpkg_upgrade_stage, b->rpkg_upgrade_stage, "rpkg");
    CTL_EQ(a->db_version, b->db_version, "db_version");
    CTL_EQ(a->pseg_version, b->pseg_version, "pseg");
    CTL_EQ(a->sguid, b->sguid, "sguid");
    CTL_EQ(a->next_ts_id, b->next_ts_id, "next_ts_id");
    CTL_EQ(a->next_hts_id, b->next_hts_id, "next_hts_id");
    CTL_EQ(a->hts_count, b->hts_count, "hts_count");
    CTL_EQ(a->ts_count, b->ts_count, "ts_count");
    CTL_EQ(a->hpc_node, b->hpc_node, "hpc_node");
    CTL_EQ(a->startup_count, b->startup_count, "startup_count");
    CTL_EQ(same_time(a->last_startup_time, b->last_startup_time), true, "last_startup_time");
    // The lists are walked in step. The length checks after each loop catch one list running out
    // before the other.
    const ctl_ts *s = a->ts_head, *t = b->ts_head;
    for (; s != nullptr && t != nullptr; s = s->next, t = t->next) {
        CTL_EQ(s->id, t->id, "ts id");
        CTL_EQ(s->state, t->state, "ts state");
        CTL_STR(s->name, t->name, "ts name");
        CTL_STR(s->aux_name, t->aux_name, "aux name");
        CTL_STR(s->ext_name, t->ext_name, "ext name");
        CTL_EQ(s->ext_len, t->ext_len, "ext_len");
        // Runs only after ext_len matched, so both buffers are read over the same length.
        CTL_EQ(memcmp(s->ext_data, t->ext_data, s->ext_len), 0, "ext data");
        CTL_EQ(s->node_key, t->node_key, "node key");
        CTL_EQ(same_time(s->crt_time, t->crt_time) && same_time(s->mod_time, t->mod_time), true,
               "ts times");
        CTL_EQ(s->attr_a, t->attr_a, "attr_a");
        CTL_EQ(s->attr_b, t->attr_b, "attr_b");
        CTL_EQ(s->huge_size_flag, t->huge_size_flag, "huge flag");
        CTL_EQ(s->attr_c, t->attr_c, "attr_c");
        CTL_EQ(s->attr_d, t->attr_d, "attr_d");
        CTL_EQ(s->file_count, t->file_count, "file count");
        CTL_EQ(s->huge_path_count, t->huge_path_count, "huge path count");
        const ctl_fil *f = s->file_head, *g = t->file_head;
        for (; f != nullptr && g != nullptr; f = f->next, g = g->next) {
            CTL_EQ(f->id, g->id, "file id");
            CTL_STR(f->path, g->path, "file path");
            CTL_STR(f->mirror_path, g->mirror_path, "mirror");
            CTL_EQ(f->fil_attr_a, g->fil_attr_a, "fil_attr_a");
            CTL_EQ(f->fil_attr_b, g->fil_attr_b, "fil_attr_b");
            CTL_EQ(f->fil_attr_c, g->fil_attr_c, "fil_attr_c");
            CTL_EQ(f->fil_attr_d, g->fil_attr_d, "fil_attr_d");
            CTL_EQ(f->fil_flag, g->fil_flag, "fil_flag");
            CTL_EQ(same_time(f->crt_time, g->crt_time) && same_time(f->mod_time, g->mod_time), true,
                   "file times");
        }
        CTL_EQ(f == nullptr && g == nullptr, true, "file list length");
        const ctl_huge_path *h = s->huge_path_head, *k = t->huge_path_head;
        for (; h != nullptr && k != nullptr; h = h->next, k = k->next) {
            CTL_STR(h->path, k->path, "huge path");
            CTL_EQ(same_time(h->crt_time, k->crt_time) && same_time(h->mod_time, k->mod_time), true,
                   "huge path times");
        }
        CTL_EQ(h == nullptr && k == nullptr, true, "huge path list length");
    }
    CTL_EQ(s == nullptr && t == nullptr, true, "ts list length");
    const ctl_hts *x = a->hts_head, *y = b->hts_head;
    for (; x != nullptr && y != nullptr; x = x->next, y = y->next) {
        CTL_EQ(x->id, y->id, "hts id");
        CTL_STR(x->name, y->name, "hts name");
        CTL_EQ(x->path_count, y->path_count, "hts path count");
        // Runs only after path_count matched, so both path arrays have that many entries.
        for (uint32_t i = 0; i < x->path_count; i++)
            CTL_STR(x->paths[i], y->paths[i], "hts path");
        CTL_EQ(x->hts_flag, y->hts_flag, "hts flag");
        CTL_EQ(x->wfs_value_a, y->wfs_value_a, "wfs a");
        CTL_EQ(x->wfs_value_b, y->wfs_value_b, "wfs b");
        CTL_EQ(same_time(x->crt_time, y->crt_time) && same_time(x->mod_time, y->mod_time), true,
               "hts times");
    }
    CTL_EQ(x == nullptr && y == nullptr, true, "hts list length");
#undef CTL_EQ
#undef CTL_STR
    return ::testing::AssertionSuccess();
}

struct InfoDel {
    // Deletes with the low-level destroy call, the same one used to free records built without the
    // registry.
    void operator()(ctl_info *i) const { ctl_info_destory_low(i); }
};
using InfoPtr = std::unique_ptr<ctl_info, InfoDel>;

inline std::vector<uint8_t> image_of(const ctl_info *info)
{
    uint8_t *img = nullptr;
    uint32_t len = 0;
    // A failed build is recorded as a non-fatal expectation; the image is copied into the vector
    // and the library buffer is freed.
    EXPECT_EQ(ctl_image_build(info, &img, &len), 0);
    std::vector<uint8_t> v(img, img + len);
    ctl_mem_free(img);
    return v;
}

inline int32_t parse(const std::vector<uint8_t> &img, InfoPtr *out)
{
    ctl_info *p = nullptr;
    // A fixed "now" (day 28) and source name "t" make parsing results repeatable. The pointer is
    // handed to out even when parsing fails.
    const wvtime now = at(28);
    int32_t r = ctl_image_parse(img.data(), static_cast<uint32_t>(img.size()), "t", 1, &now, &p);
    out->reset(p);
    return r;
}

inline void fix_check_byte(std::vector<uint8_t> &img)
{
    // The first four bytes give the body length, little-endian. It is clamped to what the image
    // holds after the header. The low byte of the body's checksum is stored at offset 134.
    uint32_t body = img[0] | img[1] << 8 | img[2] << 16 | uint32_t(img[3]) << 24;
    if (body > img.size() - CTL_HEADER_LEN)
        body = static_cast<uint32_t>(img.size() - CTL_HEADER_LEN);
    img[134] = static_cast<uint8_t>(ctl_calc_chksum(0, img.data() + CTL_HEADER_LEN, body));
}

// Control-file registries, parameters and a directory of its own per test.
class CtlFiles : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // A no-op sleep hook keeps retry waits out of the tests. Both registries start empty.
        wv::ctl::g_sleep = [](uint32_t) {};
        ctl_sys_init();
        temp_ctl_sys_init();
        // Two backups are kept and sequence number 0 is set. The backup path names dir_/bak, which
        // a flush creates.
        set_num(WVINI_IDX_CTL_BAK_NUM, 2);
        set_num(WVINI_IDX_TS_MAX_ID, 100);
        set_num(WVINI_IDX_WSC_NODE, 0);
        set_num(WVINI_IDX_WSC_SEQNO, 0);
        bak_ = dir_.file("bak");
        ini_set_str_value(WVINI_IDX_CTL_BAK_PATH, bak_.c_str());
    }
    void TearDown() override
    {
        ctl_sys_destory();
        temp_ctl_sys_destory();
        // Clears the backup path so the setting does not outlive this test's directory.
        ini_set_str_value(WVINI_IDX_CTL_BAK_PATH, "");
    }
    static void set_num(uint32_t index, uint32_t v)
    {
        ini_set_ini_info_value(ini_global_ini_info_get(), index, v);
    }
    std::string write_ctl(const std::string &name, const ctl_info *info)
    {
        // Writes the image without registering it.
        std::string path = dir_.file(name);
        std::vector<uint8_t> img = image_of(info);
        wvtest::write_file(path, std::string(img.begin(), img.end()));
        return path;
    }

    // A directory of its own for each test; bak_ is its "bak" subdirectory.
    wvtest::TempDir dir_;
    std::string bak_;
};

} // namespace ctltest
