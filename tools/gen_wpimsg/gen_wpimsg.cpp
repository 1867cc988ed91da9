// gen_wpimsg: turns the call interface's message data (src/wpi/core/wpi_msg.tsv) into
// the C++ source of its four constant tables (src/wpi/core/wpi_msg_table.cpp) and the
// public header of the error codes' names (include/wv/wpi_err.h).
//
//   gen_wpimsg <messages.tsv> <output.cpp> <names.h>
//
// A development tool: the generated source is committed, so building the
// library never runs it. The Chinese texts are stored in GB18030, the form the
// interface converts them from; every Traditional-Chinese text must also have a
// Big5 form, since a client outside UTF-8 receives it in Big5. The output
// depends on nothing but the input, so a fresh run reproduces the committed
// files byte for byte.
//
// Exit status: 0 written, 1 the data file is refused (nothing is written),
// 2 usage or I/O failure.

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "../common/gen_common.h"

namespace
{

using gen::Converter;
using gen::Errors;
using gen::parse_int32;
using gen::split;

struct Table {
    const char *key;   // first field of a data line
    const char *name;  // C name of the array
    const char *bound; // C name of its row count
    int32_t first;     // code of row 0
    int32_t step;      // code of row r is first + r * step
    size_t rows;
    bool formats; // rows from 1 on are "%s" ... "%d" formats
    bool named;   // every row that is not reserved has a name
};

constexpr Table kTables[] = {
    {"err", "wpi_err_info", "WPI_ERR_INFO_ROWS", -70000, -1, 118, false, true},
    {"warn", "wpi_warn_info", "WPI_WARN_INFO_ROWS", 70000, 1, 16, false, false},
    {"svr", "svr_warn_info", "SVR_WARN_INFO_ROWS", 100, 1, 27, false, false},
    {"stat", "wpi_svr_md_stat", "WPI_SVR_MD_STAT_ROWS", 0, 1, 10, true, false},
};
constexpr size_t kTableCount = sizeof kTables / sizeof kTables[0];

constexpr std::string_view kNamePrefix = "WPI_ERR_";

struct Row {
    int32_t code = 0;
    std::string name, en, zh_gb, tw_gb;
};

// A name is the prefix and then upper-case letters, digits and single
// underscores, so that it is a C identifier of the family and nothing else.
bool valid_name(std::string_view s)
{
    if (s.size() <= kNamePrefix.size() || s.substr(0, kNamePrefix.size()) != kNamePrefix ||
        s.back() == '_') {
        return false;
    }
    for (size_t i = kNamePrefix.size(); i < s.size(); ++i) {
        char c = s[i];
        bool ok = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || (c == '_' && s[i - 1] != '_');
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Checks the '%' of a text: none at all, or (for a format row) exactly "%s"
// and then "%d", the arguments the status text is printed with.
std::string check_text(std::string_view s, bool ascii_only, bool format)
{
    std::string conv;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F) {
            return "control character in text";
        }
        if (ascii_only && c >= 0x80) {
            return "English text must be ASCII";
        }
        if (c == '%') {
            if (i + 1 >= s.size()) {
                return "'%' at the end of the text";
            }
            conv += s[++i];
        }
    }
    if (conv != (format ? "sd" : "")) {
        return format ? "a format row needs \"%s\" then \"%d\" and nothing else"
                      : "'%' in a text that is not a format";
    }
    return std::string();
}

void parse_rows(const std::string &data, Errors &err, std::vector<Row> (&rows)[kTableCount])
{
    Converter gb("GB18030", "UTF-8");
    Converter big5("BIG5-HKSCS", "UTF-8");
    if (!gb.ok() || !big5.ok()) {
        err.file("this C library offers no UTF-8 to GB18030 or BIG5-HKSCS conversion");
        return;
    }
    std::set<std::string, std::less<>> names;
    gen::Lines lines(data);
    std::string_view line;
    while (lines.next(line)) {
        const size_t line_no = lines.number();
        std::vector<std::string_view> f = split(line, '\t');
        if (f.size() != 6) {
            err.at(line_no, "expected 6 tab-separated fields, found " + std::to_string(f.size()));
            continue;
        }
        size_t t = 0;
        while (t < kTableCount && f[0] != kTables[t].key) {
            ++t;
        }
        if (t == kTableCount) {
            err.at(line_no, "unknown table \"" + std::string(f[0]) + "\"");
            continue;
        }
        const Table &tab = kTables[t];
        int32_t code;
        if (!parse_int32(f[1], code)) {
            err.at(line_no, "code is not a 32-bit decimal integer");
            continue;
        }
        int64_t want = int64_t(tab.first) + int64_t(rows[t].size()) * tab.step;
        if (code != want) {
            err.at(line_no, "code " + std::to_string(code) + " where the table's next row is " +
                                std::to_string(want));
            continue;
        }
        if (rows[t].size() == tab.rows) {
            err.at(line_no, "table " + std::string(tab.key) + " has " + std::to_string(tab.rows) +
                                " rows only");
            continue;
        }
        const std::string_view name = f[2];
        bool reserved = f[3].empty() && f[4].empty() && f[5].empty();
        bool bad = false;
        if (!reserved) {
            const char *langs[3] = {"English", "Simplified-Chinese", "Traditional-Chinese"};
            bool format = tab.formats && !rows[t].empty();
            for (int k = 0; k < 3; ++k) {
                std::string why = f[3 + k].empty() ? "empty text in a row that is not reserved"
                                                   : check_text(f[3 + k], k == 0, format);
                if (!why.empty()) {
                    err.at(line_no, std::string(langs[k]) + " " + why);
                    bad = true;
                }
            }
            // The English text also stands in the header's comment.
            if (f[3].find("*/") != std::string_view::npos) {
                err.at(line_no, "English text holds \"*/\"");
                bad = true;
            }
        }
        if (tab.named && !reserved) {
            if (!valid_name(name)) {
                err.at(line_no, "name \"" + std::string(name) + "\" is not " +
                                    std::string(kNamePrefix) + " and upper-case words");
                bad = true;
            } else if (!names.insert(std::string(name)).second) {
                err.at(line_no, "name " + std::string(name) + " is given twice");
                bad = true;
            }
        } else if (!name.empty()) {
            err.at(line_no, tab.named ? "a reserved row has no name"
                                      : "table " + std::string(tab.key) + " has no names");
            bad = true;
        }
        Row r;
        r.code = code;
        r.name = name;
        r.en = f[3];
        std::string tw_big5;
        if (!bad &&
            (!gb.convert(std::string(f[4]), r.zh_gb) || !gb.convert(std::string(f[5]), r.tw_gb))) {
            err.at(line_no, "Chinese text is not UTF-8 with a GB18030 form");
            bad = true;
        }
        if (!bad && !big5.convert(std::string(f[5]), tw_big5)) {
            err.at(line_no, "Traditional-Chinese text has no Big5 form");
            bad = true;
        }
        // A bad row still takes its place, so that one fault does not report
        // every later row of the table as out of order.
        rows[t].push_back(std::move(r));
    }
    for (size_t t = 0; t < kTableCount; ++t) {
        if (rows[t].size() != kTables[t].rows) {
            err.file("table " + std::string(kTables[t].key) + " has " +
                     std::to_string(rows[t].size()) + " rows, needs " +
                     std::to_string(kTables[t].rows));
        }
    }
}

std::string render(const std::vector<Row> (&rows)[kTableCount])
{
    std::string out;
    out += "// Generated by tools/gen_wpimsg from src/wpi/core/wpi_msg.tsv. Do not edit:\n"
           "// change the data file and regenerate (target gen_wpimsg_update).\n"
           "// clang-format off\n"
           "#include \"wpi/core/wpi_msg.h\"\n";
    for (size_t t = 0; t < kTableCount; ++t) {
        // The bound from the header makes a row count that differs from it a
        // compile error instead of silently zero-filled rows.
        out += "\nconst wpi_msg_row " + std::string(kTables[t].name) + "[" + kTables[t].bound +
               "] = {\n";
        for (const Row &r : rows[t]) {
            gen::put_row(out, "", {{r.zh_gb, true}, {r.tw_gb, true}, {r.en, true}});
        }
        out += "};\n";
    }
    return out;
}

// The public header: one name per error code, in code order, C as the other
// public headers are.
std::string render_names(const std::vector<Row> (&rows)[kTableCount])
{
    std::string out;
    out += "/* Generated by tools/gen_wpimsg from src/wpi/core/wpi_msg.tsv. Do not edit:\n"
           " * change the data file and regenerate (target gen_wpimsg_update).\n"
           " *\n"
           " * The codes of the call interface's own error records, each with its\n"
           " * English text. */\n"
           "/* clang-format off */\n"
           "#ifndef WV_WPI_ERR_H\n"
           "#define WV_WPI_ERR_H\n\n";
    for (size_t t = 0; t < kTableCount; ++t) {
        if (!kTables[t].named) {
            continue;
        }
        for (const Row &r : rows[t]) {
            if (r.name.empty()) {
                continue;
            }
            out += "#define " + r.name + " (" + std::to_string(r.code) + ") /* " + r.en + " */\n";
        }
    }
    out += "\n#endif\n";
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: gen_wpimsg <messages.tsv> <output.cpp> <names.h>\n");
        return 2;
    }
    std::string data;
    if (!gen::read_input("gen_wpimsg", argv[1], data)) {
        return 2;
    }
    Errors err("gen_wpimsg", argv[1]);
    std::vector<Row> rows[kTableCount];
    parse_rows(data, err, rows);
    if (err.count() > 0) {
        err.summary(std::string(argv[2]) + " and " + argv[3] + " not written");
        return 1;
    }
    if (!gen::write_output("gen_wpimsg", argv[2], render(rows)) ||
        !gen::write_output("gen_wpimsg", argv[3], render_names(rows))) {
        return 2;
    }
    return 0;
}
