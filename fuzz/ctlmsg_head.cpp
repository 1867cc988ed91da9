// Fuzz target of the control-message header and envelope: the unenvelope of
// any received bytes, the header and length readers, the reply's error text,
// and an envelope of the bytes as a body, which must come back unchanged.
#include "ctlmsg_fuzz.h"
#include "wv/ctl_msg.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 70000)
        return 0;
    FuzzMsg m(data, size);
    uint16_t cmd, toff;
    int32_t sv, env;
    char name[NMSG_NAME_SLOT];
    int32_t r = nmsg_udp_get_msg_header(m.p(), m.len, &cmd, &sv, name, &env, &toff);
    FUZZ_CHECK(r == 0 || r == -6006, "header %d", r);
    if (r == 0)
        FUZZ_CHECK(terminated(name, sizeof name), "name without terminator");
    r = nmsg_udp_get_len(m.p(), m.len);
    FUZZ_CHECK(r >= 0 || r == -6006, "length %d", r);
    char text[NMSG_ERR_TEXT_SLOT];
    r = nmsg_resp_get_err_msg(m.p(), m.len, text);
    FUZZ_CHECK((r == 0 || r == -6006) && terminated(text, sizeof text), "error text %d", r);
    FUZZ_CHECK(nmsg_udp_get_cmd_str(static_cast<int32_t>(size) - 5) != nullptr, "no name");

    FuzzMsg u(data, size);
    r = nmsg_udp_unenvelope(u.buf.get(), u.len);
    FUZZ_CHECK(r == 0 || r == -1, "unenvelope %d", r);

    // The bytes as header and body of a message of our own: the envelope and
    // unenvelope are each other's inverse.
    if (size >= NMSG_UDP_HDR_LEN && size <= 0xFFFF) {
        const uint32_t s1 = size > 100 ? 7 : 0;
        std::vector<uint8_t> msg(size + 6 + 64 + 2 * s1, 0);
        memcpy(msg.data(), data, size);
        const int32_t total =
            nmsg_udp_envelope(msg.data(), static_cast<uint32_t>(size), 3, s1 ? data : nullptr,
                              s1 ? data + 1 : nullptr, s1, s1, size > 200 ? data + 64 : nullptr);
        FUZZ_CHECK(total > 0 && static_cast<size_t>(total) <= msg.size(), "envelope %d", total);
        std::vector<uint8_t> clear = msg;
        FUZZ_CHECK(nmsg_udp_unenvelope(msg.data(), static_cast<uint32_t>(total)) == 0,
                   "own envelope refused");
        FUZZ_CHECK(memcmp(msg.data() + 5, data + 5, 22) == 0 &&
                       memcmp(msg.data() + 37, data + 37, size - 37) == 0,
                   "body changed");
        (void)clear;
    }
    return 0;
}
