// Group-list texts: any text either fails and leaves the list as it was, or
// gives ids that are all known to the context and each appear once; checking
// the text alone gives the same answer.
#include <string>

#include "fuzz/fuzz_target.h"
#include "internal/mem.h"
#include "internal/ssl_impl.h"
#include "varnel/err.h"

namespace {

struct Known {
    const char* tlsname;
    const char* realname;
    uint16_t id;
};
constexpr Known kKnown[] = {
    {"x25519", "X25519", 0x001D}, {"secp256r1", "prime256v1", 0x0017}, {"P-256", "prime256v1", 0x0017},
    {"secp384r1", "secp384r1", 0x0018}, {"ffdhe2048", "ffdhe2048", 0x0100}, {"zero", "zero", 0},
};

// The default provider serves none of the group key types, so the fuzzed
// context gets a few entries by hand.
bool add_known(SSL_CTX* ctx) {
    constexpr size_t n = sizeof(kKnown) / sizeof(kKnown[0]);
    auto* list = static_cast<tls_group_entry_st*>(VARL_zalloc(n * sizeof(tls_group_entry_st)));
    if (list == nullptr) return false;
    for (size_t i = 0; i < n; i++) {
        list[i].tlsname = VARL_strdup(kKnown[i].tlsname);
        list[i].realname = VARL_strdup(kKnown[i].realname);
        list[i].algorithm = VARL_strdup("EC");
        list[i].group_id = kKnown[i].id;
    }
    ctx->group_list = list;
    ctx->group_list_len = ctx->group_list_max_len = n;
    for (size_t i = 0; i < n; i++)
        if (list[i].tlsname == nullptr || list[i].realname == nullptr || list[i].algorithm == nullptr) return false;
    return true;
}

}  // namespace

TAMZEL_FUZZ_TARGET(group_list) {
    if (size > 4096) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (text.find('\0') != std::string::npos) return 0;
    SSL_CTX* ctx = SSL_CTX_create(TLS_any_version_method());
    if (ctx == nullptr) return 0;
    if (ctx->group_list_len == 0 && add_known(ctx)) {
        uint16_t* list = nullptr;
        size_t len = 0;
        const int ok = tls1_set_groups_text(ctx, &list, &len, text.c_str());
        FUZZ_CHECK(tls1_set_groups_text(ctx, nullptr, nullptr, text.c_str()) == ok);
        if (!ok) {
            FUZZ_CHECK(list == nullptr && len == 0);
        } else {
            FUZZ_CHECK(list != nullptr && len > 0 && len <= size);
            for (size_t i = 0; i < len; i++) {
                FUZZ_CHECK(list[i] != 0 && tls_group_entry_by_id(ctx, list[i]) != nullptr);
                for (size_t j = 0; j < i; j++) FUZZ_CHECK(list[i] != list[j]);
            }
        }
        VARL_free(list);
    }
    SSL_CTX_release(ctx);
    ERR_empty_queue();
    return 0;
}
