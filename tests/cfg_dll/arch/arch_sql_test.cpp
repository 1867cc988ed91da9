// Option strings, automatic names, and the destinations added, checked and
// dropped while the server runs.
#include <atomic>
#include <set>
#include <thread>

#include "arch_fixture.h"

namespace
{

using ArchSql = ArchTest;

// Holds everything arch_cfg_parse_sql writes: its code, the record it fills, the destination text,
// the mask of options given and the vote interval.
struct Parsed {
    int32_t rc;
    arch_cfg r;
    // One more than ARCH_SQL_DEST_LEN, for the terminating NUL.
    char dest[ARCH_SQL_DEST_LEN + 1];
    uint16_t given;
    uint32_t vote;
};

// The text is copied because the parser takes a writable char pointer. An empty text is passed as
// nullptr, which is how the "" case gets -804.
Parsed parse(const std::string &text)
{
    // Value-initialised, so any field the parser leaves alone reads 0. That is the 0 type and 0
    // mask the refused cases expect.
    Parsed p{};
    std::string copy = text;
    p.rc =
        arch_cfg_parse_sql(copy.empty() ? nullptr : copy.data(), &p.r, p.dest, &p.given, &p.vote);
    return p;
}

// A heartbeat of 10 gives RAFT_VOTE_INTERVAL its lower bound: 15 is refused with -4702, while 20
// and 0 are taken.
TEST_F(ArchSql, OptionStrings)
{
    g_arch.raft_hb_interval = 10;
    // type is what the parser put in the record and given is the mask of options it recorded. For
    // example, space_limit gives 0x2 and ARCH_RECOVER_TIME gives 0x8, so the two together give
    // 0xA.
    struct Case {
        std::string text;
        int32_t rc;
        uint16_t type;
        uint16_t given;
    } cases[] = {
        {"TYPE=LOCAL, FILE_SIZE=+128", 0, ARCH_TYPE_LOCAL, 0x1},
        {"TYPE = timely ,DEST= inst2", 0, ARCH_TYPE_TIMELY, 0},
        {"TYPE=ASYNC,ARCH_SEND_DELAY=10", 0, ARCH_TYPE_ASYNC, 0x180},
        {"TYPE=SUBSCRIBE,ARCH_SEND_DELAY=10", 0, ARCH_TYPE_SUBSCRIBE, 0x80},
        {"ARCH_SUBSCRIBE_MODE=2", 0, ARCH_TYPE_SUBSCRIBE, 0x20},
        {"ARCH_THRESHOLD_PER_SECOND=+5", 0, ARCH_TYPE_SUBSCRIBE, 0x40},
        {"space_limit=0x400,ARCH_RECOVER_TIME=010", 0, 0, 0xA},
        {"HANG_FLAG=+2,ARCH_FLUSH_BUF_SIZE=3,INCOMING_PATH=/p", 0, 0, 0x100},
        {"ARCH_FAILOVER=1", 0, 0, 0x10},
        {"RAFT_VOTE_INTERVAL=0", 0, 0, 0x4},
        {"RAFT_VOTE_INTERVAL=20", 0, 0, 0x4},
        {"", -804, 0, 0},
        {"DEST", -804, 0, 0},
        {"DEST=", -804, 0, 0},
        {"=x", -804, 0, 0},
        {" =x", -804, 0, 0},
        {"TYPE=LOCAL,,FILE_SIZE=64", -804, ARCH_TYPE_LOCAL, 0},
        {"TYPE=LOCAL,FILE_SIZE", -804, ARCH_TYPE_LOCAL, 0},
        {"TYPE=MARCH", -807, 0, 0},
        {"TYPE=NONE", -807, 0, 0},
        {"FILE_SIZE=-1", -818, 0, 0},
        {"FILE_SIZE=+-1", -818, 0, 0},
        {"FILE_SIZE=12k", -818, 0, 0},
        {"FILE_SIZE=4294967296", -818, 0, 0},
        {"WAIT_APPLY=x", -818, 0, 0},
        {"HANG_FLAG=12", -957, 0, 0},
        {"HANG_FLAG=-", -957, 0, 0},
        {"ARCH_TIMER_NAME=" + std::string(128, 't'), -954, 0, 0},
        {"DEST=" + std::string(273, 'd'), -951, 0, 0},
        {"INCOMING_PATH=" + std::string(257, 'p'), -951, 0, 0},
        {"RAFT_VOTE_INTERVAL=5", -4702, 0, 0},
        {"RAFT_VOTE_INTERVAL=15", -4702, 0, 0}, // below twice the heartbeat
        {"RAFT_VOTE_INTERVAL=3600001", -4702, 0, 0},
        {"ARCH_RECOVER_TIME=0", -4702, 0, 0},
        {"WAIT_APPLY=2", -4702, 0, 0x100},
        {"ARCH_FAILOVER=7", -4702, 0, 0x10},
        {"NO_SUCH=1", -816, 0, 0},
        // Refused after the delay was given: the delay bit still brings 0x100.
        {"TYPE=ASYNC,ARCH_SEND_DELAY=1,NO_SUCH=1", -816, ARCH_TYPE_ASYNC, 0x180},
    };
    // rc, type and mask are checked together, so a refused string still shows what was set before
    // the refusal; "TYPE=LOCAL,,FILE_SIZE=64" keeps LOCAL.
    for (const Case &c : cases) {
        Parsed p = parse(c.text);
        EXPECT_EQ(p.rc, c.rc) << c.text;
        EXPECT_EQ(p.r.arch_type, c.type) << c.text;
        EXPECT_EQ(p.given, c.given) << c.text;
    }
    Parsed p = parse("TYPE = timely ,DEST= inst2");
    EXPECT_STREQ(p.dest, "inst2");
    // No RAFT_VOTE_INTERVAL was given, so the vote output is 0xFFFFFFFF.
    EXPECT_EQ(p.vote, 0xFFFFFFFFu);
    p = parse("TYPE=LOCAL, FILE_SIZE=+128");
    EXPECT_EQ(p.r.file_size, 128u);
    // hang_flag was not in the string; its 1 comes from the defaults the parser puts in the
    // record.
    EXPECT_EQ(p.r.hang_flag, 1); // the record's defaults
    p = parse("RAFT_VOTE_INTERVAL=20");
    EXPECT_EQ(p.vote, 20u);
    p = parse("space_limit=0x400,ARCH_RECOVER_TIME=010");
    EXPECT_EQ(p.r.space_limit, 1024u);
    // 0x400 is read as hex, 1024, and 010 as octal, 8.
    EXPECT_EQ(p.r.recover_time, 8u);
    p = parse("HANG_FLAG=+2,ARCH_FLUSH_BUF_SIZE=3,INCOMING_PATH=/p");
    EXPECT_EQ(p.r.hang_flag, 2);
    EXPECT_EQ(p.r.flush_buf_size, 3u);
    // INCOMING_PATH is stored in the timer_name field.
    EXPECT_STREQ(p.r.timer_name, "/p");
    p = parse("WAIT_APPLY=2");
    EXPECT_EQ(p.r.wait_apply, 2u);
}

TEST_F(ArchSql, FullValuesAreKeptAndChecked)
{
    // 65600 is not taken as 64: the size check refuses it.
    Parsed p = parse("TYPE=LOCAL,FILE_SIZE=65600");
    ASSERT_EQ(p.rc, 0);
    // The parser keeps 65600 in full; only the later change check refuses it.
    EXPECT_EQ(p.r.file_size, 65600u);
    arch_cfg old;
    // old gets the record defaults and the LOCAL type, so the check compares a LOCAL record with a
    // LOCAL record.
    arch_init(&old, "OLD");
    old.arch_type = ARCH_TYPE_LOCAL;
    EXPECT_EQ(arch_cfg_validate_for_modify(nullptr, &p.r, &old, p.given, p.dest), -950);
    p = parse("TYPE=ASYNC,ARCH_SEND_DELAY=65546");
    // 65546 is wider than 16 bits and is kept in full.
    EXPECT_EQ(p.r.send_delay, 65546u);
}

TEST_F(ArchSql, AutomaticNames)
{
    char name[129];
    // With no records, the first LOCAL name ends in 1.
    EXPECT_EQ(arch_cfg_get_name(ARCH_TYPE_LOCAL, name), 1);
    EXPECT_STREQ(name, "ARCHIVE_LOCAL1");
    ASSERT_EQ(read(local_section("ARCHIVE_LOCAL1", "a") + local_section("ARCHIVE_LOCAL3", "b") +
                   local_section("ARCHIVE_LOCALX", "c")),
              0);
    // The next number is one past the highest taken: LOCAL1 and LOCAL3 give 4, and LOCALX has no
    // number, so it is skipped.
    EXPECT_EQ(arch_cfg_get_name(ARCH_TYPE_LOCAL, name), 1);
    EXPECT_STREQ(name, "ARCHIVE_LOCAL4");
    EXPECT_EQ(arch_cfg_get_name(ARCH_TYPE_TIMELY, name), 1);
    // TIMELY names use the prefix ARCH_TIMELY, not ARCHIVE_.
    EXPECT_STREQ(name, "ARCH_TIMELY1");
    arch_cfg_sys_init_env();
    ASSERT_EQ(read(local_section("MY_ARCHIVE_LOCAL7", "a") + local_section("ARCHIVE_LOCAL99", "b")),
              0);
    // MY_ARCHIVE_LOCAL7 does not count, so ARCHIVE_LOCAL99 gives 100. In each case here the return
    // equals the digits added: 1 for "4", 3 for "100".
    EXPECT_EQ(arch_cfg_get_name(ARCH_TYPE_LOCAL, name), 3);
    EXPECT_STREQ(name, "ARCHIVE_LOCAL100");
    name[0] = 'z';
    // Type 0 returns 0 and leaves name as it was.
    EXPECT_EQ(arch_cfg_get_name(0, name), 0);
    EXPECT_EQ(name[0], 'z');
}

TEST_F(ArchSql, AddLocalAndRemote)
{
    mal_sites({"N2"});
    // out starts as a non-null value, so the test can see that a refused add sets it to nullptr.
    arch_cfg *out = reinterpret_cast<arch_cfg *>(1);
    // A REMOTE is refused with -811 while no LOCAL exists.
    EXPECT_EQ(arch_cfg_add_remote(nullptr, arch_dir("in").c_str(), "N2", 0, 64, 0, 2, &out), -811);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(arch_cfg_add_local(nullptr, arch_dir("a1").c_str(), 0, 128, 0, 2, &out), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out->name, "ARCHIVE_LOCAL1");
    EXPECT_EQ(out->file_size, 128u);
    EXPECT_NE(file().find("[ARCHIVE_LOCAL1]"), std::string::npos);
    // The same directory twice, the server itself, and a missing site.
    EXPECT_EQ(arch_cfg_add_local(nullptr, arch_dir("a1").c_str(), 0, 128, 1, 2, &out), -806);
    // a1, already a LOCAL directory, is refused with -962 as a REMOTE incoming path.
    EXPECT_EQ(arch_cfg_add_remote(nullptr, arch_dir("a1").c_str(), "N2", 0, 64, 0, 2, &out), -962);
    EXPECT_EQ(arch_cfg_add_remote(nullptr, arch_dir("in").c_str(), "self", 0, 64, 0, 2, &out),
              -952);
    EXPECT_EQ(arch_cfg_add_remote(nullptr, arch_dir("in").c_str(), "N9", 0, 64, 0, 2, &out), -808);
    EXPECT_EQ(g_arch.count, 1u);
    // The node is matched in any case, and it is stored upper-cased as "N2".
    ASSERT_EQ(arch_cfg_add_remote(nullptr, arch_dir("in").c_str(), "n2", 0, 64, 0, 2, &out), 0);
    EXPECT_STREQ(out->name, "ARCH_REMOTE1");
    EXPECT_STREQ(out->timer_name, "N2");
    // Bad sizes are refused by the record check and leave the list alone.
    EXPECT_EQ(arch_cfg_add_local(nullptr, arch_dir("a2").c_str(), 10, 128, 1, 2, &out), -956);
    // 65600 MiB is not taken as 64.
    EXPECT_EQ(arch_cfg_add_local(nullptr, arch_dir("a2").c_str(), 0, 65600, 1, 2, &out), -950);
    EXPECT_EQ(g_arch.count, 2u);
    // a2 to a8 bring the LOCAL records to eight.
    for (int i = 2; i <= 8; ++i)
        ASSERT_EQ(arch_cfg_add_local(nullptr, arch_dir("a" + std::to_string(i)).c_str(), 0, 64, 1,
                                     2, &out),
                  0)
            << i;
    // With eight LOCAL records, a ninth is refused with -812.
    EXPECT_EQ(arch_cfg_add_local(nullptr, arch_dir("a9").c_str(), 0, 64, 1, 2, &out), -812);
    // The file written reads back and passes the cross-check.
    arch_cfg_sys_init_env();
    // After a reset, the written file reloads with all nine records, the eight LOCAL ones and the
    // REMOTE one.
    EXPECT_EQ(arch_cfg_sys_init(nullptr, path().c_str(), 1, 1), 0);
    EXPECT_EQ(g_arch.count, 9u);
}

TEST_F(ArchSql, AFailedRewriteIsReported)
{
    ASSERT_EQ(read(local_section("L1", "l1")), 0);
    write("# old\n");
    // Step 2 makes the file replace fail, so the write after an add or a drop does not reach the
    // disk.
    wv::ini::g_replace_fail_step = 2;
    arch_cfg *out = nullptr;
    // The record stays in the list; the caller hears that the file is old.
    EXPECT_EQ(arch_cfg_add_local(nullptr, arch_dir("a2").c_str(), 0, 64, 1, 2, &out), -4548);
    EXPECT_EQ(g_arch.count, 2u);
    EXPECT_EQ(file(), "# old\n");
    // The drop likewise takes the record out of the list but reports -4548.
    EXPECT_EQ(arch_cfg_drop(arch_dir("a2").c_str()), -4548);
    EXPECT_EQ(g_arch.count, 1u);
    wv::ini::g_replace_fail_step = 0;
    // With replacing working again, a directory that is no destination gives -953.
    EXPECT_EQ(arch_cfg_drop(arch_dir("nothing").c_str()), -953);
    // out still points to the dropped record; drop_low does not find it in the list and returns
    // -953.
    EXPECT_EQ(arch_cfg_drop_low(out), -953); // already gone
}

TEST_F(ArchSql, AddFromPreparedRecordsAndDrop)
{
    mal_sites({"S1", "S2", "S3"});
    timers({"T1"});
    arch_cfg *out = nullptr;
    Parsed p = parse("TYPE=REALTIME,DEST=s1/s2");
    ASSERT_EQ(p.rc, 0);
    // The destination text is checked and put into the record before the add.
    ASSERT_EQ(arch_cfg_inst_dests_validate(nullptr, &p.r, p.dest), 0);
    // Like a REMOTE, a REALTIME add is refused with -811 until a LOCAL exists.
    EXPECT_EQ(arch_cfg_add_march(nullptr, &p.r, &out), -811);
    ASSERT_EQ(arch_cfg_add_local(nullptr, arch_dir("l1").c_str(), 0, 64, 1, 2, &out), 0);
    ASSERT_EQ(arch_cfg_add_march(nullptr, &p.r, &out), 0);
    // The instances s1 and s2 make two instance names, with dest left empty.
    EXPECT_STREQ(out->name, "ARCHIVE_REALTIME1");
    EXPECT_EQ(out->inst_count, 2);
    EXPECT_STREQ(out->dest, "");
    Parsed t = parse("TYPE=TIMELY,DEST=s3");
    ASSERT_EQ(arch_cfg_inst_dests_validate(nullptr, &t.r, t.dest), 0);
    EXPECT_EQ(arch_cfg_add_timely(nullptr, &t.r, &out), -846);
    Parsed a = parse("TYPE=ASYNC,DEST=s3,ARCH_TIMER_NAME=NOPE");
    ASSERT_EQ(arch_cfg_inst_dests_validate(nullptr, &a.r, a.dest), 0);
    // NOPE is not among the registered timers, so -823; once T1 is named, the add succeeds with
    // dest upper-cased to "S3".
    EXPECT_EQ(arch_cfg_add_timer(nullptr, &a.r, &out), -823);
    snprintf(a.r.timer_name, sizeof a.r.timer_name, "T1");
    ASSERT_EQ(arch_cfg_add_timer(nullptr, &a.r, &out), 0);
    EXPECT_STREQ(out->dest, "S3");
    Parsed s = parse("TYPE=SYNC,DEST=s3");
    // S3 is already the ASYNC destination, so the SYNC check refuses it with -806.
    ASSERT_EQ(arch_cfg_inst_dests_validate(nullptr, &s.r, s.dest), -806); // named already
    Parsed sub = parse("ARCH_SUBSCRIBE_MODE=1,ARCH_TIMER_NAME=T1");
    EXPECT_EQ(arch_cfg_add_subscribe(nullptr, &sub.r, "u/p@localhost", &out), -856);
    // LOCAL, REALTIME and ASYNC are the three records added; every refused add left the count
    // alone.
    EXPECT_EQ(g_arch.count, 3u);
    // Dropped by the name of its second instance.
    EXPECT_EQ(arch_cfg_drop("S2"), 0);
    EXPECT_EQ(arch_cfg_get_realtime_cnt(), 0u);
    EXPECT_EQ(file().find("ARCHIVE_REALTIME1"), std::string::npos);
}

TEST_F(ArchSql, SubscriberAndSync)
{
    timers({"T1"});
    mal_sites({"S1"});
    arch_cfg *out = nullptr;
    ASSERT_EQ(arch_cfg_add_local(nullptr, arch_dir("l1").c_str(), 0, 64, 1, 2, &out), 0);
    Parsed sub = parse("ARCH_SUBSCRIBE_MODE=1,ARCH_TIMER_NAME=T1");
    // An address given as ip:port is refused with -838. Surrounding spaces are trimmed before the
    // address is stored.
    EXPECT_EQ(arch_cfg_add_subscribe(nullptr, &sub.r, "u/p@10.0.0.1:5", &out), -838);
    ASSERT_EQ(arch_cfg_add_subscribe(nullptr, &sub.r, "  u/p@localhost ", &out), 0);
    EXPECT_STREQ(out->dest, "u/p@localhost");
    EXPECT_STREQ(out->name, "ARCHIVE_SUBSCRIBE1");
    // A second subscriber with the same address gets -858.
    EXPECT_EQ(arch_cfg_add_subscribe(nullptr, &sub.r, "u/p@localhost", &out), -858);
    Parsed s = parse("TYPE=SYNC,DEST=s1");
    ASSERT_EQ(arch_cfg_inst_dests_validate(nullptr, &s.r, s.dest), 0);
    // SYNC is refused with -856 while a subscriber exists. Once the subscriber is dropped, the
    // third argument 2 gets -807 and 0 succeeds.
    EXPECT_EQ(arch_cfg_add_sync(nullptr, &s.r, 0, &out), -856);
    arch_cfg_drop_low(arch_cfg_find_subscribe());
    EXPECT_EQ(arch_cfg_add_sync(nullptr, &s.r, 2, &out), -807);
    EXPECT_EQ(arch_cfg_add_sync(nullptr, &s.r, 0, &out), 0);
}

TEST_F(ArchSql, ChecksOfAChange)
{
    mal_sites({"S1", "S2", "N2"});
    timers({"T1"});
    ASSERT_EQ(
        read(local_section("L1", "l1") + "[R]\nARCH_TYPE = REALTIME\nARCH_DEST = s1/s2\n" +
             "[RM]\nARCH_TYPE = REMOTE\nARCH_DEST = n2\nARCH_INCOMING_PATH = " + arch_dir("in") +
             "\n[SB]\nARCH_TYPE = SUBSCRIBE\nARCH_DEST = u/p@localhost\n"
             "ARCH_TIMER_NAME = T1\nARCH_SUBSCRIBE_MODE = 2\n"),
        0);
    // Records in file order: L1, R, RM, SB.
    arch_cfg *local = nth(0), *rt = nth(1), *remote = nth(2), *sub = nth(3);
    // Each case parses a change string and checks it against the old record. The old record's type
    // decides which keys are allowed, as the ARCH_FAILOVER cases show.
    struct Case {
        std::string text;
        const arch_cfg *old;
        int32_t rc;
    } cases[] = {
        {"TYPE=LOCAL", rt, -963},
        {"TYPE=LOCAL,SPACE_LIMIT=10", local, -956},
        {"TYPE=LOCAL,ARCH_FAILOVER=1", local, -802},
        {"TYPE=REALTIME,ARCH_FAILOVER=1", local, -802}, // the old type is tested
        {"TYPE=REALTIME", rt, 0},
        {"TYPE=TIMELY", rt, 0}, // the REALTIME destination is the one changed
        {"TYPE=TIMELY", local, -846},
        {"TYPE=REMOTE", rt, -963},
        {"TYPE=REMOTE", remote, 0},                       // the old incoming path is kept
        {"TYPE=REMOTE", local, -964},                     // a new REMOTE needs its incoming path
        {"TYPE=REMOTE,INCOMING_PATH=/w/x", local, -9501}, // the directory is no site
        {"TYPE=SYNC", remote, 0},                         // its node is a site
        {"TYPE=ASYNC,ARCH_TIMER_NAME=T1", remote, 0},
        {"TYPE=ASYNC", rt, -955},
        {"TYPE=ASYNC,ARCH_TIMER_NAME=NOPE", rt, -823},
        {"TYPE=ASYNC,ARCH_TIMER_NAME=T1", rt, 0},
        {"TYPE=SUBSCRIBE", local, -858},
        {"TYPE=SUBSCRIBE", sub, 0},
        {"TYPE=SUBSCRIBE,ARCH_SUBSCRIBE_MODE=4", sub, -803},
        {"TYPE=SUBSCRIBE,ARCH_SEND_DELAY=1441", sub, -971},
        {"TYPE=RAFT", local, -807},
        {"DEST=x", local, -807},
    };
    // Every string must parse with rc 0, so the expected codes come only from
    // arch_cfg_validate_for_modify.
    for (const Case &c : cases) {
        Parsed p = parse(c.text);
        ASSERT_EQ(p.rc, 0) << c.text;
        EXPECT_EQ(arch_cfg_validate_for_modify(nullptr, &p.r, c.old, p.given, p.dest), c.rc)
            << c.text;
    }
    Parsed p = parse("TYPE=REMOTE");
    ASSERT_EQ(arch_cfg_validate_for_modify(nullptr, &p.r, remote, p.given, p.dest), 0);
    // A REMOTE change without INCOMING_PATH takes the old incoming path into timer_name.
    EXPECT_STREQ(p.r.timer_name, arch_dir("in").c_str());
    p = parse("TYPE=SUBSCRIBE");
    ASSERT_EQ(arch_cfg_validate_for_modify(nullptr, &p.r, sub, p.given, p.dest), 0);
    // A SUBSCRIBE change without DEST takes the old address and the old mode 2.
    EXPECT_STREQ(p.dest, "u/p@localhost");
    EXPECT_EQ(p.r.subscribe_mode, 2u);
    // A null new record is accepted with 0.
    EXPECT_EQ(arch_cfg_validate_for_modify(nullptr, nullptr, sub, 0, p.dest), 0);
    // A shared archive directory: the incoming path stays where it was.
    g_arch.local_share = 1;
    p = parse("TYPE=REMOTE,INCOMING_PATH=/w/other");
    // With a shared archive directory, a REMOTE change may not move its incoming path (-972), but
    // naming the same path is accepted.
    EXPECT_EQ(arch_cfg_validate_for_modify(nullptr, &p.r, remote, p.given, p.dest), -972);
    p = parse("TYPE=REMOTE,INCOMING_PATH=" + arch_dir("in"));
    EXPECT_EQ(arch_cfg_validate_for_modify(nullptr, &p.r, remote, p.given, p.dest), 0);
}

} // namespace

namespace
{

// Adds from several threads are serialised by the module lock: every one
// gets its own name, the list and its count agree for a reader at any time,
// and the last file written holds them all.
TEST_F(ArchTest, ConcurrentAddsAreSerialised)
{
    std::atomic<bool> done{false};
    std::atomic<int> bad_walks{0};
    // The reader walks the list between arch_cfg_sys_get and arch_cfg_sys_release and compares its
    // node count with count. Any mismatch would mean it saw an add half done.
    std::thread reader([&] {
        while (!done.load()) {
            arch_cfg_sys_t *s = arch_cfg_sys_get();
            uint32_t n = 0;
            for (arch_cfg *r = s->first; r != nullptr; r = r->next)
                ++n;
            if (n != s->count)
                ++bad_walks;
            arch_cfg_sys_release();
        }
    });
    std::vector<std::thread> adders;
    std::atomic<int> failed{0};
    // Four threads add two directories each, c0 to c7, so every add is expected to succeed.
    for (int t = 0; t < 4; ++t) {
        adders.emplace_back([&, t] {
            for (int i = 0; i < 2; ++i) {
                arch_cfg *out = nullptr;
                const std::string d = arch_dir("c" + std::to_string(t * 2 + i));
                if (arch_cfg_add_local(nullptr, d.c_str(), 0, 64, 1, 2, &out) != 0)
                    ++failed;
            }
        });
    }
    for (std::thread &a : adders)
        a.join();
    done = true;
    reader.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(bad_walks.load(), 0);
    ASSERT_EQ(g_arch.count, 8u);
    std::set<std::string> names;
    for (arch_cfg *r = g_arch.first; r != nullptr; r = r->next)
        names.insert(r->name);
    EXPECT_EQ(names.size(), 8u);
    // Eight distinct names, ARCHIVE_LOCAL8 among them, show that no two adds got the same number.
    EXPECT_EQ(names.count("ARCHIVE_LOCAL8"), 1u);
    // Reloading from the file after a reset shows the last write held all eight records.
    arch_cfg_sys_init_env();
    EXPECT_EQ(arch_cfg_sys_init(nullptr, path().c_str(), 1, 1), 0);
    EXPECT_EQ(g_arch.count, 8u);
}

} // namespace
