// The wvpeer program's script: replies and faults, one item per line.
#include <errno.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "wv_peer.h"

namespace wvpeer
{

namespace
{

// Splits a line into words; a double-quoted word may hold blanks, \\ and \".
bool words_of(const std::string &line, std::vector<std::string> *out, std::string *why)
{
    // Blanks, tabs and carriage returns between words are skipped. A '#' ends the line only where
    // a word would start, so "a#b" stays one word.
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            i++;
            continue;
        }
        if (line[i] == '#')
            break;
        std::string w;
        bool quoted = false;
        // A quote may open or close in the middle of a word and the pieces join: a"b c"d gives the
        // one word "ab cd". A pair of quotes with nothing between them gives an empty word.
        while (i < line.size()) {
            char ch = line[i];
            if (quoted) {
                // Inside quotes a backslash takes the next character literally. A backslash that
                // is the line's last character is kept as itself.
                if (ch == '\\' && i + 1 < line.size()) {
                    w += line[i + 1];
                    i += 2;
                    continue;
                }
                if (ch == '"') {
                    quoted = false;
                    i++;
                    continue;
                }
                w += ch;
                i++;
                continue;
            }
            if (ch == ' ' || ch == '\t' || ch == '\r')
                break;
            if (ch == '"') {
                quoted = true;
                i++;
                continue;
            }
            w += ch;
            i++;
        }
        if (quoted) {
            *why = "unterminated quote";
            return false;
        }
        out->push_back(w);
    }
    return true;
}

bool int_of(const std::string &t, int64_t lo, int64_t hi, int64_t *v)
{
    // Without this check an empty text would pass: strtoll would stop at the terminating NUL and
    // yield 0.
    if (t.empty())
        return false;
    errno = 0;
    char *end = nullptr;
    // Base 0 lets the usual prefixes through: "0x10" is 16 and "010" is 8.
    long long x = strtoll(t.c_str(), &end, 0);
    // Overflow (errno), any character left after the number, or a value outside [lo, hi] makes the
    // whole text fail.
    if (errno != 0 || end == nullptr || *end != '\0' || x < lo || x > hi)
        return false;
    *v = x;
    return true;
}

bool hex_of(const std::string &t, Bytes *out)
{
    // Each byte needs two digits, high nibble first: "0aFF" gives 0x0a then 0xff, and "abc" is
    // refused.
    if (t.size() % 2 != 0)
        return false;
    auto nib = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < t.size(); i += 2) {
        int a = nib(t[i]), b = nib(t[i + 1]);
        if (a < 0 || b < 0)
            return false;
        out->push_back(static_cast<uint8_t>(a * 16 + b));
    }
    return true;
}

bool reply_item(Peer &peer, const std::vector<std::string> &w, std::string *why)
{
    if (w.size() < 2) {
        *why = "reply needs a command code or *";
        return false;
    }
    // "*" instead of a code sends the reply to script_default, and any "once" item on the same
    // line is then ignored.
    bool any = w[1] == "*";
    int64_t code = 0;
    if (!any && !int_of(w[1], INT16_MIN, INT16_MAX, &code)) {
        *why = "bad command code " + w[1];
        return false;
    }
    Reply r;
    bool once = false;
    for (size_t i = 2; i < w.size(); i++) {
        const std::string &t = w[i];
        size_t eq = t.find('=');
        std::string key = t.substr(0, eq);
        std::string val = eq == std::string::npos ? "" : t.substr(eq + 1);
        int64_t v = 0;
        // Bare words are matched against the whole token. Keyed items are matched on the text
        // before '='; a token with no '=' has an empty value.
        if (t == "once") {
            once = true;
        } else if (t == "echo") {
            r.echo = true;
        } else if (t == "crc_next") {
            r.crc_next = true;
        } else if (key == "ret" && int_of(val, INT32_MIN, INT32_MAX, &v)) {
            r.ret_code = static_cast<int32_t>(v);
        } else if (key == "code" && int_of(val, INT16_MIN, INT16_MAX, &v)) {
            r.reply_code = static_cast<int16_t>(v);
        } else if (key == "body" && hex_of(val, &r.body)) {
        } else if (key == "s1" || key == "s2" || key == "s3" || key == "err") {
            if (!r.err)
                r.err = ErrBlock{};
            (key == "s1"   ? r.err->s1
             : key == "s2" ? r.err->s2
             : key == "s3" ? r.err->s3
                           : r.err->text) = val;
        } else if (key == "raft") {
            // raft=a:b sets raft_no to a and inst to b, for example raft=3:1. Each side must fit
            // an i32.
            size_t c = val.find(':');
            int64_t a = 0, b = 0;
            if (c == std::string::npos || !int_of(val.substr(0, c), INT32_MIN, INT32_MAX, &a) ||
                !int_of(val.substr(c + 1), INT32_MIN, INT32_MAX, &b)) {
                *why = "bad raft " + val;
                return false;
            }
            if (!r.err)
                r.err = ErrBlock{};
            r.err->raft = true;
            r.err->raft_no = static_cast<int32_t>(a);
            r.err->inst = static_cast<int32_t>(b);
        } else if (key == "field") {
            size_t c1 = val.find(':');
            // field=offset:width:value needs two colons. The width must be 1, 2, 4 or 8 and must
            // end by byte 64: field=55:4:164 is accepted, while field=62:4:0 is refused.
            size_t c2 = c1 == std::string::npos ? c1 : val.find(':', c1 + 1);
            int64_t off = 0, width = 0, x = 0;
            if (c2 == std::string::npos || !int_of(val.substr(0, c1), 0, 63, &off) ||
                !int_of(val.substr(c1 + 1, c2 - c1 - 1), 1, 8, &width) ||
                (width != 1 && width != 2 && width != 4 && width != 8) || off + width > 64 ||
                !int_of(val.substr(c2 + 1), INT64_MIN, INT64_MAX, &x)) {
                *why = "bad field " + val;
                return false;
            }
            r.fields.push_back(
                {static_cast<uint8_t>(off), static_cast<uint8_t>(width), static_cast<int64_t>(x)});
        } else {
            *why = "bad reply item " + t;
            return false;
        }
    }
    if (any)
        peer.script_default(std::move(r));
    else if (once)
        peer.script_once(static_cast<int16_t>(code), std::move(r));
    else
        peer.script(static_cast<int16_t>(code), std::move(r));
    return true;
}

bool faults_item(Peer &peer, const std::vector<std::string> &w, std::string *why)
{
    Faults f;
    int64_t conn = 0;
    // Items are applied in order, so a key given twice keeps its last value.
    for (size_t i = 1; i < w.size(); i++) {
        const std::string &t = w[i];
        size_t eq = t.find('=');
        std::string key = t.substr(0, eq);
        std::string val = eq == std::string::npos ? "" : t.substr(eq + 1);
        int64_t v = 0;
        // notice_first is the only bare word. Every other item must carry a number.
        if (t == "notice_first") {
            f.notice_first = true;
            continue;
        }
        // conn must be at least 1, so 0 can stand for "no conn given". The other keys accept 0
        // through UINT32_MAX. The value is checked before the key, so an unknown key with a bad
        // value gets the same message.
        if (!int_of(val, key == "conn" ? 1 : 0, UINT32_MAX, &v)) {
            *why = "bad fault item " + t;
            return false;
        }
        uint32_t u = static_cast<uint32_t>(v);
        if (key == "conn")
            conn = v;
        else if (key == "close_after")
            f.close_after = u;
        else if (key == "stall_at")
            f.stall_at = u;
        else if (key == "double_at")
            f.double_at = u;
        else if (key == "bad_check_at")
            f.bad_check_at = u;
        else if (key == "oversize_at")
            f.oversize_at = u;
        else if (key == "cut_at")
            f.cut_at = u;
        else if (key == "corrupt_body_at")
            f.corrupt_body_at = u;
        else if (key == "hold_at")
            f.hold_at = u;
        else if (key == "hold_bytes")
            f.hold_bytes = u;
        else {
            *why = "bad fault item " + t;
            return false;
        }
    }
    // With conn given, the faults go to that connection through faults_for. Otherwise they go to
    // faults_all.
    if (conn != 0)
        peer.faults_for(static_cast<uint32_t>(conn), f);
    else
        peer.faults_all(f);
    return true;
}

} // namespace

bool load_script(Peer &peer, const std::string &text, std::string *err)
{
    size_t start = 0;
    int line_no = 0;
    // Using <= keeps the text after the last newline, which may be empty. Blank and comment-only
    // lines produce no words and are accepted.
    while (start <= text.size()) {
        size_t nl = text.find('\n', start);
        std::string line =
            text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        line_no++;
        std::vector<std::string> w;
        std::string why;
        bool ok = words_of(line, &w, &why);
        if (ok && !w.empty()) {
            if (w[0] == "reply")
                ok = reply_item(peer, w, &why);
            else if (w[0] == "faults")
                ok = faults_item(peer, w, &why);
            else {
                ok = false;
                why = "unknown item " + w[0];
            }
        }
        // Loading stops at the first bad line. Items from earlier lines have already been handed
        // to the peer.
        if (!ok) {
            *err = "line " + std::to_string(line_no) + ": " + why;
            return false;
        }
        if (nl == std::string::npos)
            break;
        start = nl + 1;
    }
    return true;
}

} // namespace wvpeer
