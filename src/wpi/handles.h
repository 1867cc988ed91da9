// What spans every kind of handle: the connection's children and the
// transaction end.
#pragma once

#include <stdint.h>

#include "wv/wpi.h"

struct wpi_con;

int16_t wpi_end_tran_inner(int16_t kind, dhandle handle, int16_t type);

void wpi_con_init_children(wpi_con *con);
// Whether any child list of the connection holds a handle; read without the
// connection's mutex, so only where no other thread can reach it.
bool wpi_con_has_children(const wpi_con *con);
// Logout (free_stmts 0): statements keep their records, unusable; the pool,
// descriptors, LOB locators and BFILEs are freed. Release (1): everything.
void wpi_con_free_children(wpi_con *con, int32_t free_stmts);
