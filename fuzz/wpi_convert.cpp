// Fuzz target of server values into C types: one value of any column type
// through the per-value dispatcher, and the same bytes as one row of a batch
// column where they fill a cell, into a buffer of the chosen size.
// Input: a byte choosing the column type, one the C type, one the context,
// one the buffer size (its high bits: compatibility mode 1, sessions zones
// far apart), then the value.
#include <stdint.h>
#include <string.h>

#include <memory>

#include "fuzz_check.h"
#include "wpi/conv/dtype_ex.h"
#include "wpi/core/wpi_hndl.h"
#include "wv/bdta3.h"
#include "wv/xdec.h"

namespace
{

struct TypeRow {
    int32_t type, length, scale;
    int16_t step; // the batch cell size; 0: no batch form
};

const TypeRow kTypes[] = {
    {0, 10, 0, 16},         {1, 10, 0, 16},       {2, 50, 0, 16},         {2, 512, 6, 16},
    {19, 0x7FFFFFFF, 0, 0}, {3, 1, 0, 4},         {5, 1, 0, 4},           {6, 2, 0, 4},
    {7, 4, 0, 4},           {8, 8, 0, 8},         {9, 0, 0, 30},          {9, 20, 4, 30},
    {10, 4, 0, 4},          {11, 8, 0, 8},        {12, 0x7FFFFFFF, 0, 0}, {13, 1, 0, 0},
    {14, 3, 0, 13},         {15, 5, 3, 13},       {16, 8, 6, 13},         {16, 8, 0x1003, 13},
    {17, 8, 0, 16},         {18, 20, 0, 16},      {20, 12, 0x0096, 12},   {20, 12, 0x0296, 12},
    {21, 24, 0x0396, 24},   {21, 24, 0x0C96, 24}, {21, 24, 0x0496, 24},   {22, 7, 0, 13},
    {23, 10, 3, 13},        {26, 9, 9, 13},       {28, 12, 0, 16},        {29, 4, 0, 4},
};

const wpi_cnvt_info kCnvt[] = {
    {1, 1, 1, 1, 0, 0},
    {10, 1, 1, 1, 0, 1},
    {1, 10, 1, 1, 0, 2},
    {2, 10, 1, 1, 0, 4},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4 || size - 4 > 70000)
        return 0;
    const TypeRow &row = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
    const int16_t ctype = static_cast<int16_t>(data[1] % 40 == 39 ? 1002 : data[1] % 40);
    const uint8_t mode = data[2];
    const int64_t cap = data[3] % 80;
    const uint32_t len = static_cast<uint32_t>(size - 4);

    wpi_cnvt_info cv = kCnvt[mode % 4];
    zone_info z{};
    memcpy(z.num_chars, (mode & 4) ? ",." : ".,", 3);
    z.cnvt = &cv;
    z.local_code = (mode & 8) ? 12 : cv.local_code;
    z.nul_term = (mode & 16) ? 0 : 1;
    z.chr_chk = (mode & 32) ? 1 : 0;
    z.chr_trunc = (mode & 64) ? 0 : 1;
    z.client_compat = (mode & 128) ? 7 : 0;
    z.compatible_mode = ((data[3] / 80) & 1) != 0 ? 1 : 0;
    if (data[3] >= 160) {
        z.client_tz = 840;
        z.server_tz = -779;
    }
    z.epno_bits = 16;
    z.real_bits = 48;
    dtype_info t{row.type, row.length, row.scale, nullptr, 0};

    // The value and the buffer in heap blocks of their own sizes, so that a
    // read or write past either is seen by the sanitizer.
    std::unique_ptr<uint8_t[]> value(new uint8_t[len > 0 ? len : 1]);
    memcpy(value.get(), data + 4, len);
    std::unique_ptr<uint8_t[]> buf(new uint8_t[cap > 0 ? cap : 1]);
    // Handle targets (BFILE, objects) read the application's handle pointer
    // from the buffer: it holds one to a block of zeros, which the handle
    // check refuses, not whatever the heap left there.
    static uint64_t not_a_handle[64];
    if ((ctype == 1002 || ctype == 30 || (ctype >= 31 && ctype <= 34)) &&
        cap >= static_cast<int64_t>(sizeof(void *))) {
        void *h = not_a_handle;
        memcpy(buf.get(), &h, sizeof h);
    }
    int32_t consumed = -1;
    int64_t written = -1, full = -1;
    int32_t rc = wpi_dtype2ctype(&t, value.get(), len, ctype, cap > 0 ? buf.get() : nullptr, cap,
                                 &z, 1, &consumed, &written, &full);
    FUZZ_CHECK(rc >= 70000 ? rc <= 70015 : (rc <= -70000 && rc >= -70117), "result %d", rc);
    if (rc >= 70000) {
        FUZZ_CHECK(written >= 0 && written <= cap, "written %lld of %lld",
                   static_cast<long long>(written), static_cast<long long>(cap));
        // A CHAR read as text counts the blanks up to its declared length
        // among the bytes used.
        uint32_t room = len;
        if ((t.type == 0 || t.type == 1) && t.length > 0 && static_cast<uint32_t>(t.length) > len)
            room = static_cast<uint32_t>(t.length);
        FUZZ_CHECK(consumed >= 0 && static_cast<uint32_t>(consumed) <= room, "consumed %d of %u",
                   consumed, room);
        FUZZ_CHECK(full >= 0, "full %lld", static_cast<long long>(full));
    }

    if (row.step == 0)
        return 0;
    // One batch row: strings point at the value, fixed cells take its first
    // bytes (a cell the value does not fill is left out).
    std::unique_ptr<uint8_t[]> cell(new uint8_t[row.step]);
    // Where the batch cell holds exactly what the record holds, the two
    // outcomes must agree.
    bool same_form = false;
    if (row.step == 16 && (row.type <= 2 || row.type == 17 || row.type == 18)) {
        // A CHAR value carries its blanks up to the declared length in both.
        uint32_t blanks =
            (row.type <= 1 && static_cast<uint32_t>(row.length) > len) ? row.length - len : 0;
        colstr c{len, blanks, len > 0 ? reinterpret_cast<char *>(value.get()) : nullptr};
        memcpy(cell.get(), &c, sizeof c);
        same_form = true;
    } else if (row.type == 9) {
        // A decimal cell holds what a valid record reads as.
        if (len < 1 || len > XDEC_REC_MAX_LEN ||
            xdec_validate(value.get(), static_cast<uint16_t>(len)) != 0)
            return 0;
        xdec x;
        xdec_move_from_nrec(&x, value.get(), static_cast<uint16_t>(len));
        memcpy(cell.get(), &x, sizeof x);
        same_form = true;
    } else if (len >= static_cast<uint32_t>(row.step)) {
        memcpy(cell.get(), value.get(), row.step);
        // Numbers and intervals: the cell is the record's bytes.
        same_form = len == static_cast<uint32_t>(row.step) &&
                    (row.type == 7 || row.type == 8 || row.type == 10 || row.type == 11 ||
                     row.type == 20 || row.type == 21);
    } else {
        return 0;
    }
    const int32_t one_rc = rc;
    const int64_t one_written = written, one_full = full;
    std::unique_ptr<uint8_t[]> one_buf(new uint8_t[cap > 0 ? cap : 1]);
    memcpy(one_buf.get(), buf.get(), cap > 0 ? cap : 1);
    uint8_t flag = 1;
    coldata d{};
    d.step = row.step;
    d.capacity = 1;
    d.null_flags = &flag;
    d.values = cell.get();
    bdta3_col col{};
    col.data = &d;
    int64_t ind = 0, oct = 0, wr = 0, ret = 0;
    int32_t used = 0;
    uint8_t rflag = 0;
    uint16_t status = 0;
    fill_info f{cap > 0 ? buf.get() : nullptr, cap, &ind, &oct, &wr};
    err_info e{};
    e.row_flags = &rflag;
    e.row_status = &status;
    rc = wpi_dtype2ctype_ex(&t, &col, 0, 1, ctype, &z, &used, &ret, &f, &e);
    FUZZ_CHECK(rc == 70000 || (rc <= -70000 && rc >= -70117), "batch result %d", rc);
    if (rc == 70000 && rflag == 0)
        FUZZ_CHECK(wr >= 0 && wr <= cap, "batch written %lld", static_cast<long long>(wr));
    if (same_form && len > 0) {
        if (rc < 0) {
            // A blank text is refused before the pair is looked up: alone
            // with WPI_ERR_ILLEGAL_CHAR, in a batch with WPI_ERR_ILLEGAL_CHAR for its row and the
            // call's own refusal.
            FUZZ_CHECK(one_rc == rc || (one_rc == WPI_ERR_ILLEGAL_CHAR && rflag == 1),
                       "call refused with %d, one value %d", rc, one_rc);
        } else if (one_rc < 0) {
            FUZZ_CHECK(rflag == 1, "one value %d, batch row converted", one_rc);
        } else {
            FUZZ_CHECK(rflag == 0 && oct == one_full && wr == one_written,
                       "batch full %lld written %lld, one value %lld %lld",
                       static_cast<long long>(oct), static_cast<long long>(wr),
                       static_cast<long long>(one_full), static_cast<long long>(one_written));
            FUZZ_CHECK(cap <= 0 || memcmp(buf.get(), one_buf.get(), static_cast<size_t>(wr)) == 0,
                       "bytes differ");
            FUZZ_CHECK((e.warn_count != 0) == (one_rc != 70000), "warning %u, one value %d",
                       e.warn_count, one_rc);
        }
    }
    if (row.step == 13 && cap > 0) {
        // Date/time cells of any bytes through the rows loop taken when
        // only the elements and one length array are wanted (local-zone
        // values moved inline there) and through the general loop, under
        // zones the input chooses: the same rows fail, the same bytes.
        zone_info zz = z;
        zz.client_tz = static_cast<int16_t>(-779 + (mode * 37 + len * 11) % 1620);
        zz.server_tz = static_cast<int16_t>(-779 + (data[0] * 53 + data[1]) % 1620);
        std::unique_ptr<uint8_t[]> general(new uint8_t[cap]), plain(new uint8_t[cap]);
        int64_t gind = 0, goct = 0, gwr = 0, gret = 0, pind = 0;
        int32_t gused = 0;
        uint8_t gflag = 0, pflag = 0;
        fill_info gf{general.get(), cap, &gind, &goct, &gwr};
        fill_info pf{plain.get(), cap, &pind, &pind, nullptr};
        err_info ge{}, pe{};
        ge.row_flags = &gflag;
        pe.row_flags = &pflag;
        const int32_t grc = wpi_dtype2ctype_ex(&t, &col, 0, 1, ctype, &zz, &gused, &gret, &gf, &ge);
        const int32_t prc =
            wpi_dtype2ctype_ex(&t, &col, 0, 1, ctype, &zz, nullptr, nullptr, &pf, &pe);
        FUZZ_CHECK(prc == grc, "rows loop %d, general loop %d", prc, grc);
        if (grc == 70000) {
            FUZZ_CHECK(pflag == gflag, "rows loop failed %u, general loop %u", pflag, gflag);
            if (gflag == 0) {
                FUZZ_CHECK(pind == goct, "rows loop length %lld, general loop %lld",
                           static_cast<long long>(pind), static_cast<long long>(goct));
                FUZZ_CHECK(memcmp(plain.get(), general.get(), static_cast<size_t>(gwr)) == 0,
                           "rows loop bytes differ");
            }
        }
    }
    return 0;
}
