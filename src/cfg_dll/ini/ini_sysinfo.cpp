// The system information page (page 4 of the system data file): reading both
// copies, choosing one, filling the host's record with the fields and the
// keys the host deciphers, and writing changed settings back.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/codec.h"
#include "cfg_dll/ini/ini_ext.h"
#include "cfg_dll/ini/ini_internal.h"
#include "wv/aq_print.h"
#include "wv/cfg_hook.h"
#include "wv/comm.h"
#include "wv/elog.h"
#include "wv/os_file.h"
#include "wv/wverr.h"

namespace
{

// Every field lies below this offset; a page holds at least this much.
constexpr uint32_t kMinPage = 4096;

// Set to 1 by ini_set_sysinfo_load. Nothing in this document reads it or clears it.
int32_t sysinfo_loaded_event;

// A null err_text makes this a no-op. The text is emptied first, so a lookup that writes nothing
// leaves an empty string. The call passes 512 as the room in err_text, so callers must supply at
// least that much.
void describe(int32_t code, char *err_text, int32_t *err_len)
{
    if (err_text == nullptr) {
        return;
    }
    uint32_t len = 0;
    err_text[0] = '\0';
    wverr_get_err_desc(code, &len, err_text, 512);
    if (err_len != nullptr) {
        *err_len = static_cast<int32_t>(len);
    }
}

// Reads fields at fixed offsets of the page through the bounds-checked
// reader.
class PageFields
{
  public:
    // Only the page pointer is kept. Each accessor builds a fresh reader, so reads share no cursor
    // and every offset counts from the page start.
    explicit PageFields(const uint8_t *page) : page_(page) {}
    uint8_t u8(uint32_t off) const { return at(off).u8(); }
    uint16_t u16(uint32_t off) const { return at(off).u16le(); }
    int32_t i32(uint32_t off) const { return at(off).i32le(); }
    const uint8_t *bytes(uint32_t off, uint32_t n) const
    {
        wv::ByteReader r = at(off);
        return r.bytes(n);
    }

  private:
    // The reader is limited to kMinPage bytes whatever the real page size, so any offset plus its
    // width must stay below 4096.
    wv::ByteReader at(uint32_t off) const
    {
        wv::ByteReader r(page_, kMinPage);
        r.skip(off);
        return r;
    }
    const uint8_t *page_;
};

// No partial key stays behind: the record is the host's and a length past
// its buffer, or half the keys, must never be read from it.
void wipe_keys(ini_sysinfo_rec *rec)
{
    memset(rec->svr_key, 0, sizeof rec->svr_key);
    memset(rec->db_key, 0, sizeof rec->db_key);
    memset(rec->block_key, 0, sizeof rec->block_key);
    memset(rec->rlog_key, 0, sizeof rec->rlog_key);
    memset(rec->hmac_key, 0, sizeof rec->hmac_key);
    // The lengths are cleared with the bytes, so the record shows five empty keys and never stale
    // lengths over zeroed buffers.
    rec->svr_key_len = rec->db_key_len = rec->block_key_len = rec->rlog_key_len =
        rec->hmac_key_len = 0;
}

// This is the shared exit for every failed key step. It clears all keys decoded so far, logs
// fatally and to stderr, and pushes -128 under the filling function's name. The caller returns the
// -128 directly.
int32_t key_failure(sess_ctx *sess, ini_sysinfo_rec *rec, const char *what)
{
    wipe_keys(rec);
    elog_report_ex(ELOG_FATAL, "%s key decrypt failed\n", what);
    elog_report_ex(ELOG_FATAL, "System Halt!\n");
    aq_fprintf_inner(stderr, "%s key decrypt failed!!\n", what);
    aq_fprintf_inner(stderr, "Server exit!!\n");
    wverr_stk_push(sess, -128, "ini_fill_sysinfo2_low", 5);
    return -128;
}

// A key the host wrote must fit the record's buffer.
bool key_fits(int32_t ok, uint32_t len, size_t room)
{
    // This rejects a hook that reported failure and also one that reported too long a key. For
    // example, ok 1 with len 33 into room 32 fails.
    return ok != 0 && len <= room;
}

} // namespace

// Writes page as page 4 of the file, at byte offset 4 * page_size (16384 for 4096-byte pages),
// then writes the same bytes to the mirror when one is open. Returns 0 or -4548. When the byte at
// offset 516 is nonzero, the checksum word at offset 24 is refreshed first, so both copies carry
// the same stored value.
int32_t ini_sysinfo_write_both(int32_t handle, int32_t mirror_handle, uint8_t *page,
                               uint32_t page_size)
{
    if (page[516] != 0) {
        wv::store_le<uint32_t>(page + 24, os_file_gen_page_checksum(page, 1, page_size));
    }
    // A page that did not reach the disk is not written: a failed flush is
    // reported as the failed write it is.
    int64_t off = int64_t(4) * page_size;
    // The mirror is only written after the main file has been written and flushed, so a failure
    // here leaves the mirror as it was.
    if (os_file_write_by_offset(handle, off, page, page_size) == 0 || os_file_flush(handle) == 0) {
        return -4548;
    }
    // A mirror_handle of -1 means no mirror and is not an error. A failed mirror write fails the
    // call even though the main file already holds the new page.
    if (mirror_handle != -1 && (os_file_write_by_offset(mirror_handle, off, page, page_size) == 0 ||
                                os_file_flush(mirror_handle) == 0)) {
        return -4548;
    }
    return 0;
}

extern "C" {

// Returns 1 when the stored word at offset 24 is zero or equals the checksum computed over the
// page. Any other stored value gives 0.
int32_t ini_check_code(const uint8_t *page, uint32_t page_size)
{
    uint32_t stored = wv::load_le32(page + 24);
    return stored == 0 || stored == os_file_gen_page_checksum(page, 1, page_size);
}

// The first 32768 bytes are read into a 512-aligned buffer, and the page size is the little-endian
// word at offset 132. Only 4096, 8192, 16384 and 32768 are accepted. A failed read or any other
// value returns -122 and leaves page_size untouched.
int32_t ini_get_sys_page_size(sess_ctx *sess, const char *path, int32_t *page_size)
{
    static const char fn[] = "ini_get_sys_page_size";
    if (!os_file_is_exist(path)) {
        elog_report_ex(ELOG_ERROR, "%s not exist!\n", path);
        aq_fprintf_inner(stderr, "%s not exist!\n", path);
        wverr_stk_push(sess, -124, fn, 5);
        return -124;
    }
    os_file_handle h = os_file_open_real(path, 4, 0, __FILE__, __LINE__);
    if (h == OS_FILE_INVALID_HANDLE) {
        elog_report_ex(ELOG_ERROR, "Open file[%s] failed!\n", path);
        aq_fprintf_inner(stderr, "Open file[%s] failed!\n", path);
        wverr_stk_push(sess, -122, fn, 5);
        return -122;
    }
    void *mem = nullptr;
    int32_t rc = 0;
    if (posix_memalign(&mem, 512, 32768) != 0) {
        os_file_close(h);
        wverr_stk_push(sess, -503, fn, 5);
        return -503;
    }
    if (os_file_read_by_offset(h, 0, mem, 32768) == 0) {
        elog_report_ex(ELOG_ERROR, "Read file[%s] failed!\n", path);
        aq_fprintf_inner(stderr, "Read file[%s] failed!\n", path);
        rc = -122;
    } else {
        int32_t size = static_cast<int32_t>(wv::load_le32(static_cast<uint8_t *>(mem) + 132));
        if (size != 4096 && size != 8192 && size != 16384 && size != 32768) {
            elog_report_ex(ELOG_ERROR, "Invalid page_size[%d] in file[%s]!\n", size, path);
            aq_fprintf_inner(stderr, "Invalid page_size[%d] in file[%s]!\n", size, path);
            rc = -122;
        } else {
            *page_size = size;
        }
    }
    // The buffer is freed and the handle closed on both paths. The error is pushed only after that
    // cleanup.
    free(mem);
    os_file_close(h);
    if (rc < 0) {
        wverr_stk_push(sess, rc, fn, 5);
    }
    return rc;
}

// Both outputs start at -1. The main file must exist and open, or the call fails. The mirror is
// optional, and its open result is stored without being checked.
int32_t ini_sysinfo_open_file(sess_ctx *sess, const char *path, const char *mirror_path,
                              int32_t *handle, int32_t *mirror_handle)
{
    static const char fn[] = "ini_sysinfo_open_file";
    *handle = -1;
    *mirror_handle = -1;
    if (!os_file_is_exist(path)) {
        elog_report_ex(ELOG_ERROR, "%s not exist\n", path);
        aq_fprintf_inner(stderr, "%s not exist\n", path);
        wverr_stk_push(sess, -124, fn, 5);
        return -124;
    }
    *handle = os_file_open_real(path, 4, 0, __FILE__, __LINE__);
    if (*handle == OS_FILE_INVALID_HANDLE) {
        wverr_stk_push(sess, -122, fn, 5);
        return -122;
    }
    // A null or empty mirror path leaves mirror_handle at -1, which later steps read as no mirror.
    if (mirror_path != nullptr && mirror_path[0] != '\0') {
        *mirror_handle = os_file_open_real(mirror_path, 4, 0, __FILE__, __LINE__);
    }
    return 0;
}

// Reads size bytes at offset from each copy whose handle is not -1 and reports success per copy
// through ok and mirror_ok. It always returns 0, so callers decide from the flags.
int32_t ini_page_read(sess_ctx *sess, int32_t handle, int32_t mirror_handle, uint32_t size,
                      int64_t offset, uint8_t *buf, uint8_t *mirror_buf, int32_t *ok,
                      int32_t *mirror_ok)
{
    (void)sess;
    *ok = handle != -1 && os_file_read_by_offset(handle, offset, buf, size) != 0;
    *mirror_ok =
        mirror_handle != -1 && os_file_read_by_offset(mirror_handle, offset, mirror_buf, size) != 0;
    return 0;
}

// Reads page 4 of both copies and sets use_mirror. It picks the mirror when the main read failed,
// or when the main copy fails its checksum and the mirror passes. Otherwise it picks the main
// copy. It fails with -122 only when neither copy could be read.
int32_t ini_sysinfo_page_read(sess_ctx *sess, int32_t handle, int32_t mirror_handle,
                              uint32_t page_size, int32_t *use_mirror, uint8_t *buf,
                              uint8_t *mirror_buf)
{
    int32_t ok = 0, mirror_ok = 0;
    ini_page_read(sess, handle, mirror_handle, page_size, int64_t(4) * page_size, buf, mirror_buf,
                  &ok, &mirror_ok);
    if (!ok && !mirror_ok) {
        wverr_stk_push(sess, -122, "ini_sysinfo_page_read", 5);
        return -122;
    }
    *use_mirror = 0;
    // When only the mirror was read, it is chosen without checking its checksum.
    if (!ok) {
        *use_mirror = 1;
        return 0;
    }
    // The checksum comparison is skipped entirely while the WFS_INI value is nonzero.
    if (ini_cur_u32(WVINI_IDX_WFS_INI) == 0 && !ini_check_code(buf, page_size)) {
        if (mirror_ok && ini_check_code(mirror_buf, page_size)) {
            *use_mirror = 1;
        } else {
            // Both copies damaged: the file's copy is used, but never silently.
            elog_report_ex(ELOG_ERROR,
                           "page(0, 0, 4) fails its checksum in the file (stored 0x%08X, computed "
                           "0x%08X) and in the mirror (%s); the file's copy is used\n",
                           wv::load_le32(buf + 24), os_file_gen_page_checksum(buf, 1, page_size),
                           mirror_ok ? "checksum wrong" : "not read");
        }
    }
    return 0;
}

// Decodes the chosen page into rec by fixed offsets and pushes the external cipher id, hash id and
// crypto name into the ini values. It then sets the keys and the remaining settings. Returns 0, or
// -128 after a key failure or an inconsistent page check id. On failure rec is left partly filled.
int32_t ini_fill_sysinfo2_low(sess_ctx *sess, ini_sysinfo_rec *rec, const uint8_t *page,
                              void *extra1, void *extra2)
{
    PageFields f(page);
    rec->case_sensitive = f.u8(44);
    rec->charset = f.u8(45);
    rec->length_in_char = f.u8(51);
    rec->use_new_hash = f.u8(52);
    rec->page_enc_slice_size = f.i32(54);
    rec->word977 = f.i32(977);
    rec->word47 = f.i32(47);
    rec->external_cipher_id = f.i32(1239);
    rec->external_hash_id = f.i32(1243);
    ini_set_value(WVINI_IDX_EXTERNAL_CIPHER_ID, uint32_t(rec->external_cipher_id));
    ini_set_value(WVINI_IDX_EXTERNAL_HASH_ID, uint32_t(rec->external_hash_id));
    // n is the length byte stored before the name. A zero n leaves external_crypto_name and its
    // ini value unchanged. external_crypto_name needs room for n plus a terminator, which is up to
    // 256 bytes.
    uint8_t n = f.u8(1247);
    if (n != 0) {
        memcpy(rec->external_crypto_name, f.bytes(1248, n), n);
        rec->external_crypto_name[n] = '\0';
        ini_set_str_value(WVINI_IDX_EXTERNAL_CRYPTO_NAME, rec->external_crypto_name);
    }

    // A nonzero halfword here means the keys come from the host's hooks as a chain. The server key
    // comes first, the DB key is derived from the server key, and the block, rlog and HMAC keys
    // each come from the DB key. A missing hook counts as a failure, and the first failure ends
    // the chain.
    if (f.u16(671) != 0) {
        global_cfg_hook_t &h = global_cfg_hook;
        // The keys are cleared before the chain starts, so a hook that stops partway never leaves
        // bytes from an earlier fill next to new ones.
        wipe_keys(rec);
        // Each key the host writes must also fit the record's buffer.
        int32_t ok = h.svr_key_decrypt != nullptr &&
                     h.svr_key_decrypt(sess, page, rec->svr_key, extra1, extra2, &rec->svr_key_len);
        if (!key_fits(ok, rec->svr_key_len, sizeof rec->svr_key)) {
            return key_failure(sess, rec, "Server");
        }
        ok = h.db_key_decrypt != nullptr &&
             h.db_key_decrypt(sess, page, rec->svr_key, rec->svr_key_len, rec->svr_key,
                              rec->svr_key_len, rec->db_key, &rec->db_key_len);
        if (!key_fits(ok, rec->db_key_len, sizeof rec->db_key)) {
            return key_failure(sess, rec, "DB");
        }
        ok = h.block_key_decrypt != nullptr &&
             h.block_key_decrypt(sess, page, rec->db_key, rec->db_key_len, rec->block_key,
                                 &rec->block_key_len);
        if (!key_fits(ok, rec->block_key_len, sizeof rec->block_key)) {
            return key_failure(sess, rec, "Global DB block");
        }
        ok = h.rlog_key_decrypt != nullptr &&
             h.rlog_key_decrypt(sess, page, rec->db_key, rec->db_key_len, rec->rlog_key,
                                &rec->rlog_key_len);
        if (!key_fits(ok, rec->rlog_key_len, sizeof rec->rlog_key)) {
            return key_failure(sess, rec, "Global rlog");
        }
        ok = h.hmac_key_decrypt != nullptr &&
             h.hmac_key_decrypt(sess, page, rec->db_key, rec->db_key_len, rec->hmac_key,
                                &rec->hmac_key_len);
        if (!key_fits(ok, rec->hmac_key_len, sizeof rec->hmac_key)) {
            return key_failure(sess, rec, "Global hmac");
        }
    } else {
        // Without hooks only the block key is set, copied raw from the 32 bytes at offset 340. The
        // other four keys stay empty.
        wipe_keys(rec);
        memcpy(rec->block_key, f.bytes(340, 32), 32);
        rec->block_key_len = 32;
    }

    rec->word372 = f.i32(372);
    rec->word376 = f.i32(376);
    // The name is a length byte followed by that many bytes, and it is terminated in rec. So
    // rec->name needs room for up to 255 bytes plus one.
    rec->name_len = f.u8(380);
    memcpy(rec->name, f.bytes(381, rec->name_len), rec->name_len);
    rec->name[rec->name_len] = '\0';
    rec->word509 = f.i32(509);
    rec->time_zone = static_cast<int16_t>(f.u16(513));
    rec->restrict_dba = f.u8(515);
    rec->enable_page_check = f.u8(516);
    rec->global_priv_flag = f.i32(517);
    rec->db_block_enc_id = f.i32(972);
    rec->rlog_enc_id = f.i32(2419);
    rec->usbkey_flag = f.u8(976);
    rec->blank_pad_mode = f.u8(53);
    rec->char_fix_storage = f.u8(58);
    rec->sql_log_forbid = f.u8(59);
    rec->secur_flag = f.u8(60);
    rec->page_check_id = f.i32(61);
    // A nonzero page check id is accepted only when the byte at 516 is 2. Any other pairing is
    // taken as a damaged page, and filling stops with -128.
    if (rec->page_check_id != 0 && f.u8(516) != 2) {
        elog_report_ex(ELOG_FATAL, "sysinfo is invalid, page(0, 0, 4) maybe broken\n");
        aq_fprintf_inner(stderr, "sysinfo is invalid, page(0, 0, 4) maybe broken\n");
        wverr_stk_push(sess, -128, "ini_fill_sysinfo2_low", 5);
        return -128;
    }
    rec->db_enc_extend_size = f.u16(65);
    rec->page_check_hash_size = f.u16(67);
    // A stored tail size of 0 stands for 8.
    rec->page_tail_size = f.u16(69) == 0 ? 8 : f.u16(69);
    rec->enable_audit = f.u8(2043);
    // These are the eleven bytes from offset 2378 through 2388. ini_sysinfo_modify_para writes the
    // same range back.
    for (int i = 0; i < 11; ++i) {
        rec->secini[i] = f.u8(2378 + uint32_t(i));
    }
    rec->enable_svi = f.u8(2418);
    rec->huge_with_delta = f.u8(2374);
    rec->rlog_gen_for_huge = f.u8(2375);
    rec->format_flag = f.u8(2376);
    // Stored values 0 and 1 give 0, and 2 or above give 1.
    rec->pseg_mgr_flag = f.u8(2377) < 2 ? 0 : 1;
    rec->global_env_label = f.u8(2423);
    rec->wpc_mode = f.u8(2389);
    rec->word2390 = f.i32(2390);
    rec->value2427 = f.u8(2427);
    rec->password_verification = f.u8(2429);
    rec->enable_mac = f.u8(2580);
    rec->restrict_localhost = f.u8(2581);
    rec->wpc_tenancy = f.u8(2712);
    ini_set_value(WVINI_IDX_WPC_TENANCY, rec->wpc_tenancy);
    return 0;
}

// Passes null for the two values that only the server key hook receives.
int32_t ini_fill_sysinfo2(sess_ctx *sess, ini_sysinfo_rec *record, const uint8_t *page)
{
    return ini_fill_sysinfo2_low(sess, record, page, nullptr, nullptr);
}

// Puts a subset of the record's settings back at the offsets the fill reads them from. Each field
// whose stored value differs is counted. With no difference the file is left untouched; otherwise
// both copies are rewritten through ini_sysinfo_write_both.
int32_t ini_sysinfo_modify_para(int32_t handle, int32_t mirror_handle, uint8_t *page,
                                uint32_t page_size, const ini_sysinfo_rec *rec)
{
    int changes = 0;
    // Values are truncated to the field width before the comparison. For example, put8 with 300
    // compares and stores 44.
    auto put8 = [&](uint32_t off, uint32_t v) {
        if (page[off] != uint8_t(v)) {
            page[off] = uint8_t(v);
            ++changes;
        }
    };
    auto put16 = [&](uint32_t off, uint32_t v) {
        if (wv::load_le16(page + off) != uint16_t(v)) {
            wv::store_le<uint16_t>(page + off, uint16_t(v));
            ++changes;
        }
    };
    auto put32 = [&](uint32_t off, int32_t v) {
        if (wv::load_le32(page + off) != uint32_t(v)) {
            wv::store_le<uint32_t>(page + off, uint32_t(v));
            ++changes;
        }
    };
    put8(45, rec->charset);
    put8(44, rec->case_sensitive);
    put8(53, rec->blank_pad_mode);
    put8(58, rec->char_fix_storage);
    put8(59, rec->sql_log_forbid);
    put8(60, rec->secur_flag);
    put32(61, rec->page_check_id);
    put16(65, rec->db_enc_extend_size);
    put16(67, rec->page_check_hash_size);
    put16(69, rec->page_tail_size);
    // time_zone is signed: -480 is stored as the halfword 0xFE20, and the signed cast in the fill
    // reads it back as -480.
    put16(513, uint32_t(rec->time_zone));
    put8(51, rec->length_in_char);
    put8(2423, rec->global_env_label);
    put8(2377, rec->pseg_mgr_flag);
    for (uint32_t i = 0; i < 11; ++i) {
        put8(2378 + i, rec->secini[i]);
    }
    put8(2580, rec->enable_mac);
    if (changes == 0) {
        return 0;
    }
    return ini_sysinfo_write_both(handle, mirror_handle, page, page_size);
}

// Goes ahead when byte 52 holds 0x64 or byte 51 holds 0x22. It then zeroes the 321 bytes from
// offset 51 through 371, which include the 32 bytes at 340 the fill may copy as the block key, and
// writes both copies. Otherwise it returns 0 without writing.
int32_t ini_sysinfo_modify_if_neccessary(sess_ctx *sess, int32_t handle, int32_t mirror_handle,
                                         uint8_t *page, uint32_t page_size)
{
    if (page[52] != 0x64 && page[51] != 0x22) {
        return 0;
    }
    memset(page + 51, 0, 321);
    int32_t rc = ini_sysinfo_write_both(handle, mirror_handle, page, page_size);
    if (rc < 0) {
        wverr_stk_push(sess, rc, "ini_sysinfo_modify_if_neccessary", 5);
    }
    return rc;
}

// Returns -1 only when version is at most 0x7000A and byte 981 of the page is 1. Every other
// combination returns 0.
int32_t ini_pre_check_db_first_startup(sess_ctx *sess, const uint8_t *page, uint32_t version)
{
    if (version <= 0x7000A && page[981] == 1) {
        const char *msg = "Current database has not been started normally after initialization, "
                          "cannot upgrade!\n";
        elog_report_ex(ELOG_ERROR, "%s", msg);
        aq_printf_inner("%s", msg);
        wverr_stk_push(sess, -1, "ini_pre_check_db_first_startup", 5);
        return -1;
    }
    return 0;
}

// index must name a valid row of wvini_alter_array_1, and the bounds are compared unsigned. A
// value outside min and max is dropped without a log. An in-range value always reaches the file
// value, while the live value is changed and logged only when it differs.
void ini_set_secini(uint32_t index, uint32_t value)
{
    const wvini_alterable &row = wvini_alter_array_1[index];
    if (value < uint32_t(row.min) || value > uint32_t(row.max)) {
        return;
    }
    uint32_t old = ini_cur_u32(index);
    if (old != value) {
        elog_report_ex(ELOG_INFO,
                       "ini_set_secini, ini parameter %s changed, the original value %d, new value "
                       "%d\n",
                       row.name, int32_t(old), int32_t(value));
        ini_set_value_low(index, value, 0);
    }
    ini_set_file_value(index, value);
}

void ini_set_sysinfo_load(void)
{
    sysinfo_loaded_event = 1;
}

// Starts communications from the current send, receive and CQ settings, then asks ini_ext about
// group 3. When that group count is zero, found stays 0 and the call returns 0. Otherwise host
// receives the endpoint host, and port receives the configured port if nonzero, else the
// endpoint's port.
int32_t cfg_get_asm_host_from_wcr(sess_ctx *sess, const char *name, int32_t kind, int32_t *found,
                                  char *host, int32_t *port, char *err_text, int32_t *err_len)
{
    *found = 0;
    if (host != nullptr) {
        host[0] = '\0';
    }
    if (port != nullptr) {
        *port = -1;
    }
    comm_sys_init(sess, 0, 1, "", ini_cur_u32(WVINI_IDX_MAX_SEND_WR),
                  ini_cur_u32(WVINI_IDX_MAX_RECV_WR), ini_cur_u32(WVINI_IDX_CQ_MOD));
    if (ini_ext.wcr_n_group(3) == 0) {
        elog_report_ex(ELOG_WARNING,
                       "cfg_get_asm_host_from_crs(%d,%s): \n [ASM does not configured]\n", kind,
                       name != nullptr ? name : "");
        return 0;
    }
    *found = 1;
    // ep_host starts zero-filled, so the copy below stays terminated. host must hold the endpoint
    // host's length plus one. On a failed lookup found is still 1 and err_text gets the
    // description.
    char ep_host[129] = {};
    int32_t ep_port = -1;
    int32_t rc = ini_ext.wcr_ep_info(3, kind, ep_host, &ep_port);
    if (rc < 0) {
        describe(rc, err_text, err_len);
        return rc;
    }
    if (host != nullptr) {
        memcpy(host, ep_host, strlen(ep_host) + 1);
    }
    if (port != nullptr) {
        int32_t cfg = ini_ext.wcr_cfg_port();
        *port = cfg != 0 ? cfg : ep_port;
    }
    return 0;
}

// The defaults are group kind 1 and state 0. With no instance name they are kept and 0 is
// returned. A failed group lookup returns -13209 with its description and still leaves the
// defaults in place.
int32_t cfg_get_db_from_wcr_by_instname(void *unused, int32_t *group_kind, int32_t *ep_state,
                                        char *err_text, int32_t *err_len)
{
    (void)unused;
    *group_kind = 1;
    *ep_state = 0;
    const char *inst = ini_ext.wcr_inst_name();
    if (inst == nullptr || inst[0] == '\0') {
        return 0;
    }
    int32_t kind = 1, state = 0;
    if (ini_ext.wcr_db_group(&kind, &state) < 0) {
        describe(-13209, err_text, err_len);
        return -13209;
    }
    *group_kind = kind;
    *ep_state = state;
    return 0;
}

// path and mirror are emptied first, so every return leaves them either filled by the lookup or
// empty. When is_wpc_sp is true no lookup is made and 0 is returned.
int32_t ini_sysinfo_get_system_path(sess_ctx *sess, void *ctl, char *path, char *mirror)
{
    path[0] = '\0';
    mirror[0] = '\0';
    if (is_wpc_sp()) {
        return 0;
    }
    if (ini_ext.ctl_system_file(sess, ctl, path, mirror) < 0) {
        // Both buffers are cleared again, so a failed lookup leaves no partial text.
        path[0] = '\0';
        mirror[0] = '\0';
        elog_report_ex(ELOG_ERROR, "FIL_TS_SYSTEM_ID can not find in ctl file.\n");
        aq_fprintf_inner(stderr, "FIL_TS_SYSTEM_ID can not find in ctl file.\n");
        wverr_stk_push(sess, -124, "ini_sysinfo_get_system_path", 5);
        return -124;
    }
    return 0;
}

// Reads the stored version, then writes the new one. global_ini_info changes only after both steps
// succeed; a failure logs and returns. If the read fails, the log shows an old value of 0.
void ini_ctl_update_db_version(sess_ctx *sess, uint32_t version)
{
    uint32_t old = 0;
    if (ini_ext.ctl_db_version_get(sess, &old) < 0) {
        elog_report_ex(ELOG_ERROR,
                       "Database version updated from 0x%X to 0x%X failed, from ctl_info_get\n",
                       old, version);
        return;
    }
    // When old is below version, the DDL lock value is set to 0 before the write, so it stays 0
    // even if the write fails.
    if (old < version) {
        ini_set_db_version_ddl_lock(0);
    }
    if (ini_ext.ctl_db_version_set(sess, version) < 0) {
        elog_report_ex(ELOG_ERROR,
                       "Database version updated from 0x%X to 0x%X failed, from ctl_info_flush\n",
                       old, version);
        return;
    }
    elog_report_ex(ELOG_INFO, "Database version updated, from 0x%X to 0x%X \n", old, version);
    global_ini_info.d.db_version = version;
}

} // extern "C"
