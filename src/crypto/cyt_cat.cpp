// The cipher catalogue: the built-in table, lookups by id and name, the
// predicates and name checks, the listings, the size computations and the
// zero-free packing of bytes into 7-bit text.
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "crypto/cyt_internal.h"
#include "wv/utl_str.h"

namespace wv::cyt
{

// Built-in catalogue. Lookups by id go through g_row_index. Lookups by name scan this table in
// order, so the first case-insensitive match wins. The listings emit names in table order. Every
// id here must be below CYT_EXT_ID_MIN and every row number must fit in an int8_t, or the row
// index cannot hold it.
cyt_cipher_info g_syscips[CYT_SYSCIPS_COUNT] = {
    {65, "SM4_ECB", 1, 16, 16, 16, 1, nullptr},
    {66, "SM4_CBC", 1, 16, 16, 16, 2, nullptr},
    {68, "SM4_CFB", 1, 16, 16, 0, 4, nullptr},
    {72, "SM4_OFB", 1, 16, 16, 0, 8, nullptr},
    {96, "SM4_ECB_NOPAD", 1, 16, 16, 0, 32, nullptr},
    {80, "SM4_CBC_NOPAD", 1, 16, 16, 0, 16, nullptr},
    {129, "DES_ECB", 1, 8, 8, 8, 1, nullptr},
    {130, "DES_CBC", 1, 8, 8, 8, 2, nullptr},
    {132, "DES_CFB", 1, 8, 8, 0, 4, nullptr},
    {136, "DES_OFB", 1, 8, 8, 0, 8, nullptr},
    {257, "DESEDE_ECB", 1, 8, 16, 8, 1, nullptr},
    {258, "DESEDE_CBC", 1, 8, 16, 8, 2, nullptr},
    {260, "DESEDE_CFB", 1, 8, 16, 0, 4, nullptr},
    {264, "DESEDE_OFB", 1, 8, 16, 0, 8, nullptr},
    {4865, "DESEDE_3KEY_ECB", 1, 8, 24, 8, 1, nullptr},
    {4866, "DESEDE_3KEY_CBC", 1, 8, 24, 8, 2, nullptr},
    {4868, "DESEDE_3KEY_CFB", 1, 8, 24, 0, 4, nullptr},
    {4872, "DESEDE_3KEY_OFB", 1, 8, 24, 0, 8, nullptr},
    {513, "AES128_ECB", 1, 16, 16, 16, 1, nullptr},
    {514, "AES128_CBC", 1, 16, 16, 16, 2, nullptr},
    {516, "AES128_CFB", 1, 16, 16, 0, 4, nullptr},
    {520, "AES128_OFB", 1, 16, 16, 0, 8, nullptr},
    {1025, "AES192_ECB", 1, 16, 24, 16, 1, nullptr},
    {1026, "AES192_CBC", 1, 16, 24, 16, 2, nullptr},
    {1028, "AES192_CFB", 1, 16, 24, 0, 4, nullptr},
    {1032, "AES192_OFB", 1, 16, 24, 0, 8, nullptr},
    {2049, "AES256_ECB", 1, 16, 32, 16, 1, nullptr},
    {2050, "AES256_CBC", 1, 16, 32, 16, 2, nullptr},
    {2052, "AES256_CFB", 1, 16, 32, 0, 4, nullptr},
    {2056, "AES256_OFB", 1, 16, 32, 0, 8, nullptr},
    {4096, "RC4", 2, 0, 16, 0, 0, nullptr},
    {4352, "MD5", 4, 0, 16, 0, 0, nullptr},
    {4608, "SHA1", 4, 0, 20, 0, 0, nullptr},
    {2176, "SHA224", 4, 0, 28, 0, 0, nullptr},
    {2304, "SHA256", 4, 0, 32, 0, 0, nullptr},
    {2432, "SHA384", 4, 0, 48, 0, 0, nullptr},
    {2560, "SHA512", 4, 0, 64, 0, 0, nullptr},
    {160, "DES_ECB_NOPAD", 1, 8, 8, 0, 32, nullptr},
    {144, "DES_CBC_NOPAD", 1, 8, 8, 0, 16, nullptr},
    {288, "DESEDE_ECB_NOPAD", 1, 8, 16, 0, 32, nullptr},
    {272, "DESEDE_CBC_NOPAD", 1, 8, 16, 0, 16, nullptr},
    {4896, "DESEDE_3KEY_ECB_NOPAD", 1, 8, 24, 0, 32, nullptr},
    {4880, "DESEDE_3KEY_CBC_NOPAD", 1, 8, 24, 0, 16, nullptr},
    {544, "AES128_ECB_NOPAD", 1, 16, 16, 0, 32, nullptr},
    {528, "AES128_CBC_NOPAD", 1, 16, 16, 0, 16, nullptr},
    {1056, "AES192_ECB_NOPAD", 1, 16, 24, 0, 32, nullptr},
    {1040, "AES192_CBC_NOPAD", 1, 16, 24, 0, 16, nullptr},
    {2080, "AES256_ECB_NOPAD", 1, 16, 32, 0, 32, nullptr},
    {2064, "AES256_CBC_NOPAD", 1, 16, 32, 0, 16, nullptr},
    {2688, "SM3", 4, 0, 32, 0, 0, nullptr},
};

// External catalogue. Lookups read it only when present is nonzero, but the listing and count
// functions below walk its lists whether or not it is present.
wv_external_ciphers_t g_ext;

namespace
{

// Row of each built-in id, -1 for none: the front ends look ids up per call.
struct RowIndex {
    // Indexed directly by id, so there is one slot for each id below CYT_EXT_ID_MIN.
    int8_t row[CYT_EXT_ID_MIN];
    RowIndex()
    {
        // Every byte becomes 0xFF, which reads as -1 in an int8_t, so ids absent from the table
        // report no row. If two rows share an id, the later row wins.
        memset(row, -1, sizeof(row));
        for (int i = 0; i < CYT_SYSCIPS_COUNT; i++)
            row[g_syscips[i].id] = static_cast<int8_t>(i);
    }
};
// g_syscips has only constant initializers, so its ids are in place before this constructor runs
// at startup.
const RowIndex g_row_index;

} // namespace

int syscip_row(uint32_t id)
{
    // Ids at or above CYT_EXT_ID_MIN give -1 without touching the array, and callers read that as
    // "try the external list". Example: id 514 is the twentieth entry (AES128_CBC), so it gives
    // 19.
    return id < CYT_EXT_ID_MIN ? g_row_index.row[id] : -1;
}

namespace
{

// Ids of the DES_CFB and AES256_CFB rows, handed out by position.
const uint32_t kLoginSuites[2] = {132, 2052};

// Names of at most this many bytes are trimmed and looked up.
constexpr uint32_t kNameInMax = 255;

cyt_cipher_info *row_of(const cyt_list_node *n)
{
    // Each element of g_ext.ciphers is treated as a cipher row.
    return static_cast<cyt_cipher_info *>(n->elem);
}

// Returns the first external row, in list order, that satisfies pred. It returns nullptr when no
// external set is present or no row matches.
template <typename Pred> cyt_cipher_info *find_ext_row(Pred pred)
{
    if (g_ext.present == 0)
        return nullptr;
    for (cyt_list_node *n = g_ext.ciphers.first; n != nullptr; n = n->next)
        if (pred(row_of(n)))
            return row_of(n);
    return nullptr;
}

// Saturates what does not fit the 32-bit result into the failure value.
uint32_t size_or_fail(uint64_t n)
{
    // Any n at or above CYT_FAIL comes back as CYT_FAIL, so a single comparison catches both a
    // failed step and a size that overflows 32 bits.
    return n >= CYT_FAIL ? CYT_FAIL : static_cast<uint32_t>(n);
}

bool is_cipher(const cyt_cipher_info *c)
{
    // Block and stream rows count as ciphers; hash and HMAC rows do not.
    return c->kind == CYT_KIND_BLOCK || c->kind == CYT_KIND_STREAM;
}

// The trimmed name (1 to 128 characters) into out, or false.
bool trimmed_name(const char *name, char (&out)[kNameInMax + 1])
{
    // A name longer than kNameInMax is refused before trimming. strnlen looks at no more than
    // kNameInMax + 1 bytes.
    if (name == nullptr || strnlen(name, kNameInMax + 1) > kNameInMax)
        return false;
    uint32_t len = 0;
    utl_trunc_str_ex(name, out, kNameInMax, &len);
    out[len] = '\0';
    // A name that trims to nothing, or to more than CYT_EXT_NAME_MAX characters, is refused.
    return len >= 1 && len <= CYT_EXT_NAME_MAX;
}

// Built-in hash ids map to fixed digest lengths. Ids at or above CYT_EXT_ID_MIN use the external
// row's key_size as the digest length. Anything else gives 0, which adds nothing to a column size.
uint32_t digest_len_of(int32_t hash_id)
{
    switch (static_cast<uint32_t>(hash_id)) {
    case CYT_ID_MD5:
        return 16;
    case CYT_ID_SHA1:
        return 20;
    case CYT_ID_SHA224:
        return 28;
    case CYT_ID_SHA256:
    case CYT_ID_SM3:
        return 32;
    case CYT_ID_SHA384:
        return 48;
    case CYT_ID_SHA512:
        return 64;
    default:
        break;
    }
    if (hash_id >= CYT_EXT_ID_MIN) {
        const cyt_cipher_info *c = find_ext(static_cast<uint32_t>(hash_id));
        // An unknown external id, or a row whose key_size is zero or negative, also gives 0.
        return c != nullptr && c->key_size > 0 ? static_cast<uint32_t>(c->key_size) : 0;
    }
    return 0;
}

// Copies at most CYT_EXT_NAME_MAX characters and always terminates, so longer names are cut short.
// count is not bounded here, so the caller's array must have room for every name the listing can
// produce.
void copy_name(char (*names)[CYT_EXT_NAME_MAX + 1], uint32_t &count, const char *name)
{
    strncpy(names[count], name, CYT_EXT_NAME_MAX);
    names[count][CYT_EXT_NAME_MAX] = '\0';
    count++;
}

} // namespace

cyt_cipher_info *find_ext(uint32_t id)
{
    // Ids in the built-in range are never searched for in the external list, so an external row
    // cannot be found by a built-in id.
    if (id < CYT_EXT_ID_MIN)
        return nullptr;
    return find_ext_row(
        [id](const cyt_cipher_info *c) { return static_cast<uint32_t>(c->id) == id; });
}

} // namespace wv::cyt

using namespace wv::cyt;

extern "C" {

cyt_cipher_info *cyt_find_cipher_by_id(uint32_t id)
{
    int row = syscip_row(id);
    // Built-in rows come straight from the index. Every other id goes to the external list.
    return row >= 0 ? &g_syscips[row] : find_ext(id);
}

cyt_cipher_info *cyt_find_cipher_by_name(const char *name)
{
    if (name == nullptr)
        return nullptr;
    // Built-in rows are searched first, so an external row with the same name as a built-in is
    // never returned by name. Matching ignores case, so "aes128_cbc" finds AES128_CBC.
    for (cyt_cipher_info &c : g_syscips)
        if (strcasecmp(c.name, name) == 0)
            return &c;
    return find_ext_row([name](const cyt_cipher_info *c) {
        return c->name != nullptr && strcasecmp(c->name, name) == 0;
    });
}

cyt_cipher_info *cyt_get_syscips(uint32_t *count)
{
    if (count != nullptr)
        *count = CYT_SYSCIPS_COUNT;
    // Returns the live table itself, so writes through the returned pointer change what every
    // later lookup sees.
    return g_syscips;
}

uint32_t cyt_get_syscips_length(void)
{
    return CYT_SYSCIPS_COUNT;
}

wv_external_ciphers_t *cyt_get_external_ciphers(void)
{
    return &g_ext;
}

wv_external_ciphers_t *cyp_get_external_ciphers(void)
{
    // Returns the same object as cyt_get_external_ciphers.
    return &g_ext;
}

int32_t cyt_get_block_size(uint32_t alg)
{
    // Takes only the algorithm bits of an id (id & CYT_ALG_MASK). Any algorithm not listed gives
    // 0, which the size computation treats as unsizable.
    switch (alg) {
    case CYT_ALG_DES:
    case CYT_ALG_DESEDE:
    case CYT_ALG_DESEDE3:
        return 8;
    case CYT_ALG_AES128:
    case CYT_ALG_AES192:
    case CYT_ALG_AES256:
        return 16;
    default:
        return 0;
    }
}

int32_t cyt_get_key_size(uint32_t id)
{
    // Mode bits are masked off first, so every mode of one algorithm reports the same key size.
    switch (id & CYT_ALG_MASK) {
    case CYT_ALG_DES:
        return 8;
    case CYT_ALG_DESEDE:
    case CYT_ALG_AES128:
    case CYT_ID_RC4:
        return 16;
    case CYT_ALG_AES192:
    case CYT_ALG_DESEDE3:
        return 24;
    case CYT_ALG_AES256:
        return 32;
    default:
        return 0;
    }
}

uint32_t cyt_get_login_cipher_suite_id(uint32_t index)
{
    // Index 0 or 1 gives a suite id; any other index gives CYT_FAIL.
    return index < 2 ? kLoginSuites[index] : CYT_FAIL;
}

const char *cyt_get_work_mode(uint32_t mode)
{
    // Only the low 8 bits count: mode 0x102 reads as 2, which is "CBC". Modes 65, 66, 68 and 69
    // all read "SPECIAL".
    switch (mode & 0xFF) {
    case 0:
        return "DEFAULT";
    case 1:
        return "ECB";
    case 2:
        return "CBC";
    case 4:
        return "CFB";
    case 8:
        return "OFB";
    case 16:
        return "CBC_NOPAD";
    case 32:
        return "ECB_NOPAD";
    case 64:
        return "EXTKEY";
    case 65:
    case 66:
    case 68:
    case 69:
        return "SPECIAL";
    case 67:
        return "KEY_ID";
    case 70:
        return "QXMM";
    default:
        return "UNKNOWN";
    }
}

int32_t cyt_is_hash_inner(const char *text)
{
    // Exact match ignoring case; a null text gives 0.
    return text != nullptr && strcasecmp(text, "INNER") == 0 ? 1 : 0;
}

// Predicates: 0 for a null descriptor.
int32_t cyt_cipher_is_encrypt(const cyt_cipher_info *c)
{
    return c != nullptr && is_cipher(c) ? 1 : 0;
}

int32_t cyt_cipher_is_sym_block_encrypt(const cyt_cipher_info *c)
{
    return c != nullptr && c->kind == CYT_KIND_BLOCK ? 1 : 0;
}

int32_t cyt_cipher_is_hash(const cyt_cipher_info *c)
{
    // Hash rows in CYT_MODE_HASH_AUTH mode are excluded here. cyt_cipher_is_hash_auth accepts
    // every hash row.
    return c != nullptr && c->kind == CYT_KIND_HASH && c->work_mode != CYT_MODE_HASH_AUTH ? 1 : 0;
}

int32_t cyt_cipher_is_hash_auth(const cyt_cipher_info *c)
{
    return c != nullptr && c->kind == CYT_KIND_HASH ? 1 : 0;
}

int32_t cyt_cipher_is_hmac(const cyt_cipher_info *c)
{
    return c != nullptr && c->kind == CYT_KIND_HMAC ? 1 : 0;
}

int32_t cyt_cipher_is_nopad(const cyt_cipher_info *c)
{
    // EXTKEY rows count as unpadded, together with the two NOPAD modes.
    return c != nullptr && (c->work_mode == CYT_MODE_CBC_NOPAD ||
                            c->work_mode == CYT_MODE_ECB_NOPAD || c->work_mode == CYT_MODE_EXTKEY)
               ? 1
               : 0;
}

int32_t cyt_cipher_is_ECB(const cyt_cipher_info *c)
{
    // Both padded and unpadded ECB rows count.
    return c != nullptr && (c->work_mode == CYT_MODE_ECB || c->work_mode == CYT_MODE_ECB_NOPAD) ? 1
                                                                                                : 0;
}

int32_t cyt_cipher_is_trans(const cyt_cipher_info *c)
{
    return c != nullptr && c->work_mode == CYT_MODE_TRANS ? 1 : 0;
}

int32_t cyt_cipher_is_extkey(const cyt_cipher_info *c)
{
    return c != nullptr && c->work_mode == CYT_MODE_EXTKEY ? 1 : 0;
}

int32_t cyt_cipher_is_storekey(const cyt_cipher_info *c)
{
    return c != nullptr && c->work_mode == CYT_MODE_STOREKEY ? 1 : 0;
}

int32_t cyt_cipher_is_qxmm(const cyt_cipher_info *c)
{
    return c != nullptr && c->work_mode == CYT_MODE_QXMM ? 1 : 0;
}

int32_t cyt_cipherid_is_qxmm(uint32_t id)
{
    // An id that matches no row gives 0 through the null check.
    return cyt_cipher_is_qxmm(cyt_find_cipher_by_id(id));
}

int32_t cyt_check_update_key(const cyt_cipher_info *c)
{
    // Both store-key modes count.
    return c != nullptr &&
                   (c->work_mode == CYT_MODE_STOREKEY || c->work_mode == CYT_MODE_STOREKEY_UPD)
               ? 1
               : 0;
}

int32_t cyt_is_valid_on_pad(const cyt_cipher_info *c, uint32_t pad_filter)
{
    // Filter 1 keeps only unpadded rows and filter 2 only padded ones. Any other filter value
    // returns 1, even for a null descriptor.
    if (pad_filter == 1)
        return cyt_cipher_is_nopad(c);
    if (pad_filter == 2)
        return c != nullptr && cyt_cipher_is_nopad(c) == 0 ? 1 : 0;
    return 1;
}

int32_t cyt_cipher_is_supported(uint32_t id)
{
    // Judged by id bits alone, without a lookup. Everything is reported supported except ids whose
    // algorithm bits are DES's and the RC4 id, and that includes ids with no row.
    return (id & CYT_ALG_MASK) != CYT_ALG_DES && id != CYT_ID_RC4 ? 1 : 0;
}

// Accepts a trimmed name only if it matches a block or stream cipher whose key_size is no more
// than key_len, and, unless allow_nopad is set, only if the row is padded. On success it outputs
// the row's id and extend size. Example: a row with key_size 32 asked for with key_len 16 is
// refused.
int32_t cyt_check_encrypt_name_low(const char *name, uint32_t key_len, uint32_t *id,
                                   uint32_t *extend_size, int32_t allow_nopad)
{
    char trimmed[kNameInMax + 1];
    if (!trimmed_name(name, trimmed))
        return 0;
    const cyt_cipher_info *c = cyt_find_cipher_by_name(trimmed);
    // The negative check comes before the cast, so a negative size is refused rather than compared
    // as a huge unsigned value.
    if (c == nullptr || c->key_size < 0 || key_len < static_cast<uint32_t>(c->key_size) ||
        !is_cipher(c) || (cyt_cipher_is_nopad(c) != 0 && allow_nopad == 0))
        return 0;
    if (id != nullptr)
        *id = static_cast<uint32_t>(c->id);
    if (extend_size != nullptr)
        *extend_size = static_cast<uint32_t>(c->extend_size);
    return 1;
}

int32_t cyt_check_encrypt_name(const char *name, uint32_t key_len, uint32_t *id)
{
    // Unpadded rows are refused, and no extend size is wanted.
    return cyt_check_encrypt_name_low(name, key_len, id, nullptr, 0);
}

// Same test as cyt_check_encrypt_name, but rows in either store-key mode, in trans mode or in QXMM
// mode are also refused. *id is written only on full success.
int32_t cyt_check_external_encrypt_name(const char *name, uint32_t key_len, uint32_t *id)
{
    uint32_t found = 0;
    if (cyt_check_encrypt_name_low(name, key_len, &found, nullptr, 0) == 0)
        return 0;
    const cyt_cipher_info *c = cyt_find_cipher_by_id(found);
    switch (c->work_mode) {
    case CYT_MODE_STOREKEY:
    case CYT_MODE_STOREKEY_UPD:
    case CYT_MODE_TRANS:
    case CYT_MODE_QXMM:
        return 0;
    default:
        break;
    }
    if (id != nullptr)
        *id = found;
    return 1;
}

// Accepts hash rows (not hash-auth ones) and HMAC rows whose key_size is no more than len. That
// key_size is also returned as the digest size.
int32_t cyt_check_hash_name(const char *name, uint32_t len, uint32_t *id, uint32_t *digest_size)
{
    char trimmed[kNameInMax + 1];
    if (!trimmed_name(name, trimmed))
        return 0;
    const cyt_cipher_info *c = cyt_find_cipher_by_name(trimmed);
    if (c == nullptr || c->key_size < 0 || len < static_cast<uint32_t>(c->key_size) ||
        (cyt_cipher_is_hash(c) == 0 && cyt_cipher_is_hmac(c) == 0))
        return 0;
    if (id != nullptr)
        *id = static_cast<uint32_t>(c->id);
    if (digest_size != nullptr)
        *digest_size = static_cast<uint32_t>(c->key_size);
    return 1;
}

uint32_t dll_cyt_lst_len(uint32_t flags)
{
    // The low 16 bits select the set: 0 for built-in, 1 for external, 2 for both. Rows of every
    // kind are counted, so the result is an upper bound for the filtered name listings, which
    // makes it a safe size for their arrays.
    switch (flags & 0xFFFF) {
    case 0:
        return CYT_SYSCIPS_COUNT;
    case 1:
        return static_cast<uint32_t>(g_ext.ciphers.count);
    case 2:
        return CYT_SYSCIPS_COUNT + static_cast<uint32_t>(g_ext.ciphers.count);
    default:
        return 0;
    }
}

// The low 16 bits of flags pick the sets as in dll_cyt_lst_len, and the high 16 bits are the pad
// filter of cyt_is_valid_on_pad. Example: 0x10002 lists unpadded ciphers from both sets.
void dll_cyt_get_cipher_name(uint32_t *count, char (*names)[CYT_EXT_NAME_MAX + 1], uint32_t flags)
{
    uint32_t selector = flags & 0xFFFF;
    uint32_t pad = flags >> 16;
    uint32_t n = 0;
    auto wanted = [pad](const cyt_cipher_info *c) {
        return is_cipher(c) && cyt_is_valid_on_pad(c, pad) != 0;
    };
    if (selector == 0 || selector == 2)
        for (const cyt_cipher_info &c : g_syscips)
            if (wanted(&c))
                copy_name(names, n, c.name);
    if (selector == 1 || selector == 2)
        for (cyt_list_node *node = g_ext.ciphers.first; node != nullptr; node = node->next)
            if (wanted(row_of(node)) && row_of(node)->name != nullptr)
                copy_name(names, n, row_of(node)->name);
    if (count != nullptr)
        *count = n;
}

// selector is compared whole, with no pad filter. Hash-auth rows are left out.
void dll_cyt_get_hash_name(uint32_t *count, char (*names)[CYT_EXT_NAME_MAX + 1], uint32_t selector)
{
    uint32_t n = 0;
    if (selector == 0 || selector == 2)
        for (const cyt_cipher_info &c : g_syscips)
            if (cyt_cipher_is_hash(&c) != 0)
                copy_name(names, n, c.name);
    if (selector == 1 || selector == 2)
        for (cyt_list_node *node = g_ext.ciphers.first; node != nullptr; node = node->next)
            if (cyt_cipher_is_hash(row_of(node)) != 0 && row_of(node)->name != nullptr)
                copy_name(names, n, row_of(node)->name);
    if (count != nullptr)
        *count = n;
}

uint32_t dll_cyt_get_crypto_len(void)
{
    // Counts every library, while dll_cyt_get_crypto_name skips unnamed ones and those reporting
    // no ciphers, so this is an upper bound for it.
    return static_cast<uint32_t>(g_ext.libs.count);
}

void dll_cyt_get_crypto_name(uint32_t *count, char (*names)[CYT_EXT_NAME_MAX + 1])
{
    uint32_t n = 0;
    for (cyt_list_node *node = g_ext.libs.first; node != nullptr; node = node->next) {
        const external_crypto *e = static_cast<const external_crypto *>(node->elem);
        // Asks each library for its cipher count, so only libraries that report a cipher are
        // listed.
        if (e->name != nullptr && e->cipher_get_count != nullptr && e->cipher_get_count() != 0)
            copy_name(names, n, e->name);
    }
    if (count != nullptr)
        *count = n;
}

// Padded ECB and CBC round up to the next whole block and always add at least one block. RC4 and
// the CFB, OFB and NOPAD modes keep the plain length. Unknown combinations give CYT_FAIL.
uint32_t cyt_get_cipher_text_size(uint32_t id, uint32_t plain_len)
{
    // Widened to 64 bits so the block arithmetic cannot wrap before size_or_fail caps it.
    uint64_t n = plain_len;
    if (id >= CYT_EXT_ID_MIN) {
        cyt_cipher_info *c = find_ext(id);
        if (c == nullptr || c->crypto == nullptr)
            return CYT_FAIL;
        // External ids are sized by their library, and its result is passed through as is.
        return c->crypto->cipher_get_cipher_text_size(static_cast<int32_t>(id), nullptr, plain_len);
    }
    uint32_t alg = id & CYT_ALG_MASK;
    if (alg == 0) {
        // An id with no algorithm bits is sizable only when the SM4 bit is set.
        if ((id & CYT_ALG_SM4) == 0)
            return CYT_FAIL;
        // The low six bits pick the mode.
        switch (id & 0x3F) {
        case CYT_MODE_ECB:
        case CYT_MODE_CBC:
            // Example: 16 plain bytes give 32, and 5 give 16.
            return size_or_fail(16 * (n / 16) + 16);
        case CYT_MODE_CFB:
        case CYT_MODE_OFB:
        case CYT_MODE_CBC_NOPAD:
        case CYT_MODE_ECB_NOPAD:
            return plain_len;
        default:
            return CYT_FAIL;
        }
    }
    if (id == CYT_ID_RC4)
        return plain_len;
    uint64_t b = static_cast<uint64_t>(cyt_get_block_size(alg));
    if (b == 0)
        return CYT_FAIL;
    switch (id & CYT_MODE_MASK) {
    case CYT_MODE_ECB:
    case CYT_MODE_CBC:
        // Example with an 8-byte block: 8 plain bytes give 16, and 13 give 16.
        return size_or_fail(b * (n / b + 1));
    case CYT_MODE_CFB:
    case CYT_MODE_OFB:
    case CYT_MODE_CBC_NOPAD:
    case CYT_MODE_ECB_NOPAD:
        return plain_len;
    default:
        return CYT_FAIL;
    }
}

uint32_t cyt_get_cipher_hash_col_size(uint32_t id, int32_t hash_id, uint32_t plain_len, char kind)
{
    // Example: a 16-byte block cipher in CBC with 20 plain bytes gives 32 text bytes. With kind
    // 'M' that becomes 36, and a 32-byte digest makes 68.
    uint32_t text = cyt_get_cipher_text_size(id, plain_len);
    if (text == CYT_FAIL)
        return CYT_FAIL;
    uint64_t n = text;
    if (kind == 'M')
        n += 4;
    n += digest_len_of(hash_id);
    return size_or_fail(n);
}

// A value whose first byte is 1 keeps a 13-byte head uncounted by the cipher. Only the rest is
// sized as cipher text plus hash, and the head is added back. Example: len 45 with a 16-byte CBC
// cipher, no hash and kind other than 'M' gives 13 + 48 = 61. Other values are sized at their own
// length, plus 4 for kind 'M'.
uint32_t cyt_get_lob_size(uint32_t id, int32_t hash_id, uint32_t len, const uint8_t *head,
                          char kind)
{
    constexpr uint32_t kLobHead = 13;
    // An empty value has no head byte to look at.
    if (head != nullptr && len > 0 && head[0] == 1) {
        // The head stays plain: a value shorter than it cannot be in the row.
        if (len < kLobHead)
            return CYT_FAIL;
        uint32_t body = cyt_get_cipher_hash_col_size(id, hash_id, len - kLobHead, kind);
        return body == CYT_FAIL ? CYT_FAIL : size_or_fail(uint64_t{kLobHead} + body);
    }
    return size_or_fail(uint64_t{len} + (kind == 'M' ? 4 : 0));
}

int32_t cyt_str_need_encode(const uint8_t *bytes, uint32_t len)
{
    if (bytes == nullptr || len == 0)
        return 0;
    // Only a zero byte makes encoding necessary. A null or empty input never needs it.
    return memchr(bytes, 0, len) != nullptr ? 1 : 0;
}

uint64_t cyt_calc_encode_size(uint64_t n)
{
    // Rounds 8n/7 up: 1 byte needs 2, 7 bytes need 8, and 0 needs 0.
    return (8 * n + 6) / 7;
}

// Packs the input as a stream of 7-bit groups. Each group is shifted left with the low bit set, so
// every output byte is odd and none is zero. The result needs exactly
// cyt_calc_encode_size(src_len) bytes. Example: {0x00} becomes {0x01, 0x01}, and {0xFF} becomes
// {0xFF, 0x81}.
int32_t cyt_encode_str(sess_ctx *, const uint8_t *src, uint32_t src_len, uint8_t *dst,
                       uint32_t capacity, uint32_t *out_len)
{
    uint64_t need = cyt_calc_encode_size(src_len);
    // Capacity is checked before anything is written. dst may be null only when nothing is
    // written.
    if (need > capacity || (src == nullptr && src_len != 0) || (dst == nullptr && need != 0) ||
        out_len == nullptr)
        return 0;
    // Packing in place reads bytes the output has already overwritten.
    uint8_t *copy = nullptr;
    // Only the exact same address is copied aside first.
    if (src == dst && src_len != 0) {
        copy = static_cast<uint8_t *>(malloc(src_len));
        if (copy == nullptr)
            return 0;
        memcpy(copy, src, src_len);
        src = copy;
    }
    uint32_t acc = 0; // bits not yet written, low-aligned
    // Holds the number of pending bits in acc. It is never above 6 between input bytes and never
    // above 14 after a shift, so acc cannot overflow.
    uint32_t bits = 0;
    uint32_t w = 0;
    for (uint32_t i = 0; i < src_len; i++) {
        acc = (acc << 8) | src[i];
        bits += 8;
        while (bits >= 7) {
            bits -= 7;
            dst[w++] = static_cast<uint8_t>((((acc >> bits) & 0x7F) << 1) | 1);
        }
        // Drops the bits already written, keeping acc below 2 to the power of bits.
        acc &= (1u << bits) - 1;
    }
    // Any 1 to 6 leftover bits are left-aligned into one last group and padded with zero bits.
    if (bits > 0)
        dst[w++] = static_cast<uint8_t>((((acc << (7 - bits)) & 0x7F) << 1) | 1);
    free(copy);
    *out_len = w;
    return 1;
}

// Reverses cyt_encode_str. It takes the upper 7 bits of each byte, drops the marker bit, and emits
// a byte whenever 8 bits have gathered. The leftover padding bits are discarded. Example: {0x01,
// 0x01} becomes {0x00}.
int32_t cyt_decode_str(sess_ctx *, const uint8_t *src, uint32_t src_len, uint8_t *dst,
                       uint32_t capacity, uint32_t *out_len)
{
    // The output is exactly floor(7 × src_len / 8) bytes. For an encoding of k bytes this gives
    // back k, for example 8 encoded bytes give 7.
    uint64_t n = uint64_t{src_len} * 7 / 8;
    if (n > capacity || (src == nullptr && src_len != 0) || (dst == nullptr && n != 0) ||
        out_len == nullptr)
        return 0;
    // The output never runs ahead of the input, but a copy keeps the rule
    // simple for the same address.
    uint8_t *copy = nullptr;
    if (src == dst && src_len != 0) {
        copy = static_cast<uint8_t *>(malloc(src_len));
        if (copy == nullptr)
            return 0;
        memcpy(copy, src, src_len);
        src = copy;
    }
    // Holds at most 7 pending bits between input bytes.
    uint32_t acc = 0;
    uint32_t bits = 0;
    uint32_t w = 0;
    for (uint32_t i = 0; i < src_len; i++) {
        acc = (acc << 7) | (src[i] >> 1);
        bits += 7;
        if (bits >= 8) {
            bits -= 8;
            dst[w++] = static_cast<uint8_t>(acc >> bits);
            acc &= (1u << bits) - 1;
        }
    }
    free(copy);
    *out_len = w;
    return 1;
}

// Bit i of the input goes to bit (3i + 5) mod 8: a permutation, so zero stays
// zero and nothing else becomes zero.
uint8_t cyt_encryption_char(uint8_t c)
{
    uint8_t r = 0;
    // Example: bit 0 moves to bit 5 and bit 1 moves to bit 0, so 0x01 becomes 0x20 and 0x02
    // becomes 0x01.
    for (uint32_t i = 0; i < 8; i++)
        if ((c >> i) & 1)
            r = static_cast<uint8_t>(r | (1u << ((3 * i + 5) % 8)));
    return r;
}

// Maps each character up to the terminator and then terminates dst. No nonzero character maps to
// zero, so the output has the same length as the input, and dst needs strlen(text) + 1 bytes. A
// null text gives an empty string and returns 0.
uint32_t cyt_encryption_for_txt(const char *text, char *dst)
{
    if (dst == nullptr)
        return 0;
    uint32_t n = 0;
    if (text != nullptr)
        for (; text[n] != '\0'; n++)
            dst[n] = static_cast<char>(cyt_encryption_char(static_cast<uint8_t>(text[n])));
    dst[n] = '\0';
    return n;
}

} // extern "C"
