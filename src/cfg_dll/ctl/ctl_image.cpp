// The byte image of a control file: building it from a ctl_info and parsing
// it back. The image comes from disk and may be damaged anywhere, so the
// parser reads every count, length and offset through the bounds-checked
// reader: an overrun marks the copy invalid like a check-byte failure.
#include <stdlib.h>
#include <string.h>

#include "base/check.h"
#include "base/codec.h"
#include "cfg_dll/ctl/ctl_internal.h"
#include "wv/ctl.h"
#include "wv/elog.h"
#include "wv/os_file.h"
#include "wv/wvdt.h"

namespace
{

// Fixed sizes of the three record kinds before any extension or time data: a table-space record, a
// file record and a huge-path record. A stored time is kTimeLen bytes, so each crt/mod pair adds
// 24 bytes.
constexpr uint32_t kTsRec = 288;
constexpr uint32_t kFilRec = 284;
constexpr uint32_t kHugeRec = 268;
constexpr uint32_t kTimeLen = 12;
// Header byte 161 holds this marker when the time section exists; any other value makes the parser
// fill every time with the caller's `now`.
constexpr uint8_t kTimeFlag = 0xAA;
// Header byte 265 holds this marker when the extra-path section for hts entries exists.
constexpr uint8_t kMdirFlag = 31;

// Rounds up to a multiple of 512 by adding 511 and clearing the low nine bits: 1000 becomes 1024,
// 512 stays 512 and 0 stays 0.
uint32_t round512(uint32_t n)
{
    return (n + 511u) & ~511u;
}

// A text of at most `cap` bytes, zero-padded in a field of `field` bytes.
void put_text(uint8_t *at, const char *text, size_t field)
{
    // Only the text's own bytes are copied, with no terminator written; the zero padding comes
    // from the buffer being cleared beforehand.
    size_t n = strnlen(text, field);
    memcpy(at, text, n);
}

// An extension is stored only with a name and 1..148 bytes: a stored length
// of 0 reads as 148, so an empty one would shift everything behind it.
bool has_ext(const ctl_ts *ts)
{
    return ts->ext_name[0] != '\0' && ts->ext_len > 0 && ts->ext_len <= CTL_EXT_MAX;
}

void put_time(uint8_t *at, const wvtime &t)
{
    wvtime_to_org_fmt(&t, at);
}

// Copies a zero-padded field into a slot of field + 1 bytes.
void get_text(char *slot, const uint8_t *at, size_t field)
{
    // The length is capped at `field`, so a field with no zero byte still gives a terminated
    // string of `field` characters in the larger slot.
    size_t n = strnlen(reinterpret_cast<const char *>(at), field);
    memcpy(slot, at, n);
    slot[n] = '\0';
}

} // namespace

extern "C" {

void *ctl_mem_alloc(size_t len)
{
    // Zero-filled, and a zero length still asks for one byte, so an empty request such as a mirror
    // table with no entries gives a usable non-null pointer.
    return calloc(1, len == 0 ? 1 : len);
}

void ctl_mem_free(void *p)
{
    free(p);
}

ctl_info *ctl_info_create(void)
{
    auto *info = static_cast<ctl_info *>(ctl_mem_alloc(sizeof(ctl_info)));
    // A new info starts with one copy; the parser overwrites this with the copy count it is given.
    if (info != nullptr)
        info->n_copy = 1;
    return info;
}

// Returns `init` with its low byte replaced by the XOR of that low byte and every input byte. XOR
// is associative, so folding 32-byte blocks into four 64-bit lanes, then the eight bytes of their
// XOR, gives the same byte as a plain byte loop. A tail shorter than 32 bytes is handled byte by
// byte.
uint32_t ctl_calc_chksum(uint32_t init, const uint8_t *bytes, uint32_t len)
{
    // Eight bytes at a time, folded at the end: the check covers whole
    // images of up to 64 MiB on every read, write and read-back.
    uint64_t wide[4] = {0, 0, 0, 0};
    uint32_t i = 0;
    for (; i + 32 <= len; i += 32)
        for (int k = 0; k < 4; k++)
            wide[k] ^= wv::load_ne<uint64_t>(bytes + i + 8 * k);
    uint64_t w = wide[0] ^ wide[1] ^ wide[2] ^ wide[3];
    uint8_t x = static_cast<uint8_t>(init);
    for (int k = 0; k < 8; k++)
        x ^= static_cast<uint8_t>(w >> (8 * k));
    for (; i < len; i++)
        x ^= bytes[i];
    return (init & ~0xFFu) | x;
}

// An upper bound on the image size, rounded to 512. Each table space costs its 288-byte record
// plus 24 bytes of times (312), or with an extension also the name field and data (440 plus the
// length). A file costs 284 plus 24, plus 256 more for a mirror path. A huge path costs 268 plus
// 24.
uint32_t ctl_info_len_calc(const ctl_info *info)
{
    uint64_t n = CTL_HEADER_LEN;
    for (const ctl_ts *ts = info->ts_head; ts != nullptr; ts = ts->next) {
        n += has_ext(ts) ? 440u + ts->ext_len : 312u;
        for (const ctl_fil *f = ts->file_head; f != nullptr; f = f->next)
            n += f->mirror_path[0] != '\0' ? 564u : 308u;
        n += 292ull * ts->huge_path_count;
    }
    for (const ctl_hts *h = info->hts_head; h != nullptr; h = h->next) {
        // 39 covers the id, two length fields, the flag byte, six wfs bytes, 24 bytes of times and
        // the two-byte extra-path count. Every path after the first also carries a two-byte
        // length.
        n += 39u + strlen(h->name);
        for (uint32_t i = 0; i < h->path_count; i++)
            n += (i == 0 ? 0u : 2u) + strlen(h->paths[i]);
    }
    // The sum is kept in 64 bits and only narrowed at the end.
    return round512(static_cast<uint32_t>(n));
}

// Writes a crt/mod pair for each table space, then its files, then its huge paths, and finally one
// pair per hts entry. The parser consumes the time section in the same order, so the two walks
// must stay in step. Returns the absolute offset just past the last pair.
uint32_t ctl_write_crt_modify_time_info(uint8_t *image, uint32_t offset, const ctl_info *info)
{
    uint8_t *p = image + offset;
    auto two = [&p](const wvtime &c, const wvtime &m) {
        put_time(p, c);
        put_time(p + kTimeLen, m);
        p += 2 * kTimeLen;
    };
    for (const ctl_ts *ts = info->ts_head; ts != nullptr; ts = ts->next) {
        two(ts->crt_time, ts->mod_time);
        for (const ctl_fil *f = ts->file_head; f != nullptr; f = f->next)
            two(f->crt_time, f->mod_time);
        for (const ctl_huge_path *h = ts->huge_path_head; h != nullptr; h = h->next)
            two(h->crt_time, h->mod_time);
    }
    for (const ctl_hts *h = info->hts_head; h != nullptr; h = h->next)
        two(h->crt_time, h->mod_time);
    return static_cast<uint32_t>(p - image);
}

uint32_t ctl_write_mdir_info(uint8_t *image, uint32_t offset, const ctl_info *info)
{
    uint8_t *p = image + offset;
    for (const ctl_hts *h = info->hts_head; h != nullptr; h = h->next) {
        // Stores how many paths follow beyond the first one, which is written in the hts record
        // itself. An entry with no paths stores 0.
        uint16_t more = h->path_count > 0 ? static_cast<uint16_t>(h->path_count - 1) : 0;
        wv::store_le16(p, more);
        p += 2;
        // Each extra path is a little-endian 16-bit length followed by that many bytes, with no
        // terminator.
        for (uint32_t i = 1; i < h->path_count; i++) {
            uint16_t n = static_cast<uint16_t>(strnlen(h->paths[i], CTL_PATH_MAX));
            wv::store_le16(p, n);
            memcpy(p + 2, h->paths[i], n);
            p += 2 + n;
        }
    }
    return static_cast<uint32_t>(p - image);
}

// Fills a cleared, 512-aligned buffer with four sections: table-space records with their files and
// huge paths, hts records, mirror paths, then the time and extra-path sections. The header is
// written last, so it can hold the section offsets and the checksum of the finished body. All
// stored offsets are relative to the body start. Returns 0 with the buffer in `*image_out` (freed
// with free), or -503 when memory runs out.
int32_t ctl_image_build(const ctl_info *info, uint8_t **image_out, uint32_t *len_out)
{
    *image_out = nullptr;
    *len_out = 0;
    const uint32_t size = ctl_info_len_calc(info);
    auto *img = static_cast<uint8_t *>(aligned_alloc(512, size));
    if (img == nullptr)
        return -503;
    // Every field written below relies on this clearing for its zero padding, and the checksum
    // covers the padding up to the 512 boundary.
    memset(img, 0, size);

    uint32_t off = CTL_HEADER_LEN;
    // Where each mirror-offset field lies, in the order the mirrors follow.
    uint32_t n_mirror = 0;
    for (const ctl_ts *ts = info->ts_head; ts != nullptr; ts = ts->next)
        for (const ctl_fil *f = ts->file_head; f != nullptr; f = f->next)
            n_mirror += f->mirror_path[0] != '\0';
    // One slot for each file with a mirror path, holding where that file's mirror-offset field
    // lies. Mirror paths are placed only after all hts records, so their offsets are patched in a
    // second pass.
    auto *mirror_at = static_cast<uint32_t *>(ctl_mem_alloc(n_mirror * sizeof(uint32_t)));
    if (mirror_at == nullptr) {
        free(img);
        return -503;
    }
    uint32_t m = 0;

    for (const ctl_ts *ts = info->ts_head; ts != nullptr; ts = ts->next) {
        uint8_t *r = img + off;
        const bool ext = has_ext(ts);
        wv::store_le32(r, ts->id);
        wv::store_le16(r + 4, ts->state);
        put_text(r + 6, ts->name, CTL_NAME_MAX);
        put_text(r + 134, ts->aux_name, CTL_NAME_MAX);
        // The parser reads exactly this many file records after the table space, so the count has
        // to match the length of `file_head`'s list; byte 276 must likewise match the huge-path
        // list.
        wv::store_le16(r + 262, static_cast<uint16_t>(ts->file_count));
        wv::store_le16(r + 264, static_cast<uint16_t>(ts->node_key));
        r[266] = ext ? 1 : 0;
        // A stored length of 0 would read back as CTL_EXT_MAX, so only a valid extension sets
        // these bytes.
        r[267] = ext ? static_cast<uint8_t>(ts->ext_len) : 0;
        wv::store_le16(r + 268, ts->attr_a);
        r[270] = static_cast<uint8_t>(ts->attr_b);
        r[271] = static_cast<uint8_t>(ts->huge_size_flag);
        wv::store_le16(r + 274, ts->attr_c);
        r[276] = static_cast<uint8_t>(ts->huge_path_count);
        r[277] = ts->attr_d;
        off += kTsRec;
        if (ext) {
            put_text(img + off, ts->ext_name, CTL_NAME_MAX);
            memcpy(img + off + CTL_NAME_MAX, ts->ext_data, ts->ext_len);
            off += CTL_NAME_MAX + ts->ext_len;
        }
        for (const ctl_fil *f = ts->file_head; f != nullptr; f = f->next) {
            uint8_t *q = img + off;
            wv::store_le32(q, f->id);
            put_text(q + 4, f->path, CTL_PATH_MAX);
            q[260] = static_cast<uint8_t>(f->fil_attr_a);
            wv::store_le32(q + 261, f->fil_attr_b);
            wv::store_le32(q + 265, f->fil_attr_c);
            if (f->mirror_path[0] != '\0')
                mirror_at[m++] = off + 269;
            q[273] = f->fil_flag & 1;
            wv::store_le32(q + 274, f->fil_attr_d);
            off += kFilRec;
        }
        for (const ctl_huge_path *h = ts->huge_path_head; h != nullptr; h = h->next) {
            put_text(img + off, h->path, CTL_PATH_MAX);
            off += kHugeRec;
        }
    }

    const uint32_t hts_off = off;
    for (const ctl_hts *h = info->hts_head; h != nullptr; h = h->next) {
        uint8_t *q = img + off;
        uint16_t nl = static_cast<uint16_t>(strnlen(h->name, CTL_NAME_MAX));
        wv::store_le16(q, h->id);
        wv::store_le16(q + 2, nl);
        memcpy(q + 4, h->name, nl);
        q += 4 + nl;
        const char *first = h->path_count > 0 ? h->paths[0] : "";
        uint16_t pl = static_cast<uint16_t>(strnlen(first, CTL_PATH_MAX));
        wv::store_le16(q, pl);
        memcpy(q + 2, first, pl);
        q += 2 + pl;
        *q++ = static_cast<uint8_t>(h->hts_flag);
        // The six wfs bytes are written only for a wfs path. The parser makes the same test on the
        // path it reads back, so both sides agree on the record length.
        if (os_file_path_is_wfs(first)) {
            wv::store_le16(q, static_cast<uint16_t>(h->wfs_value_a));
            wv::store_le32(q + 2, static_cast<uint32_t>(h->wfs_value_b));
            q += 6;
        }
        off = static_cast<uint32_t>(q - img);
    }

    m = 0;
    for (const ctl_ts *ts = info->ts_head; ts != nullptr; ts = ts->next)
        for (const ctl_fil *f = ts->file_head; f != nullptr; f = f->next)
            if (f->mirror_path[0] != '\0') {
                put_text(img + off, f->mirror_path, CTL_PATH_MAX);
                // A mirror lies after every table-space record, so its body offset is never 0 and
                // cannot be taken for "no mirror".
                wv::store_le32(img + mirror_at[m++], off - CTL_HEADER_LEN);
                off += CTL_PATH_MAX;
            }
    ctl_mem_free(mirror_at);

    const uint32_t time_off = off;
    off = ctl_write_crt_modify_time_info(img, off, info);
    const uint32_t mdir_off = off;
    off = ctl_write_mdir_info(img, off, info);
    // `end` may be below `size`, because the estimate uses full string lengths while the writer
    // caps each at its field.
    const uint32_t end = round512(off);
    WV_ASSERT(end <= size);
    const uint32_t body = end - CTL_HEADER_LEN;

    uint8_t *h = img;
    wv::store_le32(h, body);
    put_text(h + 4, info->name, CTL_NAME_MAX);
    wv::store_le16(h + 132, static_cast<uint16_t>(info->ts_count));
    // The checksum covers the whole padded body, `body` bytes after the header.
    h[134] = static_cast<uint8_t>(ctl_calc_chksum(0, img + CTL_HEADER_LEN, body));
    wv::store_le32(h + 135, info->svr_mode);
    wv::store_le32(h + 139, info->oguid);
    wv::store_le32(h + 143, info->global_version);
    wv::store_le32(h + 147, info->db_version);
    wv::store_le32(h + 151, info->sguid);
    wv::store_le16(h + 155, info->next_ts_id);
    wv::store_le32(h + 157, info->hpc_node);
    h[161] = kTimeFlag;
    wv::store_le32(h + 162, time_off - CTL_HEADER_LEN);
    wv::store_le32(h + 166, info->pseg_version);
    wv::store_le64(h + 170, info->startup_count);
    put_time(h + 178, info->last_startup_time);
    wv::store_le32(h + 190, info->sysinfo_value);
    wv::store_le32(h + 194, info->rpkg_upgrade_stage);
    wv::store_le16(h + 256, info->hts_count);
    wv::store_le32(h + 258, hts_off - CTL_HEADER_LEN);
    wv::store_le16(h + 262, info->next_hts_id);
    h[264] = 1;
    h[265] = kMdirFlag;
    wv::store_le32(h + 266, mdir_off - CTL_HEADER_LEN);

    *image_out = img;
    *len_out = end;
    return 0;
}

} // extern "C"

namespace
{

// The parse of one image; every failure gives -105 (or -503) and frees
// what was built.
class Parser
{
  public:
    // Holds the body bounds, the file path used in messages, and the time given to records when
    // the image stores no times.
    Parser(const uint8_t *body, uint32_t len, const char *path, const wvtime &now)
        : body_(body), len_(len), path_(path), now_(now)
    {
    }

    // A reader over the body from a body offset; failed when it lies past the end.
    wv::ByteReader at(uint32_t off) const
    {
        // An offset equal to `len_` is accepted and gives an empty reader, so any read from it
        // fails.
        if (off > len_) {
            wv::ByteReader r;
            r.fail();
            return r;
        }
        return wv::ByteReader(body_ + off, len_ - off);
    }

    // Takes the next crt/mod pair from the time-section reader, or uses `now` for both when the
    // image has no time section. Fails when the reader runs out or either time does not convert.
    bool times(wv::ByteReader &tr, bool stored, wvtime *crt, wvtime *mod)
    {
        if (!stored) {
            *crt = now_;
            *mod = now_;
            return true;
        }
        const uint8_t *c = tr.bytes(kTimeLen);
        const uint8_t *m = tr.bytes(kTimeLen);
        if (!tr.ok())
            return false;
        return wvtime_from_org_fmt(c, crt) >= 0 && wvtime_from_org_fmt(m, mod) >= 0;
    }

    const uint8_t *body_;
    uint32_t len_;
    const char *path_;
    wvtime now_;
};

} // namespace

// Checks the header, the body length and the checksum before building anything. It then reads
// table spaces sequentially from body offset 0, takes mirrors, hts records and times from their
// own readers, and frees the partial info on any failure. `*bad_sum` is set only for a checksum
// mismatch, so a caller can tell a damaged copy from other rejections. Returns 0, -105 or -503.
int32_t ctl_internal_parse(const uint8_t *image, uint32_t len, const char *path, uint8_t n_copy,
                           const wvtime *now, ctl_info **out, bool *bad_sum)
{
    *out = nullptr;
    *bad_sum = false;
    if (path == nullptr)
        path = "";
    if (image == nullptr || len < CTL_HEADER_LEN) {
        elog_report_ex(ELOG_ERROR, "ctl_read_from_file fail: read header fail. path: '%s'", path);
        return -105;
    }
    wv::ByteReader hr(image, CTL_HEADER_LEN);
    const uint32_t body_len = hr.u32le();
    // `len - CTL_HEADER_LEN` cannot wrap because `len` was checked against the header size, and
    // the body must fit in the given bytes.
    if (body_len == 0 || body_len > CTL_BODY_MAX || body_len > len - CTL_HEADER_LEN) {
        elog_report_ex(ELOG_ERROR, "ctl_read_from_file fail: length invalid. path: '%s' len: %d",
                       path, static_cast<int32_t>(body_len));
        return -105;
    }
    // The fixed header fields lie inside the first CTL_HEADER_LEN bytes, which are known to be
    // present, so they are loaded directly.
    const uint8_t *h = image;
    const uint16_t ts_count = wv::load_le16(h + 132);
    const uint32_t svr_mode = wv::load_le32(h + 135);
    const uint32_t gver = wv::load_le32(h + 143);
    const uint32_t dbver = wv::load_le32(h + 147);
    if (ts_count == 0 || gver == 0 || dbver == 0 || svr_mode > 2) {
        elog_report_ex(ELOG_ERROR,
                       "ctl_read_from_file fail: header invalid. path: '%s' data: (%d, %d, %d, %d)",
                       path, ts_count, static_cast<int32_t>(gver), static_cast<int32_t>(dbver),
                       static_cast<int32_t>(svr_mode));
        return -105;
    }
    const uint8_t *body = image + CTL_HEADER_LEN;
    const uint8_t calc = static_cast<uint8_t>(ctl_calc_chksum(0, body, body_len));
    if (calc != h[134]) {
        elog_report_ex(ELOG_ERROR,
                       "ctl_read_from_file fail: chksum_calc[%d] != chksum[%d]. path: '%s'", calc,
                       h[134], path);
        *bad_sum = true;
        return -105;
    }

    ctl_info *info = ctl_info_create();
    if (info == nullptr) {
        elog_report_ex(ELOG_ERROR, "ctl_read_from_file fail: out of memory. path: '%s'", path);
        return -503;
    }
    get_text(info->name, h + 4, CTL_NAME_MAX);
    info->svr_mode = svr_mode;
    info->oguid = wv::load_le32(h + 139);
    info->global_version = gver;
    info->db_version = dbver;
    info->sguid = wv::load_le32(h + 151);
    info->next_ts_id = wv::load_le16(h + 155);
    info->hpc_node = wv::load_le32(h + 157);
    info->time_flag = h[161];
    info->pseg_version = wv::load_le32(h + 166);
    info->startup_count = wv::load_le64(h + 170);
    info->sysinfo_value = wv::load_le32(h + 190);
    info->rpkg_upgrade_stage = wv::load_le32(h + 194);
    info->next_hts_id = wv::load_le16(h + 262);
    info->mdir_flag = h[265];
    info->n_copy = n_copy;
    const uint16_t hts_count = wv::load_le16(h + 256);
    const bool hts_flag_byte = h[264] != 0;
    const bool stored_times = info->time_flag == kTimeFlag;
    const bool mdir = info->mdir_flag == kMdirFlag;

    Parser p(body, body_len, path, *now);
    // With no time section this reader is never used, because `times` does not read it then.
    wv::ByteReader tr = p.at(stored_times ? wv::load_le32(h + 162) : 0);
    wv::ByteReader r = p.at(0);
    int32_t code = -105;
    bool oom = false;
    // The last startup time is stored only alongside the time section, so it has the same `now`
    // fallback.
    bool ok = !stored_times || wvtime_from_org_fmt(h + 178, &info->last_startup_time) >= 0;
    if (!stored_times)
        info->last_startup_time = *now;

    uint16_t max_ts_id = 0;
    uint16_t max_files = 0;
    for (uint32_t i = 0; ok && i < ts_count; i++) {
        const uint8_t *rec = r.bytes(kTsRec);
        if (rec == nullptr) {
            ok = false;
            break;
        }
        auto *ts = static_cast<ctl_ts *>(ctl_mem_alloc(sizeof(ctl_ts)));
        if (ts == nullptr) {
            ok = false;
            oom = true;
            break;
        }
        // Each record is linked into `info` before it is filled, so freeing `info` on a later
        // failure also frees it; files, huge paths and hts entries follow the same rule.
        ctl_internal_append_ts(info, ts);
        const uint32_t id32 = wv::load_le32(rec);
        // The stored id is 32 bits, but only its low 16 bits are kept.
        ts->id = static_cast<uint16_t>(id32);
        ts->state = wv::load_le16(rec + 4);
        get_text(ts->name, rec + 6, CTL_NAME_MAX);
        get_text(ts->aux_name, rec + 134, CTL_NAME_MAX);
        const uint16_t n_files = wv::load_le16(rec + 262);
        ts->node_key = static_cast<int16_t>(wv::load_le16(rec + 264));
        ts->attr_a = wv::load_le16(rec + 268);
        ts->attr_b = rec[270];
        ts->huge_size_flag = rec[271];
        ts->attr_c = wv::load_le16(rec + 274);
        const uint8_t n_huge = rec[276];
        ts->attr_d = rec[277];
        // Ids of 65518 and above are left out of the maximum used to check `next_ts_id`.
        if (ts->id < 65518 && ts->id > max_ts_id)
            max_ts_id = ts->id;
        if (n_files > max_files)
            max_files = n_files;
        if (rec[266] != 0) {
            // A stored length of 0 means CTL_EXT_MAX bytes. A larger byte fails the image, since
            // that many bytes cannot belong to a valid extension.
            uint32_t el = rec[267] == 0 ? CTL_EXT_MAX : rec[267];
            const uint8_t *name = r.bytes(CTL_NAME_MAX);
            const uint8_t *data = el <= CTL_EXT_MAX ? r.bytes(el) : nullptr;
            if (name == nullptr || data == nullptr) {
                ok = false;
                break;
            }
            get_text(ts->ext_name, name, CTL_NAME_MAX);
            // Without a name the extension cannot be written again: drop it.
            if (ts->ext_name[0] != '\0') {
                memcpy(ts->ext_data, data, el);
                ts->ext_len = el;
            }
        }
        // The table space's own times come before those of its files and huge paths, matching the
        // order the writer uses.
        ok = p.times(tr, stored_times, &ts->crt_time, &ts->mod_time);
        for (uint32_t k = 0; ok && k < n_files; k++) {
            const uint8_t *fr = r.bytes(kFilRec);
            auto *f =
                fr != nullptr ? static_cast<ctl_fil *>(ctl_mem_alloc(sizeof(ctl_fil))) : nullptr;
            if (f == nullptr) {
                // A null record means the body ran out, which is -105; only a failed allocation
                // after a good read counts as out of memory.
                oom = fr != nullptr;
                ok = false;
                break;
            }
            ctl_internal_append_file(ts, f);
            f->id = wv::load_le32(fr);
            get_text(f->path, fr + 4, CTL_PATH_MAX);
            f->fil_attr_a = fr[260];
            f->fil_attr_b = wv::load_le32(fr + 261);
            f->fil_attr_c = wv::load_le32(fr + 265);
            const uint32_t moff = wv::load_le32(fr + 269);
            f->fil_flag = fr[273] & 1;
            f->fil_attr_d = wv::load_le32(fr + 274);
            // A mirror offset is relative to the body and read through its own reader, so the main
            // reader's position is untouched.
            if (moff != 0) {
                wv::ByteReader mr = p.at(moff);
                const uint8_t *mp = mr.bytes(CTL_PATH_MAX);
                if (mp == nullptr) {
                    ok = false;
                    break;
                }
                get_text(f->mirror_path, mp, CTL_PATH_MAX);
            }
            ok = p.times(tr, stored_times, &f->crt_time, &f->mod_time);
        }
        for (uint32_t k = 0; ok && k < n_huge; k++) {
            const uint8_t *hr2 = r.bytes(kHugeRec);
            auto *hp = hr2 != nullptr
                           ? static_cast<ctl_huge_path *>(ctl_mem_alloc(sizeof(ctl_huge_path)))
                           : nullptr;
            if (hp == nullptr) {
                oom = hr2 != nullptr;
                ok = false;
                break;
            }
            ctl_internal_append_huge_path(ts, hp);
            get_text(hp->path, hr2, CTL_PATH_MAX);
            ok = p.times(tr, stored_times, &hp->crt_time, &hp->mod_time);
        }
    }

    if (ok) {
        // A stored 0 means "unset" and becomes one past the highest id. Any other value must
        // exceed every id below 65518: with ids 3 and 7, a stored 5 fails.
        if (info->next_ts_id == 0)
            info->next_ts_id = static_cast<uint16_t>(max_ts_id + 1);
        if (max_ts_id >= info->next_ts_id) {
            elog_report_ex(ELOG_ERROR,
                           "ctl_read_from_file fail: invalid next ts id. path: '%s', id: (%d, %d)",
                           path, info->next_ts_id, max_ts_id);
            ok = false;
        }
    }

    // The hts records and their extra paths are read through two readers, one at each header
    // offset. Without the extra-path marker, the second reader is never read, and every entry has
    // only its first path.
    wv::ByteReader ar = p.at(wv::load_le32(h + 258));
    wv::ByteReader xr = p.at(mdir ? wv::load_le32(h + 266) : 0);
    for (uint32_t i = 0; ok && i < hts_count; i++) {
        const int16_t id = ar.i16le();
        const int16_t nl = ar.i16le();
        // Lengths are read as signed 16-bit values, so a negative or oversized length rejects the
        // record before any bytes are taken.
        const uint8_t *name =
            nl >= 0 && nl <= CTL_NAME_MAX ? ar.bytes(static_cast<size_t>(nl)) : nullptr;
        const int16_t pl = ar.i16le();
        const uint8_t *first = name != nullptr && pl >= 0 && pl <= CTL_PATH_MAX
                                   ? ar.bytes(static_cast<size_t>(pl))
                                   : nullptr;
        const uint16_t more = mdir ? xr.u16le() : 0;
        // A count of 0xFFFF would wrap `more + 1` to 0 paths in 16 bits.
        if (first == nullptr || !xr.ok() || more == 0xFFFF) {
            ok = false;
            break;
        }
        ctl_hts *hts = ctl_internal_hts_alloc(static_cast<uint16_t>(more + 1));
        if (hts == nullptr) {
            ok = false;
            oom = true;
            break;
        }
        ctl_internal_insert_hts_tail(info, hts);
        hts->id = static_cast<uint16_t>(id);
        memcpy(hts->name, name, static_cast<size_t>(nl));
        hts->name[nl] = '\0';
        memcpy(hts->paths[0], first, static_cast<size_t>(pl));
        hts->paths[0][pl] = '\0';
        hts->path_count = static_cast<uint16_t>(more + 1);
        // The flag byte is present only when header byte 264 is nonzero; otherwise the flag is 0
        // and the record is one byte shorter.
        hts->hts_flag = hts_flag_byte ? ar.u8() : 0;
        if (os_file_path_is_wfs(hts->paths[0])) {
            hts->wfs_value_a = ar.i16le();
            hts->wfs_value_b = ar.i32le();
        }
        for (uint32_t k = 1; ar.ok() && k <= more; k++) {
            const uint16_t xl = xr.u16le();
            const uint8_t *xp = xl <= CTL_PATH_MAX ? xr.bytes(xl) : nullptr;
            if (xp == nullptr) {
                // An oversized or truncated extra path marks the reader failed, so the check after
                // the loop rejects the whole image.
                xr.fail();
                break;
            }
            memcpy(hts->paths[k], xp, xl);
            hts->paths[k][xl] = '\0';
        }
        // A failure in either reader, or in the times, ends the loop and the parse.
        ok = ar.ok() && xr.ok() && p.times(tr, stored_times, &hts->crt_time, &hts->mod_time);
    }

    if (!ok) {
        if (oom)
            elog_report_ex(ELOG_ERROR, "ctl_read_from_file fail: out of memory. path: '%s'", path);
        ctl_info_destory_low(info);
        // Every failure not caused by memory gives -105.
        return oom ? -503 : code;
    }
    // These maxima are stored only when the whole image parses.
    info->max_ts_id = max_ts_id;
    info->max_file_count = max_files;
    *out = info;
    return 0;
}

// The same parse with the checksum flag thrown away.
extern "C" int32_t ctl_image_parse(const uint8_t *image, uint32_t len, const char *path,
                                   uint8_t n_copy, const wvtime *now, ctl_info **out)
{
    bool bad_sum = false;
    return ctl_internal_parse(image, len, path, n_copy, now, out, &bad_sum);
}
