// The system-information read of the start-up: the page size of the system
// data file, the choice between the file and its mirror, the one-time
// rewrites of the system information page (format upgrade, security block),
// and the values the page fixes for the parameters. Also the single reads of
// the page that members of a cluster make and the readers of the stored
// server-key material.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "base/codec.h"
#include "cfg_dll/ini/ini_ext.h"
#include "cfg_dll/ini/ini_internal.h"
#include "wv/aq_print.h"
#include "wv/cfg_hook.h"
#include "wv/elog.h"
#include "wv/ini_load.h"
#include "wv/mem2.h"
#include "wv/os_file.h"
#include "wv/os_hook.h"
#include "wv/utl_check.h"
#include "wv/wverr.h"

namespace
{

// Largest page size that valid_size accepts. The page-0 probe buffers are allocated at this size
// so that a read at any candidate size fits in them.
constexpr uint32_t kMaxPage = 32768;
constexpr uint32_t kBlockMax = 148; // the counted block's room

// Only the four sizes 4096, 8192, 16384 and 32768 pass. Zero fails, and so does any other value
// such as 12288, which is how an unread or damaged page-0 header is turned away.
bool valid_size(uint32_t s)
{
    return s == 4096 || s == 8192 || s == 16384 || s == 32768;
}

// Writes one parameter's value by index into the global parameter set; cur reads the current value
// back.
void put(uint32_t index, uint32_t v)
{
    ini_set_ini_info_value(&global_ini_info, index, v);
}

uint32_t cur(uint32_t index)
{
    return ini_cur_u32(index);
}

// Page buffers aligned for direct I/O, freed on every path.
struct PageBuf {
    // Stays null when posix_memalign fails. Every caller tests p before using the buffer, and
    // free(nullptr) in the destructor does nothing.
    uint8_t *p = nullptr;
    // The buffer is 512-byte aligned and zero-filled, so any byte the later reads do not write
    // reads as zero.
    explicit PageBuf(size_t n)
    {
        void *mem = nullptr;
        if (posix_memalign(&mem, 512, n) == 0) {
            memset(mem, 0, n);
            p = static_cast<uint8_t *>(mem);
        }
    }
    ~PageBuf() { free(p); }
    // Copying is deleted so each buffer is freed exactly once.
    PageBuf(const PageBuf &) = delete;
    PageBuf &operator=(const PageBuf &) = delete;
};

// Both copies open for one read; closed, and the distributed storage's extra
// read check switched back on, whatever path leaves.
struct OpenCopies {
    // Handles of the file and of its mirror, where -1 means not open. The destructor closes only
    // the handles that open set.
    int32_t h = -1, mh = -1;
    // True only when open switched the extra read check off, so the destructor switches it back on
    // only in that case.
    bool wfs = false;
    ~OpenCopies()
    {
        if (h != -1) {
            os_file_close(h);
        }
        if (mh != -1) {
            os_file_close(mh);
        }
        if (wfs) {
            os_wfs_set_wfi_read_extra_check_flag(1);
        }
    }
    // The extra check is switched off before ini_sysinfo_open_file runs. If opening fails, the
    // destructor still closes any handle that was set and still restores the check.
    int32_t open(sess_ctx *ctx, const char *path, const char *mirror)
    {
        if (cur(WVINI_IDX_WFS_INI) == 1) {
            os_wfs_set_wfi_read_extra_check_flag(0);
            wfs = true;
        }
        return ini_sysinfo_open_file(ctx, path, mirror, &h, &mh);
    }
};

// Logs the fatal report and prints it to stderr, then pushes -128 under the caller's name (fn). It
// returns -128 so a caller can return the result directly.
int32_t invalid_sysinfo(sess_ctx *ctx, const char *path, const char *fn)
{
    elog_report_ex(ELOG_FATAL,
                   "System information is invalid, please check %s or its mirror file, fil:%s, "
                   "lineno:%d\n",
                   path, __FILE__, __LINE__);
    aq_fprintf_inner(stderr, "System information is invalid,please check %s or its mirror file\n",
                     path);
    wverr_stk_push(ctx, -128, fn, 5);
    return -128;
}

// Reads the page-0 header with no validation: a 32-bit little-endian page size at offset 132, a
// 16-bit extent size at 136 and a 16-bit log page size at 138. Callers check the values with
// valid_size or page0_good.
page_size_info size_info_of(const uint8_t *page0)
{
    page_size_info s;
    s.page_size = wv::load_le32(page0 + 132);
    s.extent_size = wv::load_le16(page0 + 136);
    s.log_page_size = wv::load_le16(page0 + 138);
    return s;
}

// A copy of page 0 stands when its size is valid, the read holds the whole
// page, and its checksum passes (distributed storage checks on its own).
bool page0_good(const uint8_t *page0, uint32_t read_len, bool wfs)
{
    page_size_info s = size_info_of(page0);
    // Example: a copy whose header says 16384 but that was read with read_len 8192 fails here,
    // because the checksum would run over 16384 bytes and only 8192 were read.
    return valid_size(s.page_size) && s.page_size <= read_len &&
           (wfs || ini_check_code(page0, s.page_size));
}

void sleep_ms(long ms)
{
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

// Clears the whole slot (its capacity comes from ini_text_cap) before copying, so no bytes of an
// earlier, longer key are left behind. The length is then stored under len_index. Requires len to
// be at most the slot capacity, which ini_sysinfo_ajust_global_ini checks before any call.
void store_key(uint32_t key_index, uint32_t len_index, const uint8_t *key, uint32_t len)
{
    uint8_t *slot = static_cast<uint8_t *>(ini_slot(&global_ini_info, key_index));
    memset(slot, 0, ini_text_cap[key_index]);
    memcpy(slot, key, len);
    put(len_index, len);
}

} // namespace

extern "C" {

// Probes page 0 of both copies, picks a copy whose header and checksum pass, then reads the system
// information page at the page size stored there. When modify is non-zero it applies the one-time
// rewrites, and it fills record from the resulting page. The handles and buffers are released by
// the holders on every return.
int32_t ini_sysinfo_read(sess_ctx *ctx, const char *path, const char *mirror_path,
                         page_size_info *size_info, ini_sysinfo_rec *record, int32_t modify,
                         uint32_t level, uint32_t db_version)
{
    static const char fn[] = "ini_sysinfo_read";
    OpenCopies files;
    int32_t rc = files.open(ctx, path, mirror_path);
    if (rc < 0) {
        wverr_stk_push(ctx, rc, fn, 5);
        return rc;
    }
    PageBuf b0(kMaxPage), m0(kMaxPage);
    if (b0.p == nullptr || m0.p == nullptr) {
        wverr_stk_push(ctx, -503, fn, 5);
        return -503;
    }
    global_cfg_hook_t &hook = global_cfg_hook;
    // The page-size hook and the page-check parameter are changed only for the probe loop. Both
    // are put back before any outcome is acted on, including the -122 return.
    uint32_t saved_size = hook.page_size_get != nullptr ? hook.page_size_get() : 0;
    uint32_t saved_check = cur(WVINI_IDX_ENABLE_PAGE_CHECK);
    put(WVINI_IDX_ENABLE_PAGE_CHECK, 1);
    int32_t ok = 0, mok = 0;
    uint32_t read_len = 0;
    // Sizes are tried from largest to smallest. The first size at which either copy reads ends the
    // loop and becomes read_len. Example: if 32768 fails and 16384 reads, read_len is 16384 and
    // 8192 is never tried.
    for (uint32_t size : {32768u, 16384u, 8192u, 4096u}) {
        if (hook.page_size_set != nullptr) {
            hook.page_size_set(size);
        }
        ini_page_read(ctx, files.h, files.mh, size, 0, b0.p, m0.p, &ok, &mok);
        if (ok || mok) {
            read_len = size;
            break;
        }
    }
    if (hook.page_size_set != nullptr) {
        hook.page_size_set(saved_size);
    }
    put(WVINI_IDX_ENABLE_PAGE_CHECK, saved_check);
    if (!ok && !mok) {
        wverr_stk_push(ctx, -122, fn, 5);
        return -122;
    }

    // On distributed storage, page0_good skips the checksum.
    bool wfs = cur(WVINI_IDX_WFS_INI) != 0;
    const uint8_t *chosen;
    // The primary copy is preferred. The mirror replaces it only when the primary fails page0_good
    // and the mirror both read and passes. When only the mirror read, it is taken as it stands,
    // and the check below still applies to it.
    if (ok) {
        chosen = b0.p;
        if (!page0_good(b0.p, read_len, wfs) && mok && page0_good(m0.p, read_len, wfs)) {
            chosen = m0.p;
        }
    } else {
        chosen = m0.p;
    }
    *size_info = size_info_of(chosen);
    // size_info is already filled from the chosen copy before this check, so the caller sees those
    // values even when -128 is returned.
    if (!page0_good(chosen, read_len, wfs)) {
        return invalid_sysinfo(ctx, path, fn);
    }
    // From here on, the page size is the one stored in page 0, not the probe size. The hook keeps
    // this value after return, so later reads use it.
    uint32_t ps = size_info->page_size;
    if (hook.page_size_set != nullptr) {
        hook.page_size_set(ps);
    }

    PageBuf page(ps), mpage(ps);
    if (page.p == nullptr || mpage.p == nullptr) {
        wverr_stk_push(ctx, -503, fn, 5);
        return -503;
    }
    // ini_sysinfo_page_read sets use_mirror to say which buffer holds the page to use; p4 follows
    // that choice.
    int32_t use_mirror = 0;
    if ((rc = ini_sysinfo_page_read(ctx, files.h, files.mh, ps, &use_mirror, page.p, mpage.p)) <
        0) {
        wverr_stk_push(ctx, rc, fn, 5);
        return rc;
    }
    uint8_t *p4 = use_mirror ? mpage.p : page.p;
    // The rewrites run in a fixed order on the same buffer, so each step sees the changes made by
    // the earlier ones. The first negative code stops the chain and is returned.
    if (modify != 0) {
        if ((rc = ini_pre_check_db_first_startup(ctx, p4, db_version)) < 0 ||
            (rc = ini_sysinfo_modify_if_neccessary(ctx, files.h, files.mh, p4, ps)) < 0 ||
            (rc = ini_sysinfo_modify_for_rpkg_upgrade(ctx, files.h, files.mh, p4, ps, level,
                                                      use_mirror)) < 0 ||
            (rc = ini_sysinfo_modify_for_secini(ctx, files.h, files.mh, p4, ps)) < 0) {
            wverr_stk_push(ctx, rc, fn, 5);
            return rc;
        }
    }
    // The record is filled after any rewrite, so it reflects the page as written to disk.
    rc = ini_fill_sysinfo2(ctx, record, p4);
    if (rc < 0) {
        wverr_stk_push(ctx, rc, fn, 5);
    }
    return rc;
}

// Does nothing when level is above 3 or when offset 2373 already holds the marker value 17.
// Otherwise a member with a non-zero sequence number waits for the marker to appear. The other
// case moves the counted block, clears the listed ranges, sets the marker and writes both copies.
int32_t ini_sysinfo_modify_for_rpkg_upgrade(sess_ctx *ctx, int32_t handle, int32_t mirror_handle,
                                            uint8_t *page, uint32_t page_size, uint32_t level,
                                            int32_t use_mirror)
{
    static const char fn[] = "ini_sysinfo_modify_for_rpkg_upgrade";
    if (level > 3 || page[2373] == 17) {
        return 0;
    }
    if (cur(WVINI_IDX_WSC_SEQNO) != 0) {
        // The first node upgrades the shared page; the others wait for it,
        // saying so now and then so a stuck start-up can be told from a slow
        // one.
        int32_t from = use_mirror == 1 ? mirror_handle : handle;
        // Page 4 of the copy chosen by use_mirror. Example: with 8192-byte pages the offset is
        // 32768.
        int64_t off = int64_t(4) * page_size;
        for (uint32_t waited = 0;; ++waited) {
            // The loop has no limit. It ends only when the marker appears or a read returns 0,
            // which gives -122.
            if (os_file_read_by_offset(from, off, page, page_size) == 0) {
                wverr_stk_push(ctx, -122, fn, 5);
                return -122;
            }
            if (page[2373] == 17) {
                break;
            }
            // With 100 ms sleeps, a message is logged every 600 rounds, about once a minute. At
            // waited 599 it reports (599+1)/10 = 60 s.
            if (waited % 600 == 599) {
                elog_report_ex(ELOG_INFO,
                               "Wait ep[seqno: 0] upgrade system page(0,0,4), %u s waited.\n",
                               (waited + 1) / 10);
            }
            sleep_ms(100);
        }
        elog_report_ex(ELOG_INFO, "Wait ep[seqno: 0] upgrade system page(0,0,4) success.\n");
        return 0;
    }
    // The count is 16-bit little-endian at offset 2020, and the block's bytes start at 2022.
    uint16_t old_len = wv::load_le16(page + 2020);
    // The block has room for 148 bytes; a longer count is a damaged page,
    // refused before anything is written.
    if (old_len > kBlockMax) {
        elog_report_ex(ELOG_FATAL,
                       "System information is invalid, counted block of %u bytes in "
                       "page(0,0,4)\n",
                       old_len);
        wverr_stk_push(ctx, -128, fn, 5);
        return -128;
    }
    // The block is zero-initialised, so the bytes past old_len are copied as zeros. When old_len
    // is 0, the new place gets 148 zero bytes and a count of 0.
    uint8_t block[kBlockMax] = {};
    if (old_len != 0) {
        memcpy(block, page + 2022, old_len);
        memset(page + 2022, 0, old_len);
        wv::store_le<uint16_t>(page + 2020, 0);
    }
    // Must be read before the clear of offset 2044 onward, which wipes offset 2170. Level 0 stores
    // 0 instead of the old byte.
    uint8_t audit = level == 0 ? 0 : page[2170];
    wv::store_le<uint16_t>(page + 1892, old_len);
    // The new block occupies 1894 to 1894 + 148 - 1 = 2041, just below the bytes at 2042 and 2043
    // that are set next.
    memcpy(page + 1894, block, kBlockMax);
    page[2043] = audit;
    // Both ranges are inclusive: 982..1238 is 257 bytes and 1376..1891 is 516 bytes.
    memset(page + 982, 0, 1238 - 982 + 1);
    memset(page + 1376, 0, 1891 - 1376 + 1);
    page[2042] = 0;
    // Clears from 2044 to the end of the page, which includes the old audit byte and the marker.
    // This needs page_size above 2044, which holds for every valid size.
    memset(page + 2044, 0, page_size - 2044);
    // The marker is set after all other changes, so the page written to both copies carries it,
    // and waiting members see it at offset 2373 on their next read.
    page[2373] = 17;
    // On failure the buffer still holds the rewritten page, and -4548 is returned.
    if (ini_sysinfo_write_both(handle, mirror_handle, page, page_size) < 0) {
        wverr_stk_push(ctx, -4548, fn, 5);
        return -4548;
    }
    elog_report_ex(ELOG_INFO, "Upgrade system page(0,0,4) success.\n");
    return 0;
}

int32_t ini_sysinfo_modify_for_secini(sess_ctx *ctx, int32_t handle, int32_t mirror_handle,
                                      uint8_t *page, uint32_t page_size)
{
    // The skip test reads offset 2379, which is the byte the loop below fills from its second
    // entry (2378 + 1).
    if (page[2379] != 0) {
        return 0;
    }
    ini_set_sysinfo_load();
    static const uint32_t sec[11] = {WVINI_IDX_PWD_POLICY,           WVINI_IDX_PWD_MIN_LEN,
                                     WVINI_IDX_ENABLE_OBJ_REUSE,     WVINI_IDX_ENABLE_REMOTE_OSAUTH,
                                     WVINI_IDX_ENABLE_LOCAL_OSAUTH,  WVINI_IDX_ENABLE_STRICT_CHECK,
                                     WVINI_IDX_MAC_LABEL_OPTION,     WVINI_IDX_AUTO_ENCRYPT,
                                     WVINI_IDX_ENABLE_EXTERNAL_CALL, WVINI_IDX_ENABLE_DDL_ANY_PRIV,
                                     WVINI_IDX_SEC_PRIV_MODE};
    // The 11 values go to offsets 2378..2388, one byte each, in array order. The cast keeps only
    // the low 8 bits, so 300 would be stored as 44.
    for (uint32_t i = 0; i < 11; ++i) {
        page[2378 + i] = uint8_t(cur(sec[i]));
    }
    page[2418] = uint8_t(cur(WVINI_IDX_ENABLE_SVI));
    if (ini_sysinfo_write_both(handle, mirror_handle, page, page_size) < 0) {
        wverr_stk_push(ctx, -4548, "ini_sysinfo_modify_for_secini", 5);
        return -4548;
    }
    return 0;
}

// Copies the values read from the system information page into the global parameters and derives
// the layout values from the page size. It then applies the security values and adjusts parameters
// that depend on the mode. Requires rec and size_info filled by ini_sysinfo_read.
int32_t ini_sysinfo_ajust_global_ini(sess_ctx *ctx, const page_size_info *size_info,
                                     const ini_sysinfo_rec *rec, uint32_t global_version,
                                     uint32_t db_version, uint32_t pseg_version, uint32_t wsc_nodes,
                                     uint32_t word1, uint32_t level, int32_t modify)
{
    // A record not in format 1 that has both a block cipher id and page check set reaches
    // wv_sys_halt before anything is applied.
    if (rec->format_flag != 1 && rec->db_block_enc_id != 0 && rec->enable_page_check != 0) {
        wv_sys_halt("wv8 not support db with page check and encrpt which db is too old!!! ", -1);
    }
    // Keys longer than their parameter slots are a damaged page: nothing is
    // stored from it.
    if (rec->block_key_len > ini_text_cap[WVINI_IDX_DB_BLOCK_ENC_KEY] ||
        rec->rlog_key_len > ini_text_cap[WVINI_IDX_RLOG_ENC_KEY] ||
        rec->svr_key_len > ini_text_cap[WVINI_IDX_GLOBAL_SVR_KEY] ||
        rec->db_key_len > ini_text_cap[WVINI_IDX_GLOBAL_DB_KEY] ||
        rec->hmac_key_len > ini_text_cap[WVINI_IDX_GLOBAL_HMAC_KEY] ||
        !valid_size(size_info->page_size)) {
        elog_report_ex(ELOG_FATAL,
                       "System information is invalid, key or page size out of range\n");
        wverr_stk_push(ctx, -128, "ini_sysinfo_ajust_global_ini", 5);
        return -128;
    }
    uint32_t ps = size_info->page_size;
    if (cur(WVINI_IDX_WFS_INI) == 1) {
        os_wfs_set_wfi_page_size(ps);
    }
    store_key(WVINI_IDX_DB_BLOCK_ENC_KEY, WVINI_IDX_DB_BLOCK_ENC_KEY_LEN, rec->block_key,
              rec->block_key_len);
    // A zero id in the record is stored as 2049 instead.
    put(WVINI_IDX_DB_BLOCK_ENC_ID,
        rec->db_block_enc_id != 0 ? uint32_t(rec->db_block_enc_id) : 2049);
    put(WVINI_IDX_PAGE_ENC_SLICE_SIZE, uint32_t(rec->page_enc_slice_size));
    put(WVINI_IDX_DB_ENC_EXTEND_SIZE, rec->db_enc_extend_size);
    put(WVINI_IDX_PAGE_CHECK_HASH_SIZE, rec->page_check_hash_size);
    put(WVINI_IDX_PAGE_TAIL_SIZE, rec->page_tail_size);
    put(WVINI_IDX_PAGE_CHECK_ID, uint32_t(rec->page_check_id));
    put(WVINI_IDX_ENABLE_PAGE_CHECK, rec->enable_page_check);

    put(WVINI_IDX_GLOBAL_PAGE_SIZE, ps);
    mem2_set_g_buf_page(ps);
    // Example: 8192 with a tail size of 0 leaves 8192 - 0 - 102 = 8090.
    global_ini_info.d.page_free_size = ps - ini_get_global_page_tail_size() - 102;
    global_ini_info.d.global_version = global_version;
    global_ini_info.d.db_version = db_version;
    global_ini_info.d.pseg_version = pseg_version;
    global_ini_info.d.ctl_word1 = word1;
    global_ini_info.d.ctl_level = level;
    put(WVINI_IDX_GLOBAL_LOG_PAGE_SIZE, size_info->log_page_size);
    put(WVINI_IDX_GLOBAL_EXTENT_SIZE, size_info->extent_size);
    put(WVINI_IDX_GLOBAL_STR_CASE_SENSITIVE, rec->case_sensitive);
    put(WVINI_IDX_GLOBAL_CHARSET, rec->charset);

    store_key(WVINI_IDX_RLOG_ENC_KEY, WVINI_IDX_RLOG_ENC_KEY_LEN, rec->rlog_key, rec->rlog_key_len);
    put(WVINI_IDX_RLOG_ENC_ID, uint32_t(rec->rlog_enc_id));
    put(WVINI_IDX_USBKEY_FLAG, rec->usbkey_flag);
    put(WVINI_IDX_LENGTH_IN_CHAR, rec->length_in_char);
    put(WVINI_IDX_USE_NEW_HASH, rec->use_new_hash);
    put(WVINI_IDX_GLOBAL_PRIV_FLAG, uint32_t(rec->global_priv_flag));
    put(WVINI_IDX_GLOBAL_ENV_LABEL, rec->global_env_label);
    put(WVINI_IDX_ENABLE_MAC, rec->enable_mac);
    put(WVINI_IDX_RESTRICT_LOCALHOST, rec->restrict_localhost);

    // The page's mode is taken only when not modifying and when no mode is already configured.
    if (modify == 0 && cur(WVINI_IDX_WPC_MODE) == 0 && rec->wpc_mode != 0) {
        put(WVINI_IDX_WPC_MODE, rec->wpc_mode);
    }
    // Reduced to 0 or 1: record values 0 and 1 give 0, and 2 or more give 1.
    put(WVINI_IDX_PSEG_MGR_FLAG, rec->pseg_mgr_flag > 1 ? 1 : 0);
    // Sign-extended from 16 bits. Example: 0xFFC4 is -60 and is stored as the unsigned value
    // 4294967236.
    put(WVINI_IDX_TIME_ZONE, uint32_t(int32_t(int16_t(rec->time_zone))));
    put(WVINI_IDX_RESTRICT_DBA, rec->restrict_dba);
    put(WVINI_IDX_BLANK_PAD_MODE, rec->blank_pad_mode);
    // The page's two record words: the pmnt magic, then the database magic.
    global_ini_info.d.pmnt_magic = uint32_t(rec->word372);
    global_ini_info.d.db_magic = uint32_t(rec->word376);
    put(WVINI_IDX_HUGE_WITH_DELTA, rec->huge_with_delta);
    put(WVINI_IDX_SECUR_FLAG, rec->secur_flag);
    put(WVINI_IDX_CHAR_FIX_STORAGE, rec->char_fix_storage);
    put(WVINI_IDX_SQL_LOG_FORBID, rec->sql_log_forbid);
    put(WVINI_IDX_RLOG_GEN_FOR_HUGE, rec->rlog_gen_for_huge);
    store_key(WVINI_IDX_GLOBAL_SVR_KEY, WVINI_IDX_GLOBAL_SVR_KEY_LEN, rec->svr_key,
              rec->svr_key_len);
    store_key(WVINI_IDX_GLOBAL_DB_KEY, WVINI_IDX_GLOBAL_DB_KEY_LEN, rec->db_key, rec->db_key_len);
    store_key(WVINI_IDX_GLOBAL_HMAC_KEY, WVINI_IDX_GLOBAL_HMAC_KEY_LEN, rec->hmac_key,
              rec->hmac_key_len);

    // Example: 8192 with a tail size of 16 gives a tail position of 8176.
    put(WVINI_IDX_GLOBAL_PAGE_TAIL_POS, ps - cur(WVINI_IDX_PAGE_TAIL_SIZE));
    // Unsigned negation gives the mask that clears the offset within a page. Example: 8192 gives
    // 0xFFFFE000.
    put(WVINI_IDX_GLOBAL_PAGE_SIZE_MASK, 0u - ps);

    // A zero node count is treated as a single node. More than one node also turns the MPP setting
    // off.
    if (wsc_nodes != 0) {
        put(WVINI_IDX_WSC_NODE, wsc_nodes);
        put(WVINI_IDX_WSC_N_OK_EP, wsc_nodes);
        if (wsc_nodes > 1) {
            put(WVINI_IDX_MPP_INI, 0);
        }
    } else {
        put(WVINI_IDX_WSC_NODE, 1);
        put(WVINI_IDX_WSC_N_OK_EP, 1);
    }
    // Tested on the stored value, so both a node count taken from the control words and one
    // already set take this path.
    if (cur(WVINI_IDX_WSC_NODE) > 1) {
        ini_set_value(WVINI_IDX_REDO_PWR_OPT, 0);
        ini_set_value(WVINI_IDX_UTHR_FLAG, 0);
        ini_set_value(WVINI_IDX_GDB_THREAD_INFO, 0);
        if (cur(WVINI_IDX_TASK_THREADS) <= 15) {
            ini_set_value(WVINI_IDX_TASK_THREADS, 16);
        }
        if (cur(WVINI_IDX_ENABLE_FREQROOTS) != 0) {
            const char *msg =
                "WSC not support DYNAMIC or MAXCACHE, adjust enable_freqroots to CLASSIC\n";
            elog_report_ex(ELOG_INFO, "%s", msg);
            aq_fprintf_inner(stderr, "%s", msg);
            put(WVINI_IDX_ENABLE_FREQROOTS, 0);
        }
    }

    global_ini_info.d.sysinfo_applied = 1;
    global_ini_info.d.max_data_len = ini_max_data_len_calc();
    put(WVINI_IDX_GLOBAL_INODE_N, 56);
    // Example: 8192 / 64 = 128 extents. With an extent size of 16 that gives 128 * 16 = 2048
    // pages.
    put(WVINI_IDX_GLOBAL_EXTENT_N, ps / 64);
    put(WVINI_IDX_GLOBAL_PAGE_N, (ps / 64) * cur(WVINI_IDX_GLOBAL_EXTENT_SIZE));
    put(WVINI_IDX_GLOBAL_CPU_N, uint32_t(cpu_get_cpu_num()));
    put(WVINI_IDX_ENABLE_AUDIT, rec->enable_audit);

    // The first security value is the password policy. When wv_check_passwd_policy rejects it, the
    // low four bits are set, so 0x10 becomes 0x1F.
    uint32_t policy = rec->secini[0];
    if (!wv_check_passwd_policy(policy)) {
        policy |= 0xFu;
    }
    ini_set_secini(WVINI_IDX_PWD_POLICY, policy);
    static const uint32_t sec[10] = {WVINI_IDX_PWD_MIN_LEN,          WVINI_IDX_ENABLE_OBJ_REUSE,
                                     WVINI_IDX_ENABLE_REMOTE_OSAUTH, WVINI_IDX_ENABLE_LOCAL_OSAUTH,
                                     WVINI_IDX_ENABLE_STRICT_CHECK,  WVINI_IDX_MAC_LABEL_OPTION,
                                     WVINI_IDX_AUTO_ENCRYPT,         WVINI_IDX_ENABLE_EXTERNAL_CALL,
                                     WVINI_IDX_ENABLE_DDL_ANY_PRIV,  WVINI_IDX_SEC_PRIV_MODE};
    // secini[i + 1] pairs with sec[i]. This is the same order in which
    // ini_sysinfo_modify_for_secini writes the bytes after the policy.
    for (uint32_t i = 0; i < 10; ++i) {
        ini_set_secini(sec[i], rec->secini[i + 1]);
    }
    ini_set_secini(WVINI_IDX_ENABLE_SVI, rec->enable_svi);
    ini_set_secini(WVINI_IDX_PASSWORD_VERIFICATION, rec->password_verification);
    ini_set_secini(WVINI_IDX_ENABLE_MAC, rec->enable_mac);
    ini_set_secini(WVINI_IDX_RESTRICT_LOCALHOST, rec->restrict_localhost);
    global_sysinfo_load = 1;
    ini_set_sysinfo_load();

    // Read back after the security values were set. Mode 1 forces RESTRICT_DBA and audit on; mode
    // 2 forces audit and encryption on.
    uint32_t spm = cur(WVINI_IDX_SEC_PRIV_MODE);
    if (spm == 1) {
        ini_set_value(WVINI_IDX_RESTRICT_DBA, 1);
        if (cur(WVINI_IDX_ENABLE_AUDIT) == 0) {
            ini_set_value(WVINI_IDX_ENABLE_AUDIT, 1);
        }
    } else if (spm == 2) {
        if (cur(WVINI_IDX_ENABLE_AUDIT) == 0) {
            ini_set_value(WVINI_IDX_ENABLE_AUDIT, 1);
        }
        ini_set_value(WVINI_IDX_ENABLE_ENCRYPT, 1);
    }

    put(WVINI_IDX_WSC_FILE_INIT_ASYNC, 0);
    if (os_asm_sys_ver_get() != 0 && cur(WVINI_IDX_DIRECT_IO) == 2) {
        put(WVINI_IDX_DIRECT_IO, 1);
    }
    if (cur(WVINI_IDX_SQL_LOG_FORBID) != 0) {
        put(WVINI_IDX_SVR_LOG, 0);
    }
    if (cur(WVINI_IDX_DB_BLOCK_ENC_KEY_LEN) != 0 && cur(WVINI_IDX_ENABLE_FREQROOTS) == 3) {
        put(WVINI_IDX_ENABLE_FREQROOTS, 0);
    }
    // Any of the low three bits, or a negative value, sets the view mode. Example: 5 sets it, 8
    // does not.
    int32_t two_pc = int32_t(cur(WVINI_IDX_WPC_2PC));
    if ((two_pc & 7) != 0 || two_pc < 0) {
        put(WVINI_IDX_TRX_VIEW_MODE, 1);
    }
    // WPC_RW is cleared first, because the test below reads it.
    if (cur(WVINI_IDX_ENET_MODE) == 0) {
        put(WVINI_IDX_WPC_RW, 0);
    }
    if (is_wpc_bp_or_bs() && cur(WVINI_IDX_WPC_RW) != 0) {
        put(WVINI_IDX_REDOS_ENABLE_SELECT, 1);
    }
    if (is_wpc_sp()) {
        put(WVINI_IDX_ENABLE_TMP_TAB_ROLLBACK, 0);
    }
    if (rec->wpc_mode == 1 || rec->wpc_mode == 2) {
        ini_set_wpc_magic(uint32_t(rec->word2390));
    }
    if (is_wpc_sp()) {
        put(WVINI_IDX_RAFT_SHADOW, 0);
    } else if (!is_wpc_bp_or_bs()) {
        put(WVINI_IDX_RAFT_SHADOW, rec->value2427);
    }

    // Values from 1 to 59 are raised to 60; 0 is left as it is.
    uint32_t io = cur(WVINI_IDX_IO_TIMEOUT);
    if (io >= 1 && io <= 59) {
        put(WVINI_IDX_IO_TIMEOUT, 60);
    }
    // Values from 1 to 14 are raised to 15. Then k = slot / 3, so 15 gives 5, and DW_SUSPEND_TIME
    // is set to 5 when it is 0 or above 5. A slot value of 0 gives k 0 and leaves it unchanged.
    uint32_t slot = cur(WVINI_IDX_WSC_SLOT_WAIT_TIMEOUT);
    if (slot >= 1 && slot <= 14) {
        put(WVINI_IDX_WSC_SLOT_WAIT_TIMEOUT, slot = 15);
    }
    uint32_t k = slot / 3;
    uint32_t dw = cur(WVINI_IDX_DW_SUSPEND_TIME);
    if (k != 0 && (dw == 0 || dw > k)) {
        put(WVINI_IDX_DW_SUSPEND_TIME, k);
    }
    return 0;
}

// Fetches the control words and the paths of the system file and its mirror, reads the page, then
// applies it to the globals. A first failure stops the sequence. record may be null, in which case
// a private record is used and wiped.
int32_t ini_sysinfo_read_and_check(sess_ctx *ctx, int32_t modify, ini_sysinfo_rec *record)
{
    static const char fn[] = "ini_sysinfo_read_and_check";
    ini_ctl_words w{};
    int32_t rc = ini_ext.ctl_words(ctx, 0, &w);
    if (rc < 0) {
        wverr_stk_push(ctx, rc, fn, 5);
        return rc;
    }
    char path[257], mirror[257];
    if ((rc = ini_sysinfo_get_system_path(ctx, nullptr, path, mirror)) < 0) {
        wverr_stk_push(ctx, rc, fn, 5);
        return rc;
    }
    ini_sysinfo_rec own;
    ini_sysinfo_rec *rec = record != nullptr ? record : &own;
    // A caller's record is also zeroed first, so fields the read does not fill are 0.
    memset(rec, 0, sizeof *rec);
    page_size_info size{};
    rc = ini_sysinfo_read(ctx, path, mirror, &size, rec, modify, w.level, w.db_version);
    if (rc >= 0) {
        rc = ini_sysinfo_ajust_global_ini(ctx, &size, rec, w.global_version, w.db_version,
                                          w.pseg_version, w.wsc_nodes, w.word1, w.level, modify);
    }
    if (rec == &own) {
        // The private record held the deciphered keys; they live on only in
        // the parameter slots.
        explicit_bzero(&own, sizeof own);
    }
    if (rc < 0) {
        wverr_stk_push(ctx, rc, fn, 5);
    }
    return rc;
}

// Makes a single read of page 0 at kMaxPage, with no smaller retry and no checksum; only
// valid_size is applied. The outputs are written before that check, so a caller also sees them
// when -128 is returned.
int32_t ini_sysinfo_bp_size_read(sess_ctx *ctx, const char *path, const char *mirror_path,
                                 uint32_t *out_size, uint16_t *out_extent, uint16_t *out_log_page)
{
    static const char fn[] = "ini_sysinfo_bp_size_read";
    OpenCopies files;
    int32_t rc = files.open(ctx, path, mirror_path);
    if (rc < 0) {
        wverr_stk_push(ctx, rc, fn, 5);
        return rc;
    }
    PageBuf b(kMaxPage), m(kMaxPage);
    if (b.p == nullptr || m.p == nullptr) {
        wverr_stk_push(ctx, -503, fn, 5);
        return -503;
    }
    int32_t ok = 0, mok = 0;
    ini_page_read(ctx, files.h, files.mh, kMaxPage, 0, b.p, m.p, &ok, &mok);
    if (!ok && !mok) {
        wverr_stk_push(ctx, -122, fn, 5);
        return -122;
    }
    // The primary copy is used whenever it read; otherwise the mirror is used.
    page_size_info s = size_info_of(ok ? b.p : m.p);
    *out_size = s.page_size;
    *out_extent = s.extent_size;
    *out_log_page = s.log_page_size;
    if (!valid_size(s.page_size)) {
        return invalid_sysinfo(ctx, path, fn);
    }
    return 0;
}

// Zeroes every output first, so each error return leaves zeros. It rejects an invalid page_size
// before opening anything. Besides the outputs, it sets the WPC magic, RAFT_SHADOW and WPC_TENANCY
// from the page.
int32_t ini_sysinfo_bp_magic_read(sess_ctx *ctx, const char *path, const char *mirror_path,
                                  uint32_t page_size, uint32_t *out_magic1, uint32_t *out_magic2,
                                  uint32_t *out_wpc_mode, uint32_t *out_flag1, uint32_t *out_flag2,
                                  uint32_t *out_page_check)
{
    static const char fn[] = "ini_sysinfo_bp_magic_read";
    *out_magic1 = *out_magic2 = *out_wpc_mode = *out_flag1 = *out_flag2 = *out_page_check = 0;
    if (!valid_size(page_size)) {
        return invalid_sysinfo(ctx, path, fn);
    }
    OpenCopies files;
    int32_t rc = files.open(ctx, path, mirror_path);
    if (rc < 0) {
        wverr_stk_push(ctx, rc, fn, 5);
        return rc;
    }
    PageBuf b(page_size), m(page_size);
    if (b.p == nullptr || m.p == nullptr) {
        wverr_stk_push(ctx, -503, fn, 5);
        return -503;
    }
    int32_t use_mirror = 0;
    if ((rc = ini_sysinfo_page_read(ctx, files.h, files.mh, page_size, &use_mirror, b.p, m.p)) <
        0) {
        wverr_stk_push(ctx, rc, fn, 5);
        return rc;
    }
    // Fixed page offsets; the 32-bit fields are read little-endian.
    const uint8_t *p = use_mirror ? m.p : b.p;
    *out_magic1 = wv::load_le32(p + 977);
    *out_magic2 = wv::load_le32(p + 47);
    *out_wpc_mode = p[2389];
    *out_flag1 = p[2374];
    *out_flag2 = p[2375];
    *out_page_check = p[516];
    ini_set_wpc_magic(wv::load_le32(p + 2390));
    ini_set_value(WVINI_IDX_RAFT_SHADOW, p[2427]);
    ini_set_value(WVINI_IDX_WPC_TENANCY, p[2712]);
    return 0;
}

// Reads the same page as ini_sysinfo_bp_magic_read but returns only the mode and the magic, and
// changes no global values.
int32_t ini_sysinfo_mp_magic_read(sess_ctx *ctx, const char *path, const char *mirror_path,
                                  uint32_t page_size, uint32_t *out_wpc_mode,
                                  uint32_t *out_wpc_magic)
{
    static const char fn[] = "ini_sysinfo_mp_magic_read";
    *out_wpc_mode = *out_wpc_magic = 0;
    if (!valid_size(page_size)) {
        return invalid_sysinfo(ctx, path, fn);
    }
    OpenCopies files;
    int32_t rc = files.open(ctx, path, mirror_path);
    if (rc < 0) {
        wverr_stk_push(ctx, rc, fn, 5);
        return rc;
    }
    PageBuf b(page_size), m(page_size);
    if (b.p == nullptr || m.p == nullptr) {
        wverr_stk_push(ctx, -503, fn, 5);
        return -503;
    }
    int32_t use_mirror = 0;
    if ((rc = ini_sysinfo_page_read(ctx, files.h, files.mh, page_size, &use_mirror, b.p, m.p)) <
        0) {
        wverr_stk_push(ctx, rc, fn, 5);
        return rc;
    }
    const uint8_t *p = use_mirror ? m.p : b.p;
    *out_wpc_mode = p[2389];
    *out_wpc_magic = wv::load_le32(p + 2390);
    return 0;
}

// Reads the page size from the file first. When from_file is 1, that size replaces page_size for
// the magic read. If skip_when_zero is also 1 and the stored size is 0, it returns 0 with the
// magic outputs left at 0.
int32_t ini_sysinfo_read_for_bp(sess_ctx *ctx, uint32_t page_size, uint32_t *out_magic1,
                                uint32_t *out_magic2, uint32_t *out_wpc_mode, uint32_t *out_flag1,
                                uint32_t *out_flag2, uint32_t *out_page_check, uint32_t *out_size,
                                uint16_t *out_extent, uint16_t *out_log_page, int32_t from_file,
                                int32_t skip_when_zero)
{
    static const char fn[] = "ini_sysinfo_read_for_bp";
    *out_magic1 = *out_magic2 = *out_wpc_mode = *out_size = 0;
    *out_extent = *out_log_page = 0;
    ini_ctl_words w{};
    int32_t rc = ini_ext.ctl_words(ctx, 1, &w);
    char path[257], mirror[257];
    // A negative result from either the control-word call or the path lookup is pushed and
    // returned.
    if (rc < 0 || (rc = ini_sysinfo_get_system_path(ctx, nullptr, path, mirror)) < 0) {
        wverr_stk_push(ctx, rc, fn, 5);
        return rc;
    }
    if ((rc = ini_sysinfo_bp_size_read(ctx, path, mirror, out_size, out_extent, out_log_page)) <
        0) {
        wverr_stk_push(ctx, rc, fn, 5);
        return rc;
    }
    uint32_t size = page_size;
    if (from_file == 1) {
        if (skip_when_zero == 1 && *out_size == 0) {
            return 0;
        }
        size = *out_size;
    }
    rc = ini_sysinfo_bp_magic_read(ctx, path, mirror, size, out_magic1, out_magic2, out_wpc_mode,
                                   out_flag1, out_flag2, out_page_check);
    if (rc < 0) {
        wverr_stk_push(ctx, rc, fn, 5);
    }
    return rc;
}

// Reads the system information page at the given size and passes the copy chosen by use_mirror to
// ini_sysinfo_modify_para, together with values. The first negative code is pushed and returned.
int32_t ini_sysinfo_modify_bp_from_mp(sess_ctx *ctx, uint32_t page_size,
                                      const ini_sysinfo_rec *values)
{
    static const char fn[] = "ini_sysinfo_modify_bp_from_mp";
    ini_ctl_words w{};
    int32_t rc = ini_ext.ctl_words(ctx, 1, &w);
    char path[257], mirror[257];
    if (rc < 0 || (rc = ini_sysinfo_get_system_path(ctx, nullptr, path, mirror)) < 0) {
        wverr_stk_push(ctx, rc, fn, 5);
        return rc;
    }
    if (!valid_size(page_size)) {
        return invalid_sysinfo(ctx, path, fn);
    }
    OpenCopies files;
    if ((rc = files.open(ctx, path, mirror)) < 0) {
        wverr_stk_push(ctx, rc, fn, 5);
        return rc;
    }
    PageBuf b(page_size), m(page_size);
    if (b.p == nullptr || m.p == nullptr) {
        wverr_stk_push(ctx, -503, fn, 5);
        return -503;
    }
    int32_t use_mirror = 0;
    if ((rc = ini_sysinfo_page_read(ctx, files.h, files.mh, page_size, &use_mirror, b.p, m.p)) <
            0 ||
        (rc = ini_sysinfo_modify_para(files.h, files.mh, use_mirror ? m.p : b.p, page_size,
                                      values)) < 0) {
        wverr_stk_push(ctx, rc, fn, 5);
        return rc;
    }
    return 0;
}

// ---- Server key material ---------------------------------------------------------

int32_t ini_get_dbctrl_svr_key_file_cipher(sess_ctx *ctx, uint8_t *buf, uint32_t *len,
                                           uint32_t *out_copies, uint32_t copy_no)
{
    (void)ctx;
    (void)copy_no; // one copy outside a storage manager
    // The path is the system path, "/", then the file name. A result longer than 256 characters is
    // treated like a missing file and returns 0. Returns 1 only when the whole file was read.
    char path[300];
    int n = snprintf(path, sizeof path, "%s%s%s", global_ini_info.p.system_path, "/",
                     "wv_service.prikey");
    if (n < 0 || n > 256 || !os_file_is_exist(path)) {
        return 0;
    }
    os_file_handle h = os_file_open_real(path, 4, 0, __FILE__, __LINE__);
    if (h == OS_FILE_INVALID_HANDLE) {
        return 0;
    }
    uint64_t size = os_file_size_in_bytes(h);
    int32_t r = 0;
    // The file must fit the caller's *len. An empty file counts as found, with length 0. On
    // success *len becomes the file size and one copy is reported.
    if (size <= *len && (size == 0 || os_file_read_by_offset(h, 0, buf, uint32_t(size)) != 0)) {
        *out_copies = 1;
        *len = uint32_t(size);
        r = 1;
    }
    os_file_close(h);
    return r;
}

int32_t ini_get_dbctrl_svr_key_external_cipher(sess_ctx *ctx, uint8_t *buf, uint32_t *len)
{
    (void)ctx;
    char path[300];
    int n = snprintf(path, sizeof path, "%s%s%s", global_ini_info.p.system_path, "/",
                     "wv_external.config");
    if (n < 0 || n > 256 || !os_file_is_exist(path)) {
        return 0;
    }
    os_file_handle h = os_file_open_real(path, 4, 0, __FILE__, __LINE__);
    if (h == OS_FILE_INVALID_HANDLE) {
        return 0;
    }
    int32_t r = 0;
    uint8_t head[4];
    uint64_t size = os_file_size_in_bytes(h);
    // File layout: a 32-bit little-endian length at offset 1024, then the key bytes from 1028.
    // Files shorter than 1028 bytes return 0.
    if (size >= 1028 && os_file_read_by_offset(h, 1024, head, 4) != 0) {
        // Example: a 1100-byte file allows at most 1100 - 1028 = 72 key bytes, and also no more
        // than 8187 bytes and no more than the caller's *len.
        uint32_t klen = wv::load_le32(head);
        // The stored length is checked against the file and the caller's
        // buffer before a byte is read.
        if (klen <= 8187 && klen <= *len && uint64_t(klen) <= size - 1028 &&
            (klen == 0 || os_file_read_by_offset(h, 1028, buf, klen) != 0)) {
            *len = klen;
            r = 1;
        }
    }
    os_file_close(h);
    return r;
}

int32_t ini_sysinfo_get_svrkey_file_for_sbpc(sess_ctx *ctx, uint8_t *buf, uint32_t *len)
{
    // With the key flag set, the result is empty output and 0, and no file is read.
    if (cur(WVINI_IDX_USBKEY_FLAG) != 0) {
        *len = 0;
        if (buf != nullptr) {
            buf[0] = 0;
        }
        return 0;
    }
    // The external config is used when an external crypto name is set, otherwise the key file. Not
    // finding the one chosen gives -128.
    uint32_t copies = 0;
    int32_t found = global_ini_info.p.external_crypto_name[0] != '\0'
                        ? ini_get_dbctrl_svr_key_external_cipher(ctx, buf, len)
                        : ini_get_dbctrl_svr_key_file_cipher(ctx, buf, len, &copies, 0);
    if (found == 0) {
        elog_report_ex(ELOG_FATAL,
                       "System information is invalid, please check, fil:%s, lineno:%d\n", __FILE__,
                       __LINE__);
        wverr_stk_push(ctx, -128, "ini_sysinfo_get_svrkey_file_for_sbpc", 5);
        return -128;
    }
    return 0;
}

} // extern "C"
