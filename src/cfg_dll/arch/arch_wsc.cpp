// Archive destinations across the nodes of a shared-storage cluster: the
// archive list message, its check against the own configuration, the change
// marks that serialise configuration changes, and the lists handed to the
// host's log shipping.
#include <string.h>
#include <strings.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/codec.h"
#include "cfg_dll/arch/arch_internal.h"
#include "wv/elog.h"
#include "wv/ini.h"
#include "wv/ini_idx.h"
#include "wv/mal_cfg.h"
#include "wv/os_mem.h"
#include "wv/wcr3.h"
#include "wv/wverr.h"

namespace
{

// Bit 8 of cfg_changing marks a change in progress, and bits 0–7 record which nodes hold it. Bit 8
// alone is a whole-cluster change, and 0 means no change.
constexpr uint16_t kChanging = 0x100;

bool is_dir_type(const arch_cfg *r)
{
    // Only LOCAL and REMOTE entries carry a directory, and only these are encoded, exchanged and
    // compared.
    return r->arch_type == ARCH_TYPE_LOCAL || r->arch_type == ARCH_TYPE_REMOTE;
}

// The instance a LOCAL or REMOTE entry names.
const char *entry_inst(const arch_cfg *r)
{
    // LOCAL entries belong to this instance, while REMOTE entries keep the peer instance in
    // timer_name.
    return r->arch_type == ARCH_TYPE_LOCAL ? arch_self_inst() : r->timer_name;
}

struct Received {
    std::string dir;
    std::string inst;
};

// The whole body read and checked before anything is compared: every length
// within the message and within what the receiving entries hold, no zero
// byte inside a text, nothing left over.
int32_t read_body(const uint8_t *body, uint32_t len, bool with_inst, std::vector<Received> &out)
{
    // Each record is a u16le length followed by that many directory bytes, then, when instances
    // are included, a u16le length followed by the instance bytes. in.ok() is checked after each
    // read, so a length running past the body ends with -6006. An empty body gives an empty list,
    // and bytes 03 00 'a' 'b' 'c' without instances give one entry, "abc".
    wv::ByteReader in(body, len);
    while (!in.at_end()) {
        uint16_t l = in.u16le();
        if (!in.ok() || l > ARCH_DEST_LEN)
            return -6006;
        std::string_view dir(reinterpret_cast<const char *>(in.bytes(l)), l);
        if (!in.ok() || dir.find('\0') != std::string_view::npos)
            return -6006;
        Received r{std::string(dir), std::string()};
        if (with_inst) {
            uint16_t m = in.u16le();
            if (!in.ok() || m > 128)
                return -6006;
            std::string_view inst(reinterpret_cast<const char *>(in.bytes(m)), m);
            if (!in.ok() || inst.find('\0') != std::string_view::npos)
                return -6006;
            r.inst = std::string(inst);
        }
        out.push_back(std::move(r));
    }
    return 0;
}

void free_items(arch_dest_list *list)
{
    // Every item is freed and the list is reset to empty, so it can be filled again.
    arch_dest_item *p = list->first;
    while (p != nullptr) {
        arch_dest_item *next = p->next;
        os_free(p);
        p = next;
    }
    list->first = list->last = nullptr;
    list->count = 0;
}

int32_t append_item(arch_dest_list *list, const char *dir, const char *inst)
{
    // On allocation failure the whole list is freed before -503 is returned, so the caller gets an
    // empty list. Texts longer than the item's fields are cut by snprintf.
    arch_dest_item *it = static_cast<arch_dest_item *>(os_malloc(sizeof(arch_dest_item)));
    if (it == nullptr) {
        free_items(list);
        return -503;
    }
    memset(it, 0, sizeof *it);
    snprintf(it->dir, sizeof it->dir, "%s", dir);
    if (inst != nullptr) {
        snprintf(it->inst_buf, sizeof it->inst_buf, "%s", inst);
        it->inst = it->inst_buf;
    }
    // New items go at the tail, keeping the prev and next links and count consistent.
    it->prev = list->last;
    if (list->last != nullptr)
        list->last->next = it;
    else
        list->first = it;
    list->last = it;
    ++list->count;
    return 0;
}

bool valid_node(uint32_t node)
{
    // Nodes 0–7 each own one bit in the low byte of cfg_changing, and 255 stands for the whole
    // cluster.
    return node < 8 || node == 255;
}

constexpr uint16_t kDbGroup = 4;

// The registry's refusal, or a node without REMOTE destination, in the
// caller's language.
int32_t ep_check_failed(int32_t code, int32_t language, uint32_t *out_len, char *out_text,
                        const char *node)
{
    // A description is produced only when out_text is given, and that buffer must hold
    // WVERR_DESC_MAX bytes. The code itself is returned so callers can pass it straight on.
    uint32_t len = 0;
    if (out_text != nullptr)
        wverr_get_err_desc_with_langage(code, language, &len, out_text, WVERR_DESC_MAX, node);
    if (out_len != nullptr)
        *out_len = len;
    return code;
}

// Every endpoint of the list but the own one must name an instance that has a
// REMOTE destination.
int32_t ep_list_check(uint8_t n, const uint8_t *list, int32_t own, int32_t language,
                      uint32_t *out_len, char *out_text)
{
    // n is capped at 16, the size of the arrays passed in, and each position is mapped to an
    // endpoint number with the own one skipped. A registry error stops the check at once. A node
    // whose instance has no REMOTE entry gives -8219, with the node number as the description's
    // argument.
    for (uint8_t k = 0; k < n && k < 16; ++k) {
        const uint8_t node = wcr3_dll_get_ep_seqno_by_wcr_seqno(k, list);
        if (node == own)
            continue;
        wcr_ep_info info;
        int32_t rc = wcr3_dll_get_ep_info_by_type(kDbGroup, node, &info);
        if (rc < 0)
            return ep_check_failed(rc, language, out_len, out_text, nullptr);
        if (arch_cfg_find_remote_by_inst_name(info.name) == nullptr) {
            const std::string text = std::to_string(node);
            return ep_check_failed(-8219, language, out_len, out_text, text.c_str());
        }
    }
    return 0;
}

} // namespace

extern "C" {

uint32_t arch_cfg_info_len_calc(int32_t with_inst)
{
    // The result matches what arch_cfg_info_encode writes: a 4-byte body length, then 2 + the
    // directory length for each LOCAL or REMOTE entry, plus 2 + the instance length when with_inst
    // is 1. For example, one LOCAL "/arch" on instance "WV1" gives 4+2+5+2+3 = 16.
    uint64_t n = 4;
    for (const arch_cfg *r = g_arch.first; r != nullptr; r = r->next) {
        if (!is_dir_type(r))
            continue;
        n += 2 + strlen(r->dest);
        if (with_inst == 1)
            n += 2 + strlen(entry_inst(r));
    }
    return uint32_t(n);
}

int32_t arch_cfg_info_encode(uint8_t *buf, uint32_t offset, uint32_t capacity, int32_t with_inst)
{
    // Writing starts at buf+offset and is bounded by capacity - offset, and an overflow shows as
    // !out.ok() and returns -6124. The return value is the byte count including the 4-byte header,
    // and the directory length is stored as uint16_t.
    if (buf == nullptr || offset > capacity)
        return -6124;
    wv::ByteWriter out(buf + offset, capacity - offset);
    out.u32le(0);
    for (const arch_cfg *r = g_arch.first; r != nullptr; r = r->next) {
        if (!is_dir_type(r))
            continue;
        size_t l = strlen(r->dest);
        out.u16le(uint16_t(l));
        out.bytes(r->dest, l);
        if (with_inst == 1) {
            const char *inst = entry_inst(r);
            size_t m = strnlen(inst, 128);
            out.u16le(uint16_t(m));
            out.bytes(inst, m);
        }
    }
    if (!out.ok())
        return -6124;
    // The body length goes in last, once the body is known.
    wv::store_le32(buf + offset, uint32_t(out.pos() - 4));
    return int32_t(out.pos());
}

int32_t arch_cfg_info_decode_and_check(sess_ctx *sess, const uint8_t *body, uint32_t body_len,
                                       uint32_t peer_nodes, int32_t with_inst)
{
    std::vector<Received> got;
    // A malformed body is rejected before the own configuration is read.
    int32_t rc = read_body(body, body_len, with_inst == 1, got);
    if (rc < 0)
        return rc;
    // With instances, the own list holds every LOCAL and REMOTE entry. Without any REMOTE entry
    // there is nothing to match, so the check passes. Otherwise -974 results when the own list is
    // empty, or when the REMOTE count is not nodes-1 and the low byte of peer_nodes is below
    // nodes. For example, nodes 3, remotes 1 and peer_nodes 2 fail, while peer_nodes 3 continues.
    const uint32_t nodes = arch_par(WVINI_IDX_WSC_NODE);
    arch_dest_list own{};
    if (with_inst == 1) {
        if ((rc = arch_cfg_get_all_local_and_remote_dest(sess, &own, 1, 0)) < 0)
            return rc;
        const uint32_t remotes = arch_count(&g_arch, ARCH_TYPE_REMOTE);
        if (remotes == 0) {
            arch_cfg_dest_list_free(&own);
            return 0;
        }
        rc = 0;
        if (own.count == 0 || (remotes != nodes - 1 && uint8_t(peer_nodes) < nodes))
            rc = -974;
        bool self_matched = false;
        // The directory must match exactly and the instance regardless of case. Each entry of
        // another instance must be matched on its own, while the own instance's entries need only
        // one match among them, checked after the loop.
        for (const arch_dest_item *it = own.first; it != nullptr && rc == 0; it = it->next) {
            bool match = false;
            for (const Received &g : got)
                if (g.dir == it->dir && strcasecmp(g.inst.c_str(), it->inst) == 0)
                    match = true;
            if (arch_eq(it->inst, arch_self_inst()))
                self_matched |= match;
            else if (!match)
                rc = -974;
        }
        if (rc == 0 && !self_matched)
            rc = -974;
        arch_cfg_dest_list_free(&own);
        return rc;
    }
    // Without instances, a cluster of more than one node is refused. On a single node, any
    // received directory equal to one of the own directories gives -1521.
    if (nodes > 1)
        return -974;
    if ((rc = arch_cfg_get_all_local_and_remote_dest(sess, &own, 0, 0)) < 0)
        return rc;
    for (const arch_dest_item *it = own.first; it != nullptr && rc == 0; it = it->next)
        for (const Received &g : got)
            if (g.dir == it->dir)
                rc = -1521;
    arch_cfg_dest_list_free(&own);
    return rc;
}

int32_t arch_set_cfg_changing(uint32_t node)
{
    // The mark is checked and changed under the configuration lock. 255 takes the whole-cluster
    // mark and is refused with -517 while any mark is set. A node takes a fresh mark, or joins
    // existing node marks, but is refused while the whole-cluster mark alone is set. For example,
    // node 2 then node 5 give 0x124, and a later 255 then fails.
    if (!valid_node(node))
        return -2206;
    arch_cfg_sys_enter();
    uint16_t &marks = g_arch.cfg_changing;
    int32_t rc = 0;
    if (node == 255) {
        if ((marks & kChanging) != 0)
            rc = -517;
        else
            marks = kChanging;
    } else if ((marks & kChanging) == 0) {
        marks = uint16_t(kChanging | (1u << node));
    } else if ((marks & 0xFF) != 0) {
        marks = uint16_t(marks | (1u << node));
    } else {
        rc = -517;
    }
    if (rc < 0)
        arch_say(ARCH_LOG, ELOG_INFO,
                 "arch_set_cfg_changing failed, wsc_seqno:%d, arch_cfg_changing:%d", int32_t(node),
                 int32_t(marks));
    arch_cfg_sys_exit();
    return rc;
}

int32_t arch_reset_cfg_changing(uint32_t node)
{
    if (!valid_node(node))
        return -2206;
    arch_cfg_sys_enter();
    // 255 clears everything. A node clears its own bit, and once no node bit is left the whole
    // value becomes 0, which also clears a whole-cluster mark if one was set.
    if (node == 255) {
        g_arch.cfg_changing = 0;
    } else {
        g_arch.cfg_changing = uint16_t(g_arch.cfg_changing & ~(1u << node));
        if ((g_arch.cfg_changing & 0xFF) == 0)
            g_arch.cfg_changing = 0;
    }
    arch_cfg_sys_exit();
    return 0;
}

void arch_cfg_dest_list_free(arch_dest_list *list)
{
    // A null list is ignored.
    if (list != nullptr)
        free_items(list);
}

int32_t arch_cfg_get_all_local_and_remote_dest(sess_ctx *, arch_dest_list *list, int32_t with_inst,
                                               int32_t first_local_only)
{
    // The previous contents are freed first, so the list passed in must be zeroed or previously
    // filled. With first_local_only 1, only the first LOCAL entry is kept, while every REMOTE
    // entry is taken. Instances are attached only when with_inst is 1.
    free_items(list);
    bool local_seen = false;
    for (const arch_cfg *r = g_arch.first; r != nullptr; r = r->next) {
        if (!is_dir_type(r))
            continue;
        if (r->arch_type == ARCH_TYPE_LOCAL) {
            if (first_local_only == 1 && local_seen)
                continue;
            local_seen = true;
        }
        int32_t rc = append_item(list, r->dest, with_inst == 1 ? entry_inst(r) : nullptr);
        if (rc < 0)
            return rc;
    }
    return 0;
}

int32_t arch_cfg_get_all_remote_dest(sess_ctx *, arch_dest_list *list)
{
    // Only REMOTE entries are listed, each with its instance.
    free_items(list);
    for (const arch_cfg *r = g_arch.first; r != nullptr; r = r->next) {
        if (r->arch_type != ARCH_TYPE_REMOTE)
            continue;
        int32_t rc = append_item(list, r->dest, r->timer_name);
        if (rc < 0)
            return rc;
    }
    return 0;
}

int32_t rarch_cfg_arch_path_arr_fill(sess_ctx *, uint32_t *capacity, uint32_t *count,
                                     char (**paths)[257], const char *text)
{
    // When the array is full it grows by 16 slots: a new block is allocated, the existing paths
    // are copied into it, and the old block is freed. Each path is cut to 256 characters plus its
    // NUL.
    if (*count >= *capacity) {
        uint64_t grown = uint64_t(*capacity) + 16;
        auto *block = static_cast<char(*)[257]>(os_malloc(grown * 257));
        if (block == nullptr)
            return -503;
        if (*paths != nullptr && *count > 0)
            memcpy(block, *paths, size_t(*count) * 257);
        os_free(*paths);
        *paths = block;
        *capacity = uint32_t(grown);
    }
    snprintf((*paths)[*count], 257, "%.*s", 256, text);
    ++*count;
    return 0;
}

int32_t rarch_cfg_arch_path_get(sess_ctx *sess, uint32_t *out_count, char (**out_paths)[257])
{
    *out_count = 0;
    *out_paths = nullptr;
    uint32_t capacity = 0;
    bool local_seen = false;
    // The first LOCAL entry and every REMOTE entry are taken. On failure the array is freed and
    // both outputs are reset, and an empty result is logged and returns -715.
    for (const arch_cfg *r = g_arch.first; r != nullptr; r = r->next) {
        bool take =
            r->arch_type == ARCH_TYPE_REMOTE || (r->arch_type == ARCH_TYPE_LOCAL && !local_seen);
        if (r->arch_type == ARCH_TYPE_LOCAL)
            local_seen = true;
        if (!take)
            continue;
        int32_t rc = rarch_cfg_arch_path_arr_fill(sess, &capacity, out_count, out_paths, r->dest);
        if (rc < 0) {
            os_free(*out_paths);
            *out_paths = nullptr;
            *out_count = 0;
            return rc;
        }
    }
    if (*out_count == 0) {
        arch_say(ARCH_LOG, ELOG_ERROR, "rarch_cfg_arch_path_get arr_size=0");
        return -715;
    }
    return 0;
}

void arch_cfg_collect_inst_name(uint32_t *position, arch_inst_names *array, uint32_t capacity)
{
    // The work is done under the lock. Each non-LOCAL record uses one element starting at
    // *position, even if it adds no names. A REMOTE contributes its instance, and the other types
    // contribute up to ARCH_MAX_INST of their instance names. Names are added onto the element's
    // existing count, and *position is advanced so further calls continue the same array.
    arch_cfg_sys_enter();
    uint32_t pos = *position;
    for (const arch_cfg *r = g_arch.first; r != nullptr; r = r->next) {
        if (r->arch_type == ARCH_TYPE_LOCAL)
            continue;
        if (pos >= capacity)
            break; // no element left: the rest is not written past the array
        arch_inst_names *e = &array[pos];
        auto add = [e](const char *name) {
            if (e->count < ARCH_MAX_INST)
                snprintf(e->names[e->count++], sizeof e->names[0], "%.*s", 128, name);
        };
        if (r->arch_type == ARCH_TYPE_REMOTE) {
            add(r->timer_name);
        } else {
            for (uint32_t i = 0; i < r->inst_count && i < ARCH_MAX_INST; ++i)
                add(r->inst_names[i]);
        }
        ++pos;
    }
    *position = pos;
    arch_cfg_sys_exit();
}

int32_t arch_cfg_has_wsc_arch_dest(void)
{
    // The result is 1 only when the configuration is active and some REALTIME, ASYNC or TIMELY
    // entry names at least two instances.
    if (g_arch.active != 1)
        return 0;
    for (const arch_cfg *r = g_arch.first; r != nullptr; r = r->next)
        if ((r->arch_type == ARCH_TYPE_REALTIME || r->arch_type == ARCH_TYPE_ASYNC ||
             r->arch_type == ARCH_TYPE_TIMELY) &&
            r->inst_count >= 2)
            return 1;
    return 0;
}

arch_cfg *arch_cfg_find_remote_by_mal_seqno(uint32_t site)
{
    // The site is mapped to its instance name through the mal configuration, and that name to this
    // configuration's REMOTE entry.
    if (g_arch.active != 1 || site >= MAL_CFG_MAX_SITES)
        return nullptr;
    const char *inst = mal_cfg_get_inst_name_by_site(site);
    return inst != nullptr ? arch_cfg_find_remote_by_inst_name(inst) : nullptr;
}

int32_t arch_cfg_remote_all_other_ep_check(sess_ctx *, int32_t language, uint32_t *out_len,
                                           char *out_text)
{
    // The outputs are cleared first, so a 0 result leaves an empty text. The check is skipped on a
    // single node or when WFS_INI is 1.
    if (out_len != nullptr)
        *out_len = 0;
    if (out_text != nullptr)
        out_text[0] = '\0';
    if (arch_par(WVINI_IDX_WSC_NODE) <= 1 || arch_par(WVINI_IDX_WFS_INI) == 1)
        return 0;
    int16_t own = -1, group = -1;
    int32_t rc = wcr3_dll_get_group_seq_by_type(kDbGroup, arch_self_inst(), nullptr, &own, &group);
    if (rc < 0)
        return ep_check_failed(rc, language, out_len, out_text, nullptr);
    // The working endpoints first, then the failed ones.
    uint8_t n = 0, list[16] = {}, map[16];
    rc = wcr3_dll_group_get_ok_ep_arr(uint16_t(group), &n, list, map);
    if (rc < 0)
        return ep_check_failed(rc, language, out_len, out_text, nullptr);
    if ((rc = ep_list_check(n, list, own, language, out_len, out_text)) != 0)
        return rc;
    rc = wcr3_dll_group_get_err_ep_arr(uint16_t(group), &n, list, map);
    if (rc < 0)
        return ep_check_failed(rc, language, out_len, out_text, nullptr);
    return ep_list_check(n, list, own, language, out_len, out_text);
}

int32_t arch_cfg_cmp(const arch_cfg *a, const arch_cfg *b)
{
    // The result is 1 only when these fields are all equal. The name and text fields are compared
    // case-sensitively, and fields not listed, such as the instance names themselves or the raft
    // settings, do not take part.
    return strcmp(a->name, b->name) == 0 && a->arch_type == b->arch_type &&
                   a->inst_count == b->inst_count && strcmp(a->dest, b->dest) == 0 &&
                   a->space_limit == b->space_limit && a->file_size == b->file_size &&
                   a->hang_flag == b->hang_flag && a->flush_buf_size == b->flush_buf_size &&
                   strcmp(a->timer_name, b->timer_name) == 0 && a->ep_seqno == b->ep_seqno &&
                   a->send_delay == b->send_delay
               ? 1
               : 0;
}

} // extern "C"
