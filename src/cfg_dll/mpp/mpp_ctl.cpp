// wvmpp.ctl: a 1,024-byte header whose check byte covers its first nine
// bytes, then the failed list, the site records and both hash maps. The check
// byte says nothing of the body, so every count and offset of the body is
// bounded by the bytes that were really read before anything is taken.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/codec.h"
#include "cfg_dll/ini/ini_replace.h"
#include "cfg_dll/mpp/mpp_internal.h"
#include "wv/ini.h"
#include "wv/ini_idx.h"
#include "wv/mpp_cfg.h"

using namespace wv::mpp;

namespace
{

constexpr uint32_t kMapBytes = 2u * MPP_CFG_MAP_SLOTS;

// XOR of the first nine header bytes: body length (2), state (2), 2pc flag (1), site count (2) and
// error count (2). The result is stored at offset 9.
uint8_t check_byte(const uint8_t *head)
{
    uint8_t x = 0;
    for (int i = 0; i < 9; ++i)
        x ^= head[i];
    return x;
}

void reset_all(uint16_t init_mode)
{
    // Zeroing first clears self, loaded and the counts. The loop then marks every slot free, so
    // entries the file does not fill cannot look like seqno 0.
    memset(&g_sys, 0, sizeof g_sys);
    for (uint32_t i = 0; i < MPP_CFG_MAX_SITES; ++i) {
        g_sys.sites[i].seqno = MPP_CFG_FREE_SEQNO;
        g_sys.seqno_list[i] = MPP_CFG_FREE_SEQNO;
        g_sys.err_list[i] = MPP_CFG_FREE_SEQNO;
    }
    g_sys.init_mode = init_mode;
}

// Reads the whole file, at most the header and a 16-bit body: a longer file
// holds nothing more the format can describe.
int32_t read_file(const char *path, std::vector<uint8_t> &out)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -2191;
    out.resize(MPP_CTL_HEAD_LEN + 65535u);
    size_t got = 0;
    while (got < out.size()) {
        ssize_t n = read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        // A read error after some bytes have arrived ends the loop without failing. The size
        // checks in parse_locked then refuse any file that came up short.
        if (n <= 0)
            break;
        got += size_t(n);
    }
    close(fd);
    out.resize(got);
    return 0;
}

// A name field of 128 bytes: the text up to its first zero byte.
void take_name(char *dst, const uint8_t *src)
{
    // strnlen is bounded, so a field with no zero byte yields all 128 bytes; dst must hold 129.
    size_t n = strnlen(reinterpret_cast<const char *>(src), MPP_CFG_NAME_LEN);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

int32_t parse_locked(const std::vector<uint8_t> &file, const char *path, int32_t match_self)
{
    wv::ByteReader head(file.data(), file.size());
    // h is null when the file is shorter than the header, and body bytes are later taken only
    // after it.
    const uint8_t *h = head.bytes(MPP_CTL_HEAD_LEN);
    if (h == nullptr)
        return -133;
    wv::ByteReader hr(h, MPP_CTL_HEAD_LEN);
    uint16_t body_len = hr.u16le();
    uint16_t state = hr.u16le();
    uint8_t flag_2pc = hr.u8();
    uint16_t n_site = hr.u16le();
    uint16_t n_err = hr.u16le();
    uint8_t stored_check = hr.u8();
    if (body_len == 0)
        return -133;
    // These fields are stored before the check byte is compared, so a refused file still leaves
    // its state and flags in g_sys.
    g_sys.failover_flag = 0;
    g_sys.state = state;
    g_sys.flag_2pc = flag_2pc;
    g_sys.ctl_check_byte = stored_check;
    // The count is kept only within the table, so that no later walk of a
    // configuration left by a refused file passes its end.
    if (n_site == 0 || n_site > MPP_CFG_MAX_SITES)
        return -902;
    g_sys.n_site = n_site;
    if (check_byte(h) != stored_check)
        return -133;
    if (n_err > MPP_CFG_MAX_SITES)
        return -133;
    // body_len may not reach past the bytes actually read, or the file is refused with -133.
    const uint8_t *body = head.bytes(body_len);
    if (body == nullptr)
        return -133;
    uint64_t need = 2ull * n_err + uint64_t(MPP_CTL_SITE_LEN) * n_site + 2ull * kMapBytes;
    // Both the fixed per-site minimum and the exact sum of error list, site records and both maps
    // must fit in body_len. This keeps every later read of the body inside the buffer.
    if (uint64_t(body_len) < 264ull * n_site || body_len < need)
        return -133;

    wv::ByteReader br(body, body_len);
    for (uint32_t i = 0; i < n_err; ++i)
        g_sys.err_list[i] = br.u16le();
    g_sys.n_err = n_err;
    uint32_t max_sites = ini_get_value2(nullptr, WVINI_IDX_MAX_EP_SITES);
    // A setting of 0, or one larger than the table, falls back to the table size.
    if (max_sites == 0 || max_sites > MPP_CFG_MAX_SITES)
        max_sites = MPP_CFG_MAX_SITES;
    const char *own = own_instance();
    for (uint32_t i = 0; i < n_site; ++i) {
        const uint8_t *rec = br.bytes(MPP_CTL_SITE_LEN);
        if (rec == nullptr)
            return -133;
        char service[MPP_CFG_NAME_LEN + 1];
        char inst[MPP_CFG_NAME_LEN + 1];
        take_name(service, rec);
        take_name(inst, rec + MPP_CFG_NAME_LEN);
        uint16_t seqno = wv::load_le16(rec + 2 * MPP_CFG_NAME_LEN);
        // Against the records of this file read so far: the others were
        // cleared, or belong to no configuration this file describes.
        for (uint32_t j = 0; j < i; ++j) {
            const mpp_cfg &c = g_sys.sites[j];
            if (same_name(c.service_name, service)) {
                ini_cfg_say(true, "config [%s] is duplicated in %s\n", service, path);
                return -801;
            }
            // A repeated instance name is refused with -908 and, unlike a repeated service, prints
            // nothing.
            if (same_name(c.inst_name, inst))
                return -908;
        }
        mpp_cfg &site = g_sys.sites[i];
        mpp_cfg_init(&site, service);
        upper_copy(site.inst_name, inst, sizeof site.inst_name);
        // Only init_mode 0 bounds the seqno; other modes keep any value read.
        if (g_sys.init_mode == 0 && seqno >= max_sites)
            return -538;
        site.seqno = seqno;
        g_sys.seqno_list[i] = seqno;
        // Duplicate instance names were refused above, so at most one record of this file can
        // become self.
        if (match_self != 0 && same_name(site.inst_name, own))
            g_sys.self = &site;
        site.status = 0;
        // A site is marked failed (status 1) when its seqno appears anywhere in the error list
        // read above.
        for (uint32_t e = 0; e < n_err; ++e) {
            if (g_sys.err_list[e] == seqno)
                site.status = 1;
        }
    }
    for (uint16_t &slot : g_sys.hash_map)
        slot = br.u16le();
    for (uint16_t &slot : g_sys.old_hash_map)
        slot = br.u16le();
    return br.ok() ? 0 : -133;
}

} // namespace

namespace wv::mpp
{

int32_t ctl_write(const char *path, const mpp_cfg_sys_t *cfg, bool *replaced)
{
    *replaced = false;
    if (path == nullptr || path[0] == '\0')
        return -2191;
    // Free slots are skipped when the records are written, so the count of used slots must equal
    // n_site or the header would disagree with the body.
    uint32_t used = sites_in_use(cfg);
    if (used != cfg->n_site)
        return -902;
    if (cfg->n_err > MPP_CFG_MAX_SITES)
        return -902;
    uint64_t body = 2ull * cfg->n_err + uint64_t(MPP_CTL_SITE_LEN) * used + 2ull * kMapBytes;
    // The header stores the body length in 16 bits, so a larger body is refused with -901 before
    // anything is written.
    if (body > 65535)
        return -901;
    std::vector<uint8_t> image(MPP_CTL_HEAD_LEN + body, 0);
    wv::ByteWriter w(image.data(), image.size());
    w.u16le(uint16_t(body));
    w.u16le(0); // the state is not kept across restarts
    w.u8(cfg->flag_2pc);
    w.u16le(cfg->n_site);
    w.u16le(cfg->n_err);
    // image starts zeroed and the nine header bytes are already in place, so the check byte
    // matches what parse_locked recomputes.
    w.u8(check_byte(image.data()));
    // The failover flag sits after the check byte and is not covered by it; parse_locked does not
    // read it and resets failover_flag to 0.
    w.u8(cfg->failover_flag);
    // Eleven header bytes have been written at this point; zeros pad the header to its full
    // length.
    w.fill(0, MPP_CTL_HEAD_LEN - 11);
    for (uint32_t i = 0; i < cfg->n_err; ++i)
        w.u16le(cfg->err_list[i]);
    for (const mpp_cfg &c : cfg->sites) {
        if (c.seqno == MPP_CFG_FREE_SEQNO)
            continue;
        uint8_t rec[MPP_CTL_SITE_LEN] = {};
        // rec is zeroed, so shorter names are padded with zeros. A 128-byte name is stored with no
        // terminator, which take_name accepts.
        memcpy(rec, c.service_name, strnlen(c.service_name, MPP_CFG_NAME_LEN));
        memcpy(rec + MPP_CFG_NAME_LEN, c.inst_name, strnlen(c.inst_name, MPP_CFG_NAME_LEN));
        wv::store_le16(rec + 2 * MPP_CFG_NAME_LEN, c.seqno);
        w.bytes(rec, sizeof rec);
    }
    for (uint16_t slot : cfg->hash_map)
        w.u16le(slot);
    for (uint16_t slot : cfg->old_hash_map)
        w.u16le(slot);
    // Any shortfall or excess against the planned size means the image does not match the header,
    // and it is not written.
    if (!w.ok() || w.pos() != image.size())
        return -4548;
    int32_t rc = ini_file_replace(path, image.data(), image.size());
    if (rc == 0) {
        *replaced = true;
        return 0;
    }
    // A failed replacement leaves the old file whole.
    return rc == INI_REPLACE_NO_TEMP ? -2191 : -4548;
}

int32_t ctl_flush(const char *dir, bool *replaced)
{
    *replaced = false;
    char path[MPP_CFG_PATH_LEN];
    if (dir == nullptr) {
        if (mpp_cfg_get_ctl_path(path) < 0)
            return -2191;
    } else {
        // Too long a directory is refused rather than producing a truncated path.
        int n = snprintf(path, sizeof path, "%s/wvmpp.ctl", dir);
        if (n < 0 || n >= int(sizeof path))
            return -2191;
    }
    return ctl_write(path, &g_sys, replaced);
}

} // namespace wv::mpp

extern "C" {

int32_t mpp_cfg_read_from_ctl(const char *path, int32_t match_self)
{
    // The file is read before the lock is taken; only parsing into g_sys happens under
    // mpp_cfg_sys_enter and mpp_cfg_sys_exit.
    std::vector<uint8_t> file;
    int32_t rc = read_file(path, file);
    if (rc < 0)
        return rc;
    mpp_cfg_sys_enter();
    rc = parse_locked(file, path, match_self);
    mpp_cfg_sys_exit();
    return rc;
}

int32_t mpp_cfg_sys_init(const char *path, int32_t match_self, uint16_t init_mode)
{
    register_with_ini();
    // reset_all runs before any path check, so every failure below still leaves an empty
    // configuration with loaded 0.
    reset_all(init_mode);
    char def[MPP_CFG_PATH_LEN];
    if (path == nullptr) {
        if (mpp_cfg_get_ctl_path(def) < 0)
            return -2191;
        path = def;
    } else if (strlen(path) > 256) {
        return -2191;
    }
    g_sys.state = 0;
    struct stat st;
    if (stat(path, &st) != 0) {
        g_sys.loaded = 0;
        // A missing control file is reported as -2211, kept apart from the -2191 of an unusable
        // path.
        return -2211;
    }
    int32_t rc = mpp_cfg_read_from_ctl(path, match_self);
    if (rc < 0)
        return rc;
    // init_mode 2 keeps the configuration as read, without validation or adjustment.
    if (init_mode != 2) {
        rc = mpp_cfg_sys_validate();
        if (rc < 0) {
            g_sys.loaded = 0;
            return rc;
        }
        mpp_cfg_sys_adjust();
    }
    g_sys.loaded = 1;
    return 0;
}

int32_t mpp_ctl_write_to_file(const char *path, const mpp_cfg_sys_t *cfg)
{
    bool replaced = false;
    // This wrapper and the flush wrapper below discard the replaced flag and pass on only the
    // status code.
    return wv::mpp::ctl_write(path, cfg, &replaced);
}

int32_t mpp_ctl_flush_to_file(const char *dir)
{
    bool replaced = false;
    return ctl_flush(dir, &replaced);
}

} // extern "C"
