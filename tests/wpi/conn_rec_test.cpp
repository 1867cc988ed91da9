// The connection record: buffer pool order, the login-key test, the address
// list, the sync-task queue, the login marks, service settings, and the
// connection's date formats and conversion context.
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "alloc_fault.h"
#include "start_util.h"
#include "wpi/wire/conn_int.h"
#include "wpi/core/wpi_hndl.h"
#include "wv/comm.h"
#include "wv/wpi.h"

namespace conn_rec_test
{
namespace
{

using wpitest::SvcDir;

// Each test gets a fresh environment and connection over a service directory whose file sets
// LANGUAGE to EN; con_ is the same handle seen as the internal record, so tests read and set its
// fields directly.
class WpiConn : public testing::Test
{
  protected:
    void SetUp() override
    {
        // The file is written ahead of both allocations, and a failed ASSERT here ends SetUp
        // before any handle exists.
        ASSERT_TRUE(dir_.write("LANGUAGE = (EN)\n"));
        ASSERT_EQ(wpi_alloc_env(&env_), WSQL_SUCCESS);
        ASSERT_EQ(wpi_alloc_con(env_, &h_), WSQL_SUCCESS);
        con_ = static_cast<wpi_con *>(h_);
    }
    void TearDown() override
    {
        // Tests such as the login-mark one leave logged_in set; it is cleared before wpi_free_con,
        // whose result is expected to be success.
        con_->logged_in = 0;
        EXPECT_EQ(wpi_free_con(h_), WSQL_SUCCESS);
        EXPECT_EQ(wpi_free_env(env_), WSQL_SUCCESS);
        // Runs only after both handles are freed, so shutdown finds none of this test's handles
        // still allocated.
        wpitest::shut_down_fully();
    }
    SvcDir dir_;
    dhenv env_ = nullptr;
    dhcon h_ = nullptr;
    wpi_con *con_ = nullptr;
};

// The embedded buffer comes out first and an extra buffer second; after releasing a then b, the
// next two allocations return a then b again, which is first-in-first-out order.
TEST_F(WpiConn, BuffersComeBackFirstInFirstOut)
{
    msgbuf *a = wpi_alloc_con_msgbuf(con_);
    msgbuf *b = wpi_alloc_con_msgbuf(con_);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a, &con_->own_msgbuf) << "the embedded buffer goes out first";
    EXPECT_EQ(b->kind, MSGBUF_KIND_OTHER);
    EXPECT_EQ(con_->n_busy_bufs, 2);
    msgbuf_set_ncmd(a, CMD_COMMIT);
    EXPECT_EQ(wpi_release_con_msgbuf(con_, a), 0);
    EXPECT_EQ(wpi_release_con_msgbuf(con_, b), 0);
    EXPECT_EQ(con_->n_free_bufs, 2);
    // Seeing a again shows that a released buffer is reused rather than a new one made, so the
    // written-length check below tests the reset done on release.
    EXPECT_EQ(wpi_alloc_con_msgbuf(con_), a);
    EXPECT_EQ(wpi_alloc_con_msgbuf(con_), b);
    EXPECT_EQ(a->written, static_cast<uint32_t>(MSG_HDR_LEN)) << "reset when given back";
    wpi_release_con_msgbuf(con_, b);
    wpi_release_con_msgbuf(con_, a);
}

// The embedded buffer is taken first, so the second request needs new memory; inside the fault
// scope it returns null and leaves the busy count at the one buffer already out.
TEST_F(WpiConn, NoBufferWithoutMemoryIsNull)
{
    msgbuf *a = wpi_alloc_con_msgbuf(con_);
    {
        allocfault::Scope fail(0, true);
        EXPECT_EQ(wpi_alloc_con_msgbuf(con_), nullptr);
    }
    EXPECT_EQ(con_->n_busy_bufs, 1);
    wpi_release_con_msgbuf(con_, a);
}

// Each case copies one base key and changes one field; the table shows that user and host compare
// without regard to case, while password case, port, isolation, access mode and a different host
// name all break equality.
TEST(WpiConnKey, Equality)
{
    struct Case {
        const char *what;
        void (*change)(wpi_key_info *);
        bool equal;
    };
    const Case cases[] = {
        {"same", [](wpi_key_info *) {}, true},
        {"user case", [](wpi_key_info *k) { strcpy(k->user, "SCOTT"); }, true},
        {"password case", [](wpi_key_info *k) { strcpy(k->password, "Tiger12345"); }, false},
        {"host case", [](wpi_key_info *k) { strcpy(k->server, "DB1"); }, true},
        {"localhost", [](wpi_key_info *k) { strcpy(k->server, "localhost"); }, false},
        {"port", [](wpi_key_info *k) { k->port = 5237; }, false},
        {"isolation", [](wpi_key_info *k) { k->isolation = 2; }, false},
        {"access mode", [](wpi_key_info *k) { k->access_mode = 1; }, false},
    };
    for (const Case &c : cases) {
        wpi_key_info a;
        // Zeroing the whole key before filling it, and copying it into b, makes every byte past
        // the strings equal, so the result depends only on the field the case changes.
        memset(&a, 0, sizeof a);
        strcpy(a.server, "db1");
        strcpy(a.user, "scott");
        strcpy(a.password, "tiger12345");
        a.port = 5236;
        a.isolation = 1;
        wpi_key_info b = a;
        c.change(&b);
        EXPECT_EQ(wpi_key_info_is_equ(&a, &b), c.equal ? 1 : 0) << c.what;
    }
    wpi_key_info a, b;
    memset(&a, 0, sizeof a);
    memset(&b, 0, sizeof b);
    strcpy(a.server, "127.0.0.1");
    strcpy(b.server, "LOCALHOST");
    EXPECT_EQ(wpi_key_info_is_equ(&a, &b), 1);
    EXPECT_EQ(wpi_key_info_is_equ(&b, &a), 1);
}

// Seven addresses exceed the inline room, which reset shows to be 2, so the array has to move off
// inline_addrs while keeping hosts, ports and marks in order.
TEST(WpiConnSvc, GrowsKeepsMarksAndEmpties)
{
    wpi_con_svc svc;
    wpi_init_con_svc(&svc);
    for (int i = 0; i < 7; ++i) {
        std::string host = "h" + std::to_string(i);
        // For i == 3 the port is 0xFFFF, and the test expects the fourth argument, 5236, to be
        // stored in its place.
        ASSERT_EQ(wpi_con_svc_add(&svc, host.c_str(), i == 3 ? 0xFFFF : 6000 + i, 5236), 0);
        // Each mark is set right after its add, so later adds that grow the array must carry the
        // earlier marks along.
        svc.marks[i] = static_cast<uint8_t>(i % 2);
    }
    ASSERT_EQ(svc.count, 7u);
    EXPECT_GE(svc.capacity, 7u);
    EXPECT_NE(svc.addrs, svc.inline_addrs);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(std::string(svc.addrs[i].host), "h" + std::to_string(i));
        EXPECT_EQ(svc.addrs[i].port, i == 3 ? 5236 : 6000 + i) << "65535 takes the default";
        EXPECT_EQ(svc.marks[i], i % 2) << "marks survive the move";
    }
    // A host longer than the field is cut at its 64 characters.
    ASSERT_EQ(wpi_con_svc_add(&svc, std::string(100, 'x').c_str(), 1, 1), 0);
    EXPECT_EQ(strlen(svc.addrs[7].host), 65u);
    // Reset empties the list and returns it to its inline storage with capacity 2, whatever it had
    // grown to.
    wpi_reset_con_svc(&svc);
    EXPECT_EQ(svc.count, 0u);
    EXPECT_EQ(svc.capacity, 2u);
    EXPECT_EQ(svc.addrs, svc.inline_addrs);
}

// Replays into a log; fails the task whose text is "fail".
std::vector<std::string> g_replayed;
int32_t replay_log(wpi_con *, uint8_t svr_sel, uint64_t, const char *sql)
{
    // Entries read like "1:a", the server selector then the text, so tests can compare both the
    // order and the chosen server.
    g_replayed.push_back(std::to_string(svr_sel) + ":" + sql);
    return strcmp(sql, "fail") == 0 ? -1 : 0;
}

// With generation 3, the task stamped 2 ("old") is dropped without replay; "a" and "b" replay in
// queue order with selectors 1 and 0. The call returns 1 both then and on the empty queue that is
// left, and the owner mark returns to -1.
TEST_F(WpiConn, SyncTasksReplayInOrderAndDropOlderGenerations)
{
    g_replayed.clear();
    con_->generation = 3;
    wpi_add_one_sync_tsk(con_, 1, 1, 2, "old");
    wpi_add_one_sync_tsk(con_, 1, 1, 3, "a");
    wpi_add_one_sync_tsk(con_, 1, 0, 3, "b");
    EXPECT_EQ(wpi_deal_sync_tsks(con_, replay_log), 1);
    EXPECT_EQ(g_replayed, (std::vector<std::string>{"1:a", "0:b"}));
    EXPECT_EQ(con_->n_sync, 0);
    EXPECT_EQ(con_->sync_owner, -1);
    EXPECT_EQ(wpi_deal_sync_tsks(con_, replay_log), 1) << "empty queue";
}

// "a" replays and leaves the queue; "fail" returns -1, so the call returns 0 and stops, leaving
// "fail" at the head and "c" behind it, 2 tasks in all.
TEST_F(WpiConn, FailedReplayKeepsTheRestInFront)
{
    g_replayed.clear();
    con_->generation = 1;
    wpi_add_one_sync_tsk(con_, 1, 1, 1, "a");
    wpi_add_one_sync_tsk(con_, 1, 1, 1, "fail");
    wpi_add_one_sync_tsk(con_, 1, 1, 1, "c");
    EXPECT_EQ(wpi_deal_sync_tsks(con_, replay_log), 0);
    ASSERT_EQ(con_->n_sync, 2);
    EXPECT_STREQ(con_->sync_first->sql, "fail");
    EXPECT_STREQ(con_->sync_last->sql, "c");
    // A task added after a failed replay goes to the tail, behind the ones left over.
    wpi_add_one_sync_tsk(con_, 1, 1, 1, "d");
    EXPECT_STREQ(con_->sync_last->sql, "d");
    wpi_destroy_all_sync_tsk(con_);
    EXPECT_EQ(con_->n_sync, 0);
    EXPECT_EQ(con_->sync_first, nullptr);
}

// A replay that reaches the round trip again finds its own thread owning
// the queue and goes on; another thread waits until the replay is over.
wpi_con *g_con = nullptr;
std::atomic<bool> g_first_done{false};
std::atomic<bool> g_other_started{false};
std::atomic<int> g_nested{-1};
std::atomic<bool> g_in_replay{false};
// Used as the first thread's replay callback: it calls wpi_deal_sync_tsks again from inside the
// replay, then flags that the replay is running and spins until the other thread has started, so
// that thread's call overlaps the replay; only then is g_first_done set.
int32_t replay_and_meet(wpi_con *con, uint8_t, uint64_t, const char *)
{
    // This nested call runs on the owning thread; the test expects 1 and no entry in g_replayed,
    // so it neither blocks nor replays "a" a second time.
    g_nested = wpi_deal_sync_tsks(con, replay_log);
    g_in_replay = true;
    while (!g_other_started)
        std::this_thread::yield();
    g_first_done = true;
    return 0;
}

// All globals are reset first because earlier tests, or an earlier run of this one, may have left
// them set.
TEST_F(WpiConn, OneReplayingThreadAtATime)
{
    g_con = con_;
    g_replayed.clear();
    g_first_done = false;
    g_other_started = false;
    g_nested = -1;
    g_in_replay = false;
    // The task must reach replay_and_meet, or g_nested stays at -1 and the first check fails.
    wpi_add_one_sync_tsk(con_, 1, 1, 0, "a");
    std::atomic<bool> other_saw_done{false};
    std::thread first([&] { EXPECT_EQ(wpi_deal_sync_tsks(con_, replay_and_meet), 1); });
    // The second thread comes while the first owns the queue.
    while (!g_in_replay)
        std::this_thread::yield();
    std::thread other([&] {
        g_other_started = true;
        EXPECT_EQ(wpi_deal_sync_tsks(con_, replay_log), 1);
        // Read after the call returns, so true means the call came back only once the first
        // thread's replay was over.
        other_saw_done = g_first_done.load();
    });
    first.join();
    other.join();
    EXPECT_EQ(g_nested.load(), 1) << "the owner's own call goes on";
    EXPECT_TRUE(other_saw_done.load()) << "the other thread came back before the replay ended";
    EXPECT_TRUE(g_replayed.empty()) << "the task was replayed once, by the first thread";
    // After both calls the queue has no owner again.
    EXPECT_EQ(con_->sync_owner, -1);
}

// Selector 1 makes wpi_init_comm_port build the standby block with its own port and the default
// key port. The test then sets read-write state that clearing the port must undo: rw_active, a
// primary share of 60 (reset to 25), the standby host and port, and a queued task.
TEST_F(WpiConn, StandbyBlockComesAndGoesWithItsPort)
{
    __atomic_store_n(&con_->svr_selector, 1, __ATOMIC_RELEASE);
    ASSERT_EQ(wpi_init_comm_port(con_), 1);
    ASSERT_NE(con_->standby_svr, nullptr);
    ASSERT_NE(con_->standby_svr->port, nullptr);
    EXPECT_EQ(con_->standby_svr->key.port, WPI_DEFAULT_PORT);
    __atomic_store_n(&con_->svr_selector, 0, __ATOMIC_RELEASE);
    ASSERT_EQ(wpi_init_comm_port(con_), 1);
    con_->rw_active = 1;
    con_->primary_share = 60;
    strcpy(con_->standby_host, "10.0.0.2");
    wpi_add_one_sync_tsk(con_, 1, 1, 0, "x");
    strcpy(con_->standby_svr->key.password, "pw");
    // Clearing the port keeps a fresh primary port and drops the standby.
    comm_port *before = con_->svr->port;
    wpi_clear_con_port(con_);
    EXPECT_EQ(con_->svr->port, before);
    EXPECT_EQ(con_->svr->port->vio.sd, 0u);
    EXPECT_EQ(con_->standby_svr, nullptr);
    EXPECT_EQ(con_->rw_active, 0);
    EXPECT_EQ(con_->primary_share, 25);
    EXPECT_EQ(con_->standby_host[0], '\0');
    EXPECT_EQ(con_->standby_port, -1);
    EXPECT_EQ(con_->n_sync, 0);
    // Freeing the blocks but the primary keeps the primary block.
    wpi_free_con_svr(con_, 1);
    ASSERT_NE(con_->svr, nullptr);
    EXPECT_EQ(con_->svr->port, nullptr);
}

// With every allocation failing, the task cannot be queued and the add returns 0; the next round
// trip returns 0 once, and the one after that returns 1, so the loss is reported a single time.
TEST_F(WpiConn, TaskThatCannotBeQueuedIsReportedOnce)
{
    {
        allocfault::Scope fail(0, true);
        EXPECT_EQ(wpi_add_one_sync_tsk(con_, 1, 1, 0, "lost"), 0);
    }
    EXPECT_EQ(wpi_deal_sync_tsks(con_, replay_log), 0) << "the round trip's -70105";
    EXPECT_EQ(wpi_deal_sync_tsks(con_, replay_log), 1);
}

TEST_F(WpiConn, LoginMarkRaisesGenerationLogoutClearsSession)
{
    // Called twice on a fresh connection; generation ends at 2, while logged_in and connected are
    // 1 after both calls.
    wpi_set_con_login(con_);
    wpi_set_con_login(con_);
    EXPECT_EQ(con_->generation, 2u);
    EXPECT_EQ(con_->logged_in, 1);
    EXPECT_EQ(con_->connected, 1);
    // Session state of every kind is filled in here (key, new password, a date format, a service
    // address) so the logout below can be seen to clear each one, with the key port going back to
    // WPI_DEFAULT_PORT.
    strcpy(con_->svr->key.password, "secret1234");
    strcpy(con_->svr->key.server, "db1");
    con_->svr->key.port = 7000;
    strcpy(con_->new_password, "next");
    ASSERT_EQ(wpi_set_dtfmt_str(WPI_DTFMT_KIND_DATE, con_, "YYYY", 4, '.'), WPI_CODE_OK);
    wpi_con_svc_add(&con_->svc, "db1", 7000, 5236);
    wpi_set_con_logout(con_);
    EXPECT_EQ(con_->logged_in, 0);
    EXPECT_EQ(con_->svr->key.password[0], '\0');
    EXPECT_EQ(con_->svr->key.server[0], '\0');
    EXPECT_EQ(con_->svr->key.port, WPI_DEFAULT_PORT);
    EXPECT_EQ(con_->new_password[0], '\0');
    EXPECT_EQ(con_->svc.count, 0u);
    EXPECT_EQ(con_->dtfmt[WPI_DTFMT_SLOT_DATE][0], '\0');
    EXPECT_EQ(con_->dtfmt_c[WPI_DTFMT_SLOT_DATE].format, nullptr);
}

// A request of 100 fits the inline room and leaves the pointer there; 1000 moves it to a heap
// array of capacity 1000; a failed growth to 5000 returns out-of-memory and the pointer is back on
// the inline room.
TEST_F(WpiConn, ServerOptionRoom)
{
    EXPECT_EQ(wpi_extend_con_svr_opt(con_, 100), WPI_CODE_OK);
    EXPECT_EQ(con_->svr_opts, con_->svr_opts_inline);
    EXPECT_EQ(wpi_extend_con_svr_opt(con_, 1000), WPI_CODE_OK);
    EXPECT_NE(con_->svr_opts, con_->svr_opts_inline);
    EXPECT_EQ(con_->svr_opts_cap, 1000u);
    {
        allocfault::Scope fail(0, true);
        EXPECT_EQ(wpi_extend_con_svr_opt(con_, 5000), WPI_ERR_OUT_OF_MEMORY);
    }
    EXPECT_EQ(con_->svr_opts, con_->svr_opts_inline) << "back to the inside room";
}

TEST_F(WpiConn, ServiceSectionOverridesOnlyWhatItSets)
{
    conf_svc_conf c;
    memset(&c, 0, sizeof c);
    // Every field at its unset value but LANGUAGE.
    c.time_zone = 0x7FFF;
    c.language = 1;
    c.char_code = 2147483647;
    c.compress_msg = 2;
    c.login_encrypt = 2;
    c.login_mode = -1;
    c.ep_selection = -1;
    c.auto_reconnect = -1;
    c.switch_time = -1;
    c.switch_interval = -1;
    c.dec2doub = 2;
    c.char_chk = 2;
    c.rw_separate = 2;
    c.rw_percent = -1;
    c.protocol_type = -1;
    c.udp_mode = -1;
    c.udp_trace_mode = -1;
    c.connect_timeout = -1;
    c.login_wsc_ctrl = 2;
    c.tcp_ack_timeout = -1;
    c.prepare_optimize = 2;
    c.varchar_maxsz_desc = -1;
    c.c2p_rebuild_mode = -1;
    c.msg_validate = 2;
    c.ukey_login = 2;
    conf_svc_node node{};
    node.conf = &c;
    // Both language ids are zeroed first, so a value of 1 afterwards can only come from the
    // section.
    con_->cnvt_info.lang_id = con_->cnvt_info.lang_id2 = 0;
    // Snapshot of the connection fields whose section values are unset; each must be unchanged
    // after wpi_set_svc_conf.
    struct {
        uint8_t login_encrypt, msg_chk;
        int32_t login_timeout, inet_type, compress;
        int16_t time_zone;
    } before{con_->login_encrypt, con_->msg_chk,           con_->login_timeout,
             con_->inet_type,     con_->svr->key.compress, con_->time_zone};
    wpi_set_svc_conf(&node, con_);
    EXPECT_EQ(con_->cnvt_info.lang_id, 1);
    EXPECT_EQ(con_->cnvt_info.lang_id2, 1);
    EXPECT_EQ(con_->login_encrypt, before.login_encrypt);
    EXPECT_EQ(con_->login_timeout, before.login_timeout);
    EXPECT_EQ(con_->inet_type, before.inet_type);
    EXPECT_EQ(con_->msg_chk, before.msg_chk);
    EXPECT_EQ(con_->time_zone, before.time_zone);
    EXPECT_EQ(con_->svr->key.compress, before.compress);

    // Compression asked for while no algorithm is loaded: off.
    uint8_t old = wpi_mdl_get_msgcpr_fun_id();
    // The compression id is set through a call that takes no connection, so the old value is saved
    // before and restored at the end so later tests see it unchanged. With 255 a requested
    // compression gives 0; with 0 it gives 2.
    wpi_mdl_set_msgcpr_fun_id(255);
    c.compress_msg = 1;
    wpi_set_svc_conf(&node, con_);
    EXPECT_EQ(con_->svr->key.compress, 0);
    wpi_mdl_set_msgcpr_fun_id(0);
    wpi_set_svc_conf(&node, con_);
    EXPECT_EQ(con_->svr->key.compress, 2);
    wpi_mdl_set_msgcpr_fun_id(old);
}

// Each transport kind maps to one port type, login_timeout (1234) is copied to connect_timeout_ms,
// and an IPC port takes side 'C'; deinit sets the port back to null so each round builds a fresh
// one.
TEST_F(WpiConn, PortKindFollowsTheTransportKind)
{
    struct Case {
        int32_t inet_type;
        uint32_t kind;
    } const cases[] = {
        {0, VIO_TYPE_TCPIP}, {2, VIO_TYPE_IPC}, {3, VIO_TYPE_RDMA}, {4, VIO_TYPE_UNIX}};
    for (const Case &c : cases) {
        con_->inet_type = c.inet_type;
        con_->login_timeout = 1234;
        ASSERT_EQ(wpi_init_comm_port(con_), 1);
        comm_port *p = con_->svr->port;
        EXPECT_EQ(p->vio.type, c.kind) << c.inet_type;
        EXPECT_EQ(p->connect_timeout_ms, 1234u);
        if (c.inet_type == 2) {
            EXPECT_EQ(p->ipc.side, 'C');
        }
        wpi_deinit_comm_port(con_, con_->svr);
        EXPECT_EQ(con_->svr->port, nullptr);
    }
}

// ---- Date formats -------------------------------------------------------------

TEST_F(WpiConn, ApplicationValuesWithoutFormats)
{
    zone_info z;
    // Only wpi_init_zone_info is called, with no wpi_set_dynamic_zone_info, so no connection
    // format applies and the fixed forms are written.
    wpi_init_zone_info(&z, con_);
    char text[WPI_DT_TEXT_SIZE];
    struct D {
        wpi_cdate d;
        int32_t r;
        const char *text;
    } const dates[] = {
        {{1582, 10, 10}, WPI_CODE_OK, "1582-10-15"},
        {{1582, 10, 4}, WPI_CODE_OK, "1582-10-04"},
        {{2024, 2, 29}, WPI_CODE_OK, "2024-02-29"},
        {{2023, 2, 29}, WPI_ERR_DATE_OVERFLOW, nullptr},
        {{10000, 1, 1}, WPI_ERR_DATE_OVERFLOW, nullptr},
        {{-4713, 1, 1}, WPI_ERR_DATE_OVERFLOW, nullptr},
        {{2000, 13, 1}, WPI_ERR_DATE_OVERFLOW, nullptr},
    };
    for (const D &c : dates) {
        EXPECT_EQ(wpi_cdate_to_char(&c.d, &z, text), c.r) << c.d.year << "-" << c.d.month;
        if (c.text != nullptr) {
            EXPECT_STREQ(text, c.text);
        }
    }
    struct T {
        wpi_ctime t;
        int32_t r;
        const char *text;
    } const times[] = {
        {{23, 59, 59}, WPI_CODE_OK, "23:59:59"},
        {{24, 0, 0}, WPI_ERR_DATE_OVERFLOW, nullptr},
        {{0, 60, 0}, WPI_ERR_DATE_OVERFLOW, nullptr},
        {{0, 0, 60}, WPI_ERR_DATE_OVERFLOW, nullptr},
    };
    for (const T &c : times) {
        EXPECT_EQ(wpi_ctime_to_char(&c.t, &z, text), c.r) << c.t.hour;
        if (c.text != nullptr) {
            EXPECT_STREQ(text, c.text);
        }
    }
    struct S {
        wpi_ctimestamp s;
        int32_t r;
        const char *text;
    } const stamps[] = {
        {{2020, 1, 2, 3, 4, 5, 5000}, WPI_CODE_OK, "2020-01-02 03:04:05.000005"},
        {{2020, 1, 2, 3, 4, 5, 999}, WPI_CODE_OK, "2020-01-02 03:04:05.000000"},
        {{2020, 1, 2, 3, 4, 5, 999999999}, WPI_CODE_OK, "2020-01-02 03:04:05.999999"},
        {{2020, 1, 2, 3, 4, 5, 1000000000}, WPI_ERR_DATE_OVERFLOW, nullptr},
        {{1582, 10, 5, 0, 0, 0, 0}, WPI_CODE_OK, "1582-10-15 00:00:00.000000"},
    };
    for (const S &c : stamps) {
        EXPECT_EQ(wpi_ctimestamp_to_char(&c.s, &z, text), c.r) << c.s.fraction;
        if (c.text != nullptr) {
            EXPECT_STREQ(text, c.text);
        }
    }
}

// Kinds for date and timestamp fill their own slots and kind 3 fills the TIMESTAMP_TZ slot, while
// kind 5 returns 0 and changes none of the five. Formats only take effect through
// wpi_set_dynamic_zone_info, and each such call is paired with a release.
TEST_F(WpiConn, FormatsByKindAndTheirFailures)
{
    char text[WPI_DT_TEXT_SIZE];
    const wpi_cdate d{2021, 3, 4};
    const wpi_ctimestamp ts{2021, 3, 4, 13, 5, 6, 0};
    ASSERT_EQ(wpi_set_dtfmt_str(WPI_DTFMT_KIND_DATE, con_, "YYYY/MM/DD", 10, '.'), WPI_CODE_OK);
    ASSERT_EQ(wpi_set_dtfmt_str(WPI_DTFMT_KIND_TIMESTAMP, con_, "HH24:MI YYYY", 12, '.'),
              WPI_CODE_OK);
    EXPECT_EQ(wpi_set_dtfmt_str(3, con_, "YYYY TZH", 8, '.'), WPI_CODE_OK);
    EXPECT_STREQ(con_->dtfmt[WPI_DTFMT_SLOT_TIMESTAMP_TZ], "YYYY TZH");
    char saved[5][WPI_DTFMT_SIZE];
    // All five slots are copied, so the memcmp proves kind 5 wrote to none of them.
    memcpy(saved, con_->dtfmt, sizeof saved);
    EXPECT_EQ(wpi_set_dtfmt_str(5, con_, "YYYY", 4, '.'), 0);
    EXPECT_EQ(memcmp(saved, con_->dtfmt, sizeof saved), 0) << "kind 5";

    zone_info z;
    wpi_init_zone_info(&z, con_);
    wpi_set_dynamic_zone_info(&z, con_, nullptr);
    EXPECT_EQ(wpi_cdate_to_char(&d, &z, text), WPI_CODE_OK);
    EXPECT_STREQ(text, "2021/03/04");
    EXPECT_EQ(wpi_ctimestamp_to_char(&ts, &z, text), WPI_CODE_OK);
    EXPECT_STREQ(text, "13:05 2021");
    wpi_release_dynamic_zone_info(&z, con_);

    // A text that does not compile, and one too long for its slot, leave no
    // format: the fixed forms apply.
    EXPECT_EQ(wpi_set_dtfmt_str(WPI_DTFMT_KIND_DATE, con_, "QQQQ-ZZ", 7, '.'), WPI_ERR_DATE_STRING);
    std::string long_fmt(80, 'Y');
    EXPECT_EQ(wpi_set_dtfmt_str(WPI_DTFMT_KIND_TIMESTAMP, con_, long_fmt.c_str(), 80, '.'),
              WPI_ERR_DATE_STRING);
    wpi_set_dynamic_zone_info(&z, con_, nullptr);
    // A text that does not compile leaves the date slot without a format, so the fixed form
    // "2021-03-04" is written.
    EXPECT_EQ(z.slots[WPI_DTFMT_SLOT_DATE].used, 0);
    EXPECT_EQ(wpi_cdate_to_char(&d, &z, text), WPI_CODE_OK);
    EXPECT_STREQ(text, "2021-03-04");
    EXPECT_EQ(wpi_ctimestamp_to_char(&ts, &z, text), WPI_CODE_OK);
    EXPECT_STREQ(text, "2021-03-04 13:05:06.000000");
    wpi_release_dynamic_zone_info(&z, con_);
}

TEST_F(WpiConn, ServerValuesByType)
{
    char text[WPI_DT_TEXT_SIZE];
    wvtime v;
    // The value is 2022-12-31 23:01:02 with 123456789 nanoseconds, from which the cases below take
    // a date, a three-digit fraction or an FF field.
    ASSERT_EQ(wvtime_encode(&v, 2022, 12, 31, 23, 1, 2, 123456789, 1000), 0);
    zone_info z;
    wpi_init_zone_info(&z, con_);
    wpi_dtype_info date{14, 0};
    EXPECT_EQ(wpi_ddatetime_to_char(&v, &z, text, &date), WPI_CODE_OK);
    EXPECT_STREQ(text, "2022-12-31");
    // Type 16 with the 0x2000 bit set in its second field is written as a date only, like type 14;
    // plain type 16 with 3 keeps three fraction digits, ".123".
    wpi_dtype_info dt_as_date{16, 0x2000 | 6};
    EXPECT_EQ(wpi_ddatetime_to_char(&v, &z, text, &dt_as_date), WPI_CODE_OK);
    EXPECT_STREQ(text, "2022-12-31");
    wpi_dtype_info dt{16, 3};
    EXPECT_EQ(wpi_ddatetime_to_char(&v, &z, text, &dt), WPI_CODE_OK);
    EXPECT_STREQ(text, "2022-12-31 23:01:02.123");
    // Marks the buffer, so the check below shows that type 2 returns OK without writing anything.
    text[0] = 'x';
    wpi_dtype_info other{2, 0};
    EXPECT_EQ(wpi_ddatetime_to_char(&v, &z, text, &other), WPI_CODE_OK);
    EXPECT_EQ(text[0], 'x') << "nothing written";

    ASSERT_EQ(wpi_set_dtfmt_str(WPI_DTFMT_KIND_TIMESTAMP, con_, "YYYY.FF", 7, '.'), WPI_CODE_OK);
    wpi_set_dynamic_zone_info(&z, con_, nullptr);
    EXPECT_EQ(wpi_ddatetime_to_char(&v, &z, text, &dt), WPI_CODE_OK);
    // With the timestamp format "YYYY.FF" and a scale of 3, FF writes "123".
    EXPECT_STREQ(text, "2022.123");
    wpi_release_dynamic_zone_info(&z, con_);
}

// The main thread holds the date format through the dynamic zone info while a writer thread tries
// to replace it; every conversion during the hold keeps the old format and the writer stays
// unfinished, and only after release does the new "DD.MM.YYYY" apply.
TEST_F(WpiConn, FormatChangeWaitsForRunningConversion)
{
    ASSERT_EQ(wpi_set_dtfmt_str(WPI_DTFMT_KIND_DATE, con_, "YYYY/MM/DD", 10, '.'), WPI_CODE_OK);
    zone_info z;
    wpi_init_zone_info(&z, con_);
    wpi_set_dynamic_zone_info(&z, con_, nullptr);
    std::atomic<bool> started{false}, done{false};
    std::thread writer([&] {
        started = true;
        wpi_set_dtfmt_str(WPI_DTFMT_KIND_DATE, con_, "DD.MM.YYYY", 10, '.');
        done = true;
    });
    while (!started)
        std::this_thread::yield();
    const wpi_cdate d{2021, 3, 4};
    char text[WPI_DT_TEXT_SIZE];
    // The 2000 rounds give the writer time to run; each must still produce the old text.
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(wpi_cdate_to_char(&d, &z, text), WPI_CODE_OK);
        ASSERT_STREQ(text, "2021/03/04");
    }
    // The writer cannot have finished while the shared hold lasts.
    EXPECT_FALSE(done.load());
    wpi_release_dynamic_zone_info(&z, con_);
    // Joined only after the release, since the writer is expected to wait for it, so joining first
    // would block.
    writer.join();
    wpi_set_dynamic_zone_info(&z, con_, nullptr);
    ASSERT_EQ(wpi_cdate_to_char(&d, &z, text), WPI_CODE_OK);
    EXPECT_STREQ(text, "04.03.2021");
    wpi_release_dynamic_zone_info(&z, con_);
}

TEST(WpiConnNls, CharsetNumbers)
{
    // Each pair is an input number and the database charset number expected for it; inputs 2, 4,
    // 5, 10 and 0 all give 0.
    const int32_t want[][2] = {{1, 1}, {2, 0}, {3, 1000}, {4, 0}, {5, 0}, {6, 2}, {10, 0}, {0, 0}};
    for (auto &w : want)
        EXPECT_EQ(wpi_cnvt_charset_to_dbcharset(w[0]), w[1]) << w[0];
}

} // namespace
} // namespace conn_rec_test
