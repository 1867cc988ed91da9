/*
 * A STAND-IN for the TLCP library, for the tests of the TLCP layer only.
 * It is NOT TLCP and protects nothing: it offers the fourteen entry points
 * the layer binds, with the behaviour the layer relies on, over a framing of
 * its own (5-byte record header: type, protocol version, length; payload in
 * clear). What it checks is what the layer must get right:
 *   - the protocol version 0x0101 and the one cipher suite 0xE013, both in
 *     the contexts and in the hello each side sends;
 *   - the record sizes: it writes the last byte of every context (504 bytes)
 *     and connection record (61,288 bytes), so that a short allocation is an
 *     out-of-bounds write the address sanitizer reports;
 *   - key passwords: a key file holds "password=<text>" and must match;
 *   - pieces of at most 16,384 bytes per send.
 * Tests reach its counters and failure switches through the standin_tlcp_*
 * calls below. It is built as libgmssl.so in a folder of the test tree that
 * only the tests' LD_LIBRARY_PATH names.
 */
#include <errno.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define EXPORT __attribute__((visibility("default")))

#define CTX_SIZE 504
#define CONN_SIZE 61288
#define PROTOCOL 0x0101
#define SUITE 0xE013
#define MAX_PIECE 16384
#define T_CLOSE 21
#define T_HELLO 22
#define T_DATA 23
#define MAX_SIZES 64

struct sctx {
    uint32_t magic;
    int is_client;
    int suite_ok;
    int have_ca;
    int have_cert;
};

struct sconn {
    uint32_t magic;
    int fd;
    const struct sctx *ctx;
    size_t rpos, rlen;
    uint8_t rbuf[MAX_PIECE];
};

_Static_assert(sizeof(struct sctx) <= CTX_SIZE, "context record");
_Static_assert(sizeof(struct sconn) <= CONN_SIZE, "connection record");

static const char *const k_names[14] = {
    "tls_recv",
    "tls_send",
    "tls_ctx_init",
    "tls_shutdown",
    "tls_init",
    "tls_set_socket",
    "tls_do_handshake",
    "tls_ctx_set_cipher_suites",
    "tls_ctx_set_tlcp_server_certificate_and_keys",
    "tls_ctx_set_ca_certificates",
    "tls_ctx_set_certificate_and_key",
    "gmssl_version_num",
    "tls_ctx_cleanup",
    "tls_cleanup",
};

static pthread_mutex_t g_mu = PTHREAD_MUTEX_INITIALIZER;
static int g_calls[14];
static int g_fail_slot = -1;
static int g_fail_left = 0;
static size_t g_sizes[MAX_SIZES];
static int g_nsizes = 0;

static int slot_of(const char *name)
{
    for (int i = 0; i < 14; i++)
        if (strcmp(k_names[i], name) == 0)
            return i;
    return -1;
}

/* Counts the call; 1 when this call is the one asked to fail. */
static int enter(int slot)
{
    pthread_mutex_lock(&g_mu);
    g_calls[slot]++;
    int fail = 0;
    if (g_fail_slot == slot && --g_fail_left == 0) {
        fail = 1;
        g_fail_slot = -1;
    }
    pthread_mutex_unlock(&g_mu);
    return fail;
}

EXPORT int standin_tlcp_calls(const char *name)
{
    int s = slot_of(name);
    if (s < 0)
        return -1;
    pthread_mutex_lock(&g_mu);
    int n = g_calls[s];
    pthread_mutex_unlock(&g_mu);
    return n;
}

/* The nth call of name from now on (1: the next) fails. */
EXPORT void standin_tlcp_fail(const char *name, int nth)
{
    pthread_mutex_lock(&g_mu);
    g_fail_slot = slot_of(name);
    g_fail_left = nth;
    pthread_mutex_unlock(&g_mu);
}

/* The lengths of the tls_send calls since the last reset. */
EXPORT int standin_tlcp_send_sizes(size_t *out, int max)
{
    pthread_mutex_lock(&g_mu);
    int n = g_nsizes < max ? g_nsizes : max;
    memcpy(out, g_sizes, (size_t)n * sizeof *out);
    pthread_mutex_unlock(&g_mu);
    return n;
}

EXPORT void standin_tlcp_reset(void)
{
    pthread_mutex_lock(&g_mu);
    memset(g_calls, 0, sizeof g_calls);
    g_fail_slot = -1;
    g_nsizes = 0;
    pthread_mutex_unlock(&g_mu);
}

static int readable(const char *path)
{
    FILE *f = fopen(path, "r");
    if (f == NULL)
        return 0;
    fclose(f);
    return 1;
}

/* The key file must hold "password=<password>" on a line. */
static int key_matches(const char *path, const char *password)
{
    if (password == NULL)
        return 0;
    FILE *f = fopen(path, "r");
    if (f == NULL)
        return 0;
    char line[600];
    int ok = 0;
    while (!ok && fgets(line, sizeof line, f) != NULL) {
        line[strcspn(line, "\r\n")] = '\0';
        ok = strncmp(line, "password=", 9) == 0 && strcmp(line + 9, password) == 0;
    }
    fclose(f);
    return ok;
}

static int write_all(int fd, const uint8_t *p, size_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w <= 0)
            return -1;
        p += w;
        n -= (size_t)w;
    }
    return 0;
}

/* 1 read, 0 end of stream before any byte, -1 failure (errno kept). */
static int read_all(int fd, uint8_t *p, size_t n)
{
    size_t got = 0;
    while (got < n) {
        ssize_t r = read(fd, p + got, n - got);
        if (r == 0)
            return got == 0 ? 0 : -1;
        if (r < 0)
            return -1;
        got += (size_t)r;
    }
    return 1;
}

static int send_record(int fd, int type, const uint8_t *data, size_t len)
{
    uint8_t h[5] = {(uint8_t)type, PROTOCOL >> 8, PROTOCOL & 0xFF, (uint8_t)(len >> 8),
                    (uint8_t)(len & 0xFF)};
    if (write_all(fd, h, 5) != 0)
        return -1;
    return len == 0 ? 0 : write_all(fd, data, len);
}

/* The next record's type and payload (at most cap bytes): 1, 0 at the end of
   the stream, -1 on failure or a record of another protocol version. */
static int recv_record(int fd, int *type, uint8_t *buf, size_t cap, size_t *len)
{
    uint8_t h[5];
    int r = read_all(fd, h, 5);
    if (r <= 0)
        return r;
    if (((h[1] << 8) | h[2]) != PROTOCOL)
        return -1;
    *type = h[0];
    *len = ((size_t)h[3] << 8) | h[4];
    if (*len > cap)
        return -1;
    return *len == 0 ? 1 : (read_all(fd, buf, *len) == 1 ? 1 : -1);
}

EXPORT int gmssl_version_num(void)
{
    enter(11);
    const char *v = getenv("WV_STANDIN_TLCP_VERSION");
    return v != NULL ? atoi(v) : 900;
}

EXPORT int tls_ctx_init(void *ctx, int protocol, int is_client)
{
    if (enter(2))
        return -1;
    memset(ctx, 0, sizeof(struct sctx));
    ((uint8_t *)ctx)[CTX_SIZE - 1] = 0x5A;
    if (protocol != PROTOCOL)
        return -1;
    struct sctx *c = ctx;
    c->magic = 0x43545831;
    c->is_client = is_client;
    return 1;
}

EXPORT int tls_ctx_set_cipher_suites(void *ctx, const int *suites, size_t n)
{
    if (enter(7))
        return -1;
    struct sctx *c = ctx;
    if (n == 0)
        return -1;
    for (size_t i = 0; i < n; i++)
        if (suites[i] != SUITE)
            return -1;
    c->suite_ok = 1;
    return 1;
}

EXPORT int tls_ctx_set_ca_certificates(void *ctx, const char *file, int depth)
{
    if (enter(9))
        return -1;
    if (!readable(file) || depth < 1)
        return -1;
    ((struct sctx *)ctx)->have_ca = 1;
    return 1;
}

EXPORT int tls_ctx_set_certificate_and_key(void *ctx, const char *cert, const char *key,
                                           const char *password)
{
    if (enter(10))
        return -1;
    if (!readable(cert) || !key_matches(key, password))
        return -1;
    ((struct sctx *)ctx)->have_cert = 1;
    return 1;
}

EXPORT int tls_ctx_set_tlcp_server_certificate_and_keys(void *ctx, const char *certs,
                                                        const char *sign_key, const char *sign_pw,
                                                        const char *enc_key, const char *enc_pw)
{
    if (enter(8))
        return -1;
    if (!readable(certs) || !key_matches(sign_key, sign_pw) || !key_matches(enc_key, enc_pw))
        return -1;
    ((struct sctx *)ctx)->have_cert = 1;
    return 1;
}

EXPORT void tls_ctx_cleanup(void *ctx)
{
    enter(12);
    memset(ctx, 0, sizeof(struct sctx));
}

EXPORT int tls_init(void *conn, const void *ctx)
{
    if (enter(4))
        return -1;
    memset(conn, 0, sizeof(struct sconn));
    ((uint8_t *)conn)[CONN_SIZE - 1] = 0x5A;
    const struct sctx *c = ctx;
    if (c->magic != 0x43545831 || !c->suite_ok)
        return -1;
    struct sconn *s = conn;
    s->magic = 0x434F4E31;
    s->ctx = c;
    s->fd = -1;
    return 1;
}

EXPORT int tls_set_socket(void *conn, int fd)
{
    if (enter(5))
        return -1;
    ((struct sconn *)conn)->fd = fd;
    return 1;
}

EXPORT int tls_do_handshake(void *conn)
{
    if (enter(6))
        return -1;
    struct sconn *s = conn;
    uint8_t hello[3] = {SUITE >> 8, SUITE & 0xFF, (uint8_t)s->ctx->have_cert};
    uint8_t buf[16];
    size_t len = 0;
    int type = 0;
    if (s->ctx->is_client) {
        if (send_record(s->fd, T_HELLO, hello, 3) != 0)
            return -1;
        if (recv_record(s->fd, &type, buf, sizeof buf, &len) != 1 || type != T_HELLO || len < 2 ||
            ((buf[0] << 8) | buf[1]) != SUITE)
            return -1;
        return 1;
    }
    if (recv_record(s->fd, &type, buf, sizeof buf, &len) != 1 || type != T_HELLO || len < 3 ||
        ((buf[0] << 8) | buf[1]) != SUITE)
        return -1;
    /* A server with a CA verifies clients: a client without a certificate
       is refused. */
    if (s->ctx->have_ca && buf[2] == 0) {
        send_record(s->fd, T_CLOSE, NULL, 0);
        return -1;
    }
    return send_record(s->fd, T_HELLO, hello, 3) == 0 ? 1 : -1;
}

EXPORT int tls_send(void *conn, const uint8_t *data, size_t len, size_t *sent)
{
    pthread_mutex_lock(&g_mu);
    if (g_nsizes < MAX_SIZES)
        g_sizes[g_nsizes++] = len;
    pthread_mutex_unlock(&g_mu);
    if (enter(1)) {
        errno = EIO;
        return -1;
    }
    struct sconn *s = conn;
    if (len > MAX_PIECE || send_record(s->fd, T_DATA, data, len) != 0)
        return -1;
    *sent = len;
    return 1;
}

EXPORT int tls_recv(void *conn, uint8_t *out, size_t cap, size_t *recvd)
{
    if (enter(0)) {
        errno = EIO;
        return -1;
    }
    struct sconn *s = conn;
    if (s->rpos == s->rlen) {
        int type = 0;
        size_t len = 0;
        int r = recv_record(s->fd, &type, s->rbuf, sizeof s->rbuf, &len);
        if (r <= 0)
            return r;
        if (type == T_CLOSE)
            return 0;
        if (type != T_DATA)
            return -1;
        s->rpos = 0;
        s->rlen = len;
    }
    size_t n = s->rlen - s->rpos < cap ? s->rlen - s->rpos : cap;
    memcpy(out, s->rbuf + s->rpos, n);
    s->rpos += n;
    *recvd = n;
    return 1;
}

EXPORT int tls_shutdown(void *conn)
{
    if (enter(3))
        return -1;
    struct sconn *s = conn;
    return send_record(s->fd, T_CLOSE, NULL, 0) == 0 ? 1 : -1;
}

EXPORT void tls_cleanup(void *conn)
{
    enter(13);
    memset(conn, 0, sizeof(struct sconn));
}
