// Fuzz target of application values into server values: text, UTF-16 text
// and random structures of every C type through the C-to-server dispatcher
// into every slot, into a destination of the chosen size.
// Input: a byte choosing the server type, one the C type, one the context,
// one the destination size, then the value.
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <memory>

#include "fuzz_check.h"
#include "wpi/wire/conn_int.h"
#include "wpi/conv/ctype2dtype.h"
#include "wpi/core/diag.h"
#include "wpi/core/lob_hndl.h"
#include "wpi/stmt/stmt_hndl.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_pub.h"
#include "wv/wpi_ctype.h"

namespace
{

struct TypeRow {
    int32_t type, length, scale;
};

const TypeRow kTypes[] = {
    {0, 10, 0},          {1, 0, 0},   {2, 20, 0},          {2, 0, 0},        {2, 512, 6},
    {19, 0x7FFFFFFF, 0}, {3, 1, 0},   {5, 1, 0},           {6, 2, 0},        {7, 4, 0},
    {8, 8, 0},           {9, 0, 0},   {9, 12, 2},          {9, 0, 129},      {9, 38, 38},
    {10, 4, 0},          {11, 8, 0},  {12, 0x7FFFFFFF, 0}, {13, 1, 0},       {14, 3, 0},
    {15, 5, 3},          {16, 8, 6},  {17, 8, 0},          {18, 20, 0},      {20, 12, 0x0096},
    {21, 24, 0x0396},    {22, 7, 0},  {23, 10, 3},         {26, 9, 9},       {28, 12, 0},
    {117, 0, 0},         {119, 0, 0}, {4, 0, 0},           {24, 0, 0},       {16, 8, 0x1006},
    {16, 8, 0x2006},     {27, 11, 3}, {15, 5, 0},          {21, 24, 0x0C96},
};

const wpi_cnvt_info kCnvt[] = {
    {1, 1, 1, 1, 0, 0},
    {1, 10, 1, 1, 1, 0},
    {10, 1, 1, 1, 2, 0},
    {2, 10, 1, 1, 3, 0},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4 || size - 4 > 70000)
        return 0;
    const TypeRow &row = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
    const int16_t ctype = static_cast<int16_t>(data[1] % 40 == 39 ? 1002 : data[1] % 40);
    const uint8_t mode = data[2];
    const int64_t cap = (data[3] & 0x80) ? (data[3] & 0x7F) * 600 : data[3];
    const uint32_t len = static_cast<uint32_t>(size - 4);

    wpi_cnvt_info cv = kCnvt[mode % 4];
    zone_info z{};
    memcpy(z.num_chars, (mode & 4) ? ",." : ".,", 3);
    z.cnvt = &cv;
    z.local_code = (mode & 8) ? 12 : cv.local_code;
    z.space_trunc = (mode & 16) ? 0 : 1;
    z.compatible_mode = (mode & 32) ? 1 : 0;
    z.chr_trunc = (mode & 64) ? 0 : 1;
    z.svr_compat_mode = (mode & 128) ? 2 : 0;
    z.msg_version = (data[3] & 1) ? 8 : 9;
    z.num2char_mode = data[3] % 3;
    z.epno_bits = 4;
    z.real_bits = 44;
    z.max_hpno = 65535;
    z.max_epno = 15;
    dtype_info t{row.type, row.length, row.scale, nullptr, 0};
    // Compiled formats in every slot for the upper C-type bytes, so that the
    // text cells' format paths see the input too.
    static wpi_dtfmt fmts[5];
    static bool made = [] {
        const char *texts[5] = {"DD/MM/YYYY", "YYYY-MM-DD HH24:MI:SS.FF", "HH24.MI.SS.FF",
                                "YYYY-MM-DD HH24:MI:SS.FF TZH:TZM", "HH24:MI:SS.FF TZH:TZM"};
        for (int k = 0; k < 5; ++k) {
            wpi_init_dtfmt(&fmts[k]);
            if (wpi_parse_dtfmt(texts[k], &fmts[k], '.') != 70000)
                abort();
        }
        return true;
    }();
    (void)made;
    if (data[1] >= 120)
        for (int k = 0; k < 5; ++k) {
            z.slots[k].used = 1;
            z.slots[k].format = *fmts[k].format;
        }

    // A fixed-size C value is read at its size whatever its length, as the
    // application's buffer holds it; the block is at least that long and
    // ends in zero bytes that hold a 16-bit NUL at an even offset for the
    // NUL-terminated form.
    const size_t block = std::max<size_t>(len, 32) + 4;
    std::unique_ptr<uint8_t[]> value(new uint8_t[block]());
    memcpy(value.get(), data + 4, len);
    int64_t src_len = (data[3] & 2) && ctype == 0 ? int64_t{-3} : static_cast<int64_t>(len);
    // A BFILE handle is the application's pointer: the source holds one to a
    // handle made of the input (its tag right or wrong, names unterminated
    // at their full size).
    const bool handle = row.type == 2 && row.length == 512 && (ctype == 1002 || ctype == 30);
    wpi_bfile bf{};
    if (handle) {
        hhead_set_magic(&bf, (len & 1) ? 5 : WPI_HANDLE_BFILE);
        const size_t dl = std::min<size_t>(len / 2, sizeof bf.dir);
        memcpy(bf.dir, data + 4, dl);
        memcpy(bf.name, data + 4 + dl, std::min<size_t>(len - dl, sizeof bf.name));
        memcpy(&bf.id, data, 4);
        void *h = &bf;
        memcpy(value.get(), &h, sizeof h);
        src_len = sizeof h;
    }
    // An object handle is the application's pointer as well: the source
    // holds one to a block of zeros, which the handle check refuses (a
    // pointer made of the input's bytes would point anywhere).
    static uint64_t not_a_handle[64];
    if ((ctype >= WSQL_C_CLASS && ctype <= WSQL_C_SARRAY) ||
        (ctype == WSQL_C_DEFAULT && wpi_dtype_is_obj_low(row.type))) {
        void *h = not_a_handle;
        memcpy(value.get(), &h, sizeof h);
        src_len = sizeof h;
    }
    std::unique_ptr<uint8_t[]> dst(new uint8_t[cap > 0 ? cap : 1]);
    int64_t written = -1, used_chars = -1, used_bytes = -1;
    int32_t rc = wpi_ctype2dtype(value.get(), src_len, ctype, cap > 0 ? dst.get() : nullptr, cap,
                                 &t, &z, &written, &used_chars, &used_bytes);
    FUZZ_CHECK(rc >= 70000 ? rc <= 70015 : (rc <= -70000 && rc >= -70117), "result %d", rc);
    if (rc >= 70000) {
        FUZZ_CHECK(written >= 0 && written <= cap, "written %lld of %lld",
                   static_cast<long long>(written), static_cast<long long>(cap));
        FUZZ_CHECK(used_bytes >= 0 && used_chars >= 0, "used %lld %lld",
                   static_cast<long long>(used_chars), static_cast<long long>(used_bytes));
        if ((ctype == 0 || ctype == 12 || ctype == 30) && src_len >= 0 && !handle)
            FUZZ_CHECK(used_bytes <= static_cast<int64_t>(len), "used %lld of %u",
                       static_cast<long long>(used_bytes), len);
    } else {
        FUZZ_CHECK(written == 0, "written %lld on failure", static_cast<long long>(written));
    }
    return 0;
}
