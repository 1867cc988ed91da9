// The result-set cache's store: its cases, random operations against a
// model, identities that never share entries, parameter look-ups through a
// statement's bound values, and threads sharing one cache.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <list>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "start_util.h"
#include "wpi/wire/conn_int.h"
#include "wpi/core/desc.h"
#include "wpi/core/rs_cache.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_pub.h"
#include "wpi/core/wpi_stmt.h"
#include "wv/os_mutex.h"
#include "wv/wpi.h"
#include "wv/wpi_ctype.h"
#include "wv/wpi_mem_track.h"

namespace rs_cache_test
{
namespace
{

// Bytes in one megabyte: a cache opened with mb megabytes has a limit of mb * kMB bytes, and
// StoreCases uses kMB and kMB + 1 as the exact edge of a 1 MB cache.
constexpr uint64_t kMB = 1048576;

// Zero-filled memory from the module's tracked allocator with wpi_mem_mgmt, the same manager
// close() uses to free the hash tables. The zero fill leaves every field that make_node does not
// set (links, refs, invalid, last_check, a NULL parameter's data) at 0.
void *heap(size_t n)
{
    void *p = di_malloc(&wpi_mem_mgmt, static_cast<int64_t>(n), __FILE__, __LINE__);
    EXPECT_NE(p, nullptr);
    memset(p, 0, n);
    return p;
}

// snprintf truncates a name longer than its field and still ends it with NUL. The defaults match
// the key that RsCacheStmt writes into its connection, so nodes made with ident("scott") are found
// through a statement.
wpi_rs_ident ident(const char *user, const char *host = "db1", uint16_t port = 5236)
{
    wpi_rs_ident id{};
    snprintf(id.user, sizeof id.user, "%s", user);
    snprintf(id.host, sizeof id.host, "%s", host);
    id.port = port;
    return id;
}

// One stored parameter: its C type, its SQL type and its value bytes. A NULL is stored as length
// -1 with no data.
struct Param {
    uint16_t ctype;
    uint16_t sql_type;
    std::string value; // empty with null = true for NULL
    bool null = false;
};

// A node as the execute reply reader would build it: the key of the texts,
// plus each parameter's two type codes and value fold.
wpi_cr_node *make_node(const wpi_rs_ident &id, const std::string &sql, uint32_t len,
                       uint8_t fill = 0, int64_t rows = 1, const std::vector<Param> &params = {},
                       const char *name = "inst", const char *schema = "SYSDBA")
{
    auto *info = static_cast<wpi_sql_info_node *>(heap(sizeof(wpi_sql_info_node)));
    info->ident = id;
    snprintf(info->name, sizeof info->name, "%s", name);
    snprintf(info->schema, sizeof info->schema, "%s", schema);
    info->sql = static_cast<char *>(heap(sql.size() + 1));
    memcpy(info->sql, sql.c_str(), sql.size() + 1);
    // The text key covers instance name, schema and text; the parameters' part is added to it
    // below to form the node's key.
    info->key = wpi_rs_text_key(name, schema, sql.c_str());
    info->n_params = static_cast<uint16_t>(params.size());
    uint32_t folds = 0;
    if (!params.empty()) {
        info->params = static_cast<wpi_cr_param *>(heap(sizeof(wpi_cr_param) * params.size()));
        for (size_t i = 0; i < params.size(); ++i) {
            wpi_cr_param &p = info->params[i];
            p.ctype = params[i].ctype;
            p.sql_type = params[i].sql_type;
            if (params[i].null) {
                // A NULL keeps data at nullptr from the zeroed heap, so its fold is taken on
                // (ctype, nullptr, -1).
                p.len = -1;
            } else {
                p.len = static_cast<int64_t>(params[i].value.size());
                p.data = static_cast<uint8_t *>(heap(params[i].value.size() + 1));
                memcpy(p.data, params[i].value.data(), params[i].value.size());
            }
            // The sum is unsigned 32-bit, so large folds wrap instead of overflowing. For example,
            // one parameter with ctype 0, sql_type 1 and fold f adds 1 + f to the text key.
            folds += p.ctype + p.sql_type + wpi_get_param_val_fold(p.ctype, p.data, p.len);
        }
    }
    auto *n = static_cast<wpi_cr_node *>(heap(sizeof(wpi_cr_node)));
    n->info = info;
    // Info and node point at each other: look-ups return the info node, and callers reach the
    // result through info->cr, as find() does.
    info->cr = n;
    n->key = static_cast<int32_t>(static_cast<uint32_t>(info->key) + folds);
    n->len = len;
    n->rows = rows;
    // At least one byte is allocated so a zero-length node still has data; memset with len 0
    // writes nothing.
    n->data = static_cast<uint8_t *>(heap(len > 0 ? len : 1));
    memset(n->data, fill, len);
    return n;
}

// A cache record of the module's kind, emptied and freed at the end.
class RsCache : public testing::Test
{
  protected:
    // Every test starts with a 1 MB cache whose refresh frequency is 0.
    void SetUp() override { open(1, 0); }
    void TearDown() override
    {
        close();
        started_.reset();
    }
    // wpi_init_rs_cache_info returns 0 on success. opened_ lets close() run again from TearDown
    // after a test already closed the cache.
    void open(int32_t mb, int32_t refresh)
    {
        ASSERT_EQ(wpi_init_rs_cache_info(&c_, mb, refresh), 0);
        opened_ = true;
    }
    // Clearing must leave no entry and no byte counted; this holds only because every test returns
    // the references it took before this point.
    void close()
    {
        if (!opened_)
            return;
        wpi_rs_cache_clear(&c_);
        EXPECT_EQ(c_.n_cached, 0);
        EXPECT_EQ(c_.bytes_used, 0u);
        os_mutex2_free(&c_.mutex);
        di_free(&wpi_mem_mgmt, c_.hash1);
        di_free(&wpi_mem_mgmt, c_.hash2);
        opened_ = false;
    }
    // A hit takes a reference on the node (two finds give refs 2), so each non-null result must
    // later go back through wpi_dec_cr_ref.
    wpi_cr_node *find(const wpi_rs_ident &id, const std::string &sql, const char *name = "inst",
                      const char *schema = "SYSDBA")
    {
        wpi_sql_info_node *n = wpi_chk_sql_exists(&c_, &id, name, schema, sql.c_str());
        return n != nullptr ? n->cr : nullptr;
    }
    // The recency list from the most recently used, checked both ways.
    std::vector<wpi_cr_node *> lru()
    {
        std::vector<wpi_cr_node *> out;
        for (wpi_cr_node *n = c_.first; n != nullptr; n = n->lru_next)
            out.push_back(n);
        std::vector<wpi_cr_node *> back;
        for (wpi_cr_node *n = c_.last; n != nullptr; n = n->lru_prev)
            back.insert(back.begin(), n);
        EXPECT_EQ(out, back);
        return out;
    }

    std::unique_ptr<wpitest::Started> started_ = std::make_unique<wpitest::Started>();
    wpi_rs_cache_info c_{};
    bool opened_ = false;
    const wpi_rs_ident scott_ = ident("scott");
};

TEST_F(RsCache, StoreCases)
{
    // 600 KB twice is 1,228,800 bytes, more than the 1,048,576 of the cache, so storing b must
    // evict a, or fail to fit while a is held.
    const uint32_t k600 = 600 * 1024;
    struct Case {
        const char *name;
        // Stored first (a), whether a reference is held on it, then b.
        uint32_t a_len;
        uint8_t a_fill;
        bool a_held;
        std::string b_sql;
        uint32_t b_len;
        uint8_t b_fill;
        // After b: a still found, b found, entries left.
        bool a_found, b_found;
        int32_t count;
    } cases[] = {
        {"identical result keeps the old node", 100, 1, false, "q", 100, 1, true, false, 1},
        {"different result replaces", 100, 1, false, "q", 100, 2, false, true, 1},
        {"different result while read marks old invalid", 100, 1, true, "q", 100, 2, false, true,
         2},
        {"second 600 KB evicts the first", k600, 1, false, "r", k600, 1, false, true, 1},
        {"held 600 KB blocks the second", k600, 1, true, "r", k600, 1, true, false, 1},
        {"larger than the cache is dropped", 100, 1, false, "r", static_cast<uint32_t>(kMB) + 1, 1,
         true, false, 1},
        {"exactly the cache is kept", 100, 1, false, "r", static_cast<uint32_t>(kMB), 1, false,
         true, 1},
    };
    // Each case runs in a fresh 1 MB cache.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        close();
        open(1, 0);
        wpi_cr_node *a = make_node(scott_, "q", c.a_len, c.a_fill);
        // The add returns 0 even when b is not stored, so each outcome is read back through
        // find().
        ASSERT_EQ(wpi_add_cr_node(&c_, a), 0);
        if (c.a_held) {
            ASSERT_EQ(find(scott_, "q"), a);
        }
        wpi_cr_node *b = make_node(scott_, c.b_sql, c.b_len, c.b_fill);
        ASSERT_EQ(wpi_add_cr_node(&c_, b), 0);
        wpi_cr_node *fa = find(scott_, "q");
        // With the same text one look-up covers both nodes, so fb is fa and holds only one
        // reference.
        wpi_cr_node *fb = c.b_sql == "q" ? fa : find(scott_, c.b_sql);
        EXPECT_EQ(fa == a, c.a_found);
        if (c.b_found) {
            EXPECT_NE(fb, nullptr);
        } else {
            // When b was not kept, its text finds nothing, or finds a when both share "q".
            EXPECT_TRUE(fb == nullptr || fb == a);
        }
        EXPECT_EQ(c_.n_cached, c.count);
        // Every reference taken here goes back; what was invalid goes with it.
        for (wpi_cr_node *n : {fa, c.b_sql == "q" ? nullptr : fb})
            if (n != nullptr)
                wpi_dec_cr_ref(&c_, n, 0);
        if (c.a_held)
            wpi_dec_cr_ref(&c_, a, 0);
        // What the recency list holds must account for bytes_used exactly, and its length must
        // equal n_cached.
        uint64_t sum = 0;
        for (wpi_cr_node *n : lru()) {
            EXPECT_EQ(n->invalid, 0);
            sum += n->len;
        }
        EXPECT_EQ(c_.bytes_used, sum);
        EXPECT_EQ(static_cast<int32_t>(lru().size()), c_.n_cached);
    }
}

TEST_F(RsCache, StaleReleaseInvalidatesAndLastReleaseFrees)
{
    wpi_cr_node *a = make_node(scott_, "q", 10);
    ASSERT_EQ(wpi_add_cr_node(&c_, a), 0);
    ASSERT_EQ(find(scott_, "q"), a);
    ASSERT_EQ(find(scott_, "q"), a);
    // Each find added one reference.
    EXPECT_EQ(a->refs, 2);
    wpi_dec_cr_ref(&c_, a, 1); // a check found other time stamps
    EXPECT_EQ(a->invalid, 1);
    // An invalid node is no longer found but still counted until its last holder lets go.
    EXPECT_EQ(find(scott_, "q"), nullptr);
    EXPECT_EQ(c_.n_cached, 1);
    // The last release of an invalid node frees it and returns its bytes.
    wpi_dec_cr_ref(&c_, a, 0);
    EXPECT_EQ(c_.n_cached, 0);
    EXPECT_EQ(c_.bytes_used, 0u);
    // Stale with the last reference: gone at once.
    wpi_cr_node *b = make_node(scott_, "q", 10);
    ASSERT_EQ(wpi_add_cr_node(&c_, b), 0);
    ASSERT_EQ(find(scott_, "q"), b);
    wpi_dec_cr_ref(&c_, b, 1);
    EXPECT_EQ(c_.n_cached, 0);
    // A release without a reference does not drive the count below 0, so a
    // later holder's reference still protects the node.
    wpi_cr_node *d = make_node(scott_, "q", 10);
    ASSERT_EQ(wpi_add_cr_node(&c_, d), 0);
    // No reference was taken here; refs stays at 0 instead of going negative.
    wpi_dec_cr_ref(&c_, d, 0);
    EXPECT_EQ(d->refs, 0);
    ASSERT_EQ(find(scott_, "q"), d);
    EXPECT_EQ(d->refs, 1);
    wpi_dec_cr_ref(&c_, d, 0);
}

// The key holds who asked: the same texts of another user, host or port are
// another entry, and storing one never replaces the other's.
TEST_F(RsCache, IdentitiesNeverShareEntries)
{
    // Each identity differs from scott_ in one field; "SCOTT" shows that user names compare
    // case-sensitively.
    const wpi_rs_ident ids[] = {scott_, ident("alice"), ident("scott", "db2"),
                                ident("scott", "db1", 5237), ident("SCOTT")};
    std::vector<wpi_cr_node *> nodes;
    for (size_t i = 0; i < std::size(ids); ++i) {
        // The fill i lets each look-up prove by data[0] which node it found.
        nodes.push_back(make_node(ids[i], "select * from t", 8, static_cast<uint8_t>(i)));
        ASSERT_EQ(wpi_add_cr_node(&c_, nodes.back()), 0);
    }
    EXPECT_EQ(c_.n_cached, static_cast<int32_t>(std::size(ids)));
    for (size_t i = 0; i < std::size(ids); ++i) {
        wpi_cr_node *n = find(ids[i], "select * from t");
        ASSERT_EQ(n, nodes[i]) << i;
        EXPECT_EQ(n->data[0], i);
        wpi_dec_cr_ref(&c_, n, 0);
    }
    // Texts compare exactly too.
    EXPECT_EQ(find(scott_, "SELECT * FROM T"), nullptr);
    // Schema and instance name compare case-sensitively as well.
    EXPECT_EQ(find(scott_, "select * from t", "inst", "sysdba"), nullptr);
    EXPECT_EQ(find(scott_, "select * from t", "INST"), nullptr);
}

TEST_F(RsCache, LimitIsSixtyFourBit)
{
    // 4,096 MB: a 32-bit product wraps to 0 and would refuse every node.
    close();
    open(4096, 0);
    // 4096 * 1,048,576 is 2^32. The limit is read back as a 64-bit byte count, and a 1000-byte
    // node must fit.
    EXPECT_EQ(wpi_rs_cache_limit(&c_), 4096 * kMB);
    ASSERT_EQ(wpi_add_cr_node(&c_, make_node(scott_, "q", 1000)), 0);
    EXPECT_EQ(c_.n_cached, 1);
    close();
    open(2048, 0);
    // 2048 MB is 2^31 bytes, one past the largest signed 32-bit value, so this limit also needs
    // the 64-bit product.
    EXPECT_EQ(wpi_rs_cache_limit(&c_), 2048 * kMB);
    ASSERT_EQ(wpi_add_cr_node(&c_, make_node(scott_, "q", 1000)), 0);
    EXPECT_EQ(c_.n_cached, 1);
}

TEST_F(RsCache, ParameterCopiesCompare)
{
    const struct {
        const char *name;
        std::vector<Param> a, b;
        bool same;
    } cases[] = {
        {"both NULL", {{0, 1, "", true}}, {{12, 5, "", true}}, true},
        {"same bytes", {{0, 1, "abc"}}, {{0, 1, "abc"}}, true},
        {"other bytes", {{0, 1, "abc"}}, {{0, 1, "abd"}}, false},
        {"other length", {{0, 1, "abc"}}, {{0, 1, "ab"}}, false},
        {"other C type", {{0, 1, "abc"}}, {{12, 1, "abc"}}, false},
        {"NULL and value", {{0, 1, "", true}}, {{0, 1, ""}}, false},
        {"other count", {{0, 1, "a"}}, {{0, 1, "a"}, {0, 1, "a"}}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        wpi_cr_node *a = make_node(scott_, "q", 1, 0, 1, c.a);
        wpi_cr_node *b = make_node(scott_, "q", 1, 0, 1, c.b);
        // In "both NULL" the C and SQL types differ (0/1 against 12/5) and the copies still
        // compare equal, so two NULLs match whatever their types.
        EXPECT_EQ(wpi_cr_params_is_same(a->info, b->info), c.same);
        // Nodes never given to the cache are freed directly.
        wpi_free_cr_node(a);
        wpi_free_cr_node(b);
    }
}

// The entry table grows past its first 500 buckets; every entry stays
// reachable through both tables and leaves them whole.
TEST_F(RsCache, ManyEntriesGrowTheTable)
{
    close();
    // 5000 nodes of 100 bytes make 500,000 bytes, well inside 64 MB, so nothing is evicted and
    // every node stays findable.
    open(64, 0);
    const int n = 5000;
    std::vector<wpi_cr_node *> nodes;
    for (int i = 0; i < n; ++i) {
        nodes.push_back(make_node(scott_, "select " + std::to_string(i), 100));
        ASSERT_EQ(wpi_add_cr_node(&c_, nodes.back()), 0);
    }
    EXPECT_EQ(c_.n_cached, n);
    EXPECT_GT(c_.n_buckets2, 2000u);
    // Keys 0, 7, 14 and so on are released stale while holding their only reference, which removes
    // them at once.
    for (int i = 0; i < n; i += 7) {
        wpi_cr_node *f = find(scott_, "select " + std::to_string(i));
        ASSERT_EQ(f, nodes[static_cast<size_t>(i)]) << i;
        // Stale: gone at once, from the middle of its chains.
        wpi_dec_cr_ref(&c_, f, 1);
        EXPECT_EQ(find(scott_, "select " + std::to_string(i)), nullptr);
    }
    // Keys 1, 8, 15 and so on start one past the removed ones, so they must still be reachable
    // after the removals around them; their references are returned normally.
    for (int i = 1; i < n; i += 7) {
        wpi_cr_node *f = find(scott_, "select " + std::to_string(i));
        ASSERT_EQ(f, nodes[static_cast<size_t>(i)]) << i;
        wpi_dec_cr_ref(&c_, f, 0);
    }
    // (5000 + 6) / 7 = 715 removed, leaving 4285 entries and 428,500 bytes.
    EXPECT_EQ(c_.n_cached, n - (n + 6) / 7);
    EXPECT_EQ(c_.bytes_used, static_cast<uint64_t>(c_.n_cached) * 100);
}

// ---- Look-up with parameters ----------------------------------------------------------------

constexpr int16_t kSqlInt = 7;
// SQL type codes given to the bound parameters and to the nodes' stored parameters, so that both
// sides carry the same codes.
constexpr int16_t kSqlVarchar = 2;

// A connection that never logs in, whose server key is written by hand, plus a hand-made statement
// with only its parameter descriptors set up; look() reads the identity and the bound values from
// these.
class RsCacheStmt : public RsCache
{
  protected:
    void SetUp() override
    {
        RsCache::SetUp();
        ASSERT_EQ(wpi_alloc_env(&env_), WSQL_SUCCESS);
        ASSERT_EQ(wpi_alloc_con(env_, &h_), WSQL_SUCCESS);
        con_ = static_cast<wpi_con *>(h_);
        con_->inet_type = 0;
        // This returns 1 here and runs before the user, server and port are written into
        // con_->svr.
        ASSERT_EQ(wpi_init_comm_port(con_), 1);
        snprintf(con_->svr->key.user, sizeof con_->svr->key.user, "%s", "scott");
        snprintf(con_->svr->key.server, sizeof con_->svr->key.server, "%s", "db1");
        con_->svr->key.port = 5236;
        // The statement is calloc'd rather than allocated by wpi_alloc_stmt, so TearDown frees it
        // with free() after releasing its two descriptors. stmt_->sql points at sql_, so writing
        // sql_ changes the text that is looked up.
        stmt_ = static_cast<wpi_stmt *>(calloc(1, sizeof(wpi_stmt)));
        stmt_->con = con_;
        stmt_->sql = sql_;
        wpi_init_desc(&stmt_->apd, stmt_, WPI_DESC_APD);
        wpi_init_desc(&stmt_->ipd, stmt_, WPI_DESC_IPD);
        stmt_->cur_apd = &stmt_->apd;
    }
    void TearDown() override
    {
        wpi_deinit_desc(&stmt_->apd);
        wpi_deinit_desc(&stmt_->ipd);
        free(stmt_);
        con_->logged_in = 0;
        EXPECT_EQ(wpi_free_con(h_), WSQL_SUCCESS);
        EXPECT_EQ(wpi_free_env(env_), WSQL_SUCCESS);
        RsCache::TearDown();
    }
    // Binds parameter i (from 1): an integer or a text, or NULL.
    void bind(uint16_t i, int16_t ctype, int16_t sql_type, void *data, int64_t *len,
              int16_t direction = 1)
    {
        // Both descriptors grow together, so the parameter record that holds the direction and SQL
        // type exists for every application record.
        if (wpi_get_desc_count(&stmt_->apd) < i) {
            ASSERT_EQ(wpi_set_desc_count(&stmt_->apd, i), 70000);
            ASSERT_EQ(wpi_set_desc_count(&stmt_->ipd, i), 70000);
        }
        ad_rec *ad = wpi_ad_rec(&stmt_->apd, i);
        ad->bound = 1;
        ad->data_ptr = data;
        // The indicator and the octet length share one variable, so len also carries -1 for NULL,
        // -2 for data at execution and WPI_NTS, the values the misses try.
        ad->ind_ptr = len;
        ad->oct_len_ptr = len;
        ad->dtype.concise_type = ctype;
        ad->dtype.octet_length = 64;
        ipd_rec *ipd = wpi_ipd_rec(&stmt_->ipd, i);
        ipd->direction = direction;
        ipd->dtype_fields.concise_type = sql_type;
    }
    wpi_cr_node *look(uint16_t n, int32_t *check)
    {
        // n is the number of bound parameters to compare with an entry's. On a hit a reference is
        // taken, and *check is set to 1 when the entry is due for its table check and 0 when it is
        // not.
        return wpi_chk_cr_node_exists_with_param(stmt_, n, &c_, "inst", "SYSDBA", check);
    }

    dhenv env_ = nullptr;
    dhcon h_ = nullptr;
    wpi_con *con_ = nullptr;
    wpi_stmt *stmt_ = nullptr;
    char sql_[64] = "select * from t where a = ? and b = ?";
};

TEST_F(RsCacheStmt, LookUpByBoundValues)
{
    int32_t iv = 42;
    int64_t ilen = 4;
    char text[16] = "abc";
    int64_t tlen = 3;
    bind(1, WSQL_C_SLONG, kSqlInt, &iv, &ilen);
    bind(2, WSQL_C_NCHAR, kSqlVarchar, text, &tlen);
    const std::string sql = sql_;
    // The bytes are 42 as a little-endian 4-byte integer, which matches iv byte for byte on a
    // little-endian host.
    const std::vector<Param> p42 = {{WSQL_C_SLONG, kSqlInt, std::string("\x2a\0\0\0", 4)},
                                    {WSQL_C_NCHAR, kSqlVarchar, "abc"}};
    wpi_cr_node *n42 = make_node(scott_, sql, 16, 1, 1, p42);
    ASSERT_EQ(wpi_add_cr_node(&c_, n42), 0);
    std::vector<Param> p7 = p42;
    p7[0].value = std::string("\x07\0\0\0", 4);
    wpi_cr_node *n7 = make_node(scott_, sql, 16, 2, 1, p7);
    ASSERT_EQ(wpi_add_cr_node(&c_, n7), 0);
    EXPECT_EQ(c_.n_cached, 2);

    // check starts at 9 so the test can see that a hit writes it.
    int32_t check = 9;
    EXPECT_EQ(look(2, &check), n42);
    EXPECT_EQ(check, 0);
    wpi_dec_cr_ref(&c_, n42, 0);
    // No rebind is needed: the look-up reads the value through data_ptr when it runs.
    iv = 7;
    EXPECT_EQ(look(2, &check), n7);
    wpi_dec_cr_ref(&c_, n7, 0);
    // A hit moves its node to the front of the recency list.
    EXPECT_EQ(lru().front(), n7);

    const struct {
        const char *name;
        std::function<void()> change;
    } misses[] = {
        {"other value", [&] { iv = 8; }},
        {"other text", [&] { text[2] = 'd'; }},
        {"same value in another C type", [&] { bind(1, WSQL_C_ULONG, kSqlInt, &iv, &ilen); }},
        {"output parameter", [&] { bind(2, WSQL_C_NCHAR, kSqlVarchar, text, &tlen, 4); }},
        {"unbound parameter", [&] { wpi_ad_rec(&stmt_->apd, 2)->bound = 0; }},
        {"data at execution", [&] { tlen = -2; }},
        {"NUL-terminated length", [&] { tlen = WPI_NTS; }},
        {"NULL value", [&] { tlen = -1; }},
        {"other user", [&] { snprintf(con_->svr->key.user, 8, "%s", "alice"); }},
        {"other port", [&] { con_->svr->key.port = 5237; }},
    };
    for (const auto &m : misses) {
        SCOPED_TRACE(m.name);
        // Every miss starts from the state that hits n7 and changes one thing.
        iv = 7;
        text[2] = 'c';
        tlen = 3;
        bind(1, WSQL_C_SLONG, kSqlInt, &iv, &ilen);
        bind(2, WSQL_C_NCHAR, kSqlVarchar, text, &tlen);
        // The identity changes through the connection's key, which the look-up reads on each call.
        snprintf(con_->svr->key.user, 8, "%s", "scott");
        con_->svr->key.port = 5236;
        m.change();
        EXPECT_EQ(look(2, &check), nullptr);
    }
    // Fewer application records than parameters.
    EXPECT_EQ(look(3, &check), nullptr);
}

TEST_F(RsCacheStmt, RefreshAfterTheFrequency)
{
    // A text with no parameters, looked up with a count of 0, so only the identity and the text
    // decide the hit.
    strcpy(sql_, "select 1");
    for (int32_t freq : {0, 10000}) {
        SCOPED_TRACE(freq);
        close();
        // Frequency 0 never reports an entry as due; 10000 reports it once its last check is older
        // than that.
        open(1, freq);
        wpi_cr_node *n = make_node(scott_, sql_, 4);
        ASSERT_EQ(wpi_add_cr_node(&c_, n), 0);
        int32_t check = 9;
        ASSERT_EQ(look(0, &check), n);
        // A new entry is not due.
        EXPECT_EQ(check, 0);
        wpi_dec_cr_ref(&c_, n, 0);
        // Last checked long ago: a 64-bit tick, so that an entry 50 days
        // old is never taken for a fresh one.
        n->last_check -= 50ULL * 86400 * 1000;
        ASSERT_EQ(look(0, &check), n);
        // The aged entry is due only when a frequency is set.
        EXPECT_EQ(check, freq != 0 ? 1 : 0);
        wpi_dec_cr_ref(&c_, n, 0);
        ASSERT_EQ(look(0, &check), n);
        // The hit that reported the entry due restarts its interval, so the next look-up is not
        // due.
        EXPECT_EQ(check, 0);
        wpi_dec_cr_ref(&c_, n, 0);
    }
}

// ---- Model ------------------------------------------------------------------------------------

// Random adds, look-ups and releases against a model of the recency list:
// the order, the bytes in use, the references; a held node's bytes stay
// readable (the sanitizer tree proves none was freed under its holder).
TEST_F(RsCache, RandomOperationsFollowTheModel)
{
    // One node as the model sees it: its key (0 to 11), its fill, which is also its row count, its
    // length, the references held on it and whether it is marked invalid.
    struct Entry {
        wpi_cr_node *node;
        int key;
        int data;
        uint32_t len;
        int refs;
        bool invalid;
    };
    std::list<Entry> model; // front: most recently used
    // References taken by look-ups and not yet released. The Entry pointers stay valid because
    // list nodes do not move on splice, and a model entry with refs above 0 is never erased.
    std::vector<std::pair<wpi_cr_node *, Entry *>> held;
    const uint64_t limit = kMB;
    // A fixed seed makes a failing step number repeat.
    std::mt19937 rng(4711);
    const wpi_rs_ident ids[] = {scott_, ident("alice")};
    // Keys 2k and 2k+1 share a text under two users, so the model also checks that the identities
    // stay apart.
    auto sql_of = [](int key) { return "select " + std::to_string(key / 2); };
    auto id_of = [&](int key) { return ids[key % 2]; };
    auto find_model = [&](int key) -> Entry * {
        for (Entry &e : model)
            if (e.key == key && !e.invalid)
                return &e;
        return nullptr;
    };
    // To the front without making a new entry: holders point at it.
    auto to_front = [&](wpi_cr_node *n) {
        for (auto it = model.begin(); it != model.end(); ++it)
            if (it->node == n) {
                model.splice(model.begin(), model, it);
                return;
            }
    };
    auto erase = [&](wpi_cr_node *n) {
        model.remove_if([n](const Entry &e) { return e.node == n; });
    };
    for (int step = 0; step < 4000; ++step) {
        const int op = static_cast<int>(rng() % 10);
        const int key = static_cast<int>(rng() % 12);
        if (op < 5) {
            const int data = static_cast<int>(rng() % 3);
            // The length is 1000 + {0, 150000, 300000, 450000} + data; for example 3 and data 2
            // give 451,002. Every length is below the limit, and three large ones together
            // overflow it and force evictions.
            const uint32_t len = 1000 + (rng() % 4) * 150000 + static_cast<uint32_t>(data);
            wpi_cr_node *n =
                make_node(id_of(key), sql_of(key), len, static_cast<uint8_t>(data), data);
            // The model's own steps.
            if (len <= limit) {
                Entry *old = find_model(key);
                bool done = false;
                // Same result: the existing node goes to the front and the new one is not kept.
                if (old != nullptr && old->data == data && old->len == len) {
                    to_front(old->node);
                    done = true;
                } else if (old != nullptr) {
                    // Other result: a held old entry is marked invalid and stays counted, while an
                    // unheld one goes.
                    if (old->refs > 0)
                        old->invalid = true;
                    else
                        erase(old->node);
                }
                if (!done) {
                    // Eviction as the model expects it: walk from the least recently used end,
                    // skip held entries, erase the first unheld one, and repeat until the new
                    // length fits. If only held entries are left, the new node is not stored.
                    uint64_t used = 0;
                    for (const Entry &e : model)
                        used += e.len;
                    auto it = model.end();
                    bool fits = true;
                    while (used + len > limit) {
                        while (it != model.begin() && std::prev(it)->refs > 0)
                            --it;
                        if (it == model.begin()) {
                            fits = false;
                            break;
                        }
                        --it;
                        used -= it->len;
                        it = model.erase(it);
                    }
                    if (fits)
                        model.push_front({n, key, data, len, 0, false});
                }
            }
            // The real add comes after the model step and returns 0 whichever way it went.
            ASSERT_EQ(wpi_add_cr_node(&c_, n), 0);
        } else if (op < 8) {
            wpi_cr_node *got = find(id_of(key), sql_of(key));
            Entry *e = find_model(key);
            // Invalid entries must not be found, just as the model's search skips them.
            ASSERT_EQ(got, e != nullptr ? e->node : nullptr) << step;
            if (got != nullptr) {
                ASSERT_EQ(got->invalid, 0);
                e->refs++;
                held.push_back({got, e});
            }
        } else if (!held.empty()) {
            const size_t i = rng() % held.size();
            auto [n, e] = held[i];
            held.erase(held.begin() + static_cast<long>(i));
            // Still intact while held.
            ASSERT_EQ(n->data[0], static_cast<uint8_t>(e->data));
            ASSERT_EQ(n->data[n->len - 1], static_cast<uint8_t>(e->data));
            // One release in four is stale. In the model, the last reference of an invalid or
            // stale node removes it, while a stale release with references left only marks the
            // node invalid.
            const int stale = static_cast<int>(rng() % 4 == 0);
            e->refs--;
            if (e->refs == 0 && (e->invalid || stale != 0))
                erase(n);
            else if (stale != 0)
                e->invalid = true;
            wpi_dec_cr_ref(&c_, n, stale);
        }
        // The store against the model.
        std::vector<wpi_cr_node *> want;
        uint64_t used = 0;
        for (const Entry &e : model) {
            want.push_back(e.node);
            used += e.len;
            ASSERT_EQ(e.node->refs, e.refs) << step;
            ASSERT_EQ(e.node->invalid != 0, e.invalid) << step;
        }
        // After every step the order, references, invalid flags, byte count and entry count must
        // match the model, and the bytes must stay within the limit.
        ASSERT_EQ(lru(), want) << step;
        ASSERT_EQ(c_.bytes_used, used) << step;
        ASSERT_EQ(c_.n_cached, static_cast<int32_t>(model.size())) << step;
        ASSERT_LE(used, limit);
    }
    // References still held go back before TearDown clears the cache.
    for (auto [n, e] : held)
        wpi_dec_cr_ref(&c_, n, 0);
}

// Threads share one cache: adds, look-ups, reads of held nodes and releases
// from eight threads; the thread-sanitizer tree proves the locking, the
// counts at the end prove nothing was lost.
TEST_F(RsCache, ThreadsShareOneCache)
{
    constexpr int kThreads = 8;
    constexpr int kSteps = 3000;
    std::atomic<int> bad{0};
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t) {
        ts.emplace_back([&, t] {
            // A per-thread seed fixes each thread's operations; only their interleaving varies
            // between runs.
            std::mt19937 rng(static_cast<unsigned>(t));
            // Even threads ask as scott and odd ones as alice, so four threads share each identity
            // and a found node must carry the asker's user.
            const wpi_rs_ident id = ident(t % 2 == 0 ? "scott" : "alice");
            std::vector<wpi_cr_node *> mine;
            for (int s = 0; s < kSteps; ++s) {
                const std::string sql = "select " + std::to_string(rng() % 8);
                const int op = static_cast<int>(rng() % 3);
                if (op == 0) {
                    const uint8_t fill = static_cast<uint8_t>(rng() % 2);
                    // The length 50000 + fill ties the length to the content, so a reader can tell
                    // whether a node is whole. The add's result is ignored because a node may go
                    // unstored.
                    wpi_add_cr_node(&c_, make_node(id, sql, 50000 + fill, fill, fill));
                } else if (op == 1) {
                    wpi_sql_info_node *n =
                        wpi_chk_sql_exists(&c_, &id, "inst", "SYSDBA", sql.c_str());
                    if (n != nullptr)
                        mine.push_back(n->cr);
                } else if (!mine.empty()) {
                    wpi_cr_node *n = mine.back();
                    mine.pop_back();
                    // Read without the mutex while held.
                    const uint8_t f = n->data[0];
                    if (n->data[n->len - 1] != f || n->len != 50000u + f ||
                        strcmp(n->info->ident.user, id.user) != 0)
                        bad++;
                    // One release in five is stale and invalidates the node for everyone else.
                    wpi_dec_cr_ref(&c_, n, static_cast<int32_t>(rng() % 5 == 0));
                }
            }
            for (wpi_cr_node *n : mine)
                wpi_dec_cr_ref(&c_, n, 0);
        });
    }
    for (auto &t : ts)
        t.join();
    EXPECT_EQ(bad.load(), 0);
    uint64_t used = 0;
    for (wpi_cr_node *n : lru()) {
        // After all threads finish, nothing is held and no invalid node is left, since each one
        // went with its last reference.
        EXPECT_EQ(n->refs, 0);
        EXPECT_EQ(n->invalid, 0);
        used += n->len;
    }
    EXPECT_EQ(c_.bytes_used, used);
    EXPECT_LE(used, kMB);
}

} // namespace
} // namespace rs_cache_test
