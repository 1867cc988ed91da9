/*
 * The runtime's session context. A host program (or the call interface's
 * module) owns one per session and passes it first to runtime calls; every
 * runtime module reads its own fields here, so the layout is one for all.
 */
#ifndef WV_SESS_CTX_H
#define WV_SESS_CTX_H

#include "wv_base.h"

WV_BEGIN_DECLS

/* The session's state record; its first byte is the state, 3 while the
   session's execution points are being recovered. */
typedef struct sess_state_t {
    uint8_t state;
} sess_state_t;

/* The fields of the host's session record that the runtime reads: the three
   that pools account their memory to (a pool's `sess`), and the two words the
   value library takes the session's time zone and letter-case rule from. */
typedef struct sess_mem_acct {
    uint32_t mem_limit_mib; /* 0: the session's memory is not accounted */
    uint32_t reserved0;
    int64_t mem_used;   /* bytes the session's pools hold */
    uint8_t over_limit; /* set once mem_used reaches the limit; never cleared by pools */
    uint8_t reserved1;
    int16_t time_zone;      /* the session's zone, minutes east of UTC */
    int16_t case_sensitive; /* 0 not set, 1 case-sensitive, other values case-insensitive */
} sess_mem_acct;

WV_STATIC_ASSERT(offsetof(sess_mem_acct, mem_used) == 8, "sess_mem_acct.mem_used");
WV_STATIC_ASSERT(offsetof(sess_mem_acct, over_limit) == 16, "sess_mem_acct.over_limit");
WV_STATIC_ASSERT(offsetof(sess_mem_acct, time_zone) == 18, "sess_mem_acct.time_zone");
WV_STATIC_ASSERT(offsetof(sess_mem_acct, case_sensitive) == 20, "sess_mem_acct.case_sensitive");

/* Bits of sess_ctx.flags. Bit 0 is what the call interface sets on its own
   context; the transport's mark has a bit of its own, or every session of
   the call interface would count as never compressed. */
#define SESS_FLAG_WPI 0x1ull
#define SESS_FLAG_MSG_NO_COMPRESS 0x2ull /* the transport never compresses */
/* Set by a host whose process keeps no archive: the parameter load skips the
   archive configuration (ARCH_INI is taken as 0). */
#define SESS_FLAG_INI_NO_ARCH 0x4ull
/* The data layer's bits: set by the string compare when two strings are
   equal but for their implied trailing blanks (the key compares turn it into
   a key's padded-equal flag); set by the host to keep two CHAR values
   concatenated in compatibility mode 2 from typing as VARCHAR(32767). */
#define SESS_FLAG_STR_PAD_EQUAL 0x400ull
#define SESS_FLAG_NO_CHAR_CAT_VARCHAR 0x40000000ull
/* The session's data-validation switch: stored decimals are checked in full
   before they are read. */
#define SESS_FLAG_DATA_VALIDATE 0x800ull

struct wverr_stk;
struct ini_host_sess;
struct ini_exec_ctx;
struct ini_tenant_entry;

struct sess_ctx {
    int32_t sess_no;   /* the call interface sets -1 */
    int16_t tz_offset; /* local time-zone offset in minutes */
    uint16_t reserved0;
    int64_t sess_id;         /* copied into a thread's information record */
    uint64_t flags;          /* the call interface sets 1 */
    void *thrd;              /* thread record kept when no host registers threads */
    uint64_t link;           /* nonzero: the session is linked to execution points */
    sess_state_t *state;     /* null: no state record */
    sess_mem_acct *mem_sess; /* record that pools account the session's memory to; null none */
    uint32_t wevt_on;        /* nonzero: waits for pool and stack mutexes are reported */
    /* The session's error stack (wverr.h), attached by the host with
       wverr_stk_init_ex; null: errors of the session are not kept. */
    struct wverr_stk *err_stk;
    /* The parameter module's attachments (ini_sess.h): the database session
       whose copies this context uses, the executor record of the statement
       being run and the session's tenant entry; null: none. */
    struct ini_host_sess *ini_sess;
    struct ini_exec_ctx *ini_exec;
    struct ini_tenant_entry *tenant_ini;
};

WV_STATIC_ASSERT(offsetof(struct sess_ctx, sess_no) == 0, "sess_ctx layout");
WV_STATIC_ASSERT(offsetof(struct sess_ctx, sess_id) == 8, "sess_ctx layout");
WV_STATIC_ASSERT(offsetof(struct sess_ctx, mem_sess) == 48, "sess_ctx layout");
WV_STATIC_ASSERT(offsetof(struct sess_ctx, wevt_on) == 56, "sess_ctx layout");
WV_STATIC_ASSERT(offsetof(struct sess_ctx, err_stk) == 64, "sess_ctx layout");
WV_STATIC_ASSERT(offsetof(struct sess_ctx, ini_sess) == 72, "sess_ctx layout");
WV_STATIC_ASSERT(offsetof(struct sess_ctx, ini_exec) == 80, "sess_ctx layout");
WV_STATIC_ASSERT(offsetof(struct sess_ctx, tenant_ini) == 88, "sess_ctx layout");

WV_END_DECLS

#endif /* WV_SESS_CTX_H */
