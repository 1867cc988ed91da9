// The transport's cost over the bytes it moves. Ping-pong of 8 KB messages
// over TCP loopback and a unix socket, framed through the ports (CRC off and
// on) against a raw read/write echo of the same bytes; and one send with
// compression, encipherment and digest of 8 KB and 64 KB bodies against the
// same work done with zlib and OpenSSL EVP calls and a plain write.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <zlib.h>

#include <arpa/inet.h>

#include <thread>
#include <vector>

#include "wv/comm.h"
#include "wv/cpr.h"
#include "wv/cyt.h"
#include "wv/mem.h"

namespace
{

constexpr uint32_t kBody = 8192;

std::vector<uint8_t> message(uint32_t body)
{
    // Layout: a 64-byte header, the body, and 4 trailing zero bytes. The sends below pass 64 +
    // body, so those last 4 bytes are never sent.
    std::vector<uint8_t> m(64 + body + 4, 0);
    int16_t code = 100;
    memcpy(&m[4], &code, 2);
    // The body length is copied into header offset 6 in host byte order, after the int16 code at
    // offset 4.
    memcpy(&m[6], &body, 4);
    unsigned x = 1;
    for (uint32_t i = 0; i < body; i++) {
        // The generator advances once per 32 bytes, and each byte is 'A' plus its top four bits
        // plus i % 3. The text is 'A'..'R' with runs that compress, which matters for the zlib
        // sends.
        if (i % 32 == 0)
            x = x * 1664525u + 1013904223u;
        m[64 + i] = static_cast<uint8_t>('A' + (x >> 28) + i % 3);
    }
    return m;
}

// A connected pair of descriptors over TCP loopback or a unix socket pair.
void connected(bool tcp, int *a, int *b)
{
    if (!tcp) {
        int sv[2];
        socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
        *a = sv[0];
        *b = sv[1];
        return;
    }
    // sa starts zeroed, so bind gets port 0 and the kernel picks a free port; getsockname then
    // reads the chosen port back into sa for connect.
    int l = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(l, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    socklen_t sl = sizeof sa;
    getsockname(l, reinterpret_cast<sockaddr *>(&sa), &sl);
    listen(l, 1);
    *a = socket(AF_INET, SOCK_STREAM, 0);
    // connect completes against the listen backlog before accept is called, so one thread can set
    // up both ends. The listener is closed once the pair exists.
    connect(*a, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    *b = accept(l, nullptr, nullptr);
    close(l);
    int one = 1;
    // Nagle is turned off on both ends so each message is sent at once, not held back waiting for
    // the previous one's acknowledgement.
    setsockopt(*a, IPPROTO_TCP, 1 /* TCP_NODELAY */, &one, sizeof one);
    setsockopt(*b, IPPROTO_TCP, 1, &one, sizeof one);
}

// Both ends of a ping-pong run on one processor: a round trip then costs the
// same two switches every time, instead of depending on where the scheduler
// happened to put the echo thread.
void pin()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // Both threads are pinned to processor index 1.
    CPU_SET(1, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// Loops over short reads; returns false on error or end of stream. write_all does the same for
// writes.
bool read_all(int fd, uint8_t *p, size_t n)
{
    while (n > 0) {
        ssize_t r = read(fd, p, n);
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

bool write_all(int fd, const uint8_t *p, size_t n)
{
    while (n > 0) {
        ssize_t r = write(fd, p, n);
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

void raw_pingpong(benchmark::State &state, bool tcp)
{
    int a, b;
    connected(tcp, &a, &b);
    pin();
    // Echoes fixed 64 + kBody chunks until a read fails; the shutdown of a after the loop ends its
    // read so join can return.
    std::thread echo([b] {
        pin();
        std::vector<uint8_t> buf(64 + kBody);
        while (read_all(b, buf.data(), buf.size()) && write_all(b, buf.data(), buf.size())) {
        }
    });
    std::vector<uint8_t> m = message(kBody);
    std::vector<uint8_t> in(64 + kBody);
    for (auto _ : state) {
        write_all(a, m.data(), 64 + kBody);
        read_all(a, in.data(), in.size());
    }
    shutdown(a, SHUT_RDWR);
    echo.join();
    close(a);
    close(b);
    // Counted both ways: each round trip moves the message out and back.
    state.SetBytesProcessed(state.iterations() * 2 * (64 + kBody));
}

void framed_pingpong(benchmark::State &state, bool tcp, bool crc)
{
    int a, b;
    connected(tcp, &a, &b);
    // The port's vio type matches the kind of pair that connected built.
    uint32_t kind = tcp ? VIO_TYPE_TCPIP : VIO_TYPE_UNIX;
    comm_port cp, sp;
    comm_port_init_low(&cp, kind);
    comm_port_init_low(&sp, kind);
    wv_vio_setsocket(&cp.vio, static_cast<uint64_t>(a));
    wv_vio_setsocket(&sp.vio, static_cast<uint64_t>(b));
    // Both ends must agree on the CRC setting.
    cp.crc_flag = sp.crc_flag = crc ? 1 : 0;
    pin();
    // sp is captured by reference; the join below comes before sp is disconnected and
    // deinitialized.
    std::thread echo([&sp] {
        pin();
        std::vector<uint8_t> buf(32768 + 4);
        for (;;) {
            uint8_t *p = buf.data();
            uint32_t len = 0;
            // &p is passed, so the call may return its data at another address than buf; the echo
            // sends from whatever p points at afterwards.
            if (comm_msg_recv_low(nullptr, &sp, &len, &p, 32768, 0) != 0)
                return;
            if (comm_msg_send(nullptr, &sp, p, len) != 0)
                return;
        }
    });
    std::vector<uint8_t> m = message(kBody);
    std::vector<uint8_t> in(32768 + 4);
    for (auto _ : state) {
        comm_msg_send(nullptr, &cp, m.data(), 64 + kBody);
        uint8_t *p = in.data();
        uint32_t len = 0;
        // len must come back as the whole 64 + kBody message, header included.
        if (comm_msg_recv_low(nullptr, &cp, &len, &p, 32768, 0) != 0 || len != 64 + kBody) {
            state.SkipWithError("receive failed");
            break;
        }
    }
    shutdown(a, SHUT_RDWR);
    echo.join();
    comm_server_disconnect_port(&cp);
    comm_server_disconnect_port(&sp);
    comm_port_deinit(nullptr, &cp);
    comm_port_deinit(nullptr, &sp);
    state.SetBytesProcessed(state.iterations() * 2 * (64 + kBody));
}

void BM_PingPongRaw_Tcp(benchmark::State &s)
{
    raw_pingpong(s, true);
}
void BM_PingPongFramed_Tcp(benchmark::State &s)
{
    framed_pingpong(s, true, false);
}
void BM_PingPongFramedCrc_Tcp(benchmark::State &s)
{
    framed_pingpong(s, true, true);
}
void BM_PingPongRaw_Unix(benchmark::State &s)
{
    raw_pingpong(s, false);
}
void BM_PingPongFramed_Unix(benchmark::State &s)
{
    framed_pingpong(s, false, false);
}
void BM_PingPongFramedCrc_Unix(benchmark::State &s)
{
    framed_pingpong(s, false, true);
}
// Real time is used because each iteration blocks on another thread, and CPU time of the main
// thread alone would leave out the waits.
BENCHMARK(BM_PingPongRaw_Tcp)->UseRealTime();
BENCHMARK(BM_PingPongFramed_Tcp)->UseRealTime();
BENCHMARK(BM_PingPongFramedCrc_Tcp)->UseRealTime();
BENCHMARK(BM_PingPongRaw_Unix)->UseRealTime();
BENCHMARK(BM_PingPongFramed_Unix)->UseRealTime();
BENCHMARK(BM_PingPongFramedCrc_Unix)->UseRealTime();

// A reader that drains what the sends write.
struct Sink {
    // Sends go to a; the thread reads b in 1 MiB chunks and discards them, so writes never stall
    // on a full socket.
    int a = -1, b = -1;
    std::thread t;
    Sink()
    {
        connected(false, &a, &b);
        t = std::thread([this] {
            std::vector<uint8_t> buf(1 << 20);
            while (read(b, buf.data(), buf.size()) > 0) {
            }
        });
    }
    ~Sink()
    {
        // Shutting a makes the reader's read return 0, so join can return before both ends are
        // closed.
        shutdown(a, SHUT_RDWR);
        t.join();
        close(a);
        close(b);
    }
};

uint8_t g_key[64];

void BM_SendZlibCipherDigest_Framed(benchmark::State &state)
{
    // The comma expression runs both initializations once per function, then yields true.
    static bool init = (cpr_dll_init(CPR_LOAD_ZLIB), cyt_sys_init(nullptr), true);
    (void)init;
    uint32_t body = static_cast<uint32_t>(state.range(0));
    Sink sink;
    comm_port p;
    comm_port_init_low(&p, VIO_TYPE_UNIX);
    wv_vio_setsocket(&p.vio, static_cast<uint64_t>(sink.a));
    // The port is configured to compress, encipher with the login cipher suite, and append a
    // 32-byte SHA-256 digest. The direct variant repeats these steps with zlib and EVP.
    comm_port_set_msg_cpr(&p, 1, 0);
    p.cipher_id = static_cast<int32_t>(cyt_get_login_cipher_suite_id(1));
    p.digest_id = static_cast<int32_t>(CYT_ID_SHA256);
    p.digest_len = 32;
    memcpy(p.dh.priv, g_key, 64);
    std::vector<uint8_t> m = message(body);
    for (auto _ : state) {
        if (comm_msg_send(nullptr, &p, m.data(), 64 + body) != 0) {
            state.SkipWithError("send failed");
            break;
        }
    }
    // The socket is replaced with 0 before comm_port_deinit. The descriptor stays Sink's, which
    // shuts it down and closes it.
    wv_vio_setsocket(&p.vio, 0);
    comm_port_deinit(nullptr, &p);
    // Only the body is counted, so the two variants report the same bytes per send.
    state.SetBytesProcessed(state.iterations() * body);
}

void BM_SendZlibCipherDigest_Direct(benchmark::State &state)
{
    uint32_t body = static_cast<uint32_t>(state.range(0));
    Sink sink;
    std::vector<uint8_t> m = message(body);
    // z holds a copy of the header at 0, the original body length at 64, and the compressed body
    // from 68. c has 64 more bytes than z, which leaves room for the digest.
    std::vector<uint8_t> z(compressBound(body) + 68), c(z.size() + 64);
    uint8_t iv[16] = {};
    for (auto _ : state) {
        // zl goes in as the room left after the 68-byte prefix and comes back as the compressed
        // size.
        uLongf zl = z.size() - 68;
        compress(z.data() + 68, &zl, m.data() + 64, body);
        memcpy(z.data(), m.data(), 64);
        memcpy(z.data() + 64, &body, 4);
        // The bytes enciphered are the 4-byte length plus the compressed body.
        uint32_t plain = static_cast<uint32_t>(zl) + 4;
        // A new context per message, keyed with the first 32 bytes of g_key.
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex(ctx, EVP_aes_256_cfb128(), nullptr, g_key, iv);
        int ol = 0, fl = 0;
        EVP_EncryptUpdate(ctx, c.data() + 64, &ol, z.data() + 64, static_cast<int>(plain));
        EVP_EncryptFinal_ex(ctx, c.data() + 64 + ol, &fl);
        EVP_CIPHER_CTX_free(ctx);
        unsigned int dl = 0;
        // The digest covers the plaintext and is written right after the ciphertext. CFB128 is a
        // stream mode, so the ciphertext is as long as plain.
        EVP_Digest(z.data() + 64, plain, c.data() + 64 + ol + fl, &dl, EVP_sha256(), nullptr);
        memcpy(c.data(), z.data(), 64);
        // One write of the header, the ciphertext and the digest, dl bytes long.
        write_all(sink.a, c.data(), 64 + static_cast<size_t>(ol + fl) + dl);
    }
    state.SetBytesProcessed(state.iterations() * body);
}

BENCHMARK(BM_SendZlibCipherDigest_Framed)->Arg(8192)->Arg(65536);
BENCHMARK(BM_SendZlibCipherDigest_Direct)->Arg(8192)->Arg(65536);

// First use: a fresh port for every message, so its scratch buffers are
// made and released each time, against the direct calls with fresh buffers.
void BM_FirstSend_Framed(benchmark::State &state)
{
    static bool init = (cpr_dll_init(CPR_LOAD_ZLIB), cyt_sys_init(nullptr), true);
    (void)init;
    uint32_t body = static_cast<uint32_t>(state.range(0));
    Sink sink;
    std::vector<uint8_t> m = message(body);
    for (auto _ : state) {
        // The port is built and torn down inside the timed loop, so its setup and scratch buffers
        // are paid on every message.
        comm_port p;
        comm_port_init_low(&p, VIO_TYPE_UNIX);
        wv_vio_setsocket(&p.vio, static_cast<uint64_t>(sink.a));
        comm_port_set_msg_cpr(&p, 1, 0);
        p.cipher_id = static_cast<int32_t>(cyt_get_login_cipher_suite_id(1));
        p.digest_id = static_cast<int32_t>(CYT_ID_SHA256);
        p.digest_len = 32;
        memcpy(p.dh.priv, g_key, 64);
        if (comm_msg_send(nullptr, &p, m.data(), 64 + body) != 0) {
            state.SkipWithError("send failed");
            break;
        }
        wv_vio_setsocket(&p.vio, 0);
        comm_port_deinit(nullptr, &p);
    }
    state.SetBytesProcessed(state.iterations() * body);
}

void BM_FirstSend_Direct(benchmark::State &state)
{
    uint32_t body = static_cast<uint32_t>(state.range(0));
    Sink sink;
    std::vector<uint8_t> m = message(body);
    uint8_t iv[16] = {};
    for (auto _ : state) {
        // Fresh vectors each message, as the direct counterpart to a fresh port.
        std::vector<uint8_t> z(compressBound(body) + 68), c(z.size() + 64);
        uLongf zl = z.size() - 68;
        compress(z.data() + 68, &zl, m.data() + 64, body);
        memcpy(z.data(), m.data(), 64);
        memcpy(z.data() + 64, &body, 4);
        uint32_t plain = static_cast<uint32_t>(zl) + 4;
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex(ctx, EVP_aes_256_cfb128(), nullptr, g_key, iv);
        int ol = 0, fl = 0;
        EVP_EncryptUpdate(ctx, c.data() + 64, &ol, z.data() + 64, static_cast<int>(plain));
        EVP_EncryptFinal_ex(ctx, c.data() + 64 + ol, &fl);
        EVP_CIPHER_CTX_free(ctx);
        unsigned int dl = 0;
        EVP_Digest(z.data() + 64, plain, c.data() + 64 + ol + fl, &dl, EVP_sha256(), nullptr);
        memcpy(c.data(), z.data(), 64);
        write_all(sink.a, c.data(), 64 + static_cast<size_t>(ol + fl) + dl);
    }
    state.SetBytesProcessed(state.iterations() * body);
}

BENCHMARK(BM_FirstSend_Framed)->Arg(8192)->Arg(65536);
BENCHMARK(BM_FirstSend_Direct)->Arg(8192)->Arg(65536);

} // namespace

// This file reports no ratio table; the stock main runs every registered benchmark.
BENCHMARK_MAIN();
