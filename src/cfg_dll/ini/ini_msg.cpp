// Parameter values between the nodes of a cluster: the builders of the
// change, whole-parameter, WPC consistency and WPC check messages, and the
// two readers of the consistency message. Every builder computes its length
// first and writes through the bounds-checked writer; the readers take the
// peer's bytes through the bounds-checked reader and check the whole message
// before the first value is applied.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <bit>
#include <string>
#include <vector>

#include "base/check.h"
#include "base/codec.h"
#include "cfg_dll/ini/ini_ext.h"
#include "cfg_dll/ini/ini_internal.h"
#include "wv/cfg_hook.h"
#include "wv/elog.h"
#include "wv/ini_load.h"
#include "wv/ini_sess.h"
#include "wv/ini_sync.h"
#include "wv/os_mem.h"
#include "wv/sess_ctx.h"
#include "wv/wverr.h"

namespace
{

// The one code every reader here returns, and the decoders push, for a message its bytes do not
// hold up; the string builder also returns it when its texts do not fit the space it is given.
constexpr int32_t kBadMsg = -6006;
// The number of rows of mpp_wvini_check_arr that are read. The WPC change set and the check
// message send exactly these; the consistency message sends one more entry, for ELOG_ERR_ARR.
constexpr uint32_t kCheckCount = 57;
// A parameter name is far shorter; a longer one is no name of any table.
constexpr size_t kNameMax = 128;

// An index outside the table, or a row without a name, gives 0, so the named encodings then carry
// an empty name.
uint32_t name_len(uint32_t index)
{
    const char *n = index < WVINI_ROW_COUNT ? wvini_alter_array_1[index].name : nullptr;
    return n != nullptr ? uint32_t(strlen(n)) : 0;
}

// A missing text reads as empty (length 0), so strlen and the string builders never see a null
// pointer.
const char *text_of(wvini_info *rec, uint32_t index)
{
    const char *t = ini_record_str(rec, index);
    return t != nullptr ? t : "";
}

// ---- Change message --------------------------------------------------------------

// The file's value, or the value in force when the file's lies outside the
// row's bounds (both read as unsigned).
uint32_t file_int(uint32_t index)
{
    // The value is read from the row's raw slot, not through a typed getter. Example: with min 1
    // and max 100, a file value of 0 or 250 sends the value in force, while a file value of 50
    // sends 50.
    const wvini_alterable &row = wvini_alter_array_1[index];
    uint32_t v, c;
    memcpy(&v, row.file, sizeof v);
    memcpy(&c, row.cur, sizeof c);
    return v < uint32_t(row.min) || v > uint32_t(row.max) ? c : v;
}

// The bounds are converted through uint32_t before they are compared as doubles, the same way
// file_int reads them.
double file_double(uint32_t index)
{
    const wvini_alterable &row = wvini_alter_array_1[index];
    double v, c;
    memcpy(&v, row.file, sizeof v);
    memcpy(&c, row.cur, sizeof c);
    return v < double(uint32_t(row.min)) || v > double(uint32_t(row.max)) ? c : v;
}

// A message image that grows as it is written.
struct Image {
    // The bytes are collected here first, so the exact length is known only after every entry has
    // been written; the builders copy the image out afterwards.
    std::vector<uint8_t> out;
    void bytes(const void *p, size_t n)
    {
        const uint8_t *b = static_cast<const uint8_t *>(p);
        out.insert(out.end(), b, b + n);
    }
    // Each number is staged in a fixed byte array, so the image never depends on how out's storage
    // is aligned.
    template <typename T> void num(T v)
    {
        uint8_t b[sizeof(T)];
        wv::store_le<T>(b, v);
        bytes(b, sizeof b);
    }
    void u16(uint16_t v) { num(v); }
    void u32(uint32_t v) { num(v); }
    void u64(uint64_t v) { num(v); }
    // A 4-byte length followed by the bytes, with no terminator. Example: "ab" takes 6 bytes and
    // an empty text takes 4.
    void counted(const std::string &s)
    {
        u32(uint32_t(s.size()));
        bytes(s.data(), s.size());
    }
};

// With names, an entry starts with a 2-byte name length, the name and a 4-byte value length;
// without names, it starts with a 4-byte index. Example: a 6-character name gives 12 bytes, and
// the index form gives 4.
uint32_t identity_len(uint32_t index, int32_t with_names)
{
    return with_names != 0 ? 2 + name_len(index) + 4 : 4;
}

// Appends one entry. Texts are read once, so the value length sent is that
// of the bytes that follow even while a setter changes the text.
void append_entry(Image &img, uint32_t index, int32_t with_names)
{
    // vlen is the value part: 8 bytes for two u32, 16 for two u64, and for a text 8 plus both text
    // lengths. This is the same formula ini_calc_msg_len_by_index uses.
    std::string cur_text, file_text;
    uint32_t vlen = ini_para_type[index] == INI_TYPE_INT      ? 8
                    : ini_para_type[index] == INI_TYPE_DOUBLE ? 16
                                                              : 0;
    // Both texts are copied before any byte is written, so the vlen sent and the two counts
    // written below come from the same read.
    if (vlen == 0) {
        cur_text = text_of(&global_ini_info, index);
        file_text = text_of(&temp_ini_info, index);
        vlen = uint32_t(8 + cur_text.size() + file_text.size());
    }
    // Only the named form carries a value length, which lets a reader skip a name it does not
    // know.
    if (with_names != 0) {
        uint32_t nl = name_len(index);
        img.u16(uint16_t(nl));
        img.bytes(wvini_alter_array_1[index].name, nl);
        img.u32(vlen);
    } else {
        img.u32(index);
    }
    // For each type the value in force comes first and the file's value second.
    switch (ini_para_type[index]) {
    case INI_TYPE_INT: {
        uint32_t c;
        memcpy(&c, wvini_alter_array_1[index].cur, sizeof c);
        img.u32(c);
        img.u32(file_int(index));
        break;
    }
    case INI_TYPE_DOUBLE: {
        double c;
        memcpy(&c, wvini_alter_array_1[index].cur, sizeof c);
        // A double travels as its raw 64-bit pattern, so the receiver gets it bit for bit.
        img.u64(std::bit_cast<uint64_t>(c));
        img.u64(std::bit_cast<uint64_t>(file_double(index)));
        break;
    }
    default:
        img.counted(cur_text);
        img.counted(file_text);
        break;
    }
}

// The parameter sets of the change message's variants.
std::vector<uint32_t> set_all(sess_ctx *ctx)
{
    // The rows that ini_need_sync_for_all accepts, in index order.
    std::vector<uint32_t> v;
    for (uint32_t i = 0; i < WVINI_ROW_COUNT; ++i) {
        if (ini_need_sync_for_all(ctx, i) == 1) {
            v.push_back(i);
        }
    }
    return v;
}

std::vector<uint32_t> set_wsc()
{
    std::vector<uint32_t> v;
    // With no hook installed, the WSC set is empty, so its length is 0 and its build gives an
    // empty image.
    if (global_cfg_hook.wsc_necessary == nullptr) {
        return v;
    }
    uint32_t n = 0;
    const int32_t *list = global_cfg_hook.wsc_necessary(&n);
    // A null list, or a count of 0, also gives an empty set.
    for (uint32_t k = 0; list != nullptr && k < n; ++k) {
        // The host's list is trusted for its length only: an index outside
        // the table is no parameter.
        if (list[k] >= 0 && uint32_t(list[k]) < WVINI_ROW_COUNT &&
            wvini_alter_array_1[list[k]].kind != INI_KIND_READ_ONLY) {
            v.push_back(uint32_t(list[k]));
        }
    }
    return v;
}

std::vector<uint32_t> set_wpc()
{
    std::vector<uint32_t> v;
    // The entries keep the order of the check array, and entries that are negative, out of range
    // or read-only are skipped.
    for (uint32_t k = 0; k < kCheckCount; ++k) {
        int32_t i = mpp_wvini_check_arr[k].index;
        if (i >= 0 && uint32_t(i) < WVINI_ROW_COUNT &&
            wvini_alter_array_1[i].kind != INI_KIND_READ_ONLY) {
            v.push_back(uint32_t(i));
        }
    }
    return v;
}

// This equals the image build_set writes for the same set as long as no text changes in between.
// Example: one integer row without names gives 4 + 8 = 12.
uint32_t set_len(sess_ctx *ctx, const std::vector<uint32_t> &set, int32_t with_names)
{
    uint32_t len = 0;
    for (uint32_t i : set) {
        len += identity_len(i, with_names) + ini_calc_msg_len_by_index(ctx, i);
    }
    return len;
}

// Returns 0 each time it returns. If the allocation fails it calls wv_sys_halt with halt_text.
int32_t build_set(const std::vector<uint32_t> &set, int32_t with_names, const char *halt_text,
                  uint32_t *out_len, uint8_t **out_buf)
{
    Image img;
    for (uint32_t i : set) {
        append_entry(img, i, with_names);
    }
    const std::vector<uint8_t> &image = img.out;
    // An empty set still gets a 1-byte buffer and reports length 0; ini_sync_msg_build then frees
    // that buffer and answers with code 100 instead.
    uint8_t *buf = static_cast<uint8_t *>(os_malloc(image.empty() ? 1 : image.size()));
    if (buf == nullptr) {
        wv_sys_halt(halt_text, 0);
    }
    if (!image.empty()) {
        memcpy(buf, image.data(), image.size());
    }
    *out_buf = buf;
    *out_len = uint32_t(image.size());
    return 0;
}

// ---- Whole-parameter message -----------------------------------------------------

bool taken_whole(uint32_t index)
{
    // Length calculation and build both use this filter, so they walk the same rows: visible rows
    // whose flag is neither 1 nor 2, with CTL_PATH also left out on a WPC SP.
    const wvini_alterable &row = wvini_alter_array_1[index];
    return ini_is_visible(index) == 1 && row.flag != 1 && row.flag != 2 &&
           !(is_wpc_sp() && index == WVINI_IDX_CTL_PATH);
}

wvini_info *sess_values(sess_ctx *ctx, uint32_t index)
{
    // A session value is used only for session-kind rows, and only when the context carries a
    // value record.
    if (ctx == nullptr || ctx->ini_sess == nullptr || ctx->ini_sess->values == nullptr ||
        wvini_alter_array_1[index].kind != INI_KIND_SESS) {
        return nullptr;
    }
    return ctx->ini_sess->values;
}

std::string current_text(sess_ctx *ctx, uint32_t index)
{
    // Both HA rows are rendered by the same call into a zeroed buffer, so they always send the
    // same text.
    if (index == WVINI_IDX_HA_OTHER_INST_IP || index == WVINI_IDX_HA_INST_CHECK_IP) {
        char buf[5 * 65 + 1] = {};
        ini_ha_inst_check_ip_to_str(buf);
        return buf;
    }
    const char *t = ini_get_str_value(ctx, index);
    return t != nullptr ? t : "";
}

std::string sess_text(sess_ctx *ctx, uint32_t index)
{
    wvini_info *sv = sess_values(ctx, index);
    if (sv == nullptr) {
        // With no session value, the session field repeats the text in force.
        return current_text(ctx, index);
    }
    const char *t = ini_get_sess_value_string(sv, index);
    return t != nullptr ? t : "";
}

// On overflow the writer's ok() turns false; ini_msg_build_string checks it once, after all three
// texts.
void counted(wv::ByteWriter &w, const std::string &s)
{
    w.u32le(uint32_t(s.size()));
    w.bytes(s.data(), s.size());
}

// ---- WPC consistency message -----------------------------------------------------

uint8_t local_type(uint32_t index)
{
    // This member's own type for the row; ini_index_decode_ex compares it with the type the peer
    // sent.
    return ini_para_type[index];
}

const char *type_word(uint8_t t)
{
    // Any type other than int and double is worded as "string"; the word is used only in the
    // type-mismatch report.
    return t == INI_TYPE_INT ? "int" : t == INI_TYPE_DOUBLE ? "double" : "string";
}

// index is -1 for a name this member does not know. type 0xFF marks a type that is unknown or does
// not match. Only the value field that belongs to type is filled.
struct Entry {
    int32_t index;
    uint8_t type;
    uint32_t ivalue;
    double dvalue;
    std::string text;
};

// One pass over the whole message: structure, lengths, names and types,
// without a store. kBadMsg for anything the bytes do not hold up.
int32_t parse_wpc(const uint8_t *buf, uint32_t len, const char *label, std::vector<Entry> &out,
                  uint32_t *consumed)
{
    // Layout: a u16 entry count, then for each entry a u16 length that counts itself, the index
    // encoding, and the value.
    wv::ByteReader r(buf, len);
    uint16_t count = r.u16le();
    if (r.failed()) {
        return kBadMsg;
    }
    for (uint16_t k = 0; k < count; ++k) {
        size_t start = r.pos();
        uint16_t elen = r.u16le();
        // elen below 2 cannot hold its own length field, and elen past the end would overrun the
        // buffer. Example: with len 50 and start 2, elen may be at most 48.
        if (r.failed() || elen < 2 || elen > len - start) {
            return kBadMsg;
        }
        const uint8_t *body = r.bytes(elen - 2u);
        Entry e{};
        // used is the length of the identity part. Unknown names still return a length, so the
        // entry is skipped by its elen.
        int32_t used = ini_index_decode_ex(body, elen - 2u, &e.index, &e.type, label);
        if (used < 0) {
            return kBadMsg;
        }
        // Entries with unknown names or types keep no value, but they are still stored so that
        // refused_value can judge them.
        if (e.index >= 0 && e.type != 0xFF) {
            wv::ByteReader v(body + used, size_t(elen - 2u) - size_t(used));
            if (e.type == INI_TYPE_INT) {
                e.ivalue = v.u32le();
            } else if (e.type == INI_TYPE_DOUBLE) {
                e.dvalue = std::bit_cast<double>(v.u64le());
            } else {
                // A text takes the rest of the entry and needs a NUL inside it; any bytes after
                // that NUL are ignored.
                const uint8_t *at = v.bytes(v.left());
                const void *nul =
                    at != nullptr ? memchr(at, 0, size_t(elen - 2u) - size_t(used)) : nullptr;
                if (nul == nullptr) {
                    return kBadMsg;
                }
                e.text.assign(reinterpret_cast<const char *>(at),
                              static_cast<const uint8_t *>(nul) - at);
                // The text must be strictly shorter than the cap so its terminator fits. Example:
                // with a cap of 10, 9 characters pass and 10 are refused.
                uint32_t cap = ini_is_long_text(uint32_t(e.index))
                                   ? 32767u
                                   : uint32_t(ini_text_cap[uint32_t(e.index)]);
                if (e.text.size() >= cap) {
                    return kBadMsg; // would not fit its slot
                }
            }
            // This catches an integer shorter than 4 bytes or a double shorter than 8.
            if (v.failed()) {
                return kBadMsg;
            }
        }
        out.push_back(std::move(e));
    }
    *consumed = uint32_t(r.pos());
    return 0;
}

// Whether a parsed message holds a value this member cannot take (or, when
// checking, one that differs from its own); with halt, the member stops
// there as it must.
bool refused_value(sess_ctx *ctx, const std::vector<Entry> &entries, bool checking, bool halt)
{
    // Without halt, the first offending entry returns true. With halt, it is reported and
    // wv_sys_halt is called. Entries with unknown names are passed over in both modes.
    for (const Entry &e : entries) {
        if (e.index < 0) {
            continue;
        }
        uint32_t i = uint32_t(e.index);
        const char *name = wvini_alter_array_1[i].name;
        // In decode mode, an unusable type is refused, and int and double values are checked
        // against the row's range; text lengths were already checked by parse_wpc.
        if (!checking) {
            if (e.type == 0xFF) {
                if (!halt) {
                    return true;
                }
                elog_st_report_cn(83, 0, 1, name);
                wv_sys_halt("ini_single_decode set fail!", 801);
            }
            // The integer is checked as a double through the same range check used for doubles.
            if (e.type == INI_TYPE_INT && !ini_check_value(i, double(e.ivalue))) {
                if (!halt) {
                    return true;
                }
                elog_st_report_cn(81, 0, 2, name, int32_t(e.ivalue));
                wv_sys_halt("ini_single_decode set fail!", 801);
            }
            if (e.type == INI_TYPE_DOUBLE && !ini_check_value(i, e.dvalue)) {
                if (!halt) {
                    return true;
                }
                elog_report_ex(ELOG_FATAL, "Set ini[%s] with out of range value[%f].", name,
                               e.dvalue);
                wv_sys_halt("ini_single_decode set fail!", 801);
            }
            continue;
        }
        // In checking mode, each value is compared with this member's own value.
        if (e.type == 0xFF) {
            if (!halt) {
                return true;
            }
            elog_st_report_cn(86, 0, 1, name);
            wv_sys_halt("enet_check_mp_ini check fail!", 801);
        }
        if (e.type == INI_TYPE_DOUBLE) {
            double mine = ini_get_double_value(ctx, i);
            // Written as a negated equality, so a NaN on either side counts as a mismatch.
            if (!(mine == e.dvalue)) {
                if (!halt) {
                    return true;
                }
                elog_report_ex(ELOG_FATAL,
                               "CHECK INI[%s] is mismatch with mp! mp_val:%f, self_val:%f.", name,
                               e.dvalue, mine);
                wv_sys_halt("enet_check_mp_ini check fail!", 801);
            }
        } else if (e.type == INI_TYPE_TEXT) {
            const char *mine = ini_get_str_value(ctx, i);
            // A null local text is compared as empty.
            if (e.text != (mine != nullptr ? mine : "")) {
                if (!halt) {
                    return true;
                }
                elog_report_ex(ELOG_FATAL,
                               "CHECK INI[%s] is mismatch with mp! mp_val:%s, self_val:%s.", name,
                               e.text.c_str(), mine != nullptr ? mine : "");
                wv_sys_halt("enet_check_mp_ini check fail!", 801);
            }
        } else {
            uint32_t mine = ini_get_value(ctx, nullptr, i);
            // For WPC_2PC the sent value may also equal the low three bits of the local one.
            // Example: with a local value of 13, both 13 and 5 match.
            if (mine != e.ivalue && !(i == WVINI_IDX_WPC_2PC && e.ivalue == (mine & 7u))) {
                if (!halt) {
                    return true;
                }
                elog_st_report_cn(85, 0, 3, name, int32_t(e.ivalue), int32_t(mine));
                wv_sys_halt("ini_single_decode_and_check check fail!", 801);
            }
        }
    }
    return false;
}

} // namespace

// A dry run that stores nothing: 0 if the message could be taken (or matches), 1 if a value would
// be refused, and kBadMsg if the bytes are malformed. The label only chooses the wording of
// unknown-name reports. Comparisons run with a null context.
int32_t ini_wpc_frame_check(const uint8_t *buf, uint32_t len, int32_t checking)
{
    std::vector<Entry> entries;
    uint32_t consumed = 0;
    if (buf == nullptr ||
        parse_wpc(buf, len, checking ? "ini_single_decode_and_check" : "ini_single_decode", entries,
                  &consumed) < 0) {
        return kBadMsg;
    }
    return refused_value(nullptr, entries, checking != 0, false) ? 1 : 0;
}

extern "C" {

// ---- Which parameters travel -------------------------------------------------------

int32_t ini_need_sync_for_all(sess_ctx *ctx, uint32_t index)
{
    (void)ctx;
    // An index outside the table never syncs.
    if (index >= WVINI_ROW_COUNT) {
        return 0;
    }
    // These five parameters are left out of the general sync whatever their row says.
    switch (index) {
    case WVINI_IDX_MAIL_INI:
    case WVINI_IDX_MAL_INI:
    case WVINI_IDX_ARCH_INI:
    case WVINI_IDX_AUTO_STAT_OBJ:
    case WVINI_IDX_MONITOR_MODIFICATIONS:
        return 0;
    default:
        break;
    }
    const wvini_alterable &row = wvini_alter_array_1[index];
    // Hidden and internal parameters never travel in a change message.
    if (!ini_is_visible(index) || row.flag == 2) {
        return 0;
    }
    // Which bit is tested depends on the deployment: 1 when WSC_NODE exceeds 1, otherwise 4 on a
    // WPC system, otherwise 2. Example: a sync_mask of 6 syncs on WPC and on a single node, but
    // not when WSC_NODE is 2.
    uint32_t bit = ini_cur_u32(WVINI_IDX_WSC_NODE) > 1 ? 1u : is_wpc_sys() ? 4u : 2u;
    return (row.sync_mask & bit) != 0 ? 1 : 0;
}

int32_t ini_check_para_need_sync_for_wpc(uint32_t index)
{
    // A linear scan; a parameter counts as soon as any entry of the check array names it.
    for (uint32_t k = 0; k < kCheckCount; ++k) {
        if (mpp_wvini_check_arr[k].index >= 0 && uint32_t(mpp_wvini_check_arr[k].index) == index) {
            return 1;
        }
    }
    return 0;
}

// Level 2 means a parameter that is required on WPC, or required on a WSC with at least two nodes.
// Level 1 means the general sync takes it, and 0 means neither applies.
int32_t ini_get_sync_level(sess_ctx *ctx, uint32_t index)
{
    if (is_wpc_sys() && ini_check_para_need_sync_for_wpc(index)) {
        return 2;
    }
    if (ini_cur_u32(WVINI_IDX_WSC_NODE) >= 2 && ini_is_necessary_for_wsc(ctx, index) == 1) {
        return 2;
    }
    return ini_need_sync_for_all(ctx, index) == 1 ? 1 : 0;
}

// ---- Change message ----------------------------------------------------------------

uint32_t ini_calc_msg_len_by_index(sess_ctx *ctx, uint32_t index)
{
    (void)ctx;
    // Only the value part is counted, matching append_entry. Text lengths are measured in the
    // record in force and in the file image. Example: texts "ab" and "abc" give 8 + 2 + 3 = 13.
    switch (ini_para_type[index]) {
    case INI_TYPE_INT:
        return 8;
    case INI_TYPE_DOUBLE:
        return 16;
    default:
        return 8 + uint32_t(strlen(text_of(&global_ini_info, index))) +
               uint32_t(strlen(text_of(&temp_ini_info, index)));
    }
}

// Each length is computed over the same set its builder walks, so a length matches its build while
// the texts stay unchanged.
uint32_t ini_sync_msg_len_calc_for_all(sess_ctx *ctx, int32_t with_names)
{
    return set_len(ctx, set_all(ctx), with_names);
}

uint32_t ini_sync_calc_necessary_wsc(sess_ctx *ctx, int32_t with_names)
{
    return set_len(ctx, set_wsc(), with_names);
}

uint32_t ini_sync_calc_necessary_wpc(sess_ctx *ctx, int32_t with_names)
{
    return set_len(ctx, set_wpc(), with_names);
}

uint32_t ini_sync_calc_necessary_dw(sess_ctx *ctx)
{
    (void)ctx;
    // A fixed 12, even though the watcher builder never produces a buffer.
    return 12;
}

int32_t ini_sync_msg_build_for_all(sess_ctx *ctx, int32_t with_names, uint32_t *out_len,
                                   uint8_t **out_buf)
{
    return build_set(set_all(ctx), with_names, "ini_sync_msg_build_for_all, alloc msg failed!",
                     out_len, out_buf);
}

int32_t ini_sync_msg_build_wsc(sess_ctx *ctx, int32_t with_names, uint32_t *out_len,
                               uint8_t **out_buf)
{
    (void)ctx;
    return build_set(set_wsc(), with_names, "ini_sync_msg_build_wsc, alloc msg failed!", out_len,
                     out_buf);
}

int32_t ini_sync_msg_build_wpc(sess_ctx *ctx, int32_t with_names, uint32_t *out_len,
                               uint8_t **out_buf)
{
    (void)ctx;
    return build_set(set_wpc(), with_names, "ini_sync_msg_build_wpc, alloc msg failed!", out_len,
                     out_buf);
}

// The watcher variant: no parameter belongs to it, so there is never
// anything to send (its length calculation's 12 bytes are a bare header
// that nothing fills).
int32_t ini_sync_msg_build_dw(sess_ctx *ctx, uint32_t *out_len, uint8_t **out_buf,
                              int32_t *out_code)
{
    (void)ctx;
    *out_buf = nullptr;
    *out_len = 0;
    *out_code = 100;
    return 0;
}

int32_t ini_sync_msg_build_for_necessary(sess_ctx *ctx, int32_t with_names, uint32_t *out_len,
                                         uint8_t **out_buf, int32_t *out_code)
{
    if (is_wpc_sys()) {
        // WPC takes precedence; outside WPC, fewer than two WSC nodes means nothing is sent and
        // code 100 is set.
        return ini_sync_msg_build_wpc(ctx, with_names, out_len, out_buf);
    }
    if (ini_cur_u32(WVINI_IDX_WSC_NODE) < 2) {
        *out_code = 100;
        return 0;
    }
    return ini_sync_msg_build_wsc(ctx, with_names, out_len, out_buf);
}

int32_t ini_sync_msg_build(sess_ctx *ctx, uint32_t all, int32_t with_names, uint8_t **out_buf,
                           uint32_t *out_len, int32_t *out_code)
{
    *out_buf = nullptr;
    *out_len = 0;
    *out_code = 0;
    uint32_t arch, mal;
    // Both switches are read from their file values, not from the values in force.
    memcpy(&arch, wvini_alter_array_1[WVINI_IDX_ARCH_INI].file, sizeof arch);
    memcpy(&mal, wvini_alter_array_1[WVINI_IDX_MAL_INI].file, sizeof mal);
    // Nothing is sent, with code 100, when ARCH_INI is off in the file, or when MAL is off and
    // there is neither a raft count nor NETSVR_SHM_KEY.
    if (arch == 0 ||
        (mal == 0 && ini_ext.arch_raft_cnt() == 0 && ini_cur_u32(WVINI_IDX_NETSVR_SHM_KEY) == 0)) {
        *out_code = 100;
        elog_report_ex(ELOG_INFO,
                       "ini_sync_msg_build, file_value arch_flag = %d, mal_flag = %d, cancel sync "
                       "ini!",
                       int32_t(arch), int32_t(mal));
        return 0;
    }
    ini_enter();
    // Only the low 16 bits of all choose the full set. Example: 0x10000 takes the
    // necessary-parameter path.
    int32_t rc =
        (all & 0xFFFFu) != 0
            ? ini_sync_msg_build_for_all(ctx, with_names, out_len, out_buf)
            : ini_sync_msg_build_for_necessary(ctx, with_names, out_len, out_buf, out_code);
    ini_leave();
    // An empty image becomes no buffer and code 100, so callers only ever receive a buffer with
    // content.
    if (rc == 0 && *out_buf != nullptr && *out_len == 0) {
        os_free(*out_buf);
        *out_buf = nullptr;
        *out_code = 100;
    }
    return rc;
}

// ---- Whole-parameter message -------------------------------------------------------

uint32_t ini_msg_len_calc_by_index(sess_ctx *ctx, uint32_t index)
{
    // CTL_PATH is a 4-byte count plus, for each copy, three counted texts: the path twice and the
    // file's text. Example: 2 copies with 10-character paths and a 10-character file text give 4 +
    // 2 × (12 + 20 + 10) = 88.
    if (index == WVINI_IDX_CTL_PATH) {
        uint32_t len = 4;
        uint32_t n = ini_ext.ctl_copy_count();
        size_t file = strlen(text_of(&temp_ini_info, index));
        for (uint32_t k = 0; k < n; ++k) {
            const char *p = ini_ext.ctl_copy_path(k);
            size_t pl = p != nullptr ? strlen(p) : 0;
            len += uint32_t(12 + 2 * pl + file);
        }
        return len;
    }
    // Other rows send three values each: in force, session and file. That is 12 bytes for
    // integers, 24 for doubles, and for texts 12 plus the three text lengths.
    switch (ini_para_type[index]) {
    case INI_TYPE_INT:
        return 12;
    case INI_TYPE_DOUBLE:
        return 24;
    default:
        return uint32_t(12 + current_text(ctx, index).size() + sess_text(ctx, index).size() +
                        strlen(text_of(&temp_ini_info, index)));
    }
}

// Each taken row adds 2 bytes for its u16 index. The sum covers the row entries only.
uint32_t ini_msg_len_calc(sess_ctx *ctx)
{
    uint32_t len = 0;
    for (uint32_t i = 0; i < WVINI_ROW_COUNT; ++i) {
        if (taken_whole(i)) {
            len += 2 + ini_msg_len_calc_by_index(ctx, i);
        }
    }
    return len;
}

// The three counted texts are written at position, and the new position is returned. A non-null
// text replaces the text in force. Example: at position 10, texts of lengths 3, 0 and 5 end at 30.
int32_t ini_msg_build_string(sess_ctx *ctx, uint32_t index, uint32_t position, uint32_t capacity,
                             const char *text, uint8_t *buf)
{
    if (position > capacity) {
        return kBadMsg;
    }
    wv::ByteWriter w(buf + position, capacity - position);
    counted(w, text != nullptr ? text : current_text(ctx, index));
    counted(w, sess_text(ctx, index));
    counted(w, text_of(&temp_ini_info, index));
    return w.ok() ? int32_t(position + w.pos()) : kBadMsg;
}

// Each count must be below cap to leave room for the NUL, and no larger than the bytes left.
// Outputs written before a failure keep what they received.
int32_t ini_msg_parse_string(const uint8_t *buf, uint32_t len, uint32_t position, char *out1,
                             char *out2, char *out3, uint32_t cap)
{
    if (buf == nullptr || position > len || cap == 0) {
        return kBadMsg;
    }
    wv::ByteReader r(buf + position, len - position);
    for (char *out : {out1, out2, out3}) {
        uint32_t n = r.u32le();
        if (r.failed() || n >= cap || n > r.left()) {
            return kBadMsg;
        }
        r.copy(out, n);
        out[n] = '\0';
    }
    return int32_t(position + r.pos());
}

// Layout: header_length zero bytes, then a u16 instance-name length and the name, then for each
// taken row its u16 index and its values. Failure of the file re-read does not stop the build; its
// code is what is returned.
int32_t ini_msg_build(sess_ctx *ctx, uint32_t header_length, uint8_t **out_buf, uint32_t *out_len)
{
    *out_buf = nullptr;
    *out_len = 0;
    ini_enter();
    int32_t rc = ini_read_tmp_ini_info(ctx);
    // Each value is read once into the image, so every count sent is that
    // of the bytes after it even while a setter changes a text.
    Image img;
    const char *inst = global_ini_info.p.instance_name;
    // The length is bounded by the array, so an unterminated name cannot be read past its field.
    size_t nlen = strnlen(inst, sizeof global_ini_info.p.instance_name);
    img.u16(uint16_t(nlen));
    img.bytes(inst, nlen);
    for (uint32_t i = 0; i < WVINI_ROW_COUNT; ++i) {
        if (!taken_whole(i)) {
            continue;
        }
        img.u16(uint16_t(i));
        wvini_info *sv = sess_values(ctx, i);
        // CTL_PATH sends each copy's path twice, followed by the file's text.
        if (i == WVINI_IDX_CTL_PATH) {
            uint32_t n = ini_ext.ctl_copy_count();
            img.u32(n);
            std::string file = text_of(&temp_ini_info, i);
            for (uint32_t k = 0; k < n; ++k) {
                const char *p = ini_ext.ctl_copy_path(k);
                std::string path = p != nullptr ? p : "";
                img.counted(path);
                img.counted(path);
                img.counted(file);
            }
            continue;
        }
        switch (ini_para_type[i]) {
        case INI_TYPE_INT: {
            uint32_t c = ini_get_value2(ctx, i);
            img.u32(c);
            // Without a session value, the session field repeats the value in force.
            img.u32(sv != nullptr ? uint32_t(ini_get_sess_value(sv, i)) : c);
            img.u32(file_int(i));
            break;
        }
        case INI_TYPE_DOUBLE: {
            double c = ini_get_double_value(ctx, i);
            img.u64(std::bit_cast<uint64_t>(c));
            img.u64(std::bit_cast<uint64_t>(sv != nullptr ? ini_get_sess_value_double(sv, i) : c));
            img.u64(std::bit_cast<uint64_t>(file_double(i)));
            break;
        }
        default:
            img.counted(current_text(ctx, i));
            img.counted(sess_text(ctx, i));
            img.counted(text_of(&temp_ini_info, i));
            break;
        }
    }
    ini_leave();
    // The total is computed in 64 bits; a size above UINT32_MAX is not allocated, and the call
    // halts just as it does when the allocation fails.
    uint64_t total = uint64_t(header_length) + img.out.size();
    uint8_t *buf = total <= UINT32_MAX ? static_cast<uint8_t *>(os_malloc(total)) : nullptr;
    if (buf == nullptr) {
        wv_sys_halt("ini_msg_build, alloc msg failed!", 0);
    }
    // The header is zeroed here and left for the caller to fill.
    memset(buf, 0, header_length);
    memcpy(buf + header_length, img.out.data(), img.out.size());
    *out_buf = buf;
    *out_len = uint32_t(total);
    return rc;
}

// ---- Index encoding ------------------------------------------------------------------

uint32_t ini_index_encode_len(uint32_t index, uint8_t type)
{
    // A u32 index, the name, its NUL and, unless the type is 0xFF, one type byte. Example: a
    // 6-character name with a type gives 12 bytes.
    return name_len(index) + (type == 0xFF ? 5 : 6);
}

uint32_t ini_index_encode(uint8_t *buf, uint32_t index, uint8_t type)
{
    uint32_t n = name_len(index);
    // The writer is bounded by this encoding's own length; the return value is the number of bytes
    // written.
    wv::ByteWriter w(buf, ini_index_encode_len(index, type));
    w.u32le(index);
    if (n != 0) {
        w.bytes(wvini_alter_array_1[index].name, n);
    }
    w.u8(0);
    if (type != 0xFF) {
        w.u8(type);
    }
    return uint32_t(w.pos());
}

// The sent index is used only when it names the same row as the sent name; otherwise the name is
// looked up. Example: index 40 sent with row 41's name decodes to row 41.
int32_t ini_index_decode_ex(const uint8_t *buf, uint32_t len, int32_t *out_index, uint8_t *out_type,
                            const char *label)
{
    wv::ByteReader r(buf, len);
    int32_t sent = r.i32le();
    if (r.failed()) {
        return kBadMsg;
    }
    const uint8_t *name = buf + r.pos();
    // The NUL is searched for in at most kNameMax + 1 bytes, so a longer name is refused as
    // malformed.
    const void *nul = memchr(name, 0, r.left() < kNameMax + 1 ? r.left() : kNameMax + 1);
    if (nul == nullptr) {
        return kBadMsg;
    }
    size_t nlen = static_cast<const uint8_t *>(nul) - name;
    r.skip(nlen + 1);
    std::string sent_name(reinterpret_cast<const char *>(name), nlen);
    int32_t index = -1;
    if (sent >= 0 && uint32_t(sent) < WVINI_ROW_COUNT &&
        wvini_alter_array_1[sent].name != nullptr && sent_name == wvini_alter_array_1[sent].name) {
        index = sent;
    } else {
        uint32_t found = ini_get_wvini_array_index(sent_name.c_str());
        index = found < WVINI_ROW_COUNT ? int32_t(found) : -1;
    }
    *out_index = index;
    // For an unknown name, the type byte is not read: the return counts nlen + 5 and *out_type is
    // left untouched.
    if (index < 0) {
        elog_st_report_cn(75, 0, 2, sent_name.c_str(), label != nullptr ? label : "");
        return int32_t(nlen + 5);
    }
    if (out_type == nullptr) {
        return int32_t(nlen + 5);
    }
    uint8_t t = r.u8();
    if (r.failed()) {
        return kBadMsg;
    }
    uint8_t mine = local_type(uint32_t(index));
    // A type above 2 silently becomes 0xFF; a known type that differs from the local one is
    // reported and also becomes 0xFF.
    if (t > 2) {
        *out_type = 0xFF;
    } else if (t != mine) {
        elog_st_report_cn(77, 0, 3, sent_name.c_str(), label != nullptr ? label : "",
                          type_word(mine));
        *out_type = 0xFF;
    } else {
        *out_type = t;
    }
    return int32_t(nlen + 6);
}

// ---- WPC consistency message ---------------------------------------------------------

uint32_t ini_wpc_encode_len(sess_ctx *ctx)
{
    // A u16 count, then kCheckCount + 1 entries, the last being ELOG_ERR_ARR as text. Each entry
    // is a 2-byte length, the identity and the value (4, 8, or the text plus its NUL). Types come
    // from the check array.
    uint32_t len = 2;
    for (uint32_t k = 0; k <= kCheckCount; ++k) {
        uint32_t i = k < kCheckCount ? uint32_t(mpp_wvini_check_arr[k].index)
                                     : uint32_t(WVINI_IDX_ELOG_ERR_ARR);
        uint8_t t = k < kCheckCount ? mpp_wvini_check_arr[k].type : uint8_t(INI_TYPE_TEXT);
        uint32_t v = t == INI_TYPE_INT      ? 4
                     : t == INI_TYPE_DOUBLE ? 8
                                            : uint32_t(strlen(ini_get_str_value(ctx, i))) + 1;
        len += 2 + ini_index_encode_len(i, t) + v;
    }
    return len;
}

uint32_t ini_wpc_encode(sess_ctx *ctx, uint8_t *buf)
{
    if (buf == nullptr) {
        return 0;
    }
    // The buffer must hold ini_wpc_encode_len bytes; the writer never goes past that total.
    uint32_t total = ini_wpc_encode_len(ctx);
    wv::ByteWriter w(buf, total);
    w.u16le(uint16_t(kCheckCount + 1));
    for (uint32_t k = 0; k <= kCheckCount; ++k) {
        uint32_t i = k < kCheckCount ? uint32_t(mpp_wvini_check_arr[k].index)
                                     : uint32_t(WVINI_IDX_ELOG_ERR_ARR);
        uint8_t t = k < kCheckCount ? mpp_wvini_check_arr[k].type : uint8_t(INI_TYPE_TEXT);
        // The text is read once, so the entry length and the bytes written come from the same
        // read.
        const char *text = t == INI_TYPE_TEXT ? ini_get_str_value(ctx, i) : "";
        uint32_t v = t == INI_TYPE_INT ? 4 : t == INI_TYPE_DOUBLE ? 8 : uint32_t(strlen(text)) + 1;
        uint32_t elen = 2 + ini_index_encode_len(i, t) + v;
        w.u16le(uint16_t(elen));
        // Space for the identity is reserved first and then encoded in place.
        uint8_t *at = w.reserve(ini_index_encode_len(i, t));
        if (at != nullptr) {
            ini_index_encode(at, i, t);
        }
        if (t == INI_TYPE_INT) {
            w.u32le(ini_get_value(ctx, nullptr, i));
        } else if (t == INI_TYPE_DOUBLE) {
            w.u64le(std::bit_cast<uint64_t>(ini_get_double_value(ctx, i)));
        } else {
            w.bytes(text, strlen(text) + 1);
        }
    }
    return uint32_t(w.pos());
}

// Settings derived after a decode, all written into the record in force.
void ini_wpc_adjust_related_param_value(sess_ctx *ctx)
{
    (void)ctx;
    auto s = [](uint32_t i, uint32_t v) { ini_set_ini_info_value(&global_ini_info, i, v); };
    auto g = [](uint32_t i) { return ini_cur_u32(i); };
    // Compatible mode 1 clears the 16 bit of SUBQ_CVT_SPL_FLAG (for example 19 becomes 3) and
    // fixes seven related settings; mode 3 with MS_PARSE_PERMIT at 0 raises it to 2.
    if (g(WVINI_IDX_COMPATIBLE_MODE) == 1) {
        s(WVINI_IDX_SUBQ_CVT_SPL_FLAG, g(WVINI_IDX_SUBQ_CVT_SPL_FLAG) & ~16u);
        s(WVINI_IDX_DROP_CASCADE_VIEW, 1);
        s(WVINI_IDX_ENABLE_DIST_VIEW_UPDATE, 1);
        s(WVINI_IDX_COUNT_64BIT, 0);
        s(WVINI_IDX_SLCT_ERR_PROCESS_FLAG, 0);
        s(WVINI_IDX_VIEW_PULLUP_FLAG, 0);
        s(WVINI_IDX_ENABLE_RQ_TO_INV, 0);
        s(WVINI_IDX_NUMBER_MODE, 0);
    } else if (g(WVINI_IDX_COMPATIBLE_MODE) == 3 && g(WVINI_IDX_MS_PARSE_PERMIT) == 0) {
        s(WVINI_IDX_MS_PARSE_PERMIT, 2);
    }
    // DDL_AUTO_COMMIT is set to 1 in every case.
    s(WVINI_IDX_DDL_AUTO_COMMIT, 1);
    // With the 2 bit of STHD_FLAG set, the group count follows the worker thread count.
    if ((g(WVINI_IDX_STHD_FLAG) & 2u) != 0) {
        s(WVINI_IDX_STHD_GRP_NUM, g(WVINI_IDX_WORKER_THREADS));
    }
}

int32_t ini_wpc_decode(sess_ctx *ctx, const uint8_t *buf, uint32_t len)
{
    static const char label[] = "ini_single_decode";
    std::vector<Entry> entries;
    uint32_t consumed = 0;
    // The whole message is parsed before any value is stored, so a malformed message changes
    // nothing.
    if (buf == nullptr || parse_wpc(buf, len, label, entries, &consumed) < 0) {
        wverr_stk_push(ctx, kBadMsg, "ini_wpc_decode", 5);
        return kBadMsg;
    }
    // Values out of range or of the wrong type stop this member before any
    // of the message is taken.
    refused_value(ctx, entries, false, true);
    // Entries with unknown names are skipped. Of the texts, ELOG_ERR_ARR is stored only after
    // ini_elog_err_arr_init accepts it with 0.
    for (const Entry &e : entries) {
        if (e.index < 0) {
            continue;
        }
        uint32_t i = uint32_t(e.index);
        if (e.type == INI_TYPE_INT) {
            ini_set_value(i, e.ivalue);
        } else if (e.type == INI_TYPE_DOUBLE) {
            ini_set_double_value_low(i, 1, e.dvalue);
        } else if (i != WVINI_IDX_ELOG_ERR_ARR || ini_elog_err_arr_init(ctx, e.text.c_str()) == 0) {
            ini_set_str_value(i, e.text.c_str());
        }
    }
    // The derived settings are recomputed after every stored value, and the bytes consumed are
    // returned.
    ini_wpc_adjust_related_param_value(ctx);
    return int32_t(consumed);
}

int32_t ini_wpc_decode_and_check(sess_ctx *ctx, const uint8_t *buf, uint32_t len)
{
    static const char label[] = "ini_single_decode_and_check";
    std::vector<Entry> entries;
    uint32_t consumed = 0;
    if (buf == nullptr || parse_wpc(buf, len, label, entries, &consumed) < 0) {
        wverr_stk_push(ctx, kBadMsg, "ini_wpc_decode_and_check", 5);
        return kBadMsg;
    }
    // Only compares; nothing is stored, and the bytes consumed are returned.
    refused_value(ctx, entries, true, true);
    return int32_t(consumed);
}

uint32_t ini_get_mpp_check_build_msg_len(sess_ctx *ctx)
{
    // No names travel here, only u16 indexes, so both sides must share the same index numbering.
    // The value size follows the local type.
    uint32_t len = 2;
    for (uint32_t k = 0; k < kCheckCount; ++k) {
        uint32_t i = uint32_t(mpp_wvini_check_arr[k].index);
        uint8_t t = local_type(i);
        len += 2 + (t == INI_TYPE_INT      ? 4
                    : t == INI_TYPE_DOUBLE ? 8
                                           : uint32_t(strlen(ini_get_str_value(ctx, i))) + 1);
    }
    return len;
}

uint32_t ini_get_mpp_check_build_msg(sess_ctx *ctx, uint8_t *buf)
{
    if (buf == nullptr) {
        return 0;
    }
    // The writer is bounded by the computed length, and the bytes written are returned.
    wv::ByteWriter w(buf, ini_get_mpp_check_build_msg_len(ctx));
    w.u16le(uint16_t(kCheckCount));
    for (uint32_t k = 0; k < kCheckCount; ++k) {
        uint32_t i = uint32_t(mpp_wvini_check_arr[k].index);
        w.u16le(uint16_t(i));
        switch (local_type(i)) {
        case INI_TYPE_DOUBLE:
            w.u64le(std::bit_cast<uint64_t>(ini_get_double_value(ctx, i)));
            break;
        case INI_TYPE_TEXT: {
            const char *t = ini_get_str_value(ctx, i);
            w.bytes(t, strlen(t) + 1);
            break;
        }
        default:
            // Any local type other than double and text is sent as a 4-byte integer.
            w.u32le(ini_get_value(ctx, nullptr, i));
            break;
        }
    }
    return uint32_t(w.pos());
}

} // extern "C"
