// Names of the codes stored on voting disks, for logs and tools.
#include <string.h>

#include "wv/vtdsk.h"

namespace
{

// One entry pairing a stored command code with its log text. Entries are found by a linear scan,
// so the codes need not be contiguous.
struct Name {
    int16_t code;
    const char *text;
};

// Codes 18 and 36 are named by the version-3 table only.
const Name kCommands[] = {
    {0, "NONE"},
    {1, "EP START"},
    {2, "EP EXIT"},
    {3, "CRASH RECV"},
    {4, "ERROR EP ADD"},
    {5, "EP RECV"},
    {6, "EP OPEN"},
    {7, "SYS HALT"},
    {8, "SUSPEND EP WORKER THREAD"},
    {9, "RESUME EP WORKER THREAD"},
    {10, "START NOTIFY"},
    {11, "EP REAL OPEN"},
    {12, "CMD CLEAR"},
    {13, "EP START2"},
    {14, "CONFIG VIP"},
    {15, "EXTEND_NODE"},
    {16, "WCR_LOAD"},
    {17, "ADJUST MASTER EP"},
    {20, "EP_CRASH"},
    {21, "EP_CRASH_STEP2"},
    {33, "LINK_CHECK"},
    {34, "MOD_WCRV"},
    {35, "AUTO_RECOVER"},
    {37, "CRASH_ROLLBACK"},
    {38, "CRASH_WAKEUP"},
    {39, "ONE_NODE_AUTO_RESTART"},
    {40, "TRANSFER_MODE"},
    {41, "RELOCATE_NODE"},
    {42, "SET MASTER CSS"},
};

// The two codes named only by version 3 are tested before the shared table. With v3 false, 18 and
// 36 match no entry and give "UNKNOW CMD", as any unlisted code such as 19 or 22 does in both
// versions.
const char *command_name(int16_t code, bool v3)
{
    if (v3 && code == 18)
        return "PRE SUSPEND";
    if (v3 && code == 36)
        return "SELF_LINK_CHECK";
    for (const Name &n : kCommands)
        if (n.code == code)
            return n.text;
    return "UNKNOW CMD";
}

// Copies text together with its terminating NUL, so buffer must hold strlen(text)+1 bytes; the
// longest command name, "SUSPEND EP WORKER THREAD", needs 25. A null buffer copies nothing and
// comes back as null.
char *put(const char *text, char *buffer)
{
    if (buffer != nullptr)
        memcpy(buffer, text, strlen(text) + 1);
    return buffer;
}

// Only the low byte of status counts, and values 1 to 7 index names at low-1. For example 0x105
// reads as 5, giving "SUSPEND", while 0 and 8 to 255 give "INVALID EP STATUS".
const char *ep_status(uint32_t status)
{
    static const char *const names[] = {"STARTUP", "AFTER_REDO", "MOUNT",     "OPEN",
                                        "SUSPEND", "SHUTDOWN",   "CRASH_RECV"};
    uint8_t low = static_cast<uint8_t>(status);
    return low >= 1 && low <= 7 ? names[low - 1] : "INVALID EP STATUS";
}

const char *vote_status(uint32_t status)
{
    // Also uses only the low byte, so 0x1A9 reads as 169, "WORKING". The codes 162 to 168 have no
    // name and give "UNKNOWN".
    switch (static_cast<uint8_t>(status)) {
    case 160:
        return "STARTUP";
    case 161:
        return "STARTUP2";
    case 169:
        return "WORKING";
    case 170:
        return "TO_SHUTDOWN";
    case 171:
        return "SHUTDOWN";
    case 172:
        return "SYSHALT";
    case 173:
        return "STOP";
    case 174:
        return "ADD_WCRV";
    case 175:
        return "DEL_WCRV";
    case 176:
        return "READ_ERR";
    case 177:
        return "WRITE_ERR";
    default:
        return "UNKNOWN";
    }
}

} // namespace

char *vtd_cmd_str_get(int16_t code, char *buffer)
{
    // Uses the shared table alone, so the version-3 codes 18 and 36 come back as unknown here.
    return put(command_name(code, false), buffer);
}

char *vtd3_cmd_str_get(int16_t code, char *buffer)
{
    return put(command_name(code, true), buffer);
}

const char *vtd_ep_status_to_str(uint32_t status)
{
    return ep_status(status);
}

// Both disk versions share one set of endpoint status names, as they do for vote statuses below.
const char *vtd3_ep_status_to_str(uint32_t status)
{
    return ep_status(status);
}

const char *vtd_status_str_get(uint32_t status)
{
    return vote_status(status);
}

const char *vtd3_status_str_get(uint32_t status)
{
    return vote_status(status);
}

const char *vtd_type_str_get(int16_t type)
{
    // Only type codes 2, 3 and 4 have names; any other code, including 0 and 1, gives "UNKNOWN".
    return type == 2 ? "CSS" : type == 3 ? "ASM" : type == 4 ? "DB" : "UNKNOWN";
}

const char *vtd3_wcrv_status_to_str(uint8_t state)
{
    return state == 1 ? "OK" : state == 2 ? "UNUSED" : state == 3 ? "FAILED" : "UNKNOWN";
}

const char *vtd3_mwcrv_type_str_get(uint32_t type)
{
    uint8_t low = static_cast<uint8_t>(type);
    // Only the low byte decides, so 0x100 reads as 0, "ADD_WCRV".
    return low == 0 ? "ADD_WCRV" : low == 1 ? "DEL_WCRV" : "UNKNOWN";
}
