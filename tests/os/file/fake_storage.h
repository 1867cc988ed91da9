// Stand-ins of the storage-manager (version 2 and 3) and distributed-storage
// clients, kept over a temporary directory: "+a/b" is <root>/asm/a/b and the
// distributed path "/a/b" is <root>/wfs/a/b. Every operation can be made to
// fail with a chosen code.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "wv/os_file.h"

namespace fake
{

// Registers both tables and connects both clients; version picks the
// storage-manager record layout (0x3000 is version 2, 0x3001 version 3).
void install(const std::string &root, uint32_t version = 0x3001);
// Disconnects both clients and forgets every injected failure.
void uninstall();

// The next calls of operation op (the entry point's name without its
// "os_asm_" or "os_wfs_" prefix, e.g. "asm:file_open", "wfs:dir_get_first")
// fail with code until cleared (code 0 clears).
void fail(const std::string &op, int32_t code);
// The kind byte the distributed storage reports for every file (4 at install).
void set_wfs_kind(int kind);
// The second argument the storage manager's disk query last saw.
uint16_t last_disk_info_arg2();
// The token the asynchronous distributed-storage read hands back (0 at install: done at once).
void set_async_token(int64_t token);
// The checksum the last distributed-storage page flush was given.
uint32_t last_flush_checksum();
// How often an operation was called since install.
int calls(const std::string &op);

// The last storage-manager page transfer (async read or write): the context
// it was given and, when that is a session context with a thread record, the
// record's kind, tasks and page check as they were during the call.
struct AsmIoSeen {
    void *context = nullptr;
    char kind = 0;
    std::vector<void *> tasks;
    os_buf_check_fn check = nullptr;
};
AsmIoSeen last_asm_io();

// The start-up routine handed to os_asm_env_init (fails as "asm:sys_init").
int32_t asm_init(char *eb, int32_t *el, int32_t mode);

std::string asm_root();
std::string wfs_root();

} // namespace fake
