// Cipher plug-ins: loading, each rule a plug-in row must pass, lookups of
// plug-in rows, the calls handed to plug-ins, and the guard against a
// plug-in that writes past its capacity.
#include <signal.h>
#include <string.h>

#include <set>

#include "../pub/elog/elog_fixture.h"
#include "cyt_test_util.h"
#include "wv/elog.h"
#include "wv_child_log.h"

namespace
{

using cyttest::Bytes;

// Collects the ids of a plug-in list by walking its nodes and reading each node's elem as a
// cyt_cipher_info.
std::set<int32_t> ids_of(const cyt_list &l)
{
    std::set<int32_t> out;
    for (cyt_list_node *n = l.first; n != nullptr; n = n->next)
        out.insert(static_cast<cyt_cipher_info *>(n->elem)->id);
    return out;
}

// The plug-ins loaded as a start-up would, with the event log on.
class CytExt : public elogtest::ElogFixture
{
  protected:
    // The event-log message table must exist before cyt_sys_init. The five fixture libraries are
    // loaded in order, so the first to claim a name or id keeps it, and present is set from the
    // number of libraries that stayed loaded.
    void SetUp() override
    {
        ElogFixture::SetUp();
        enable();
        // The numbered messages go through the table a host start-up makes.
        ASSERT_EQ(elog_sel_arr_create(), 0);
        ASSERT_EQ(cyt_sys_init(&ctx_), 0);
        for (const char *f : {WV_CYTFX_PLUG_A, WV_CYTFX_PLUG_B, WV_CYTFX_PLUG_DUP,
                              WV_CYTFX_PLUG_NONAME, WV_CYTFX_PLUG_MISSING})
            cyt_load_one_external_lib(WV_CYTFX_DIR, f);
        ext_ = cyt_get_external_ciphers();
        ext_->present = ext_->libs.count > 0 ? 1 : 0;
    }
    void TearDown() override
    {
        // The check flag is cleared so it does not carry into the next test; cyt_sys_destroy must
        // then leave no library, no cipher row and present at 0.
        cyt_set_check_flag(0);
        cyt_sys_destroy(&ctx_);
        EXPECT_EQ(ext_->libs.count, 0);
        EXPECT_EQ(ext_->ciphers.first, nullptr);
        EXPECT_EQ(ext_->present, 0);
        ElogFixture::TearDown();
    }
    bool logged(const std::string &text) const
    {
        return read_log().find(text) != std::string::npos;
    }

    sess_ctx ctx_{};
    wv_external_ciphers_t *ext_ = nullptr;
};

// Three of the five libraries stay: the duplicate reuses the name pluga, and the missing one never
// loads. Id 5001 appears in both lists: A's row is kept, and B's XOR_AGAIN with the same id is
// refused; 4999 is refused as a used id.
TEST_F(CytExt, RowsAreFiledByTheRules)
{
    EXPECT_EQ(ext_->libs.count, 3) << "A, B and the one without a name";
    EXPECT_EQ(ids_of(ext_->ciphers),
              (std::set<int32_t>{5001, 5002, 5005, 5006, 5007, 5008, 5009, 5102, 5301}));
    EXPECT_EQ(ids_of(ext_->refused), (std::set<int32_t>{4999, 5003, 5004, 5010, 5011, 5001, 5101}));
    EXPECT_EQ(ext_->ciphers.count, 9);
    EXPECT_EQ(ext_->refused.count, 7);
    std::string log = read_log();
    EXPECT_TRUE(logged("Load external cipher 'LOW_ID' (id:4999) in file '" WV_CYTFX_PLUG_A
                       "' failed. Id has been used."))
        << log;
    EXPECT_TRUE(logged("Load external cipher 'aes128_cbc' (id:5003) in file '" WV_CYTFX_PLUG_A
                       "' failed. Name has been used."));
    EXPECT_TRUE(logged("Load external cipher 'XOR_AGAIN' (id:5001) in file '" WV_CYTFX_PLUG_B
                       "' failed. Name has been used."));
    EXPECT_TRUE(logged("Load external cipher 'xor_stream' (id:5101) in file '" WV_CYTFX_PLUG_B
                       "' failed. Name has been used."));
    EXPECT_TRUE(
        logged("load external cipher 'EXT_BAD' (id:5004) in work mode(64) in file '" WV_CYTFX_PLUG_A
               "' fail, blk_size(12) error."));
    EXPECT_TRUE(logged("Extend_size must be less than or equal to 256."));
    EXPECT_TRUE(logged("Load external cipher 'TRANS' (id:5011) in file '" WV_CYTFX_PLUG_A
                       "' failed. No necessary functions."));
    EXPECT_TRUE(logged("load external crypto 'pluga' in file '" WV_CYTFX_PLUG_DUP
                       "' fail, name or id has been used."));
}

TEST_F(CytExt, LookupsAndListings)
{
    // A plug-in row points at its library through crypto, and name lookup ignores case.
    cyt_cipher_info *c = cyt_find_cipher_by_id(5001);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->crypto->name, "PLUGA");
    EXPECT_EQ(cyt_find_cipher_by_name("xor_STREAM"), c);
    EXPECT_EQ(cyt_find_cipher_by_id(4999), nullptr) << "refused rows are never found";
    EXPECT_EQ(cyt_find_cipher_by_name("LOW_ID"), nullptr);
    EXPECT_EQ(cyt_find_cipher_by_id(5005)->extend_size, 0);
    EXPECT_EQ(cyt_find_cipher_by_id(5007)->work_mode, CYT_MODE_KEY_ID);

    // Libraries are found by name and type without regard to case: PLUGA is a cipher library and
    // PLUGB a device; an empty or null name finds nothing.
    external_crypto *a = cyt_find_crypto("pluga", CYT_CRYPTO_TYPE_CIPHER);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(cyt_find_crypto("PLUGA", CYT_CRYPTO_TYPE_DEVICE), nullptr);
    EXPECT_NE(cyt_find_crypto("PLUGB", CYT_CRYPTO_TYPE_DEVICE), nullptr);
    EXPECT_EQ(cyt_find_crypto("", CYT_CRYPTO_TYPE_CIPHER), nullptr);
    EXPECT_EQ(cyt_find_crypto(nullptr, CYT_CRYPTO_TYPE_CIPHER), nullptr);
    // The info check returns 0 for PLUGA with type 1 and 1 for type 2 or a null name.
    EXPECT_EQ(cyt_check_external_crypto_info("PLUGA", 1), 0);
    EXPECT_EQ(cyt_check_external_crypto_info("PLUGA", 2), 1);
    EXPECT_EQ(cyt_check_external_crypto_info(nullptr, 1), 1);
    EXPECT_EQ(cyt_check_random_crypto("PLUGA"), 1);
    EXPECT_EQ(cyt_check_random_crypto("PLUGB"), 0) << "a crypto device";

    // Nine plug-in rows bring the total to 50 + 9 = 59; seven are ciphers, so flag 2 lists 43 + 7,
    // and of the digests 5002 and 5008 only XSUM comes back as a plug-in digest name.
    EXPECT_EQ(dll_cyt_lst_len(1), 9u);
    EXPECT_EQ(dll_cyt_lst_len(2), 59u);
    char names[80][CYT_EXT_NAME_MAX + 1];
    uint32_t n = 0;
    dll_cyt_get_cipher_name(&n, names, 1);
    std::set<std::string> got;
    for (uint32_t i = 0; i < n; i++)
        got.insert(names[i]);
    EXPECT_EQ(got, (std::set<std::string>{"XOR_STREAM", "EXT_OK", "OVERRUN", "KEYID", "STORE",
                                          "B_STREAM", "NONAME_STREAM"}));
    dll_cyt_get_cipher_name(&n, names, 2);
    EXPECT_EQ(n, 43u + 7u);
    dll_cyt_get_hash_name(&n, names, 1);
    ASSERT_EQ(n, 1u);
    EXPECT_STREQ(names[0], "XSUM");
    // Three libraries are counted, but only two have a name to list.
    EXPECT_EQ(dll_cyt_get_crypto_len(), 3u);
    dll_cyt_get_crypto_name(&n, names);
    ASSERT_EQ(n, 2u) << "the library without a name is not listed";
    EXPECT_STREQ(names[0], "PLUGA");
    EXPECT_STREQ(names[1], "PLUGB");
}

TEST_F(CytExt, CallsGoToThePlugin)
{
    Bytes key = {1, 2, 3, 4}, plain = {10, 20, 30, 40, 50}, out(16), back(16);
    // 5001 XORs the data with the key repeated: 30 ^ 3 = 29 and 50 ^ 1 = 51, so decrypting with
    // the same key gives the plain text back.
    ASSERT_EQ(cyt_do_encrypt(&ctx_, 5001, key.data(), 4, plain.data(), 5, out.data(), 16), 5u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 5), (Bytes{11, 22, 29, 44, 51}));
    ASSERT_EQ(cyt_do_decrypt(&ctx_, 5001, key.data(), 4, out.data(), 5, back.data(), 16), 5u);
    EXPECT_EQ(Bytes(back.begin(), back.begin() + 5), plain);
    EXPECT_EQ(cyt_do_encrypt(&ctx_, 5001, key.data(), 4, plain.data(), 5, out.data(), 4), CYT_FAIL)
        << "the plug-in refuses a small capacity";
    // Plug-in rows size their own output: 5005 turns 10 bytes into 64; the refused 4999 has no
    // size; and 5001 with the 8-byte digest 5002 gives 10 + 8 = 18.
    EXPECT_EQ(cyt_get_cipher_text_size(5005, 10), 64u);
    EXPECT_EQ(cyt_get_cipher_text_size(4999, 10), CYT_FAIL);
    EXPECT_EQ(cyt_get_cipher_hash_col_size(5001, 5002, 10, 'U'), 18u) << "plug-in digest size";

    uint8_t d[16];
    // The digest buffer must hold all 8 bytes: 16 works and 7 fails; the keyed digest 5008 gives
    // the same 8 bytes through the MAC call and the _ex call.
    EXPECT_EQ(cyt_hash_gen_digest(5002, plain.data(), 5, d, 16), 8u);
    EXPECT_EQ(cyt_hash_check_digest(5002, plain.data(), 5, d, 8), 1);
    EXPECT_EQ(cyt_hash_gen_digest(5002, plain.data(), 5, d, 7), CYT_FAIL);
    uint8_t m[16];
    EXPECT_EQ(cyt_hash_mac_gen_digest(5008, key.data(), 4, plain.data(), 5, m, 16), 8u);
    EXPECT_EQ(cyt_hash_gen_digest_ex(5008, key.data(), 4, plain.data(), 5, m, 16), 8u);
    EXPECT_EQ(cyt_hash_check_digest_ex(5008, key.data(), 4, plain.data(), 5, m, 8), 1);
    EXPECT_EQ(cyt_hash_mac_gen_digest(5102, key.data(), 4, plain.data(), 5, m, 16), CYT_FAIL)
        << "a library without keyed digests";

    uint8_t upd[5];
    // The update call writes the new cipher text to upd; with 5009 it equals the data XORed with
    // the key, and a library without update calls answers -1.
    EXPECT_EQ(cyt_do_update(nullptr, 5009, key.data(), 4, plain.data(), 5, plain.data(), 5, upd),
              1);
    EXPECT_EQ(Bytes(upd, upd + 5), (Bytes{11, 22, 29, 44, 51}));
    EXPECT_EQ(cyt_do_update(nullptr, 5102, key.data(), 4, plain.data(), 5, plain.data(), 5, upd),
              -1)
        << "no update calls";

    // The descriptor form takes the cipher id and key from a column description and reaches the
    // same plug-in: 10 ^ 1 = 11.
    col_cipher_desc desc{};
    desc.cipher_id = 5001;
    memcpy(desc.key, key.data(), 4);
    desc.key_len = 4;
    EXPECT_EQ(cyt_do_encrypt_ex(&desc, plain.data(), 5, out.data(), 16), 5u);
    EXPECT_EQ(out[0], 11);
}

TEST_F(CytExt, RandomKeysAndKeyIds)
{
    uint8_t r[4] = {};
    // The random call passes through the plug-in's own return value, here 7, along with the filled
    // bytes; a device library gives 1.
    EXPECT_EQ(cyt_rand_bytes("pluga", r, 4), 7) << "the plug-in's own result";
    EXPECT_EQ(Bytes(r, r + 4), Bytes(4, 0x5A));
    EXPECT_EQ(cyt_rand_bytes("PLUGB", r, 4), 1) << "a device is not a generator";
    const cyt_cipher_info *kid = cyt_find_cipher_by_id(5007);
    uint8_t key[16];
    uint32_t n = 0;
    // Key generation for a key-id cipher writes the 6-byte id that the plug-in hands out.
    EXPECT_EQ(cyt_generate_key(nullptr, kid, key, sizeof(key), &n), 0);
    EXPECT_EQ(n, 6u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(key), 6), "KID123");
    // The plug-in's second id is one byte short: released again.
    EXPECT_EQ(cyt_generate_kid(kid, key, sizeof(key), &n), CYT_E_GEN_KID);
    EXPECT_EQ(cyt_free_kid(kid, key, 6), 0);
    // Releasing an id fails for a library without that call, and a built-in cipher cannot make key
    // ids.
    EXPECT_EQ(cyt_free_kid(cyt_find_cipher_by_id(5102), key, 6), CYT_E_FREE_KID);
    EXPECT_EQ(cyt_generate_kid(cyt_find_cipher_by_id(2050), key, 16, &n), CYT_E_GEN_KID);
    // The storage check of a key-id cipher makes and releases its own id.
    EXPECT_EQ(cyt_check_block_algrorithm(&ctx_, nullptr, 0, 5007, 0, 0), 0);
}

TEST_F(CytExt, NameChecksAndKeyRecords)
{
    uint32_t id = 0;
    // A plug-in name passes only with a key of at least 4 bytes; the external check refuses
    // stored-key and mode-64 rows that the general check accepts, as STORE shows.
    EXPECT_EQ(cyt_check_encrypt_name("xor_stream", 4, &id), 1);
    EXPECT_EQ(id, 5001u);
    EXPECT_EQ(cyt_check_encrypt_name("xor_stream", 3, &id), 0) << "key shorter than 4";
    EXPECT_EQ(cyt_check_external_encrypt_name("XOR_STREAM", 4, &id), 1);
    EXPECT_EQ(cyt_check_external_encrypt_name("STORE", 4, &id), 0) << "stored-key mode";
    EXPECT_EQ(cyt_check_encrypt_name("STORE", 4, &id), 1);
    EXPECT_EQ(cyt_check_external_encrypt_name("EXT_OK", 8, &id), 0) << "no padding (64)";
    uint32_t size = 0;
    // Digest names include keyed digests and report the 8-byte size.
    EXPECT_EQ(cyt_check_hash_name("xsum", 8, &id, &size), 1);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(cyt_check_hash_name("xmac", 8, &id, &size), 1) << "keyed digests count";
    uint8_t rec[CYT_EXTKEY_SIZE];
    // Here the block number holds 1, 2 and 3 as 0x0001, 0x0002 and 0x00000003 from the top. Key
    // records exist for the mode-64 row 5005 and the stored-key row 5009, not for 5001.
    EXPECT_EQ(cyt_get_extkey(5005, 1, 2, 3, rec), 1);
    EXPECT_EQ(cyt_get_enc_blkno(rec), 0x0001000200000003ull);
    EXPECT_EQ(cyt_get_extkey(5009, 1, 2, 3, rec), 1) << "stored key";
    EXPECT_EQ(cyt_get_extkey(5001, 1, 2, 3, rec), 0);
    // A plug-in digest falls back to the default id 2560.
    EXPECT_EQ(cyt_get_user_passwd_def_hash_id("XSUM", 0), 2560u) << "not an authentication digest";
}

TEST_F(CytExt, UseChecksAndUserCheck)
{
    // 5001 passes the encryption check and 5005 does not; a copy of digest 5002 with key_size
    // raised to 65 fails the digest check that the row itself passes.
    EXPECT_EQ(cyt_check_external_encryption_algrorithm(nullptr, cyt_find_cipher_by_id(5001)), 0);
    EXPECT_EQ(cyt_check_external_encryption_algrorithm(nullptr, cyt_find_cipher_by_id(5005)),
              CYT_E_EXT_ENC_ALG);
    EXPECT_EQ(cyt_check_external_hash_algrorithm(nullptr, cyt_find_cipher_by_id(5002)), 0);
    cyt_cipher_info big = *cyt_find_cipher_by_id(5002);
    big.key_size = 65;
    EXPECT_EQ(cyt_check_external_hash_algrorithm(nullptr, &big), CYT_E_EXT_HASH_ALG);
    cyt_cipher_info ok_ext{};
    ok_ext.work_mode = 64;
    // With mode 64, block sizes 1, 2, 64 and 128 pass, and 0, 12 and 48 are refused; with mode 0,
    // sizes 0 to 32 as shown pass, and 64 fails.
    for (int32_t b : {1, 2, 64, 128})
        EXPECT_EQ((ok_ext.block_size = b, cyt_check_external_work_mode(&ok_ext)), 1) << b;
    for (int32_t b : {0, 12, 48})
        EXPECT_EQ((ok_ext.block_size = b, cyt_check_external_work_mode(&ok_ext)), 0) << b;
    ok_ext.work_mode = 0;
    for (int32_t b : {0, 8, 16, 32})
        EXPECT_EQ((ok_ext.block_size = b, cyt_check_external_work_mode(&ok_ext)), 1) << b;
    EXPECT_EQ((ok_ext.block_size = 64, cyt_check_external_work_mode(&ok_ext)), 0);

    int handle = 0;
    // The user check is handed to the plug-in: equal names pass, different names fail, and two
    // nulls pass; a library without the call and a built-in id both fail, while freeing returns 0
    // for both kinds.
    EXPECT_EQ(cyt_enc_obj_user_check(5001, "alice", "alice", &handle), 0);
    EXPECT_EQ(cyt_enc_obj_user_check(5001, "alice", "bob", &handle), CYT_E_USER_CHECK);
    EXPECT_EQ(cyt_enc_obj_user_check(5001, nullptr, nullptr, &handle), 0);
    EXPECT_EQ(cyt_enc_obj_user_check(5102, "a", "a", &handle), CYT_E_USER_CHECK)
        << "library without the check";
    EXPECT_EQ(cyt_enc_obj_user_check(2050, "a", "a", &handle), CYT_E_USER_CHECK);
    EXPECT_EQ(cyt_enc_obj_user_free(5001, &handle), 0);
    EXPECT_EQ(cyt_enc_obj_user_free(2050, &handle), 0);
}

TEST_F(CytExt, LongNames)
{
    // A library name of 129 characters: the library is given back.
    int before = ext_->libs.count;
    cyt_load_one_external_lib(WV_CYTFX_DIR, WV_CYTFX_PLUG_LONGNAME);
    // The count is unchanged, so the library was unloaded rather than kept without its rows.
    EXPECT_EQ(ext_->libs.count, before);
    EXPECT_EQ(cyt_find_cipher_by_id(5501), nullptr);
    EXPECT_TRUE(logged("' in file '" WV_CYTFX_PLUG_LONGNAME "' fail, name is too long."))
        << read_log();
    // A cipher name of 129 characters is refused; its neighbour is not.
    cyt_load_one_external_lib(WV_CYTFX_DIR, WV_CYTFX_PLUG_LONGROW);
    // Only the long row is dropped; 5602 from the same library loads.
    EXPECT_EQ(cyt_find_cipher_by_id(5601), nullptr);
    EXPECT_NE(cyt_find_cipher_by_id(5602), nullptr);
    EXPECT_TRUE(logged("(id:5601) in file '" WV_CYTFX_PLUG_LONGROW
                       "' failed. Cipher's name must be less than or equal to 128."));
}

TEST_F(CytExt, FileRules)
{
    // A suffix in capitals loads; the row it declares is a duplicate here.
    int before = ext_->libs.count;
    // The suffix check ignores case, so .SO loads.
    cyt_load_one_external_lib(WV_CYTFX_DIR, "cytfx_upper.SO");
    EXPECT_EQ(ext_->libs.count, before + 1);
    external_crypto e{};
    // A version suffix after .so is refused, as is a name that is only .so; WV_CYTFX_PLUG_MISSING
    // returns 0 and leaves the handle null; a path that does not exist is logged.
    EXPECT_EQ(external_ciphers_load(&e, WV_CYTFX_DIR "/cytfx_plug_a.so.1"), 0) << "suffix";
    EXPECT_EQ(external_ciphers_load(&e, ".so"), 0);
    EXPECT_EQ(external_ciphers_load(&e, WV_CYTFX_DIR "/" WV_CYTFX_PLUG_MISSING), 0);
    EXPECT_EQ(e.handle, nullptr);
    EXPECT_EQ(external_ciphers_load(&e, WV_CYTFX_DIR "/no-such-plugin.so"), 0);
    EXPECT_TRUE(logged("fail to load " WV_CYTFX_DIR "/no-such-plugin.so"));
    // A library without a name function still loads, with that pointer null; unloading clears the
    // handle, and a second unload of the same entry is tolerated.
    ASSERT_EQ(external_ciphers_load(&e, WV_CYTFX_DIR "/" WV_CYTFX_PLUG_NONAME), 1);
    EXPECT_EQ(e.crypto_get_name, nullptr);
    crypto_engine_unload(&e);
    EXPECT_EQ(e.handle, nullptr);
    crypto_engine_unload(&e);
}

// The call is told the output holds 8 bytes while the array holds 64, so a write past 8 lands in
// spare room and only the capacity check catches it.
void overrun(sess_ctx *ctx, bool decrypt)
{
    uint8_t key[4] = {1, 2, 3, 4};
    uint8_t in[8] = {};
    uint8_t out[64];
    if (decrypt)
        cyt_do_decrypt(ctx, 5006, key, 4, in, 8, out, 8);
    else
        cyt_do_encrypt(ctx, 5006, key, 4, in, 8, out, 8);
}

// With checking on, a plug-in writing past its capacity halts the process.
TEST(CytExtDeath, OverrunningPluginHalts)
{
    // Each direction runs in a child process that repeats the start-up, loads plug-in A, sets
    // present and turns checking on; the child must die from SIGFPE, and its log must hold a FATAL
    // line naming the direction.
    for (bool decrypt : {false, true}) {
        wvtest::ChildLog log;
        EXPECT_EXIT(
            {
                log.enable();
                sess_ctx ctx{};
                cyt_sys_init(&ctx);
                cyt_load_one_external_lib(WV_CYTFX_DIR, WV_CYTFX_PLUG_A);
                cyt_get_external_ciphers()->present = 1;
                cyt_set_check_flag(1);
                overrun(&ctx, decrypt);
            },
            ::testing::KilledBySignal(SIGFPE), "");
        EXPECT_TRUE(log.has("FATAL", decrypt ? "DECRYPT ERROR!" : "ENCRYPT ERROR!")) << log.text();
    }
}

// With no library loaded, plug-in ids fail to encrypt, decrypt and size, update answers -1, and
// present stays 0.
TEST(CytExtNone, PluginIdsWithoutPlugins)
{
    sess_ctx ctx{};
    ASSERT_EQ(cyt_sys_init(&ctx), 0);
    uint8_t key[4] = {1}, buf[16] = {};
    EXPECT_EQ(cyt_do_encrypt(&ctx, 5000, key, 4, buf, 4, buf, 16), CYT_FAIL);
    EXPECT_EQ(cyt_do_decrypt(&ctx, 5001, key, 4, buf, 4, buf, 16), CYT_FAIL);
    EXPECT_EQ(cyt_get_cipher_text_size(5001, 4), CYT_FAIL);
    EXPECT_EQ(cyt_do_update(nullptr, 5009, key, 4, buf, 4, buf, 4, buf), -1);
    EXPECT_EQ(cyt_get_external_ciphers()->present, 0);
    cyt_sys_destroy(&ctx);
}

} // namespace
