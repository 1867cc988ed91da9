// A wallet writer for the tests, on OpenSSL: it writes what the wallet tool
// writes, and on request the faults the reader must refuse.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

namespace wvtest
{

struct WalletCred {
    std::string alias; // texts in UTF-8; stored in the wallet's code page
    std::string user;
    std::string password;
    int32_t number = 7;
};

struct WalletShape {
    int32_t version = 2;
    int32_t code_page = 1; // 1 UTF-8, 10 GB18030
    uint32_t type = 0x63000006u;
    uint32_t cipher_id = 0x802; // AES-256, CBC
    uint32_t digest_id = 0xA00; // SHA-512
    std::string wallet_password = "Wallet#2026pw";
    std::vector<WalletCred> creds;
    int created_month = 3;
    // Faults.
    int64_t count = -1;            // stored credential count, -1: the real one
    int32_t digest_item_delta = 0; // added to the wallet-digest item length
    int32_t block_extra = 0;       // bytes added to each password block
    bool bad_password_digest = false;
    bool garbage_key = false;    // the RSA key blob is not a key
    size_t trailing = 0;         // bytes after the last item
    size_t cut_plain = 0;        // bytes cut off the end of the plain body
    int64_t plain_len_delta = 0; // added to the stored plain length
    bool bad_plain_crc = false;
    bool rekey = false;                                    // the body enciphered under another key
    std::function<void(std::vector<uint8_t> &)> edit_file; // last of all
};

// The whole file.
std::vector<uint8_t> write_wallet(const WalletShape &shape);
// The PEM text of the writer's RSA key.
std::string wallet_pem();

} // namespace wvtest
