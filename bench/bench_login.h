// A connection of the benchmarks' account, logged in for an object's life.
#pragma once

#include <string>

#include "wv/wpi.h"

namespace wvbench
{

struct Login {
    dhenv env = nullptr;
    dhcon con = nullptr;
    bool ok = false;
    explicit Login(const std::string &addr, const char *user = "SYSDBA",
                   const char *password = "Bench12345")
    {
        wpi_alloc_env(&env);
        wpi_alloc_con(env, &con);
        ok = wpi_login(con, addr.c_str(), user, password) == WSQL_SUCCESS;
    }
    ~Login()
    {
        wpi_logout(con);
        wpi_free_con(con);
        wpi_free_env(env);
    }
    Login(const Login &) = delete;
    Login &operator=(const Login &) = delete;
};

} // namespace wvbench
