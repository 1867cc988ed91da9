// Every codec over the shared table: fill then get gives back the values;
// the message cut at every length, or with a count or length raised, is
// refused with -6006 and nothing is read past the bytes given (the table
// runs under the address sanitizer in the sanitizer tree).
#include <gtest/gtest.h>
#include <string.h>

#include "ctl_msg_cases.h"
#include "ctl_msg_test_util.h"

using ctltest::all_cases;
using ctltest::Case;
using ctltest::Exact;

namespace
{

TEST(CtlMsgTable, FillThenGetRoundTrips)
{
    for (const Case &c : all_cases()) {
        SCOPED_TRACE(c.name);
        Exact m(c.bytes.data(), c.bytes.size());
        c.check(m.data, static_cast<uint32_t>(m.len));
        EXPECT_GE(c.get(m.data, static_cast<uint32_t>(m.len)), 0);
    }
}

TEST(CtlMsgTable, EveryCutIsRefused)
{
    for (const Case &c : all_cases()) {
        const size_t need = c.need != 0 ? c.need : c.bytes.size();
        for (size_t len = 0; len < need; len++) {
            Exact m(c.bytes.data(), len);
            EXPECT_EQ(c.get(m.data, static_cast<uint32_t>(len)), -6006)
                << c.name << " cut at " << len;
        }
    }
}

TEST(CtlMsgTable, RaisedCountsAreRefused)
{
    for (const Case &c : all_cases()) {
        for (const ctltest::Field &f : c.counts) {
            // The largest values, and the smallest negative ones of signed fields.
            std::vector<uint32_t> raised;
            if (f.width == 1)
                raised = {0xFFu, 0x80u};
            else if (f.width == 2)
                raised = {0x7FFFu, 0xFFFFu, 0x8000u};
            else
                raised = {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
            for (uint32_t v : raised) {
                std::vector<uint8_t> b = c.bytes;
                memcpy(b.data() + f.off, &v, static_cast<size_t>(f.width));
                Exact m(b.data(), b.size());
                EXPECT_EQ(c.get(m.data, static_cast<uint32_t>(m.len)), -6006)
                    << c.name << " field at " << f.off << " = " << v;
            }
        }
    }
}

} // namespace
