// Fuzz target of the tool parameters: an argument list (one argument a line,
// the first line the program's name) analysed against a table of every kind,
// and each argument decoded on its own.
// Input: a byte choosing the message buffer's size, the lines.
#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/codec.h"
#include "fuzz_check.h"
#include "wv/utl_para.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    wv::ByteReader in(data, size);
    const int32_t err_size = in.u8();
    std::vector<std::string> lines;
    const std::string_view rest = in.rest();
    // Splitting stops at 64 lines, and the piece after the last newline is always kept: "a\nb"
    // gives "a" and "b", and "a\n" gives "a" and "".
    for (size_t start = 0; lines.size() < 64;) {
        size_t nl = rest.find('\n', start);
        // When no newline remains, nl is npos and substr takes everything to the end.
        std::string_view l = rest.substr(start, nl == std::string_view::npos ? nl : nl - start);
        // An argument is a terminated text: it ends at its first NUL.
        lines.emplace_back(l.substr(0, l.find('\0')));
        if (nl == std::string_view::npos)
            break;
        start = nl + 1;
    }
    if (lines.empty())
        lines.emplace_back("tool");

    for (const std::string &a : lines) {
        char key[UTL_PARA_KEY_SIZE];
        std::unique_ptr<char[]> value(new char[a.size() + 1]);
        // The first line is the program's name; only a result of 1 means a key and value were
        // produced.
        if (utl_decode_argv(a.c_str(), key, value.get(), lines[0].c_str()) == 1) {
            FUZZ_CHECK(strlen(key) >= 1 && strlen(key) < UTL_PARA_KEY_SIZE, "key of %zu",
                       strlen(key));
            FUZZ_CHECK(strlen(value.get()) <= a.size(), "value longer than its argument");
        }
    }

    char text[9] = {}, text2[17] = {};
    int32_t n = 0, flag = 0;
    int64_t big = 0;
    uint16_t port = 0;
    uint64_t u64 = 0;
    // Each entry gives a name, kind, upper and lower bound, target, and default text; the last
    // entry has a kind outside the named ones and no target.
    tool_para table[] = {
        {"T", TOOL_PARA_TEXT, 8, 0, text, "", nullptr, 0},
        {"T2", TOOL_PARA_TEXT2, 16, 0, text2, "x", nullptr, 0},
        {"N", TOOL_PARA_INT, 1000, 1, &n, "5", nullptr, 0},
        {"BIG", TOOL_PARA_BIGINT, UINT64_MAX, 0, &big, "0", nullptr, 0},
        {"FLAG", TOOL_PARA_BOOL, 1, 0, &flag, "n", nullptr, 0},
        {"PORT", TOOL_PARA_USINT, 65535, 1024, &port, "5236", nullptr, 0},
        {"U64", TOOL_PARA_ULINT64, 1u << 20, 0, &u64, "", nullptr, 0},
        {"ODD", 42, 0, 0, nullptr, "", nullptr, 0},
    };
    // The pointers point into the strings in lines and are followed by a null, as in main's argv.
    std::vector<char *> argv;
    for (std::string &a : lines)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::unique_ptr<char[]> err(new char[err_size > 0 ? err_size : 1]);
    int32_t r = utl_analyse_para(table, 8, static_cast<int32_t>(lines.size()), argv.data(),
                                 err.get(), err_size);
    // -3503 is the only failure code accepted.
    FUZZ_CHECK(r == 0 || r == -3503, "result %d", r);
    if (err_size > 0)
        FUZZ_CHECK(strnlen(err.get(), static_cast<size_t>(err_size)) <
                       static_cast<size_t>(err_size),
                   "message unterminated");
    // Each text limit is one below its buffer's size, so a stored value must end inside the
    // buffer.
    FUZZ_CHECK(strnlen(text, sizeof text) < sizeof text &&
                   strnlen(text2, sizeof text2) < sizeof text2,
               "text entries overrun");
    // Checked whatever r is: N and PORT start out of range, so the analysis must always leave them
    // within their bounds.
    FUZZ_CHECK(n >= 1 && n <= 1000 && port >= 1024 && u64 <= (1u << 20), "bounds broken");
    return 0;
}
