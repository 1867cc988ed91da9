// The TCP detect thread and its port registry. A send or receive of the
// round trip that times out on its socket registers the port under its
// server's host and port and waits again; the thread test-connects each
// server with waiting ports and shuts down the sockets of ports whose server
// does not answer, or that waited too many rounds, so that their waits end
// at once with a network error.
#pragma once

#include <stdint.h>

#include "wv/comm.h"

// A connection block's port and what the registry keeps of it. The thread
// touches a port only while its registered flag is set, and the flag is the
// last thing it touches; the port's owner waits for the flag to clear before
// it closes the socket or frees the record.
struct wpi_port {
    comm_port port;      // first: a wpi_port is reached from its comm_port
    uint32_t rounds;     // socket time-outs in a row of the current operation; atomic
    uint32_t registered; // on a server node's waiting list; atomic
    wpi_port *dprev;
    wpi_port *dnext;
};

// The end of the operation the port serves (a login), monotonic ms: no
// wait of the port goes past it, and none is repeated (the port's
// wait_end_ms); 0 clears it.
void wpi_port_set_deadline(comm_port *port, int64_t deadline_ms);
// Whether the port has a deadline and it has passed.
bool wpi_port_past_deadline(const comm_port *port);

// A zeroed port record with its registry fields; null when memory is short.
comm_port *wpi_port_alloc(void);
// Waits while the detect thread may still touch the port, then frees it.
void wpi_port_free(comm_port *port);
// Returns once the port is on no waiting list.
void wpi_port_wait_unregistered(comm_port *port);
uint32_t wpi_port_rounds(const comm_port *port);
void wpi_port_reset_rounds(comm_port *port);
uint32_t wpi_port_registered(const comm_port *port);

// Starts the thread (once per process; the caller holds the module mutex):
// 1 when it runs, 0 when it could not be started (nothing is left behind).
uint8_t wpi_create_tcp_detect_thread(void);
// Stops the thread when this process owns it and frees the registry; the
// flag of every port still listed is cleared.
void wpi_destroy_tcp_detect_thread(void);
// The first environment's start: with the detect setting on and no thread
// running, under the module mutex.
void wpi_start_tcp_detect_if_necessary(void);
// Called after a socket time-out: registers the port (or counts one more
// round when it is registered) and wakes the thread.
void wpi_add_port_tcp_detect(comm_port *port);
// 0 not running, 1 running, 2 asked to stop.
uint8_t wpi_tcp_detect_state(void);
// The process that runs the thread, or -1.
int32_t wpi_tcp_detect_owner(void);

// Test hooks, not exported. Defaults: socket time-out 8,000 ms, wake-up
// 5,000 ms, reuse of a successful test 15,000 ms, test connect 1,000 ms.
struct wpi_detect_hooks {
    uint32_t sock_timeout_ms;
    uint32_t wake_ms;
    uint32_t reuse_ms;
    uint32_t connect_ms;
};
// Null restores the defaults; read by a thread started afterwards and by
// logins from then on.
void wpi_set_detect_hooks(const wpi_detect_hooks *hooks);
uint32_t wpi_detect_sock_timeout_ms(void);
// Test observers, not exported: every registration or round counted (with
// the port's rounds after it), the thread's wake-up before it looks at the
// stop request, the stop request itself and the end of each server's visit.
// Null members observe nothing.
struct wpi_detect_observers {
    void (*round)(void *arg, comm_port *port, uint32_t rounds);
    void (*woken)(void *arg);
    void (*stop_requested)(void *arg);
    // After the ports of one server were visited (their flags cleared).
    void (*visited)(void *arg);
    void *arg;
};
void wpi_set_detect_observers(const wpi_detect_observers *observers);
// Test hook, not exported: the next thread creations fail as when the system
// has no thread to give.
void wpi_set_detect_start_failure(bool fail);
