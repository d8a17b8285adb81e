// Keys and derivations for the key-exchange tests.
#ifndef TAMZEL_TESTS_KEX_UTIL_H
#define TAMZEL_TESTS_KEX_UTIL_H

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/hex.h"
#include "varnel/bn.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/param_build.h"
#include "varnel/params.h"
#include "varnel/pkey_ops.h"

namespace kex_test {

using tamzel_test::Bytes;
using tamzel_test::hex;

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_release(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
struct CtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_release(c); }
};
using Ctx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;
struct BnFree {
    void operator()(BIGNUM* b) const { BN_destroy(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

inline Bn bn(const std::string& h) {
    Bytes b = hex(h);
    return Bn(BN_from_bytes_be(b.data(), static_cast<int>(b.size()), nullptr));
}

// One named value of a key: big number (from hex), UTF-8 or octets.
struct Part {
    enum Kind { kBn, kUtf8, kOctets } kind;
    const char* name;
    std::string value;  // hex for kBn and kOctets
};

// A provider key of `type` from its parts; NULL when the import refuses.
inline Pkey key_from(const char* type, const std::vector<Part>& parts, int selection = 0x87) {
    VARL_PARAM_BLD* bld = VARL_PARAM_BLD_create();
    std::vector<Bn> nums;
    std::vector<Bytes> octs;
    octs.reserve(parts.size());
    for (const Part& p : parts) {
        if (p.kind == Part::kBn) {
            nums.push_back(bn(p.value));
            VARL_PARAM_BLD_push_bignum(bld, p.name, nums.back().get());
        } else if (p.kind == Part::kUtf8) {
            VARL_PARAM_BLD_push_utf8_string(bld, p.name, p.value.c_str(), 0);
        } else {
            octs.push_back(hex(p.value));
            VARL_PARAM_BLD_push_octet_string(bld, p.name, octs.back().data(), octs.back().size());
        }
    }
    VARL_PARAM* params = VARL_PARAM_BLD_to_param(bld);
    Ctx c(EVP_PKEY_CTX_create_for_name(nullptr, type, nullptr));
    EVP_PKEY* k = nullptr;
    if (c == nullptr || EVP_PKEY_fromdata_start(c.get()) != 1 ||
        EVP_PKEY_fromdata(c.get(), &k, selection, params) != 1)
        k = nullptr;
    VARL_PARAM_destroy(params);
    VARL_PARAM_BLD_destroy(bld);
    return Pkey(k);
}

// Derivation of own with peer; `rc` gets the first failing step's result.
struct Derived {
    int rc = 0;  // 1 when every step passed
    Bytes secret;
};

inline Derived derive(EVP_PKEY* own, EVP_PKEY* peer, const VARL_PARAM* params = nullptr, bool validate = true,
                      size_t room = 0) {
    Derived d;
    Ctx c(EVP_PKEY_CTX_create_for_key(nullptr, own, nullptr));
    if ((d.rc = EVP_PKEY_derive_init_ex(c.get(), params)) != 1) return d;
    if ((d.rc = EVP_PKEY_derive_set_peer_ex(c.get(), peer, validate ? 1 : 0)) != 1) return d;
    size_t len = 0;
    if ((d.rc = EVP_PKEY_derive(c.get(), nullptr, &len)) != 1) return d;
    if (room != 0) len = room;
    d.secret.resize(len);
    d.rc = EVP_PKEY_derive(c.get(), d.secret.data(), &len);
    d.secret.resize(d.rc == 1 ? len : 0);
    return d;
}

// The reason of the newest error record, and the queue emptied.
// As (library, reason) of the newest error record; the queue is emptied.
inline std::pair<int, int> newest_error() {
    const uint32_t e = ERR_peek_newest_code();
    ERR_empty_queue();
    return {ERR_LIBRARY_ID(e), ERR_REASON_ID(e)};
}

}  // namespace kex_test

#endif
