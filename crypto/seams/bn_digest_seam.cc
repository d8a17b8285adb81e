// Stand-in for digest fetching: "SHA512" is the only digest the big-number
// code asks for, and its users hash with the SHA-512 core directly.
#include <cstring>

#include "crypto/bn/bn_seams.h"

struct evp_md_st {
    int digest_length;
};

namespace {

const evp_md_st kSha512 = {64};

}  // namespace

extern "C" {

EVP_MD* EVP_MD_obtain(VARL_LIBRARY_CONTEXT*, const char* algorithm, const char*) {
    if (!algorithm || std::strcmp(algorithm, "SHA512") != 0) return nullptr;
    return const_cast<EVP_MD*>(&kSha512);
}

void EVP_MD_release(EVP_MD*) {}

}  // extern "C"
