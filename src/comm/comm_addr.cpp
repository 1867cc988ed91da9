// Text forms of IP addresses (validation, patterns, host and port, broadcast
// address), the list of the host's own addresses and the IPv6 zone-id lists.
#include <ctype.h>
#include <ifaddrs.h>
#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

#include <utility>
#include <netdb.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "comm_internal.h"
#include "wv/aq_print.h"
#include "wv/elog.h"
#include "wv/os_mem.h"

namespace
{

// One dotted IPv4 part of 1 to 3 digits without a leading zero; its value,
// or -1. *p moves past it.
int ipv4_part(const char **p)
{
    // Up to four digits are read so that a run of four is rejected rather than split: "1234" gives
    // -1, "01" gives -1, "0" gives 0. On failure *p does not move.
    const char *s = *p;
    int n = 0;
    int v = 0;
    while (isdigit(static_cast<unsigned char>(s[n])) && n < 4) {
        v = v * 10 + (s[n] - '0');
        n++;
    }
    if (n == 0 || n > 3 || (n > 1 && s[0] == '0'))
        return -1;
    *p = s + n;
    return v;
}

// Four numeric parts (max each) or, with stars allowed, a '*' part after
// which every part is '*'.
bool ipv4_form(const char *text, int max, bool stars)
{
    // Every part except the last must be followed by '.', and the last must end the text. Once a
    // '*' part is seen, any later numeric part fails: "1.2.*.*" passes, "1.*.3.*" does not.
    const char *p = text;
    bool star = false;
    for (int i = 0; i < 4; i++) {
        if (i > 0) {
            if (*p != '.')
                return false;
            p++;
        }
        if (stars && *p == '*') {
            star = true;
            p++;
            continue;
        }
        if (star)
            return false;
        int v = ipv4_part(&p);
        if (v < 0 || v > max)
            return false;
    }
    return *p == '\0';
}

} // namespace

int32_t ip_validate(const char *text)
{
    // Seven characters is the shortest text with four parts and three dots, so shorter text fails
    // before parsing. Parts up to 255 pass here; ip_validate_ex allows up to 254 and also accepts
    // star parts.
    if (text == nullptr || strlen(text) < 7)
        return 0;
    return ipv4_form(text, 255, false) ? 1 : 0;
}

int32_t ip_validate_ex(const char *text)
{
    if (text == nullptr || strlen(text) < 7)
        return 0;
    return ipv4_form(text, 254, true) ? 1 : 0;
}

int32_t ip46_validate_ex(const char *text)
{
    if (text == nullptr)
        return 0;
    const char *p = text;
    for (int i = 0; i < 4; i++) {
        if (i > 0) {
            if (*p != '.')
                return 0;
            p++;
        }
        // A star is allowed only as the third or fourth part, and the text after it is not parsed
        // further. "1.2.*" and "1.2.*.*" are accepted, "1.*.3.4" is not, and numeric parts must be
        // 0 to 254.
        if (*p == '*') {
            if (i < 2)
                return 0;
            // Accepted when a '.' follows, the character two on is '*', or
            // the text ends within the two after it.
            if (p[1] == '.' || p[1] == '\0')
                return 1;
            if (p[2] == '*' || p[2] == '\0')
                return 1;
            return 0;
        }
        int v = ipv4_part(&p);
        if (v < 0 || v > 254)
            return 0;
    }
    return *p == '\0' ? 1 : 0;
}

// Counts groups of one to four hex digits into *groups and marks a '::' in *dcolon. Both belong to
// the caller and must start at 0, and a second '::' or ":::" fails. A trailing single ':' after a
// group is accepted. Example: "fe80::1" gives 2 groups with dcolon set, and empty text after a
// leading "::" gives 0 groups and succeeds.
int32_t ipv6_substr(const char *text, int32_t *groups, int32_t *dcolon)
{
    const char *p = text;
    if (p[0] == ':' && p[1] == ':') {
        if (*dcolon)
            return 0;
        *dcolon = 1;
        p += 2;
        if (*p == ':')
            return 0;
    }
    while (*p != '\0') {
        int n = 0;
        while (isxdigit(static_cast<unsigned char>(p[n])))
            n++;
        if (n < 1 || n > 4)
            return 0;
        p += n;
        (*groups)++;
        if (*p == '\0')
            break;
        if (*p != ':')
            return 0;
        p++;
        if (*p == ':') {
            if (*dcolon || p[1] == ':')
                return 0;
            *dcolon = 1;
            p++;
        }
    }
    return 1;
}

namespace
{

// The address part of an IPv6 text: brackets dropped, zone and prefix cut.
bool ipv6_core(const char *text, char *out, size_t size)
{
    // Brackets must come as a pair around the text. The cut at '%' or '/' applies only inside the
    // bracketed length, so "[fe80::1%eth0]" gives "fe80::1". A result that does not fit size
    // fails.
    size_t l = strlen(text);
    const char *s = text;
    if (l > 0 && s[0] == '[') {
        if (s[l - 1] != ']')
            return false;
        s++;
        l -= 2;
    }
    size_t cut = strcspn(s, "%/");
    if (cut < l)
        l = cut;
    if (l >= size)
        return false;
    memcpy(out, s, l);
    out[l] = '\0';
    return true;
}

// Without '::' the count must equal exact; with it, any count up to with_dcolon passes, zero
// included.
bool groups_fit(const char *part, int exact, int with_dcolon)
{
    int32_t g = 0, dc = 0;
    if (!ipv6_substr(part, &g, &dc))
        return false;
    return dc ? g <= with_dcolon : g == exact;
}

} // namespace

// Accepts three forms after brackets, zone and prefix are removed: a dotted IPv4 tail after 6
// groups, a trailing '*' after 7 groups, or 8 plain groups. In each form, one group fewer or less
// is enough when '::' appears.
int32_t ipv6_validate(const char *text)
{
    if (text == nullptr)
        return 0;
    char a[256];
    if (!ipv6_core(text, a, sizeof a) || a[0] == '\0')
        return 0;
    if (strchr(a, '.') != nullptr) {
        char *c = strrchr(a, ':');
        if (c == nullptr)
            return 0;
        if (!ip46_validate_ex(c + 1))
            return 0;
        // The groups up to and including that ':'; a trailing single ':'
        // closes the last group.
        char head[256];
        size_t hl = static_cast<size_t>(c - a) + 1;
        memcpy(head, a, hl);
        head[hl] = '\0';
        if (hl >= 2 && head[hl - 2] != ':')
            head[hl - 1] = '\0';
        return groups_fit(head, 6, 5) ? 1 : 0;
    }
    char *st = strchr(a, '*');
    if (st != nullptr) {
        size_t l = strlen(a);
        // The star must be the last character and directly follow a ':'; "fe80::*" passes with the
        // head "fe80::".
        if (st != a + l - 1 || st == a || st[-1] != ':')
            return 0;
        char head[256];
        size_t hl = static_cast<size_t>(st - a);
        memcpy(head, a, hl);
        head[hl] = '\0';
        if (hl >= 2 && head[hl - 2] != ':')
            head[hl - 1] = '\0';
        return groups_fit(head, 7, 6) ? 1 : 0;
    }
    return groups_fit(a, 8, 7) ? 1 : 0;
}

// Only the zone and prefix are cut; brackets stay. "[fe80::1]" is copied as it is, while
// "fe80::1%eth0" gives "fe80::1".
int32_t ipv6_get_raw_ip(const char *text, char *out)
{
    if (!ipv6_validate(text))
        return 0;
    size_t l = strcspn(text, "%/");
    memcpy(out, text, l);
    out[l] = '\0';
    return 1;
}

int32_t wv_vio_is_ipv6_link_local(const char *text)
{
    // Only the literal prefix is compared, case-blind, so a bracketed form does not count.
    return text != nullptr && strchr(text, ':') != nullptr && strncasecmp(text, "fe80:", 5) == 0
               ? 1
               : 0;
}

int32_t ip46_to_ip6(const char *text, char *out)
{
    const char *c = strrchr(text, ':');
    if (strchr(text, '.') == nullptr || c == nullptr) {
        strcpy(out, text);
        return 1;
    }
    size_t hl = static_cast<size_t>(c - text) + 1;
    memcpy(out, text, hl);
    char *o = out + hl;
    const char *p = c + 1;
    char parts[4][4] = {{0}};
    for (int i = 0; i < 4; i++) {
        size_t n = strcspn(p, ".");
        snprintf(parts[i], sizeof parts[i], "%.*s", static_cast<int>(n < 3 ? n : 3), p);
        p += n;
        if (*p == '.')
            p++;
    }
    // Each part is cut to three characters and masked to 8 bits. A lone '*' part, outside the case
    // where both last parts are stars, reads as 0.
    auto num = [](const char *s) { return static_cast<unsigned>(atoi(s)) & 0xFFu; };
    o += sprintf(o, "%02x%02x:", num(parts[0]), num(parts[1]));
    if (strcmp(parts[2], "*") == 0 && strcmp(parts[3], "*") == 0)
        strcpy(o, "*");
    else
        sprintf(o, "%02x%02x", num(parts[2]), num(parts[3]));
    return 1;
}

// Expands '::' into ":0" groups so the text has eight groups: with c colons, 7 - c + 1 groups are
// inserted. "fe80::1" has 2 colons, gets six ":0" and becomes "fe80:0:0:0:0:0:0:1". A leading '::'
// starts the text with "0", and a trailing one gets a final '0'. More than seven colons fail.
int32_t simple_format_ipv6_str(const char *text, char *out, int32_t *len)
{
    int colons = 0;
    for (const char *p = text; *p != '\0'; p++)
        colons += *p == ':';
    if (colons > 7)
        return 0;
    const char *dc = strstr(text, "::");
    if (dc == nullptr) {
        strcpy(out, text);
        *len = static_cast<int32_t>(strlen(out));
        return 1;
    }
    char *o = out;
    if (dc == text)
        *o++ = '0';
    else {
        memcpy(o, text, static_cast<size_t>(dc - text));
        o += dc - text;
    }
    int missing = 7 - colons + 1;
    for (int i = 0; i < missing; i++) {
        memcpy(o, ":0", 2);
        o += 2;
    }
    strcpy(o, dc + 1);
    size_t l = strlen(out);
    if (l > 0 && out[l - 1] == ':') {
        out[l++] = '0';
        out[l] = '\0';
    }
    *len = static_cast<int32_t>(l);
    return 1;
}

int32_t ipv4_is_included(const char *addr, const char *pattern)
{
    if (!ip_validate(addr))
        return 0;
    if (strcasecmp(addr, pattern) == 0)
        return 1;
    const char *a = addr;
    const char *p = pattern;
    for (int i = 0; i < 4; i++) {
        size_t an = strcspn(a, ".");
        size_t pn = strcspn(p, ".");
        if (pn == 1 && p[0] == '*')
            return 1;
        if (an != pn || strncmp(a, p, an) != 0)
            return 0;
        a += an;
        p += pn;
        if (i < 3) {
            if (*a != '.' || *p != '.')
                return 0;
            a++;
            p++;
        }
    }
    return 1;
}

namespace
{

// A group without up to three leading zeros.
const char *strip_zeros(const char *g, size_t *n)
{
    // At least one character is kept: "0000" becomes "0", and "00ab" becomes "ab".
    int k = 0;
    while (k < 3 && *n > 1 && g[0] == '0') {
        g++;
        (*n)--;
        k++;
    }
    return g;
}

} // namespace

// Both texts must be valid and at most 128 characters, so their expanded forms fit the local
// buffers. After dotted tails become hex and '::' is expanded, groups compare case-blind without
// leading zeros, and both must end at the same group. In the last group, a pattern '*' matches
// anything, and a pattern holding '%' matches when the address's last group appears inside it.
int32_t ipv6_is_included(const char *addr, const char *pattern)
{
    if (!ipv6_validate(addr) || !ipv6_validate(pattern))
        return 0;
    if (strcasecmp(addr, pattern) == 0)
        return 1;
    char a1[300], p1[300], a2[300], p2[300];
    int32_t l;
    if (strlen(addr) > 128 || strlen(pattern) > 128)
        return 0;
    ip46_to_ip6(addr, a1);
    ip46_to_ip6(pattern, p1);
    if (!simple_format_ipv6_str(a1, a2, &l) || !simple_format_ipv6_str(p1, p2, &l))
        return 0;
    const char *a = a2;
    const char *p = p2;
    for (;;) {
        size_t an = strcspn(a, ":");
        size_t pn = strcspn(p, ":");
        bool a_last = a[an] == '\0';
        bool p_last = p[pn] == '\0';
        if (!p_last && !a_last) {
            size_t an2 = an, pn2 = pn;
            const char *ga = strip_zeros(a, &an2);
            const char *gp = strip_zeros(p, &pn2);
            if (an2 != pn2 || strncasecmp(ga, gp, an2) != 0)
                return 0;
            a += an + 1;
            p += pn + 1;
            continue;
        }
        if (!p_last || !a_last)
            return 0;
        if (pn == 1 && p[0] == '*')
            return 1;
        if (memchr(p, '%', pn) != nullptr) {
            char ga[64];
            snprintf(ga, sizeof ga, "%.*s", static_cast<int>(an < 63 ? an : 63), a);
            char gp[300];
            snprintf(gp, sizeof gp, "%.*s", static_cast<int>(pn), p);
            return strcasestr(gp, ga) != nullptr ? 1 : 0;
        }
        size_t an2 = an, pn2 = pn;
        const char *ga = strip_zeros(a, &an2);
        const char *gp = strip_zeros(p, &pn2);
        return an2 == pn2 && strncasecmp(ga, gp, an2) == 0 ? 1 : 0;
    }
}

// The family is decided by the presence of ':'. When only one side is IPv6, the IPv4 side is
// written as "::FFFF:" plus its text and the IPv6 comparison is used.
int32_t ip_is_included(const char *addr, const char *pattern)
{
    bool a6 = strchr(addr, ':') != nullptr;
    bool p6 = strchr(pattern, ':') != nullptr;
    if (a6 && p6)
        return ipv6_is_included(addr, pattern);
    if (!a6 && !p6)
        return ipv4_is_included(addr, pattern);
    char buf[300];
    if (!a6) {
        snprintf(buf, sizeof buf, "::FFFF:%s", addr);
        return ipv6_is_included(buf, pattern);
    }
    snprintf(buf, sizeof buf, "::FFFF:%s", pattern);
    return ipv6_is_included(addr, buf);
}

// Needs three dots. Each part is read with atoi and kept to 8 bits without a range check.
int32_t ipv4_addr_split(const char *text, uint8_t *parts)
{
    int dots = 0;
    for (const char *p = text; *p != '\0'; p++)
        dots += *p == '.';
    if (dots < 3)
        return 0;
    const char *p = text;
    for (int i = 0; i < 4; i++) {
        parts[i] = static_cast<uint8_t>(atoi(p));
        p = strchr(p, '.');
        if (p == nullptr)
            break;
        p++;
    }
    return 1;
}

int32_t ipv4_get_broadcast_address(const char *addr, const char *mask, char *out)
{
    if (!ip_validate(addr) || !ip_validate(mask))
        return 0;
    uint8_t a[4], m[4];
    ipv4_addr_split(addr, a);
    ipv4_addr_split(mask, m);
    uint32_t av = 0, mv = 0;
    for (int i = 0; i < 4; i++) {
        av = av << 8 | a[i];
        mv = mv << 8 | m[i];
    }
    uint32_t r = av & mv;
    uint32_t low = mv == 0 ? 0xFFFFFFFFu : (mv & (~mv + 1)) - 1;
    r |= low;
    sprintf(out, "%u.%u.%u.%u", r >> 24, (r >> 16) & 255, (r >> 8) & 255, r & 255);
    return 1;
}

// Splits at the last ':' so a bracketed IPv6 host keeps its colons: "[::1]:80" gives host "::1"
// and port 80. The port needs 1 to 5 digits and a value of at most 65535. The host must be
// "localhost", a valid IPv4 or a bracketed valid IPv6, so an unbracketed IPv6 fails. host and port
// are written only on success.
int32_t utl_cfg_split_ip_port(const char *text, char *host, uint16_t *port)
{
    if (text == nullptr)
        return COMM_E_BAD_ADDR;
    const char *c = strrchr(text, ':');
    if (c == nullptr || c == text)
        return COMM_E_BAD_ADDR;
    size_t hl = static_cast<size_t>(c - text);
    char h[300];
    if (hl >= sizeof h)
        return COMM_E_BAD_ADDR;
    memcpy(h, text, hl);
    h[hl] = '\0';
    const char *pt = c + 1;
    size_t pl = strlen(pt);
    if (pl < 1 || pl > 5 || strspn(pt, "0123456789") != pl)
        return COMM_E_BAD_ADDR;
    long pv = strtol(pt, nullptr, 10);
    if (pv > 65535)
        return COMM_E_BAD_ADDR;
    if (h[0] == '[') {
        if (hl < 2 || h[hl - 1] != ']')
            return COMM_E_BAD_ADDR;
        h[hl - 1] = '\0';
        if (!ipv6_validate(h + 1))
            return COMM_E_BAD_ADDR;
        strcpy(host, h + 1);
    } else {
        if (strcasecmp(h, "localhost") != 0 && !ip_validate(h))
            return COMM_E_BAD_ADDR;
        strcpy(host, h);
    }
    *port = static_cast<uint16_t>(pv);
    return 0;
}

// Splits on '/' and keeps empty pieces, so "a//b" gives three items; each item is cut to 256
// characters.
void utl_cfg_get_ip_port_str(const char *text, int32_t *count, char (*items)[COMM_IP_ITEM_SIZE])
{
    *count = 0;
    if (text == nullptr || text[0] == '\0')
        return;
    const char *p = text;
    for (;;) {
        size_t n = strcspn(p, "/");
        snprintf(items[*count], COMM_IP_ITEM_SIZE, "%.*s", static_cast<int>(n < 256 ? n : 256), p);
        (*count)++;
        if (p[n] == '\0')
            break;
        p += n + 1;
    }
}

int32_t utl_cfg_get_ip_port_num(const char *text, int32_t *count)
{
    *count = 0;
    // Counts one more than the number of '/' characters, matching the items
    // utl_cfg_get_ip_port_str gives for the same text.
    if (text == nullptr || text[0] == '\0')
        return 0;
    *count = 1;
    for (const char *p = text; *p != '\0'; p++)
        *count += *p == '/';
    return *count;
}

/* ---- Local address list -------------------------------------------------------------- */

namespace
{

struct local_entry {
    int32_t family; /* 1 IPv4, 0 IPv6 */
    char text[68];
};

// pub is the published list, read under mutex. bld is filled without that mutex and then swapped
// in by comm_set_localhost. refs counts comm_localhost_init calls not yet matched by
// comm_localhost_destroy.
struct local_list {
    local_entry *pub;
    uint32_t pub_count, pub_cap;
    local_entry *bld;
    uint32_t bld_count, bld_cap;
    int32_t refs;
    os_mutex2 mutex;
};

// Initial size of both arrays and the growth step of bld.
constexpr uint32_t kLocalStep = 1024;
local_list *g_local;
// Created once through g_local_once. It guards the creation and freeing of g_local and is held by
// comm_is_local_ip while it reads the list.
os_mutex2 g_local_init_mutex;
pthread_once_t g_local_once = PTHREAD_ONCE_INIT;

void local_once()
{
    os_mutex2_create(&g_local_init_mutex);
}

} // namespace

// The first call allocates the list and fills it from the interfaces; later calls only add a
// reference. g_local is set before filling because comm_localhost_add_ip reads it, and the init
// mutex stays held throughout. Returns 0, COMM_E_NO_MEMORY or the fill's error.
int32_t comm_localhost_init(void)
{
    pthread_once(&g_local_once, local_once);
    os_mutex2_enter(&g_local_init_mutex);
    if (g_local != nullptr) {
        g_local->refs++;
        os_mutex2_exit(&g_local_init_mutex);
        return 0;
    }
    auto *l = static_cast<local_list *>(os_malloc(sizeof(local_list)));
    auto *a = static_cast<local_entry *>(os_malloc(sizeof(local_entry) * kLocalStep));
    auto *b = static_cast<local_entry *>(os_malloc(sizeof(local_entry) * kLocalStep));
    if (l == nullptr || a == nullptr || b == nullptr) {
        os_free(l);
        os_free(a);
        os_free(b);
        os_mutex2_exit(&g_local_init_mutex);
        return COMM_E_NO_MEMORY;
    }
    memset(l, 0, sizeof *l);
    l->pub = a;
    l->pub_cap = kLocalStep;
    l->bld = b;
    l->bld_cap = kLocalStep;
    l->refs = 1;
    os_mutex2_create(&l->mutex);
    g_local = l;
    int32_t r = comm_get_local_ip_list();
    if (r < 0) {
        // A list that could not be filled is not kept half made.
        g_local = nullptr;
        os_free(l->pub);
        os_free(l->bld);
        os_mutex2_free(&l->mutex);
        os_free(l);
    }
    os_mutex2_exit(&g_local_init_mutex);
    return r < 0 ? r : 0;
}

// The list is freed only when the last reference goes; a call with no list does nothing.
void comm_localhost_destroy(void)
{
    pthread_once(&g_local_once, local_once);
    os_mutex2_enter(&g_local_init_mutex);
    local_list *l = g_local;
    if (l != nullptr && --l->refs == 0) {
        g_local = nullptr;
        os_free(l->pub);
        os_free(l->bld);
        os_mutex2_free(&l->mutex);
        os_free(l);
    }
    os_mutex2_exit(&g_local_init_mutex);
}

// Accepts text with at least three dots whose last part is 1 to 254 and whose first part is not
// 127. A last part of 0 or 255, and any address starting with 127, is left out.
int32_t comm_check_local_ipv4(const char *text)
{
    uint8_t p[4];
    if (!ipv4_addr_split(text, p))
        return 0;
    const char *last = strrchr(text, '.');
    int lv = atoi(last + 1);
    return lv >= 1 && lv <= 254 && atoi(text) != 127 ? 1 : 0;
}

// Grows only bld, by kLocalStep entries, keeping its entries; pub is untouched.
int32_t comm_localhost_extend_buf(void)
{
    local_list *l = g_local;
    if (l == nullptr)
        return COMM_E_NO_MEMORY;
    uint32_t cap = l->bld_cap + kLocalStep;
    auto *n = static_cast<local_entry *>(os_malloc(sizeof(local_entry) * cap));
    if (n == nullptr)
        return COMM_E_NO_MEMORY;
    memcpy(n, l->bld, sizeof(local_entry) * l->bld_count);
    os_free(l->bld);
    l->bld = n;
    l->bld_cap = cap;
    return 0;
}

// Adds the text to bld unless it is IPv4 and fails comm_check_local_ipv4, or is already there
// (compared case-blind). Skipped text still returns 0; only a failed growth is an error.
int32_t comm_localhost_add_ip(int32_t family_flag, const char *text)
{
    local_list *l = g_local;
    if (l == nullptr)
        return 0;
    if (family_flag == 1 && !comm_check_local_ipv4(text))
        return 0;
    for (uint32_t i = 0; i < l->bld_count; i++)
        if (strcasecmp(l->bld[i].text, text) == 0)
            return 0;
    if (l->bld_count == l->bld_cap && comm_localhost_extend_buf() != 0)
        return COMM_E_NO_MEMORY;
    local_entry &e = l->bld[l->bld_count++];
    e.family = family_flag;
    snprintf(e.text, sizeof e.text, "%.64s", text);
    return 0;
}

// The swap hands the filled build buffer to readers and returns the old published buffer for the
// next build, each capacity moving with its buffer. bld_count is reset so the next fill starts
// empty.
void comm_set_localhost(void)
{
    local_list *l = g_local;
    if (l == nullptr)
        return;
    os_mutex2_enter(&l->mutex);
    std::swap(l->pub, l->bld);
    std::swap(l->pub_cap, l->bld_cap);
    l->pub_count = l->bld_count;
    l->bld_count = 0;
    os_mutex2_exit(&l->mutex);
}

// A failed getifaddrs is reported but returns 0, so the caller publishes whatever bld holds. The
// walk stops at the first error from comm_localhost_add_ip, and entries without an address are
// skipped.
int32_t comm_get_local_ip_by_getifaddrs(void)
{
    ifaddrs *ifs = nullptr;
    if (getifaddrs(&ifs) != 0) {
        aq_fprintf_inner(stderr, "Failed to get the address information\n");
        elog_report_ex(ELOG_WARNING, "Failed to get the address information");
        return 0;
    }
    int32_t r = 0;
    for (ifaddrs *i = ifs; i != nullptr && r == 0; i = i->ifa_next) {
        if (i->ifa_addr == nullptr)
            continue;
        char t[INET6_ADDRSTRLEN + 1];
        if (i->ifa_addr->sa_family == AF_INET) {
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(i->ifa_addr)->sin_addr, t,
                      sizeof t);
            r = comm_localhost_add_ip(1, t);
        } else if (i->ifa_addr->sa_family == AF_INET6) {
            inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6 *>(i->ifa_addr)->sin6_addr, t,
                      sizeof t);
            r = comm_localhost_add_ip(0, t);
        }
    }
    freeifaddrs(ifs);
    return r;
}

// Adds the addresses that the host's own name resolves to; a failed name or lookup returns 0.
int32_t comm_get_local_ip_by_getaddrinfo(void)
{
    char name[256];
    if (gethostname(name, sizeof name) != 0)
        return 0;
    name[sizeof name - 1] = '\0';
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo *res = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &res) != 0)
        return 0;
    int32_t r = 0;
    for (addrinfo *a = res; a != nullptr && r == 0; a = a->ai_next) {
        char t[INET6_ADDRSTRLEN + 1];
        if (a->ai_family == AF_INET) {
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(a->ai_addr)->sin_addr, t, sizeof t);
            r = comm_localhost_add_ip(1, t);
        } else if (a->ai_family == AF_INET6) {
            inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6 *>(a->ai_addr)->sin6_addr, t,
                      sizeof t);
            r = comm_localhost_add_ip(0, t);
        }
    }
    freeaddrinfo(res);
    return r;
}

// On an error bld is emptied and the published list stays as it was; otherwise the new list
// replaces it.
int32_t comm_get_local_ip_list(void)
{
    if (g_local == nullptr)
        return 0;
    int32_t r = comm_get_local_ip_by_getifaddrs();
    if (r < 0) {
        g_local->bld_count = 0;
        return r;
    }
    comm_set_localhost();
    return 0;
}

// Only the first result is used. out is empty on failure and otherwise gets at most 64 characters,
// so it needs 65 bytes.
void comm_get_ip_addr_by_hostname(const char *host, char *out)
{
    out[0] = '\0';
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo *res = nullptr;
    if (host == nullptr || getaddrinfo(host, nullptr, &hints, &res) != 0 || res == nullptr)
        return;
    char t[INET6_ADDRSTRLEN + 1] = "";
    if (res->ai_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(res->ai_addr)->sin_addr, t, sizeof t);
    else if (res->ai_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6 *>(res->ai_addr)->sin6_addr, t,
                  sizeof t);
    freeaddrinfo(res);
    snprintf(out, 65, "%.64s", t);
}

namespace
{

// Strips a case-blind "::FFFF:" prefix so an IPv4-mapped result compares as IPv4.
const char *drop_mapped(const char *t)
{
    return strncasecmp(t, "::FFFF:", 7) == 0 ? t + 7 : t;
}

} // namespace

int32_t comm_is_special_local_ip(const char *host)
{
    if (host == nullptr || host[0] == '\0')
        return 0;
    if (strcmp(host, "localhost") == 0 || strncmp(host, "127", 3) == 0 ||
        strcmp(host, "0.0.0.0") == 0)
        return 1;
    char a[80];
    comm_get_ip_addr_by_hostname(host, a);
    const char *t = drop_mapped(a);
    return strcmp(t, "::1") == 0 || strcmp(t, "::") == 0 ? 1 : 0;
}

// Resolves the host and accepts loopback and any-address results. It then matches against the
// published list with ip_is_included, so list entries act as patterns. The init mutex is taken
// before the list mutex, and without a list the answer is 0.
int32_t comm_is_local_ip(const char *host)
{
    char a[80];
    comm_get_ip_addr_by_hostname(host, a);
    const char *t = drop_mapped(a);
    if (t[0] == '\0')
        return 0;
    if (strcmp(t, "127.0.0.1") == 0 || strcmp(t, "0.0.0.0") == 0 || strcmp(t, "::1") == 0 ||
        strcmp(t, "::") == 0 || (ip_validate(t) && strncmp(t, "127", 3) == 0))
        return 1;
    pthread_once(&g_local_once, local_once);
    os_mutex2_enter(&g_local_init_mutex);
    local_list *l = g_local;
    int32_t r = 0;
    if (l != nullptr) {
        os_mutex2_enter(&l->mutex);
        for (uint32_t i = 0; i < l->pub_count && r == 0; i++)
            r = ip_is_included(t, l->pub[i].text);
        os_mutex2_exit(&l->mutex);
    }
    os_mutex2_exit(&g_local_init_mutex);
    return r;
}

/* ---- Zone ids ------------------------------------------------------------------------- */

namespace
{

// The process-wide zone-id adapter; null when none was made or no zone ids were found.
comm_zid_adapt *g_zid;

void free_entries(comm_zid_entry *e)
{
    while (e != nullptr) {
        comm_zid_entry *n = e->next;
        os_free(e);
        e = n;
    }
}

} // namespace

// Splits at every occurrence of sep, trims blanks and tabs, drops empty pieces and stores at most
// COMM_ZID_COUNT items. " eth0 , ,eth1" gives "eth0" and "eth1".
int32_t comm_decode_str_by_seperator(const char *text, char (*items)[COMM_ZID_SIZE],
                                     const char *sep)
{
    if (text == nullptr || sep == nullptr || sep[0] == '\0')
        return 0;
    size_t sl = strlen(sep);
    int32_t n = 0;
    const char *p = text;
    while (n < COMM_ZID_COUNT) {
        const char *e = strstr(p, sep);
        size_t len = e != nullptr ? static_cast<size_t>(e - p) : strlen(p);
        const char *s = p;
        size_t l = len;
        // A piece longer than an item is skipped whole: cut, it would name
        // another interface.
        if (l <= COMM_ZID_SIZE - 1) {
            while (l > 0 && (*s == ' ' || *s == '\t')) {
                s++;
                l--;
            }
            while (l > 0 && (s[l - 1] == ' ' || s[l - 1] == '\t'))
                l--;
            if (l > 0) {
                memcpy(items[n], s, l);
                items[n][l] = '\0';
                n++;
            }
        }
        if (e == nullptr)
            break;
        p = e + sl;
    }
    return n;
}

// Without automatic, the list items are used as given. With it, the interface zone ids from
// wv_vio_get_zid decide. A list is reduced to the items naming interfaces; if none match, all
// interfaces are used, and if no interface was found, the whole list is used. With no list,
// interfaces are used only when there are at least two.
int32_t comm_zid_adapt_get_arr(int32_t automatic, const char *list, char (*out)[COMM_ZID_SIZE])
{
    char items[COMM_ZID_COUNT][COMM_ZID_SIZE];
    int32_t n_items = list != nullptr ? comm_decode_str_by_seperator(list, items, ",") : 0;
    if (!automatic) {
        memcpy(out, items, sizeof(items[0]) * static_cast<size_t>(n_items));
        return n_items;
    }
    char ifs[COMM_ZID_COUNT][COMM_ZID_SIZE];
    int32_t n_ifs = wv_vio_get_zid(ifs);
    if (list != nullptr && list[0] != '\0') {
        if (n_ifs == 0) {
            memcpy(out, items, sizeof(items[0]) * static_cast<size_t>(n_items));
            return n_items;
        }
        int32_t k = 0;
        for (int32_t i = 0; i < n_items; i++)
            if (comm_zid_in_arr(ifs, n_ifs, items[i]))
                memcpy(out[k++], items[i], COMM_ZID_SIZE);
        if (k > 0)
            return k;
        memcpy(out, ifs, sizeof(ifs[0]) * static_cast<size_t>(n_ifs));
        return n_ifs;
    }
    if (n_ifs < 2)
        return 0;
    memcpy(out, ifs, sizeof(ifs[0]) * static_cast<size_t>(n_ifs));
    return n_ifs;
}

// Returns null when no zone ids result, so callers treat a null adapter as none; the learnt-entry
// list starts empty.
comm_zid_adapt *comm_zid_adapt_create(sess_ctx *, int32_t automatic, const char *list)
{
    char z[COMM_ZID_COUNT][COMM_ZID_SIZE];
    int32_t n = comm_zid_adapt_get_arr(automatic, list, z);
    if (n == 0)
        return nullptr;
    auto *a = static_cast<comm_zid_adapt *>(os_malloc(sizeof(comm_zid_adapt)));
    if (a == nullptr)
        return nullptr;
    memset(a, 0, sizeof *a);
    a->count = n;
    memcpy(a->zids, z, sizeof(z[0]) * static_cast<size_t>(n));
    os_mutex2_create(&a->mutex);
    return a;
}

// Only the first call creates the adapter; later calls change nothing, and
// comm_global_zid_adapt_para_change applies new settings.
void comm_global_zid_adapt_init(sess_ctx *sess, int32_t automatic, const char *list)
{
    if (g_zid == nullptr)
        g_zid = comm_zid_adapt_create(sess, automatic, list);
}

// Keeps the old adapter so pointers to it stay valid. Its zone ids are replaced and its learnt
// entries dropped under its mutex, then the new adapter and the detached entries are freed outside
// the lock. When the new settings give no ids, count becomes 0 and comm_add_ipv6_zid_lst accepts
// no zone. With no old adapter, the new one, possibly null, is returned.
comm_zid_adapt *comm_zid_adapt_para_change(sess_ctx *sess, int32_t automatic, const char *list,
                                           comm_zid_adapt *old)
{
    comm_zid_adapt *n = comm_zid_adapt_create(sess, automatic, list);
    if (old == nullptr)
        return n;
    os_mutex2_enter(&old->mutex);
    comm_zid_entry *detached = old->first;
    old->first = old->last = nullptr;
    old->n_known = 0;
    old->count = n != nullptr ? n->count : 0;
    if (n != nullptr)
        memcpy(old->zids, n->zids, sizeof old->zids);
    os_mutex2_exit(&old->mutex);
    comm_zid_adapt_free(sess, n);
    free_entries(detached);
    return old;
}

void comm_global_zid_adapt_para_change(sess_ctx *sess, int32_t automatic, const char *list)
{
    g_zid = comm_zid_adapt_para_change(sess, automatic, list, g_zid);
}

void comm_zid_adapt_free(sess_ctx *, comm_zid_adapt *list)
{
    if (list == nullptr)
        return;
    free_entries(list->first);
    os_mutex2_free(&list->mutex);
    os_free(list);
}

void comm_global_zid_adapt_free(sess_ctx *sess)
{
    comm_zid_adapt_free(sess, g_zid);
    g_zid = nullptr;
}

// Returned without any lock; once an adapter exists, para_change keeps that pointer.
comm_zid_adapt *comm_get_zid_adapt(void)
{
    return g_zid;
}

// Compares case-blind against the first count names.
int32_t comm_zid_in_arr(char (*names)[COMM_ZID_SIZE], int32_t count, const char *zone)
{
    for (int32_t i = 0; i < count; i++)
        if (strcasecmp(names[i], zone) == 0)
            return 1;
    return 0;
}

// The caller holds the list's mutex. The first entry with the same address (case-blind) rewrites
// addr in place as host, '%' and the zone id. When that would exceed COMM_ZID_SIZE - 1 characters,
// addr stays unchanged and 0 is returned.
int32_t comm_search_zid_from_lst_low(comm_zid_adapt *list, char *addr, const char *host)
{
    for (comm_zid_entry *e = list->first; e != nullptr; e = e->next) {
        if (strcasecmp(e->addr, addr) != 0)
            continue;
        char t[COMM_ZID_SIZE];
        int w = snprintf(t, sizeof t, "%s%%%s", host, e->zid);
        if (w < 0 || w > COMM_ZID_SIZE - 1)
            return 0;
        strcpy(addr, t);
        return 1;
    }
    return 0;
}

// Same search, taken under the list's mutex; a null list gives 0.
int32_t comm_search_zid_from_lst(comm_zid_adapt *list, char *addr, const char *host)
{
    if (list == nullptr)
        return 0;
    os_mutex2_enter(&list->mutex);
    int32_t r = comm_search_zid_from_lst_low(list, addr, host);
    os_mutex2_exit(&list->mutex);
    return r;
}

// The entry is built before locking. It is appended at the tail only when no entry has the address
// yet and the zone is one of the adapter's ids; otherwise it is freed. Strings that would not fit
// COMM_ZID_SIZE are ignored.
void comm_add_ipv6_zid_lst(sess_ctx *, const char *addr, const char *zone, comm_zid_adapt *list)
{
    if (list == nullptr || strlen(addr) >= COMM_ZID_SIZE || strlen(zone) >= COMM_ZID_SIZE)
        return;
    auto *e = static_cast<comm_zid_entry *>(os_malloc(sizeof(comm_zid_entry)));
    if (e == nullptr)
        return;
    memset(e, 0, sizeof *e);
    strcpy(e->addr, addr);
    strcpy(e->zid, zone);
    bool added = false;
    os_mutex2_enter(&list->mutex);
    bool known = false;
    for (comm_zid_entry *k = list->first; k != nullptr && !known; k = k->next)
        known = strcasecmp(k->addr, addr) == 0;
    if (!known && comm_zid_in_arr(list->zids, list->count, zone)) {
        e->prev = list->last;
        if (list->last != nullptr)
            list->last->next = e;
        else
            list->first = e;
        list->last = e;
        list->n_known++;
        added = true;
    }
    os_mutex2_exit(&list->mutex);
    if (!added)
        os_free(e);
}
