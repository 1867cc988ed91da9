// The control file's byte image: a hand-laid golden, round trips of varied
// contents, and damage of every kind the parser must turn into -105.
#include <gtest/gtest.h>

#include "ctl_test_util.h"

namespace ctl_image_test
{
namespace
{

using namespace ctltest;

// Writes v low byte first into four bytes, so 0x01020304 at byte 143 lands as 04 03 02 01; the
// vector must already hold at + 4 bytes.
void put32(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// Same little-endian order for two bytes: 5 at byte 155 gives 05 00.
void put16(std::vector<uint8_t> &b, size_t at, uint16_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put_str(std::vector<uint8_t> &b, size_t at, const char *s)
{
    // Copies the characters without the terminator; the string ends only because the golden starts
    // zero-filled.
    memcpy(b.data() + at, s, strlen(s));
}
void put_time(std::vector<uint8_t> &b, size_t at, int day)
{
    // Only the day varies between the times laid here, so each golden time must match a time the
    // info carries for the same day.
    wvtime_org_construct(b.data() + at, 2024, 5, day, 7, 8, 0, 0, 0);
}

// The smallest file from the tables: one tablespace, one data file, nothing else.
std::vector<uint8_t> golden_3072()
{
    // Every byte not set below stays zero, which the golden relies on for padding and for the ends
    // of names and paths.
    std::vector<uint8_t> g(3072, 0);
    // Body length: 3072 minus the 2048-byte header gives 1024.
    put32(g, 0, 1024);
    put_str(g, 4, "DB1");
    put16(g, 132, 1);
    put32(g, 135, 0);
    put32(g, 143, 0x01020304);
    put32(g, 147, 0x7000);
    put16(g, 155, 5);
    g[161] = 0xAA;
    // Area offsets count from the start of the body: one 288-byte tablespace record plus one
    // 284-byte data-file record gives 572, so the time area sits at 2048 + 572, which is t below.
    put32(g, 162, 288 + 284); // time area behind the records
    put_time(g, 178, 0 + 1);  // the start-up time is set below
    g[264] = 1;
    g[265] = 31;
    put32(g, 258, 288 + 284);      // no huge tablespaces: the area is empty
    // Four 12-byte times (two for the tablespace, two for its data file) fill 48 bytes, so the
    // extra-path area begins at 572 + 48 = 620.
    put32(g, 266, 288 + 284 + 48); // extra-path area behind the times
    const size_t ts = 2048;
    put16(g, ts + 4, 1);
    put_str(g, ts + 6, "SYSTEM");
    put16(g, ts + 262, 1);
    const size_t f = ts + 288;
    put_str(g, f + 4, "/d/SYSTEM.DBF");
    g[f + 260] = 1;
    put32(g, f + 261, 2);
    put32(g, f + 265, 3);
    g[f + 273] = 1;
    const size_t t = f + 284;
    put_time(g, t, 1);
    put_time(g, t + 12, 2);
    put_time(g, t + 24, 1);
    put_time(g, t + 36, 2);
    // The check byte is the XOR of every body byte, from 2048 to the end, and must be computed
    // last; any later edit of the body needs it redone, as fix_check_byte does in the tests.
    uint8_t x = 0;
    for (size_t i = 2048; i < g.size(); i++)
        x ^= g[i];
    g[134] = x;
    return g;
}

TEST(CtlImage, GoldenSmallestFile)
{
    InfoPtr info(small_info());
    info->last_startup_time = at(1);
    // For this smallest content the computed size and the written image are exactly the same 3072
    // bytes.
    EXPECT_EQ(ctl_info_len_calc(info.get()), 3072u);
    std::vector<uint8_t> img = image_of(info.get());
    std::vector<uint8_t> want = golden_3072();
    ASSERT_EQ(img.size(), want.size());
    // Byte by byte rather than whole vectors, so a mismatch reports the first differing index.
    for (size_t i = 0; i < img.size(); i++)
        ASSERT_EQ(img[i], want[i]) << "byte " << i;

    InfoPtr back;
    // Besides the contents, the parse must yield max_ts_id and max_file_count from the single
    // record, and the two area flags as laid at bytes 161 and 265.
    ASSERT_EQ(parse(want, &back), 0);
    EXPECT_TRUE(same_info(info.get(), back.get()));
    EXPECT_EQ(back->max_ts_id, 0);
    EXPECT_EQ(back->max_file_count, 1);
    EXPECT_EQ(back->time_flag, 0xAA);
    EXPECT_EQ(back->mdir_flag, 31);
}

TEST(CtlImage, ChecksumHelper)
{
    const uint8_t b[] = {0x01, 0x02, 0x04};
    // The checksum XORs the bytes into the seed: 0x01 ^ 0x02 ^ 0x04 = 0x07; with length 0 the seed
    // comes back unchanged, and a seed of 0x1200 keeps its high byte, giving 0x1207.
    EXPECT_EQ(ctl_calc_chksum(0, b, 3), 0x07u);
    EXPECT_EQ(ctl_calc_chksum(0x1234, b, 0), 0x1234u);
    EXPECT_EQ(ctl_calc_chksum(0x1200, b, 3), 0x1207u);
    // The wide loop and its tail against one byte at a time, at every
    // length and alignment around the block size.
    std::vector<uint8_t> data(300);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<uint8_t>(i * 131 + 7);
    // Offsets 0 to 7 and lengths in steps of 13 up to 300 bytes cover every start alignment and
    // every tail length against a plain byte-wise XOR from zero.
    for (uint32_t off = 0; off < 8; off++)
        for (uint32_t len = 0; len + off <= data.size(); len += 13) {
            uint8_t x = 0;
            for (uint32_t i = 0; i < len; i++)
                x ^= data[off + i];
            ASSERT_EQ(ctl_calc_chksum(0, data.data() + off, len), x) << off << " " << len;
        }
}

// Contents that reach every area: extensions, mirrors, huge-data paths,
// temporary tablespaces of two nodes, huge tablespaces with further paths
// and one on distributed storage.
ctl_info *rich_info(int seed)
{
    ctl_info *info = small_info();
    info->svr_mode = 2;
    info->next_ts_id = 10;
    // Only oguid and the extension bytes and length depend on the seed, so the six round trips
    // differ in content and size.
    info->oguid = 77u + seed;
    // The largest 32-bit value, which must survive the round trip whole.
    info->sguid = 0xFFFFFFFFu;
    info->hpc_node = 3;
    info->sysinfo_value = 9;
    info->rpkg_upgrade_stage = 2;
    info->pseg_version = 11;
    // Eight distinct byte values, so any swapped or lost byte of the 64-bit field shows up.
    info->startup_count = 0x1122334455667788ull;
    info->last_startup_time = at(9, 5, 123456);
    const wvtime t3 = at(3, 1, 1), t4 = at(4, 59, 999999);
    uint8_t ext[148];
    for (int i = 0; i < 148; i++)
        ext[i] = static_cast<uint8_t>(i * 7 + seed);
    // 128 characters is the longest name accepted; 129 is refused with -6124.
    std::string long_name(128, 'N');
    // Two temporary tablespaces share identifier 2 and are told apart only by their key, 0 and 1.
    ctl_add_table_space_ex_low(info, 2, 0, 4, 2, "TEMP", "aux", "", nullptr, 0, &t3, &t4, 1, 2, 3);
    ctl_add_table_space_ex_low(info, 2, 1, 4, 2, "TEMP", "aux1", "", nullptr, 0, &t3, &t4, 1, 2, 3);
    // The extension length 1 + seed % 148 gives 1 to 6 bytes for seeds 0 to 5.
    ctl_add_table_space_low(info, 7, 0, 6, 0, long_name.c_str(), long_name.c_str(),
                            long_name.c_str(), ext, static_cast<uint32_t>(1 + seed % 148), &t3, &t4,
                            9);
    ctl_add_table_space_low(info, 9, 0, 0, 0, "FULLEXT", "", "E", ext, 148, &t3, &t4, 0);
    // 256 bytes is the longest path accepted; 257 is refused with -6124.
    std::string long_path(256, 'p');
    ctl_add_file_low(info, 7, 0, 0, "/d/a.dbf", "/m/a.dbf", 255, 0xFFFFFFFF, 5, &t3, &t4, 1);
    ctl_add_file_low(info, 7, 0, 1, long_path.c_str(), long_path.c_str(), 0, 1, 2, &t4, &t3, 0);
    // A null mirror path, which must read back the same way as an empty one.
    ctl_add_file_low(info, 7, 0, 2, "/d/c.dbf", nullptr, 0, 1, 2, &t4, &t3, 0);
    temp_ctl_add_file_low(info, 2, 1, 0, "/d/t1.dbf", "", 0, 0, 0, &t3, &t3, 0, 0xABCDEF01);
    ctl_ts_add_huge_path_low(info, 7, 0, "/h/one", 1, &t3, &t4);
    ctl_ts_add_huge_path_low(info, 7, 0, long_path.c_str(), 1, &t4, &t3);
    ctl_add_huge_table_space_low(info, 3, "HTS3", "/h3/p0", 5, &t3, &t4, 0, 0);
    ctl_add_hts_path(info, 3, "/h3/p1", 1, &t4);
    ctl_add_hts_path(info, 3, long_path.c_str(), 1, &t4);
    // Negative values in the last two fields must survive the round trip.
    ctl_add_huge_table_space_low(info, 1, long_name.c_str(), "$/wfs/dir", 1, &t3, &t4, -3, -123456);
    return info;
}

TEST(CtlImage, RoundTripsStayWithinTheComputedSize)
{
    for (int seed = 0; seed < 6; seed++) {
        SCOPED_TRACE(seed);
        InfoPtr info(rich_info(seed));
        std::vector<uint8_t> img = image_of(info.get());
        // The image is padded to whole 512-byte blocks and may be shorter than the computed size,
        // never longer.
        EXPECT_EQ(img.size() % 512, 0u);
        EXPECT_LE(img.size(), ctl_info_len_calc(info.get()));
        InfoPtr back;
        ASSERT_EQ(parse(img, &back), 0);
        EXPECT_TRUE(same_info(info.get(), back.get()));
        // The largest tablespace identifier is 9, and tablespace 7's three data files give a file
        // count of 3.
        EXPECT_EQ(back->max_ts_id, 9);
        EXPECT_EQ(back->max_file_count, 3);
        // Writing the parsed contents again must give the identical bytes.
        EXPECT_EQ(image_of(back.get()), img);
    }
}

TEST(CtlImage, EveryFlippedBodyByteIsRefused)
{
    InfoPtr info(rich_info(1));
    std::vector<uint8_t> img = image_of(info.get());
    // Each body byte, once flipped, changes the XOR check byte, so every single-bit flip must give
    // -105 and leave the out pointer null.
    for (size_t i = CTL_HEADER_LEN; i < img.size(); i++) {
        std::vector<uint8_t> bad = img;
        bad[i] ^= 0x10;
        InfoPtr back;
        ASSERT_EQ(parse(bad, &back), -105) << "byte " << i;
        ASSERT_EQ(back.get(), nullptr);
    }
}

TEST(CtlImage, TruncatedImagesAreRefused)
{
    InfoPtr info(rich_info(2));
    std::vector<uint8_t> img = image_of(info.get());
    // Empty, one byte, one short of the header, exactly the header, one body byte, midway, and one
    // byte short of the end.
    for (size_t len : {size_t{0}, size_t{1}, size_t{2047}, size_t{2048}, size_t{2049},
                       img.size() / 2 + 1024, img.size() - 1}) {
        std::vector<uint8_t> cut(img.begin(), img.begin() + static_cast<long>(len));
        InfoPtr back;
        EXPECT_EQ(parse(cut, &back), -105) << len;
    }
}

TEST(CtlImage, HeaderRulesAndEdgeCases)
{
    struct Case {
        const char *what;
        void (*edit)(std::vector<uint8_t> &);
        int32_t want;
    };
    // Each edit breaks one header or record rule; fix_check_byte runs afterwards, so the rule
    // itself, not the checksum, decides the result.
    const Case cases[] = {
        {"body length 0", [](std::vector<uint8_t> &b) { put32(b, 0, 0); }, -105},
        {"body length above 64 MiB", [](std::vector<uint8_t> &b) { put32(b, 0, 0x4000001); }, -105},
        {"ts_count 0", [](std::vector<uint8_t> &b) { put16(b, 132, 0); }, -105},
        {"global version 0", [](std::vector<uint8_t> &b) { put32(b, 143, 0); }, -105},
        {"db version 0", [](std::vector<uint8_t> &b) { put32(b, 147, 0); }, -105},
        {"server mode 3", [](std::vector<uint8_t> &b) { put32(b, 135, 3); }, -105},
        {"server mode 2", [](std::vector<uint8_t> &b) { put32(b, 135, 2); }, 0},
        {"next id not above the largest", [](std::vector<uint8_t> &b) { put16(b, 155, 9); }, -105},
        {"ts_count above the records", [](std::vector<uint8_t> &b) { put16(b, 132, 200); }, -105},
        {"file count above the area", [](std::vector<uint8_t> &b) { put16(b, 2048 + 262, 60000); },
         -105},
        {"extension length 149",
         [](std::vector<uint8_t> &b) { b[2048 + 266] = 1, b[2048 + 267] = 149; }, -105},
        {"time area past the end", [](std::vector<uint8_t> &b) { put32(b, 162, 0xFFFFFFF0); },
         -105},
        {"huge tablespace area past the end",
         [](std::vector<uint8_t> &b) { put32(b, 258, 0x7FFFFFFF); }, -105},
        {"huge tablespace count above the area",
         [](std::vector<uint8_t> &b) { put16(b, 256, 900); }, -105},
        {"extra-path area past the end", [](std::vector<uint8_t> &b) { put32(b, 266, 1u << 30); },
         -105},
        {"mirror offset past the end",
         [](std::vector<uint8_t> &b) {
             // the data file /d/a.dbf has a mirror
             for (size_t at = 2048; at + 273 < b.size(); at++)
                 if (memcmp(b.data() + at, "/d/a.dbf", 8) == 0) {
                     // The path sits 4 bytes into its data-file record, so at - 4 is the record
                     // start and +269 reaches the mirror offset.
                     put32(b, at - 4 + 269, 0xFFFFFF00);
                     break;
                 }
         },
         -105},
    };
    // Seed 3 gives an image with mirrors, huge tablespaces and extra paths, so every case finds
    // its field.
    InfoPtr info(rich_info(3));
    const std::vector<uint8_t> img = image_of(info.get());
    for (const Case &c : cases) {
        std::vector<uint8_t> bad = img;
        c.edit(bad);
        fix_check_byte(bad);
        InfoPtr back;
        EXPECT_EQ(parse(bad, &back), c.want) << c.what;
    }
}

TEST(CtlImage, StoredNextIdZeroAndHighIdentifiers)
{
    InfoPtr info(small_info());
    const wvtime t = at(3);
    ctl_add_table_space_low(info.get(), 65520, 0, 0, 0, "HIGH", "", "", nullptr, 0, &t, &t, 0);
    ctl_add_table_space_low(info.get(), 4, 0, 0, 0, "FOUR", "", "", nullptr, 0, &t, &t, 0);
    std::vector<uint8_t> img = image_of(info.get());
    // A stored next identifier of 0 makes the parser derive it as the largest identifier plus one,
    // leaving out 65520: 4 + 1 = 5.
    put16(img, 155, 0);
    fix_check_byte(img);
    InfoPtr back;
    ASSERT_EQ(parse(img, &back), 0);
    EXPECT_EQ(back->next_ts_id, 5); // 65520 does not count
    EXPECT_EQ(back->max_ts_id, 4);
}

TEST(CtlImage, ExtensionLengthZeroMeans148)
{
    InfoPtr info(small_info());
    uint8_t ext[148];
    memset(ext, 0x5A, sizeof ext);
    const wvtime t = at(3);
    info->next_ts_id = 7;
    ctl_add_table_space_low(info.get(), 6, 0, 0, 0, "X", "", "EXT", ext, 148, &t, &t, 0);
    std::vector<uint8_t> img = image_of(info.get());
    // The second tablespace record follows SYSTEM's 288-byte record and its 284-byte data-file
    // record.
    const size_t rec = 2048 + 288 + 284;
    ASSERT_EQ(img[rec + 266], 1);
    ASSERT_EQ(img[rec + 267], 148);
    // A stored length of 0 with the flag set must be read as the full 148 bytes.
    img[rec + 267] = 0;
    fix_check_byte(img);
    InfoPtr back;
    ASSERT_EQ(parse(img, &back), 0);
    EXPECT_EQ(back->ts_tail->ext_len, 148u);
    EXPECT_EQ(back->ts_tail->ext_data[147], 0x5A);
}

TEST(CtlImage, FileWithoutTimeOrExtraPathArea)
{
    InfoPtr info(rich_info(4));
    std::vector<uint8_t> img = image_of(info.get());
    // Clearing the two area flags (bytes 161 and 265) makes the parser ignore the time and
    // extra-path areas: each time then equals the one at(28) gives, and each huge tablespace keeps
    // only its first path.
    img[161] = 0;
    img[265] = 0;
    fix_check_byte(img);
    InfoPtr back;
    ASSERT_EQ(parse(img, &back), 0);
    const wvtime now = at(28);
    for (const ctl_ts *ts = back->ts_head; ts != nullptr; ts = ts->next) {
        EXPECT_TRUE(same_time(ts->crt_time, now));
        EXPECT_TRUE(same_time(ts->mod_time, now));
        for (const ctl_fil *f = ts->file_head; f != nullptr; f = f->next)
            EXPECT_TRUE(same_time(f->mod_time, now));
    }
    for (const ctl_hts *h = back->hts_head; h != nullptr; h = h->next) {
        EXPECT_EQ(h->path_count, 1);
        EXPECT_TRUE(same_time(h->crt_time, now));
    }
}

TEST(CtlImage, TimeAndExtraPathWritersGiveTheOffsetBehindThem)
{
    InfoPtr info(rich_info(5));
    std::vector<uint8_t> img(ctl_info_len_calc(info.get()), 0);
    // Each writer returns the offset just past its last byte; each item here takes two 12-byte
    // times, so 100 + 24 × 14 = 436.
    uint32_t end = ctl_write_crt_modify_time_info(img.data(), 100, info.get());
    // 5 tablespaces, 5 data files, 2 huge paths, 2 huge tablespaces: two times each
    EXPECT_EQ(end, 100u + 24u * (5 + 5 + 2 + 2));
    EXPECT_EQ(std::vector<uint8_t>(img.begin() + 100, img.begin() + 112),
              time_bytes(info->ts_head->crt_time));
    // Each huge tablespace writes a 2-byte path count, and each further path writes a 2-byte
    // length and its bytes: 2 for HTS1, then 2 + (2 + 6) + (2 + 256) for HTS3, 270 in all.
    uint32_t mend = ctl_write_mdir_info(img.data(), 0, info.get());
    // HTS1: no further paths; HTS3: "/h3/p1" and a 256-byte path
    EXPECT_EQ(mend, 2u + 2u + 2u + 6u + 2u + 256u);
}

TEST(CtlImage, ExtensionFlagWithoutNameIsDroppedAndStaysDropped)
{
    InfoPtr info(small_info());
    std::vector<uint8_t> img = image_of(info.get());
    // Flag the extension of the only tablespace with 120 bytes but no name.
    std::vector<uint8_t> bad(img.begin(), img.begin() + 2048 + 288);
    // Makes room behind the tablespace record for a 128-byte name and 120 bytes of data, all zero,
    // shifting everything after by 248.
    bad.insert(bad.end(), 128 + 120, 0);
    bad.insert(bad.end(), img.begin() + 2048 + 288, img.end());
    // Pads back to a whole number of 512-byte blocks; the body length and all three area offsets
    // then move by the same 248 bytes.
    bad.resize(img.size() + 512, 0);
    bad[2048 + 266] = 1;
    bad[2048 + 267] = 120;
    put32(bad, 0, static_cast<uint32_t>(bad.size() - 2048));
    put32(bad, 162, 288 + 248 + 284);
    put32(bad, 258, 288 + 248 + 284);
    put32(bad, 266, 288 + 248 + 284 + 48);
    fix_check_byte(bad);
    InfoPtr back;
    // A flagged extension with an empty name parses, but its data is dropped, so writing it again
    // gives the image with no extension.
    ASSERT_EQ(parse(bad, &back), 0);
    EXPECT_EQ(back->ts_head->ext_len, 0u);
    std::vector<uint8_t> again = image_of(back.get());
    EXPECT_EQ(again, img);
}

} // namespace
} // namespace ctl_image_test
