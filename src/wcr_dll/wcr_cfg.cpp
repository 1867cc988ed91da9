// The registry configuration read from wvwcr_cfg.ini through the common
// reader of key-value files, its brace lists, lookups, copy and release.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "wv/ini_other.h"
#include "wv/os_mutex.h"
#include "wv/wcr_cfg.h"

namespace
{

// The loaded registry configuration: a doubly linked list of groups, each holding its endpoints,
// plus header fields and the lock that guards them. The reader callbacks fill it, and wcr_cfg_copy
// gives callers an independent copy.
wcr_cfg_sys_t g_sys;
// Whether g_sys.lock is made: a release after a failed load (which already
// released) must not free the lock twice.
bool g_lock_live = false;

// Longest value for any key not marked long_text, and the size of the scratch buffer for group
// lists.
constexpr size_t kText = 128;
// Longest value for the three long_text keys.
constexpr size_t kPath = 256;

// Rows of the common key table that this file owns, by name.
enum Key {
    // Indexes kKeys, so the order here must match that table; K_COUNT sets its size.
    K_VER,
    K_SIG,
    K_CHECKSUM,
    K_VTD_PATH,
    K_DISK_LOAD_PATH,
    K_N_GRP,
    K_OGUID,
    K_MODE,
    K_GRP_TYPE,
    K_GRP_NAME,
    K_GRP_DSKCHK_CNT,
    K_GRP_N_EP,
    K_GRP_EP_ARR,
    K_GRP_N_ERR_EP,
    K_GRP_ERR_EP_ARR,
    K_EP_NAME,
    K_EP_SEQNO,
    K_EP_HOST,
    K_EP_PORT,
    K_EP_SHM_KEY,
    K_EP_SHM_SIZE,
    K_EP_ASM_LOAD_PATH,
    K_EP_CRS_BAK_PATH,
    K_VIP,
    K_CHECK_PORT,
    K_COUNT
};

// Says which object a key writes. HEADER keys write g_sys whatever object is current; GROUP keys
// need a group and ENDPOINT keys an endpoint.
enum Scope { HEADER, GROUP, ENDPOINT };

struct KeyDef {
    const char *name;
    bool integer;
    bool long_text; // a path of up to 256 characters
    Scope scope;
};

// Only the three long_text rows may run to kPath characters; WCR_EP_CRS_BAK_PATH is held to kText
// like any other text key.
constexpr KeyDef kKeys[K_COUNT] = {
    {"WCR_VER", true, false, HEADER},
    {"WCR_SIG", true, false, HEADER},
    {"WCR_CHECKSUM", true, false, HEADER},
    {"WCR_VTD_PATH", false, true, HEADER},
    {"WCR_DISK_LOAD_PATH", false, true, HEADER},
    {"WCR_N_GRP", true, false, HEADER},
    {"WCR_OGUID", true, false, HEADER},
    {"WCR_MODE", true, false, HEADER},
    {"WCR_GRP_TYPE", false, false, GROUP},
    {"WCR_GRP_NAME", false, false, GROUP},
    {"WCR_GRP_DSKCHK_CNT", true, false, GROUP},
    {"WCR_GRP_N_EP", true, false, GROUP},
    {"WCR_GRP_EP_ARR", false, false, GROUP},
    {"WCR_GRP_N_ERR_EP", true, false, GROUP},
    {"WCR_GRP_ERR_EP_ARR", false, false, GROUP},
    {"WCR_EP_NAME", false, false, ENDPOINT},
    {"WCR_EP_SEQNO", true, false, ENDPOINT},
    {"WCR_EP_HOST", false, false, ENDPOINT},
    {"WCR_EP_PORT", true, false, ENDPOINT},
    {"WCR_EP_SHM_KEY", true, false, ENDPOINT},
    {"WCR_EP_SHM_SIZE", true, false, ENDPOINT},
    {"WCR_EP_ASM_LOAD_PATH", false, true, ENDPOINT},
    {"WCR_EP_CRS_BAK_PATH", false, false, ENDPOINT},
    {"WCR_VIP", false, false, ENDPOINT},
    {"WCR_CHECK_PORT", true, false, ENDPOINT},
};

// Case-insensitive match against kKeys; returns -1 when the key is not one of this file's.
int find_key(const char *key)
{
    for (int i = 0; i < K_COUNT; ++i) {
        if (strcasecmp(kKeys[i].name, key) == 0) {
            return i;
        }
    }
    return -1;
}

// Unlike the copy in the settings module, room is the full size of dst, and at most room - 1
// characters are copied.
void copy_text(char *dst, const char *src, size_t room)
{
    size_t n = strnlen(src, room - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

// Endpoints get WCR_CFG_EP_MARKER in their first two bytes when created. Any object whose first
// two bytes differ is treated as a group.
bool is_endpoint(const void *obj)
{
    return *static_cast<const uint16_t *>(obj) == WCR_CFG_EP_MARKER;
}

// Returns the first case-insensitive name match in list order, or null.
wcr_cfg_grp *find_grp_in(const wcr_cfg_sys_t *cfg, const char *name)
{
    for (wcr_cfg_grp *g = cfg->head; g != nullptr; g = g->next) {
        if (strcasecmp(g->name, name) == 0) {
            return g;
        }
    }
    return nullptr;
}

// Tail append. n_grp_obj counts the groups linked so far and caps creation in wcr_obj_init.
void append_grp(wcr_cfg_sys_t *cfg, wcr_cfg_grp *g)
{
    g->prev = cfg->tail;
    g->next = nullptr;
    if (cfg->tail != nullptr) {
        cfg->tail->next = g;
    } else {
        cfg->head = g;
    }
    cfg->tail = g;
    ++cfg->n_grp_obj;
}

// Also points the endpoint back at its group, which the endpoint keys use for their name and type
// checks.
void append_ep(wcr_cfg_grp *g, wcr_cfg_ep *e)
{
    wcr_cfg_ep_lst &l = g->ep_lst;
    e->grp = g;
    e->prev = l.tail;
    e->next = nullptr;
    if (l.tail != nullptr) {
        l.tail->next = e;
    } else {
        l.head = e;
    }
    l.tail = e;
    ++l.count;
}

// The object being filled: set by the section callback, read by the value
// callback through the reader's current-object argument.
int32_t store(void *obj, int k, const char *value)
{
    // Integers are checked and parsed from at most kText characters before the scope test, so a
    // bad number gives -803 even on the wrong object.
    const KeyDef &d = kKeys[k];
    uint64_t num = 0;
    if (d.integer) {
        char buf[kText + 1];
        copy_text(buf, value, sizeof buf);
        if (!ini_is_integer(buf)) {
            return -803;
        }
        // The literal is read as decimal; a 0x form reads as 0 like the
        // tools that write these files expect.
        num = strtoull(buf, nullptr, 10);
    }
    // Group keys reject a missing object or an endpoint with -13215; endpoint keys reject anything
    // else with -13214. Header keys accept any object.
    if (d.scope == GROUP && (obj == nullptr || is_endpoint(obj))) {
        return -13215;
    }
    if (d.scope == ENDPOINT && (obj == nullptr || !is_endpoint(obj))) {
        return -13214;
    }
    wcr_cfg_grp *g = d.scope == GROUP ? static_cast<wcr_cfg_grp *>(obj) : nullptr;
    wcr_cfg_ep *e = d.scope == ENDPOINT ? static_cast<wcr_cfg_ep *>(obj) : nullptr;
    char list[kText + 1];
    switch (k) {
    case K_VER:
        g_sys.ver = uint16_t(num);
        return 0;
    case K_SIG:
        g_sys.sig = uint32_t(num);
        return 0;
    case K_CHECKSUM:
        g_sys.checksum = uint32_t(num);
        return 0;
    case K_VTD_PATH:
    // Both keys write the same field, so whichever comes later in the file wins.
    case K_DISK_LOAD_PATH:
        if (strlen(value) > kPath) {
            return -4552;
        }
        copy_text(g_sys.path, value, sizeof g_sys.path);
        return 0;
    case K_N_GRP:
        g_sys.n_grp = uint16_t(num);
        return 0;
    case K_OGUID:
        g_sys.oguid = int64_t(num);
        return 0;
    case K_MODE:
        g_sys.mode = uint16_t(num);
        return 0;
    case K_GRP_TYPE: {
        int32_t t = wcr_cfg_type_by_label(value);
        // An unknown label leaves type 0xFFFF, which wcr_get_type_str_by_id reports as UNKNOWN,
        // and returns -13213.
        if (t < 0) {
            g->type = 0xFFFF;
            return -13213;
        }
        g->type = uint16_t(t);
        return 0;
    }
    case K_GRP_NAME:
        // The search covers every linked group, including the one being filled. While its name is
        // still empty, only a name taken by another group collides. A group may not be named GRP,
        // the section label.
        if (find_grp_in(&g_sys, value) != nullptr) {
            return -2176;
        }
        if (strcasecmp(value, "GRP") == 0) {
            return -2174;
        }
        copy_text(g->name, value, sizeof g->name);
        return 0;
    case K_GRP_DSKCHK_CNT:
        g->dskchk_cnt = uint32_t(num);
        return 0;
    // Also resets the order list to 0..n-1 and zeros the rest: 3 gives {0,1,2,0,...}. The list key
    // must come after this one, since the encoder checks its items against n_ep, and a count of 0
    // just clears the list.
    case K_GRP_N_EP:
        if (num > WCR_CFG_LIST_SIZE) {
            return -803;
        }
        g->n_ep = uint8_t(num);
        for (uint8_t i = 0; i < WCR_CFG_LIST_SIZE; ++i) {
            g->ep_arr[i] = i < g->n_ep ? i : 0;
        }
        return 0;
    case K_GRP_EP_ARR:
        // The encoder strips blanks in place, so it works on a local copy.
        copy_text(list, value, sizeof list);
        return wcr_cfg_encode_to_byte_array(g->n_ep, g->ep_arr, list);
    case K_GRP_N_ERR_EP:
        if (num > WCR_CFG_LIST_SIZE) {
            return -803;
        }
        g->n_err_ep = uint8_t(num);
        return 0;
    case K_GRP_ERR_EP_ARR:
        copy_text(list, value, sizeof list);
        return wcr_cfg_encode_to_byte_array(g->n_err_ep, g->err_ep_arr, list);
    case K_EP_NAME:
        // Names need be unique only within one group.
        if (wcr_cfg_find_by_inst_name(e->grp, value) != nullptr) {
            return -904;
        }
        copy_text(e->name, value, sizeof e->name);
        return 0;
    case K_EP_SEQNO:
        // Only DB groups (type 4) accept a sequence number. It replaces the one set at creation,
        // while index keeps the list position.
        if (e->grp->type != 4) {
            return -902;
        }
        e->seqno = uint16_t(num);
        return 0;
    case K_EP_HOST:
        copy_text(e->host, value, sizeof e->host);
        return 0;
    case K_EP_PORT:
    case K_CHECK_PORT:
        // The 64-bit value is tested before narrowing, so an oversized literal cannot wrap into
        // the valid port range.
        if (num > 0xFFFFFFFFu || !wcr_port_is_valid(uint32_t(num))) {
            return -2129;
        }
        (k == K_EP_PORT ? e->port : e->check_port) = uint16_t(num);
        return 0;
    case K_EP_SHM_KEY:
        e->shm_key = uint32_t(num);
        return 0;
    case K_EP_SHM_SIZE:
        e->shm_size = uint32_t(num);
        return 0;
    case K_EP_ASM_LOAD_PATH:
        if (strlen(value) > kPath) {
            return -4552;
        }
        copy_text(e->asm_load_path, value, sizeof e->asm_load_path);
        return 0;
    case K_EP_CRS_BAK_PATH:
        copy_text(e->bak_path, value, sizeof e->bak_path);
        return 0;
    case K_VIP:
        copy_text(e->vip, value, sizeof e->vip);
        return 0;
    default:
        return -802;
    }
}

// Section callback. The section name decides the object, which the reader then passes to
// reader_add as the current object; the second object is always null.
int32_t reader_create(sess_ctx *, void *, const char *name, void **obj, void **obj2, const char *)
{
    *obj2 = nullptr;
    return wcr_obj_create(name, obj);
}

int32_t reader_add(sess_ctx *, void *, void *obj, void *, const char *key, const char *value,
                   const char *)
{
    return wcr_cfg_add_value(obj, key, value);
}

// Counts down as it frees, so count ends at 0 when it matched the list length.
void free_ep_list(wcr_cfg_ep_lst *lst)
{
    wcr_cfg_ep *e = lst->head;
    while (e != nullptr) {
        wcr_cfg_ep *next = e->next;
        free(e);
        --lst->count;
        e = next;
    }
    lst->head = lst->tail = nullptr;
}

} // namespace

extern "C" {

// Must run before the read so that sections and keys reach this file; wcr_cfg_init_from_ctl calls
// it first.
void wcr_cfg_register_reader(void)
{
    other_ini_callbacks *cb = ini_other_callbacks(OTHER_INI_WCR_CFG);
    cb->create = reader_create;
    cb->add = reader_add;
}

void wcr_cfg_sys_enter(void)
{
    // os_mutex2_enter makes an abandoned lock consistent (logged at INFO)
    // and halts on any other failure.
    os_mutex2_enter(&g_sys.lock);
    g_sys.lock.owner = -1;
}

void wcr_cfg_sys_exit(void)
{
    g_sys.lock.owner = -1;
    os_mutex2_exit(&g_sys.lock);
}

// A group gets a 1-based seqno in creation order, so the third group is 3. An endpoint's label
// names its group, which must already exist. That group's WCR_GRP_N_EP must exceed the endpoints
// already added; with n_ep still 0, every endpoint is refused.
int32_t wcr_obj_init(void *object, const char *label)
{
    if (!is_endpoint(object)) {
        auto *g = static_cast<wcr_cfg_grp *>(object);
        if (g_sys.n_grp_obj >= WCR_CFG_MAX_GRP) {
            return -1;
        }
        g->type = 0;
        g->seqno = uint16_t(g_sys.n_grp_obj + 1);
        append_grp(&g_sys, g);
        return 0;
    }
    auto *e = static_cast<wcr_cfg_ep *>(object);
    wcr_cfg_grp *g = find_grp_in(&g_sys, label);
    if (g == nullptr) {
        fprintf(stderr, "Invalid grp label:[%s] or grp:[%s] is not existed\n", label, label);
        return -1;
    }
    if (g->ep_lst.count >= g->n_ep) {
        return -1;
    }
    // The 0-based list position is both the index and the starting seqno.
    e->index = e->seqno = uint16_t(g->ep_lst.count);
    append_ep(g, e);
    return 0;
}

// The label GRP, in any case, makes a group with a disk check count of 60; any other label makes
// an endpoint for the group of that name. Creation and linking happen under the lock.
int32_t wcr_obj_create(const char *label, void **object)
{
    *object = nullptr;
    if (label == nullptr || label[0] == '\0' || strlen(label) > kText) {
        return -840;
    }
    wcr_cfg_sys_enter();
    void *obj;
    if (strcasecmp(label, "GRP") == 0) {
        auto *g = static_cast<wcr_cfg_grp *>(calloc(1, sizeof(wcr_cfg_grp)));
        if (g != nullptr) {
            g->dskchk_cnt = 60;
        }
        obj = g;
    } else {
        auto *e = static_cast<wcr_cfg_ep *>(calloc(1, sizeof(wcr_cfg_ep)));
        if (e != nullptr) {
            e->marker = WCR_CFG_EP_MARKER;
        }
        obj = e;
    }
    // Out of memory: nothing half-built enters the configuration.
    if (obj == nullptr || wcr_obj_init(obj, label) != 0) {
        free(obj);
        wcr_cfg_sys_exit();
        return -1;
    }
    *object = obj;
    wcr_cfg_sys_exit();
    return 0;
}

// The key must be known to the common table (otherwise a message and -802) and to kKeys (otherwise
// -802 with no message). The length test sits between the two, so an empty or too-long value gives
// -803 even for a key unknown to kKeys.
int32_t wcr_cfg_add_value(void *object, const char *key, const char *value)
{
    if (ini_get_other_ini_array_index(key) < 0) {
        fprintf(stderr, "Invalid para:[%s]\n", key);
        return -802;
    }
    int k = find_key(key);
    size_t len = value != nullptr ? strlen(value) : 0;
    bool path_key = k >= 0 && kKeys[k].long_text;
    if (len == 0 || (len > kText && !path_key)) {
        return -803;
    }
    if (k < 0) {
        return -802;
    }
    wcr_cfg_sys_enter();
    int32_t rc = store(object, k, value);
    wcr_cfg_sys_exit();
    return rc;
}

// Case-insensitive; the reverse of wcr_get_type_str_by_id.
int32_t wcr_cfg_type_by_label(const char *text)
{
    if (strcasecmp(text, "CSS") == 0) {
        return 2;
    }
    if (strcasecmp(text, "ASM") == 0) {
        return 3;
    }
    if (strcasecmp(text, "DB") == 0) {
        return 4;
    }
    fprintf(stderr, "[GRP] assigned group type %s invalid.\n", text);
    return -1;
}

const char *wcr_get_type_str_by_id(uint16_t type)
{
    switch (type) {
    case 2:
        return "CSS";
    case 3:
        return "ASM";
    case 4:
        return "DB";
    default:
        return "UNKNOWN";
    }
}

// Parses a brace list such as "{ 2, 0 ,1 }" into list. Blanks and tabs are removed from text in
// place, leaving "{2,0,1}". Each item is read from at most two leading digits and must be below
// WCR_CFG_LIST_SIZE and not repeated, or the result is -902. With count 3 the example stores
// {2,0,1} and returns 0; any other number of items returns -803.
int32_t wcr_cfg_encode_to_byte_array(uint16_t count, uint8_t *list, char *text)
{
    // A count of 0 clears the whole list without reading text; a null text gives the order
    // 0..count-1.
    if (count == 0) {
        memset(list, 0, WCR_CFG_LIST_SIZE);
        return 0;
    }
    if (count > WCR_CFG_LIST_SIZE) {
        return -803;
    }
    if (text == nullptr) {
        for (uint16_t i = 0; i < count; ++i) {
            list[i] = uint8_t(i);
        }
        return 0;
    }
    size_t len = strlen(text);
    if (len < 2 || text[0] != '{' || text[len - 1] != '}') {
        return -803;
    }
    size_t w = 0;
    for (size_t r = 0; r < len; ++r) {
        if (text[r] != ' ' && text[r] != '\t') {
            text[w++] = text[r];
        }
    }
    text[w] = '\0';
    bool seen[WCR_CFG_LIST_SIZE] = {};
    uint32_t n = 0;
    char *p = text + 1;
    for (;;) {
        char *comma = strchr(p, ',');
        size_t item;
        if (comma != nullptr) {
            item = size_t(comma - p);
            if (item >= kText) {
                return -902;
            }
        } else {
            // The last item runs up to the brace. For "2}" the item is one character, while "}"
            // alone ends the loop with no item, so "{}" yields 0 items.
            item = strlen(p) - 1; // the closing brace goes
            if (item == 0) {
                break;
            }
        }
        if (item > 2) {
            return -902;
        }
        if (n == WCR_CFG_LIST_SIZE) {
            return -902;
        }
        uint32_t v = 0;
        for (size_t i = 0; i < item && p[i] >= '0' && p[i] <= '9'; ++i) {
            v = v * 10 + uint32_t(p[i] - '0');
        }
        if (v >= WCR_CFG_LIST_SIZE || seen[v]) {
            return -902;
        }
        seen[v] = true;
        list[n++] = uint8_t(v);
        if (comma == nullptr) {
            break;
        }
        p = comma + 1;
    }
    return n == count ? 0 : -803;
}

// Writes the first count entries as "2,0,1" without braces. text must hold WCR_CFG_LIST_TEXT_SIZE
// bytes, and the text ends before the first entry that would not fit.
char *wcr_cfg_decode_from_byte_array(char *text, int32_t, uint16_t count, const uint8_t *list)
{
    size_t w = 0;
    text[0] = '\0';
    for (uint16_t i = 0; i < count && i < WCR_CFG_LIST_SIZE; ++i) {
        int n = snprintf(text + w, WCR_CFG_LIST_TEXT_SIZE - w, i == 0 ? "%u" : ",%u",
                         unsigned(list[i]));
        if (n < 0 || size_t(n) >= WCR_CFG_LIST_TEXT_SIZE - w) {
            break;
        }
        w += size_t(n);
    }
    return text;
}

wcr_cfg_grp *wcr_grp_find_by_name(const char *name)
{
    return find_grp_in(&g_sys, name);
}

wcr_cfg_grp *wcr_grp_find_by_type_low(const wcr_cfg_sys_t *cfg, uint16_t type)
{
    for (wcr_cfg_grp *g = cfg->head; g != nullptr; g = g->next) {
        if (g->type == type) {
            return g;
        }
    }
    return nullptr;
}

// The second argument is unused.
wcr_cfg_grp *wcr_grp_find_by_type(uint16_t type, int32_t)
{
    return wcr_grp_find_by_type_low(&g_sys, type);
}

// A group's seqno is its creation order, set in wcr_obj_init.
wcr_cfg_grp *wcr_grp_find_by_seqno(uint16_t seqno)
{
    for (wcr_cfg_grp *g = g_sys.head; g != nullptr; g = g->next) {
        if (g->seqno == seqno) {
            return g;
        }
    }
    return nullptr;
}

wcr_cfg_ep *wcr_cfg_find_by_inst_name(const wcr_cfg_grp *grp, const char *name)
{
    for (wcr_cfg_ep *e = grp->ep_lst.head; e != nullptr; e = e->next) {
        if (strcasecmp(e->name, name) == 0) {
            return e;
        }
    }
    return nullptr;
}

// Matches on index, the list position, not on seqno, which WCR_EP_SEQNO can change.
wcr_cfg_ep *wcr_cfg_find_by_wcr_seqno(const wcr_cfg_grp *grp, uint16_t index)
{
    for (wcr_cfg_ep *e = grp->ep_lst.head; e != nullptr; e = e->next) {
        if (e->index == index) {
            return e;
        }
    }
    return nullptr;
}

// Sums the declared n_ep of every group of that type, not the endpoints actually linked.
uint32_t wcr_cfg_get_n_ep(uint16_t type)
{
    uint32_t n = 0;
    for (wcr_cfg_grp *g = g_sys.head; g != nullptr; g = g->next) {
        if (g->type == type) {
            n += g->n_ep;
        }
    }
    return n;
}

// Same range as the port check in the settings module: 1024..65534.
int32_t wcr_port_is_valid(uint32_t port)
{
    return port >= 1024 && port <= 65534 ? 1 : 0;
}

wcr_cfg_sys_t *wcr_cfg_sys_get(void)
{
    return &g_sys;
}

void wcr_cfg_lst_free(wcr_cfg_ep_lst *lst)
{
    free_ep_list(lst);
}

// Frees each group and its endpoints without taking the lock; header fields keep their values.
int32_t wcr_cfg_sys_destroy_low(wcr_cfg_sys_t *cfg)
{
    wcr_cfg_grp *g = cfg->head;
    while (g != nullptr) {
        wcr_cfg_grp *next = g->next;
        wcr_cfg_lst_free(&g->ep_lst);
        free(g);
        --cfg->n_grp_obj;
        g = next;
    }
    cfg->head = cfg->tail = nullptr;
    return 0;
}

// The lock is freed only while g_lock_live is set, so a second call frees only the lists.
int32_t wcr_cfg_sys_destroy(void)
{
    if (g_lock_live) {
        os_mutex2_free(&g_sys.lock);
        g_lock_live = false;
    }
    return wcr_cfg_sys_destroy_low(&g_sys);
}

// Deep copy with new nodes for every group and endpoint, linked through append_ep so each endpoint
// points at its copied group. The target's lock stays zeroed. On allocation failure, whatever was
// built is freed and -503 is returned.
int32_t wcr_cfg_copy(wcr_cfg_sys_t *target, const wcr_cfg_sys_t *source)
{
    memset(target, 0, sizeof *target);
    copy_text(target->path, source->path, sizeof target->path);
    target->n_grp = source->n_grp;
    target->sig = source->sig;
    target->ver = source->ver;
    target->checksum = source->checksum;
    target->oguid = source->oguid;
    target->mode = source->mode;
    for (const wcr_cfg_grp *s = source->head; s != nullptr; s = s->next) {
        auto *g = static_cast<wcr_cfg_grp *>(calloc(1, sizeof(wcr_cfg_grp)));
        if (g == nullptr) {
            wcr_cfg_sys_destroy_low(target);
            return -503;
        }
        copy_text(g->name, s->name, sizeof g->name);
        g->seqno = s->seqno;
        g->type = s->type;
        g->n_ep = s->n_ep;
        g->n_err_ep = s->n_err_ep;
        g->dskchk_cnt = s->dskchk_cnt;
        // At most 16 entries are copied for each list.
        memcpy(g->ep_arr, s->ep_arr, s->n_ep <= 16 ? s->n_ep : 16);
        memcpy(g->err_ep_arr, s->err_ep_arr, s->n_err_ep <= 16 ? s->n_err_ep : 16);
        append_grp(target, g);
        for (const wcr_cfg_ep *se = s->ep_lst.head; se != nullptr; se = se->next) {
            auto *e = static_cast<wcr_cfg_ep *>(calloc(1, sizeof(wcr_cfg_ep)));
            if (e == nullptr) {
                wcr_cfg_sys_destroy_low(target);
                return -503;
            }
            copy_text(e->name, se->name, sizeof e->name);
            copy_text(e->host, se->host, sizeof e->host);
            copy_text(e->vip, se->vip, sizeof e->vip);
            copy_text(e->asm_load_path, se->asm_load_path, sizeof e->asm_load_path);
            copy_text(e->bak_path, se->bak_path, sizeof e->bak_path);
            e->marker = se->marker;
            e->seqno = se->seqno;
            e->index = se->index;
            e->port = se->port;
            e->check_port = se->check_port;
            e->shm_key = se->shm_key;
            e->shm_size = se->shm_size;
            append_ep(g, e);
        }
    }
    return 0;
}

// Zeroes the whole configuration, lists included, then creates a fresh lock.
void wcr_cfg_sys_reset(void)
{
    memset(&g_sys, 0, sizeof g_sys);
    os_mutex2_create(&g_sys.lock);
    g_lock_live = true;
}

// Loads the file into g_sys and, when out is given, also deep-copies it there; g_sys stays loaded
// either way. A failed read releases the lock and the lists before returning.
int32_t wcr_cfg_init_from_ctl(sess_ctx *sess, const char *path, wcr_cfg_sys_t *out)
{
    wcr_cfg_register_reader();
    wcr_cfg_sys_reset();
    int32_t rc = ini_read_other_info_for_posix_low(sess, path, OTHER_INI_WCR_CFG, &g_sys);
    if (rc < 0) {
        wcr_cfg_sys_destroy();
        return rc;
    }
    if (out != nullptr) {
        return wcr_cfg_copy(out, &g_sys);
    }
    return 0;
}

} // extern "C"
