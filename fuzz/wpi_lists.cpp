// Fuzz target of the service-name file's list values that the call interface
// parses itself: SSL_CONFIG into the TLS user list and a keyword text into a
// keyword table. Input: one selector byte, then the value's text.
#include <ctype.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "fuzz_check.h"
#include "wpi/core/wpi_mdl.h"

namespace
{

void ssl(const std::string &text)
{
    wpi_mdl_set_ssl(text.c_str());
    int32_t n = wpi_mdl_get_ssl_count();
    FUZZ_CHECK(n >= 0 && n <= WPI_SSL_MAX, "count %d", n);
}

void keywords(const std::string &text)
{
    wpi_kw_table table;
    memset(&table, 0, sizeof table);
    table.n_buckets = WPI_KW_BUCKETS;
    wpi_mdl_set_key_words_low(&table, text.c_str());
    for (uint32_t b = 0; b < table.n_buckets; ++b) {
        wpi_kw_node *node = table.buckets[b];
        while (node != nullptr) {
            size_t len = strlen(node->word);
            FUZZ_CHECK(len >= 1 && len <= WPI_KW_MAX_LEN, "word of %zu bytes", len);
            // Blanks, tabs, carriage returns and line feeds are trimmed (other
            // control bytes belong to the word).
            FUZZ_CHECK(strchr(" \t\r\n", node->word[0]) == nullptr &&
                           strchr(" \t\r\n", node->word[len - 1]) == nullptr,
                       "%s", "word not trimmed");
            for (size_t i = 0; i < len; ++i) {
                FUZZ_CHECK(!islower(static_cast<unsigned char>(node->word[i])), "%s",
                           "word not upper-cased");
                FUZZ_CHECK(node->word[i] != ',', "%s", "comma inside a word");
            }
            FUZZ_CHECK(wpi_key_word_find(&table, node->word, static_cast<int32_t>(len)) == 1, "%s",
                       "word not found again");
            node = node->next;
        }
    }
    for (uint32_t b = 0; b < table.n_buckets; ++b) {
        wpi_kw_node *node = table.buckets[b];
        while (node != nullptr) {
            wpi_kw_node *next = node->next;
            di_free(&wpi_mem_mgmt, node);
            node = next;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    // The file's reader hands over terminated texts: the value ends at the
    // first zero byte.
    std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
    text = text.c_str();
    if ((data[0] & 1) == 0) {
        ssl(text);
    } else {
        keywords(text);
    }
    return 0;
}
