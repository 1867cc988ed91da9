// Damaged guards of a checked block halt the process with their text.
#include <signal.h>
#include <string.h>

#include "os_test_util.h"

namespace
{

using ostest::ChildLog;
using ostest::OsStateGuard;

constexpr char kHaltText[] = "mem2 magic check failed in os_free_with_check, system halt!";

class MemGuardDeath : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        global_os_var.mem_check = 1;
        global_os_var.clear_on_release = 0;
    }
    OsStateGuard guard_;
};

// Damage done to a checked block of 24 bytes at p.
void damage_trailing(uint8_t *p)
{
    p[24] ^= 0x01;
}
void damage_leading(uint8_t *p)
{
    p[-24] ^= 0x80;
}
void damage_length(uint8_t *p)
{
    uint64_t huge = uint64_t{1} << 40;
    memcpy(p - 16, &huge, 8);
}
void damage_length_small(uint8_t *p)
{
    uint64_t len = 16; // the trailing guard is then read inside the block
    memcpy(p - 16, &len, 8);
}

TEST_F(MemGuardDeath, DamagedBlocksHalt)
{
    struct Case {
        const char *what;
        void (*damage)(uint8_t *);
        bool free_it; // os_free, else os_chk_without_free
    } cases[] = {
        {"trailing guard, free", damage_trailing, true},
        {"trailing guard, check", damage_trailing, false},
        {"leading guard, free", damage_leading, true},
        {"leading guard, check", damage_leading, false},
        {"length past the allocation", damage_length, true},
        {"length inside the block", damage_length_small, false},
    };
    for (const Case &c : cases) {
        ChildLog log;
        auto *p = static_cast<uint8_t *>(os_malloc(24));
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p[-8], OS_MEM_TAG_CHECKED);
        EXPECT_EXIT(
            {
                log.enable();
                c.damage(p);
                if (c.free_it)
                    os_free(p);
                else
                    os_chk_without_free(p);
            },
            ::testing::KilledBySignal(SIGFPE), "")
            << c.what;
        EXPECT_TRUE(log.has("FATAL", kHaltText)) << c.what << "\n" << log.text();
        // The parent's block is intact.
        EXPECT_EQ(os_chk_without_free(p), 1);
        os_free(p);
    }
}

TEST_F(MemGuardDeath, IntactAndOtherBlocksPass)
{
    auto *p = static_cast<uint8_t *>(os_malloc(24));
    memset(p, 0xFF, 24);
    EXPECT_EQ(os_chk_without_free(p), 1);
    os_free(p);
    global_os_var.mem_check = 0;
    p = static_cast<uint8_t *>(os_malloc(24));
    memset(p - 8 + 1, 0xFF, 7); // a plain block's header has no guard
    EXPECT_EQ(os_chk_without_free(p), 1);
    os_free(p);
}

} // namespace
