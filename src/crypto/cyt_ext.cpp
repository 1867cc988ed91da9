// Cipher plug-ins: loading one plug-in library, the checks its ciphers must
// pass before they join the catalogue, and unloading them all.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "crypto/cyt_internal.h"
#include "wv/elog.h"
#include "wv/utl_sys.h"

namespace wv::cyt
{

namespace
{

constexpr int32_t kExtendMax = 256;

// Declared here but not used by any code in this file; the loader reads entry points through
// NamedSlot instead.
struct Entry {
    const char *name;
    void *external_crypto::*unused;
};

// The 44 entry points, in the record's order.
#define CYT_ENTRY(n)                                                                               \
    {                                                                                              \
#n, offsetof(external_crypto, n)                                                           \
    }
// Pairs an exported symbol name with the byte offset of the function-pointer field of the same
// name in external_crypto. CYT_ENTRY turns the field name into text, so the symbol that is looked
// up and the field that is written always match.
struct NamedSlot {
    const char *name;
    size_t offset;
};
// A symbol the library does not export gives its field whatever wv_dlsym returns for it. The
// optional functions are later tested against null before each use.
const NamedSlot kEntries[] = {CYT_ENTRY(cipher_get_count),
                              CYT_ENTRY(cipher_get_info),
                              CYT_ENTRY(cipher_get_info_ex),
                              CYT_ENTRY(cipher_get_para),
                              CYT_ENTRY(cipher_get_key_id),
                              CYT_ENTRY(cipher_free_key_id),
                              CYT_ENTRY(cipher_encrypt_init),
                              CYT_ENTRY(cipher_get_cipher_text_size),
                              CYT_ENTRY(cipher_encrypt),
                              CYT_ENTRY(cipher_decrypt_init),
                              CYT_ENTRY(cipher_decrypt),
                              CYT_ENTRY(cipher_hash_init),
                              CYT_ENTRY(cipher_hash_update),
                              CYT_ENTRY(cipher_hash_final),
                              CYT_ENTRY(cipher_cleanup),
                              CYT_ENTRY(cipher_asym_sign),
                              CYT_ENTRY(cipher_asym_verify),
                              CYT_ENTRY(cipher_asym_sign_ex),
                              CYT_ENTRY(cipher_asym_verify_ex),
                              CYT_ENTRY(crypto_login),
                              CYT_ENTRY(crypto_logout),
                              CYT_ENTRY(crypto_read_cert),
                              CYT_ENTRY(cipher_gen_random),
                              CYT_ENTRY(crypto_get_name),
                              CYT_ENTRY(crypto_get_type),
                              CYT_ENTRY(crypto_encrypt),
                              CYT_ENTRY(crypto_decrypt),
                              CYT_ENTRY(cipher_gen_respective_key),
                              CYT_ENTRY(cipher_gen_common_key),
                              CYT_ENTRY(cipher_trans_destroy_key),
                              CYT_ENTRY(cipher_encrypt_update_init),
                              CYT_ENTRY(cipher_encrypt_update),
                              CYT_ENTRY(cipher_user_auth_gen_key),
                              CYT_ENTRY(cipher_user_auth_destroy_key),
                              CYT_ENTRY(cipher_user_auth_sign),
                              CYT_ENTRY(cipher_user_auth_verify),
                              CYT_ENTRY(cipher_user_auth_gen_digest),
                              CYT_ENTRY(cipher_user_auth_check_digest),
                              CYT_ENTRY(cipher_user_auth_update),
                              CYT_ENTRY(cipher_user_auth_final),
                              CYT_ENTRY(cipher_get_auth_type),
                              CYT_ENTRY(cipher_hash_mac_init),
                              CYT_ENTRY(cipher_hash_mac_update),
                              CYT_ENTRY(cipher_hash_mac_final)};
#undef CYT_ENTRY
// The build fails if a row is added or removed without this count being changed to match.
static_assert(sizeof(kEntries) / sizeof(kEntries[0]) == 44);

// Links a zeroed node at the tail, so its next pointer starts null. If the allocation fails it
// returns without linking, and count then stays in step with the nodes actually in the list.
void append(cyt_list &l, void *elem)
{
    auto *n = static_cast<cyt_list_node *>(calloc(1, sizeof(cyt_list_node)));
    if (n == nullptr)
        return;
    n->elem = elem;
    n->prev = l.last;
    if (l.last != nullptr)
        l.last->next = n;
    else
        l.first = n;
    l.last = n;
    l.count++;
}

// Compares the last three characters without regard to case. The n > 2 test keeps path + n - 3
// inside the string. For example "lib.SO" (n = 6) compares ".SO" and passes, and ".so" alone (n =
// 3) also passes.
bool ends_with_so(const char *path)
{
    size_t n = strlen(path);
    return n > 2 && strcasecmp(path + n - 3, ".so") == 0;
}

// Whether a plug-in's name text is present within the limit.
bool name_too_long(const char *name)
{
    // Returns true only for a non-null name longer than CYT_EXT_NAME_MAX. strnlen reads at most
    // CYT_EXT_NAME_MAX + 1 bytes, so an unterminated plug-in string is not scanned past that
    // bound. A null name counts as not too long.
    return name != nullptr && strnlen(name, CYT_EXT_NAME_MAX + 1) > CYT_EXT_NAME_MAX;
}

// Frees each node together with its element, then zeroes first, last and count so the list reads
// as empty. The cipher names the rows point at are not freed here.
void free_rows(cyt_list &l)
{
    for (cyt_list_node *n = l.first; n != nullptr;) {
        cyt_list_node *next = n->next;
        free(n->elem);
        free(n);
        n = next;
    }
    l = {};
}

} // namespace

// The rows are freed before any library is closed, because each row's crypto field points at a
// library record freed in the loop below. Clearing present makes cyt_find_crypto return null
// afterwards.
void unload_plugins()
{
    free_rows(g_ext.ciphers);
    free_rows(g_ext.refused);
    for (cyt_list_node *n = g_ext.libs.first; n != nullptr;) {
        cyt_list_node *next = n->next;
        auto *e = static_cast<external_crypto *>(n->elem);
        crypto_engine_unload(e);
        free(e);
        free(n);
        n = next;
    }
    g_ext.libs = {};
    g_ext.present = 0;
}

} // namespace wv::cyt

using namespace wv::cyt;

extern "C" {

// Rejects paths without the .so suffix before opening anything. On success only the handle is
// newly set; the caller must have zeroed the rest of the record, as cyt_load_one_external_lib does
// with calloc.
int32_t external_ciphers_load(external_crypto *e, const char *path)
{
    if (e == nullptr || path == nullptr || !ends_with_so(path))
        return 0;
    void *h = wv_dlopen2(path);
    if (h == nullptr) {
        elog_report_dlerror(path);
        return 0;
    }
    // Writes each looked-up address into the record at that field's offset, so all 44 fields are
    // filled in one pass, whatever the symbol's position in the record.
    for (const NamedSlot &s : kEntries)
        *reinterpret_cast<void **>(reinterpret_cast<char *>(e) + s.offset) = wv_dlsym(h, s.name);
    // These are the functions every plug-in must export: the cipher count, at least one of the two
    // info functions, encrypt and decrypt with their init functions, the three hash steps, the
    // text-size query and cleanup. If any is missing, the library is closed and 0 is returned.
    if (e->cipher_get_count == nullptr ||
        (e->cipher_get_info == nullptr && e->cipher_get_info_ex == nullptr) ||
        e->cipher_encrypt_init == nullptr || e->cipher_decrypt_init == nullptr ||
        e->cipher_hash_init == nullptr || e->cipher_hash_update == nullptr ||
        e->cipher_hash_final == nullptr || e->cipher_encrypt == nullptr ||
        e->cipher_decrypt == nullptr || e->cipher_get_cipher_text_size == nullptr ||
        e->cipher_cleanup == nullptr) {
        wv_dlclose(h);
        return 0;
    }
    // The handle is stored only after the required set is present, so crypto_engine_unload never
    // closes a library that failed this check.
    e->handle = h;
    return 1;
}

// Clears the handle after closing it, so a second call on the same record returns early.
void crypto_engine_unload(external_crypto *e)
{
    if (e == nullptr || e->handle == nullptr)
        return;
    wv_dlclose(e->handle);
    e->handle = nullptr;
}

// Loads a single library, and it goes into g_ext.libs only if its name checks pass. Each cipher it
// reports then becomes a row in g_ext.ciphers if accepted, or in g_ext.refused if not. Failures
// before the library is listed free the record and return without reporting a status.
void cyt_load_one_external_lib(const char *dir, const char *file)
{
    if (dir == nullptr || file == nullptr)
        return;
    // The two extra bytes hold the slash and the terminator. A path that snprintf would truncate
    // (n >= sizeof(path)) is refused rather than opened.
    char path[CYT_EXT_FILE_SIZE + 2];
    int n = snprintf(path, sizeof(path), "%s/%s", dir, file);
    if (n < 0 || static_cast<size_t>(n) >= sizeof(path))
        return;
    auto *e = static_cast<external_crypto *>(calloc(1, sizeof(external_crypto)));
    if (e == nullptr)
        return;
    snprintf(e->file, sizeof(e->file), "%s", file);
    if (external_ciphers_load(e, path) == 0) {
        free(e);
        return;
    }
    // Name and type are checked only when the library exports both functions. Otherwise e->name
    // stays null from calloc, and cyt_find_crypto never matches this library.
    if (e->crypto_get_name != nullptr && e->crypto_get_type != nullptr) {
        char *name = nullptr;
        uint32_t name_len = 0;
        int32_t type = 0;
        e->crypto_get_name(&name, &name_len);
        e->crypto_get_type(&type);
        e->name = name;
        e->type = type;
        const char *shown = name != nullptr ? name : "";
        if (name_too_long(name)) {
            elog_report_ex(ELOG_ERROR,
                           "load external crypto '%s' in file '%s' fail, name is too "
                           "long.\n",
                           shown, file);
            crypto_engine_unload(e);
            free(e);
            return;
        }
        // Refuses a second library whose name matches a loaded one, ignoring case, with the same
        // type.
        if (cyt_check_external_crypto_info(name, type) == 0) {
            elog_report_ex(ELOG_ERROR,
                           "load external crypto '%s' in file '%s' fail, name or id has been "
                           "used.\n",
                           shown, file);
            crypto_engine_unload(e);
            free(e);
            return;
        }
    }
    // The library is listed before its ciphers are read, because every row keeps a pointer to this
    // record in its crypto field.
    append(g_ext.libs, e);
    // Ciphers are numbered from 1 to count. A count of zero or less adds no rows.
    int32_t count = e->cipher_get_count();
    for (int32_t i = 1; i <= count; i++) {
        int32_t id = 0;
        char *cname = nullptr;
        uint8_t kind = 0;
        int32_t block = 0;
        int32_t key = 0;
        uint8_t mode = 0;
        // The extended info call is preferred because it also reports the work mode. Through the
        // plain call, mode stays 0 unless cipher_get_para sets it below.
        int32_t ok = e->cipher_get_info_ex != nullptr
                         ? e->cipher_get_info_ex(i, &id, &cname, &kind, &block, &key, &mode)
                         : e->cipher_get_info(i, &id, &cname, &kind, &block, &key);
        if (ok == 0)
            continue;
        auto *row = static_cast<cyt_cipher_info *>(calloc(1, sizeof(cyt_cipher_info)));
        if (row == nullptr)
            continue;
        row->id = id;
        row->name = cname;
        row->kind = kind;
        row->block_size = block;
        row->key_size = key;
        row->work_mode = mode;
        row->crypto = e;
        // Parameter 1 asks for the extend size and parameter 0 for the work mode. Each value is
        // taken only when the call returns nonzero, so a plug-in can override the mode that the
        // info call reported.
        if (e->cipher_get_para != nullptr) {
            int32_t extend = 0;
            if (e->cipher_get_para(id, 1, &extend) != 0)
                row->extend_size = extend;
            uint8_t m = 0;
            if (e->cipher_get_para(id, 0, &m) != 0)
                row->work_mode = m;
        }
        // A key-id cipher is also refused when either key-id function is missing. That refusal
        // logs nothing itself; the other check logs its own reason. Refused rows are kept in
        // g_ext.refused rather than freed.
        if (cyt_check_external_cipher_info(row, file) == 0 ||
            (row->work_mode == CYT_MODE_KEY_ID &&
             (e->cipher_get_key_id == nullptr || e->cipher_free_key_id == nullptr))) {
            append(g_ext.refused, row);
        } else if (cyt_check_external_work_mode(row) == 0) {
            append(g_ext.refused, row);
            elog_report_ex(ELOG_ERROR,
                           "load external cipher '%s' (id:%d) in work mode(%d) in file '%s' fail, "
                           "blk_size(%u) error.\n",
                           cname != nullptr ? cname : "", id, row->work_mode, file,
                           static_cast<uint32_t>(block));
        } else {
            append(g_ext.ciphers, row);
        }
    }
}

// Matches the name ignoring case and the type exactly. It returns null for an empty name, and for
// every name while g_ext.present is 0.
external_crypto *cyt_find_crypto(const char *name, int32_t type)
{
    if (name == nullptr || name[0] == '\0' || g_ext.present == 0)
        return nullptr;
    for (cyt_list_node *n = g_ext.libs.first; n != nullptr; n = n->next) {
        auto *e = static_cast<external_crypto *>(n->elem);
        if (e->name != nullptr && e->type == type && strcasecmp(e->name, name) == 0)
            return e;
    }
    return nullptr;
}

// Returns 1 to accept and 0 on a clash. For example, with "Foo" of type 1 loaded, "FOO" of type 1
// gives 0 and "FOO" of type 2 gives 1. A null name is always accepted.
int32_t cyt_check_external_crypto_info(const char *name, int32_t type)
{
    if (name == nullptr)
        return 1;
    for (cyt_list_node *n = g_ext.libs.first; n != nullptr; n = n->next) {
        auto *e = static_cast<external_crypto *>(n->elem);
        if (e->name != nullptr && e->type == type && strcasecmp(e->name, name) == 0)
            return 0;
    }
    return 1;
}

// Returns 1 when the row passes and 0 otherwise, logging the reason. Checks run in this order: id
// floor, missing name, clash with a built-in name, clash with an accepted plug-in cipher's id or
// name, extend size, name length, then the functions the work mode needs. Only g_ext.ciphers is
// searched, so a refused row does not block a later cipher with the same id.
int32_t cyt_check_external_cipher_info(const cyt_cipher_info *c, const char *file)
{
    if (c == nullptr)
        return 0;
    // The "" substitutes exist only for the messages; the null test on the real pointer follows.
    const char *name = c->name != nullptr ? c->name : "";
    const char *f = file != nullptr ? file : "";
    if (c->id < CYT_EXT_ID_MIN) {
        elog_st_report(13, 3, name, c->id, f);
        return 0;
    }
    if (c->name == nullptr) {
        elog_report_ex(ELOG_ERROR,
                       "Load external cipher '%s' (id:%d) in file '%s' failed. Cipher's name "
                       "must be less than or equal to %d.\n",
                       name, c->id, f, CYT_EXT_NAME_MAX);
        return 0;
    }
    // Only names are compared with the built-in table. Plug-in ids were already required to be at
    // least CYT_EXT_ID_MIN.
    for (const cyt_cipher_info &b : g_syscips)
        if (strcasecmp(b.name, name) == 0) {
            elog_report_ex(ELOG_ERROR,
                           "Load external cipher '%s' (id:%d) in file '%s' failed. Name has "
                           "been used.\n",
                           name, c->id, f);
            return 0;
        }
    for (cyt_list_node *n = g_ext.ciphers.first; n != nullptr; n = n->next) {
        auto *u = static_cast<const cyt_cipher_info *>(n->elem);
        if (u->id == c->id || (u->name != nullptr && strcasecmp(u->name, name) == 0)) {
            elog_st_report(14, 3, name, c->id, f);
            return 0;
        }
    }
    if (c->extend_size > kExtendMax) {
        elog_st_report(15, 4, name, c->id, f, kExtendMax);
        return 0;
    }
    if (name_too_long(c->name)) {
        elog_report_ex(ELOG_ERROR,
                       "Load external cipher '%s' (id:%d) in file '%s' failed. Cipher's name "
                       "must be less than or equal to %d.\n",
                       name, c->id, f, CYT_EXT_NAME_MAX);
        return 0;
    }
    // missing stays false for every other work mode. The second test can only apply when the first
    // did not, since a row has one mode.
    const external_crypto *e = c->crypto;
    bool missing = false;
    if (c->work_mode == CYT_MODE_TRANS)
        missing = e == nullptr || e->cipher_gen_respective_key == nullptr ||
                  e->cipher_gen_common_key == nullptr;
    if (c->work_mode == CYT_MODE_STOREKEY || c->work_mode == CYT_MODE_STOREKEY_UPD)
        missing = e == nullptr || e->cipher_encrypt_update == nullptr ||
                  e->cipher_encrypt_update_init == nullptr;
    if (missing) {
        elog_report_ex(ELOG_ERROR,
                       "Load external cipher '%s' (id:%d) in file '%s' failed. No necessary "
                       "functions.\n",
                       name, c->id, f);
        return 0;
    }
    return 1;
}

// Returns 1 if the block size suits the work mode. Extended-key mode needs a positive power of
// two: 64 & 63 = 0 passes, 24 & 23 = 16 fails. Every other mode accepts only 0, 8, 16 or 32.
int32_t cyt_check_external_work_mode(const cyt_cipher_info *c)
{
    if (c == nullptr)
        return 0;
    int32_t b = c->block_size;
    if (c->work_mode == CYT_MODE_EXTKEY)
        return b > 0 && (b & (b - 1)) == 0 ? 1 : 0;
    return b == 0 || b == 8 || b == 16 || b == 32 ? 1 : 0;
}

// Returns 0 when the cipher fits and an error code otherwise. A block cipher must have a block of
// 0 to 16 bytes, and the text size for one block may exceed the block by at most 16. For example,
// block 16 with text size 32 passes and 33 fails. A stream cipher's 16 bytes may grow to at most
// 32. Other kinds pass.
int32_t cyt_check_external_encryption_algrorithm(void *, const cyt_cipher_info *c)
{
    if (c == nullptr)
        return CYT_E_EXT_ENC_ALG;
    bool ok = true;
    if (c->kind == CYT_KIND_BLOCK) {
        uint32_t t = cyt_get_cipher_text_size(static_cast<uint32_t>(c->id),
                                              static_cast<uint32_t>(c->block_size));
        ok = c->block_size >= 0 && c->block_size <= 16 && t != CYT_FAIL &&
             uint64_t{t} <= uint64_t(c->block_size) + 16;
    } else if (c->kind == CYT_KIND_STREAM) {
        uint32_t t = cyt_get_cipher_text_size(static_cast<uint32_t>(c->id), 16);
        ok = t != CYT_FAIL && t <= 32;
    }
    if (ok)
        return 0;
    fprintf(stderr, "%s can not be used, corresponding algorithm max extended length is %d.\n",
            c->name != nullptr ? c->name : "", 16);
    return CYT_E_EXT_ENC_ALG;
}

int32_t cyt_check_external_hash_algrorithm(void *, const cyt_cipher_info *c)
{
    if (c == nullptr)
        return CYT_E_EXT_HASH_ALG;
    // For digests, key_size holds the digest length, so at most 64 bytes are allowed.
    if (c->key_size <= 64)
        return 0;
    fprintf(stderr, "%s can not be used, corresponding algorithm max hash size is %d.\n",
            c->name != nullptr ? c->name : "", 64);
    return CYT_E_EXT_HASH_ALG;
}

// A one-shot update for plug-in ciphers: init binds the key and data1, update encrypts data2 into
// out, and cleanup follows. The result passes through only as 0 or 1; any other value, and a
// failed init, become -1.
int32_t cyt_do_update(void *, uint32_t id, const uint8_t *key, uint32_t key_len,
                      const uint8_t *data1, uint32_t len1, const uint8_t *data2, uint32_t len2,
                      uint8_t *out)
{
    const cyt_cipher_info *c = find_ext(id);
    external_crypto *e = c != nullptr ? c->crypto : nullptr;
    if (e == nullptr || e->cipher_encrypt_update_init == nullptr ||
        e->cipher_encrypt_update == nullptr)
        return -1;
    void *ctx = nullptr;
    if (e->cipher_encrypt_update_init(c->id, &ctx, key, key_len, data1, len1) < 0)
        return -1;
    int32_t r = e->cipher_encrypt_update(c->id, ctx, data2, len2, out);
    e->cipher_cleanup(c->id, ctx);
    return r == 0 || r == 1 ? r : -1;
}

// Returns 1 only for a library of cipher type, found by name, that exports a random generator.
int32_t cyt_check_random_crypto(const char *name)
{
    external_crypto *e = cyt_find_crypto(name, CYT_CRYPTO_TYPE_CIPHER);
    return e != nullptr && e->cipher_gen_random != nullptr ? 1 : 0;
}

} // extern "C"
