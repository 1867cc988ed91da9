// Client-side column encryption: master-key file names and the command-80
// reply's key text.

#include "wpi/wire/wpi_fenc.h"

#include <string.h>
#include <strings.h>

#include <atomic>
#include <mutex>
#include <new>
#include <unordered_map>

#include "base/codec.h"
#include "wpi/wire/conn_int.h"
#include "wpi/core/diag.h"
#include "wpi/core/msgbuf.h"
#include "wpi/wire/response.h"
#include "wpi/wire/round_trip.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_stmt.h"

namespace
{

// The fields of a command-80 reply start this many bytes into it.
constexpr size_t kBody = 64;

// A UTF-16 unit is read as one hex digit; any other unit, including non-ASCII ones, gives -1.
int hex_value(uint16_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// The name comes from the server and becomes part of two paths, so empty names, names with '/' or
// NUL, "." and ".." are refused before anything is written.
int32_t wpi_fenc_mkey_paths(const char *name, size_t name_len, char *rsa_path, char *sm2_path)
{
    // The name joins a path: it must stay one file name inside the key
    // directory, whatever the server sends.
    if (name == nullptr || name_len == 0 || memchr(name, '/', name_len) != nullptr ||
        memchr(name, '\0', name_len) != nullptr)
        return WPI_ERR_FEMK;
    if ((name_len == 1 && name[0] == '.') || (name_len == 2 && name[0] == '.' && name[1] == '.'))
        return WPI_ERR_FEMK;
    static const char kDir[] = "./femks/";
    static const char *const kSuffix[2] = {"_rsa_private.pem", "_sm2_private.pem"};
    char *const out[2] = {rsa_path, sm2_path};
    for (int i = 0; i < 2; ++i) {
        // The directory prefix is 8 bytes: name "mk1" gives "./femks/mk1_rsa_private.pem" and
        // "./femks/mk1_sm2_private.pem".
        const size_t dir = sizeof kDir - 1;
        const size_t suf = strlen(kSuffix[i]);
        // The limit counts the text without its terminator, so each output needs WPI_FENC_PATH_MAX
        // + 1 bytes; a refused name may leave the RSA path written.
        if (dir + name_len + suf > WPI_FENC_PATH_MAX)
            return WPI_ERR_FEMK;
        memcpy(out[i], kDir, dir);
        memcpy(out[i] + dir, name, name_len);
        // suf + 1 copies the suffix's terminator as well.
        memcpy(out[i] + dir + name_len, kSuffix[i], suf + 1);
    }
    return 70000;
}

int32_t wpi_fenc_read_feck(const uint8_t *reply, size_t reply_len, int32_t *cipher_id, uint8_t *out,
                           uint32_t *out_len)
{
    *out_len = 0;
    if (reply_len < kBody)
        return WPI_ERR_INVALID_MSG;
    // The body holds a little-endian 32-bit cipher id, a 16-bit byte count n and n bytes of
    // UTF-16LE text.
    wv::ByteReader r(reply + kBody, reply_len - kBody);
    const int32_t cipher = r.i32le();
    const uint16_t n = r.u16le();
    if (r.failed())
        return WPI_ERR_INVALID_MSG;
    // A whole number of UTF-16 units, the two prefix characters and the
    // terminator at least; every byte of it inside the reply.
    if (n % 2 != 0 || n < 6 || n > WPI_FENC_KEY_TEXT_MAX)
        return WPI_ERR_FECK;
    // bytes() gives null when fewer than n bytes remain, which keeps the text inside the reply.
    const uint8_t *text = r.bytes(n);
    if (text == nullptr)
        return WPI_ERR_FECK;
    wv::ByteReader t(text, n);
    const uint32_t units = n / 2;
    uint16_t u[2 * WPI_FENC_WRAPPED_MAX + 3];
    for (uint32_t i = 0; i < units; ++i)
        u[i] = t.u16le();
    // The last unit must be a zero terminator.
    if (u[units - 1] != 0)
        return WPI_ERR_FECK;
    // The first two units are skipped without a check; n = 12 gives 6 units and 3 digits.
    const uint32_t digits = units - 3; // prefix of two, terminator of one
    if (digits == 0 || (digits + 1) / 2 > WPI_FENC_WRAPPED_MAX)
        return WPI_ERR_FECK;
    uint32_t o = 0;
    uint32_t i = 2;
    // An odd count reads its first digit alone, as a leading nibble: digits "abc" give bytes 0x0a
    // and 0xbc.
    if (digits % 2 != 0) {
        const int v = hex_value(u[i++]);
        if (v < 0)
            return WPI_ERR_FECK;
        out[o++] = static_cast<uint8_t>(v);
    }
    for (; i + 1 < units - 1; i += 2) {
        const int hi = hex_value(u[i]);
        const int lo = hex_value(u[i + 1]);
        if (hi < 0 || lo < 0)
            return WPI_ERR_FECK;
        out[o++] = static_cast<uint8_t>(hi << 4 | lo);
    }
    *cipher_id = cipher;
    *out_len = o;
    return 70000;
}

// ---- The column-key cache ----------------------------------------------------------------------

struct fenc_col_key {
    uint32_t key_id;
    uint8_t key[WPI_FENC_KEY_MAX];
    uint32_t cipher_id;
    // Pins held by callers; a pinned entry is never evicted.
    std::atomic<int32_t> use;
    // Compared without case; host and instance are compared exactly.
    char user[129];
    char host[257];
    uint16_t port;
    char instance[129];
    fenc_col_key *older; // towards the least recently used
    fenc_col_key *newer;
};

namespace
{

// The same key id can belong to different servers or users, so ids map to several entries; the
// linked list orders entries by use for eviction.
struct KeyCache {
    std::mutex mutex;
    std::unordered_multimap<uint32_t, fenc_col_key *> by_id;
    fenc_col_key *tail = nullptr; // least recently used
    fenc_col_key *head = nullptr; // most recently used
};

// A function-local static, built on first use under the language's initialisation guarantee.
KeyCache &cache()
{
    static KeyCache c;
    return c;
}

void wipe(void *p, size_t n)
{
    // The plain key must not outlive its entry, whatever the optimiser
    // thinks of a store before a free.
    volatile uint8_t *v = static_cast<volatile uint8_t *>(p);
    for (size_t i = 0; i < n; ++i)
        v[i] = 0;
}

// Text longer than cap - 1 bytes is truncated; null becomes "".
void copy_text(char *dst, size_t cap, const char *src)
{
    const size_t n = src != nullptr ? strnlen(src, cap - 1) : 0;
    memcpy(dst, src != nullptr ? src : "", n);
    dst[n] = '\0';
}

// Comparison is bounded by the stored field sizes, so a longer host or instance matches its
// truncated stored copy.
bool same_key(const fenc_col_key *e, const fenc_srv &srv, const char *user, uint32_t id)
{
    return e->key_id == id && e->port == srv.port &&
           strncmp(e->host, srv.host != nullptr ? srv.host : "", sizeof e->host - 1) == 0 &&
           strncmp(e->instance, srv.instance != nullptr ? srv.instance : "",
                   sizeof e->instance - 1) == 0 &&
           strncasecmp(e->user, user != nullptr ? user : "", sizeof e->user - 1) == 0;
}

// An entry with no older or newer neighbour was the tail or the head, which then moves to the
// neighbour on the other side.
void unlink_lru(KeyCache &c, fenc_col_key *e)
{
    (e->older != nullptr ? e->older->newer : c.tail) = e->newer;
    (e->newer != nullptr ? e->newer->older : c.head) = e->older;
    e->older = e->newer = nullptr;
}

void push_head(KeyCache &c, fenc_col_key *e)
{
    e->older = c.head;
    e->newer = nullptr;
    (c.head != nullptr ? c.head->newer : c.tail) = e;
    c.head = e;
}

// The caller holds the mutex; the first matching entry of the id is returned.
fenc_col_key *find_locked(KeyCache &c, const fenc_srv &srv, const char *user, uint32_t id)
{
    auto [b, e] = c.by_id.equal_range(id);
    for (auto it = b; it != e; ++it)
        if (same_key(it->second, srv, user, id))
            return it->second;
    return nullptr;
}

// Removes the entry from both the map and the list without freeing it.
void erase_locked(KeyCache &c, fenc_col_key *e)
{
    auto [b, end] = c.by_id.equal_range(e->key_id);
    for (auto it = b; it != end; ++it)
        if (it->second == e) {
            c.by_id.erase(it);
            break;
        }
    unlink_lru(c, e);
}

} // namespace

uint8_t *wpi_fenc_ck_key(fenc_col_key *e)
{
    return e->key;
}

uint32_t *wpi_fenc_ck_cipher(fenc_col_key *e)
{
    return &e->cipher_id;
}

// Builds the cache ahead of use; the result is always 0.
int32_t wpi_fenc_init(void)
{
    (void)cache();
    return 0;
}

void wpi_fenc_deinit(void)
{
    wpi_fenc_mk_deinit();
    KeyCache &c = cache();
    std::lock_guard<std::mutex> g(c.mutex);
    // Every cached entry is wiped and freed, whatever its use count.
    for (auto &[id, e] : c.by_id)
        wpi_fenc_ck_drop(e);
    c.by_id.clear();
    c.head = c.tail = nullptr;
}

// A hit is moved to the most recent end and pinned; the caller unpins it with wpi_fenc_ck_unpin.
fenc_col_key *wpi_fenc_ck_find(const fenc_srv &srv, const char *user, uint32_t key_id)
{
    KeyCache &c = cache();
    std::lock_guard<std::mutex> g(c.mutex);
    fenc_col_key *e = find_locked(c, srv, user, key_id);
    if (e != nullptr) {
        unlink_lru(c, e);
        push_head(c, e);
        e->use.fetch_add(1);
    }
    return e;
}

// The entry is outside the cache and unpinned, with a zeroed key, until wpi_fenc_ck_insert takes
// it.
fenc_col_key *wpi_fenc_ck_new(const fenc_srv &srv, const char *user, uint32_t key_id)
{
    fenc_col_key *e = new (std::nothrow) fenc_col_key;
    if (e == nullptr)
        return nullptr;
    e->key_id = key_id;
    memset(e->key, 0, sizeof e->key);
    e->cipher_id = 0;
    e->use.store(0);
    copy_text(e->user, sizeof e->user, user);
    copy_text(e->host, sizeof e->host, srv.host);
    e->port = srv.port;
    copy_text(e->instance, sizeof e->instance, srv.instance);
    e->older = e->newer = nullptr;
    return e;
}

fenc_col_key *wpi_fenc_ck_insert(fenc_col_key *fresh)
{
    KeyCache &c = cache();
    fenc_col_key *evicted = nullptr;
    fenc_col_key *used = nullptr;
    {
        std::lock_guard<std::mutex> g(c.mutex);
        const fenc_srv srv{fresh->host, fresh->port, fresh->instance};
        // Another caller may have cached the same key meanwhile: then that entry is kept and fresh
        // is dropped.
        used = find_locked(c, srv, fresh->user, fresh->key_id);
        if (used != nullptr) {
            unlink_lru(c, used);
            push_head(c, used);
        } else {
            c.by_id.emplace(fresh->key_id, fresh);
            push_head(c, fresh);
            used = fresh;
            fresh = nullptr;
            // At most one entry leaves per insert, and only the least recently used when it is
            // unpinned and not the new one, so the cache can stay above WPI_FENC_MAX_KEYS while
            // its tail is pinned.
            if (c.by_id.size() > WPI_FENC_MAX_KEYS && c.tail != nullptr && c.tail != used &&
                c.tail->use.load() <= 0) {
                evicted = c.tail;
                erase_locked(c, evicted);
            }
        }
        // The returned entry is pinned for the caller.
        used->use.fetch_add(1);
    }
    // Dropped outside the lock, since neither entry is reachable from the cache any more.
    if (fresh != nullptr)
        wpi_fenc_ck_drop(fresh);
    if (evicted != nullptr)
        wpi_fenc_ck_drop(evicted);
    return used;
}

void wpi_fenc_ck_drop(fenc_col_key *e)
{
    // The key is wiped before the memory goes back; the entry must already be out of the cache.
    wipe(e->key, sizeof e->key);
    delete e;
}

void wpi_fenc_ck_unpin(fenc_col_key *e)
{
    e->use.fetch_sub(1);
}

uint32_t wpi_fenc_ck_count(void)
{
    KeyCache &c = cache();
    std::lock_guard<std::mutex> g(c.mutex);
    return static_cast<uint32_t>(c.by_id.size());
}

// ---- Command 80 --------------------------------------------------------------------------------

int32_t wpi_fe_get_feck(wpi_stmt *stmt, uint32_t key_id, int32_t *cipher_id, uint8_t *out,
                        uint32_t *out_len)
{
    wpi_con *con = stmt->con;
    *out_len = 0;
    // Each local failure adds one diagnostic record and returns its code.
    auto fail = [&](int32_t code) {
        wpi_diag_add_rec(&stmt->diag, code, -1, -1, nullptr, con->language, con->local_code);
        return code;
    };
    msgbuf *buf = wpi_alloc_con_msgbuf(con);
    if (buf == nullptr)
        return fail(WPI_ERR_OUT_OF_MEMORY);
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, nullptr);
    msgbuf_set_ncmd(buf, 80);
    msgbuf_write_4bytes(buf, key_id);
    msgbuf_set_nlen(buf);
    buf->svr_sel = 0;
    int32_t rc = wpi_msg(con, buf);
    if (rc < 0) {
        wpi_release_con_msgbuf(con, buf);
        return fail(rc);
    }
    // The header must be present before its return code is read.
    if (buf->reply_len < MSG_HDR_LEN) {
        wpi_release_con_msgbuf(con, buf);
        return fail(WPI_ERR_INVALID_MSG);
    }
    const int32_t ret = static_cast<int32_t>(wv::load_le32(buf->reply + MSG_HDR_RET_CODE));
    // A server error is recorded by wpi_resp_nsimple with the server's text and returned as is,
    // without a second record from fail.
    if (ret < 0) {
        // The record carries the server's code and text.
        (void)wpi_resp_nsimple(&stmt->diag, buf, &con->cnvt_info);
        wpi_release_con_msgbuf(con, buf);
        return ret;
    }
    rc = wpi_fenc_read_feck(buf->reply, buf->reply_len, cipher_id, out, out_len);
    wpi_release_con_msgbuf(con, buf);
    // Success is reported as 70000, whatever positive code the reader returned.
    return rc < 0 ? fail(rc) : 70000;
}
