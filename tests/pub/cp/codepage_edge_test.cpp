// The edge cases of code-page conversion, one table row each.
#include <gtest/gtest.h>

#include "codepage_util.h"

using namespace cptest;

namespace
{

// One row of the conversion table: a cptest function, the code page it gets, the input, the output
// room, and what the call must return, write, consume and count. Rows whose used is 12345 only
// check that the call leaves its out-parameters alone, so their out and nch are never compared.
struct Case {
    const char *what;
    // Called only through call() with the id, the decoded input and the room; rows for rule
    // conversions such as u16u8 or gbk2gb pass 0 as id.
    Fn fn;
    int32_t id;
    const char *in; // hex, or "u:" UTF-16 units
    int64_t cap;    // -1: large enough
    // 0 on success, 101 where the room ran out before the next character, or one of the EC_ codes
    // for cut, malformed or refused input.
    int32_t rc;
    const char *out; // hex, or "u:" units
    int64_t used;    // -1: the whole input
    int64_t nch;     // -1: not checked
};

// Rows run in order through the Table test below, and a row's name is shown on failure. A stop on
// full output needs an exact cap: in "ISO-8859-1 needs two bytes", 41 fits the two bytes of room,
// but E9 needs C3 A9 with one byte left, so the call returns 101 having used 1 byte and counted 1
// character. The paired "cut GBK" and "cut sequence" rows show the _ex variants returning 0 where
// the plain call returns EC_CHAR_CUT_OR_MALFORMED, with the same output.
const Case kCases[] = {
    // Table conversions to UTF-8.
    {"GBK hanzi", wv_LocalToUtf, PG_GBK, "B0A1", -1, 0, "E5958A", -1, 1},
    {"GBK euro byte", wv_LocalToUtf, PG_GBK, "80", -1, 0, "E282AC", -1, 1},
    {"GBK FF", wv_LocalToUtf, PG_GBK, "FF", -1, 0, "EFBFBD", -1, 1},
    {"GB18030 80 copied", wv_LocalToUtf, PG_GB18030, "80", -1, 0, "80", -1, 1},
    {"GB18030 FF", wv_LocalToUtf, PG_GB18030, "FF", -1, 0, "EFBFBD", -1, 1},
    {"GBK unmapped pair", wv_LocalToUtf, PG_GBK, "A140", -1, 0, "EFBC9F", -1, 1},
    {"Big5 unmapped pair", wv_LocalToUtf, PG_BIG5, "A3C0", -1, 0, "3F", -1, 1},
    {"GB18030 first four-byte", wv_LocalToUtf, PG_GB18030, "81308130", -1, 0, "C280", -1, 1},
    {"GB18030 last BMP", wv_LocalToUtf, PG_GB18030, "8431A439", -1, 0, "EFBFBF", -1, 1},
    {"GB18030 first supplementary", wv_LocalToUtf, PG_GB18030, "90308130", -1, 0, "F0908080", -1,
     1},
    {"GB18030 last supplementary", wv_LocalToUtf, PG_GB18030, "E3329A35", -1, 0, "F48FBFBF", -1, 1},
    {"GB18030 past U+10FFFF", wv_LocalToUtf, PG_GB18030, "E3329A36", -1, 0, "EFBC9F", -1, 1},
    {"GB18030 past the BMP codes", wv_LocalToUtf, PG_GB18030, "8431A530", -1, 0, "EFBC9F", -1, 1},
    {"GB18030 malformed four-byte", wv_LocalToUtf, PG_GB18030, "90202020", -1, 0, "EFBC9F", -1, 1},
    {"GB18030 2022 A6D9", wv_LocalToUtf, PG_GB18030, "A6D9", -1, 0, "EFB890", -1, 1},
    {"GB18030 2022 84318236", wv_LocalToUtf, PG_GB18030, "84318236", -1, 0, "EE9E8D", -1, 1},
    {"GB18030 2022 FE59", wv_LocalToUtf, PG_GB18030, "FE59", -1, 0, "E9BEB4", -1, 1},
    {"GB18030 FE51 private use", wv_LocalToUtf, PG_GB18030, "FE51", -1, 0, "EEA096", -1, 1},
    {"GB18030 A8BC", wv_LocalToUtf, PG_GB18030, "A8BC", -1, 0, "E1B8BF", -1, 1},
    {"GB18030 8135F437", wv_LocalToUtf, PG_GB18030, "8135F437", -1, 0, "EE9F87", -1, 1},
    {"GB18030 second byte 7F", wv_LocalToUtf, PG_GB18030, "817F4142", -1, 0, "EFBC9F", -1, 1},
    {"GBK FE50 private use", wv_LocalToUtf, PG_GBK, "FE50", -1, 0, "EEA095", -1, 1},
    {"GBK FEA0 private use", wv_LocalToUtf, PG_GBK, "FEA0", -1, 0, "EEA1A4", -1, 1},
    {"EUC-JP IBM extension", wv_LocalToUtf, PG_EUC_JP, "8FF4FE", -1, 0, "E9BB91", -1, 1},
    {"EUC-JP JIS X 0212 numero", wv_LocalToUtf, PG_EUC_JP, "8FA2F1", -1, 0, "E28496", -1, 1},
    {"EUC-JP half-width kana", wv_LocalToUtf, PG_EUC_JP, "8EB1", -1, 0, "EFBDB1", -1, 1},
    {"EUC-JP Microsoft wave", wv_LocalToUtf, PG_EUC_JP, "A1C1", -1, 0, "EFBD9E", -1, 1},
    {"EUC-JP tilde left out", wv_LocalToUtf, PG_EUC_JP, "8FA2B7", -1, 0, "3F", -1, 1},
    {"EUC-JP user-defined row", wv_LocalToUtf, PG_EUC_JP, "F5A1", -1, 0, "3F", -1, 1},
    {"EUC-JP lone 80", wv_LocalToUtf, PG_EUC_JP, "80", -1, 0, "80", -1, 1},
    {"EUC-KR hangul", wv_LocalToUtf, PG_EUC_KR, "B0A1", -1, 0, "EAB080", -1, 1},
    {"EUC-KR extended hangul", wv_LocalToUtf, PG_EUC_KR, "8141", -1, 0, "EAB082", -1, 1},
    {"EUC-KR lone 80", wv_LocalToUtf, PG_EUC_KR, "80", -1, 0, "80", -1, 1},
    {"KOI8 A4", wv_LocalToUtf, PG_KOI8R, "A4", -1, 0, "D194", -1, 1},
    {"KOI8 AE stays box drawing", wv_LocalToUtf, PG_KOI8R, "AE", -1, 0, "E2959D", -1, 1},
    {"ISO-8859-9 DD", wv_LocalToUtf, PG_ISO_8859_9, "DD", -1, 0, "C4B0", -1, 1},
    {"CP874 euro", wv_LocalToUtf, PG_ISO_8859_11, "80", -1, 0, "E282AC", -1, 1},
    {"CP874 unmapped 81", wv_LocalToUtf, PG_ISO_8859_11, "81", -1, 0, "3F", -1, 1},
    {"Big5 hanzi", wv_LocalToUtf, PG_BIG5, "A440", -1, 0, "E4B880", -1, 1},
    {"Big5 letter with mark", wv_LocalToUtf, PG_BIG5, "8862", -1, 0, "C38ACC84", -1, 1},
    {"Big5 BMP extension", wv_LocalToUtf, PG_BIG5, "8740", -1, 0, "E48FB0", -1, 1},
    {"Big5 supplementary", wv_LocalToUtf, PG_BIG5, "FA40", -1, 0, "F0A09587", -1, 1},
    {"SQL_ASCII copies", wv_LocalToUtf, PG_SQL_ASCII, "41FF80", -1, 0, "41FF80", -1, 3},
    {"UTF-8 through no table", wv_LocalToUtf, PG_UTF8, "41E4B880BF", -1, 0, "413FBF", -1, 3},
    {"ISO-8859-1 rule", wv_LocalToUtf, PG_ISO_8859_1, "E9", -1, 0, "C3A9", -1, 1},
    {"ISO-8859-1 needs two bytes", wv_LocalToUtf, PG_ISO_8859_1, "41E9", 2, 101, "41", 1, 1},
    {"unknown id converts nothing", wv_LocalToUtf, 13, "41", -1, 0, "", 12345, 12345},
    {"UTF-16 id converts nothing", wv_LocalToUtf, PG_UTF16, "41", -1, 0, "", 12345, 12345},
    {"cut GBK", wv_LocalToUtf, PG_GBK, "41B0", -1, EC_CHAR_CUT_OR_MALFORMED, "41", 1, 1},
    {"cut GBK _ex", wv_LocalToUtf_ex, PG_GBK, "41B0", -1, 0, "41", 1, 1},
    {"cut GB18030 four-byte", wv_LocalToUtf, PG_GB18030, "813081", -1, EC_CHAR_CUT_OR_MALFORMED, "",
     0, 0},
    {"GB18030 lead last", wv_LocalToUtf_ex, PG_GB18030, "4181", -1, 0, "41", 1, 1},
    {"full before a cut", wv_LocalToUtf, PG_GBK, "41B0", 1, 101, "41", 1, 1},
    {"no room for three bytes", wv_LocalToUtf, PG_GBK, "41B0A1", 3, 101, "41", 1, 1},
    {"capacity 0", wv_LocalToUtf, PG_GBK, "41", 0, 101, "", 0, 0},
    {"empty input", wv_LocalToUtf, PG_GBK, "", 0, 0, "", 0, 0},

    // UTF-8 to the table code pages.
    {"hangul to GBK", wv_UtfToLocal, PG_GBK, "ED959C", -1, 0, "A3BF", -1, 1},
    {"hangul to ISO-8859-9", wv_UtfToLocal, PG_ISO_8859_9, "ED959C", -1, 0, "3F", -1, 1},
    {"hangul to EUC-KR", wv_UtfToLocal, PG_EUC_KR, "ED959C", -1, 0, "C7D1", -1, 1},
    {"hanzi to GBK", wv_UtfToLocal, PG_GBK, "E5958A", -1, 0, "B0A1", -1, 1},
    {"euro to GBK", wv_UtfToLocal, PG_GBK, "E282AC", -1, 0, "80", -1, 1},
    {"euro to GB18030", wv_UtfToLocal, PG_GB18030, "E282AC", -1, 0, "A2E3", -1, 1},
    {"U+0080 to GB18030", wv_UtfToLocal, PG_GB18030, "C280", -1, 0, "81308130", -1, 1},
    {"U+FE10 to GB18030", wv_UtfToLocal, PG_GB18030, "EFB890", -1, 0, "A6D9", -1, 1},
    {"U+E78D to GB18030", wv_UtfToLocal, PG_GB18030, "EE9E8D", -1, 0, "84318236", -1, 1},
    {"U+E816 to GB18030", wv_UtfToLocal, PG_GB18030, "EEA096", -1, 0, "FE51", -1, 1},
    {"U+1E3F to GB18030", wv_UtfToLocal, PG_GB18030, "E1B8BF", -1, 0, "A8BC", -1, 1},
    {"U+1F600 to GB18030", wv_UtfToLocal, PG_GB18030, "F09F9880", -1, 0, "9439FC36", -1, 1},
    {"U+20087 to GB18030 by rule", wv_UtfToLocal, PG_GB18030, "F0A08287", -1, 0, "95329031", -1, 1},
    {"overlong four-byte to GB18030", wv_UtfToLocal, PG_GB18030, "F08080C1", -1, 0, "A3BF", -1, 1},
    {"past U+10FFFF to GB18030", wv_UtfToLocal, PG_GB18030, "F4908080", -1, 0, "A3BF", -1, 1},
    {"surrogate to GB18030", wv_UtfToLocal, PG_GB18030, "EDA080", -1, 0, "A3BF", -1, 1},
    {"U+1F600 to GBK", wv_UtfToLocal, PG_GBK, "F09F9880", -1, 0, "A3BF", -1, 1},
    {"U+2116 to EUC-JP", wv_UtfToLocal, PG_EUC_JP, "E28496", -1, 0, "ADE2", -1, 1},
    {"U+00A6 to EUC-JP", wv_UtfToLocal, PG_EUC_JP, "C2A6", -1, 0, "8FA2C3", -1, 1},
    {"U+FF5E to EUC-JP", wv_UtfToLocal, PG_EUC_JP, "EFBD9E", -1, 0, "A1C1", -1, 1},
    {"U+2160 to EUC-JP", wv_UtfToLocal, PG_EUC_JP, "E285A0", -1, 0, "ADB5", -1, 1},
    {"U+2550 to Big5", wv_UtfToLocal, PG_BIG5, "E29590", -1, 0, "F9F9", -1, 1},
    {"U+256A to Big5", wv_UtfToLocal, PG_BIG5, "E295AA", -1, 0, "A2A6", -1, 1},
    {"U+2561 to Big5", wv_UtfToLocal, PG_BIG5, "E295A1", -1, 0, "F9EB", -1, 1},
    {"U+256E to Big5", wv_UtfToLocal, PG_BIG5, "E295AE", -1, 0, "A2A1", -1, 1},
    {"supplementary to Big5", wv_UtfToLocal, PG_BIG5, "F0A09587", -1, 0, "FA40", -1, 1},
    {"U+0454 to KOI8", wv_UtfToLocal, PG_KOI8R, "D194", -1, 0, "A4", -1, 1},
    {"Thai to CP874", wv_UtfToLocal, PG_ISO_8859_11, "E0B881", -1, 0, "A1", -1, 1},
    {"stray bytes", wv_UtfToLocal, PG_GBK, "8081BFF8FF", -1, 0, "803F3F3F3F", -1, 5},
    {"continuations not examined", wv_UtfToLocal, PG_GBK, "E44142", -1, 0, "A3BF", -1, 1},
    {"UTF-8 to SQL_ASCII", wv_UtfToLocal, PG_SQL_ASCII, "41C3A9", -1, 0, "413F", -1, 2},
    {"UTF-8 to UTF-8 through no table", wv_UtfToLocal, PG_UTF8, "41C3A9", -1, 0, "413F", -1, 2},
    {"cut sequence", wv_UtfToLocal, PG_GBK, "41E4B8", -1, EC_CHAR_CUT_OR_MALFORMED, "41", 1, 1},
    {"cut sequence _ex", wv_UtfToLocal_ex, PG_GBK, "41E4B8", -1, 0, "41", 1, 1},
    {"full before a cut sequence", wv_UtfToLocal, PG_GBK, "41E4B8", 1, 101, "41", 1, 1},
    {"no room for A3 BF", wv_UtfToLocal, PG_GBK, "41ED959C", 2, 101, "41", 1, 1},
    {"to ISO-8859-1", wv_UtfToLocal, PG_ISO_8859_1, "C3A9", -1, 0, "E9", -1, 1},
    {"three bytes to ISO-8859-1", wv_UtfToLocal, PG_ISO_8859_1, "E282AC", -1, 0, "E282AC", -1, 3},
    {"lone lead to ISO-8859-1", wv_UtfToLocal_ex, PG_ISO_8859_1, "41C3", -1,
     EC_CHAR_CUT_OR_MALFORMED, "41", 2, 1},
    {"unknown id", wv_UtfToLocal, 0, "41", -1, 0, "", 12345, 12345},

    // Local code pages and UTF-16.
    {"GB18030 pair", u162l, PG_GB18030, "u:D83D DE00", -1, 0, "9439FC36", -1, 1},
    {"GB18030 to a pair", l2u16, PG_GB18030, "9439FC36", -1, 0, "u:D83D DE00", -1, 1},
    {"pair needs four bytes", l2u16, PG_GB18030, "419439FC36", 4, 101, "u:0041", 1, 1},
    {"lone high surrogate last", u162l, PG_GB18030, "u:0041 D83D", -1, EC_CHAR_CUT_OR_MALFORMED,
     "41", 2, 1},
    {"high surrogate then other", u162l, PG_GB18030, "u:D83D 0041", -1, EC_CHAR_CUT_OR_MALFORMED,
     "", 0, 0},
    {"lone low surrogate", u162l, PG_GB18030, "u:DE00", -1, 0, "A3BF", -1, 1},
    {"surrogate to GBK", u162l, PG_GBK, "u:D83D DE00", -1, 0, "A3BFA3BF", -1, 2},
    {"U+0000 to GBK", u162l, PG_GBK, "u:0000", -1, 0, "00", -1, 1},
    {"euro to GBK", u162l, PG_GBK, "u:20AC", -1, 0, "80", -1, 1},
    {"unmapped to EUC-KR", u162l, PG_EUC_KR, "u:0E01", -1, 0, "3F", -1, 1},
    {"one byte", u162l, PG_GBK, "41", -1, EC_CHAR_CUT_OR_MALFORMED, "", 0, 0},
    {"leftover byte", u162l, PG_GBK, "u:0041 0042 ", -1, 0, "4142", -1, 2},
    {"odd length", u162l, PG_GBK, "410042", -1, EC_CHAR_CUT_OR_MALFORMED, "41", 2, 1},
    {"GBK 80 to UTF-16", l2u16, PG_GBK, "80", -1, 0, "u:20AC", -1, 1},
    {"GBK FF to UTF-16", l2u16, PG_GBK, "FF", -1, 0, "u:FF1F", -1, 1},
    {"GB18030 80 to UTF-16", l2u16, PG_GB18030, "80", -1, 0, "u:FF1F", -1, 1},
    {"EUC-KR 80 to UTF-16", l2u16, PG_EUC_KR, "80", -1, 0, "u:003F", -1, 1},
    {"ISO-8859-9 to UTF-16", l2u16, PG_ISO_8859_9, "DD", -1, 0, "u:0130", -1, 1},
    {"cut GBK to UTF-16", l2u16, PG_GBK, "41B0", -1, EC_CHAR_CUT_OR_MALFORMED, "u:0041", 1, 1},
    {"Big5 refused", l2u16, PG_BIG5, "41", -1, EC_CODEPAGE_NOT_SUPPORTED, "", 12345, 12345},
    {"EUC-JP refused", u162l, PG_EUC_JP, "u:0041", -1, EC_CODEPAGE_NOT_SUPPORTED, "", 12345, 12345},
    {"UTF-16 id refused", l2u16, PG_UTF16, "", -1, EC_CODEPAGE_NOT_SUPPORTED, "", 12345, 12345},

    // Rules.
    {"UTF-16 pair to UTF-8", u16u8, 0, "u:D83D DE00", -1, 0, "F09F9880", -1, 1},
    {"last pair to UTF-8", u16u8, 0, "u:DBFF DFFF", -1, 0, "F48FBFBF", -1, 1},
    {"pair between units", u16u8, 0, "u:0041 D800 DC00 4E00", -1, 0, "41F0908080E4B880", -1, 3},
    {"pair needs four bytes", u16u8, 0, "u:0041 D83D DE00", 4, 101, "41", 2, 1},
    {"lone high surrogate", u16u8, 0, "u:D83D 0041", -1, 0, "EDA0BD41", -1, 2},
    {"lone high surrogate last", u16u8, 0, "u:0041 D83D", -1, 0, "41EDA0BD", -1, 2},
    {"lone low surrogate", u16u8, 0, "u:DE00 D83D", -1, 0, "EDB880EDA0BD", -1, 2},
    {"high surrogate then a byte", u16u8, 0, "3DD800", -1, EC_CHAR_CUT_OR_MALFORMED, "EDA0BD", 2,
     1},
    {"pair through the UTF-8 id", u162l, PG_UTF8, "u:D83D DE00", -1, 0, "F09F9880", -1, 1},
    {"UTF-8 to a pair", u8u16, 0, "F09F9880", -1, 0, "u:D83D DE00", -1, 1},
    {"encoded surrogates", u8u16, 0, "EDA0BDEDB880", -1, 0, "u:D83D DE00", -1, 2},
    {"overlong two-byte", u8u16, 0, "C080", -1, EC_CHAR_CUT_OR_MALFORMED, "", 0, 0},
    {"overlong three-byte", u8u16, 0, "41E08080", -1, EC_CHAR_CUT_OR_MALFORMED, "u:0041", 1, 1},
    {"overlong four-byte", u8u16, 0, "F08FBFBF", -1, EC_CHAR_CUT_OR_MALFORMED, "", 0, 0},
    {"bad continuation", u8u16, 0, "E4B841", -1, EC_CHAR_CUT_OR_MALFORMED, "", 0, 0},
    {"stray continuation", u8u16, 0, "80", -1, EC_CHAR_CUT_OR_MALFORMED, "", 0, 0},
    {"lead FE", u8u16, 0, "FE", -1, EC_CHAR_CUT_OR_MALFORMED, "", 0, 0},
    {"beyond U+10FFFF", u8u16, 0, "F4908080", -1, EC_CHAR_CUT_OR_MALFORMED, "", 0, 0},
    {"five-byte form", u8u16, 0, "F888808080", -1, EC_CHAR_CUT_OR_MALFORMED, "", 0, 0},
    {"cut sequence", u8u16, 0, "41E4", -1, EC_CHAR_CUT_OR_MALFORMED, "u:0041", 1, 1},
    {"U+10FFFF", u8u16, 0, "F48FBFBF", -1, 0, "u:DBFF DFFF", -1, 1},
    {"UTF-16 units to UTF-8", u16u8, 0, "u:0041 00E9 4E00", -1, 0, "41C3A9E4B880", -1, 3},
    {"UTF-16 leftover byte", u16u8, 0, "410042", -1, EC_CHAR_CUT_OR_MALFORMED, "41", 2, 1},
    {"UTF-16 no room", u16u8, 0, "u:0041 4E00", 3, 101, "41", 2, 1},
    {"ISO-8859-1 to UTF-16", l1u16, 0, "E9", -1, 0, "u:00E9", -1, 1},
    {"UTF-16 to ISO-8859-1", u16l1, 0, "u:00E9", -1, 0, "E9", -1, 1},
    {"UTF-16 above FF", u16l1, 0, "u:0041 0100 0042", -1, EC_CHAR_CUT_OR_MALFORMED, "41", 4, 1},
    {"TIS-620 A1", tisu16, 0, "A1", -1, 0, "u:0E01", -1, 1},
    {"TIS-620 FB", tisu16, 0, "FB", -1, 0, "u:0E5B", -1, 1},
    {"TIS-620 A0", tisu16, 0, "41A0", -1, EC_CHAR_CUT_OR_MALFORMED, "u:0041", 1, 1},
    {"TIS-620 DB", tisu16, 0, "DB", -1, EC_CHAR_CUT_OR_MALFORMED, "", 0, 0},
    {"to TIS-620", u16tis, 0, "u:0E01 0E5B", -1, 0, "A1FB", -1, 2},
    {"U+0E3B to TIS-620", u16tis, 0, "u:0E3B", -1, EC_CHAR_CUT_OR_MALFORMED, "", 2, 0},
    {"to TIS-620 full", u16tis, 0, "u:0041 0E01", 1, 101, "41", 2, 1},
    {"UTF-8 through UTF-16 id", l2u16, PG_UTF8, "E4B880", -1, 0, "u:4E00", -1, 1},
    {"ISO-8859-1 through UTF-16 id", l2u16, PG_ISO_8859_1, "FF", -1, 0, "u:00FF", -1, 1},
    {"TIS-620 through UTF-16 id", l2u16, PG_ISO_8859_11, "80", -1, EC_CHAR_CUT_OR_MALFORMED, "", 0,
     0},
    {"UTF-16 id to UTF-8", u162l, PG_UTF8, "u:4E00", -1, 0, "E4B880", -1, 1},

    // GBK and GB18030.
    {"FE50 to GB18030", gbk2gb, 0, "FE50", -1, 0, "8336C934", -1, 1},
    {"FE9F to GB18030", gbk2gb, 0, "FE9F", -1, 0, "8336CF39", -1, 1},
    {"FE51 stays", gbk2gb, 0, "FE51", -1, 0, "FE51", -1, 1},
    {"FEA0 stays", gbk2gb, 0, "FEA0", -1, 0, "FEA0", -1, 1},
    {"80 to A2E3", gbk2gb, 0, "80", -1, 0, "A2E3", -1, 1},
    {"FF copied", gbk2gb, 0, "FF", -1, 0, "FF", -1, 1},
    {"lead last copied", gbk2gb, 0, "41B0", -1, 0, "41B0", -1, 2},
    {"lead last _ex", gbk2gb_ex, 0, "41B0", -1, 0, "41", 1, 1},
    {"four bytes need room", gbk2gb, 0, "41FE50", 4, 101, "41", 1, 1},
    {"back to FE50", gb2gbk, 0, "8336C934", -1, 0, "FE50", -1, 1},
    {"back to FE9F", gb2gbk, 0, "8336CF39", -1, 0, "FE9F", -1, 1},
    {"before the mapped codes", gb2gbk, 0, "8336C933", -1, 0, "8336C933", -1, 1},
    {"A2E3 to 80", gb2gbk, 0, "A2E3", -1, 0, "80", -1, 1},
    {"pairs copied", gb2gbk, 0, "B0A1", -1, 0, "B0A1", -1, 1},
    {"cut four-byte copied", gb2gbk, 0, "41813081", -1, 0, "41813081", -1, 2},
    {"cut four-byte _ex", gb2gbk_ex, 0, "41813081", -1, 0, "41", 1, 1},
    {"cut four-byte without room", gb2gbk, 0, "41813081", 3, 101, "41", 1, 1},
};

// Decodes an expected output by the same hex and "u:" rules as the inputs, so both sides of the
// comparison are raw bytes before they are printed as hex.
std::string expect_bytes(const char *s)
{
    return bytes(s);
}

// Drives each row of kCases through call() and compares the return code, output, consumed length
// and character count.
TEST(CodepageEdge, Table)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        std::string in = bytes(c.in);
        // A cap of -1 becomes four times the input plus eight: the two-byte "B0A1" gets 16 bytes
        // of room, more than the three bytes of its UTF-8. No row that uses this default expects
        // 101.
        int64_t cap = c.cap >= 0 ? c.cap : int64_t(in.size()) * 4 + 8;
        // Res carries the return code, the written bytes and the used, written and nch
        // out-parameters as call() reports them.
        Res r = call(c.fn, c.id, in, cap);
        EXPECT_EQ(r.rc, c.rc);
        if (c.used == 12345) { // out-parameters untouched
            EXPECT_EQ(r.used, 12345);
            EXPECT_EQ(r.written, 12345);
            EXPECT_EQ(r.nch, 12345u);
            // These rows have no expected output, so the byte checks are skipped.
            continue;
        }
        // Comparing hex strings makes a mismatch print as readable digits rather than raw bytes.
        EXPECT_EQ(hex(r.out), hex(expect_bytes(c.out)));
        // A used of -1 means the whole input must be consumed, e.g. all four bytes of "81308130".
        EXPECT_EQ(r.used, c.used >= 0 ? c.used : int64_t(in.size()));
        if (c.nch >= 0) {
            EXPECT_EQ(r.nch, uint64_t(c.nch));
        }
    }
}

// A stop with 101 inside a multi-byte character consumes nothing of it, and a
// second call with the rest continues exactly.
TEST(CodepageEdge, ResumeAfterFullOutput)
{
    // Trace with room 4: 41 writes one byte, and E4 B8 80 writes D2 BB for three in all. F0 9F 98
    // 80 then needs four more where only one is left. So the call returns 101 having used 4 input
    // bytes (1 plus 3) and leaves the whole four-byte character for the next call.
    std::string in = bytes("41 E4B880 F09F9880 42");
    Res a = call(wv_UtfToLocal, PG_GB18030, in, 4);
    EXPECT_EQ(a.rc, 101);
    EXPECT_EQ(a.used, 4);
    EXPECT_EQ(hex(a.out), "41D2BB");
    // The second call starts at the untouched F0 with room 16. The joined outputs must read 41 D2
    // BB 94 39 FC 36 42, with no byte lost or repeated at the seam.
    Res b = call(wv_UtfToLocal, PG_GB18030, in.substr(size_t(a.used)), 16);
    EXPECT_EQ(b.rc, 0);
    EXPECT_EQ(hex(a.out + b.out), "41D2BB9439FC3642");
}

// A row for the functions that work out an output byte count from the input alone: the function,
// the code page, the input (hex, "u:" units or null), the expected return and the expected count.
struct CountCase {
    const char *what;
    int32_t (*fn)(const char *, int64_t, int32_t, int64_t *);
    int32_t id;
    const char *in;
    int32_t rc;
    // -7 here means the function must not write the count, since run() sets it to -7 before each
    // call.
    int64_t bytes;
};

// Counts agree with the conversion table above. In "GBK single bytes", 80 becomes E2 82 AC and FF
// becomes EF BF BD, three bytes each, and 41 stays one, so 7. "KOI8 table lengths" is D1 94 plus
// E2 95 9D, so 5. In the GBK and UTF-8 cut rows, the plain functions return
// EC_CHAR_CUT_OR_MALFORMED while the _ex2 forms return 0, both with the count of the whole
// characters before the cut.
const CountCase kCounts[] = {
    {"cut UTF-8", wv_get_utf8_to_local_byte_num, PG_GBK, "41E4B8", EC_CHAR_CUT_OR_MALFORMED, 1},
    {"cut UTF-8 _ex2", wv_get_utf8_to_local_byte_num_ex2, PG_GBK, "41E4B8", 0, 1},
    {"UTF-8 id counts the length", wv_get_utf8_to_local_byte_num, PG_UTF8, "41E4B8", 0, 3},
    {"UTF-8 to ISO-8859-1", wv_get_utf8_to_local_byte_num, PG_ISO_8859_1, "C3A9E282AC", 0, 4},
    {"lone lead to ISO-8859-1 _ex2", wv_get_utf8_to_local_byte_num_ex2, PG_ISO_8859_1, "41C3",
     EC_CHAR_CUT_OR_MALFORMED, 1},
    {"UTF-16 id gives nothing", wv_get_utf8_to_local_byte_num, PG_UTF16, "414243", 0, 0},
    {"rule to GB18030", wv_get_utf8_to_local_byte_num, PG_GB18030, "F09F9880", 0, 4},
    {"replacement to GBK", wv_get_utf8_to_local_byte_num, PG_GBK, "ED959C", 0, 2},
    {"replacement to Big5", wv_get_utf8_to_local_byte_num, PG_BIG5, "ED959C80", 0, 2},
    {"cut GBK", wv_get_local_to_utf8_byte_num, PG_GBK, "B0A1B0", EC_CHAR_CUT_OR_MALFORMED, 3},
    {"cut GBK _ex2", wv_get_local_to_utf8_byte_num_ex2, PG_GBK, "B0A1B0", 0, 3},
    {"GBK single bytes", wv_get_local_to_utf8_byte_num, PG_GBK, "80FF41", 0, 7},
    {"GB18030 rule", wv_get_local_to_utf8_byte_num, PG_GB18030, "9439FC36", 0, 4},
    {"GB18030 unmapped", wv_get_local_to_utf8_byte_num, PG_GB18030, "84318130", 0, 3},
    {"ISO-8859-1 by bytes", wv_get_local_to_utf8_byte_num, PG_ISO_8859_1, "41E9", 0, 3},
    {"UTF-16 id by bytes", wv_get_local_to_utf8_byte_num, PG_UTF16, "41E9", 0, 3},
    {"unknown id by bytes", wv_get_local_to_utf8_byte_num, 99, "E9E9", 0, 4},
    {"KOI8 table lengths", wv_get_local_to_utf8_byte_num, PG_KOI8R, "A4AE", 0, 5},
    {"TIS-620 to UTF-16", wv_get_local_to_utf16_byte_num, PG_ISO_8859_11, "A141", 0, 4},
    {"TIS-620 refused byte", wv_get_local_to_utf16_byte_num, PG_ISO_8859_11, "41A0",
     EC_CHAR_CUT_OR_MALFORMED, 2},
    {"ISO-8859-1 to UTF-16", wv_get_local_to_utf16_byte_num, PG_ISO_8859_1, "41E9", 0, 4},
    {"UTF-8 to UTF-16", wv_get_local_to_utf16_byte_num, PG_UTF8, "41E4B880F09F9880", 0, 8},
    {"bad UTF-8 to UTF-16", wv_get_local_to_utf16_byte_num, PG_UTF8, "41C080",
     EC_CHAR_CUT_OR_MALFORMED, 2},
    {"GB18030 to UTF-16", wv_get_local_to_utf16_byte_num, PG_GB18030, "B0A19439FC3690202020", 0, 8},
    {"cut GB18030 to UTF-16", wv_get_local_to_utf16_byte_num, PG_GB18030, "B0A181",
     EC_CHAR_CUT_OR_MALFORMED, 2},
    {"Big5 to UTF-16 refused", wv_get_local_to_utf16_byte_num, PG_BIG5, "41",
     EC_CODEPAGE_NOT_SUPPORTED, -7},
    {"null text", wv_get_local_to_utf16_byte_num, PG_GBK, nullptr, 0, 0},
};

// Forwards to wv_get_utf16_to_local_byte_num unchanged, so kCounts16 can name it through a
// function of exactly the CountCase pointer type.
int32_t u16count(const char *s, int64_t n, int32_t id, int64_t *b)
{
    return wv_get_utf16_to_local_byte_num(s, n, id, b);
}

// Inputs are UTF-16 units. In "GB18030 pair", 4E00 takes 2 bytes, D83D DE00 together take 4 and
// 0080 takes 4, so 10. In "UTF-8 lengths", the D83D at the end still counts 3 bytes, matching the
// ED A0 BD that u16u8 writes for it, and 1+2+3+3 gives 9.
const CountCase kCounts16[] = {
    {"UTF-8 lengths", u16count, PG_UTF8, "u:0041 00E9 4E00 D83D", 0, 9},
    {"UTF-8 pair", u16count, PG_UTF8, "u:D83D DE00 DE00", 0, 7},
    {"ISO-8859-1 above FF", u16count, PG_ISO_8859_1, "u:0041 0100", EC_CHAR_CUT_OR_MALFORMED, 1},
    {"TIS-620 outside", u16count, PG_ISO_8859_11, "u:0E01 0E3B", EC_CHAR_CUT_OR_MALFORMED, 1},
    {"GB18030 pair", u16count, PG_GB18030, "u:4E00 D83D DE00 0080", 0, 10},
    {"GB18030 lone high", u16count, PG_GB18030, "u:4E00 D83D", EC_CHAR_CUT_OR_MALFORMED, 2},
    {"GBK replacement", u16count, PG_GBK, "u:0E01 20AC", 0, 3},
    {"leftover byte", u16count, PG_GBK, "4100E9", EC_CHAR_CUT_OR_MALFORMED, 1},
    {"EUC-JP refused", u16count, PG_EUC_JP, "u:0041", EC_CODEPAGE_NOT_SUPPORTED, -7},
};

TEST(CodepageEdge, Estimators)
{
    // Runs one CountCase, shared by both tables so they get the same checks.
    auto run = [](const CountCase &c) {
        SCOPED_TRACE(c.what);
        // A null in stays null in the call below while its length is 0, so "null text" tests a
        // null pointer and not an empty string.
        std::string in = c.in ? bytes(c.in) : std::string();
        // Preset to a value no row computes, so a refused code page that leaves b alone is caught
        // by the -7 in its row.
        int64_t b = -7;
        EXPECT_EQ(c.fn(c.in ? in.data() : nullptr, int64_t(in.size()), c.id, &b), c.rc);
        EXPECT_EQ(b, c.bytes);
    };
    for (const CountCase &c : kCounts)
        run(c);
    for (const CountCase &c : kCounts16)
        run(c);
}

// The _ex estimators also report how many input bytes they examined. In "41 B0A1 B0", 41 and B0A1
// need 1 and 3 UTF-8 bytes, so b is 4. The cut B0 is left out of e, which stops at 3.
TEST(CodepageEdge, EstimatorExaminedLength)
{
    std::string in = bytes("41 B0A1 B0");
    int64_t b = -1, e = -1;
    EXPECT_EQ(wv_get_local_to_utf8_byte_num_ex(in.data(), 4, PG_GBK, &b, &e),
              EC_CHAR_CUT_OR_MALFORMED);
    EXPECT_EQ(b, 4);
    EXPECT_EQ(e, 3);
    in = bytes("41 E4B8");
    // Only the 41 of "41 E4B8" is whole, so both the output count and the examined length are 1.
    EXPECT_EQ(wv_get_utf8_to_local_byte_num_ex(in.data(), 3, PG_GBK, &b, &e),
              EC_CHAR_CUT_OR_MALFORMED);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(e, 1);
    // The UTF-16 id gives 0 with both counts zero, as does a null text with a nonzero length
    // below.
    EXPECT_EQ(wv_get_utf8_to_local_byte_num_ex(in.data(), 3, PG_UTF16, &b, &e), 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(e, 0);
    EXPECT_EQ(wv_get_local_to_utf8_byte_num_ex(nullptr, 5, PG_GBK, &b, &e), 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(e, 0);
}

// These estimators count the bytes after the remapping between GBK and GB18030. For "FE5180FF41",
// FE51 stays 2, 80 becomes A2E3 for 2, and FF and 41 stay 1 each, so 6. For the GB18030 text, A2E3
// becomes 80 (1), B0A1 stays 2, 8336C934 becomes FE50 (2) and 8431A439 keeps 4, so 9.
TEST(CodepageEdge, GbkGb18030Estimators)
{
    struct {
        int32_t (*fn)(const char *, int64_t, int64_t *);
        const char *in;
        int64_t bytes;
    } cases[] = {
        {wv_get_gbk_to_gb18030_byte_num, "FE50", 4},
        {wv_get_gbk_to_gb18030_byte_num, "FE5180FF41", 6},
        {wv_get_gbk_to_gb18030_byte_num, "41B0", 2},
        {wv_get_gbk_to_gb18030_byte_num_ex, "41B0", 1},
        {wv_get_gb18030_to_gbk_byte_num, "A2E3B0A18336C9348431A439", 9},
        {wv_get_gb18030_to_gbk_byte_num, "41813081", 4},
        {wv_get_gb18030_to_gbk_byte_num_ex, "41813081", 1},
    };
    // A lead at the end of "41B0" is copied by the plain counter, giving 2, and dropped by the _ex
    // form, giving 1; each case returns 0.
    for (auto &c : cases) {
        SCOPED_TRACE(c.in);
        std::string in = bytes(c.in);
        int64_t b = -1;
        EXPECT_EQ(c.fn(in.data(), int64_t(in.size()), &b), 0);
        EXPECT_EQ(b, c.bytes);
    }
}

TEST(CodepageEdge, Counting)
{
    // The out-parameters start at 9 so each check shows they were written.
    uint64_t ch = 9, by = 9;
    EXPECT_EQ(wv_utf8_char_number("ab", 2, &ch, &by), 0);
    EXPECT_EQ(ch, 2u);
    EXPECT_EQ(by, 2u);
    // A cut E4 after "a" gives one character of one byte along with EC_CHAR_CUT_OR_MALFORMED.
    EXPECT_EQ(wv_utf8_char_number("a\xE4", 2, &ch, &by), EC_CHAR_CUT_OR_MALFORMED);
    EXPECT_EQ(ch, 1u);
    EXPECT_EQ(by, 1u);
    // A null chars pointer is accepted when only the byte count is wanted.
    EXPECT_EQ(wv_utf8_char_number("\xE4\xB8\x80", 3, nullptr, &by), 0);
    EXPECT_EQ(by, 3u);

    uint32_t c32 = 9, b32 = 9;
    // In GBK "a B0A1 B0", a and B0A1 are whole (2 characters in 3 bytes) and the last B0 is cut.
    EXPECT_EQ(wv_get_valid_chars("a\xB0\xA1\xB0", 4, PG_GBK, &c32, &b32), EC_CHAR_CUT_OR_MALFORMED);
    EXPECT_EQ(c32, 2u);
    EXPECT_EQ(b32, 3u);
    // 81 30 81 30 is one four-byte character and B0 A1 one two-byte, so 2 characters fill all 6
    // bytes.
    EXPECT_EQ(wv_get_valid_chars("\x81\x30\x81\x30\xB0\xA1", 6, PG_GB18030, &c32, &b32), 0);
    EXPECT_EQ(c32, 2u);
    EXPECT_EQ(b32, 6u);
    // A null bytes pointer is accepted; the lone 81 after a is counted as cut.
    EXPECT_EQ(wv_get_valid_chars("a\x81", 2, PG_GB18030, &c32, nullptr), EC_CHAR_CUT_OR_MALFORMED);
    EXPECT_EQ(c32, 1u);
    EXPECT_EQ(wv_get_valid_chars("\x8F\xA2\xF1", 3, PG_EUC_JP, &c32, &b32), 0);
    EXPECT_EQ(c32, 1u);
    // For the UTF-16 id, three bytes hold one whole unit, so one character is counted and the odd
    // byte is reported as cut. Id 0 is refused, and a null text counts nothing with rc 0.
    EXPECT_EQ(wv_get_valid_chars("abc", 3, PG_UTF16, &c32, &b32), EC_CHAR_CUT_OR_MALFORMED);
    EXPECT_EQ(c32, 1u);
    EXPECT_EQ(wv_get_valid_chars("abc", 3, 0, &c32, &b32), EC_CODEPAGE_NOT_SUPPORTED);
    EXPECT_EQ(c32, 0u);
    EXPECT_EQ(wv_get_valid_chars(nullptr, 3, PG_GBK, &c32, &b32), 0);
    EXPECT_EQ(c32, 0u);
    EXPECT_EQ(b32, 0u);
}

// encoding_mblen(id, s, pos, n) gives the length of the character at pos. For GB18030 it also
// looks at the second byte: 30, 7F and FF give 4, 40 gives 2, and a lead with nothing after it
// gives 2. Ids 0 and 13 give 0.
TEST(CodepageEdge, CharacterLengths)
{
    struct {
        int32_t id;
        const char *in;
        int32_t len;
    } cases[] = {
        {PG_UTF8, "41", 1},
        {PG_UTF8, "C3A9", 2},
        {PG_UTF8, "E4B880", 3},
        {PG_UTF8, "F09F9880", 4},
        {PG_UTF8, "80", 1},
        {PG_UTF8, "F8", 1},
        {PG_GBK, "80", 1},
        {PG_GBK, "81", 2},
        {PG_GBK, "FF", 1},
        {PG_BIG5, "80", 2},
        {PG_EUC_JP, "80", 1},
        {PG_EUC_JP, "8F", 3},
        {PG_EUC_JP, "8E", 2},
        {PG_EUC_KR, "FF", 2},
        {PG_ISO_8859_9, "FF", 1},
        {PG_GB18030, "8130", 4},
        {PG_GB18030, "817F", 4},
        {PG_GB18030, "81FF", 4},
        {PG_GB18030, "8140", 2},
        {PG_GB18030, "81", 2},
        {PG_GB18030, "80", 1},
        {PG_UTF16, "4100", 2},
        {PG_SQL_ASCII, "FF", 1},
        {0, "41", 0},
        {13, "41", 0},
    };
    for (auto &c : cases) {
        std::string in = bytes(c.in);
        EXPECT_EQ(encoding_mblen(c.id, in.data(), 0, int64_t(in.size())), c.len)
            << c.id << " " << c.in;
    }
    // A pos already at n, or a null text, gives 0. With pos 1, the lead 81 is read at that offset,
    // not at the start.
    EXPECT_EQ(encoding_mblen(PG_GBK, "ab", 2, 2), 0);
    EXPECT_EQ(encoding_mblen(PG_GBK, nullptr, 0, 2), 0);
    EXPECT_EQ(encoding_mblen(PG_GB18030, "a\x81\x40", 1, 3), 2);
}

// Ids 1 and 12 pass pg_check_encoding while 0 and 13 fail, and 13 and -1 get the name UNKNOWN.
// pg_mblen_arr must hold exactly these entries for ids 0 to 12.
TEST(CodepageEdge, Ids)
{
    EXPECT_EQ(pg_check_encoding(0), 0);
    EXPECT_EQ(pg_check_encoding(1), 1);
    EXPECT_EQ(pg_check_encoding(12), 1);
    EXPECT_EQ(pg_check_encoding(13), 0);
    EXPECT_STREQ(wv_get_code_str_by_id(1), "PG_UTF8");
    EXPECT_STREQ(wv_get_code_str_by_id(10), "PG_GB18030");
    EXPECT_STREQ(wv_get_code_str_by_id(12), "PG_UTF16");
    EXPECT_STREQ(wv_get_code_str_by_id(13), "UNKNOWN");
    EXPECT_STREQ(wv_get_code_str_by_id(-1), "UNKNOWN");
    const int32_t fixed[13] = {0, 0, 0, 0, 1, 0, 0, 1, 1, 1, 0, 1, 0};
    for (int i = 0; i < 13; i++)
        EXPECT_EQ(pg_mblen_arr[i], fixed[i]) << i;
}

// Single-character values pack UTF-8 bytes into one integer, first byte highest. C3 A9 is 0xC3A9,
// which utf8_to_unicode_value turns into 0xE9 and wv_unicode2utf8 turns back.
TEST(CodepageEdge, SingleCharacterHelpers)
{
    EXPECT_EQ(utf8_to_unicode_value(0x41), 0x41u);
    EXPECT_EQ(utf8_to_unicode_value(0xC3A9), 0xE9u);
    EXPECT_EQ(utf8_to_unicode_value(0xE4B880), 0x4E00u);
    EXPECT_EQ(utf8_to_unicode_value(0xF09F9880), 0x1F600u);
    EXPECT_EQ(wv_unicode2utf8(0x41), 0x41u);
    EXPECT_EQ(wv_unicode2utf8(0xE9), 0xC3A9u);
    EXPECT_EQ(wv_unicode2utf8(0x4E00), 0xE4B880u);
    EXPECT_EQ(wv_unicode2utf8(0x10FFFF), 0xF48FBFBFu);
    // Above 0x10FFFF, wv_unicode2utf8 gives the same EF BC 9F that the conversions write for
    // GB18030 codes they cannot map.
    EXPECT_EQ(wv_unicode2utf8(0x110000), 0xEFBC9Fu);
    const uint8_t smile[] = {0xF0, 0x9F, 0x98, 0x80};
    EXPECT_EQ(wv_utf82unicode(smile), 0x1F600u);
    // The GB18030 helpers pack four bytes the same way, so U+1F600 is 0x9439FC36. Here the
    // four-byte code 81 30 81 30 and the one past U+10FFFF both give EF BC 9F.
    EXPECT_EQ(wv_utf8_gb18030_ex(smile), 0x9439FC36u);
    const uint8_t gb[] = {0x94, 0x39, 0xFC, 0x36};
    EXPECT_EQ(wv_gb18030_utf8_ex(gb), 0xF09F9880u);
    const uint8_t bmp4[] = {0x81, 0x30, 0x81, 0x30};
    EXPECT_EQ(wv_gb18030_utf8_ex(bmp4), 0xEFBC9Fu);
    const uint8_t past[] = {0xE3, 0x32, 0x9A, 0x36};
    EXPECT_EQ(wv_gb18030_utf8_ex(past), 0xEFBC9Fu);
    const uint8_t overlong[] = {0xF0, 0x80, 0x80, 0x80};
    EXPECT_EQ(wv_utf8_gb18030_ex(overlong), 0xA3BFu);

    // wv_is_space_SBC_case reports a full-width space at the start and writes its byte length to
    // n: E3 80 80 in UTF-8 gives 3, and A1 A1 in GB18030 gives 2. The same pair is not one in
    // Big5, nor when the given length is 1, and a cut E3 80 is not one either.
    int32_t n = -1;
    EXPECT_EQ(wv_is_space_SBC_case("\xE3\x80\x80\x41", 4, &n, PG_UTF8), 1);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(wv_is_space_SBC_case("\xA1\xA1", 2, &n, PG_GB18030), 1);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(wv_is_space_SBC_case("\xA1\xA1", 2, &n, PG_EUC_KR), 1);
    EXPECT_EQ(wv_is_space_SBC_case("\xA1\xA1", 2, &n, PG_BIG5), 0);
    EXPECT_EQ(wv_is_space_SBC_case("\xA1\xA1", 1, &n, PG_GBK), 0);
    EXPECT_EQ(wv_is_space_SBC_case("\xE3\x80", 2, &n, PG_UTF8), 0);
}

// wv_get_char_unicode_vals writes one code point per character, plus their count. Unmapped
// characters give 0x3F or 0xFF1F as the rows show, and the zero byte in "410042" ends the text
// with rc 0.
TEST(CodepageEdge, CodePointsOfText)
{
    struct {
        int32_t id;
        const char *in;
        int32_t rc;
        std::vector<int32_t> vals;
    } cases[] = {
        {PG_UTF8, "41C3A9E4B880F09F988080FF", 0, {0x41, 0xE9, 0x4E00, 0x1F600, 0x80, 0xFF}},
        {PG_UTF8, "41E4B8", EC_CHAR_CUT_OR_MALFORMED, {0x41}},
        {PG_UTF8, "410042", 0, {0x41}},
        {PG_GBK, "B0A180FFA140", 0, {0x554A, 0x20AC, 0xFF1F, 0xFF1F}},
        {PG_GB18030, "8130813094 39FC36", 0, {0x80, 0x1F600}},
        {PG_BIG5, "A4408862A3C0", 0, {0x4E00, 0xCA, 0x3F}},
        {PG_EUC_JP, "8FA2F18EB1", 0, {0x2116, 0xFF71}},
        {PG_KOI8R, "A441", 0, {0x454, 0x41}},
        {PG_ISO_8859_1, "E9", 0, {0xE9}},
        {PG_SQL_ASCII, "E9", 0, {0x3F}},
        {PG_GBK, "41B0", EC_CHAR_CUT_OR_MALFORMED, {0x41}},
        {PG_UTF16, "4100", EC_CODEPAGE_NOT_SUPPORTED, {}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.in);
        std::string in = bytes(c.in);
        // One slot per byte and one more, each -1, so slots the function never writes keep a value
        // no code point has.
        std::vector<int32_t> vals(in.size() + 1, -1);
        int32_t n = -1;
        EXPECT_EQ(wv_get_char_unicode_vals(in.data(), int32_t(in.size()), c.id, vals.data(), &n),
                  c.rc);
        // ASSERT ends the case before resize, which with a bad n such as -1 would ask for an
        // enormous size.
        ASSERT_EQ(n, int32_t(c.vals.size()));
        vals.resize(size_t(n));
        EXPECT_EQ(vals, c.vals);
    }
}

// bin_search2 returns the index of a key in a table sorted by key. For a missing key it still
// returns some index in range, so the key there must be compared. It returns -1 for an empty or
// null table.
TEST(CodepageEdge, BinarySearch)
{
    // The values are out of order ({200, 2} is last), which shows only the keys need order.
    const wv_cp_pair t[] = {{1, 10}, {5, 50}, {9, 90}, {200, 2}};
    EXPECT_EQ(bin_search2(5, t, 4), 1);
    EXPECT_EQ(bin_search2(200, t, 4), 3);
    EXPECT_EQ(bin_search2(1, t, 4), 0);
    int32_t i = bin_search2(6, t, 4);
    ASSERT_GE(i, 0);
    ASSERT_LT(i, 4);
    EXPECT_NE(t[i].key, 6u);
    EXPECT_EQ(bin_search2(6, t, 0), -1);
    EXPECT_EQ(bin_search2(6, nullptr, 4), -1);
}

} // namespace
