// Results in both forms (see wv_peer_rows.h).
#include "wv_peer_rows.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "base/codec.h"
#include "wv/wvdt.h"
#include "wv/wvtime.h"
#include "wv/xdec.h"

namespace wvpeer
{

namespace
{

// Appends the low n bytes of v, low byte first; n is at most 8.
void put(Bytes &b, uint64_t v, int n)
{
    for (int k = 0; k < n; k++)
        b.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

xdec dec_of(const std::string &v)
{
    xdec d{};
    xdec_from_char(&d, v.data(), static_cast<uint32_t>(v.size()));
    return d;
}

// Reads YYYY-MM-DD; parts that sscanf does not match stay 0, and the time-of-day parts are always
// 0.
wvtime date_of(const std::string &v)
{
    int y = 0, m = 0, d = 0;
    sscanf(v.c_str(), "%d-%d-%d", &y, &m, &d);
    wvtime t{};
    wvtime_encode_without_check(&t, y, m, d, 0, 0, 0, 0, 1000);
    return t;
}

} // namespace

uint32_t type_code(Kind k)
{
    // Vch and Bfile both fall to the default code 2; Chr has its own code 0.
    switch (k) {
    case Kind::Int:
        return 7;
    case Kind::Big:
        return 8;
    case Kind::Dbl:
        return 11;
    case Kind::Dec:
        return 9;
    case Kind::Date:
        return 14;
    case Kind::Ivl:
        return 21;
    case Kind::Blob:
        return 12;
    case Kind::Clob:
        return 19;
    case Kind::Chr:
        return 0;
    default:
        return 2;
    }
}

Bytes field_bytes(Kind k, const std::string &v)
{
    Bytes b;
    switch (k) {
    case Kind::Int:
        // "-1" becomes FF FF FF FF; a Dbl is copied bit for bit as its 8-byte double.
        put(b, static_cast<uint32_t>(std::stol(v)), 4);
        break;
    case Kind::Big:
        put(b, static_cast<uint64_t>(std::stoll(v)), 8);
        break;
    case Kind::Dbl: {
        double d = std::stod(v);
        uint64_t u;
        memcpy(&u, &d, 8);
        put(b, u, 8);
        break;
    }
    case Kind::Dec: {
        xdec d = dec_of(v);
        uint8_t rec[64];
        uint16_t n = 0;
        // The record form goes into a 64-byte buffer, and only its first n bytes are kept.
        xdec_write_to_rec(&d, rec, &n);
        b.assign(rec, rec + n);
        break;
    }
    case Kind::Date: {
        wvtime t = date_of(v);
        uint8_t rec[16];
        wvtime_write_to_rec4(&t, 14, rec, 0, 0);
        // Only three bytes are kept, matching the default DATE precision of 3 in make_query.
        b.assign(rec, rec + 3);
        break;
    }
    default:
        b.assign(v.begin(), v.end());
        break;
    }
    return b;
}

size_t chr_stored(const std::string &v)
{
    // Counts only trailing blanks: "ab  " gives 2, "  " gives 0, and leading blanks are kept.
    size_t n = v.size();
    while (n > 0 && v[n - 1] == ' ')
        --n;
    return n;
}

Bytes cell_bytes(Kind k, const std::string &v)
{
    Bytes b;
    switch (k) {
    case Kind::Dec: {
        xdec d = dec_of(v);
        // Builds the 28-byte working form: sign, digit count, scale, a 2-byte weight, length and
        // 22 value bytes, which is 1 + 1 + 1 + 2 + 1 + 22.
        b.push_back(d.sign);
        b.push_back(d.ndigits);
        b.push_back(d.rscale);
        put(b, static_cast<uint16_t>(d.weight), 2);
        b.push_back(d.len);
        b.insert(b.end(), d.value, d.value + 22);
        break;
    }
    case Kind::Date: {
        wvtime t = date_of(v);
        // Builds the 12-byte cell: a 2-byte year, month, day, three zero bytes, three more zero
        // bytes, and the 2-byte value 1000.
        put(b, static_cast<uint16_t>(t.year), 2);
        b.insert(b.end(), {static_cast<uint8_t>(t.month), static_cast<uint8_t>(t.day), 0, 0, 0});
        b.insert(b.end(), {0, 0, 0});
        put(b, 1000, 2);
        break;
    }
    case Kind::Chr: {
        const size_t n = chr_stored(v);
        // Writes the blank count, then the stored length, then the stored bytes. "ab  " gives 02
        // 00 00 00 02 00 00 00 followed by a and b.
        put(b, v.size() - n, 4);
        put(b, n, 4);
        b.insert(b.end(), v.begin(), v.begin() + static_cast<long>(n));
        break;
    }
    case Kind::Vch:
    case Kind::Blob:
    case Kind::Clob:
    case Kind::Bfile: {
        // The blank word is always 0 here, so trailing blanks stay among the bytes.
        put(b, 0, 4);
        put(b, v.size(), 4);
        b.insert(b.end(), v.begin(), v.end());
        break;
    }
    default:
        b = field_bytes(k, v);
        break;
    }
    return b;
}

Bytes row_id(size_t r)
{
    // The parts are written big-endian, unlike the rest of this file. Row 0 gives 00 01 00 00 00
    // 02 00 00 00 00 00 64.
    Bytes b(12);
    wv::store_be16(b.data(), 1);
    wv::store_be32(b.data() + 2, 2);
    wv::store_be16(b.data() + 6, 0);
    wv::store_be32(b.data() + 8, static_cast<uint32_t>(r + 100));
    return b;
}

Bytes block_row(const std::vector<Col> &cols, const Row &row, size_t r, uint16_t level)
{
    Bytes b(2, 0);
    Bytes id = row_id(r);
    if (level < 9)
        id.assign(id.end() - 8, id.end());
    b.insert(b.end(), id.begin(), id.end());
    // Reserves two zero bytes per column before the fields, then writes each field as a 2-byte
    // length and its bytes, or 0xFFFE for NULL. Demo row 3 at level 12 is 2 + 12 + 12 + 10 + 5 × 2
    // = 46 bytes.
    b.resize(b.size() + 2 * cols.size(), 0);
    for (size_t k = 0; k < cols.size(); k++) {
        if (!row[k]) {
            put(b, 0xFFFE, 2);
            continue;
        }
        Bytes v = field_bytes(cols[k].kind, *row[k]);
        put(b, v.size(), 2);
        b.insert(b.end(), v.begin(), v.end());
    }
    return b;
}

Bytes hand_item(const std::vector<Col> &cols, const std::vector<Row> &rows, size_t first, size_t n,
                bool ids)
{
    Bytes p;
    for (const Col &c : cols)
        put(p, type_code(c.kind), 2);
    if (ids)
        put(p, 28, 2);
    for (size_t k = 0; k < cols.size(); k++) {
        bool all = true;
        for (size_t r = first; r < first + n; r++)
            all = all && rows[r][k].has_value();
        // A column with no NULL among these rows writes only the word 1. Otherwise it writes 0
        // followed by one flag byte per row (1 when the value is present). Values follow for
        // present rows only.
        put(p, all ? 1 : 0, 4);
        if (!all)
            for (size_t r = first; r < first + n; r++)
                p.push_back(rows[r][k] ? 1 : 0);
        for (size_t r = first; r < first + n; r++) {
            if (!rows[r][k])
                continue;
            Bytes v = cell_bytes(cols[k].kind, *rows[r][k]);
            p.insert(p.end(), v.begin(), v.end());
        }
    }
    if (ids) {
        put(p, 1, 4);
        for (size_t r = first; r < first + n; r++) {
            Bytes id = row_id(r);
            p.insert(p.end(), id.begin(), id.end());
        }
    }
    Bytes out;
    const uint16_t ncols = static_cast<uint16_t>(cols.size() + (ids ? 1 : 0));
    // The header gives the row count, the column count including any ROWID column, and the length
    // 15 + payload twice, then one zero byte.
    put(out, n, 4);
    put(out, ncols, 2);
    put(out, 15 + p.size(), 4);
    put(out, 15 + p.size(), 4);
    out.push_back(0);
    out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes hand_row(const std::vector<Col> &cols, const Row &row, size_t r, bool ids)
{
    Bytes p;
    for (const Col &c : cols)
        put(p, type_code(c.kind), 2);
    if (ids)
        put(p, 28, 2);
    for (size_t k = 0; k < cols.size(); k++) {
        // With a single row, a NULL cell is written as the word 0 plus one flag byte of 0, and a
        // present cell as the word 1 with no flag byte. An Int 5 alone gives a 10-byte payload and
        // length words of 25.
        if (!row[k]) {
            put(p, 0, 4);
            p.push_back(0);
            continue;
        }
        put(p, 1, 4);
        Bytes v = cell_bytes(cols[k].kind, *row[k]);
        p.insert(p.end(), v.begin(), v.end());
    }
    if (ids) {
        put(p, 1, 4);
        Bytes id = row_id(r);
        p.insert(p.end(), id.begin(), id.end());
    }
    Bytes out;
    const uint16_t ncols = static_cast<uint16_t>(cols.size() + (ids ? 1 : 0));
    put(out, 1, 4);
    put(out, ncols, 2);
    put(out, 15 + p.size(), 4);
    put(out, 15 + p.size(), 4);
    out.push_back(0);
    out.insert(out.end(), p.begin(), p.end());
    return out;
}

SqlResult make_query(const std::vector<Col> &cols, const std::vector<Row> &rows,
                     const QueryShape &s)
{
    SqlResult q;
    q.kind = 160;
    for (const Col &c : cols) {
        DescRec d;
        d.type = type_code(c.kind);
        // Precision defaults by kind when not given; Big, Dbl, Ivl and Chr-less cases outside
        // these get 8.
        d.prec = c.prec != 0                                    ? c.prec
                 : c.kind == Kind::Int                          ? 4
                 : c.kind == Kind::Vch || c.kind == Kind::Chr   ? 50
                 : c.kind == Kind::Dec                          ? 38
                 : c.kind == Kind::Date                         ? 3
                 : c.kind == Kind::Bfile                        ? 512
                 : c.kind == Kind::Blob || c.kind == Kind::Clob ? 0x7FFFFFFF
                                                                : 8;
        d.scale = c.kind == Kind::Bfile ? 6 : c.scale;
        d.name = c.name;
        d.type_name = c.kind == Kind::Vch ? "VARCHAR" : c.kind == Kind::Chr ? "CHAR" : "INT";
        q.cols.push_back(d);
    }
    // Items hold several rows only in the Batch form with item_rows above 1. Seven rows at 3 per
    // item make items of 3, 3 and 1, the last taking what is left.
    const size_t per = s.form == Form::Batch && s.item_rows > 1 ? s.item_rows : 1;
    if (per > 1) {
        for (size_t r = 0; r < rows.size(); r += per)
            q.rows.push_back(batch_item(cols, rows, r, std::min(per, rows.size() - r), s.ids));
        q.item_rows = static_cast<uint32_t>(per);
        q.row_count = rows.size();
    } else {
        for (size_t r = 0; r < rows.size(); r++)
            q.rows.push_back(s.form == Form::Block ? block_row(cols, rows[r], r, s.level)
                                                   : batch_row(cols, rows[r], r, s.ids));
    }
    // The execute reply carries whole items.
    const size_t first = std::min(s.first_block / per * per, rows.size());
    const int64_t total =
        s.withhold && first < rows.size() ? INT64_MAX : static_cast<int64_t>(rows.size());
    std::vector<Bytes> head(q.rows.begin(),
                            q.rows.begin() + static_cast<long>((first + per - 1) / per));
    if (s.form == Form::Block) {
        q.exec = query_reply(q.cols, head, total);
    } else {
        std::vector<Bytes> none;
        q.exec = query_reply(q.cols, none, total);
        for (const Bytes &it : head)
            q.exec.body.insert(q.exec.body.end(), it.begin(), it.end());
        // The batch form appends the items after the reply and sets the column count at 22, the
        // total at 24, and the rows carried at 35.
        q.exec.fields = {{22, 2, static_cast<int64_t>(cols.size())},
                         {24, 8, total},
                         {35, 4, static_cast<int64_t>(first)},
                         {43, 1, 2}};
    }
    q.withhold_total = s.withhold;
    q.block_cap = s.cap;
    return q;
}

std::vector<Col> anchor_columns()
{
    return {{"ID", Kind::Int}, {"BIG", Kind::Big}, {"RATIO", Kind::Dbl}, {"NAME", Kind::Vch, 32}};
}

std::vector<Row> anchor_rows(size_t n)
{
    std::vector<Row> rows;
    rows.reserve(n);
    char name[32];
    for (size_t i = 0; i < n; i++) {
        // Each name is exactly 20 characters, "name-" and 15 digits. Row 3 is "3", "3000009",
        // "0.375000" (std::to_string gives six decimals) and "name-000000000000003".
        snprintf(name, sizeof name, "name-%015zu", i);
        rows.push_back({std::to_string(i), std::to_string(i * 1000003ull),
                        std::to_string(static_cast<double>(i) / 8), std::string(name)});
    }
    return rows;
}

std::vector<Col> demo_columns()
{
    return {{"ID", Kind::Int},           {"BIG", Kind::Big},      {"RATIO", Kind::Dbl},
            {"PRICE", Kind::Dec, 12, 2}, {"NAME", Kind::Vch, 32}, {"DAY", Kind::Date}};
}

std::vector<Row> demo_rows()
{
    // The values are text that field_bytes and set_cell parse per column kind. Row 3 has only its
    // id, so every other column gets a NULL flag in the batch form and 0xFFFE in the block form.
    return {{"1", "9000000000", "0.5", "12.50", "alpha", "2024-01-31"},
            {"2", "-1", "3.25", "0.01", "beta", "1999-12-31"},
            {"3", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
            {"4", "42", "-1.5", "-7.25", "delta", "2000-02-29"},
            {"5", "7", "100", "1000.00", "epsilon", "2026-12-14"},
            {"6", "0", "0.125", "3.14", "zeta", "1970-01-01"},
            {"7", "123456789012", "25000000000", "99999999.99", "eta", "2038-01-19"}};
}

} // namespace wvpeer
