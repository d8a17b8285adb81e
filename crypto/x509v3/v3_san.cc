// General names, alternative names and name-constraint subtrees built from
// configuration values.
#include <cstring>

#include "internal/x509v3_impl.h"

namespace {

using namespace tamzel::x509v3;

// Turns name and value entries from a configuration list into GENERAL_NAME objects, and gathers
// them into alternative-name lists or into permitted and excluded subtrees. build_names runs the
// loop for the list builders. A Special callback may first claim an entry that copies names out of
// the context's certificates or request; other entries go to v2i_GENERAL_NAME_ex, which maps the
// type name to a number, and then to a2i_GENERAL_NAME, which parses the value. Name constraints
// take the same path with is_nc set. Each builder returns a finished object, or null after freeing
// its partial work.
ASN1_IA5STRING* ia5(const char* text) {
    ASN1_IA5STRING* s = ASN1_IA5STRING_create();
    if (s != nullptr && !ASN1_STRING_set(s, text, static_cast<int>(std::strlen(text)))) {
        ASN1_IA5STRING_destroy(s);
        s = nullptr;
    }
    return s;
}

// "OID;generator text".
bool do_othername(GENERAL_NAME* gen, const char* value, X509V3_CTX* ctx) {
    const char* semi = std::strchr(value, ';');
    if (semi == nullptr)
        return false;
    ASN1_TYPE* v = ASN1_generate_v3(semi + 1, ctx);
    if (v == nullptr)
        return false;
    char* oid_text = VARL_strndup(value, static_cast<size_t>(semi - value));
    ASN1_OBJECT* oid = oid_text != nullptr ? OBJ_txt2obj(oid_text, 0) : nullptr;
    VARL_free(oid_text);
    // gen owns oid and v only once this call succeeds. On failure both still belong to this
    // function and are destroyed here.
    if (oid == nullptr || !GENERAL_NAME_set0_othername_parts(gen, oid, v)) {
        ASN1_OBJECT_destroy(oid);
        ASN1_TYPE_destroy(v);
        return false;
    }
    return true;
}

bool do_dirname(GENERAL_NAME* gen, const char* value, X509V3_CTX* ctx) {
    // The value is not the name itself but the title of a configuration section whose entries form
    // the name.
    VARNEL_PTR_STACK* sk = X509V3_get_section(ctx, value);
    if (sk == nullptr) {
        VARL_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_SECTION_NOT_FOUND, "section=%s", value);
        return false;
    }
    X509_NAME* nm = X509_NAME_create();
    const bool ok = nm != nullptr && X509V3_NAME_add_section(nm, sk, 0x1001) != 0;
    // The section is handed back on both outcomes, and only after the name has been built from its
    // entries.
    X509V3_release_section(ctx, sk);
    if (!ok) {
        X509_NAME_release(nm);
        return false;
    }
    GENERAL_NAME_set0_content(gen, GEN_DIRNAME, nm);
    return true;
}

// Adds one GEN_EMAIL name to gens for each emailAddress entry in the subject name. With move set,
// the entry is also taken out of the subject, so the certificate or request itself is changed. A
// subject without such entries succeeds and adds nothing.
bool copy_email(X509V3_CTX* ctx, GENERAL_NAMES* gens, bool move) {
    if (ctx == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, X509V3_R_NO_SUBJECT_DETAILS);
        return false;
    }
    // A test context succeeds before any subject is looked up, so configuration can be checked
    // without one.
    if (ctx->flags & X509V3_CTX_TEST)
        return true;
    // The subject certificate's name, else the request's.
    X509_NAME* nm = ctx->subject_cert != nullptr  ? X509_get0_subject(ctx->subject_cert)
                    : ctx->subject_req != nullptr ? X509_REQ_get0_subject(ctx->subject_req)
                                                  : nullptr;
    if (nm == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, X509V3_R_NO_SUBJECT_DETAILS);
        return false;
    }
    for (int i = X509_NAME_index_by_NID(nm, kNidEmailAddress, -1); i >= 0;
         i = X509_NAME_index_by_NID(nm, kNidEmailAddress, i)) {
        // The string is cloned because the subject keeps its own entry, and in move mode that
        // entry is released further down.
        ASN1_STRING* email = ASN1_STRING_clone(X509_NAME_ENTRY_get0_data(X509_NAME_entry_at(nm, i)));
        GENERAL_NAME* gen = email != nullptr ? GENERAL_NAME_create() : nullptr;
        if (gen == nullptr) {
            ASN1_STRING_destroy(email);
            VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
            return false;
        }
        GENERAL_NAME_set0_content(gen, GEN_EMAIL, email);
        if (!VARNEL_sk_append(gens, gen)) {
            GENERAL_NAME_release(gen);
            VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
            return false;
        }
        if (move) {
            X509_NAME_ENTRY_release(X509_NAME_remove_entry_at(nm, i));
            // Removal shifts later entries down by one, so the search must resume one place
            // earlier. With emails at 2 and 3, removing 2 puts the other at 2; i becomes 1 and the
            // next search finds it.
            i--;
        }
    }
    return true;
}

// Moves the issuer certificate's subject alternative names into gens. The list is decoded afresh
// here, so its elements can be handed over without cloning.
bool copy_issuer(X509V3_CTX* ctx, GENERAL_NAMES* gens) {
    // This comes before the issuer check so that a test context passes even with no issuer
    // certificate.
    if (ctx != nullptr && (ctx->flags & X509V3_CTX_TEST))
        return true;
    if (ctx == nullptr || ctx->issuer_cert == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, X509V3_R_NO_ISSUER_DETAILS);
        return false;
    }
    int crit;
    auto* ialt =
        static_cast<GENERAL_NAMES*>(varl_x509_decoded_ext(ctx->issuer_cert, kNidSubjectAltName, GENERAL_NAMES_item(), &crit));
    if (ialt == nullptr) {
        // A null list with crit at -1 counts as an issuer that has no alternative names, which is
        // a success. Other values of crit mean the extension could not be decoded.
        if (crit == -1)
            return true;
        VARL_RAISE(ERR_LIB_X509V3, X509V3_R_ISSUER_DECODE_ERROR);
        return false;
    }
    const int n = VARNEL_sk_count(ialt);
    // Room for all n names is made before the first one moves. The loop below can then append
    // without a failure that would leave names shared between both lists.
    if (!VARNEL_sk_reserve(gens, n)) {
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        GENERAL_NAMES_release(ialt);
        return false;
    }
    for (int i = 0; i < n; i++)
        VARNEL_sk_append(gens, VARNEL_sk_value(ialt, i));
    // Frees the container alone. GENERAL_NAMES_release would also free the names, which gens now
    // owns.
    VARNEL_sk_release(ialt);
    return true;
}

using Special = int (*)(X509V3_CTX* ctx, const CONF_ENTRY* e, GENERAL_NAMES* gens);

// The shared loop of the alternative-name builders; special returns 1 when
// it handled the entry, 0 when not, -1 on failure.
GENERAL_NAMES* build_names(const X509V3_EXT_METHOD* method, X509V3_CTX* ctx, const VARNEL_PTR_STACK* list,
                           Special special) {
    // The entry count is just a starting size: one copy entry may add several names or none.
    GENERAL_NAMES* gens = VARNEL_sk_new_reserve(nullptr, VARNEL_sk_count(list));
    if (gens == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    for (int i = 0; i < VARNEL_sk_count(list); i++) {
        const auto* e = static_cast<const CONF_ENTRY*>(VARNEL_sk_value(list, i));
        const int handled = special != nullptr ? tamzel::call(special, ctx, e, gens) : 0;
        if (handled < 0)
            goto fail;
        if (handled > 0)
            continue;
        {
            GENERAL_NAME* gen = v2i_GENERAL_NAME_ex(nullptr, method, ctx, e, 0);
            if (gen == nullptr)
                goto fail;
            if (!VARNEL_sk_append(gens, gen)) {
                GENERAL_NAME_release(gen);
                VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
                goto fail;
            }
        }
    }
    return gens;
fail:
    // Releases the names gathered so far along with the list, including those a special callback
    // added.
    GENERAL_NAMES_release(gens);
    return nullptr;
}

// Claims "email" entries whose value is exactly "copy" or "move". Any other email value returns 0
// and is parsed as a literal address by build_names.
int subject_special(X509V3_CTX* ctx, const CONF_ENTRY* e, GENERAL_NAMES* gens) {
    if (v3_name_compare(e->name, "email") != 0 || e->value == nullptr)
        return 0;
    const bool move = std::strcmp(e->value, "move") == 0;
    if (!move && std::strcmp(e->value, "copy") != 0)
        return 0;
    return copy_email(ctx, gens, move) ? 1 : -1;
}

// Claims only "issuer" with the value "copy". Other issuer entries fall through to
// v2i_GENERAL_NAME_ex, which has no such type and rejects them.
int issuer_special(X509V3_CTX* ctx, const CONF_ENTRY* e, GENERAL_NAMES* gens) {
    if (v3_name_compare(e->name, "issuer") != 0 || e->value == nullptr || std::strcmp(e->value, "copy") != 0)
        return 0;
    return copy_issuer(ctx, gens) ? 1 : -1;
}

// "permitted;DNS" and "excluded.1.URI": the type name follows one separator.
const char* subtree_type(const char* name, const char* prefix) {
    // For "permitted;DNS" n is 9, the separator sits at index 9 and the result points at "DNS"
    // from index 10. A bare "permitted" or "permitted;" gives null. The result points into name,
    // so it lives no longer than name does.
    const size_t n = std::strlen(prefix);
    if (std::strncmp(name, prefix, n) != 0 || name[n] == '\0' || name[n + 1] == '\0')
        return nullptr;
    return name + n + 1;
}

}  // namespace

extern "C" {

// Parses value as the given type into out, or into a new name when out is null. On failure null is
// returned and a caller's out is left for the caller to free.
GENERAL_NAME* a2i_GENERAL_NAME(GENERAL_NAME* out, const X509V3_EXT_METHOD*, X509V3_CTX* ctx, int type,
                               const char* value, int is_nc) {
    if (value == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, X509V3_R_MISSING_VALUE);
        return nullptr;
    }
    GENERAL_NAME* gen = out != nullptr ? out : GENERAL_NAME_create();
    if (gen == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    bool ok = true;
    switch (type) {
    case GEN_EMAIL:
    case GEN_DNS:
    case GEN_URI: {
        ASN1_IA5STRING* s = ia5(value);
        if (s == nullptr) {
            VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
            ok = false;
        } else {
            GENERAL_NAME_set0_content(gen, type, s);
        }
        break;
    }
    case GEN_RID: {
        ASN1_OBJECT* obj = OBJ_txt2obj(value, 0);
        if (obj == nullptr) {
            VARL_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_BAD_OBJECT, "value=%s", value);
            ok = false;
        } else {
            GENERAL_NAME_set0_content(gen, type, obj);
        }
        break;
    }
    case GEN_IPADD: {
        // A name constraint needs a network rather than a single host address, so is_nc selects a
        // different parser.
        ASN1_OCTET_STRING* ip = is_nc ? IP_net_from_text(value) : IP_address_from_text(value);
        if (ip == nullptr) {
            VARL_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_BAD_IP_ADDRESS, "value=%s", value);
            ok = false;
        } else {
            GENERAL_NAME_set0_content(gen, type, ip);
        }
        break;
    }
    case GEN_DIRNAME:
        if (!do_dirname(gen, value, ctx)) {
            // Raised on top of any error do_dirname has already reported, such as the missing
            // section.
            VARL_RAISE(ERR_LIB_X509V3, X509V3_R_DIRNAME_ERROR);
            ok = false;
        }
        break;
    case GEN_OTHERNAME:
        if (!do_othername(gen, value, ctx)) {
            VARL_RAISE(ERR_LIB_X509V3, X509V3_R_OTHERNAME_ERROR);
            ok = false;
        }
        break;
    default:
        VARL_RAISE(ERR_LIB_X509V3, X509V3_R_UNSUPPORTED_TYPE);
        ok = false;
        break;
    }
    if (!ok) {
        // Only a name created here is released; freeing the caller's would lead to a double free
        // in v2i_NAME_CONSTRAINTS.
        if (out == nullptr)
            GENERAL_NAME_release(gen);
        return nullptr;
    }
    return gen;
}

GENERAL_NAME* v2i_GENERAL_NAME_ex(GENERAL_NAME* out, const X509V3_EXT_METHOD* method, X509V3_CTX* ctx,
                                  const CONF_ENTRY* e, int is_nc) {
    struct Row {
        const char* name;
        int type;
    };
    static constexpr Row kTypes[] = {{"email", GEN_EMAIL}, {"URI", GEN_URI},        {"DNS", GEN_DNS},
                                     {"RID", GEN_RID},     {"IP", GEN_IPADD},        {"dirName", GEN_DIRNAME},
                                     {"otherName", GEN_OTHERNAME}};
    // Checked before the type lookup, so an entry with no value reports a missing value even when
    // its name is unknown too.
    if (e->value == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, X509V3_R_MISSING_VALUE);
        return nullptr;
    }
    for (const Row& r : kTypes)
        if (v3_name_compare(e->name, r.name) == 0)
            return a2i_GENERAL_NAME(out, method, ctx, r.type, e->value, is_nc);
    VARL_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_UNSUPPORTED_OPTION, "name=%s", e->name);
    return nullptr;
}

GENERAL_NAME* GENERAL_NAME_from_value(const X509V3_EXT_METHOD* method, X509V3_CTX* ctx, const CONF_ENTRY* e) {
    return v2i_GENERAL_NAME_ex(nullptr, method, ctx, e, 0);
}

GENERAL_NAMES* v2i_GENERAL_NAMES(const X509V3_EXT_METHOD* method, X509V3_CTX* ctx, const VARNEL_PTR_STACK* list) {
    return build_names(method, ctx, list, nullptr);
}

GENERAL_NAMES* v2i_subject_alt(const X509V3_EXT_METHOD* method, X509V3_CTX* ctx, const VARNEL_PTR_STACK* list) {
    return build_names(method, ctx, list, subject_special);
}

GENERAL_NAMES* v2i_issuer_alt(const X509V3_EXT_METHOD* method, X509V3_CTX* ctx, const VARNEL_PTR_STACK* list) {
    return build_names(method, ctx, list, issuer_special);
}

// Each entry becomes one subtree, filed under permitted or excluded by its name prefix. One bad
// entry discards the whole result.
NAME_CONSTRAINTS* v2i_NAME_CONSTRAINTS(const X509V3_EXT_METHOD* method, X509V3_CTX* ctx,
                                       const VARNEL_PTR_STACK* list) {
    NAME_CONSTRAINTS* nc = NAME_CONSTRAINTS_create();
    if (nc == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    for (int i = 0; i < VARNEL_sk_count(list); i++) {
        const auto* e = static_cast<const CONF_ENTRY*>(VARNEL_sk_value(list, i));
        VARNEL_PTR_STACK** slot;
        const char* type;
        if ((type = subtree_type(e->name, "permitted")) != nullptr) {
            slot = &nc->permittedSubtrees;
        } else if ((type = subtree_type(e->name, "excluded")) != nullptr) {
            slot = &nc->excludedSubtrees;
        } else {
            VARL_RAISE(ERR_LIB_X509V3, X509V3_R_INVALID_SYNTAX);
            goto fail;
        }
        {
            // A temporary entry that borrows the type name and value from e. It owns nothing and
            // must not be freed.
            CONF_ENTRY tval{nullptr, const_cast<char*>(type), e->value};
            GENERAL_SUBTREE* sub = GENERAL_SUBTREE_create();
            if (sub == nullptr) {
                VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
                goto fail;
            }
            // The base that came with the subtree is filled in place, so on failure it is still
            // owned by sub and goes with it.
            GENERAL_NAME* base = v2i_GENERAL_NAME_ex(sub->base, method, ctx, &tval, 1);
            if (base == nullptr) {
                GENERAL_SUBTREE_release(sub);
                goto fail;
            }
            sub->base = base;
            // The stack is created when the first subtree of its kind arrives, so a kind with no
            // entries gets no stack. Until the append succeeds sub is not part of nc and has to be
            // released separately.
            if ((*slot == nullptr && (*slot = VARNEL_sk_create_empty()) == nullptr) || !VARNEL_sk_append(*slot, sub)) {
                GENERAL_SUBTREE_release(sub);
                VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
                goto fail;
            }
        }
    }
    return nc;
fail:
    NAME_CONSTRAINTS_release(nc);
    return nullptr;
}

}  // extern "C"
