// Owning wrappers and small helpers for the CMS tests, on top of the
// RFC 4134 files and certificate makers of pkcs7_fixtures.h.
#ifndef TAMZEL_TESTS_SUPPORT_CMS_FIXTURES_H
#define TAMZEL_TESTS_SUPPORT_CMS_FIXTURES_H

#include <cstring>

#include "internal/cms.h"
#include "support/pkcs7_fixtures.h"
#include "support/shared_fixture.h"
#include "varnel/asn1t.h"
#include "varnel/cms.h"
#include "varnel/provider.h"

namespace cms_test {

using namespace pkcs7_test;

struct CmsFree {
    void operator()(CMS_ContentInfo* c) const { CMS_ContentInfo_release(c); }
};
using Cms = std::unique_ptr<CMS_ContentInfo, CmsFree>;

inline Cms cms_from_der(const Bytes& der) {
    const unsigned char* p = der.data();
    Cms c(CMS_ContentInfo_decode(nullptr, &p, static_cast<long>(der.size())));
    if (c != nullptr) {
        EXPECT_EQ(p, der.data() + der.size());
    }
    return c;
}

inline Bytes der_of(const CMS_ContentInfo* cms) {
    unsigned char* out = nullptr;
    const int n = CMS_ContentInfo_encode(cms, &out);
    Bytes b = n > 0 ? Bytes(out, out + n) : Bytes();
    CRYPTO_mem_release(out, __FILE__, __LINE__);
    return b;
}

inline CMS_SignerInfo* signer_at(CMS_ContentInfo* cms, int i) {
    return static_cast<CMS_SignerInfo*>(VARNEL_sk_value(CMS_signer_infos_of(cms), i));
}
inline int signer_count(CMS_ContentInfo* cms) {
    VARNEL_PTR_STACK* sk = CMS_signer_infos_of(cms);
    return sk != nullptr ? VARNEL_sk_count(sk) : 0;
}

// A copy in memory of the library's, for what the library takes over.
inline unsigned char* lib_copy(const void* b, size_t n) {
    auto* p = static_cast<unsigned char*>(CRYPTO_mem_alloc(n > 0 ? n : 1, __FILE__, __LINE__));
    std::memcpy(p, b, n);
    return p;
}
inline unsigned char* lib_copy(const Bytes& b) { return lib_copy(b.data(), b.size()); }
// With its terminating zero, for the lengths given as -1.
inline unsigned char* lib_string(const std::string& s) { return lib_copy(s.c_str(), s.size() + 1); }

// A library context with the default and legacy providers (RC2, DES),
// released after every key used in it.
struct LegacyContext {
    VARL_LIBRARY_CONTEXT* libctx = VARL_LIBRARY_CONTEXT_create();
    VARL_PROVIDER* def = VARL_PROVIDER_open(libctx, "default");
    VARL_PROVIDER* legacy = VARL_PROVIDER_open(libctx, "legacy");
    LegacyContext() = default;
    LegacyContext(const LegacyContext&) = delete;
    LegacyContext& operator=(const LegacyContext&) = delete;
    ~LegacyContext() {
        VARL_PROVIDER_close(legacy);
        VARL_PROVIDER_close(def);
        VARL_LIBRARY_CONTEXT_destroy(libctx);
    }
};

inline CMS_RecipientInfo* recipient_at(CMS_ContentInfo* cms, int i) {
    return static_cast<CMS_RecipientInfo*>(VARNEL_sk_value(CMS_get0_recipient_list(cms), i));
}
inline int recipient_count(CMS_ContentInfo* cms) { return VARNEL_sk_count(CMS_get0_recipient_list(cms)); }

// Everything a chain gives until its end.
inline std::string drain(BIO* chain) {
    std::string out;
    char buf[4096];
    for (;;) {
        const int n = BIO_read_bytes(chain, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

// Writes the content through the object's processing chain and finishes it.
inline bool finish_with(CMS_ContentInfo* cms, const std::string& content) {
    BIO* chain = CMS_dataInit(cms, nullptr);
    if (chain == nullptr) return false;
    const bool ok = (content.empty() || BIO_write_bytes(chain, content.data(), static_cast<int>(content.size())) ==
                                            static_cast<int>(content.size())) &&
                    BIO_ctrl(chain, BIO_CTRL_FLUSH, 0, nullptr) > 0 && CMS_dataFinal(cms, chain) == 1;
    BIO_release_chain(chain);
    return ok;
}

// The verdicts of every signer of a signed message over its content
// (embedded, or the detached bytes given): the signed attributes' signature
// and the content digest, each 1 when good. Signer certificates come from
// the message and then from extra.
struct Verdicts {
    std::vector<int> attrs;    // CMS_SignerInfo_verify, or 1 without signed attributes
    std::vector<int> content;  // CMS_SignerInfo_verify_content
    std::string read;          // the content read through the chain
};
inline Verdicts verify_signers(CMS_ContentInfo* cms, const Bytes* detached, VARNEL_PTR_STACK* extra) {
    Verdicts v;
    CMS_signers_certs_resolve(cms, extra, 0);
    Bio cont;
    if (detached != nullptr) cont = mem_bio(*detached);
    BIO* chain = CMS_dataInit(cms, cont.get());
    EXPECT_NE(chain, nullptr);
    if (chain == nullptr) return v;
    v.read = drain(chain);
    for (int i = 0; i < signer_count(cms); i++) {
        CMS_SignerInfo* si = signer_at(cms, i);
        v.attrs.push_back(CMS_signed_attr_count(si) >= 0 ? CMS_SignerInfo_verify(si) : 1);
        v.content.push_back(CMS_SignerInfo_verify_content(si, chain));
    }
    // The caller's content BIO stays the caller's.
    if (cont != nullptr && chain != cont.get()) BIO_unlink(cont.get());
    if (chain != cont.get()) BIO_release_chain(chain);
    return v;
}

// One GeneralNames holding an e-mail address.
inline GENERAL_NAMES* names_of(const char* email) {
    GENERAL_NAMES* names = GENERAL_NAMES_create();
    GENERAL_NAME* gn = GENERAL_NAME_create();
    gn->type = GEN_EMAIL;
    gn->d.rfc822Name = ASN1_STRING_type_new(V_ASN1_IA5STRING);
    ASN1_STRING_set(gn->d.rfc822Name, email, -1);
    VARNEL_sk_append(names, gn);
    return names;
}

// The receipts go to one address.
inline VARNEL_PTR_STACK* receipts_to(const char* email) {
    VARNEL_PTR_STACK* to = VARNEL_sk_create_empty();
    VARNEL_sk_append(to, names_of(email));
    return to;
}

// A signer under a root (and a store trusting the root), two RSA
// recipients and a P-256 recipient under the same root, made once for the
// tests of the one-call operations and of S/MIME.
struct OneCallParties {
    Chain signer = make_chain(p256_key(), "One-call Signer", 40);
    Store store = store_of({signer.root.get()});
    Key rsa_key = tamzel_test::rsa_key(2048);
    Cert rsa = make_cert(rsa_key.get(), "One-call RSA Recipient", 41, Role::signer, signer.root.get(),
                         signer.root_key.get());
    Key other_key = tamzel_test::rsa_key(2048);
    Cert other = make_cert(other_key.get(), "One-call Other Recipient", 42, Role::signer, signer.root.get(),
                           signer.root_key.get());
    Key ec_key = p256_key();
    Cert ec = make_cert(ec_key.get(), "One-call ECDH Recipient", 43, Role::signer, signer.root.get(),
                        signer.root_key.get());
};
inline OneCallParties& one_call_parties() { return tamzel_test::shared_fixture<OneCallParties>(); }

}  // namespace cms_test

#endif
