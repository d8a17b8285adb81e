// Decoder contexts and the decoding run: the chain is walked from the
// outermost encoding inwards, each decoder handing its output to the steps
// before it in the list until the construct callback takes an object.
#include "internal/bio.h"
#include "internal/codec_impl.h"
#include "internal/namemap.h"
#include "internal/slots.h"
#include "varnel/err.h"

using tamzel::codec::same_name;

namespace {

// Runs a chain of decoder steps over a BIO. decoder_process starts the run and is also the
// callback handed to each decoder; it and walk_candidates call each other, with one Level per
// nesting, until the construct callback takes an object. Steps nearer the raw input have higher
// indexes, and a level tries only indexes below its producer, which bounds the recursion. The
// context must hold its steps, callbacks and passphrase source before VARL_DECODER_from_bio is
// called; VARL_DECODER_CTX_add_extra appends the decoders that can feed those already present.
constexpr uint32_t kEntered = 1u << 31;
// The construct callback was called at this level or deeper, even if it refused the object.
// Travels upwards and ends the search there.
constexpr uint32_t kConstructed = 1u << 30;
// The structure set on the context has been compared once. Travels downwards, so that inner
// layers, which have structures of their own, are not held to it.
constexpr uint32_t kStructureChecked = 1u << 29;
// Extension stages of a chain; each stage feeds the one before it.
constexpr int kMaxExtraStages = 11;

// State of one nesting. producer is the index of the step whose output is handed on, or the number
// of steps at the start of a run. input is read at the first level alone; deeper levels get a
// memory BIO over the producer's output. flags carries results back to the caller.
struct Level {
    VARL_DECODER_CTX* ctx;
    BIO* input;
    int producer;
    int depth;
    uint32_t flags;
};

// Returns true for a null context, with the error already raised, so callers just return 0.
bool null_ctx(const void* ctx) {
    if (ctx != nullptr) return false;
    VARL_RAISE(ERR_LIB_DECODER, ERR_R_PASSED_NULL_PARAMETER);
    return true;
}

VARL_DECODER_STEP* step_at(VARL_DECODER_CTX* ctx, int i) { return ctx->steps.items[i]; }

// Null stands both for a decoder without newctx and for a failed call; callers treat the two alike
// and make no step.
void* new_decoder_ctx(const VARL_DECODER* d) {
    return d->newctx != nullptr ? tamzel::call(d->newctx, tamzel::codec::head_provctx(&d->head)) : nullptr;
}

// Declared early because walk_candidates passes it to the decoders while it calls walk_candidates
// itself.
int decoder_process(const VARL_PARAM params[], void* arg);

// Reads the optional UTF-8 string of `key`; false when present but not one.
bool optional_utf8(const VARL_PARAM* params, const char* key, const char** out) {
    const VARL_PARAM* p = VARL_PARAM_find_const(params, key);
    // An absent key leaves *out untouched, so callers set it to null beforehand.
    return p == nullptr || VARL_PARAM_read_utf8_view(p, out) != 0;
}

VARL_LIBRARY_CONTEXT* libctx_of(const VARL_DECODER* d) { return varl_provider_lib_ctx(d->head.prov); }

// Whether the producer's output is the candidate's input: the producer
// answers to the candidate's input type. Within one library context the
// name numbers are compared, the candidate's looked up once.
bool feeds(const VARL_DECODER_CTX* ctx, const VARL_DECODER* producer, VARL_DECODER_STEP* cand) {
    if (producer->head.prov == nullptr) return false;
    const VARL_DECODER* d = cand->decoder;
    // Name numbers come from the map of one library context and mean nothing in another, so across
    // contexts the names themselves are compared.
    if (d->head.prov == nullptr || libctx_of(d) != libctx_of(producer))
        return VARL_DECODER_matches_name(producer, cand->input_type) != 0;
    // Marks a failed lookup with the chain length plus one, which is never 0. With three steps the
    // mark is 4: the lookup is not repeated while the chain has three steps, but is tried again
    // once a fourth is added.
    const uint32_t now = static_cast<uint32_t>(ctx->steps.n) + 1;
    if (cand->input_id == 0 && cand->absent_at != now) {
        cand->input_id = varl_namemap_lookup(varl_namemap_of_ctx(libctx_of(d)), cand->input_type);
        if (cand->input_id == 0) cand->absent_at = now;
    }
    return cand->input_id != 0 && cand->input_id == producer->head.name_id;
}

// A name looked up once per library context it is asked in.
struct NameProbe {
    const char* name;
    VARL_LIBRARY_CONTEXT* libctx;
    int id;
    bool known;
};

bool named(const VARL_DECODER* d, NameProbe* probe) {
    if (d->head.prov == nullptr) return false;
    VARL_LIBRARY_CONTEXT* lib = libctx_of(d);
    // Consecutive candidates from one library context share a single lookup; a change of context
    // repeats it. A result of 0 is remembered too and matches no decoder.
    if (!probe->known || probe->libctx != lib) {
        probe->id = varl_namemap_lookup(varl_namemap_of_ctx(lib), probe->name);
        probe->libctx = lib;
        probe->known = true;
    }
    return probe->id != 0 && probe->id == d->head.name_id;
}

// The candidates of one level, tried from the end of the list.
int walk_candidates(Level* data, BIO* in, const VARL_DECODER* producer, const char* data_type,
                    const char* data_structure) {
    VARL_DECODER_CTX* ctx = data->ctx;
    // Each candidate must start at the same byte, so the position is kept and the BIO has to
    // support telling and seeking.
    const long pos = BIO_ctrl(in, BIO_CTRL_TELL, 0, nullptr);
    if (pos < 0) {
        VARL_RAISE(ERR_LIB_DECODER, ERR_R_BIO_LIB);
        return 0;
    }
    VARL_SHARED_BIO* cbio = varl_core_bio_wrap(in);
    if (cbio == nullptr) {
        VARL_RAISE(ERR_LIB_DECODER, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    int ok = 0;
    NameProbe type_probe{data_type, nullptr, 0, false};
    // At the start of a run over five steps this tries 4 down to 0; below step 2 it tries 1 and 0.
    // The index shrinks with each nesting, so the walk ends.
    for (int i = data->producer - 1; i >= 0; i--) {
        VARL_DECODER_STEP* cand = step_at(ctx, i);
        // Nothing has produced the first input, so the type set on the context filters instead. If
        // none is set, each step is a candidate.
        if (producer == nullptr) {
            if (ctx->input_type != nullptr && !same_name(cand->input_type, ctx->input_type)) continue;
        } else if (!feeds(ctx, producer, cand)) {
            continue;
        }
        // The producer may have said what its output is; then just decoders of that name qualify.
        if (data_type != nullptr && !named(cand->decoder, &type_probe)) continue;
        // A structure stated by the producer is strict: a candidate that declares none is passed
        // over.
        if (data_structure != nullptr &&
            (cand->input_structure == nullptr || !same_name(cand->input_structure, data_structure)))
            continue;
        // The flag is set before the comparison, so a mismatch uses up the check as well.
        // Candidates that declare no structure leave it open for the next one.
        if ((data->flags & kStructureChecked) == 0 && ctx->input_structure != nullptr &&
            cand->input_structure != nullptr) {
            data->flags |= kStructureChecked;
            if (!same_name(cand->input_structure, ctx->input_structure)) continue;
        }
        BIO_ctrl(in, BIO_CTRL_SEEK, pos, nullptr);
        // If the seek did not land, later candidates would read the wrong bytes, so the level
        // ends.
        if (BIO_ctrl(in, BIO_CTRL_TELL, 0, nullptr) != pos) break;

        // The candidate becomes the producer of the next level. Just the structure flag is
        // inherited; entered and constructed start clear and report on this one call.
        Level next{ctx, nullptr, i, data->depth + 1, data->flags & kStructureChecked};
        // Errors from a candidate that passes on the input are removed again. Those of one that
        // stops the run, or that reached the construct callback, are kept for the caller.
        ERR_place_mark();
        ok = tamzel::call(cand->decoder->decode, cand->decoderctx, cbio, ctx->selection, &decoder_process,
                          static_cast<void*>(&next), &varl_pw_prompt_for_read, static_cast<void*>(&ctx->pwdata));
        // Replaces the constructed bit with what the nested run reported and keeps the other bits
        // of this level.
        data->flags = (data->flags & ~kConstructed) | (next.flags & kConstructed);
        // A decoder returning 0 stops the walk. A nonzero result without a construct call means
        // the input was not its kind, and the next candidate may try.
        if (ok == 0 || (data->flags & kConstructed) != 0) {
            ERR_drop_last_mark();
            break;
        }
        ERR_unwind_to_mark();
        // It decoded one level deeper but nothing was made of it: no
        // backtracking into other candidates.
        if ((next.flags & kEntered) != 0) break;
    }
    varl_core_bio_release(cbio);
    return ok;
}

// The object callback of every decode call, and the first level of a run
// (no parameters).
int decoder_process(const VARL_PARAM params[], void* arg) {
    auto* data = static_cast<Level*>(arg);
    VARL_DECODER_CTX* ctx = data->ctx;
    // Tells walk_candidates that the decoder recognised its input and delivered something.
    data->flags |= kEntered;
    if (params == nullptr) {
        // One past the last index, so the first level reaches the whole chain. An empty chain
        // returns 0.
        data->producer = ctx->steps.n;
        return data->producer == 0 ? 0 : walk_candidates(data, data->input, nullptr, nullptr, nullptr);
    }
    VARL_DECODER_STEP* step = step_at(ctx, data->producer);
    // A decoder may call back more than once; each call starts afresh, so the last one decides the
    // bit.
    data->flags &= ~kConstructed;
    if (ctx->construct != nullptr) {
        // Set before the call and kept on refusal. A refused object is not yet a failure: its data
        // may still be an encoding that an earlier step can decode.
        data->flags |= kConstructed;
        if (tamzel::call(ctx->construct, step, params, ctx->construct_data) > 0) return 1;
    }
    const VARL_PARAM* p = VARL_PARAM_find_const(params, "data");
    // Without octets there is nothing to pass to a deeper step.
    if (p == nullptr || p->data_type != VARL_PARAM_OCTET_STRING) return 0;
    const char* data_type = nullptr;
    const char* data_structure = nullptr;
    if (!optional_utf8(params, "data-type", &data_type) || !optional_utf8(params, "data-structure", &data_structure))
        return 0;
    // With the type known, "type-specific" adds no further limit, and kept as a filter it would
    // reject candidates that name another structure or none.
    if (data_type != nullptr && data_structure != nullptr && same_name(data_structure, "type-specific"))
        data_structure = nullptr;
    // Step 0 has no steps before it that could take its output.
    if (data->producer == 0) return 0;
    // The BIO views the producer's bytes without copying them, so it is released before this
    // callback returns to the producer.
    BIO* mem = BIO_new_mem_buf(p->data, static_cast<int>(p->data_size));
    if (mem == nullptr) return 0;
    const int ok = walk_candidates(data, mem, step->decoder, data_type, data_structure);
    BIO_release(mem);
    return ok;
}

// Raised in the name of VARL_DECODER_from_bio. With input type "DER" and no structure, the text
// ends in "Input type: DER"; with both set, a comma separates the two parts.
void report_nothing_decoded(const VARL_DECODER_CTX* ctx) {
    const char* t = ctx->input_type;
    const char* s = ctx->input_structure;
    VARL_RAISE_DATA_AS("VARL_DECODER_from_bio", ERR_LIB_DECODER, ERR_R_UNSUPPORTED,
                       "No supported data to decode. %s%s%s%s%s%s", t != nullptr && s != nullptr ? " " : "",
                       t != nullptr ? "Input type: " : "", t != nullptr ? t : "",
                       t != nullptr && s != nullptr ? ", " : "", s != nullptr ? "Input structure: " : "",
                       s != nullptr ? s : "");
}

void collect_decoder(VARL_DECODER* d, void* arg) {
    auto* list = static_cast<tamzel::codec::PtrList<VARL_DECODER>*>(arg);
    // The list holds its own reference, which is given back if the push fails; that decoder is
    // then simply left out.
    VARL_DECODER_add_ref(d);
    if (!list->push(d)) VARL_DECODER_release(d);
}

// Looks in the range [from, to) and compares algorithm rows, so two method objects built from one
// row count as the same decoder.
bool row_present(const tamzel::codec::PtrList<VARL_DECODER>& chain, int from, int to, const VARL_ALGORITHM_ROW* row) {
    for (int k = from; k < to; k++)
        if (chain.items[k]->head.row == row) return true;
    return false;
}

}  // namespace

namespace tamzel::codec {

// Returns 0 both when there is no "input" property and when the name is not in the map.
int decoder_input_id(const NAME_MAP* map, const VARL_DECODER* d) {
    const char* input = d->head.props != nullptr ? head_property(&d->head, "input") : nullptr;
    return input != nullptr ? varl_namemap_lookup(map, input) : 0;
}

// Grows the chain stage by stage: for each entry of the current stage it appends the decoders
// whose name is that entry's input type. If one entry gains two feeders, the range [0, 1) is
// followed by [1, 3), and the next stage looks for feeders of those two. Appended entries carry a
// reference that the caller must release; the entries already there are left as they were.
void extend_chain(VARL_LIBRARY_CONTEXT* libctx, PtrList<VARL_DECODER>* chain) {
    PtrList<VARL_DECODER> all{};
    VARL_DECODER_each_provided(libctx, &collect_decoder, &all);
    const NAME_MAP* map = varl_namemap_of_ctx(libctx);
    // The input name number of each candidate, looked up when first needed
    // (-1 not yet); a decoder without an "input" property makes no step.
    auto* own_input = static_cast<int*>(VARL_malloc(sizeof(int) * static_cast<size_t>(all.n > 0 ? all.n : 1)));
    // Out of memory leaves the chain as it was, and the references gathered above are returned.
    if (own_input == nullptr) {
        for (int k = 0; k < all.n; k++) VARL_DECODER_release(all.items[k]);
        all.release();
        return;
    }
    for (int k = 0; k < all.n; k++) own_input[k] = -1;
    int start = 0;
    int end = chain->n;
    for (int stage = 0; stage < kMaxExtraStages; stage++) {
        int new_end = end;
        // Order matters because walk_candidates starts from the end: what the second pass appends
        // is tried before what the first pass appended.
        for (int pass = 0; pass < 2; pass++) {
            for (int j = start; j < end; j++) {
                const int wanted = decoder_input_id(map, chain->items[j]);
                if (wanted == 0) continue;
                for (int k = 0; k < all.n; k++) {
                    VARL_DECODER* d = all.items[k];
                    // The row check covers the current stage and what this one has added, so a
                    // decoder wanted by several entries is appended once, and a self-feeding one
                    // is not added again directly after itself.
                    if (d->head.prov == nullptr || d->head.name_id != wanted ||
                        row_present(*chain, start, new_end, d->head.row))
                        continue;
                    if (d->head.props == nullptr || head_property(&d->head, "input") == nullptr) continue;
                    if (own_input[k] < 0) own_input[k] = decoder_input_id(map, d);
                    // First the decoders that unwrap into their own kind
                    // ("DER" to "DER"), then the others.
                    const bool same_kind = own_input[k] == d->head.name_id;
                    // A "DER" decoder with input "DER" is taken in pass 0, one with input "PEM" in
                    // pass 1.
                    if (same_kind != (pass == 0)) continue;
                    VARL_DECODER_add_ref(d);
                    if (chain->push(d))
                        new_end++;
                    else
                        VARL_DECODER_release(d);
                }
            }
        }
        // No new decoders means that no later stage could find any.
        if (new_end == end) break;
        start = end;
        end = new_end;
    }
    VARL_free(own_input);
    // Drops the references of the search list; the entries pushed to the chain have their own.
    for (int k = 0; k < all.n; k++) VARL_DECODER_release(all.items[k]);
    all.release();
}

}  // namespace tamzel::codec

extern "C" {

VARL_DECODER_CTX* VARL_DECODER_CTX_new(void) {
    // Zeroed memory is the valid empty state: no steps, no callbacks, selection 0 and no type or
    // structure filter.
    auto* ctx = static_cast<VARL_DECODER_CTX*>(VARL_zalloc(sizeof(VARL_DECODER_CTX)));
    if (ctx == nullptr) VARL_RAISE(ERR_LIB_DECODER, ERR_R_MALLOC_FAILURE);
    return ctx;
}

void VARL_DECODER_CTX_destroy(VARL_DECODER_CTX* ctx) {
    if (ctx == nullptr) return;
    // Runs whenever a cleanup is set, even if construct_data is null, so the callback must cope
    // with that.
    if (ctx->cleanup != nullptr) tamzel::call(ctx->cleanup, ctx->construct_data);
    for (int i = 0; i < ctx->steps.n; i++) varl_decoder_instance_free(ctx->steps.items[i]);
    ctx->steps.release();
    varl_pw_reset(&ctx->pwdata);
    VARL_free(ctx->input_type);
    VARL_free(ctx->input_structure);
    VARL_free(ctx);
}

int VARL_DECODER_CTX_set_input_type(VARL_DECODER_CTX* ctx, const char* input_type) {
    if (null_ctx(ctx)) return 0;
    // The context keeps its own copy. Null removes the filter, and on a failed copy the previous
    // value stays.
    if (tamzel::codec::set_copy(&ctx->input_type, input_type)) return 1;
    VARL_RAISE(ERR_LIB_DECODER, ERR_R_MALLOC_FAILURE);
    return 0;
}

int VARL_DECODER_CTX_set_input_structure(VARL_DECODER_CTX* ctx, const char* input_structure) {
    if (null_ctx(ctx)) return 0;
    if (tamzel::codec::set_copy(&ctx->input_structure, input_structure)) return 1;
    VARL_RAISE(ERR_LIB_DECODER, ERR_R_MALLOC_FAILURE);
    return 0;
}

int VARL_DECODER_CTX_set_selection(VARL_DECODER_CTX* ctx, int selection) {
    if (null_ctx(ctx)) return 0;
    // Stored unchecked and handed unchanged to each decode call.
    ctx->selection = selection;
    return 1;
}

int VARL_DECODER_CTX_set_construct(VARL_DECODER_CTX* ctx, VARL_DECODER_CONSTRUCT* construct) {
    if (null_ctx(ctx)) return 0;
    ctx->construct = construct;
    return 1;
}

int VARL_DECODER_CTX_set_construct_data(VARL_DECODER_CTX* ctx, void* construct_data) {
    if (null_ctx(ctx)) return 0;
    // Replacing the pointer does not clean up the earlier data; the cleanup callback sees just the
    // value present when the context is destroyed.
    ctx->construct_data = construct_data;
    return 1;
}

int VARL_DECODER_CTX_set_cleanup(VARL_DECODER_CTX* ctx, VARL_DECODER_CLEANUP* cleanup) {
    if (null_ctx(ctx)) return 0;
    ctx->cleanup = cleanup;
    return 1;
}

VARL_DECODER_CONSTRUCT* VARL_DECODER_CTX_construct_of(VARL_DECODER_CTX* ctx) {
    return ctx != nullptr ? ctx->construct : nullptr;
}

void* VARL_DECODER_CTX_construct_data_of(VARL_DECODER_CTX* ctx) {
    return ctx != nullptr ? ctx->construct_data : nullptr;
}

VARL_DECODER_CLEANUP* VARL_DECODER_CTX_cleanup_of(VARL_DECODER_CTX* ctx) {
    return ctx != nullptr ? ctx->cleanup : nullptr;
}

int VARL_DECODER_CTX_count_decoders(VARL_DECODER_CTX* ctx) { return ctx != nullptr ? ctx->steps.n : 0; }

// On success the context owns the step and frees it on destruction; on failure it still belongs to
// the caller.
int varl_decoder_ctx_add_decoder_inst(VARL_DECODER_CTX* ctx, VARL_DECODER_STEP* step) {
    if (ctx->steps.push(step)) return 1;
    VARL_RAISE(ERR_LIB_DECODER, ERR_R_MALLOC_FAILURE);
    return 0;
}

int VARL_DECODER_CTX_add_decoder(VARL_DECODER_CTX* ctx, VARL_DECODER* decoder) {
    if (ctx == nullptr || decoder == nullptr) {
        VARL_RAISE(ERR_LIB_DECODER, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    void* dctx = new_decoder_ctx(decoder);
    if (dctx == nullptr) return 0;
    VARL_DECODER_STEP* step = varl_decoder_instance_new(decoder, dctx);
    if (step == nullptr) {
        // No step exists yet to own the decoder context, so it is freed directly. After that point
        // varl_decoder_instance_free is the one to call.
        tamzel::call(decoder->freectx, dctx);
        return 0;
    }
    if (!varl_decoder_ctx_add_decoder_inst(ctx, step)) {
        varl_decoder_instance_free(step);
        return 0;
    }
    return 1;
}

int VARL_DECODER_CTX_add_extra(VARL_DECODER_CTX* ctx, VARL_LIBRARY_CONTEXT* libctx, const char*) {
    if (null_ctx(ctx)) return 0;
    // Without steps there is no input type to look for, which is not an error.
    if (ctx->steps.items == nullptr) return 1;
    tamzel::codec::PtrList<VARL_DECODER> chain{};
    for (int i = 0; i < ctx->steps.n; i++)
        if (!chain.push(step_at(ctx, i)->decoder)) {
            chain.release();
            return 1;
        }
    // Entries below base are borrowed from the steps; those from base on came from extend_chain
    // with a reference to give back.
    const int base = chain.n;
    tamzel::codec::extend_chain(libctx, &chain);
    for (int k = base; k < chain.n; k++) {
        VARL_DECODER* d = chain.items[k];
        void* dctx = new_decoder_ctx(d);
        VARL_DECODER_STEP* s = dctx != nullptr ? varl_decoder_instance_new(d, dctx) : nullptr;
        // A decoder that cannot become a step is skipped and the others are still added.
        if (s == nullptr) {
            if (dctx != nullptr) tamzel::call(d->freectx, dctx);
        } else if (!ctx->steps.push(s)) {
            varl_decoder_instance_free(s);
        }
        // Gives back the reference from extend_chain, whether or not the step was added.
        VARL_DECODER_release(d);
    }
    chain.release();
    return 1;
}

int VARL_DECODER_CTX_set_params(VARL_DECODER_CTX* ctx, const VARL_PARAM params[]) {
    if (null_ctx(ctx)) return 0;
    int ok = 1;
    // A failing step does not end the loop: the others still get the parameters, and the result is
    // 0 if one of them failed.
    for (int i = 0; i < ctx->steps.n; i++) {
        VARL_DECODER_STEP* s = step_at(ctx, i);
        if (s->decoderctx == nullptr || s->decoder->set_ctx_params == nullptr) continue;
        if (!tamzel::call(s->decoder->set_ctx_params, s->decoderctx, params)) ok = 0;
    }
    return ok;
}

// This and the following passphrase setters all fill ctx->pwdata, which walk_candidates passes to
// each decoder with the prompt function.
int VARL_DECODER_CTX_set_passphrase_bytes(VARL_DECODER_CTX* ctx, const unsigned char* kstr, size_t klen) {
    return null_ctx(ctx) ? 0 : varl_pw_set_passphrase(&ctx->pwdata, kstr, klen);
}

int VARL_DECODER_CTX_set_pem_callback(VARL_DECODER_CTX* ctx, VARL_PEM_PASSWORD_CALLBACK* cb, void* cbarg) {
    return null_ctx(ctx) ? 0 : varl_pw_set_pem_password_cb(&ctx->pwdata, cb, cbarg);
}

int VARL_DECODER_CTX_set_pem_password_cb(VARL_DECODER_CTX* ctx, int (*cb)(char*, int, int, void*), void* data) {
    return VARL_DECODER_CTX_set_pem_callback(ctx, cb, data);
}

int VARL_DECODER_CTX_set_ui_method(VARL_DECODER_CTX* ctx, const UI_METH* ui_method, void* ui_data) {
    return null_ctx(ctx) ? 0 : varl_pw_set_ui_method(&ctx->pwdata, ui_method, ui_data);
}

int VARL_DECODER_CTX_set_passphrase_callback(VARL_DECODER_CTX* ctx, VARL_PASSPHRASE_CALLBACK* cb, void* cbarg) {
    return null_ctx(ctx) ? 0 : varl_pw_set_varl_passphrase_cb(&ctx->pwdata, cb, cbarg);
}

int VARL_DECODER_from_bio(VARL_DECODER_CTX* ctx, BIO* in) {
    if (in == nullptr) {
        VARL_RAISE(ERR_LIB_DECODER, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (ctx == nullptr || ctx->steps.n == 0) {
        VARL_RAISE_DATA(ERR_LIB_DECODER, DECODER_R_DECODER_NOT_FOUND,
                        "No decoders were found. For standard decoders you need at least one of the default or "
                        "base providers available. Did you forget to load them?");
        return 0;
    }
    // Compared after the run to tell whether a decoder added an error of its own.
    const uint32_t newest = ERR_peek_newest_code();
    BIO* filter = nullptr;
    if (BIO_ctrl(in, BIO_CTRL_TELL, 0, nullptr) < 0) {
        // A source that cannot rewind is read through a buffer that can.
        if ((filter = BIO_create(BIO_filter_readbuffer())) == nullptr) return 0;
        in = BIO_chain_append(filter, in);
    }
    // The producer index of 0 is a placeholder; decoder_process sets it to the number of steps
    // when called without parameters.
    Level first{ctx, in, 0, 0, 0};
    // Paired with varl_pw_drop_cache below; a return added between the two would skip it.
    varl_pw_cache_on(&ctx->pwdata);
    int ok = decoder_process(nullptr, &first);
    // Nothing was made: either no construct call happened, or the ones that
    // did took nothing (a block labelled for another key type). Say so
    // unless a decoder left a reason of its own.
    if ((first.flags & kConstructed) == 0 || ok <= 0) {
        const uint32_t now = ERR_peek_newest_code();
        if (now == newest || now == 0) report_nothing_decoded(ctx);
        // Needed because decoders return nonzero for input that is not theirs, so ok can be 1
        // although nothing was constructed.
        ok = 0;
    }
    varl_pw_drop_cache(&ctx->pwdata);
    if (filter != nullptr) {
        // The filter is taken off first, so that releasing it leaves the caller's BIO alone.
        BIO_unlink(filter);
        BIO_release(filter);
    }
    return ok;
}

// On success the pointer and length move past what was read: if 40 of 100 bytes are left, *pdata
// advances by 60 and *pdata_len becomes 40. On failure both stay as they were.
int VARL_DECODER_from_data(VARL_DECODER_CTX* ctx, const unsigned char** pdata, size_t* pdata_len) {
    if (pdata == nullptr || *pdata == nullptr || pdata_len == nullptr) {
        VARL_RAISE(ERR_LIB_DECODER, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // A memory BIO views at most INT_MAX bytes; more would be cut short.
    if (*pdata_len > 0x7fffffff) {
        VARL_RAISE(ERR_LIB_DECODER, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    BIO* mem = BIO_new_mem_buf(*pdata, static_cast<int>(*pdata_len));
    if (mem == nullptr) return 0;
    const int ok = VARL_DECODER_from_bio(ctx, mem);
    if (ok) {
        char* rest = nullptr;
        const long left = BIO_ctrl(mem, BIO_CTRL_INFO, 0, &rest);
        // If the BIO cannot say what is left, the whole input counts as read.
        if (left >= 0 && rest != nullptr) {
            *pdata = reinterpret_cast<const unsigned char*>(rest);
            *pdata_len = static_cast<size_t>(left);
        } else {
            *pdata += *pdata_len;
            *pdata_len = 0;
        }
    }
    BIO_release(mem);
    return ok;
}

int VARL_DECODER_export(VARL_DECODER_STEP* step, const void* reference, size_t reference_sz,
                        VARL_EXPORT_CALLBACK* export_cb, void* export_cbarg) {
    if (step == nullptr || reference == nullptr || export_cb == nullptr || export_cbarg == nullptr) {
        VARL_RAISE(ERR_LIB_DECODER, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    VARL_DECODER* d = step->decoder;
    // A decoder without an export function returns 0 and raises no error.
    if (d->export_object == nullptr) return 0;
    return tamzel::call(d->export_object, step->decoderctx, reference, reference_sz, export_cb, export_cbarg);
}

}  // extern "C"

TAMZEL_SLOT(VARL_DECODER_CTX_new, VARL_DECODER_CTX_new);
TAMZEL_SLOT(VARL_DECODER_CTX_destroy, VARL_DECODER_CTX_destroy);
TAMZEL_SLOT(VARL_DECODER_CTX_set_input_type, VARL_DECODER_CTX_set_input_type);
TAMZEL_SLOT(VARL_DECODER_CTX_set_input_structure, VARL_DECODER_CTX_set_input_structure);
TAMZEL_SLOT(VARL_DECODER_CTX_set_selection, VARL_DECODER_CTX_set_selection);
TAMZEL_SLOT(VARL_DECODER_CTX_set_construct, VARL_DECODER_CTX_set_construct);
TAMZEL_SLOT(VARL_DECODER_CTX_set_construct_data, VARL_DECODER_CTX_set_construct_data);
TAMZEL_SLOT(VARL_DECODER_CTX_set_cleanup, VARL_DECODER_CTX_set_cleanup);
// The two getters that return function pointers use the plain form of the macro; the one returning
// void* does not.
TAMZEL_SLOT_PLAIN(VARL_DECODER_CTX_construct_of, VARL_DECODER_CTX_construct_of);
TAMZEL_SLOT(VARL_DECODER_CTX_construct_data_of, VARL_DECODER_CTX_construct_data_of);
TAMZEL_SLOT_PLAIN(VARL_DECODER_CTX_cleanup_of, VARL_DECODER_CTX_cleanup_of);
TAMZEL_SLOT(VARL_DECODER_CTX_count_decoders, VARL_DECODER_CTX_count_decoders);
TAMZEL_SLOT(VARL_DECODER_CTX_add_decoder, VARL_DECODER_CTX_add_decoder);
TAMZEL_SLOT(VARL_DECODER_CTX_add_extra, VARL_DECODER_CTX_add_extra);
TAMZEL_SLOT(VARL_DECODER_CTX_set_params, VARL_DECODER_CTX_set_params);
TAMZEL_SLOT(VARL_DECODER_CTX_set_passphrase_bytes, VARL_DECODER_CTX_set_passphrase_bytes);
TAMZEL_SLOT(VARL_DECODER_CTX_set_pem_callback, VARL_DECODER_CTX_set_pem_callback);
TAMZEL_SLOT(VARL_DECODER_CTX_set_ui_method, VARL_DECODER_CTX_set_ui_method);
TAMZEL_SLOT(VARL_DECODER_CTX_set_passphrase_callback, VARL_DECODER_CTX_set_passphrase_callback);
TAMZEL_SLOT(VARL_DECODER_from_bio, VARL_DECODER_from_bio);
TAMZEL_SLOT(VARL_DECODER_from_data, VARL_DECODER_from_data);
TAMZEL_SLOT(VARL_DECODER_export, VARL_DECODER_export);
