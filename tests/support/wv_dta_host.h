// The data layer's host, as tests play it: the fixture saves the callback
// table and the settings record before each test and puts them back after,
// so that a test may install callbacks or change settings freely. Header
// only, so that test programs that never use it need not link the data
// layer.
#pragma once

#include <gtest/gtest.h>

#include "wv/dta_var.h"

namespace wvtest
{

class DtaHostTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        hook_ = global_dta_hook;
        var_ = global_dta_var;
    }
    void TearDown() override
    {
        global_dta_hook = hook_;
        global_dta_var = var_;
    }

  private:
    dta_hook hook_{};
    dta_var var_{};
};

} // namespace wvtest
