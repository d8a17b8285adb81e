// Decoder methods: the record built from a provider's decoder table, the
// decoder store of the library context, steps and the accessors.
#include "internal/codec_impl.h"
#include "internal/context.h"
#include "internal/slots.h"

using tamzel::codec::MethodHead;

namespace {

// Turns rows of a provider's algorithm table into decoder records, hands them out through the
// method store in one library context slot, and wraps them in steps for a decoder context. A
// lookup by name or number and the walk over all decoders pass this same kind, the same
// constructor and the same reference callbacks to the shared fetch code. A record is reference
// counted; each step holds one reference and the provider-side context made for it. Flushing the
// store or dropping a provider also discards the cached key plans, which hold decoder references
// of their own.
const EVP_FETCH_KIND kDecoderKind = {VARL_LIB_CTX_DECODER_STORE_SLOT, ERR_LIB_DECODER, "Name", nullptr};

// The first non-null function for a slot wins, so a table that lists the same id twice keeps its
// earlier entry. The cast gives the generic pointer the slot's own function type.
template <class F>
void fill_first(F& slot, void (*fn)(void)) {
    if (slot == nullptr) slot = reinterpret_cast<F>(fn);
}

// Ends a record without looking at its reference count, so it is for a failed construction or the
// last release. It also runs after a failed head_init, on a head that may be only partly filled.
void decoder_free(VARL_DECODER* d) {
    tamzel::codec::head_free(&d->head);
    VARL_free(d);
}

// Ids with no case are passed over, so a table with further functions still yields a decoder.
void fill(VARL_DECODER* d, uint32_t id, void (*fn)(void)) {
    switch (id) {
        case VARL_FUNC_DECODER_NEWCTX: fill_first(d->newctx, fn); break;
        case VARL_FUNC_DECODER_FREECTX: fill_first(d->freectx, fn); break;
        case VARL_FUNC_DECODER_GET_PARAMS: fill_first(d->get_params, fn); break;
        case VARL_FUNC_DECODER_GETTABLE_PARAMS: fill_first(d->gettable_params, fn); break;
        case VARL_FUNC_DECODER_SET_CTX_PARAMS: fill_first(d->set_ctx_params, fn); break;
        case VARL_FUNC_DECODER_SETTABLE_CTX_PARAMS: fill_first(d->settable_ctx_params, fn); break;
        case VARL_FUNC_DECODER_DOES_SELECTION: fill_first(d->does_selection, fn); break;
        case VARL_FUNC_DECODER_DECODE: fill_first(d->decode, fn); break;
        case VARL_FUNC_DECODER_EXPORT_OBJECT: fill_first(d->export_object, fn); break;
        default: break;
    }
}

// Constructor handed to the fetch code. The record starts zeroed, which is what lets fill_first
// recognise an empty slot and lets the check after the loop find missing functions.
void* decoder_from_algorithm(int name_id, const VARL_ALGORITHM_ROW* row, VARL_PROVIDER* prov) {
    auto* d = static_cast<VARL_DECODER*>(VARL_zalloc(sizeof(VARL_DECODER)));
    if (d == nullptr) {
        VARL_RAISE_AS("varl_decoder_new", ERR_LIB_DECODER, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    if (!tamzel::codec::head_init(&d->head, name_id, row, prov, ERR_LIB_DECODER, "varl_decoder_new")) {
        decoder_free(d);
        return nullptr;
    }
    // An entry with function id 0 ends the table. A null table fills nothing, and the missing
    // decode function then gets the row rejected below.
    for (const VARL_DISPATCH_ENTRY* e = row->implementation; e != nullptr && e->function_id != 0; e++)
        fill(d, e->function_id, e->function);
    // newctx and freectx must come as a pair or not at all, and decode is required. With newctx
    // but no freectx the test is false != true, so the row is refused; with decode alone it is
    // true != true, so the row passes.
    if ((d->newctx == nullptr) != (d->freectx == nullptr) || d->decode == nullptr) {
        decoder_free(d);
        VARL_RAISE_AS("varl_decoder_from_algorithm", ERR_LIB_DECODER, ERR_R_INVALID_PROVIDER_FUNCTIONS);
        return nullptr;
    }
    // Comes after the table check, so a row with an inconsistent set of functions is turned away
    // before the provider is taken.
    if (!tamzel::codec::head_take_provider(&d->head, prov)) {
        decoder_free(d);
        return nullptr;
    }
    return d;
}

int store_add_ref(void* m) { return VARL_DECODER_add_ref(static_cast<VARL_DECODER*>(m)); }
void store_release(void* m) { VARL_DECODER_release(static_cast<VARL_DECODER*>(m)); }

// Callers select by name with id 0, or by number with a null name. Either way the result is the
// caller's to give back with VARL_DECODER_release.
VARL_DECODER* fetch(VARL_LIBRARY_CONTEXT* libctx, int id, const char* name, const char* properties) {
    return static_cast<VARL_DECODER*>(evp_fetch_method_of_kind(&kDecoderKind, libctx, VARL_OP_DECODER, id, name,
                                                               properties, decoder_from_algorithm, store_add_ref,
                                                               store_release));
}

// For accessors that treat a null decoder as an error and raise it. The name, description,
// matching and parameter functions skip this and return null or 0 quietly.
bool null_decoder(const VARL_DECODER* d) {
    if (d != nullptr) return false;
    VARL_RAISE(ERR_LIB_DECODER, ERR_R_PASSED_NULL_PARAMETER);
    return true;
}

}  // namespace

extern "C" {

VARL_DECODER* VARL_DECODER_obtain(VARL_LIBRARY_CONTEXT* libctx, const char* name, const char* properties) {
    return fetch(libctx, 0, name, properties);
}

VARL_DECODER* varl_decoder_from_algorithm(int name_id, const VARL_ALGORITHM_ROW* row, VARL_PROVIDER* prov) {
    return static_cast<VARL_DECODER*>(decoder_from_algorithm(name_id, row, prov));
}

VARL_DECODER* varl_decoder_obtain_by_number(VARL_LIBRARY_CONTEXT* libctx, int id, const char* properties) {
    return fetch(libctx, id, nullptr, properties);
}

// Has no null check, unlike the release: the caller must already hold a valid decoder.
int VARL_DECODER_add_ref(VARL_DECODER* decoder) {
    tamzel::codec::head_add_ref(&decoder->head);
    return 1;
}

// Only the call whose head_drop_ref reports the last reference frees the record; null is ignored.
void VARL_DECODER_release(VARL_DECODER* decoder) {
    if (decoder != nullptr && tamzel::codec::head_drop_ref(&decoder->head)) decoder_free(decoder);
}

const VARL_PROVIDER* VARL_DECODER_get0_provider(const VARL_DECODER* decoder) {
    return null_decoder(decoder) ? nullptr : decoder->head.prov;
}

// Points into the provider's algorithm row and is not a copy, so the caller must not free it.
const char* VARL_DECODER_get0_properties(const VARL_DECODER* decoder) {
    return null_decoder(decoder) ? nullptr : decoder->head.row->property_definition;
}

const PROPERTY_SET* varl_decoder_parsed_properties(const VARL_DECODER* decoder) {
    return null_decoder(decoder) ? nullptr : decoder->head.props;
}

// Returns 0 for null, a value the key manager search for decoded objects also treats as no name.
int varl_decoder_get_number(const VARL_DECODER* decoder) {
    return null_decoder(decoder) ? 0 : decoder->head.name_id;
}

const char* VARL_DECODER_name_of(const VARL_DECODER* decoder) {
    return decoder != nullptr ? decoder->head.type_name : nullptr;
}

const char* VARL_DECODER_description_of(const VARL_DECODER* decoder) {
    return decoder != nullptr ? decoder->head.row->algorithm_description : nullptr;
}

int VARL_DECODER_matches_name(const VARL_DECODER* decoder, const char* name) {
    return decoder != nullptr ? tamzel::codec::head_matches_name(&decoder->head, name) : 0;
}

// A callback that wants to keep a decoder takes its own reference, as add_decoder does when it
// collects decoders for a plan.
void VARL_DECODER_each_provided(VARL_LIBRARY_CONTEXT* libctx, void (*fn)(VARL_DECODER* decoder, void* arg),
                                void* arg) {
    evp_fetch_each_of_kind(&kDecoderKind, libctx, VARL_OP_DECODER, reinterpret_cast<void (*)(void*, void*)>(fn), arg,
                           decoder_from_algorithm, store_add_ref, store_release);
}

int VARL_DECODER_each_name(const VARL_DECODER* decoder, void (*fn)(const char* name, void* data), void* data) {
    return decoder != nullptr ? tamzel::codec::head_each_name(&decoder->head, fn, data) : 0;
}

// Returns 0 both for a null decoder and for one whose provider offers no get_params, without
// raising an error.
int VARL_DECODER_read_params(VARL_DECODER* decoder, VARL_PARAM params[]) {
    if (decoder == nullptr || decoder->get_params == nullptr) return 0;
    return tamzel::call(decoder->get_params, params);
}

const VARL_PARAM* VARL_DECODER_param_descriptors(const VARL_DECODER* decoder) {
    if (decoder == nullptr || decoder->gettable_params == nullptr) return nullptr;
    return tamzel::call(decoder->gettable_params, tamzel::codec::head_provctx(&decoder->head));
}

const VARL_PARAM* VARL_DECODER_ctx_param_descriptors(const VARL_DECODER* decoder) {
    if (decoder == nullptr || decoder->settable_ctx_params == nullptr) return nullptr;
    return tamzel::call(decoder->settable_ctx_params, tamzel::codec::head_provctx(&decoder->head));
}

// Plans go first because they hold references to decoders: clearing the store alone would leave
// old decoders in use through them. The flush also moves the plan generation, so a plan whose
// build began earlier is not cached. Having no store counts as success.
int varl_decoder_store_flush_cache(VARL_LIBRARY_CONTEXT* libctx) {
    tamzel::codec::decoder_plans_flush(libctx);
    METHOD_STORE* store = evp_fetch_store_in_slot(libctx, VARL_LIB_CTX_DECODER_STORE_SLOT);
    return store != nullptr ? varl_method_store_clear_cache(store) : 1;
}

int varl_decoder_store_drop_provider(const VARL_PROVIDER* prov) {
    tamzel::codec::decoder_plans_flush(varl_provider_lib_ctx(prov));
    METHOD_STORE* store = evp_fetch_store_in_slot(varl_provider_lib_ctx(prov), VARL_LIB_CTX_DECODER_STORE_SLOT);
    return store != nullptr ? varl_method_store_drop_provider(store, prov) : 1;
}

// Reads the step's input type and structure from the decoder's properties. With "input=der" and no
// "structure", the step gets "der" and a null structure; without "input" it fails with an error
// that quotes the properties. On failure decoderctx still belongs to the caller.
VARL_DECODER_STEP* varl_decoder_instance_new(VARL_DECODER* decoder, void* decoderctx) {
    if (null_decoder(decoder)) return nullptr;
    const MethodHead& h = decoder->head;
    if (h.props == nullptr) {
        VARL_RAISE_DATA(ERR_LIB_DECODER, ERR_R_INVALID_PROPERTY_DEFINITION,
                        "there are no property definitions with decoder %s", h.type_name);
        return nullptr;
    }
    const char* input = tamzel::codec::head_property(&h, "input");
    if (input == nullptr) {
        VARL_RAISE_DATA(ERR_LIB_DECODER, ERR_R_INVALID_PROPERTY_DEFINITION,
                        "the mandatory 'input' property is missing for decoder %s (properties: %s)", h.type_name,
                        h.row->property_definition);
        return nullptr;
    }
    return varl_decoder_instance_new_typed(decoder, decoderctx, input, tamzel::codec::head_property(&h, "structure"));
}

// Takes the two strings ready-made, which spares a plan the property lookups for each new context.
// The decoder must not be null here.
VARL_DECODER_STEP* varl_decoder_instance_new_typed(VARL_DECODER* decoder, void* decoderctx, const char* input_type,
                                                   const char* input_structure) {
    auto* step = static_cast<VARL_DECODER_STEP*>(VARL_zalloc(sizeof(VARL_DECODER_STEP)));
    if (step == nullptr) {
        VARL_RAISE_AS("varl_decoder_instance_new", ERR_LIB_DECODER, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    // The strings are stored as pointers, not copied, so they must outlive the step.
    step->input_type = input_type;
    step->input_structure = input_structure;
    VARL_DECODER_add_ref(decoder);
    step->decoder = decoder;
    // From here the step owns decoderctx, and varl_decoder_instance_free passes it to freectx.
    step->decoderctx = decoderctx;
    return step;
}

void varl_decoder_instance_free(VARL_DECODER_STEP* step) {
    if (step == nullptr) return;
    if (step->decoder != nullptr) {
        // Must precede the release, which may free the record that holds freectx.
        if (step->decoder->freectx != nullptr) tamzel::call(step->decoder->freectx, step->decoderctx);
        VARL_DECODER_release(step->decoder);
    }
    VARL_free(step);
}

VARL_DECODER* VARL_DECODER_STEP_decoder_of(VARL_DECODER_STEP* step) {
    return step != nullptr ? step->decoder : nullptr;
}

void* VARL_DECODER_STEP_decoder_ctx_of(VARL_DECODER_STEP* step) {
    return step != nullptr ? step->decoderctx : nullptr;
}

const char* VARL_DECODER_STEP_input_type_of(VARL_DECODER_STEP* step) {
    return step != nullptr ? step->input_type : nullptr;
}

// For a null step was_set is left untouched, so a caller should set it beforehand. Otherwise it
// receives bit 0 of the step's flags as 0 or 1.
const char* VARL_DECODER_STEP_input_structure_of(VARL_DECODER_STEP* step, int* was_set) {
    if (step == nullptr) return nullptr;
    if (was_set != nullptr) *was_set = (step->flags & 1u) != 0;
    return step->input_structure;
}

}  // extern "C"

// The VARL_ functions defined above each have a line here; the lower-case varl_ ones have none.
TAMZEL_SLOT(VARL_DECODER_obtain, VARL_DECODER_obtain);
TAMZEL_SLOT(VARL_DECODER_add_ref, VARL_DECODER_add_ref);
TAMZEL_SLOT(VARL_DECODER_release, VARL_DECODER_release);
TAMZEL_SLOT(VARL_DECODER_get0_provider, VARL_DECODER_get0_provider);
TAMZEL_SLOT(VARL_DECODER_get0_properties, VARL_DECODER_get0_properties);
TAMZEL_SLOT(VARL_DECODER_name_of, VARL_DECODER_name_of);
TAMZEL_SLOT(VARL_DECODER_description_of, VARL_DECODER_description_of);
TAMZEL_SLOT(VARL_DECODER_matches_name, VARL_DECODER_matches_name);
TAMZEL_SLOT(VARL_DECODER_each_provided, VARL_DECODER_each_provided);
TAMZEL_SLOT(VARL_DECODER_each_name, VARL_DECODER_each_name);
TAMZEL_SLOT(VARL_DECODER_read_params, VARL_DECODER_read_params);
TAMZEL_SLOT(VARL_DECODER_param_descriptors, VARL_DECODER_param_descriptors);
TAMZEL_SLOT(VARL_DECODER_ctx_param_descriptors, VARL_DECODER_ctx_param_descriptors);
TAMZEL_SLOT(VARL_DECODER_STEP_decoder_of, VARL_DECODER_STEP_decoder_of);
TAMZEL_SLOT(VARL_DECODER_STEP_decoder_ctx_of, VARL_DECODER_STEP_decoder_ctx_of);
TAMZEL_SLOT(VARL_DECODER_STEP_input_type_of, VARL_DECODER_STEP_input_type_of);
TAMZEL_SLOT(VARL_DECODER_STEP_input_structure_of, VARL_DECODER_STEP_input_structure_of);
