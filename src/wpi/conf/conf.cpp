// The reader of the service-name file: finding the file, its grammar, the
// service sections, the service and remap lists, and the value record.
#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <initializer_list>
#include <string_view>

#include "base/codec.h"
#include "wpi/conf/conf_internal.h"
#include "wv/utl_str.h"
#include "wv/utl_sys.h"
#include "wv/wv_svc_conf.h"

// Host programs built against the header read these records field by field.
static_assert(offsetof(conf_svc_conf, language) == 4);
// A field moved, added or resized in conf_svc_conf or conf_global_conf stops the build here,
// instead of shifting what those programs read.
static_assert(offsetof(conf_svc_conf, login_mode) == 32);
static_assert(offsetof(conf_svc_conf, switch_time) == 48);
static_assert(offsetof(conf_svc_conf, ipv6_zid) == 96);
static_assert(offsetof(conf_svc_conf, key_words) == 232);
static_assert(offsetof(conf_svc_conf, reconnect_errors) == 640);
static_assert(offsetof(conf_svc_conf, batch_errors_adaptive) == 672);
static_assert(sizeof(conf_svc_conf) == 680);
static_assert(offsetof(conf_global_conf, trace_path) == 680);
static_assert(offsetof(conf_global_conf, wallet_location) == 712);
static_assert(offsetof(conf_global_conf, address_remap) == 976);
static_assert(offsetof(conf_global_conf, libssl_load_path) == 1036);
static_assert(offsetof(conf_global_conf, services) == 1392);
static_assert(sizeof(conf_global_conf) == 1416);
static_assert(sizeof(conf_remap_node) == 280);
static_assert(sizeof(conf_svc_node) == 40);

namespace wv::conf
{

// Read only by conf_get_wvsvc_path, as the second place it searches after the directory from the
// environment.
const char *g_sys_dir = CONF_SVC_SYS_DIR;

namespace
{

// stat follows symbolic links, so a link to a regular file counts as one.
bool is_regular_file(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// The whole file in one terminated buffer of its own. The file must be a
// regular file below 4 GiB (every length of the reader is 32 bits); its
// modification time is taken from the open file, so that it belongs to the
// text that was read. *no_memory tells a file that could not be held from
// one that could not be read.
char *load_file(const char *path, uint32_t *size, int64_t *mtime, bool *no_memory)
{
    *no_memory = false;
    // O_NONBLOCK: a FIFO put in the file's place must not hang the reader.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    // A file that cannot be opened answers null with *no_memory false, so read_path reports 0 and
    // not a shortage.
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    *mtime = static_cast<int64_t>(st.st_mtime);
    // An empty file and one of UINT32_MAX bytes or more are both refused; the bound keeps want + 1
    // and the size handed back within 32 bits.
    if (st.st_size <= 0 || static_cast<uint64_t>(st.st_size) >= UINT32_MAX) {
        close(fd);
        return nullptr;
    }
    size_t want = static_cast<size_t>(st.st_size);
    // One byte beyond the text, for the terminator written after the read loop.
    char *buf = static_cast<char *>(conf_mem_alloc(want + 1));
    if (buf == nullptr) {
        close(fd);
        *no_memory = true;
        return nullptr;
    }
    size_t got = 0;
    // read may return fewer bytes than asked, so the loop gathers them until want is reached and
    // retries a call interrupted by a signal.
    while (got < want) {
        ssize_t n = read(fd, buf + got, want - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // shrunk meanwhile, or unreadable: keep what came
        got += static_cast<size_t>(n);
    }
    close(fd);
    // A file emptied between fstat and read gives no text at all.
    if (got == 0) {
        conf_mem_free(buf);
        return nullptr;
    }
    buf[got] = '\0';
    *size = static_cast<uint32_t>(got);
    return buf;
}

// Walks the lines of text[0..size): comments and blank lines are passed
// over, a section line goes to on_section(line start, name, name length),
// which answers false to end the walk, and a key line that is not of the
// ignored list to on_key(key, value, class of the key).
template <typename OnSection, typename OnKey>
void walk_lines(char *text, uint32_t size, OnSection on_section, OnKey on_key)
{
    uint32_t pos = 0, start, len;
    // conf_read_line advances pos past each line and its ending, and answers 0 once only
    // whitespace remains.
    while (conf_read_line(text, size, &pos, &start, &len)) {
        char *line = text + start;
        if (conf_is_empty_line(line, len))
            continue;
        const char *name;
        uint32_t name_len;
        // Section lines are recognised before key lines, so "[A]" never reaches conf_decode_line.
        if (conf_is_svc_name(line, len, &name, &name_len)) {
            if (!on_section(start, line + (name - line), name_len))
                return;
            continue;
        }
        char *key, *value;
        // A line that is neither a section nor "key = (value)" is passed over without a word.
        if (!conf_decode_line(line, len, &key, &value))
            continue;
        // conf_is_preset_item_name answers 1 for a key of the table, 0 for one of the ignored list
        // and 2 for any other name, which the callers take as a service being defined.
        int32_t cls = conf_is_preset_item_name(key);
        if (cls != 0)
            on_key(key, value, cls);
    }
}

uint32_t text_len(const char *value)
{
    // Values come from conf_decode_line and are shorter than their line, whose length is 32 bits,
    // so the cast keeps them whole.
    return static_cast<uint32_t>(strlen(value));
}

} // namespace

// Lines before the first section: global values and services; the sections
// after them, when the options keep services. A value or service lost for
// want of memory does not stop the reading, but it is answered.
int32_t conf_read_buffer(uint32_t options, conf_global_conf *conf, char *text, uint32_t size)
{
    // Without CONF_OPT_SERVICES, service lines at the top and every section are read but dropped.
    bool keep_services = (options & CONF_OPT_SERVICES) != 0;
    int32_t result = 1;
    walk_lines(
        text, size,
        [&](uint32_t start, char *, uint32_t) {
            if (keep_services &&
                conf_get_svc_conf_value(options, conf, text + start, size - start) != 1)
                result = CONF_E_NO_MEMORY;
            return false;
        },
        [&](char *key, char *value, int32_t cls) {
            // Class 1 is a known key, tried against conf->svc and then the global fields; class 2
            // is a line such as "A = (host:port)" defining service A with that address list.
            if (cls == 1) {
                if (conf_set_global_value(conf, options, key, value) == CONF_E_NO_MEMORY)
                    result = CONF_E_NO_MEMORY;
            } else if (keep_services &&
                       conf_add_svc_node(&conf->services, key, value, text_len(value)) == nullptr) {
                result = CONF_E_NO_MEMORY;
            }
        });
    return result;
}

namespace
{

// Answers 0 when the file gave no text, CONF_E_NO_MEMORY when its buffer could not be had, else
// what conf_read_buffer answers; *mtime stays 0 when the file could not be opened or checked.
int32_t read_path(uint32_t options, const char *path, conf_global_conf *conf, int64_t *mtime)
{
    uint32_t size = 0;
    int64_t t = 0;
    bool no_memory = false;
    char *text = load_file(path, &size, &t, &no_memory);
    if (mtime != nullptr)
        *mtime = t;
    if (text == nullptr)
        return no_memory ? CONF_E_NO_MEMORY : 0;
    int32_t r = conf_read_buffer(options, conf, text, size);
    // The text may hold passwords (SSL_CONFIG, DUMP_PASSWORD).
    explicit_bzero(text, size);
    conf_mem_free(text);
    return r;
}

} // namespace
} // namespace wv::conf

using namespace wv::conf;

extern "C" {

/* ---- Finding and reading the file -------------------------------------- */

char *conf_get_wvsvc_path(char *buf)
{
    // buf must hold CONF_SVC_PATH_BUF_SIZE bytes; when no file is found it is left empty.
    if (buf == nullptr)
        return nullptr;
    char dir[CONF_PATH_MAX_LEN + 1];
    if (get_env_wvsvc_path(dir)) {
        size_t n = strlen(dir);
        // A directory already ending in a slash gets none added, so "/etc/" and "/etc" give the
        // same path.
        const char *sep = dir[n - 1] == '/' ? "" : "/";
        wv_snprintf(buf, CONF_SVC_PATH_BUF_SIZE, "%s%s%s", dir, sep, CONF_SVC_FILE_NAME);
        // A path from the environment that names no regular file falls through to the system
        // directory.
        if (is_regular_file(buf))
            return buf;
    }
    // A directory too long for the buffer is not cut to some other path.
    if (strlen(g_sys_dir) + sizeof("/" CONF_SVC_FILE_NAME) <= CONF_SVC_PATH_BUF_SIZE) {
        wv_snprintf(buf, CONF_SVC_PATH_BUF_SIZE, "%s/%s", g_sys_dir, CONF_SVC_FILE_NAME);
        if (is_regular_file(buf))
            return buf;
    }
    buf[0] = '\0';
    return nullptr;
}

// 0 stands for no file; conf_svc_node_need_refresh relies on it when the file disappears.
int64_t conf_get_wvsvc_mtime(const char *path)
{
    struct stat st;
    if (path == nullptr || path[0] == '\0' || stat(path, &st) != 0)
        return 0;
    return static_cast<int64_t>(st.st_mtime);
}

// Example: with *mtime 100 and the file now stamped 120, answers 1 and stores 120, and the next
// call answers 0. A removed file reads as 0, so its removal too is reported once.
int32_t conf_svc_node_need_refresh(const char *path, int64_t *mtime)
{
    if (mtime == nullptr)
        return 0;
    int64_t now = conf_get_wvsvc_mtime(path);
    if (now == *mtime)
        return 0;
    *mtime = now;
    return 1;
}

int32_t conf_get_global_conf_value_with_path(uint32_t options, const char *path,
                                             conf_global_conf *conf)
{
    // The record is initialised before the path is checked, so a caller may destroy it after any
    // answer but the one for a null record.
    if (conf == nullptr)
        return 0;
    conf_init_global_conf(conf);
    if (path == nullptr || path[0] == '\0')
        return 0;
    return read_path(options, path, conf, nullptr);
}

// path, when given, must hold CONF_SVC_PATH_BUF_SIZE bytes; it gets the file found or stays empty.
// Answers 0 when no file is found or it gave no text.
int32_t conf_get_global_conf_value2(uint32_t options, conf_global_conf *conf, char *path,
                                    int64_t *mtime)
{
    if (path != nullptr)
        path[0] = '\0';
    if (mtime != nullptr)
        *mtime = 0;
    if (conf == nullptr)
        return 0;
    conf_init_global_conf(conf);
    char found[CONF_SVC_PATH_BUF_SIZE];
    if (conf_get_wvsvc_path(found) == nullptr)
        return 0;
    if (path != nullptr)
        memcpy(path, found, strlen(found) + 1);
    int64_t t = 0;
    int32_t read = read_path(options, found, conf, &t);
    if (mtime != nullptr)
        *mtime = t != 0 ? t : conf_get_wvsvc_mtime(found);
    return read;
}

// Neither the path found nor its time is handed back.
int32_t conf_get_global_conf_value(uint32_t options, conf_global_conf *conf)
{
    return conf_get_global_conf_value2(options, conf, nullptr, nullptr);
}

/* ---- Records ------------------------------------------------------------ */

void conf_init_svc_conf(conf_svc_conf *svc)
{
    if (svc == nullptr)
        return;
    // The zeroing clears the fields not named below, among them the heap texts and the reconnect
    // array, which conf_destory_svc_conf then finds null.
    memset(svc, 0, sizeof *svc);
    // The unset markers let later code tell a field the file never set from one set to zero.
    svc->time_zone = CONF_UNSET_TZ;
    svc->language = CONF_UNSET_CODE;
    svc->char_code = CONF_UNSET_CODE;
    svc->compress_msg = CONF_UNSET_FLAG;
    svc->login_encrypt = CONF_UNSET_FLAG;
    svc->enable_rs_cache = CONF_UNSET_FLAG;
    svc->rs_cache_size = CONF_UNSET_NUM;
    svc->rs_refresh_freq = CONF_UNSET_NUM;
    svc->login_mode = CONF_UNSET_NUM;
    svc->ep_selection = CONF_UNSET_NUM;
    svc->auto_reconnect = CONF_UNSET_NUM;
    svc->switch_time = CONF_UNSET_NUM;
    svc->switch_interval = CONF_UNSET_NUM;
    svc->dec2doub = CONF_UNSET_FLAG;
    svc->char_chk = CONF_UNSET_FLAG;
    svc->rw_separate = CONF_UNSET_FLAG;
    svc->rw_percent = CONF_UNSET_NUM;
    svc->protocol_type = CONF_UNSET_NUM;
    svc->udp_mode = CONF_UNSET_NUM;
    svc->udp_trace_mode = CONF_UNSET_NUM;
    svc->ipv6_zid_flag = CONF_UNSET_FLAG;
    svc->connect_timeout = CONF_UNSET_NUM;
    svc->login_wsc_ctrl = CONF_UNSET_FLAG;
    svc->tcp_ack_timeout = CONF_UNSET_NUM;
    svc->prepare_optimize = CONF_UNSET_FLAG;
    svc->varchar_maxsz_desc = CONF_UNSET_NUM;
    svc->c2p_rebuild_mode = CONF_UNSET_NUM;
    svc->msg_validate = CONF_UNSET_FLAG;
    svc->ukey_login = CONF_UNSET_FLAG;
    svc->oci_mode = CONF_UNSET_NUM;
    svc->batch_errors_adaptive = CONF_UNSET_NUM;
}

void conf_init_global_conf(conf_global_conf *conf)
{
    if (conf == nullptr)
        return;
    // The services list and both remap lists start empty from this zeroing.
    memset(conf, 0, sizeof *conf);
    conf_init_svc_conf(&conf->svc);
    conf->use_con_pool = CONF_UNSET_FLAG;
    conf->con_cache_size = CONF_UNSET_NUM;
    conf->udp_max_idle = CONF_UNSET_NUM;
    conf->udp_btu_count = CONF_UNSET_NUM;
    conf->wpi_tcp_detect = CONF_UNSET_FLAG;
    conf->fnum2char_mode = CONF_UNSET_NUM;
    conf->detect_timeout = CONF_UNSET_NUM;
    conf->layer_errcode_mode = CONF_UNSET_NUM;
    conf->layer_errmsg_mode = CONF_UNSET_NUM;
    conf->layer_version = CONF_UNSET_NUM;
    conf->dummy = CONF_UNSET_FLAG;
    conf->direct = CONF_UNSET_FLAG;
    conf->xa_trace = CONF_UNSET_FLAG;
}

void conf_destory_svc_conf(conf_svc_conf *svc, int32_t free_record)
{
    if (svc == nullptr)
        return;
    // Only the two heap members are released; the fixed text arrays live inside the record.
    conf_free_text(svc->key_words);
    svc->key_words = nullptr;
    conf_mem_free(svc->reconnect_errors);
    svc->reconnect_errors = nullptr;
    svc->reconnect_error_count = 0;
    // A section's record is a block of its own and goes with it; the svc part of the global record
    // is embedded and is called with 0.
    if (free_record)
        conf_mem_free(svc);
}

void conf_destroy_global_conf(conf_global_conf *conf)
{
    if (conf == nullptr)
        return;
    conf_destory_svc_conf(&conf->svc, 0);
    // Remap nodes hold their texts inline, so each one is a single free.
    conf_remap_list_free(&conf->address_remap);
    conf_remap_list_free(&conf->user_remap);
    for (char *text : {conf->trace_path, conf->ssl_config, conf->layer_trace, conf->layer_err_map,
                       conf->dump_conn_str, conf->dump_password, conf->wpc_trace, conf->cipher_path,
                       conf->auto_login, conf->logmnr_trace})
        conf_free_text(text);
    // Each node's free also releases the section record hung on it.
    conf_svc_list_free(&conf->services);
    // Left initialised, so that a second destroy finds nothing to free.
    conf_init_global_conf(conf);
}

/* ---- Services and remap lists ------------------------------------------- */

conf_svc_node *conf_get_svc_node(const conf_svc_list *list, const char *name)
{
    // The first node with this name, compared without regard to case; conf_add_svc_node keeps at
    // most one per name.
    return list_find(list, name, [](const conf_svc_node *n) { return n->name; });
}

conf_svc_node *conf_svc_node_create(const char *name, const char *addr_list, uint32_t length)
{
    // A null address list is allowed only with length 0, which gives an empty list text.
    if (name == nullptr || (addr_list == nullptr && length != 0))
        return nullptr;
    size_t name_len = strlen(name);
    // With name_len within room, the size summed below cannot pass SIZE_MAX.
    size_t room = SIZE_MAX - sizeof(conf_svc_node) - 2 - length; // length is 32 bits
    if (name_len > room)
        return nullptr;
    // Node and both texts share one block: for name "A1" and length 9, 40 + 3 + 10 = 53 bytes, and
    // one conf_mem_free releases all of it.
    size_t size = sizeof(conf_svc_node) + name_len + 1 + static_cast<size_t>(length) + 1;
    auto *node = static_cast<conf_svc_node *>(conf_mem_alloc(size));
    if (node == nullptr)
        return nullptr;
    char *text = reinterpret_cast<char *>(node + 1);
    memcpy(text, name, name_len + 1);
    node->name = text;
    text += name_len + 1;
    // The copy is skipped for an empty list, since addr_list may then be null.
    if (length != 0)
        memcpy(text, addr_list, length);
    text[length] = '\0';
    node->addr_list = text;
    node->conf = nullptr;
    node->prev = node->next = nullptr;
    return node;
}

void conf_svc_node_free(conf_svc_node *node)
{
    if (node == nullptr)
        return;
    // The node's section record, when it has one, is freed with it.
    conf_destory_svc_conf(node->conf, 1);
    conf_mem_free(node);
}

conf_svc_node *conf_add_svc_node(conf_svc_list *list, const char *name, const char *addr_list,
                                 uint32_t length)
{
    if (list == nullptr)
        return nullptr;
    // Made first: when memory is short the service defined earlier stays.
    conf_svc_node *node = conf_svc_node_create(name, addr_list, length);
    if (node == nullptr)
        return nullptr;
    // The old node is freed only once the new one exists; the new one takes the tail, so a
    // redefined service moves to the end of the list.
    if (conf_svc_node *old = conf_get_svc_node(list, name)) {
        list_unlink(list, old);
        conf_svc_node_free(old);
    }
    list_append(list, node);
    return node;
}

void conf_svc_list_free(conf_svc_list *list)
{
    list_free(list, conf_svc_node_free);
}

conf_remap_node *conf_get_remap_node(const conf_remap_list *list, const char *first)
{
    return list_find(list, first, [](const conf_remap_node *n) { return n->first; });
}

void conf_remap_list_free(conf_remap_list *list)
{
    // Remap nodes hold nothing to release beyond their own block.
    list_free(list, [](conf_remap_node *n) { conf_mem_free(n); });
}

/* ---- Grammar ------------------------------------------------------------ */

int32_t conf_trim_str(const char *first, const char *last, uint32_t max, char *dst)
{
    // Answers 0 for no destination or a trimmed text longer than max (dst then untouched), 2 when
    // nothing is left (dst emptied), 1 for a copy; dst needs max + 1 bytes.
    if (dst == nullptr)
        return 0;
    if (first == nullptr || last == nullptr || last < first) {
        dst[0] = '\0';
        return 2;
    }
    const char *b = first;
    // last is inclusive, so the end of the range is one past it.
    const char *e = last + 1;
    trim_blanks(&b, &e);
    size_t n = static_cast<size_t>(e - b);
    if (n == 0) {
        dst[0] = '\0';
        return 2;
    }
    if (n > max)
        return 0;
    // memmove, since dst may be the very text being trimmed.
    memmove(dst, b, n);
    dst[n] = '\0';
    return 1;
}

int32_t conf_str2int64(const char *text, uint32_t length, int64_t *out)
{
    if (text == nullptr || out == nullptr)
        return 0;
    const char *b = text;
    const char *e = text + length;
    trim_blanks(&b, &e);
    size_t n = static_cast<size_t>(e - b);
    // The length bound is checked on the trimmed text, sign and leading zeros included.
    if (n == 0 || n > CONF_NUMBER_MAX_LEN)
        return 0;
    bool negative = false;
    if (*b == '+' || *b == '-') {
        negative = *b == '-';
        b++;
    }
    if (b == e)
        return 0;
    // Only digits may follow an optional sign: "12a", "1 2" and "0x10" are all refused.
    for (const char *p = b; p < e; p++) {
        if (*p < '0' || *p > '9')
            return 0;
    }
    // Leading zeros are dropped before the digits are counted: "-0012" reads as -12, and "000"
    // leaves no digits and reads as 0.
    while (b < e && *b == '0')
        b++;
    size_t digits = static_cast<size_t>(e - b);
    static constexpr char kMax[] = "9223372036854775807";
    if (digits > sizeof kMax - 1)
        return 0;
    // Nineteen digits pass only without a minus and not above kMax, so the most negative value
    // read is -9223372036854775807 and the accumulation below cannot overflow.
    if (digits == sizeof kMax - 1 && (negative || memcmp(b, kMax, digits) > 0))
        return 0;
    uint64_t v = 0;
    for (; b < e; b++)
        v = v * 10 + static_cast<uint64_t>(*b - '0');
    *out = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    return 1;
}

int32_t conf_read_line(const char *text, uint32_t size, uint32_t *pos, uint32_t *line_start,
                       uint32_t *line_len)
{
    if (text == nullptr || pos == nullptr || line_start == nullptr || line_len == nullptr)
        return 0;
    // Each call starts a fresh reader over the whole text and skips to pos, so the caller's pos is
    // the only state kept between lines.
    wv::ByteReader in(text, size);
    in.skip(*pos);
    in.take_while(wv::is_space4);
    // Text holding only whitespace after pos ends the walk, and pos is set to the end.
    if (in.at_end()) {
        *pos = size;
        return 0;
    }
    // Example: for "a\r\nb" the first call gives start 0, length 1 and pos 3; the next gives "b"
    // and pos 4.
    const uint32_t start = static_cast<uint32_t>(in.pos());
    // The line ends before the first CR or LF; a last line with no ending runs to size.
    const std::string_view line = in.take_while([](char c) { return c != '\n' && c != '\r'; });
    *line_start = start;
    *line_len = static_cast<uint32_t>(line.size());
    // A CR ends a line by itself and takes the LF of a CR LF pair with it;
    // whatever else follows a CR begins the next line.
    if (!in.at_end() && in.u8() == '\r' && in.peek() == '\n')
        in.skip(1);
    *pos = static_cast<uint32_t>(in.pos());
    return 1;
}

int32_t conf_is_empty_line(const char *line, uint32_t len)
{
    if (line == nullptr)
        return 1;
    wv::ByteReader in(line, len);
    in.take_while(is_blank);
    const int c = in.peek();
    // A line of blanks, or one whose first non-blank is ';' or '#', counts as empty; -1 is what
    // peek answers at the end.
    return c == -1 || c == ';' || c == '#';
}

int32_t conf_is_svc_name(const char *line, uint32_t len, const char **name, uint32_t *name_len)
{
    if (line == nullptr)
        return 0;
    wv::ByteReader in(line, len);
    in.take_while(is_blank);
    // Only blanks may come before the bracket.
    if (in.peek() != '[')
        return 0;
    in.skip(1);
    // until leaves the reader past the ']'; without a closing bracket it fails and the line is no
    // section.
    const std::string_view inside = in.until(']');
    if (in.failed())
        return 0;
    in.take_while(is_blank);
    const int c = in.peek();
    // After the bracket only blanks and a comment may follow: "[A] x" is not a section line.
    if (c != -1 && c != ';' && c != '#')
        return 0;
    // The name is not trimmed: "[ A ]" gives " A ", which conf_get_svc_node compares as it stands.
    size_t n = inside.size();
    // A name no service can have: too long, or cut short by a zero byte.
    if (n > CONF_NAME_MAX_LEN || inside.find('\0') != std::string_view::npos)
        n = 0;
    if (name != nullptr)
        *name = inside.data();
    if (name_len != nullptr)
        *name_len = static_cast<uint32_t>(n);
    // A rejected name still answers 1 with length 0, so the line still ends the part above the
    // sections and closes the section before it.
    return 1;
}

int32_t conf_decode_line(char *line, uint32_t len, char **key, char **value)
{
    if (line == nullptr || key == nullptr || value == nullptr)
        return 0;
    wv::ByteReader in(line, len);
    // The key runs up to the first '='; a line without one is no key line.
    const std::string_view key_part = in.until('=');
    if (in.failed())
        return 0;
    const char *kb = key_part.data();
    const char *ke = kb + key_part.size();
    trim_blanks(&kb, &ke);
    size_t key_len = static_cast<size_t>(ke - kb);
    if (key_len == 0 || key_len > CONF_NAME_MAX_LEN || memchr(kb, '\0', key_len) != nullptr)
        return 0;
    in.take_while(is_blank);
    // The value must be in parentheses: "K = 5" is refused.
    if (in.peek() != '(')
        return 0;
    in.skip(1);
    std::string_view inside;
    // Example: "SSL_CONFIG = (A=(x) B=(y))" gives "A=(x) B=(y)"; any other key stops at the first
    // ')', so "K=(a(b))" gives "a(b".
    if (same_word(kb, key_len, "SSL_CONFIG", 10)) {
        // Its entries are written in parentheses of their own.
        size_t depth = 1;
        inside = in.take_while([&depth](char c) {
            if (c == '(')
                depth++;
            else if (c == ')')
                depth--;
            return depth != 0;
        });
        // The reader reaches its end only when no ')' brought the depth back to 0.
        if (in.at_end())
            return 0;
    } else {
        inside = in.until(')');
        if (in.failed())
            return 0;
    }
    const char *b = inside.data();
    const char *e = b + inside.size();
    trim_blanks(&b, &e);
    size_t value_len = static_cast<size_t>(e - b);
    // An empty value, as in "K = ( )", is refused along with one holding a zero byte.
    if (value_len == 0 || memchr(b, '\0', value_len) != nullptr)
        return 0;
    // The views point into line itself: the terminators go in place.
    char *k = line + (kb - line);
    char *v = line + (b - line);
    // The key's end falls on '=' or a blank before it, and the value's on ')' or a blank, so
    // neither write lands inside the other text.
    k[key_len] = '\0';
    v[value_len] = '\0';
    *key = k;
    *value = v;
    return 1;
}

int32_t conf_get_svc_conf_value(uint32_t options, conf_global_conf *conf, char *text, uint32_t size)
{
    // Nothing to read counts as success, not as a shortage.
    if (conf == nullptr || text == nullptr)
        return 1;
    int32_t result = 1;
    conf_svc_node *node = nullptr;     // the service of the current section
    conf_svc_conf *prepared = nullptr; // the values its section sets
    bool accepted = false;
    // A section's record is hung on its service only when some key of the section was taken;
    // otherwise prepared is kept, untouched, for the next section.
    auto close_section = [&]() {
        if (node != nullptr && prepared != nullptr && accepted) {
            node->conf = prepared;
            prepared = nullptr;
        }
        node = nullptr;
        accepted = false;
    };
    walk_lines(
        text, size,
        [&](uint32_t, char *name, uint32_t name_len) {
            close_section();
            // A section with a rejected name has no service; its per-service keys are dropped
            // until the next section.
            if (name_len == 0)
                return true;
            name[name_len] = '\0'; // the "]"
            node = conf_get_svc_node(&conf->services, name);
            // A section naming no service defined before it is skipped the same way.
            if (node == nullptr)
                return true;
            // A later section of a service replaces what an earlier one set.
            conf_destory_svc_conf(node->conf, 1);
            node->conf = nullptr;
            if (prepared == nullptr) {
                prepared = static_cast<conf_svc_conf *>(conf_mem_alloc(sizeof(conf_svc_conf)));
                // With prepared null, the key handler below passes over this section's keys, and
                // the next section tries the allocation again.
                if (prepared == nullptr)
                    result = CONF_E_NO_MEMORY; // the section's values are lost
                // conf_init_svc_conf returns at once on null, so the failed case needs no test
                // here.
                conf_init_svc_conf(prepared);
            }
            return true;
        },
        [&](char *key, char *value, int32_t cls) {
            if (cls == 1) {
                if (node == nullptr || prepared == nullptr)
                    return;
                // Only per-service keys honoured under options are applied; a global key inside a
                // section answers 0 and is dropped.
                int32_t r = conf_set_svc_value(prepared, options, key, value);
                if (r == CONF_E_NO_MEMORY)
                    result = r;
                // Any honoured key marks the section, even when its value was refused, so a record
                // that sets nothing can still replace what an earlier section set.
                if (r != 0)
                    accepted = true;
                return;
            }
            // A service defined again inside its own section: the section's
            // values go to the new definition.
            bool own = node != nullptr && wv_mb_stricmp(node->name, key, 0) == 0;
            // conf_read_buffer calls this only when the options keep services, so definitions
            // inside a section follow the same rule as those at the top.
            conf_svc_node *added = conf_add_svc_node(&conf->services, key, value, text_len(value));
            if (added == nullptr)
                result = CONF_E_NO_MEMORY;
            else if (own)
                node = added;
        });
    // The last section has no following section line to close it.
    close_section();
    // A record never hung on a service is freed here; conf_destory_svc_conf ignores null.
    conf_destory_svc_conf(prepared, 1);
    return result;
}

} // extern "C"
