// The data layer reads its parameters through the store once the store is
// set up.
#include <gtest/gtest.h>

#include "ini_fixture.h"
#include "npar/dl_para.h"

namespace seam_test
{
namespace
{

class DataLayerSeam : public IniStore
{
};

TEST_F(DataLayerSeam, ValuesSetInTheStoreAreSeenByTheDataLayer)
{
    // Each of the seam's names, set to a value of its own, comes back under
    // that name: a wrong row index would read another parameter's value.
    const struct {
        int32_t seam;
        uint32_t row;
        uint32_t value;
    } rows[] = {
        {wv::dl::PARA_COMPATIBLE_MODE, WVINI_IDX_COMPATIBLE_MODE, 7},
        {wv::dl::PARA_ORA_DATE_FMT, WVINI_IDX_ORA_DATE_FMT, 1},
        {wv::dl::PARA_MY_STRICT_TABLES, WVINI_IDX_MY_STRICT_TABLES, 2},
        {wv::dl::PARA_NUMBER_MODE, WVINI_IDX_NUMBER_MODE, 1},
        {wv::dl::PARA_CHAR_FIX_STORAGE, WVINI_IDX_CHAR_FIX_STORAGE, 1},
        {wv::dl::PARA_WPC_MODE, WVINI_IDX_WPC_MODE, 3},
        {wv::dl::PARA_CHAR_CHECK_INTEGRATED, WVINI_IDX_CHAR_CHECK_INTEGRATED, 1},
    };
    for (const auto &r : rows) {
        set(r.row, r.value);
    }
    for (const auto &r : rows) {
        EXPECT_EQ(wv::dl::para_get(nullptr, r.seam), int32_t(r.value)) << ini_get_para_name(r.row);
    }
    // The data layer's derived answers follow the store.
    EXPECT_EQ(wv::dl::ini_mbstr_get_incmp_flag(nullptr), 2);
    EXPECT_EQ(wv::dl::ini_get_wpc_mode(), 3);
    EXPECT_TRUE(wv::dl::is_wpc_sys());
    set(WVINI_IDX_COMPATIBLE_MODE, 2);
    EXPECT_TRUE(wv::dl::ini_enable_oracle_date_fmt());
    set(WVINI_IDX_CHAR_CHECK_INTEGRATED, 0);
    EXPECT_EQ(wv::dl::ini_mbstr_get_incmp_flag(nullptr), 0);
}

TEST_F(DataLayerSeam, IndexesOutsideTheTableReadZero)
{
    EXPECT_EQ(wv::dl::para_get(nullptr, -1), 0);
    EXPECT_EQ(wv::dl::para_get(nullptr, 1058), 0);
}

} // namespace
} // namespace seam_test
