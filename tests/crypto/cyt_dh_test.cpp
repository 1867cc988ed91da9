// The Diffie-Hellman session key: two parties agree, and every key and
// secret equals the power computed directly with the library's big numbers.
#include <openssl/bn.h>
#include <string.h>

#include "cyt_test_util.h"

namespace
{

using cyttest::Bytes;
using cyttest::CytFixture;
using cyttest::hex;

const char kPrime[] = "c009d877baf5faf416b7f778e6115dcb90d65217dcc2f08a9dfcb5a192c593eb"
                      "ab02929266b8dbfc2021039fdbd4b7fde2b996e00008f57ae6efb4ed3f17b6d3";

// base^exp mod p as 64 big-endian bytes.
Bytes power(const Bytes &base, const Bytes &exp)
{
    Bytes p = hex(kPrime), out(64);
    BN_CTX *ctx = BN_CTX_new();
    BIGNUM *b = BN_bin2bn(base.data(), static_cast<int>(base.size()), nullptr);
    BIGNUM *e = BN_bin2bn(exp.data(), static_cast<int>(exp.size()), nullptr);
    BIGNUM *m = BN_bin2bn(p.data(), 64, nullptr);
    BIGNUM *r = BN_new();
    EXPECT_EQ(BN_mod_exp(r, b, e, m, ctx), 1);
    EXPECT_EQ(BN_bn2binpad(r, out.data(), 64), 64);
    BN_free(b);
    BN_free(e);
    BN_free(m);
    BN_free(r);
    BN_CTX_free(ctx);
    return out;
}

struct Party {
    Bytes priv = Bytes(64, 0xAA), pub = Bytes(64, 0xAA);
    uint32_t len = 0;
};

Party make_party()
{
    Party p;
    EXPECT_EQ(wv_dh_gen_respective_key(p.priv.data(), p.pub.data(), &p.len), 1);
    EXPECT_EQ(p.len, 64u);
    return p;
}

Bytes secret(const Party &own, const Party &peer)
{
    Bytes s(64, 0xAA);
    EXPECT_EQ(wv_dh_gen_common_key(own.pub.data(), own.priv.data(), peer.pub.data(), s.data()), 1);
    return s;
}

using CytDh = CytFixture;

TEST_F(CytDh, TwoPartiesAgree)
{
    Party a = make_party(), b = make_party();
    EXPECT_NE(a.pub, b.pub) << "two key pairs differ";
    EXPECT_NE(a.priv, b.priv);
    EXPECT_EQ(a.pub, power({5}, a.priv)) << "public key is 5^private mod p";
    Bytes s = secret(a, b);
    EXPECT_EQ(s, secret(b, a));
    EXPECT_EQ(s, power(b.pub, a.priv));
}

TEST_F(CytDh, LeadingZeroBytesAreKeptAsPadding)
{
    // About one exchange in 256 has a secret (and one key in 256 a public
    // key) with a zero first byte; both are still 64 bytes, left-padded.
    Party a = make_party();
    bool secret_seen = false, pub_seen = false;
    for (int i = 0; i < 6000 && !(secret_seen && pub_seen); i++) {
        Party b = make_party();
        if (b.pub[0] == 0 && !pub_seen) {
            pub_seen = true;
            EXPECT_EQ(b.pub, power({5}, b.priv));
        }
        Bytes s = secret(a, b);
        if (s[0] == 0 && !secret_seen) {
            secret_seen = true;
            EXPECT_EQ(s, power(b.pub, a.priv));
            EXPECT_EQ(s, secret(b, a));
        }
    }
    EXPECT_TRUE(secret_seen);
    EXPECT_TRUE(pub_seen);
}

TEST_F(CytDh, BadArgumentsAndPeerKeys)
{
    Party a = make_party();
    Bytes s(64);
    uint32_t len = 9;
    EXPECT_EQ(wv_dh_gen_respective_key(nullptr, a.pub.data(), &len), 0);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(wv_dh_gen_respective_key(a.priv.data(), a.pub.data(), nullptr), 0);
    EXPECT_EQ(wv_dh_gen_common_key(a.pub.data(), a.priv.data(), nullptr, s.data()), 0);
    EXPECT_EQ(wv_dh_gen_common_key(a.pub.data(), nullptr, a.pub.data(), s.data()), 0);
    // A peer key of 1 or 0 would give a known secret: the library refuses it.
    Bytes one(64, 0), zero(64, 0);
    one[63] = 1;
    EXPECT_EQ(wv_dh_gen_common_key(a.pub.data(), a.priv.data(), one.data(), s.data()), 0);
    EXPECT_EQ(wv_dh_gen_common_key(a.pub.data(), a.priv.data(), zero.data(), s.data()), 0);
}

} // namespace
