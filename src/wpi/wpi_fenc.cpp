// Client-side column encryption: master-key file names and the command-80
// reply's key text.

#include "wpi/wpi_fenc.h"

#include <string.h>

#include "base/codec.h"

namespace
{

constexpr size_t kBody = 64;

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

int32_t wpi_fenc_mkey_paths(const char *name, size_t name_len, char *rsa_path, char *sm2_path)
{
    // The name joins a path: it must stay one file name inside the key
    // directory, whatever the server sends.
    if (name == nullptr || name_len == 0 || memchr(name, '/', name_len) != nullptr ||
        memchr(name, '\0', name_len) != nullptr)
        return -70108;
    if ((name_len == 1 && name[0] == '.') || (name_len == 2 && name[0] == '.' && name[1] == '.'))
        return -70108;
    static const char kDir[] = "./femks/";
    static const char *const kSuffix[2] = {"_rsa_private.pem", "_sm2_private.pem"};
    char *const out[2] = {rsa_path, sm2_path};
    for (int i = 0; i < 2; ++i) {
        const size_t dir = sizeof kDir - 1;
        const size_t suf = strlen(kSuffix[i]);
        if (dir + name_len + suf > WPI_FENC_PATH_MAX)
            return -70108;
        memcpy(out[i], kDir, dir);
        memcpy(out[i] + dir, name, name_len);
        memcpy(out[i] + dir + name_len, kSuffix[i], suf + 1);
    }
    return 70000;
}

int32_t wpi_fenc_read_feck(const uint8_t *reply, size_t reply_len, int32_t *cipher_id, uint8_t *out,
                           uint32_t *out_len)
{
    *out_len = 0;
    if (reply_len < kBody)
        return -70101;
    wv::ByteReader r(reply + kBody, reply_len - kBody);
    const int32_t cipher = r.i32le();
    const uint16_t n = r.u16le();
    if (r.failed())
        return -70101;
    // A whole number of UTF-16 units, the two prefix characters and the
    // terminator at least; every byte of it inside the reply.
    if (n % 2 != 0 || n < 6 || n > 2 * (2 * WPI_FENC_WRAPPED_MAX + 3))
        return -70107;
    const uint8_t *text = r.bytes(n);
    if (text == nullptr)
        return -70107;
    wv::ByteReader t(text, n);
    const uint32_t units = n / 2;
    uint16_t u[2 * WPI_FENC_WRAPPED_MAX + 3];
    for (uint32_t i = 0; i < units; ++i)
        u[i] = t.u16le();
    if (u[units - 1] != 0)
        return -70107;
    const uint32_t digits = units - 3; // prefix of two, terminator of one
    if (digits == 0 || (digits + 1) / 2 > WPI_FENC_WRAPPED_MAX)
        return -70107;
    uint32_t o = 0;
    uint32_t i = 2;
    if (digits % 2 != 0) {
        const int v = hex_value(u[i++]);
        if (v < 0)
            return -70107;
        out[o++] = static_cast<uint8_t>(v);
    }
    for (; i + 1 < units - 1; i += 2) {
        const int hi = hex_value(u[i]);
        const int lo = hex_value(u[i + 1]);
        if (hi < 0 || lo < 0)
            return -70107;
        out[o++] = static_cast<uint8_t>(hi << 4 | lo);
    }
    *cipher_id = cipher;
    *out_len = o;
    return 70000;
}
