// Reading the service-name file from memory: the same record as reading it
// from disk, from a buffer of exactly its bytes with no terminator after them.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>

#include "svc_conf_util.h"
#include "wpi/conf/conf_internal.h"
#include "wv/wv_svc_conf.h"

namespace
{

using namespace std::string_literals;
using svcconf::Conf;
using svcconf::dump;

// Every construct that walks the bytes: comments, CR LF and lone CR line
// ends, sections, nested parentheses, lists split at commas, zero bytes.
const std::string kServicesFile = "; services\r\n"
                                  "LANGUAGE = (en)\r"
                                  "KEYWORDS=(select, from)\n"
                                  "ADDRESS_REMAP=(a:1 , b:2)\n"
                                  "USER_REMAP=(u,)\n"
                                  "RECONNECTERRORS=(-1,x,-2,,-1)\n"
                                  "SSL_CONFIG=((a)(b(c)))\n"
                                  "prod=(10.0.0.1:5236,10.0.0.2:5236)\n"
                                  "odd=(h\0x)\n"
                                  "[prod] ; its own section\n"
                                  "LOGIN_MODE=(1)\n"
                                  "[odd\0]\n"
                                  "RW_SEPARATE=(1)\n"
                                  "[prod]\n"
                                  "SWITCH_TIME=(3"s;

// Reads the first len bytes of text from a heap copy of exactly that size.
void read_buffer(Conf &conf, const std::string &text, size_t len, uint32_t options)
{
    std::unique_ptr<char[]> copy(new char[len > 0 ? len : 1]);
    memcpy(copy.get(), text.data(), len);
    conf_destroy_global_conf(&conf.c);
    wv::conf::conf_read_buffer(options, &conf.c, copy.get(), static_cast<uint32_t>(len));
}

TEST(SvcConfBuffer, EveryCutReadsAsTheSameFile)
{
    ASSERT_EQ(kServicesFile.back(), '3');
    for (uint32_t options : {CONF_OPT_NONE, CONF_OPT_WPI | CONF_OPT_TOOL}) {
        for (size_t len = 1; len <= kServicesFile.size(); len++) {
            const std::string cut = kServicesFile.substr(0, len);
            Conf from_file, from_memory;
            ASSERT_EQ(svcconf::read_text(from_file, cut, options), 1);
            read_buffer(from_memory, kServicesFile, len, options);
            ASSERT_EQ(dump(from_memory.c), dump(from_file.c)) << len;
        }
    }
    // The whole text, as a check that the fixture says what it is meant to.
    Conf conf;
    read_buffer(conf, kServicesFile, kServicesFile.size(), CONF_OPT_WPI);
    EXPECT_EQ(conf->svc.language, 1);
    EXPECT_STREQ(conf->ssl_config, "(a)(b(c))");
    EXPECT_EQ(conf->address_remap.count, 1u);
    EXPECT_EQ(conf->user_remap.count, 0u);
    ASSERT_EQ(conf->svc.reconnect_error_count, 2u);
    EXPECT_EQ(conf->svc.reconnect_errors[1], -2);
    ASSERT_NE(conf.svc("prod"), nullptr);
    // The second section, cut before its value ends, sets nothing: the first
    // one's values are gone all the same.
    EXPECT_EQ(conf.svc("prod")->conf, nullptr);
    EXPECT_EQ(conf.svc("odd"), nullptr);
}

TEST(SvcConfBuffer, NothingToRead)
{
    Conf conf;
    read_buffer(conf, "", 0, CONF_OPT_WPI);
    Conf fresh;
    EXPECT_EQ(dump(conf.c), dump(fresh.c));
}

} // namespace
