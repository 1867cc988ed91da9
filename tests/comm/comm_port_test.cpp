// Ports: defaults, the operation table by kind and the dispatch.
#include <gtest/gtest.h>

#include "wv/comm.h"

TEST(CommPort, DefaultsOfAFreshPort)
{
    comm_port p;
    comm_port_init(&p);
    EXPECT_EQ(p.mark, COMM_PORT_MARK);
    EXPECT_EQ(p.connect_timeout_ms, 5000u);
    EXPECT_EQ(p.cipher_id, -1);
    EXPECT_EQ(p.digest_id, -1);
    EXPECT_EQ(p.cpr_alg, 255);
    EXPECT_EQ(p.crc_flag, 0);
    EXPECT_EQ(p.log_recv_errors, 1u);
}
