// The test peer's LOB store (see wv_peer_lob.h).
#include "wv_peer_lob.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "base/codec.h"
#include "wpi/core/msgbuf.h"

namespace wvpeer
{

// Replaces the map's pointer. A reply still holding the old value keeps sending the old bytes.
void LobStore::put(uint64_t id, Bytes data, bool clob)
{
    std::lock_guard<std::mutex> g(mu);
    lobs[id] = std::make_shared<LobValue>(LobValue{std::move(data), clob});
}

LobValue &LobStore::mut(uint64_t id)
{
    // The caller holds mu. A use count above 1 means a reply still holds the value through
    // tail_keep: the map then gets a copy, and the reply's bytes stay as they were.
    std::shared_ptr<LobValue> &v = lobs[id];
    if (v == nullptr)
        v = std::make_shared<LobValue>();
    else if (v.use_count() > 1)
        v = std::make_shared<LobValue>(*v);
    return *v;
}

LobValue LobStore::get(uint64_t id) const
{
    std::lock_guard<std::mutex> g(mu);
    auto it = lobs.find(id);
    // An unknown id gives an empty BLOB value.
    return it != lobs.end() ? *it->second : LobValue{};
}

void LobStore::bfile_dir(const std::string &name, const std::string &path)
{
    std::lock_guard<std::mutex> g(mu);
    dirs[name] = path;
}

Bytes LobStore::put_data(int32_t index) const
{
    std::lock_guard<std::mutex> g(mu);
    auto it = params.find(index);
    return it != params.end() ? it->second : Bytes{};
}

std::vector<Bytes> LobStore::heads() const
{
    std::lock_guard<std::mutex> g(mu);
    return head_log;
}

size_t utf8_chars(const Bytes &b)
{
    size_t n = 0;
    for (uint8_t c : b)
        n += (c & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

size_t utf8_offset(const Bytes &b, size_t n)
{
    size_t chars = 0;
    for (size_t i = 0; i < b.size(); ++i) {
        if ((b[i] & 0xC0) != 0x80) {
            // For 'a', C3 A9, 'b': n = 2 gives 3, and n = 3 gives the size, 4.
            if (chars == n)
                return i;
            ++chars;
        }
    }
    return b.size();
}

namespace
{

using Store = std::shared_ptr<LobStore>;

void w8(msgbuf *m, uint8_t v)
{
    msgbuf_write_1byte(m, v);
}
void w16(msgbuf *m, uint16_t v)
{
    msgbuf_write_2bytes(m, v);
}
void w32(msgbuf *m, uint32_t v)
{
    msgbuf_write_4bytes(m, v);
}
void w64(msgbuf *m, uint64_t v)
{
    msgbuf_write_8bytes(m, v);
}
// Wide lengths are 8 bytes and narrow lengths 4; a narrow length keeps only the low 32 bits.
void wlen(msgbuf *m, bool wide, int64_t v)
{
    if (wide)
        w64(m, static_cast<uint64_t>(v));
    else
        w32(m, static_cast<uint32_t>(v));
}
void wbytes(msgbuf *m, const uint8_t *p, size_t n)
{
    if (n > 0)
        msgbuf_write(m, p, static_cast<uint32_t>(n));
}

// A request the store cannot read is answered with an error, never a guess.
void refuse(ReplyCtx &c, int32_t code, const std::string &text)
{
    // The body is 12 zero bytes, the text's 4-byte length and the text: "bad tail" makes 24 bytes.
    // The error goes out as the connection's return code.
    Bytes b(12, 0);
    uint8_t t[4];
    wv::store_le32(t, static_cast<uint32_t>(text.size()));
    b.insert(b.end(), t, t + 4);
    b.insert(b.end(), text.begin(), text.end());
    wbytes(c.out, b.data(), b.size());
    c.conn.ret_code = code;
}

int64_t rlen(wv::ByteReader &r, bool wide)
{
    if (wide)
        return r.i64le();
    uint32_t v = r.u32le();
    // A narrow all-ones length reads as -1, so the offset < 0 checks of the callers reject it.
    return v == 0xFFFFFFFFu ? -1 : static_cast<int64_t>(v);
}

void skip_rowid(wv::ByteReader &r, uint16_t level)
{
    // 8 bytes below level 9, 12 from level 9 on.
    r.skip(level < 9 ? 8 : 12);
}

// The three 0xFF fields that close a request without the wide flag.
bool no_page_tail(wv::ByteReader &r, bool wide)
{
    if (wide)
        return true;
    // The reads stop at the first mismatch, and the result is false either way.
    return r.u16le() == 0xFFFF && r.u16le() == 0xFFFF && r.u32le() == 0xFFFFFFFFu;
}

size_t units(const LobValue &v)
{
    return v.clob ? utf8_chars(v.data) : v.data.size();
}

size_t byte_at(const LobValue &v, size_t unit)
{
    return v.clob ? utf8_offset(v.data, unit) : std::min(unit, v.data.size());
}

void page_of(msgbuf *m, uint64_t id, const LobValue &v)
{
    // At most 900 bytes is answered with three all-ones fields; a longer value gets 1, 2 and the
    // id's low 32 bits.
    if (v.data.size() <= kLobInRowMax) {
        w16(m, 0xFFFF);
        w16(m, 0xFFFF);
        w32(m, 0xFFFFFFFFu);
    } else {
        w16(m, 1);
        w16(m, 2);
        w32(m, static_cast<uint32_t>(id));
    }
}

void lob_len(ReplyCtx &c, const Store &s)
{
    wv::ByteReader r(c.req.body.data(), c.req.body.size());
    // Skips the leading byte and reads the id. The locator form adds 6 bytes, a rowid and the page
    // tail. Any length left over or missing refuses the request.
    r.u8();
    const uint64_t id = r.u64le();
    r.skip(8);
    if (s->locator) {
        r.skip(6);
        skip_rowid(r, s->level);
        if (!no_page_tail(r, s->wide))
            return refuse(c, -6001, "bad tail");
    }
    if (!r.ok() || !r.at_end())
        return refuse(c, -6001, "bad length request");
    std::lock_guard<std::mutex> g(s->mu);
    auto it = s->lobs.find(id);
    if (it == s->lobs.end())
        return refuse(c, -2106, "no such LOB");
    // The length is in units: characters for a CLOB, bytes for a BLOB.
    wlen(c.out, s->wide, static_cast<int64_t>(units(*it->second)));
}

void lob_piece(ReplyCtx &c, const Store &s)
{
    wv::ByteReader r(c.req.body.data(), c.req.body.size());
    const uint8_t clob = r.u8();
    r.skip(6);
    const uint64_t id = r.u64le();
    r.skip(8 + 6);
    (void)rlen(r, s->wide);
    const int64_t offset = rlen(r, s->wide);
    const uint32_t piece = r.u32le();
    if (s->locator) {
        skip_rowid(r, s->level);
        if (!no_page_tail(r, s->wide))
            return refuse(c, -6001, "bad tail");
    }
    if (!r.ok() || !r.at_end() || offset < 0)
        return refuse(c, -6001, "bad piece request");
    std::lock_guard<std::mutex> g(s->mu);
    auto it = s->lobs.find(id);
    if (it == s->lobs.end())
        return refuse(c, -2106, "no such LOB");
    const LobValue &v = *it->second;
    // The kind byte must match the stored value, and the piece size must be 8192 characters for a
    // CLOB or 32768 bytes for a BLOB.
    if ((clob != 0) != v.clob || piece != (v.clob ? 8192u : 32768u))
        return refuse(c, -6001, "wrong piece kind");
    const size_t total = units(v);
    // An offset at or past the end answers 100 with no body.
    if (static_cast<uint64_t>(offset) >= total) {
        c.conn.ret_code = 100;
        return;
    }
    const size_t from = static_cast<size_t>(offset);
    // For a 40000-byte BLOB at offset 32768: to = 40000, the last flag is 1, and the piece is 7232
    // bytes. The reply then gives the end's byte offset and the end unit.
    const size_t to = std::min(total, from + piece);
    const size_t b0 = byte_at(v, from), b1 = byte_at(v, to);
    w8(c.out, to == total ? 1 : 0);
    w32(c.out, static_cast<uint32_t>(b1 - b0));
    w16(c.out, 1);
    w32(c.out, static_cast<uint32_t>(b1));
    wlen(c.out, s->wide, static_cast<int64_t>(to));
    if (v.clob) {
        wbytes(c.out, v.data.data() + b0, b1 - b0);
        w32(c.out, static_cast<uint32_t>(to - from));
    } else {
        // The reply ends with the piece: it is sent from the store.
        c.tail = v.data.data() + b0;
        c.tail_len = b1 - b0;
        c.tail_keep = it->second;
    }
}

// BFILE names are single path components of a known directory: the peer
// never follows a name out of the directory it was given.
void bfile_piece(ReplyCtx &c, const Store &s)
{
    wv::ByteReader r(c.req.body.data(), c.req.body.size());
    r.u8();
    const uint64_t offset = r.u64le();
    const uint32_t length = r.u32le();
    const std::string dir(r.text16le());
    const std::string name(r.text16le());
    r.u32le();
    if (!r.ok() || !r.at_end())
        return refuse(c, -6001, "bad BFILE request");
    std::string path;
    {
        // The directory's path is copied out under the lock, so the file is read without holding
        // it.
        std::lock_guard<std::mutex> g(s->mu);
        auto it = s->dirs.find(dir);
        if (it == s->dirs.end())
            return refuse(c, -7070, "no such directory");
        path = it->second;
    }
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return refuse(c, -7071, "bad file name");
    FILE *f = fopen((path + "/" + name).c_str(), "rb");
    if (f == nullptr)
        return refuse(c, -7072, "no such file");
    Bytes data;
    bool end = false;
    if (fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0) {
        data.resize(length);
        size_t n = fread(data.data(), 1, length, f);
        data.resize(n);
        // The piece is the last one when the read came up short or nothing follows it. For
        // example, 100 bytes asked of a 100-byte file from 0 read all 100, and then fgetc meets
        // EOF.
        end = n < length || fgetc(f) == EOF;
    }
    fclose(f);
    // An empty read, including a failed seek, answers 100 with no body.
    if (data.empty()) {
        c.conn.ret_code = 100;
        return;
    }
    w8(c.out, end ? 1 : 0);
    w32(c.out, static_cast<uint32_t>(data.size()));
    wbytes(c.out, data.data(), data.size());
}

void lob_write(ReplyCtx &c, const Store &s)
{
    wv::ByteReader r(c.req.body.data(), c.req.body.size());
    const uint8_t clob = r.u8();
    const uint8_t marks = r.u8();
    const uint64_t id = r.u64le();
    r.skip(8 + 6);
    (void)rlen(r, s->wide);
    r.skip(6);
    skip_rowid(r, s->level);
    const int64_t offset = rlen(r, s->wide);
    const uint32_t n = r.u32le();
    const uint8_t *data = r.bytes(n);
    if (!no_page_tail(r, s->wide) || !r.ok() || !r.at_end() || offset < 0)
        return refuse(c, -6001, "bad write request");
    std::lock_guard<std::mutex> g(s->mu);
    // A write to an unknown id creates the value. The piece is logged before the offset is
    // checked, so a refused piece is logged too.
    LobValue &v = s->mut(id);
    v.clob = clob != 0;
    const Bytes in(data, data + n);
    s->write_log.push_back({marks, n});
    // The units written: characters of a CLOB.
    const uint32_t wrote_units = v.clob ? static_cast<uint32_t>(utf8_chars(in)) : n;
    size_t end_unit;
    if (v.clob) {
        // Characters from the offset are replaced by as many characters.
        const size_t at = utf8_offset(v.data, static_cast<size_t>(offset));
        const size_t wrote = utf8_chars(in);
        const size_t upto = utf8_offset(v.data, static_cast<size_t>(offset) + wrote);
        // For "abcd" at offset 1, "XY" replaces two characters and gives "aXYd". Offset 4 (the
        // character count) appends, and offset 5 is refused.
        if (at < v.data.size() || static_cast<size_t>(offset) == utf8_chars(v.data)) {
            Bytes out(v.data.begin(), v.data.begin() + static_cast<long>(at));
            out.insert(out.end(), in.begin(), in.end());
            out.insert(out.end(), v.data.begin() + static_cast<long>(upto), v.data.end());
            v.data = std::move(out);
        } else {
            return refuse(c, -2107, "offset past the end");
        }
        end_unit = static_cast<size_t>(offset) + wrote;
    } else {
        const size_t at = static_cast<size_t>(offset);
        // A BLOB write may start at the end and grows the value as needed; it may not leave a gap.
        if (at > v.data.size())
            return refuse(c, -2107, "offset past the end");
        if (at + n > v.data.size())
            v.data.resize(at + n);
        std::copy(in.begin(), in.end(), v.data.begin() + static_cast<long>(at));
        end_unit = at + n;
    }
    // The reply carries the units written, the id, the page words, 1 and 0, and then the unit just
    // past the write.
    w32(c.out, wrote_units);
    w64(c.out, id);
    page_of(c.out, id, v);
    w16(c.out, 1);
    w32(c.out, 0);
    wlen(c.out, s->wide, static_cast<int64_t>(end_unit));
}

void lob_trunc(ReplyCtx &c, const Store &s)
{
    wv::ByteReader r(c.req.body.data(), c.req.body.size());
    r.u8();
    const uint64_t id = r.u64le();
    r.skip(8 + 6);
    skip_rowid(r, s->level);
    const int64_t len = rlen(r, s->wide);
    if (!no_page_tail(r, s->wide) || !r.ok() || !r.at_end() || len < 0)
        return refuse(c, -6001, "bad truncate request");
    std::lock_guard<std::mutex> g(s->mu);
    auto it = s->lobs.find(id);
    // Unlike a write, a truncate needs an existing value.
    if (it == s->lobs.end())
        return refuse(c, -2106, "no such LOB");
    LobValue &v = s->mut(id);
    // A length past the end leaves the value unchanged, since byte_at stops at the end.
    v.data.resize(byte_at(v, static_cast<size_t>(len)));
    wlen(c.out, s->wide, static_cast<int64_t>(units(v)));
    w64(c.out, id);
}

// Column data: the current page word is the byte offset of the next piece.
void get_data(ReplyCtx &c, const Store &s)
{
    wv::ByteReader r(c.req.body.data(), c.req.body.size());
    r.u8();
    r.skip(6);
    const uint64_t id = r.u64le();
    r.skip(8);
    const uint16_t cur_file = r.u16le();
    const uint32_t cur_no = r.u32le();
    r.u16le();
    const uint32_t want = r.u32le();
    if (!r.ok() || !r.at_end())
        return refuse(c, -6001, "bad get-data request");
    std::lock_guard<std::mutex> g(s->mu);
    auto it = s->lobs.find(id);
    if (it == s->lobs.end())
        return refuse(c, -2106, "no such LOB");
    const Bytes &d = it->second->data;
    // A file word of 0xFFFF starts at byte 0; otherwise cur_no is the byte offset and is clamped
    // to the size. For a 5000-byte value with want 2000, the second call reads bytes 2000 to 4000
    // with the last flag 0.
    const size_t from = cur_file == 0xFFFF ? 0 : std::min<size_t>(cur_no, d.size());
    const size_t to = std::min(d.size(), from + want);
    w8(c.out, to == d.size() ? 1 : 0);
    w32(c.out, static_cast<uint32_t>(to - from));
    w16(c.out, 1);
    w32(c.out, static_cast<uint32_t>(to));
    w16(c.out, 0);
    wbytes(c.out, d.data() + from, to - from);
}

void get_data_arr(ReplyCtx &c, const Store &s)
{
    // The entry count is at header bytes 24 and 25, and each entry takes 23 body bytes.
    const int16_t n = static_cast<int16_t>(wv::load_le16(c.req.header.data() + 24));
    wv::ByteReader r(c.req.body.data(), c.req.body.size());
    std::vector<uint64_t> ids;
    for (int16_t k = 0; k < n; ++k) {
        r.u8();
        r.skip(6);
        ids.push_back(r.u64le());
        r.skip(8);
    }
    // A negative count runs no loop and is refused here.
    if (n < 0 || !r.ok() || !r.at_end())
        return refuse(c, -6001, "bad many-row request");
    std::lock_guard<std::mutex> g(s->mu);
    for (uint64_t id : ids) {
        auto it = s->lobs.find(id);
        const Bytes none;
        // An unknown id answers a zero length.
        const Bytes &d = it != s->lobs.end() ? it->second->data : none;
        w32(c.out, static_cast<uint32_t>(d.size()));
        wbytes(c.out, d.data(), d.size());
    }
    // The count goes back in the reply header.
    wv::store_le16(c.out->send_inline + MSG_HDR_CMD_FIELDS, static_cast<uint16_t>(n));
}

void put_data(ReplyCtx &c, const Store &s, bool with_head)
{
    // The parameter index is at header bytes 20 to 23.
    const int32_t index = static_cast<int32_t>(wv::load_le32(c.req.header.data() + 20));
    wv::ByteReader r(c.req.body.data(), c.req.body.size());
    Bytes head;
    if (with_head) {
        const int kind = r.peek();
        const uint8_t *h = r.bytes(kind == 4 ? 29 : 21);
        if (h != nullptr)
            head.assign(h, h + (kind == 4 ? 29 : 21));
    }
    const uint32_t n = r.u32le();
    const int32_t chars = r.i32le();
    const uint8_t *data = r.bytes(n);
    if (!r.ok() || !r.at_end())
        return refuse(c, -6001, "bad put-data request");
    std::lock_guard<std::mutex> g(s->mu);
    // Pieces are counted even when keep_puts is off. The piece numbered fail_put_at is refused
    // before anything of it is kept, and a 0 never matches because puts is at least 1 here.
    if (++s->puts == s->fail_put_at)
        return refuse(c, -2108, "no room for the data");
    Bytes &p = s->params[index];
    if (s->keep_puts) {
        s->put_log.push_back({chars, Bytes(data, data + n)});
        p.insert(p.end(), data, data + n);
    }
    if (with_head) {
        s->head_log.push_back(head);
        // The head comes back with the bytes received so far in its bytes
        // 1 to 8.
        uint8_t len[8];
        // With keep_puts off, p stays empty and this total is 0.
        wv::store_le64(len, p.size());
        std::copy(len, len + 8, head.begin() + 1);
        // A 21-byte head becomes kind 4 with the 8 bytes 0xA1 to 0xA8 appended, which makes 29
        // bytes.
        if (s->long_heads && head.size() == 21) {
            head[0] = 4;
            for (uint8_t b = 0xA1; b <= 0xA8; b++)
                head.push_back(b);
        }
        wbytes(c.out, head.data(), head.size());
    }
}

} // namespace

void serve_lobs(Peer &peer, std::shared_ptr<LobStore> store)
{
    // Each handler holds its own shared pointer, so the store lives as long as the handlers do.
    peer.handle(CMD_GET_LOB_LEN, [store](ReplyCtx &c) { lob_len(c, store); });
    peer.handle(CMD_GET_LOB_DATA, [store](ReplyCtx &c) {
        // Command 32 with byte 1 in the header's command field is a BFILE read; anything else is a
        // LOB piece.
        if (c.req.header.size() > MSG_HDR_CMD_FIELDS && c.req.header[MSG_HDR_CMD_FIELDS] == 1)
            bfile_piece(c, store);
        else
            lob_piece(c, store);
    });
    peer.handle(CMD_SET_LOB_DATA, [store](ReplyCtx &c) { lob_write(c, store); });
    peer.handle(CMD_LOB_TRUNCATE, [store](ReplyCtx &c) { lob_trunc(c, store); });
    peer.handle(CMD_GET_DATA, [store](ReplyCtx &c) { get_data(c, store); });
    peer.handle(CMD_GET_DATA_ARR, [store](ReplyCtx &c) { get_data_arr(c, store); });
    peer.handle(CMD_PUT_DATA, [store](ReplyCtx &c) { put_data(c, store, false); });
    peer.handle(CMD_PUT_DATA2, [store](ReplyCtx &c) { put_data(c, store, true); });
}

} // namespace wvpeer
