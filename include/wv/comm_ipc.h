/*
 * Local IPC (port kind 2): System V shared memory and semaphores between a
 * client and a server on one host. A listener owns an information segment,
 * two semaphores and a mutex under key numbers 1 to 4 of one token
 * directory (WV_HOME, else the working directory); a client announces its
 * process id there and is answered with the key numbers of a private 2 MiB
 * segment and two private semaphores, through which one message at a time
 * then travels each way.
 *
 * The library is the client. A server builds its listener from the same
 * calls (ipc_info_create, ipc_sema_create, ipc_mutex_create) and serves each
 * connection through a port of kind 2 whose block it made (side 'S').
 *
 * Objects are created with mode 0660; waits go in one-second steps and end
 * when the serving process is gone.
 *
 * A message segment made by ipc_info_create (size IPC_SEG_SIZE) is one page
 * longer. The page lets both sides of this library copy a long message out
 * while its sender is still copying it in: the creating side marks it when
 * it attaches, a client marks it when it connects, and from then on each
 * sender notes there, before its post and after each further chunk, how many
 * bytes of the message are in place; a receiver copies up to the note and
 * sleeps on it (a futex) when it catches up. A segment of exactly 2 MiB, or
 * a client that leaves the page unmarked, gets whole messages as before.
 */
#ifndef WV_COMM_IPC_H
#define WV_COMM_IPC_H

#include "comm.h"

WV_BEGIN_DECLS

#define IPC_LSNR_INFO_KEY 1
#define IPC_LSNR_WRITE_KEY 2 /* a client posts it to wake the listener */
#define IPC_LSNR_READ_KEY 3  /* the listener posts it when it has answered */
#define IPC_LSNR_MUTEX_KEY 4
#define IPC_LSNR_INFO_SIZE 0x8000
#define IPC_SEG_SIZE 0x200000u
#define IPC_MSG_BODY_MAX (IPC_SEG_SIZE - COMM_MSG_HDR_LEN)
/* The progress page after a message segment's 2 MiB: u32 words, each on its
   own cache line. */
#define IPC_NOTE_PAGE_SIZE 4096u
#define IPC_NOTE_MARK 0x57565047u
#define IPC_NOTE_SERVER_MARK_OFF 0
#define IPC_NOTE_CLIENT_MARK_OFF 64
#define IPC_NOTE_PROGRESS_OFF 128 /* bytes of the current message in place */
#define IPC_NOTE_SLEEPING_OFF 192 /* 1 while the receiver sleeps on the note */
#define IPC_TOK_DIR_SIZE 258
#define IPC_CREATE_FAILED (-9728)
#define IPC_OPEN_FAILED (-4546)

typedef struct ipc_sema {
    int32_t key;
    int32_t id;
} ipc_sema;

/* The IPC block of a port (port->ipc.state). */
typedef struct ipc_info {
    int32_t side; /* 'S' the creating side, else only attached */
    int32_t shm_id;
    int32_t key;
    int32_t size;
    int32_t peer_pid;
    uint8_t *addr;
    ipc_sema read;  /* this side's input */
    ipc_sema write; /* the other side's input */
} ipc_info;

/* The token directory into buf (IPC_TOK_DIR_SIZE bytes): 1, or 0 when
   neither WV_HOME nor the working directory can be had. */
WV_EXPORT int32_t ipc_get_tok_dir(char *buf);

WV_EXPORT int32_t ipc_sema_create(ipc_sema *h, int32_t key_number, int32_t force);
WV_EXPORT int32_t ipc_sema_open(ipc_sema *h, int32_t key_number);
/* Removes the semaphore; a failure halts (a server's objects would leak). */
WV_EXPORT int32_t ipc_sema_free(ipc_sema *h);
WV_EXPORT int32_t ipc_sema_p(ipc_sema *h);
WV_EXPORT int32_t ipc_sema_v(ipc_sema *h);
/* Waits at most ms: 1 taken, 0 timed out, -1 failed (errno). */
WV_EXPORT int32_t ipc_sema_p_timed(ipc_sema *h, uint32_t ms);

WV_EXPORT int32_t ipc_mutex_create(ipc_sema *h, int32_t key_number, int32_t force);
WV_EXPORT int32_t ipc_mutex_open(ipc_sema *h, int32_t key_number);
WV_EXPORT int32_t ipc_mutex_enter(ipc_sema *h);
WV_EXPORT int32_t ipc_mutex_exit(ipc_sema *h);
WV_EXPORT int32_t ipc_mutex_close(ipc_sema *h);
WV_EXPORT int32_t ipc_mutex_free(ipc_sema *h);

WV_EXPORT void ipc_info_init(ipc_info *b);
/* A size of IPC_SEG_SIZE makes a message segment with its progress page:
   b->size is then IPC_SEG_SIZE + IPC_NOTE_PAGE_SIZE, and ipc_info_attach
   marks the page. Other sizes are made as given. */
WV_EXPORT int32_t ipc_info_create(ipc_info *b, int32_t key_number, int32_t size, int32_t force);
WV_EXPORT int32_t ipc_info_open(ipc_info *b, int32_t key_number, int32_t size);
WV_EXPORT int32_t ipc_info_attach(ipc_info *b);
WV_EXPORT int32_t ipc_info_detach(ipc_info *b);
WV_EXPORT int32_t ipc_info_remove(ipc_info *b);
WV_EXPORT void ipc_info_close_handle(ipc_info *b);
WV_EXPORT void ipc_info_deinit(ipc_info *b);

/* The port's IPC block, made on first use (null only when memory is short). */
WV_EXPORT ipc_info *comm_ipc_info(comm_port *port);
/* 1 connected, 0 failed (err_code and err_text say why). */
WV_EXPORT int32_t comm_ipc_server_connect(comm_port *port);
/* 1 handed over; a message over 2 MiB sends its header with body length
   -1 and answers 0. */
WV_EXPORT int32_t comm_ipc_msg_send(comm_port *port, const void *msg, uint32_t len);
/* 1 with one whole message; 0 failed, *len -1 when the sender's message
   did not fit. */
WV_EXPORT int32_t comm_ipc_msg_recv(sess_ctx *sess, rt_memobj *memobj, comm_port *port,
                                    uint32_t *len, uint8_t **buf, uint32_t capacity);
/* For tests and hosts: the step of a wait in ms (1000 when 0 is given). */
WV_EXPORT void comm_ipc_set_wait_step(uint32_t ms);

WV_END_DECLS

#endif /* WV_COMM_IPC_H */
