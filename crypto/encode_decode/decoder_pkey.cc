// Decoder contexts for keys: the decoders named after the wanted key types,
// the decoders that feed them, and the construct callback that turns a
// decoded object reference into a key object.
#include <string.h>

#include "internal/codec_impl.h"
#include "internal/context.h"
#include "internal/ec.h"
#include "internal/threads.h"
#include "internal/evp_pkey.h"
#include "internal/namemap.h"
#include "internal/prov.h"
#include "internal/rsa.h"
#include "internal/slots.h"
#include "varnel/ec.h"
#include "varnel/rsa.h"

using tamzel::codec::PtrList;

namespace {

// What a key context of one key type and selection is made of: the key
// managers, the decoders named after them (the first `base`) and the
// decoders that feed those. Built once per library context and shared by
// the contexts made from it until the providers change.
struct Plan {
    int refs;
    char* keytype;
    int selection;
    int base;
    PtrList<VARL_DECODER> decoders;
    // Each decoder's "input" and "structure" properties (NULL when absent).
    PtrList<const char> inputs;
    PtrList<const char> structures;
    PtrList<EVP_KEY_MANAGER> keymgmts;
    // Every decoder is the library's own: each reads exactly one DER
    // element from its input.
    bool own_decoders;
};

void plan_release(Plan* plan) {
    if (plan == nullptr || __atomic_sub_fetch(&plan->refs, 1, __ATOMIC_ACQ_REL) > 0) return;
    for (int i = 0; i < plan->decoders.n; i++) VARL_DECODER_release(plan->decoders.items[i]);
    plan->decoders.release();
    plan->inputs.release();
    plan->structures.release();
    for (int i = 0; i < plan->keymgmts.n; i++) EVP_KEYMGMT_release(plan->keymgmts.items[i]);
    plan->keymgmts.release();
    VARL_free(plan->keytype);
    VARL_free(plan);
}

// The plans of one library context. `generation` moves with every flush,
// so a plan built across a provider change is used once and not kept.
struct PlanCache {
    CRYPTO_SHARED_LOCK* lock;
    unsigned generation;
    PtrList<Plan> plans;
};

// A handful of key types and selections are in use at a time.
constexpr int kMaxPlans = 32;

void cache_clear_locked(PlanCache* c) {
    for (int i = 0; i < c->plans.n; i++) plan_release(c->plans.items[i]);
    c->plans.n = 0;
    c->generation++;
}

void* cache_new(VARL_LIBRARY_CONTEXT*) {
    auto* c = static_cast<PlanCache*>(VARL_zalloc(sizeof(PlanCache)));
    if (c != nullptr && (c->lock = CRYPTO_lock_create()) == nullptr) {
        VARL_free(c);
        c = nullptr;
    }
    return c;
}

void cache_free(void* data) {
    auto* c = static_cast<PlanCache*>(data);
    if (c == nullptr) return;
    cache_clear_locked(c);
    c->plans.release();
    CRYPTO_lock_destroy(c->lock);
    VARL_free(c);
}

// Freed before the method stores (2) and the provider store (1).
const VARL_LIB_CTX_SLOT_METHOD kCacheMethod = {3, &cache_new, &cache_free};

PlanCache* cache_of(VARL_LIBRARY_CONTEXT* libctx) {
    return static_cast<PlanCache*>(varl_lib_ctx_slot(libctx, VARL_LIB_CTX_DECODER_PLAN_SLOT, &kCacheMethod));
}

bool same_keytype(const char* a, const char* b) {
    return a == nullptr ? b == nullptr : b != nullptr && strcmp(a, b) == 0;
}

void collect_keymgmt(EVP_KEY_MANAGER* km, void* arg) {
    auto* list = static_cast<PtrList<EVP_KEY_MANAGER>*>(arg);
    EVP_KEYMGMT_add_ref(km);
    if (!list->push(km)) EVP_KEYMGMT_release(km);
}

struct AddDecoders {
    Plan* plan;
    VARL_DECODER_CTX* ctx;
    // Name numbers of the key managers of the wanted type.
    PtrList<EVP_KEY_MANAGER> wanted;
    bool failed;
};

// A decoder named after a wanted key manager (which answers to all its
// names through one number) whose selection test passes.
void add_decoder(VARL_DECODER* d, void* arg) {
    auto* a = static_cast<AddDecoders*>(arg);
    if (a->failed || d->head.prov == nullptr) return;
    if (d->does_selection != nullptr &&
        !tamzel::call(d->does_selection, tamzel::codec::head_provctx(&d->head), a->plan->selection))
        return;
    for (int i = 0; i < a->wanted.n; i++) {
        if (a->wanted.items[i]->name_id != d->head.name_id) continue;
        VARL_DECODER_add_ref(d);
        if (!a->plan->decoders.push(d)) {
            VARL_DECODER_release(d);
            a->failed = true;
        }
        return;
    }
}

// The default and base providers built into the library.
bool own_provider(const VARL_PROVIDER* prov) {
    if (prov == nullptr || varl_provider_module(prov) != nullptr) return false;
    const char* name = varl_provider_name(prov);
    return name != nullptr && (strcmp(name, "default") == 0 || strcmp(name, "base") == 0);
}

Plan* plan_build(VARL_LIBRARY_CONTEXT* libctx, const char* keytype, int selection) {
    auto* plan = static_cast<Plan*>(VARL_zalloc(sizeof(Plan)));
    if (plan == nullptr) return nullptr;
    plan->refs = 1;
    plan->selection = selection;
    if (keytype != nullptr && (plan->keytype = VARL_strdup(keytype)) == nullptr) {
        plan_release(plan);
        return nullptr;
    }
    EVP_KEYMGMT_each_provided(libctx, &collect_keymgmt, &plan->keymgmts);
    const bool ec_alias =
        keytype != nullptr && (strcmp(keytype, "id-ecPublicKey") == 0 || strcmp(keytype, "1.2.840.10045.2.1") == 0);
    AddDecoders a{plan, nullptr, {}, false};
    for (int i = 0; i < plan->keymgmts.n && !a.failed; i++) {
        EVP_KEY_MANAGER* km = plan->keymgmts.items[i];
        if (keytype == nullptr || EVP_KEYMGMT_has_name(km, keytype) || (ec_alias && EVP_KEYMGMT_has_name(km, "SM2")))
            a.failed = !a.wanted.push(km);
    }
    if (!a.failed) VARL_DECODER_each_provided(libctx, &add_decoder, &a);
    a.wanted.release();
    if (a.failed) {
        plan_release(plan);
        return nullptr;
    }
    plan->base = plan->decoders.n;
    if (plan->base > 0) tamzel::codec::extend_chain(libctx, &plan->decoders);
    plan->own_decoders = true;
    for (int i = 0; i < plan->decoders.n; i++)
        if (!own_provider(plan->decoders.items[i]->head.prov)) plan->own_decoders = false;
    for (int i = 0; i < plan->decoders.n; i++) {
        const tamzel::codec::MethodHead& h = plan->decoders.items[i]->head;
        const bool props = h.props != nullptr;
        if (!plan->inputs.push(props ? tamzel::codec::head_property(&h, "input") : nullptr) ||
            !plan->structures.push(props ? tamzel::codec::head_property(&h, "structure") : nullptr)) {
            plan_release(plan);
            return nullptr;
        }
    }
    return plan;
}

// The plan for a key type and selection, with a reference for the caller.
Plan* plan_for(VARL_LIBRARY_CONTEXT* libctx, const char* keytype, int selection) {
    PlanCache* c = cache_of(libctx);
    unsigned generation = 0;
    if (c != nullptr) {
        tamzel::LockGuard hold(c->lock, true);
        for (int i = 0; i < c->plans.n; i++) {
            Plan* p = c->plans.items[i];
            if (p->selection == selection && same_keytype(p->keytype, keytype)) {
                __atomic_add_fetch(&p->refs, 1, __ATOMIC_RELAXED);
                return p;
            }
        }
        generation = c->generation;
    }
    Plan* plan = plan_build(libctx, keytype, selection);
    if (plan == nullptr || c == nullptr) return plan;
    tamzel::LockGuard hold(c->lock);
    if (c->generation != generation || c->plans.n >= kMaxPlans) return plan;
    for (int i = 0; i < c->plans.n; i++) {
        Plan* p = c->plans.items[i];
        if (p->selection == selection && same_keytype(p->keytype, keytype)) return plan;
    }
    __atomic_add_fetch(&plan->refs, 1, __ATOMIC_RELAXED);
    if (!c->plans.push(plan)) plan_release(plan);
    return plan;
}

struct KeyConstruct {
    VARL_LIBRARY_CONTEXT* libctx;
    char* propq;
    int selection;
    Plan* plan;  // its key managers
    char* object_type;
    EVP_PKEY** target;
};

void construct_free(KeyConstruct* data) {
    if (data == nullptr) return;
    plan_release(data->plan);
    VARL_free(data->propq);
    VARL_free(data->object_type);
    VARL_free(data);
}

void cleanup(void* arg) { construct_free(static_cast<KeyConstruct*>(arg)); }

// The decoder's own provider's key manager of the object's type, else any
// that the library context finds for it.
EVP_KEY_MANAGER* keymgmt_for(KeyConstruct* data, const VARL_PROVIDER* prov) {
    const PtrList<EVP_KEY_MANAGER>& kms = data->plan->keymgmts;
    // The key managers of one provider share its library context's names:
    // the type's number is looked up once.
    int type_id = -1;
    for (int i = 0; i < kms.n && data->object_type != nullptr; i++) {
        EVP_KEY_MANAGER* km = kms.items[i];
        if (EVP_KEYMGMT_provider_of(km) != prov || !evp_keymgmt_can_load(km)) continue;
        if (type_id < 0 && prov != nullptr)
            type_id = varl_namemap_lookup(varl_namemap_of_ctx(varl_provider_lib_ctx(prov)), data->object_type);
        if (prov != nullptr ? type_id != 0 && km->name_id == type_id : EVP_KEYMGMT_has_name(km, data->object_type)) {
            EVP_KEYMGMT_add_ref(km);
            return km;
        }
    }
    return data->object_type != nullptr ? EVP_KEYMGMT_lookup(data->libctx, data->object_type, data->propq)
                                        : nullptr;
}

int construct(VARL_DECODER_STEP* step, const VARL_PARAM params[], void* arg) {
    auto* data = static_cast<KeyConstruct*>(arg);
    const VARL_PARAM* p = VARL_PARAM_find_const(params, "data-type");
    if (p != nullptr) {
        char* type = nullptr;
        if (!VARL_PARAM_read_utf8_string(p, &type, 0)) return 0;
        VARL_free(data->object_type);
        data->object_type = type;
    }
    p = VARL_PARAM_find_const(params, "reference");
    if (p == nullptr || p->data_type != VARL_PARAM_OCTET_STRING) return 0;
    VARL_DECODER* decoder = VARL_DECODER_STEP_decoder_of(step);
    const VARL_PROVIDER* prov = decoder->head.prov;
    EVP_KEY_MANAGER* km = keymgmt_for(data, prov);
    if (km == nullptr) return *data->target != nullptr;
    void* keydata = nullptr;
    if (EVP_KEYMGMT_provider_of(km) == prov) {
        keydata = evp_keymgmt_op_load(km, p->data, p->data_size);
    } else {
        // Across providers: the decoder exports its object as parameters,
        // which the key manager imports (only the recorded selection).
        KEY_IMPORT_STATE st{km, nullptr, data->selection};
        const int exported = decoder->export_object != nullptr &&
                             VARL_DECODER_export(step, p->data, p->data_size, &evp_keymgmt_util_try_import, &st);
        keydata = st.keydata;
        if (!exported && keydata != nullptr) {
            evp_keymgmt_op_free(km, keydata);
            keydata = nullptr;
        }
    }
    EVP_PKEY* pkey = nullptr;
    if (keydata != nullptr && (pkey = evp_keymgmt_util_wrap_keydata(km, keydata)) == nullptr)
        evp_keymgmt_op_free(km, keydata);
    *data->target = pkey;
    EVP_KEYMGMT_release(km);
    return *data->target != nullptr;
}

// A step of the context for decoder i of the plan; false when it could not
// be made (without an "input" property the plain constructor says why).
bool add_step(VARL_DECODER_CTX* ctx, const Plan* plan, int i) {
    VARL_DECODER* d = plan->decoders.items[i];
    const char* input = plan->inputs.items[i];
    void* dctx = d->newctx != nullptr ? tamzel::call(d->newctx, tamzel::codec::head_provctx(&d->head)) : nullptr;
    VARL_DECODER_STEP* step = dctx == nullptr    ? nullptr
                              : input == nullptr ? varl_decoder_instance_new(d, dctx)
                                                 : varl_decoder_instance_new_typed(d, dctx, input,
                                                                                   plan->structures.items[i]);
    if (step == nullptr) {
        if (dctx != nullptr) tamzel::call(d->freectx, dctx);
        return false;
    }
    if (!varl_decoder_ctx_add_decoder_inst(ctx, step)) {
        varl_decoder_instance_free(step);
        return false;
    }
    return true;
}

// The context's steps from a plan: every decoder of the key type must make
// its step; a feeding decoder that cannot is left out.
bool steps_from_plan(VARL_DECODER_CTX* ctx, const Plan* plan, bool with_extra) {
    for (int i = 0; i < plan->decoders.n; i++) {
        if (i >= plan->base && !with_extra) break;
        if (!add_step(ctx, plan, i) && i < plan->base) return false;
    }
    return true;
}

int setup(VARL_DECODER_CTX* ctx, EVP_PKEY** pkey, const char* keytype, VARL_LIBRARY_CONTEXT* libctx,
          const char* propquery, bool with_extra) {
    auto* data = static_cast<KeyConstruct*>(VARL_zalloc(sizeof(KeyConstruct)));
    if (data == nullptr || (propquery != nullptr && (data->propq = VARL_strdup(propquery)) == nullptr) ||
        (data->plan = plan_for(libctx, keytype, ctx->selection)) == nullptr) {
        construct_free(data);
        VARL_RAISE_AS("varl_decoder_ctx_setup_for_pkey", ERR_LIB_DECODER, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    data->libctx = libctx;
    data->selection = ctx->selection;
    data->target = pkey;
    if (!steps_from_plan(ctx, data->plan, with_extra)) {
        construct_free(data);
        return 0;
    }
    if (ctx->steps.n == 0) {
        construct_free(data);
        return 1;
    }
    VARL_DECODER_CTX_set_construct(ctx, &construct);
    VARL_DECODER_CTX_set_construct_data(ctx, data);
    VARL_DECODER_CTX_set_cleanup(ctx, &cleanup);
    return 1;
}

// The library's own SubjectPublicKeyInfo decoders that a key read by its
// type's method can be handed to directly: what they would take it as.
extern "C" const VARL_DISPATCH_ENTRY varl_rsa_spki_der_decoder[];
extern "C" const VARL_DISPATCH_ENTRY varl_ec_spki_der_decoder[];

struct SpkiRow {
    const char* name;
    const VARL_DISPATCH_ENTRY* decoder;
};

constexpr int kNidRsa = 6;   // rsaEncryption
constexpr int kNidEc = 408;  // id-ecPublicKey

// Plain RSA and EC keys; other kinds take the decoders' road.
bool spki_row_of(const EVP_PKEY* legacy, void* key, SpkiRow* row) {
    switch (EVP_PKEY_query_base_id(legacy)) {
        case kNidRsa:
            if (RSA_query_flag_bits(static_cast<RSA*>(key), RSA_KIND_MASK) != 0) return false;
            *row = {"RSA", varl_rsa_spki_der_decoder};
            return true;
        case kNidEc:
            if ((EC_KEY_query_flags(static_cast<EC_KEY*>(key)) & EC_KEY_SM2_RANGE) != 0) return false;
            *row = {"EC", varl_ec_spki_der_decoder};
            return true;
        default: return false;
    }
}

bool same_decode(const VARL_DECODER* d, const VARL_DISPATCH_ENTRY* table) {
    for (const VARL_DISPATCH_ENTRY* e = table; e->function_id != 0; e++)
        if (e->function_id == VARL_FUNC_DECODER_DECODE) return reinterpret_cast<void (*)(void)>(d->decode) == e->function;
    return false;
}

// The one decoder of the plan that runs the row's decode, or NULL.
const VARL_DECODER* sole_decoder(const Plan* plan, const VARL_DISPATCH_ENTRY* table) {
    const VARL_DECODER* found = nullptr;
    for (int i = 0; i < plan->decoders.n; i++) {
        if (!same_decode(plan->decoders.items[i], table)) continue;
        if (found != nullptr) return nullptr;
        found = plan->decoders.items[i];
    }
    return found;
}

bool retain_key(bool rsa, void* key) {
    return rsa ? RSA_retain(static_cast<RSA*>(key)) != 0 : EC_KEY_retain(static_cast<EC_KEY*>(key)) != 0;
}

void release_key(bool rsa, void* key) {
    if (rsa) RSA_release(static_cast<RSA*>(key));
    else EC_KEY_release(static_cast<EC_KEY*>(key));
}

}  // namespace

namespace tamzel::codec {

void decoder_plans_flush(VARL_LIBRARY_CONTEXT* libctx) {
    PlanCache* c = cache_of(libctx);
    if (c == nullptr) return;
    tamzel::LockGuard hold(c->lock);
    cache_clear_locked(c);
}

}  // namespace tamzel::codec

extern "C" {

int varl_decoder_ctx_setup_for_pkey(VARL_DECODER_CTX* ctx, EVP_PKEY** pkey, const char* keytype,
                                    VARL_LIBRARY_CONTEXT* libctx, const char* propquery) {
    return setup(ctx, pkey, keytype, libctx, propquery, false);
}

int varl_decoder_pkey_reads_one_element(const char* keytype, int selection, VARL_LIBRARY_CONTEXT* libctx) {
    Plan* plan = plan_for(libctx, keytype, selection);
    const int own = plan != nullptr && plan->decoders.n > 0 && plan->own_decoders ? 1 : 0;
    plan_release(plan);
    return own;
}

int varl_decoder_pkey_adopt_spki(EVP_PKEY** out, const EVP_PKEY* legacy, const char* keytype, int selection,
                                 VARL_LIBRARY_CONTEXT* libctx, const char* propquery) {
    void* key = legacy != nullptr ? EVP_PKEY_legacy_key_of(legacy) : nullptr;
    SpkiRow row{};
    if (key == nullptr || !spki_row_of(legacy, key, &row)) return 0;
    Plan* plan = plan_for(libctx, keytype, selection);
    const VARL_DECODER* d = plan != nullptr && plan->own_decoders ? sole_decoder(plan, row.decoder) : nullptr;
    EVP_KEY_MANAGER* km = nullptr;
    if (d != nullptr) {
        KeyConstruct data{libctx, const_cast<char*>(propquery), selection, plan, const_cast<char*>(row.name), out};
        km = keymgmt_for(&data, d->head.prov);
    }
    const bool rsa = row.decoder == varl_rsa_spki_der_decoder;
    EVP_PKEY* pkey = nullptr;
    if (km != nullptr && EVP_KEYMGMT_provider_of(km) == d->head.prov && retain_key(rsa, key)) {
        // Bound to the decoder's library context, as the decoder does.
        auto* provctx = static_cast<const VARL_PROV_CONTEXT*>(tamzel::codec::head_provctx(&d->head));
        VARL_LIBRARY_CONTEXT* bound = provctx != nullptr ? varl_prov_ctx_library_context(provctx) : nullptr;
        if (rsa) varl_rsa_assign_libctx(static_cast<RSA*>(key), bound);
        else varl_ec_key_put_libctx(static_cast<EC_KEY*>(key), bound);
        void* ref = key;
        void* keydata = evp_keymgmt_op_load(km, &ref, sizeof ref);
        if (ref != nullptr) release_key(rsa, ref);
        if (keydata != nullptr && (pkey = evp_keymgmt_util_wrap_keydata(km, keydata)) == nullptr)
            evp_keymgmt_op_free(km, keydata);
    }
    EVP_KEYMGMT_release(km);
    plan_release(plan);
    *out = pkey;
    return pkey != nullptr ? 1 : 0;
}

VARL_DECODER_CTX* VARL_DECODER_CTX_new_for_pkey(EVP_PKEY** pkey, const char* input_type, const char* input_struct,
                                                const char* keytype, int selection, VARL_LIBRARY_CONTEXT* libctx,
                                                const char* propquery) {
    if (pkey == nullptr) {
        VARL_RAISE(ERR_LIB_DECODER, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    VARL_DECODER_CTX* ctx = VARL_DECODER_CTX_new();
    if (ctx == nullptr) return nullptr;
    // The plan holds the feeding decoders add_extra would find.
    if (!VARL_DECODER_CTX_set_input_type(ctx, input_type) || !VARL_DECODER_CTX_set_input_structure(ctx, input_struct) ||
        !VARL_DECODER_CTX_set_selection(ctx, selection) ||
        !setup(ctx, pkey, keytype, libctx, propquery, true)) {
        VARL_DECODER_CTX_destroy(ctx);
        return nullptr;
    }
    return ctx;
}

}  // extern "C"

TAMZEL_SLOT(VARL_DECODER_CTX_new_for_pkey, VARL_DECODER_CTX_new_for_pkey);
