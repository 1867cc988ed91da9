// The test peer's reading of parameter rows (see wv_peer_dae.h).
#include "wv_peer_dae.h"

#include <stdio.h>
#include <string.h>

#include "base/codec.h"
#include "wpi/core/msgbuf.h"

namespace wvpeer
{

// Reads the header's parameter count (bytes 21 and 22) and row count (bytes 24 to 31), then the
// body: for command 91 the SQL text and its zero, then 13 bytes per parameter description, then
// the rows. Out parameters (io 1) have no entry in a row, so each row holds one entry per in and
// in-out description, in their order. *out is written only when the whole body reads.
bool decode_param_rows(const Request &req, ParamRows *out, std::string *why, uint16_t level)
{
    auto no = [&](const char *text) {
        if (why != nullptr)
            *why = text;
        return false;
    };
    if (req.code != CMD_EXECUTE && req.code != CMD_EXECUTE2 && req.code != CMD_PREPARE_EXEC)
        return no("not an execute");
    // The row count ends at byte 31, so every header read below stays inside these 64 bytes.
    if (req.header.size() < 64)
        return no("short header");
    const uint16_t n = wv::load_le16(req.header.data() + 21);
    const uint64_t rows = wv::load_le64(req.header.data() + 24);
    wv::ByteReader r(req.body.data(), req.body.size());
    ParamRows pr;
    if (req.code == CMD_PREPARE_EXEC) {
        // The SQL text and its zero come first.
        const void *z = memchr(req.body.data(), 0, req.body.size());
        if (z == nullptr)
            return no("text without its zero");
        const size_t t = static_cast<size_t>(static_cast<const uint8_t *>(z) - req.body.data());
        pr.sql.assign(reinterpret_cast<const char *>(req.body.data()), t);
        r.skip(t + 1);
    }
    for (uint16_t i = 0; i < n; i++) {
        ParamDesc d;
        d.io = r.u8();
        d.type = r.u32le();
        d.prec = r.u32le();
        d.scale = r.u32le();
        pr.params.push_back(d);
    }
    if (!r.ok())
        return no("descriptions cut");
    // Bounds the row loop by the bytes left, so a huge row count in the header fails here instead
    // of looping over the rows one by one.
    if (rows > r.left())
        return no("more rows than bytes");
    for (uint64_t k = 0; k < rows; k++) {
        std::vector<ParamEntry> row;
        for (const ParamDesc &d : pr.params) {
            if (d.io == 1)
                continue;
            ParamEntry e;
            const uint16_t w = r.u16le();
            // Kept as signed, the word gives the codes of ParamEntry: 0xFFFE reads as -2 (NULL),
            // 0xFFFB as -5, 0xFFFA as -6 and 0xFFF9 as -7.
            e.len = static_cast<int16_t>(w);
            if (w == 0xFFFB) {
                // A locator's form, then an in-row LOB's bytes.
                const size_t form = level < 9 ? 43 : 47;
                const uint8_t *f = r.bytes(form);
                if (f == nullptr)
                    return no("locator form cut");
                const uint32_t inrow = f[0] == 1 ? wv::load_le32(f + 9) : 0;
                const uint8_t *d = r.bytes(inrow);
                if (d == nullptr)
                    return no("in-row bytes cut");
                e.bytes.assign(f, f + form);
                e.bytes.insert(e.bytes.end(), d, d + inrow);
            } else if (w == 0xFFFA) {
                // A locator without a LOB: nothing follows.
            } else if (w == 0xFFF9) {
                // The head's first byte picks its size: 29 bytes for kind 4, 21 for any other. A
                // short body leaves the entry empty and the reader failed, which is caught as "row
                // cut" below.
                const int kind = r.peek();
                const uint8_t *h = r.bytes(kind == 4 ? 29 : 21);
                if (h != nullptr)
                    e.bytes.assign(h, h + (kind == 4 ? 29 : 21));
            } else if (w < 0x8000) {
                const uint8_t *p = r.bytes(w);
                if (p != nullptr)
                    e.bytes.assign(p, p + w);
            } else if (w != 0xFFFE) {
                return no("unknown length word");
            }
            if (!r.ok())
                return no("row cut");
            row.push_back(std::move(e));
        }
        pr.rows.push_back(std::move(row));
    }
    // The body must end exactly with the last row; any extra bytes reject the request.
    if (!r.at_end())
        return no("bytes after the rows");
    *out = std::move(pr);
    return true;
}

std::string param_rows_text(const ParamRows &rows)
{
    std::string s;
    char tmp[64];
    for (size_t k = 0; k < rows.rows.size(); k++) {
        snprintf(tmp, sizeof tmp, "row %zu:", k + 1);
        s += tmp;
        size_t col = 0;
        for (size_t i = 0; i < rows.params.size(); i++) {
            if (rows.params[i].io == 1)
                continue;
            // col advances only for entries that are present, keeping it in step with
            // decode_param_rows, which skipped out parameters.
            const ParamEntry &e = rows.rows[k][col++];
            s += col > 1 ? " |" : "";
            if (e.len == -2) {
                s += " NULL";
            } else if (e.len == -6) {
                s += " empty locator";
            } else if (e.len == -5) {
                // The first byte is the locator form's kind byte. A -5 entry always has at least
                // the 43-byte form.
                snprintf(tmp, sizeof tmp, " locator kind %u (%zu bytes)", e.bytes[0],
                         e.bytes.size());
                s += tmp;
            } else if (e.len == -7) {
                snprintf(tmp, sizeof tmp, " LOB head kind %u (%zu bytes)", e.bytes[0],
                         e.bytes.size());
                s += tmp;
            } else {
                snprintf(tmp, sizeof tmp, " type %u [%d]", rows.params[i].type, e.len);
                s += tmp;
                // A value longer than 16 bytes shows only its first 8. For example, a 20-byte
                // value prints 8 hex bytes and "...", while a 16-byte value prints all 16.
                const size_t show = e.bytes.size() > 16 ? 8 : e.bytes.size();
                if (show > 0)
                    s += " ";
                for (size_t j = 0; j < show; j++) {
                    snprintf(tmp, sizeof tmp, "%02x", e.bytes[j]);
                    s += tmp;
                }
                if (show < e.bytes.size())
                    s += "...";
            }
        }
        s += "\n";
    }
    return s;
}

std::vector<ParamRows> logged_param_rows(const std::vector<Request> &log)
{
    std::vector<ParamRows> out;
    for (const Request &r : log) {
        ParamRows pr;
        // Decoded at the default level 12, so a locator form is read as 47 bytes whatever level
        // the connection used.
        if (decode_param_rows(r, &pr))
            out.push_back(std::move(pr));
    }
    return out;
}

} // namespace wvpeer
