// The handle header, the way from a handle to its diagnostic area, the
// error record of each kind and the connection forms of the text routines.
#include <string.h>

#include "wpi/core/desc.h"
#include "wpi/core/diag.h"
#include "wpi/core/lob_hndl.h"
#include "wpi/core/obj.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_msg.h"
#include "wpi/core/wpi_pub.h"
#include "wpi/core/wpi_stmt.h"

namespace
{

// The tag of each kind 1 to 8: the first 8 bytes of every handle.
constexpr uint64_t kTags[9] = {
    0,
    0x6ec730a9589cf1daULL, // 1 environment
    0x3165c89acb408217ULL, // 2 connection
    0xcf88291d720a4403ULL, // 3 statement
    0x812ca6d8b12963b6ULL, // 4 descriptor
    0x7dcf59201ba85c72ULL, // 5 LOB locator
    0x4c149d3f4a513ef2ULL, // 6 object
    0x3b5f27683c902341ULL, // 7 object descriptor
    0x4cff3a792388eca2ULL, // 8 BFILE
};

bool kind_known(int32_t kind)
{
    return kind >= 1 && kind <= 8;
}

} // namespace

void hhead_set_magic(void *handle, int32_t kind)
{
    if (kind_known(kind)) {
        memcpy(handle, &kTags[kind], sizeof(uint64_t));
    }
}

uint8_t hhead_magic_valid(const void *handle, int32_t kind)
{
    if (!kind_known(kind)) {
        return 0;
    }
    uint64_t tag;
    memcpy(&tag, handle, sizeof tag);
    return tag == kTags[kind] ? 1 : 0;
}

void hhead_bzero(void *handle)
{
    memset(handle, 0, sizeof(uint64_t));
}

wpi_diag *wpi_handle_diag(int16_t kind, void *handle, wpi_diag_owner_facts *facts)
{
    if (facts != nullptr) {
        memset(facts, 0, sizeof *facts);
    }
    if (handle == nullptr || !kind_known(kind) || hhead_magic_valid(handle, kind) == 0) {
        return nullptr;
    }
    switch (kind) {
    // Each handle kind adds its case here with its record: the address of the
    // record's area, and for statements (rows affected) and connections
    // (language, code page, server, mode and state) the facts.
    case WSQL_HANDLE_ENV:
        return &static_cast<wpi_env *>(handle)->diag;
    case WSQL_HANDLE_DBC: {
        wpi_con *con = static_cast<wpi_con *>(handle);
        if (facts != nullptr) {
            facts->filled = 1;
            facts->language = con->language;
            facts->local_code = con->local_code;
            facts->host = con->svr != nullptr ? con->svr->key.server : "";
            facts->port = con->svr != nullptr ? con->svr->key.port : 0;
            facts->unix_socket = con->unix_socket;
            facts->svr_mode = con->svr_mode;
            facts->svr_state = con->svr_state;
        }
        return &con->diag;
    }
    case WSQL_HANDLE_STMT: {
        auto *stmt = static_cast<wpi_stmt *>(handle);
        if (facts != nullptr) {
            facts->filled = 1;
            facts->rows_affected = stmt->diag.row_count;
        }
        return &stmt->diag;
    }
    case WSQL_HANDLE_DESC:
        return &static_cast<wpi_desc *>(handle)->diag;
    case WSQL_HANDLE_LOB_LOCATOR:
        return &static_cast<wpi_lob *>(handle)->diag;
    case WPI_HANDLE_BFILE:
        return &static_cast<wpi_bfile *>(handle)->diag;
    case WPI_HANDLE_OBJ:
        return &static_cast<wpi_obj *>(handle)->diag;
    case WPI_HANDLE_OBJDESC:
        return &static_cast<wpi_objdesc *>(handle)->diag;
    default:
        return nullptr;
    }
}

void wpi_env_add_err(wpi_env *env, int32_t code)
{
    wpi_diag_add_rec(&env->diag, code, -1, -1, nullptr, env->language, env->local_code);
}

void wpi_con_add_err(wpi_con *con, int32_t code)
{
    wpi_diag_add_rec(&con->diag, code, -1, -1, nullptr, con->language, con->local_code);
}

void wpi_stmt_add_err(wpi_stmt *stmt, int32_t code, const char *text, int32_t column, int64_t row)
{
    wpi_diag_add_rec(&stmt->diag, code, column, row, text, stmt->con->language,
                     stmt->con->local_code);
}

void wpi_desc_add_err(wpi_desc *desc, int32_t code)
{
    const wpi_con *con = wpi_desc_con(desc);
    wpi_diag_add_rec(&desc->diag, code, -1, -1, nullptr, con->language, con->local_code);
}

int32_t wpi_error_msg_build(const wpi_con *con, const char *simplified, const char *traditional,
                            const char *english, char *output, int64_t output_size)
{
    return wpi_error_msg_build_ex(con->language, con->local_code, simplified, traditional, english,
                                  output, output_size);
}

void wpi_lower_case(const wpi_con *con, char *text)
{
    wpi_lower_case_cp(con->local_code, text);
}
