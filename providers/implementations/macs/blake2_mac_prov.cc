// The "BLAKE2BMAC" and "BLAKE2SMAC" MACs: keyed BLAKE2 with a settable
// output size, salt and personalisation.
#include <cstring>

#include "internal/blake2.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "providers/implementations/macs/maccommon.h"
#include "varnel/provider.h"

namespace {

using namespace tamzel::prov;

// Computes keyed BLAKE2 MACs from one class template, instantiated once for BLAKE2b and once for
// BLAKE2s with the hash functions passed as template arguments. Settings and the key collect in
// the context's param block and key buffer, and hashing starts when init hands both to InitKey,
// which prepares the state that update and final work on. Since params and key outlive a
// computation, init can run again without a key to begin the next message. The two dispatch tables
// at the end publish the methods under the provider's slot numbers.
template <class State, class Param, size_t Block, size_t MaxOut, size_t Salt, size_t Personal,
          void (*Defaults)(Param*), void (*SetLength)(Param*, uint8_t), void (*SetKeyLength)(Param*, uint8_t),
          void (*SetSalt)(Param*, const uint8_t*, size_t), void (*SetPersonal)(Param*, const uint8_t*, size_t),
          int (*InitKey)(State*, const Param*, const void*), int (*Update)(State*, const void*, size_t),
          int (*Final)(unsigned char*, State*)>
struct Blake2Mac {
    // Has to stay free of owned pointers: dupctx copies it byte for byte, and freectx wipes and
    // releases just this one block.
    struct Ctx {
        State state;
        Param params;
        // Kept after init so that a later init without a key can reuse it. The length in use is in
        // params.key_length.
        unsigned char key[MaxOut];
    };

    static void* newctx(void*) {
        if (!varl_prov_available()) return nullptr;
        auto* c = static_cast<Ctx*>(VARL_zalloc(sizeof(Ctx)));
        if (c) Defaults(&c->params);
        return c;
    }
    static void* dupctx(void* src) { return varl_prov_available() ? VARL_memdup(src, sizeof(Ctx)) : nullptr; }
    static void freectx(void* c) { VARL_clear_free(c, sizeof(Ctx)); }

    // Stores the key for the next init and notes its length in the params; the running state is
    // not touched. A refused length leaves the earlier key in place.
    static int set_key(Ctx* c, const unsigned char* key, size_t len) {
        if (len == 0 || len > MaxOut) {
            VARL_RAISE_AS("blake2_setkey", ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH);
            return 0;
        }
        std::memcpy(c->key, key, len);
        // Clears what a longer earlier key may have left behind: with MaxOut 64 and a 16-byte key,
        // the last 48 bytes become zero.
        std::memset(c->key + len, 0, MaxOut - len);
        SetKeyLength(&c->params, static_cast<uint8_t>(len));
        return 1;
    }

    // Stops at the first bad parameter, so those handled before it stay applied. It writes to
    // params and key but not to state, so a MAC already under way is unaffected until init runs
    // again.
    static int set_ctx_params(void* vctx, const VARL_PARAM* params) {
        auto* c = static_cast<Ctx*>(vctx);
        if (!params) return 1;
        constexpr const char* fn = "blake2_mac_set_ctx_params";
        const VARL_PARAM* p = VARL_PARAM_find_const(params, "size");
        if (p) {
            size_t size = 0;
            // The range check has to come before the cast to uint8_t below: a size of 256 would
            // otherwise narrow to 0.
            if (!VARL_PARAM_read_size(p, &size) || size < 1 || size > MaxOut) {
                VARL_RAISE_AS(fn, ERR_LIB_PROV, PROV_R_NOT_XOF_OR_INVALID_LENGTH);
                return 0;
            }
            SetLength(&c->params, static_cast<uint8_t>(size));
        }
        // p may still point at the "size" entry here, so this relies on octets_param setting it to
        // null when "key" is absent. The same holds for the two lookups that follow.
        if (!octets_param(params, "key", &p)) return 0;
        if (p && !set_key(c, static_cast<const unsigned char*>(p->data), p->data_size)) return 0;
        if (!octets_param(params, "custom", &p)) return 0;
        if (p) {
            // Shorter values, even empty ones, are accepted and passed on with their length.
            if (p->data_size > Personal) {
                VARL_RAISE_AS(fn, ERR_LIB_PROV, PROV_R_INVALID_CUSTOM_LENGTH);
                return 0;
            }
            SetPersonal(&c->params, static_cast<const uint8_t*>(p->data), p->data_size);
        }
        if (!octets_param(params, "salt", &p)) return 0;
        if (p) {
            if (p->data_size > Salt) {
                VARL_RAISE_AS(fn, ERR_LIB_PROV, PROV_R_INVALID_SALT_LENGTH);
                return 0;
            }
            SetSalt(&c->params, static_cast<const uint8_t*>(p->data), p->data_size);
        }
        return 1;
    }

    // Parameters are applied first, so a key argument replaces a key found among them. Without an
    // argument the stored key is used again, and a stored length of 0 means that none was set.
    static int init(void* vctx, const unsigned char* key, size_t keylen, const VARL_PARAM* params) {
        auto* c = static_cast<Ctx*>(vctx);
        if (!varl_prov_available() || !set_ctx_params(c, params)) return 0;
        if (key) {
            if (!set_key(c, key, keylen)) return 0;
        } else if (c->params.key_length == 0) {
            VARL_RAISE_AS("blake2_mac_init", ERR_LIB_PROV, PROV_R_NO_KEY_SET);
            return 0;
        }
        return InitKey(&c->state, &c->params, c->key);
    }

    static int update(void* vctx, const unsigned char* data, size_t len) {
        // Empty input succeeds without calling Update, so data may be null when len is 0.
        return len == 0 || Update(&static_cast<Ctx*>(vctx)->state, data, len);
    }

    // The output length was fixed at init: that is what final writes.
    static int final(void* vctx, unsigned char* out, size_t* outl, size_t outsize) {
        auto* c = static_cast<Ctx*>(vctx);
        // Checked before out or outl is written, so a buffer that is too small leaves both as they
        // were.
        if (!varl_prov_available() || !out_fits(outsize, c->state.outlen)) return 0;
        *outl = c->state.outlen;
        return Final(out, &c->state);
    }

    static int get_ctx_params(void* vctx, VARL_PARAM* params) {
        // Reads the length from the params rather than the state, so it can be asked for before
        // init.
        return write_sizes(params, static_cast<Ctx*>(vctx)->params.digest_length, Block);
    }

    static const VARL_PARAM* gettable(void*, void*) { return kGettable; }
    static const VARL_PARAM* settable(void*, void*) { return kSettable; }
    static constexpr VARL_PARAM kGettable[] = {
        {"size", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
        {"block-size", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
        {nullptr, 0, nullptr, 0, 0},
    };
    // Has to name the same parameters that set_ctx_params looks up; the entry with the null name
    // ends the list.
    static constexpr VARL_PARAM kSettable[] = {
        {"size", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
        {"key", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
        {"custom", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
        {"salt", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
        {nullptr, 0, nullptr, 0, 0},
    };
};

using Blake2b = Blake2Mac<BLAKE2B_STATE, BLAKE2B_PARAM, BLAKE2B_BLOCKBYTES, BLAKE2B_OUTBYTES, BLAKE2B_SALTBYTES,
                          BLAKE2B_PERSONALBYTES, BLAKE2b_param_defaults, BLAKE2b_param_set_digest_length,
                          BLAKE2b_param_set_key_length, BLAKE2b_param_set_salt, BLAKE2b_param_set_personal,
                          BLAKE2b_init_key, BLAKE2b_update, BLAKE2b_final>;
using Blake2s = Blake2Mac<BLAKE2S_STATE, BLAKE2S_PARAM, BLAKE2S_BLOCKBYTES, BLAKE2S_OUTBYTES, BLAKE2S_SALTBYTES,
                          BLAKE2S_PERSONALBYTES, BLAKE2s_param_defaults, BLAKE2s_param_set_digest_length,
                          BLAKE2s_param_set_key_length, BLAKE2s_param_set_salt, BLAKE2s_param_set_personal,
                          BLAKE2s_init_key, BLAKE2s_update, BLAKE2s_final>;

}  // namespace

// Builds one table body for an instantiation M. The slot number tells the caller which signature
// to use, so each pairing has to match; the zero entry ends the table.
#define VARL_BLAKE2_MAC_ENTRIES(M)                                                                  \
    {kMacNewCtx, VARL_MAC_FN(&M::newctx)}, {kMacDupCtx, VARL_MAC_FN(&M::dupctx)},                 \
        {kMacFreeCtx, VARL_MAC_FN(&M::freectx)}, {kMacInit, VARL_MAC_FN(&M::init)},               \
        {kMacUpdate, VARL_MAC_FN(&M::update)}, {kMacFinal, VARL_MAC_FN(&M::final)},               \
        {kMacGetCtxParams, VARL_MAC_FN(&M::get_ctx_params)},                                      \
        {kMacSetCtxParams, VARL_MAC_FN(&M::set_ctx_params)},                                      \
        {kMacGettableCtxParams, VARL_MAC_FN(&M::gettable)},                                       \
        {kMacSettableCtxParams, VARL_MAC_FN(&M::settable)}, {0, nullptr}

// The extern "C" also gives these const arrays external linkage, which a const at namespace scope
// would not have by default.
extern "C" const VARL_DISPATCH_ENTRY varl_blake2bmac_functions[] = {VARL_BLAKE2_MAC_ENTRIES(Blake2b)};
extern "C" const VARL_DISPATCH_ENTRY varl_blake2smac_functions[] = {VARL_BLAKE2_MAC_ENTRIES(Blake2s)};
