// Verification of time-stamp responses and tokens (RFC 3161 2.4.2): the
// response's status, the token's one signer with its chain and
// signing-certificate attribute, and the token info against what was asked
// for (version, policy, imprint or data, nonce, the authority's name).
#include <cstring>
#include <iterator>

#include "crypto/ts/ts_local.h"
#include "internal/mem.h"
#include "internal/pkcs7.h"
#include "varnel/ess.h"
#include "varnel/objects.h"

namespace {

using tamzel::ts::kNameSize;

// Decides whether a time-stamp token answers what was asked. TS_RESP_check_response first requires
// a granted status and then, like TS_RESP_check_token, runs int_ts_RESP_verify_token, which makes
// the checks selected by the flags of a TS_VERIFY_CTX. That context is filled by the setters or
// derived from a request by TS_REQ_make_verify_ctx, and it owns what it holds. The signature check
// runs ahead of the others because it also yields the signer certificate that the name checks
// compare with. The first check to fail ends the run.
constexpr int kNidSubjectAltName = 85;
constexpr int kBlock = 4096;
// Bounds the joined status texts, separators included, since their number and length come from the
// response.
constexpr int kMaxStatusText = 1 << 20;

// Gives X509_release the void* signature that VARNEL_sk_release_all expects of its callback.
void release_cert(void* x) { X509_release(static_cast<X509*>(x)); }

// A text that grows by appended pieces, NULL once an allocation failed.
class Text {
public:
    Text() = default;
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    ~Text() { VARL_free(buf_); }
    bool add(const char* s, size_t n) {
        if (failed_)
            return false;
        // The extra byte holds the terminator, which is not counted in len_. The result goes to a
        // local first, so that on failure buf_ still points to the old block and the destructor
        // can free it.
        char* grown = static_cast<char*>(VARL_realloc(buf_, len_ + n + 1));
        if (grown == nullptr) {
            failed_ = true;
            return false;
        }
        buf_ = grown;
        std::memcpy(buf_ + len_, s, n);
        len_ += n;
        buf_[len_] = '\0';
        return true;
    }
    bool add(const char* s) { return add(s, std::strlen(s)); }
    size_t length() const { return len_; }
    // Text that was never added to reads as an empty string, so callers need no null test.
    const char* c_str() const { return buf_ != nullptr ? buf_ : ""; }

private:
    char* buf_ = nullptr;
    size_t len_ = 0;
    bool failed_ = false;
};

// Indexed by the numeric status code, so the order is part of the meaning.
constexpr const char* kStatusNames[] = {"granted",           "grantedWithMods",       "rejection", "waiting",
                                        "revocationWarning", "revocationNotification"};

// A granted status goes on to the token; any other is reported with its
// name, texts and failure bits.
bool ts_check_status_info(const TS_RESP* resp) {
    const TS_STATUS_INFO* info = resp->status_info;
    // As an unsigned number a negative status becomes a very large one, so the single upper bound
    // below also keeps it out of the name table.
    const unsigned long status = static_cast<unsigned long>(ASN1_INTEGER_value(info->status));
    if (status == TS_STATUS_GRANTED || status == TS_STATUS_GRANTED_WITH_MODS)
        return true;
    const char* status_name = status < std::size(kStatusNames) ? kStatusNames[status] : "unknown code";
    Text texts;
    for (int i = 0; i < VARNEL_sk_count(info->text); i++) {
        const auto* t = static_cast<const ASN1_UTF8STRING*>(VARNEL_sk_value(info->text, i));
        // Each text after the first costs one more byte for the slash in front of it. Counting it
        // here means the limit is tested before anything is appended.
        const size_t more = static_cast<size_t>(t->length) + (i > 0 ? 1 : 0);
        if (texts.length() + more > kMaxStatusText || (i > 0 && !texts.add("/")) ||
            !texts.add(reinterpret_cast<const char*>(t->data), static_cast<size_t>(t->length)))
            return false;
    }
    Text failures;
    for (const tamzel::ts::FailureBit& f : tamzel::ts::kFailureBits) {
        if (info->failure_info == nullptr || !ASN1_BIT_STRING_test_bit(info->failure_info, f.bit))
            continue;
        if ((failures.length() > 0 && !failures.add(",")) || !failures.add(f.name))
            return false;
    }
    // The status is reported as an error even when the response carries no texts or failure bits.
    // The false returned afterwards keeps the caller from going on to the token.
    VARL_RAISE_DATA(ERR_LIB_TS, TS_R_NO_TIME_STAMP_TOKEN, "status code: %s, status text: %s, failure codes: %s",
                    status_name, texts.length() > 0 ? texts.c_str() : "unspecified",
                    failures.length() > 0 ? failures.c_str() : "unspecified");
    return false;
}

// The chain of the signer for time-stamp signing, untrusted certificates
// first the caller's, then the token's.
bool ts_verify_cert(X509_STORE* store, const VARNEL_PTR_STACK* certs, const VARNEL_PTR_STACK* token_certs,
                    X509* signer, VARNEL_PTR_STACK** chain) {
    // This stack only borrows the certificates: they are appended without a new reference, and at
    // the end the stack alone is released.
    VARNEL_PTR_STACK* untrusted = VARNEL_sk_create_empty();
    X509_STORE_CTX* vctx = X509_STORE_CTX_new_ex(nullptr, nullptr);
    bool ok = untrusted != nullptr && vctx != nullptr;
    for (const VARNEL_PTR_STACK* list : {certs, token_certs})
        for (int i = 0; ok && i < VARNEL_sk_count(list); i++)
            ok = VARNEL_sk_append(untrusted, VARNEL_sk_value(list, i)) > 0;
    if (!ok) {
        TS_FAIL(ERR_R_MALLOC_FAILURE);
    } else if (!X509_STORE_CTX_init(vctx, store, signer, untrusted) ||
               !X509_STORE_CTX_use_purpose(vctx, X509_PURPOSE_TIMESTAMP_SIGN) || X509_verify_cert(vctx) <= 0) {
        VARL_RAISE_DATA(ERR_LIB_TS, TS_R_CERTIFICATE_VERIFY_ERROR, "Verify error:%s",
                        X509_verify_error_text(X509_STORE_CTX_last_error(vctx)));
        ok = false;
    } else {
        // The built chain comes with its own references, so it outlives vctx. The caller releases
        // it together with its certificates.
        ok = (*chain = X509_STORE_CTX_get1_built_chain(vctx)) != nullptr;
    }
    X509_STORE_CTX_release(vctx);
    VARNEL_sk_release(untrusted);
    return ok;
}

// A signed attribute of type SEQUENCE decoded; *present tells whether the
// attribute is there at all.
template <class T>
T* decode_sequence_attr(const PKCS7_SIGNER_INFO* si, int nid, T* (*decode)(T**, const unsigned char**, long),
                        bool* present) {
    // A null result has two meanings, which *present separates: the attribute is missing, or it is
    // there but is not a usable SEQUENCE.
    const ASN1_TYPE* v = PKCS7_signed_attr_value(si, nid);
    *present = v != nullptr;
    if (v == nullptr || v->type != V_ASN1_SEQUENCE || v->value.sequence == nullptr)
        return nullptr;
    // The decoder is given the address of a local pointer because it advances what it is handed;
    // the attribute's own data pointer must stay put.
    const unsigned char* p = v->value.sequence->data;
    return decode(nullptr, &p, v->value.sequence->length);
}

// The signing-certificate attributes (one is required) name the chain.
bool ess_check_signing_certs(const PKCS7_SIGNER_INFO* si, const VARNEL_PTR_STACK* chain) {
    bool has_v1 = false, has_v2 = false;
    ESS_SIGNING_CERT* ss =
        decode_sequence_attr(si, NID_id_smime_aa_signingCertificate, ESS_SIGNING_CERT_decode, &has_v1);
    ESS_SIGNING_CERT_V2* ssv2 =
        decode_sequence_attr(si, NID_id_smime_aa_signingCertificateV2, ESS_SIGNING_CERT_V2_decode, &has_v2);
    bool ok;
    // An attribute that is present but cannot be decoded fails here. Passed on as null it would
    // look absent, and the other version alone could then satisfy the check.
    if ((has_v1 && ss == nullptr) || (has_v2 && ssv2 == nullptr)) {
        TS_FAIL(TS_R_ESS_SIGNING_CERTIFICATE_ERROR);
        ok = false;
    } else {
        // The chain must be the one ts_verify_cert built, since the certificate identifiers in the
        // attributes are matched against it.
        ok = VARL_ESS_check_signing_certs(ss, ssv2, chain, 1) > 0;
    }
    ESS_SIGNING_CERT_release(ss);
    ESS_SIGNING_CERT_V2_release(ssv2);
    return ok;
}

// The content read to its end through the digest chain, then the signer
// info's signature checked against it.
bool check_signature(PKCS7* token, PKCS7_SIGNER_INFO* si, X509* signer) {
    BIO* chain = PKCS7_dataInit(token, nullptr);
    if (chain == nullptr)
        return false;
    char buf[kBlock];
    // The loop is run for its side effect: the digest filters in the chain hash the content as it
    // is read, and the bytes in buf are dropped. Without it the signature would be checked against
    // a digest of nothing.
    while (BIO_read_bytes(chain, buf, sizeof buf) > 0) {
    }
    const bool ok = PKCS7_signatureVerify(chain, token, si, signer) > 0;
    BIO_release_chain(chain);
    if (!ok)
        TS_FAIL(TS_R_SIGNATURE_FAILURE);
    return ok;
}

bool ts_check_imprints(const X509_ALGOR* alg, const unsigned char* imprint, size_t len, const TS_TST_INFO* info) {
    const TS_MSG_IMPRINT* got = info->msg_imprint;
    // Digest algorithms are written either with no parameters or with an explicit NULL. Both forms
    // count as equal, and any other parameter makes the comparison fail.
    auto plain = [](const X509_ALGOR* a) {
        return a->parameter == nullptr || ASN1_TYPE_get_kind(a->parameter) == V_ASN1_NULL;
    };
    bool ok = true;
    // Without an expected algorithm only the hash bytes are compared.
    if (alg != nullptr)
        ok = OBJ_compare(alg->algorithm, got->hash_algo->algorithm) == 0 && plain(alg) && plain(got->hash_algo);
    // The lengths are compared before the bytes, so memcmp stays within both buffers. An empty
    // imprint skips memcmp, as its pointer may be null.
    ok = ok && static_cast<size_t>(got->hashed_msg->length) == len &&
         (len == 0 || std::memcmp(imprint, got->hashed_msg->data, len) == 0);
    if (!ok)
        TS_FAIL(TS_R_MESSAGE_IMPRINT_MISMATCH);
    return ok;
}

// The digest the token's imprint names, over everything the BIO gives.
struct Computed {
    X509_ALGOR* alg = nullptr;
    unsigned char* imprint = nullptr;
    size_t len = 0;
    Computed() = default;
    Computed(const Computed&) = delete;
    Computed& operator=(const Computed&) = delete;
    // Releasing here lets ts_compute_imprint return early at any point with the fields partly
    // filled.
    ~Computed() {
        X509_ALGOR_destroy(alg);
        VARL_free(imprint);
    }
};

bool ts_compute_imprint(BIO* data, const TS_TST_INFO* info, Computed* out) {
    if ((out->alg = X509_ALGOR_clone(info->msg_imprint->hash_algo)) == nullptr)
        return false;
    char name[kNameSize];
    OBJ_object_to_text(name, sizeof name, out->alg->algorithm, 0);
    // A failed fetch may queue errors although the lookup by name then succeeds. The mark lets
    // those be removed once a digest is found; if neither way finds one, only the mark is dropped
    // and the errors stay for the caller.
    ERR_place_mark();
    EVP_MD* fetched = EVP_MD_obtain(nullptr, name, nullptr);
    const EVP_MD* md = fetched != nullptr ? fetched : EVP_find_digest_by_name(name);
    if (md == nullptr) {
        ERR_drop_last_mark();
        return false;
    }
    ERR_unwind_to_mark();
    // The size serves both as the length of the buffer and as a test that the digest has a fixed,
    // positive output.
    const int size = EVP_MD_get_size(md);
    EVP_MD_CTX* mctx = nullptr;
    bool ok = size > 0;
    if (ok && (out->imprint = static_cast<unsigned char*>(VARL_malloc(static_cast<size_t>(size)))) == nullptr) {
        TS_FAIL(ERR_R_MALLOC_FAILURE);
        ok = false;
    }
    if (ok && (mctx = EVP_MD_CTX_alloc()) == nullptr) {
        TS_FAIL(ERR_R_MALLOC_FAILURE);
        ok = false;
    }
    ok = ok && EVP_DigestInitEngine(mctx, md, nullptr);
    unsigned char buf[kBlock];
    int n;
    // The BIO is read from its current position and is used up by this, so a second check needs
    // fresh or rewound data. With no BIO the digest covers zero bytes.
    while (ok && data != nullptr && (n = BIO_read_bytes(data, buf, sizeof buf)) > 0)
        ok = EVP_DigestUpdate(mctx, buf, static_cast<size_t>(n)) != 0;
    unsigned int len = 0;
    ok = ok && EVP_DigestFinal_ex(mctx, out->imprint, &len);
    out->len = len;
    EVP_MD_CTX_dispose(mctx);
    // md may be the fetched object itself, so it is released only after the digest context is
    // gone.
    EVP_MD_release(fetched);
    return ok;
}

bool ts_check_nonces(const ASN1_INTEGER* expected, const TS_TST_INFO* info) {
    // A token without a nonce gets its own error, apart from one with a different nonce. When this
    // check is selected, a missing expected nonce counts as a mismatch and not as a pass.
    if (info->nonce == nullptr) {
        TS_FAIL(TS_R_NONCE_NOT_RETURNED);
        return false;
    }
    if (expected == nullptr || ASN1_INTEGER_compare(expected, info->nonce) != 0) {
        TS_FAIL(TS_R_NONCE_MISMATCH);
        return false;
    }
    return true;
}

// The name is the signer's subject or one of its subject alternative names.
bool ts_signer_name_matches(const GENERAL_NAME* name, X509* signer) {
    if (name == nullptr || signer == nullptr)
        return false;
    // A directory name is first tried against the subject. If that differs, the search goes on
    // through the alternative names, which may hold a directory name too.
    if (name->type == GEN_DIRNAME && X509_NAME_compare(name->d.directoryName, X509_get0_subject(signer)) == 0)
        return true;
    // The index carries the position from one call to the next, so a certificate with several such
    // extensions has each of them searched. Starting at -1 begins before the first.
    int idx = -1;
    bool found = false;
    void* decoded;
    while (!found && (decoded = X509_get_decoded_ext(signer, kNidSubjectAltName, nullptr, &idx)) != nullptr) {
        auto* names = static_cast<GENERAL_NAMES*>(decoded);
        for (int i = 0; !found && i < VARNEL_sk_count(names); i++)
            found = GENERAL_NAME_compare(name, static_cast<const GENERAL_NAME*>(VARNEL_sk_value(names, i))) == 0;
        // Each decoded list belongs to this function and is released before the next one is
        // fetched, also when a match was found.
        GENERAL_NAMES_release(names);
    }
    return found;
}

bool int_ts_RESP_verify_token(TS_VERIFY_CTX* ctx, PKCS7* token, const TS_TST_INFO* info) {
    // A local copy, so that the bit added below does not stay in the context for its next use.
    uint32_t flags = ctx->flags;
    // A name that must be the signer's needs the signer.
    if (((flags & TS_CHECK_SIGNER) && info->tsa != nullptr) || (flags & TS_CHECK_TSA_NAME))
        flags |= TS_CHECK_SIGNATURE;
    X509* signer = nullptr;
    Computed computed;
    bool ok = true;
    if (flags & TS_CHECK_SIGNATURE)
        ok = TS_RESP_verify_signature(token, ctx->certs, ctx->store, &signer) == 1;
    // Every test from here on starts with ok, so the first failure is the one reported and later
    // steps are skipped.
    if (ok && (flags & TS_CHECK_VERSION) && TS_TST_INFO_version_of(info) != 1) {
        TS_FAIL(TS_R_UNSUPPORTED_VERSION);
        ok = false;
    }
    // If the policy check is selected but no policy was set, the token is refused.
    if (ok && (flags & TS_CHECK_POLICY) &&
        (ctx->policy == nullptr || OBJ_compare(info->policy_id, ctx->policy) != 0)) {
        TS_FAIL(TS_R_POLICY_MISMATCH);
        ok = false;
    }
    if (ok && (flags & TS_CHECK_IMPRINT))
        ok = ts_check_imprints(ctx->md_alg, ctx->imprint, ctx->imprint_len, info);
    // The data are hashed with the algorithm the token itself names, so the algorithm comparison
    // in ts_check_imprints compares a copy with its source and the digest bytes decide. This check
    // and the one above are independent, and both may be selected.
    if (ok && (flags & TS_CHECK_DATA))
        ok = ts_compute_imprint(ctx->data, info, &computed) &&
             ts_check_imprints(computed.alg, computed.imprint, computed.len, info);
    if (ok && (flags & TS_CHECK_NONCE))
        ok = ts_check_nonces(ctx->nonce, info);
    // The authority's name is optional in a token, and a token without one passes this check.
    if (ok && (flags & TS_CHECK_SIGNER) && info->tsa != nullptr && !ts_signer_name_matches(info->tsa, signer)) {
        TS_FAIL(TS_R_TSA_NAME_MISMATCH);
        ok = false;
    }
    // Here the expected name comes from the context and is compared with the signer's certificate,
    // not with the name in the token. A missing expected name fails.
    if (ok && (flags & TS_CHECK_TSA_NAME) && !ts_signer_name_matches(ctx->tsa_name, signer)) {
        TS_FAIL(TS_R_TSA_UNTRUSTED);
        ok = false;
    }
    // Gives back the reference TS_RESP_verify_signature added; signer is still null when the
    // signature was not checked or did not pass.
    X509_release(signer);
    return ok;
}

}  // namespace

extern "C" {

TS_VERIFY_CTX* TS_VERIFY_CTX_new(void) {
    // Zeroed memory stands for an empty context: no flags, and null pointers that
    // TS_VERIFY_CTX_clear can handle.
    auto* ctx = static_cast<TS_VERIFY_CTX*>(VARL_zalloc(sizeof(TS_VERIFY_CTX)));
    if (ctx == nullptr)
        TS_FAIL(ERR_R_MALLOC_FAILURE);
    return ctx;
}

// Only overwrites the fields and frees nothing, so it suits a context whose contents were already
// released, as in TS_VERIFY_CTX_clear.
void TS_VERIFY_CTX_reset(TS_VERIFY_CTX* ctx) { *ctx = TS_VERIFY_CTX{}; }

void TS_VERIFY_CTX_clear(TS_VERIFY_CTX* ctx) {
    if (ctx == nullptr)
        return;
    // The context owns everything released from here on, including what the setters were given.
    // The data BIO is released as a whole chain, and the certificates go along with their stack.
    X509_STORE_release(ctx->store);
    VARNEL_sk_release_all(ctx->certs, release_cert);
    ASN1_OBJECT_destroy(ctx->policy);
    X509_ALGOR_destroy(ctx->md_alg);
    VARL_free(ctx->imprint);
    BIO_release_chain(ctx->data);
    ASN1_INTEGER_destroy(ctx->nonce);
    GENERAL_NAME_release(ctx->tsa_name);
    // Nulls the released pointers, so that the context can be filled again or cleared a second
    // time.
    TS_VERIFY_CTX_reset(ctx);
}

void TS_VERIFY_CTX_destroy(TS_VERIFY_CTX* ctx) {
    TS_VERIFY_CTX_clear(ctx);
    VARL_free(ctx);
}

int TS_VERIFY_CTX_or_flags(TS_VERIFY_CTX* ctx, int flags) {
    // Adds to the flags already set, while TS_VERIFY_CTX_assign_flags replaces them; both return
    // the resulting set.
    ctx->flags |= static_cast<uint32_t>(flags);
    return static_cast<int>(ctx->flags);
}

int TS_VERIFY_CTX_assign_flags(TS_VERIFY_CTX* ctx, int flags) {
    ctx->flags = static_cast<uint32_t>(flags);
    return static_cast<int>(ctx->flags);
}

// This setter and the next two store the pointer without taking a reference. The caller hands over
// its own, and TS_VERIFY_CTX_clear releases it later.
BIO* TS_VERIFY_CTX_use_data(TS_VERIFY_CTX* ctx, BIO* data) { return ctx->data = data; }
X509_STORE* TS_VERIFY_CTX_use_store(TS_VERIFY_CTX* ctx, X509_STORE* store) { return ctx->store = store; }
VARNEL_PTR_STACK* TS_VERIFY_CTX_use_certs(TS_VERIFY_CTX* ctx, VARNEL_PTR_STACK* certs) { return ctx->certs = certs; }

unsigned char* TS_VERIFY_CTX_use_imprint(TS_VERIFY_CTX* ctx, unsigned char* imprint, long len) {
    // The previous imprint is freed with VARL_free, as the new one will be, so the buffer passed
    // in must come from the library's allocator.
    VARL_free(ctx->imprint);
    ctx->imprint = imprint;
    ctx->imprint_len = static_cast<uint32_t>(len);
    return imprint;
}

// A context passed in is cleared first, which also drops its store and certificates, so those have
// to be set after this call. With a null ctx a new one is made, and the caller destroys it.
TS_VERIFY_CTX* TS_REQ_make_verify_ctx(TS_REQ* req, TS_VERIFY_CTX* ctx) {
    TS_VERIFY_CTX* ret = ctx;
    if (ret != nullptr)
        TS_VERIFY_CTX_clear(ret);
    else if ((ret = TS_VERIFY_CTX_new()) == nullptr)
        return nullptr;
    // The signature flag is not in this set. int_ts_RESP_verify_token adds it when the token names
    // its authority; a caller that wants the signature checked for other tokens too has to add the
    // flag.
    ret->flags = TS_CHECK_VERSION | TS_CHECK_POLICY | TS_CHECK_IMPRINT | TS_CHECK_NONCE | TS_CHECK_SIGNER;
    const TS_MSG_IMPRINT* imprint = req->msg_imprint;
    const ASN1_OCTET_STRING* msg = imprint->hashed_msg;
    bool ok = true;
    // A request without a policy accepts whichever one the authority chose. The flag has to go in
    // that case, because the check treats a missing expected policy as a mismatch.
    if (req->policy_id != nullptr)
        ok = (ret->policy = OBJ_dup(req->policy_id)) != nullptr;
    else
        ret->flags &= ~static_cast<uint32_t>(TS_CHECK_POLICY);
    // Everything is copied, so the context does not depend on the request's lifetime. A request
    // with an empty imprint is refused.
    ok = ok && (ret->md_alg = X509_ALGOR_clone(imprint->hash_algo)) != nullptr && msg->length > 0 &&
         (ret->imprint = static_cast<unsigned char*>(VARL_memdup(msg->data, static_cast<size_t>(msg->length)))) !=
             nullptr;
    if (ok)
        ret->imprint_len = static_cast<uint32_t>(msg->length);
    // The nonce follows the same pattern as the policy: when the request had none, the check is
    // switched off.
    if (req->nonce != nullptr)
        ok = ok && (ret->nonce = ASN1_INTEGER_clone(req->nonce)) != nullptr;
    else
        ret->flags &= ~static_cast<uint32_t>(TS_CHECK_NONCE);
    // A context the caller passed in is emptied but remains the caller's to destroy; one made here
    // is destroyed.
    if (!ok) {
        if (ctx != nullptr)
            TS_VERIFY_CTX_clear(ret);
        else
            TS_VERIFY_CTX_destroy(ret);
        return nullptr;
    }
    return ret;
}

int TS_RESP_verify_signature(PKCS7* token, VARNEL_PTR_STACK* certs, X509_STORE* store, X509** signer_out) {
    if (token == nullptr) {
        TS_FAIL(TS_R_INVALID_NULL_POINTER);
        return 0;
    }
    // This has to come before token->d.sign is read below, because d is a union whose valid member
    // depends on the type.
    if (varl_pkcs7_type_nid(token) != NID_pkcs7_signed) {
        TS_FAIL(TS_R_WRONG_CONTENT_TYPE);
        return 0;
    }
    VARNEL_PTR_STACK* infos = PKCS7_signer_infos_of(token);
    if (VARNEL_sk_count(infos) != 1) {
        TS_FAIL(TS_R_THERE_MUST_BE_ONE_SIGNER);
        return 0;
    }
    // A detached signature carries no content, and the token info that the signature must cover is
    // that content.
    if (PKCS7_ctrl(token, PKCS7_OP_GET_DETACHED, 0)) {
        TS_FAIL(TS_R_NO_CONTENT);
        return 0;
    }
    auto* si = static_cast<PKCS7_SIGNER_INFO*>(VARNEL_sk_value(infos, 0));
    VARNEL_PTR_STACK* signers = PKCS7_get0_signers(token, certs, 0);
    if (signers == nullptr || VARNEL_sk_count(signers) != 1) {
        VARNEL_sk_release(signers);
        return 0;
    }
    // The signer is borrowed from the token or from certs, so it stays valid after the stack that
    // listed it is released.
    auto* signer = static_cast<X509*>(VARNEL_sk_value(signers, 0));
    VARNEL_sk_release(signers);
    VARNEL_PTR_STACK* chain = nullptr;
    // The order matters: ts_verify_cert builds the chain that ess_check_signing_certs then
    // matches, and the content is hashed only for a signer that passed both.
    const bool ok = ts_verify_cert(store, certs, token->d.sign->cert, signer, &chain) &&
                    ess_check_signing_certs(si, chain) && check_signature(token, si, signer);
    VARNEL_sk_release_all(chain, release_cert);
    if (!ok)
        return 0;
    // The added reference lets the certificate outlive the token; the caller must release it. On
    // failure *signer_out is not written.
    if (signer_out != nullptr) {
        X509_add_ref(signer);
        *signer_out = signer;
    }
    return 1;
}

int TS_RESP_check_token(TS_VERIFY_CTX* ctx, PKCS7* token) {
    // The token info is decoded anew from the token's content, so it belongs to this function and
    // is destroyed whatever the outcome.
    TS_TST_INFO* info = PKCS7_to_TS_TST_INFO(token);
    if (info == nullptr)
        return 0;
    const bool ok = int_ts_RESP_verify_token(ctx, token, info);
    TS_TST_INFO_destroy(info);
    return ok ? 1 : 0;
}

// The status is tested first because a refused request brings no token to look at. The token info
// used here is the response's own and is not released.
int TS_RESP_check_response(TS_VERIFY_CTX* ctx, TS_RESP* response) {
    return ts_check_status_info(response) && int_ts_RESP_verify_token(ctx, response->token, response->tst_info) ? 1
                                                                                                                  : 0;
}

}  // extern "C"
