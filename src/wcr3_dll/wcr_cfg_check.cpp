// Validation of a registry configuration, before an image is written from
// it and after one is read back.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "wv/comm.h"
#include "wv/wcr3.h"
#include "wv/wcr_cfg.h"

namespace
{

// Upper bound on group and endpoint name lengths; wcr_grp_validate accepts a strlen from 1 to 32
// inclusive.
constexpr size_t kNameMax = 32;

int32_t fail(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Prints the formatted message to stderr and returns -1, so a validator can report the problem and
// fail in one return statement.
int32_t fail(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
    return -1;
}

// Comparison ignores letter case, so hosts, VIPs and names such as "Node1" and "node1" count as
// equal in every check below.
bool same(const char *a, const char *b)
{
    return strcasecmp(a, b) == 0;
}

// The linked endpoint list must hold exactly as many entries as the group's declared n_ep; each
// type-specific validator starts with this check.
bool count_matches(const wcr_cfg_grp *g)
{
    if (g->ep_lst.count != g->n_ep) {
        fail("EP count in grp:[%s] is error\n", g->name);
        return false;
    }
    return true;
}

// The network part of a dotted address: the text before its last '.'.
size_t net_len(const char *ip)
{
    const char *dot = strrchr(ip, '.');
    return dot != nullptr ? size_t(dot - ip) : strlen(ip);
}

// Checks db endpoint p against group g and against the endpoints after p in the list. same_host
// decides whether endpoints without a host are treated as one machine. Returns 0, or -1 after
// printing the reason.
int32_t check_db_ep(const wcr_cfg_grp *g, const wcr_cfg_ep *p, bool same_host)
{
    // With n_ep 2, only seqno 0 and 1 pass. This bound is what makes the seqno usable as an ep_arr
    // index.
    if (p->seqno >= g->n_ep) {
        return fail("EP_SEQNO:[%d] should be smaller than n_ep:[%d] in grp:[%s]\n", p->seqno,
                    g->n_ep, g->name);
    }
    // Only endpoints before p are scanned, and every endpoint is checked in list order, so each
    // duplicate pair is caught when its later member is checked.
    for (const wcr_cfg_ep *q = g->ep_lst.head; q != p; q = q->next) {
        if (q->seqno == p->seqno) {
            return fail("EP:[%s] has duplicate EP_SEQNO[%d] in grp[%s]\n", p->name, p->seqno,
                        g->name);
        }
    }
    if (!wcr_port_is_valid(p->port)) {
        return fail("EP:[%s] WCR_EP_PORT:[%d] is invalid.\n", p->name, p->port);
    }
    // An empty string means the field is not configured. The checks that follow require host and
    // VIP to be both set or both empty.
    bool host = p->host[0] != '\0';
    bool vip = p->vip[0] != '\0';
    if (vip && !host) {
        return fail("EP:[%s] WCR_VIP:[%s] configured but WCR_EP_HOST not configured.\n", p->name,
                    p->vip);
    }
    if (host && !vip) {
        return fail("EP:[%s] WCR_EP_HOST:[%s] configured but WCR_VIP not configured.\n", p->name,
                    p->host);
    }
    if (host && vip) {
        if (same(p->host, p->vip)) {
            return fail("EP:[%s] WCR_EP_HOST:[%s] and WCR_VIP are same.\n", p->name, p->host);
        }
        if (!ip_validate(p->vip)) {
            return fail("EP:[%s] WCR_VIP:[%s] is invalid.\n", p->name, p->vip);
        }
    }
    if (g->n_ep == 1 && vip) {
        return fail("One node WSC don't support configure WCR_VIP:[%s].\n", p->vip);
    }
    if (host && !ip_validate(p->host)) {
        return fail("EP:[%s] WCR_EP_HOST:[%s] is invalid.\n", p->name, p->host);
    }
    if (vip) {
        size_t n = net_len(p->host);
        if (n != net_len(p->vip) || strncmp(p->host, p->vip, n) != 0) {
            return fail("EP:[%s] WCR_EP_HOST:[%s] and WCR_VIP:[%s] are not in same network.\n",
                        p->name, p->host, p->vip);
        }
    }
    // Only later endpoints are compared, because earlier pairs were covered when those endpoints
    // were checked. When p has no host, the caller's same_host decides whether ports must differ.
    for (const wcr_cfg_ep *q = p->next; q != nullptr; q = q->next) {
        bool one_host = host ? same(p->host, q->host) : same_host;
        if (one_host && p->port == q->port) {
            return fail("WCR_EP_PORT of EP:[%s] and EP:[%s] are same.\n", p->name, q->name);
        }
        // A check_port of 0 is exempt from the uniqueness test.
        if (one_host && p->check_port != 0 && p->check_port == q->check_port) {
            return fail("WCR_CHECK_PORT of EP:[%s] and EP:[%s] are same.\n", p->name, q->name);
        }
        // Because this runs for every p against every later q, any two endpoints that disagree on
        // having a VIP are caught.
        if (vip != (q->vip[0] != '\0')) {
            return fail("If one EP configure WCR_VIP, all EP must configure WCR_VIP.\n");
        }
        if (vip && same(p->vip, q->vip)) {
            return fail("WCR_VIP of EP:[%s] and EP:[%s] are same.\n", p->name, q->name);
        }
    }
    return 0;
}

} // namespace

extern "C" {

// CSS groups need only the endpoint count to match the list.
int32_t wcr_css_grp_validate(wcr_cfg_grp *grp)
{
    return count_matches(grp) ? 0 : -1;
}

// Checks each endpoint's fields, then checks every pair for uniqueness. The configuration
// parameter is not used.
int32_t wcr_asm_grp_validate(wcr_cfg_sys_t *, wcr_cfg_grp *grp, uint32_t storage_version)
{
    if (!count_matches(grp)) {
        return -1;
    }
    for (const wcr_cfg_ep *e = grp->ep_lst.head; e != nullptr; e = e->next) {
        // A length of 1 or less rejects both an empty host and a single-character host.
        if (strlen(e->host) <= 1) {
            return fail("EP:[%s] WCR_EP_HOST configure error!\n", e->name);
        }
        if (!wcr_port_is_valid(e->port)) {
            return fail("EP:[%s] WCR_EP_PORT configure error!\n", e->name);
        }
        // The per-endpoint load path is checked only for storage versions up to 0x3000. Above
        // that, wcr_cfg_sys_validate_low checks the system-wide path instead.
        if (storage_version <= 0x3000 &&
            (strlen(e->asm_load_path) <= 1 || !wcr3_check_multipath_validate(e->asm_load_path))) {
            return fail("EP:[%s] WCR_EP_ASM_LOAD_PATH configure error!\n", e->name);
        }
        if (e->shm_key == 0) {
            return fail("EP:[%s] WCR_EP_SHM_KEY configure error!\n", e->name);
        }
        // Accepts sizes from 10 to 40000 inclusive.
        if (e->shm_size < 10 || e->shm_size > 40000) {
            return fail("EP:[%s] WCR_EP_SHM_SIZE configure error!\n", e->name);
        }
    }
    // shm_key and port need only differ between endpoints on the same host. index and seqno must
    // differ for every pair.
    for (const wcr_cfg_ep *p = grp->ep_lst.head; p != nullptr; p = p->next) {
        for (const wcr_cfg_ep *q = p->next; q != nullptr; q = q->next) {
            bool one_host = same(p->host, q->host);
            if (one_host && p->shm_key == q->shm_key) {
                return fail("SHM_KEY should not be same when multi asm instances on same "
                            "machine!\n");
            }
            if (p->index == q->index) {
                return fail("WCR_SEQ should not be same between different site!\n");
            }
            if (p->seqno == q->seqno) {
                return fail("WSC_SEQ should not be same between different site!\n");
            }
            if (one_host && p->port == q->port) {
                return fail("both WCR_EP_PORT and WCR_EP_HOST of EP:[%s] and EP:[%s] are same.\n",
                            p->name, q->name);
            }
        }
    }
    return 0;
}

// Limits the db group's endpoint count by the CSS group, or by the ASM group when there is no CSS
// group. It then fills ep_arr by seqno and checks each endpoint. Finally it compares names and
// ports with every other type-4 group.
int32_t wcr_db_grp_validate(wcr_cfg_sys_t *cfg, wcr_cfg_grp *grp)
{
    if (!count_matches(grp)) {
        return -1;
    }
    // A type-2 group is used as the reference when one exists. Type 3 is used only when no type-2
    // group exists. With neither, validation fails.
    const wcr_cfg_grp *ref = wcr_grp_find_by_type_low(cfg, 2);
    if (ref != nullptr) {
        if (grp->n_ep > ref->n_ep) {
            return fail("EP count in grp:[%s] exceed count in CSS: [%s]\n", grp->name, ref->name);
        }
    } else {
        ref = wcr_grp_find_by_type_low(cfg, 3);
        if (ref == nullptr) {
            return fail("grp ASM is not configured.\n");
        }
        if (grp->n_ep > ref->n_ep) {
            return fail("EP count in grp:[%s] exceed count in ASM: [%s]\n", grp->name, ref->name);
        }
    }
    // same_host becomes true when the reference group's endpoints with wcr seqno 0 and 1 share a
    // host. It then forces distinct ports for host-less db endpoints and in the cross-group check.
    bool same_host = false;
    if (ref->n_ep > 1) {
        const wcr_cfg_ep *a = wcr_cfg_find_by_wcr_seqno(ref, 0);
        const wcr_cfg_ep *b = wcr_cfg_find_by_wcr_seqno(ref, 1);
        same_host = a != nullptr && b != nullptr && same(a->host, b->host);
    }
    // The endpoint number indexes the list only once it is known to lie
    // below the count; a larger one is reported by the endpoint check.
    for (const wcr_cfg_ep *e = grp->ep_lst.head; e != nullptr; e = e->next) {
        if (e->seqno < grp->n_ep && e->seqno < WCR_CFG_LIST_SIZE) {
            // Maps seqno to endpoint index; for example, an endpoint with seqno 1 and index 3 sets
            // ep_arr[1] to 3.
            grp->ep_arr[e->seqno] = uint8_t(e->index);
        }
    }
    // Stops at the first failing endpoint; check_db_ep has already printed the reason.
    for (const wcr_cfg_ep *p = grp->ep_lst.head; p != nullptr; p = p->next) {
        if (check_db_ep(grp, p, same_host) != 0) {
            return -1;
        }
    }
    for (const wcr_cfg_grp *o = cfg->head; o != nullptr; o = o->next) {
        if (o == grp || o->type != 4) {
            continue;
        }
        for (const wcr_cfg_ep *e = grp->ep_lst.head; e != nullptr; e = e->next) {
            for (const wcr_cfg_ep *f = o->ep_lst.head; f != nullptr; f = f->next) {
                if (same(e->name, f->name)) {
                    return fail("Duplicate ep_name[%s] in grp[%s] && grp[%s]\n", e->name, grp->name,
                                o->name);
                }
                // When the hosts match, or same_host is set, both listener and check ports must
                // differ between the two groups.
                if (same(e->host, f->host) || same_host) {
                    if (e->port == f->port) {
                        return fail("Duplicate lsnr_port[%d] in grp[%s] && grp[%s]\n", e->port,
                                    grp->name, o->name);
                    }
                    if (e->check_port == f->check_port) {
                        return fail("Duplicate check_port[%d] in grp[%s] && grp[%s]\n",
                                    e->check_port, grp->name, o->name);
                    }
                }
            }
        }
    }
    return 0;
}

// Runs the checks common to every group, then dispatches by type. Returns -1502 only for an n_ep
// outside 1..4, so callers can tell that case apart. Otherwise it returns -1 or the type
// validator's result.
int32_t wcr_grp_validate(wcr_cfg_sys_t *cfg, wcr_cfg_grp *grp, uint32_t storage_version)
{
    const char *type = wcr_get_type_str_by_id(grp->type);
    size_t n = strlen(grp->name);
    // The printed range (0, 32] means a length from 1 to 32 characters.
    if (n < 1 || n > kNameMax) {
        printf("WCR_GRP_NAME length invalid(type: %s), must between (0, %d]\n", type,
               int(kNameMax));
        return -1;
    }
    if (grp->dskchk_cnt < 5 || grp->dskchk_cnt > 600) {
        printf("WCR_GRP_DSKCHK_CNT invalid(type: %s), must between [5, 600]\n", type);
        return -1;
    }
    if (grp->n_ep < 1 || grp->n_ep > 4) {
        printf("Check grp:[%s] failed, WCR_GRP_N_EP=%d\n", grp->name, grp->n_ep);
        return -1502;
    }
    uint32_t pos = 0;
    // Fills ep_arr with endpoint indexes in list order, up to WCR_CFG_LIST_SIZE entries. For a db
    // group, wcr_db_grp_validate then rewrites it by seqno.
    for (const wcr_cfg_ep *e = grp->ep_lst.head; e != nullptr; e = e->next, ++pos) {
        size_t en = strlen(e->name);
        if (en < 1 || en > kNameMax) {
            printf("WCR_EP_NAME length invalid(group: %s, type: %s), must between (0, %d]\n",
                   grp->name, type, int(kNameMax));
            return -1;
        }
        if (pos < WCR_CFG_LIST_SIZE) {
            grp->ep_arr[pos] = uint8_t(e->index);
        }
    }
    switch (grp->type) {
    case 2:
        return wcr_css_grp_validate(grp);
    case 3:
        return wcr_asm_grp_validate(cfg, grp, storage_version);
    case 4:
        return wcr_db_grp_validate(cfg, grp);
    // Groups of any other type pass after the common checks.
    default:
        return 0;
    }
}

// Returns 1 when valid and 0 when not, the opposite sense of the group validators. A configuration
// with no groups counts as valid. *flag is written only when a group check fails: 1 for the -1502
// case, 0 otherwise.
int32_t wcr_cfg_sys_validate_low(wcr_cfg_sys_t *cfg, int32_t, uint32_t storage_version,
                                 int32_t *flag)
{
    if (cfg->n_grp == 0) {
        return 0;
    }
    // The path must be longer than one character. For storage versions above 0x3000, it must also
    // pass the multipath check.
    if (strlen(cfg->path) <= 1 ||
        (storage_version > 0x3000 && !wcr3_check_multipath_validate(cfg->path))) {
        fail("WCR_VTD_PATH [%s] is invalid\n", cfg->path);
        return 0;
    }
    if (cfg->oguid == 0) {
        fail("WCR_OGUID [%d] is invalid\n", 0);
        return 0;
    }
    if (cfg->mode > 1) {
        fail("WCR_MODE [%d] is invalid\n", cfg->mode);
        return 0;
    }
    // The declared group count must equal the number of group objects actually linked.
    if (cfg->n_grp != cfg->n_grp_obj) {
        fail("WCR_N_GRP is invalid!\n");
        return 0;
    }
    const wcr_cfg_grp *css = wcr_grp_find_by_type_low(cfg, 2);
    const wcr_cfg_grp *asmg = wcr_grp_find_by_type_low(cfg, 3);
    const wcr_cfg_grp *db = wcr_grp_find_by_type_low(cfg, 4);
    // When present alongside a CSS group, the ASM and db groups must have the same endpoint count
    // as the CSS group.
    if (asmg != nullptr && css != nullptr && asmg->n_ep != css->n_ep) {
        fail("GRP num is not same between asm && css\n");
        return 0;
    }
    if (db != nullptr && css != nullptr && db->n_ep != css->n_ep) {
        fail("GRP num is not same between db && css\n");
        return 0;
    }
    // seen is indexed by type 0..4, but only types 2..4 are counted. A second group of one of
    // those types selects its message from kOnlyOne.
    uint32_t seen[5] = {};
    static const char *const kOnlyOne[5] = {
        nullptr, nullptr, "Only one CSS grp can be configured\n",
        "Only one ASM grp can be configured\n", "Only one db grp can be configured\n"};
    for (wcr_cfg_grp *g = cfg->head; g != nullptr; g = g->next) {
        if (g->type >= 2 && g->type <= 4 && seen[g->type]++ != 0) {
            fail("%s", kOnlyOne[g->type]);
            return 0;
        }
        // Groups are validated in list order, and the first failure ends the whole check.
        int32_t rc = wcr_grp_validate(cfg, g, storage_version);
        if (rc < 0) {
            if (flag != nullptr) {
                *flag = rc == -1502 ? 1 : 0;
            }
            return 0;
        }
    }
    return 1;
}

int32_t wcr_cfg_sys_validate(int32_t unused, uint32_t storage_version, int32_t *flag)
{
    return wcr_cfg_sys_validate_low(wcr_cfg_sys_get(), unused, storage_version, flag);
}

// Loads the global configuration from path, validates it, and requires mode 0. On any failure it
// destroys the global configuration and returns -1502 or -802; a load failure's own code is
// returned as is.
int32_t wcr_cfg_sys_init_from_ctl(sess_ctx *sess, const char *path, uint32_t storage_version)
{
    int32_t rc = wcr_cfg_init_from_ctl(sess, path, nullptr);
    if (rc < 0) {
        return rc;
    }
    int32_t flag = 0;
    if (!wcr_cfg_sys_validate(1, storage_version, &flag)) {
        wcr_cfg_sys_destroy();
        return flag == 1 ? -1502 : -802;
    }
    wcr_cfg_sys_t *s = wcr_cfg_sys_get();
    if (s->mode != 0) {
        fprintf(stderr, "asmdisk init, WCR_MODE [%d] is invalid\n", s->mode);
        wcr_cfg_sys_destroy();
        return -802;
    }
    return 0;
}

} // extern "C"
