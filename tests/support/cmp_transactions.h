// A server of this library for the CMP tests: callbacks that follow a
// scenario (the status to give, the certificate to hand out, how often to
// answer "waiting") and count what they saw, and a client context that
// reaches it through the transfer callback, both MAC-protected with the
// fixtures' secret.
#ifndef TAMZEL_TESTS_SUPPORT_CMP_TRANSACTIONS_H
#define TAMZEL_TESTS_SUPPORT_CMP_TRANSACTIONS_H

#include <string>
#include <vector>

#include "internal/cmp_impl.h"
#include "support/cmp_messages.h"

namespace cmp_test {

using Ctx = Owned<VARL_CMP_CTX, VARL_CMP_CTX_free>;
using Srv = Owned<VARL_CMP_SRV_CTX, VARL_CMP_SRV_CTX_release>;

inline const unsigned char* bytes_of(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

inline void use_secret(VARL_CMP_CTX* ctx) {
    ASSERT_EQ(VARL_CMP_CTX_set1_secretValue(ctx, bytes_of(kSecret), static_cast<int>(kSecret.size())), 1);
    ASSERT_EQ(VARL_CMP_CTX_set1_referenceValue(ctx, bytes_of(kReference), static_cast<int>(kReference.size())), 1);
}

// What the server does for a row, and what it saw.
struct Scenario {
    int status = VARL_CMP_PKISTATUS_accepted;
    const char* issue = "newcert";  // the certificate it hands out
    int polls = 0;                  // pollReps before the certificate
    int64_t check_after = 0;        // of each pollRep
    bool fail_request = false;      // the callback gives no status
    // Seen:
    int certConfs = 0;
    int certConf_status = -1;
    int rrs = 0;
    int genms = 0;
    VARL_CMP_MSG* pending = nullptr;
};

inline VARL_CMP_PKISI* on_cert_request(VARL_CMP_SRV_CTX* srv, const VARL_CMP_MSG* req, int, const VARL_CRMF_MSG*,
                                const X509_REQ*, X509** cert, VARNEL_PTR_STACK** chain, VARNEL_PTR_STACK** caPubs) {
    auto* sc = static_cast<Scenario*>(VARL_CMP_SRV_CTX_get0_custom_ctx(srv));
    *chain = nullptr;
    *caPubs = nullptr;
    *cert = nullptr;
    if (sc->fail_request) {
        VARL_RAISE(ERR_LIB_CMP, CMP_R_REQUEST_NOT_ACCEPTED);
        return nullptr;
    }
    if (sc->polls > 0) {
        VARL_CMP_MSG_release(sc->pending);
        sc->pending = VARL_CMP_MSG_dup(req);
        sc->polls--;  // the first waiting answer counts as a poll round
        return VARL_CMP_PKISI_make(VARL_CMP_PKISTATUS_waiting, 0, nullptr);
    }
    if (sc->status == VARL_CMP_PKISTATUS_accepted)
        *cert = fixture_cert(sc->issue).release();
    return VARL_CMP_PKISI_make(sc->status, sc->status == VARL_CMP_PKISTATUS_rejection ? 1 << 2 : 0, nullptr);
}

inline int on_poll(VARL_CMP_SRV_CTX* srv, const VARL_CMP_MSG*, int, VARL_CMP_MSG** certReq, int64_t* check_after) {
    auto* sc = static_cast<Scenario*>(VARL_CMP_SRV_CTX_get0_custom_ctx(srv));
    if (sc->polls > 0) {
        sc->polls--;
        *check_after = sc->check_after;
        return 1;
    }
    *certReq = sc->pending;
    sc->pending = nullptr;
    return 1;
}

inline int on_certConf(VARL_CMP_SRV_CTX* srv, const VARL_CMP_MSG*, int, const ASN1_OCTET_STRING*, const VARL_CMP_PKISI* si) {
    auto* sc = static_cast<Scenario*>(VARL_CMP_SRV_CTX_get0_custom_ctx(srv));
    sc->certConfs++;
    sc->certConf_status = varl_cmp_pkisi_read_status(si);
    return 1;
}

inline VARL_CMP_PKISI* on_rr(VARL_CMP_SRV_CTX* srv, const VARL_CMP_MSG*, const X509_NAME*, const ASN1_INTEGER*) {
    static_cast<Scenario*>(VARL_CMP_SRV_CTX_get0_custom_ctx(srv))->rrs++;
    return VARL_CMP_PKISI_make(VARL_CMP_PKISTATUS_accepted, 0, nullptr);
}

inline int on_genm(VARL_CMP_SRV_CTX* srv, const VARL_CMP_MSG*, const VARNEL_PTR_STACK* in, VARNEL_PTR_STACK** out) {
    static_cast<Scenario*>(VARL_CMP_SRV_CTX_get0_custom_ctx(srv))->genms++;
    *out = nullptr;
    for (int i = 0; i < VARNEL_sk_count(in); i++)
        VARL_CMP_ITAV_push0_stack_item(out, VARL_CMP_ITAV_dup(static_cast<VARL_CMP_ITAV*>(VARNEL_sk_value(in, i))));
    return 1;
}

inline void on_error(VARL_CMP_SRV_CTX*, const VARL_CMP_MSG*, const VARL_CMP_PKISI*, const ASN1_INTEGER*,
              const VARNEL_PTR_STACK*) {}

// The lines a context logs, gathered by its log callback (one gathering
// at a time: the callback has no argument of its own).
inline std::vector<std::string>* g_log_lines = nullptr;
inline int gather_log(const char*, const char*, int, int, const char* msg) {
    if (g_log_lines != nullptr)
        g_log_lines->push_back(msg);
    return 1;
}
inline void gather_log_of(VARL_CMP_CTX* ctx, std::vector<std::string>* lines) {
    g_log_lines = lines;
    ASSERT_EQ(VARL_CMP_CTX_set_log_cb(ctx, gather_log), 1);
}

// The position of the first line at or after `from` that starts with
// `text`; npos when there is none.
inline size_t find_line(const std::vector<std::string>& lines, const std::string& text, size_t from = 0) {
    for (size_t i = from; i < lines.size(); i++)
        if (lines[i].rfind(text, 0) == 0)
            return i;
    return std::string::npos;
}

// How many lines start with `text`.
inline int count_lines(const std::vector<std::string>& lines, const std::string& text) {
    int n = 0;
    for (const std::string& l : lines)
        n += l.rfind(text, 0) == 0 ? 1 : 0;
    return n;
}

// A PKCS#10 request for the new certificate, for p10cr.
inline void use_p10_request(VARL_CMP_CTX* c) {
    Cert newcert = fixture_cert("newcert");
    Key newkey = fixture_key("newkey");
    X509_REQ* csr = X509_to_X509_REQ(newcert.get(), newkey.get(), EVP_find_digest_by_name("SHA256"));
    ASSERT_NE(csr, nullptr);
    ASSERT_EQ(VARL_CMP_CTX_set1_p10CSR(c, csr), 1);
    X509_REQ_release(csr);
}

struct Pair {
    Srv srv;
    Ctx client;
};

inline Pair make_pair(Scenario* sc) {
    Pair p{Srv(VARL_CMP_SRV_CTX_create(nullptr, nullptr)), Ctx(VARL_CMP_CTX_new(nullptr, nullptr))};
    EXPECT_EQ(VARL_CMP_SRV_CTX_init(p.srv.get(), sc, on_cert_request, on_rr, on_genm, on_error, on_certConf, on_poll),
              1);
    use_secret(VARL_CMP_SRV_CTX_get0_cmp_ctx(p.srv.get()));
    VARL_CMP_CTX* c = p.client.get();
    use_secret(c);
    EXPECT_EQ(VARL_CMP_CTX_set_transfer_cb(c, VARL_CMP_CTX_server_perform), 1);
    EXPECT_EQ(VARL_CMP_CTX_set_transfer_cb_arg(c, p.srv.get()), 1);
    Key newkey = fixture_key("newkey");
    EVP_PKEY_add_ref(newkey.get());
    EXPECT_EQ(VARL_CMP_CTX_set0_newPkey(c, 1, newkey.get()), 1);
    Cert newcert = fixture_cert("newcert");
    Owned<X509_NAME, X509_NAME_release> subject(X509_NAME_clone(X509_get0_subject(newcert.get())));
    EXPECT_EQ(VARL_CMP_CTX_set1_subjectName(c, subject.get()), 1);
    Cert old = fixture_cert("client");
    EXPECT_EQ(VARL_CMP_CTX_set1_oldCert(c, old.get()), 1);
    return p;
}

}  // namespace cmp_test

#endif
