// Fuzz target of the service-name file reader: the text of a file read from
// memory under a set of reader options, its lines walked one by one, the
// record it fills checked and freed.
// Input: a byte choosing the reader options, the file's text.
#include <stdint.h>
#include <string.h>

#include <memory>
#include <set>
#include <string_view>

#include "base/codec.h"
#include "fuzz_check.h"
#include "wpi/conf/conf_internal.h"
#include "wv/wv_svc_conf.h"

namespace
{

const uint32_t kOptions[] = {
    CONF_OPT_NONE,
    CONF_OPT_WPI,
    CONF_OPT_WPI | CONF_OPT_TOOL,
    CONF_OPT_OCI,
    CONF_OPT_WCI,
    CONF_OPT_TOOL,
    CONF_OPT_WPC | CONF_OPT_CIPHER | CONF_OPT_AUTO_LOGIN | CONF_OPT_XA | CONF_OPT_LOGMNR,
    0x1FF,
};

// Every line lies within the text, starts after the previous one and holds
// no line end; the walk ends at the end.
void check_lines(std::string_view text)
{
    const uint32_t size = static_cast<uint32_t>(text.size());
    uint32_t pos = 0, start = 0, len = 0, prev = 0;
    while (conf_read_line(text.data(), size, &pos, &start, &len)) {
        FUZZ_CHECK(start >= prev && len > 0 && start + len <= size && pos > start + len - 1 &&
                       pos <= size,
                   "line at %u of %u bytes, next at %u, text of %u", start, len, pos, size);
        const std::string_view line = text.substr(start, len);
        FUZZ_CHECK(line.find_first_of("\r\n") == std::string_view::npos, "a line end in a line");
        prev = pos;
    }
    FUZZ_CHECK(pos == size, "the walk ended at %u of %u", pos, size);
}

template <typename List> void check_links(const List &l)
{
    uint32_t n = 0;
    const auto *prev = decltype(l.head){};
    for (const auto *node = l.head; node != nullptr; node = node->next) {
        FUZZ_CHECK(node->prev == prev && n < l.count, "list broken at entry %u", n);
        prev = node;
        n++;
    }
    FUZZ_CHECK(l.tail == prev && n == l.count, "%u entries listed, %u counted", n, l.count);
}

// The record holds what the reader promises: services under names that are
// no key, whole lists, and error codes each once and negative.
void check_record(const conf_global_conf &c)
{
    check_links(c.services);
    for (const conf_svc_node *n = c.services.head; n != nullptr; n = n->next) {
        FUZZ_CHECK(n->name != nullptr && n->addr_list != nullptr, "a service without texts");
        FUZZ_CHECK(n->name[0] != '\0' && strlen(n->name) <= CONF_NAME_MAX_LEN, "service name");
        FUZZ_CHECK(conf_is_preset_item_name(n->name) == 2, "a key as a service: %s", n->name);
        FUZZ_CHECK(conf_get_svc_node(&c.services, n->name) == n, "service %s twice", n->name);
    }
    check_links(c.address_remap);
    check_links(c.user_remap);
    std::set<int32_t> seen;
    for (uint32_t i = 0; i < c.svc.reconnect_error_count; i++) {
        const int32_t e = c.svc.reconnect_errors[i];
        FUZZ_CHECK(e < 0 && seen.insert(e).second, "reconnect error %d", e);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    wv::ByteReader in(data, size);
    const uint32_t options = kOptions[in.u8() & 7];
    const std::string_view text = in.rest();
    check_lines(text);

    // The reader ends keys and values in place: it reads a copy, of exactly
    // the text's size, with nothing after it.
    std::unique_ptr<char[]> copy(new char[text.size() > 0 ? text.size() : 1]);
    if (!text.empty())
        memcpy(copy.get(), text.data(), text.size());
    conf_global_conf conf;
    conf_init_global_conf(&conf);
    wv::conf::conf_read_buffer(options, &conf, copy.get(), static_cast<uint32_t>(text.size()));
    check_record(conf);
    conf_destroy_global_conf(&conf);
    return 0;
}
