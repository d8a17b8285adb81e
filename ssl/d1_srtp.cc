// SRTP protection-profile lists for the use_srtp extension (RFC 5764): the
// built-in profile table and the colon-separated profile text.
#include <cstring>

#include "internal/dtls_impl.h"
#include "internal/err.h"
#include "varnel/stack.h"

namespace {

// RFC 5764 4.1.2 and RFC 7714 14.2.
constexpr SRTP_PROFILE kProfiles[] = {
    {"SRTP_AES128_CM_SHA1_80", 1},
    {"SRTP_AES128_CM_SHA1_32", 2},
    {"SRTP_AEAD_AES_128_GCM", 7},
    {"SRTP_AEAD_AES_256_GCM", 8},
};

// The length is compared first, so a prefix or an empty name matches nothing. The result points
// into the static table, so it outlives any list that holds it and is not freed.
const SRTP_PROFILE* profile_named(const char* name, size_t len) {
    for (const SRTP_PROFILE& p : kProfiles)
        if (std::strlen(p.name) == len && std::memcmp(p.name, name, len) == 0) return &p;
    return nullptr;
}

// Replaces *list with the profiles of the text: 0, or 1 with the reason
// recorded and *list unchanged.
int set_profiles(const char* text, VARNEL_PTR_STACK** list) {
    VARNEL_PTR_STACK* profiles = VARNEL_sk_create_empty();
    if (profiles == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_SRTP_COULD_NOT_ALLOCATE_PROFILES);
        return 1;
    }
    // Null text is read as an empty string, which then fails as an unknown profile, so a list that
    // gets stored has at least one entry.
    const char* p = text != nullptr ? text : "";
    for (;;) {
        // Each pass takes the name up to the next colon, or to the end of the text for the last
        // one. "A::B" and a trailing colon both give a name of length 0, which is refused.
        const char* colon = std::strchr(p, ':');
        const size_t len = colon != nullptr ? static_cast<size_t>(colon - p) : std::strlen(p);
        const SRTP_PROFILE* prof = profile_named(p, len);
        int reason = 0;
        if (prof == nullptr)
            reason = SSL_R_SRTP_UNKNOWN_PROTECTION_PROFILE;
        else if (VARNEL_sk_lookup(profiles, prof) >= 0)
            reason = SSL_R_BAD_SRTP_PROTECTION_PROFILE_LIST;
        else if (!VARNEL_sk_append(profiles, prof))
            reason = SSL_R_SRTP_COULD_NOT_ALLOCATE_PROFILES;
        if (reason != 0) {
            VARL_RAISE(ERR_LIB_SSL, reason);
            VARNEL_sk_release(profiles);
            return 1;
        }
        if (colon == nullptr) break;
        p = colon + 1;
    }
    // The old list is released only once the whole text has been accepted, which keeps it intact
    // on every error path above.
    VARNEL_sk_release(*list);
    *list = profiles;
    return 0;
}

}  // namespace

extern "C" {

int SSL_CTX_set_srtp_profile_string(SSL_CTX* ctx, const char* profiles) {
    return set_profiles(profiles, &ctx->srtp_profiles);
}

int SSL_set_srtp_profile_string(SSL* s, const char* profiles) { return set_profiles(profiles, &s->srtp_profiles); }

// The connection's own list replaces the context's and is not merged with it. The caller gets a
// borrowed pointer, or null if neither is set.
VARNEL_PTR_STACK* SSL_get_srtp_profile_list(SSL* s) {
    if (s == nullptr) return nullptr;
    if (s->srtp_profiles != nullptr) return s->srtp_profiles;
    return s->ctx != nullptr ? s->ctx->srtp_profiles : nullptr;
}

const SRTP_PROFILE* SSL_get_negotiated_srtp_profile(SSL* s) {
    return static_cast<const SRTP_PROFILE*>(s->srtp_profile);
}

}  // extern "C"
