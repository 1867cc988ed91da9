/*
 * The host's database session record as the library reads it, and the plan
 * nodes that the statistics registers of the batch sorts walk. The host
 * program owns every record here; the library reads the fields named and
 * writes only the statistics operator's registers, its filled flag and its
 * row counter. A session context reaches the record through its ini_sess
 * word (wv/sess_ctx.h).
 */
#ifndef WV_HOST_SESS_H
#define WV_HOST_SESS_H

#include <pthread.h>

/* The session's spin lock is a threads-library one, which strict C leaves
   undeclared unless a feature macro asks for it: stop here with the remedy
   rather than at the first type missing. */
#if defined(__GLIBC__) && (!defined(_POSIX_C_SOURCE) || _POSIX_C_SOURCE < 200112L)
#error "wv/host_sess.h needs POSIX: compile in a gnu mode or with -D_POSIX_C_SOURCE=200809L"
#endif

#include "wv_base.h"

WV_BEGIN_DECLS

struct wvini_info;
struct ini_exec_ctx;

/* Plan-node kinds the library looks for. */
#define HOST_PLAN_KIND_STAT_SCAN 73 /* a plan whose child gathers statistics */
#define HOST_PLAN_KIND_STAT_OP 115  /* the statistics operator */
#define HOST_STAT_OP_RUNNING 2      /* the operator's state while it gathers */
#define HOST_HLL_REGISTERS 256

/* What is read of every plan node: its kind and its children. */
typedef struct host_plan_node {
    int32_t kind;
    uint32_t n_children;
    struct host_plan_node **children;
} host_plan_node;

/* Kind 73: nothing beyond the node itself is read. */
typedef struct host_plan_stat_scan {
    host_plan_node node;
} host_plan_stat_scan;

/* Kind 115: one register array per parallel slot (slot 0 the session's own). */
typedef struct host_plan_stat_op {
    host_plan_node node;
    int32_t state;
    uint32_t n_slots;                    /* entries of regs */
    uint8_t (*regs)[HOST_HLL_REGISTERS]; /* written by the sorts */
    int32_t regs_filled;                 /* set to 1 by the sorts */
    uint64_t rows;                       /* grown by the sorts */
} host_plan_stat_op;

/* The statement being run, as the type algebra reads it. */
typedef struct host_stmt {
    int32_t no_trunc;  /* nonzero: an over-long string result is an error */
    int32_t no_trunc2; /* the same for values bound into the statement */
} host_stmt;

/* The host's database session. */
typedef struct ini_host_sess {
    /* ---- read by the parameter module ---- */
    struct wvini_info *values; /* the session's copies, laid out like the server's */
    uint16_t tenant_id;        /* the session's tenant */
    uint8_t has_tenant;        /* 1: the session carries a tenant record */
    uint8_t no_parallel;       /* 1: the session runs without parallel workers */
    /* 0: host hook slot 29 checks a by-name change of an integer before it
       is stored. */
    uint32_t para_checked;
    struct ini_exec_ctx **execs; /* the session's executor contexts */
    uint32_t exec_count;         /* read atomically */
    pthread_spinlock_t lock;     /* held while the executor contexts are walked */
    /* ---- read by the value library and the type algebra ---- */
    int16_t tz_offset;     /* the session's zone, minutes east of UTC */
    char nls_dec_char;     /* the decimal character of number texts */
    uint8_t lob_read_mode; /* how LOB fields are read (2: slot 26 is told) */
    void *lob_ctx;         /* handed to the host's LOB compare (slot 15) */
    host_stmt *cur_stmt;   /* the statement being run; null: none */
    /* ---- read by the batch sorts ---- */
    int32_t mode_word;            /* 3: empty strings form their own run */
    uint16_t par_slot;            /* parallel worker number; 0: not a worker */
    int32_t par_kind;             /* 2: a worker that runs its own plan */
    host_plan_node *plan;         /* the current plan; null: none */
    struct ini_host_sess *parent; /* the session a worker works for */
} ini_host_sess;

WV_END_DECLS

#endif /* WV_HOST_SESS_H */
