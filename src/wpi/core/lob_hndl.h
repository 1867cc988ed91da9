// The LOB-locator and BFILE handles as records: what allocation, release and
// logout need of them. Their calls come with the LOB code.
#pragma once

#include <stdint.h>

#include "wpi/core/desc.h"
#include "wpi/core/diag.h"
#include "wpi/core/wpi_pub.h"

struct wpi_con;

struct wpi_lob {
    uint64_t tag;
    uint8_t bound;
    wpi_con *con;
    dtype_info dtype;
    int64_t resume;
    uint8_t len_known;
    int32_t svr_sel; // -1 none, 0 the primary, 1 the other server of a pair
    wpi_lob_info info;
    wpi_diag diag;
    wpi_lob *prev;
    wpi_lob *next;
};

#define WPI_BFILE_DIR_SIZE 129
#define WPI_BFILE_NAME_SIZE 257

struct wpi_bfile {
    uint64_t tag;
    wpi_diag diag;
    wpi_con *con;
    int32_t svr_sel;
    char dir[WPI_BFILE_DIR_SIZE];
    char name[WPI_BFILE_NAME_SIZE];
    uint32_t id;
    wpi_bfile *prev;
    wpi_bfile *next;
};

void wpi_init_lob(wpi_con *con, wpi_lob *lob);
void wpi_free_lob_locator_low(wpi_lob *lob);
void wpi_init_bfile(wpi_con *con, wpi_bfile *bfile);
void wpi_free_bfile_low(wpi_bfile *bfile);
