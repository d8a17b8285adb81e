// The template decoder: BER or DER input into a value of any declared type,
// walking its descriptor (X.690 8 for BER, 10 for DER).
#include <cstring>

#include "internal/asn1_codec.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "varnel/buffer.h"
#include "varnel/stack.h"

namespace {

using tamzel::asn1::item_of;
using tamzel::asn1::raise_event;
using Cache = ASN1_HEADER_CACHE;

// Turns encoded bytes into a value by walking the descriptor of its type. The public calls end in
// asn1_item_embed_d2i, which acts on the kind of item and sends fields through the template
// functions, and these call it back for the field's own item; simple types end in
// asn1_d2i_ex_primitive and asn1_ex_c2i. Results are 1 for decoded, -1 for an optional element
// that is absent, and 0 for an error. The input pointer moves on success alone. A header cache
// shared along the way saves parsing one header again, and must be cleared once that header is
// used up.
constexpr int kMaxDepth = 30;
// The outer string is gathered at depth 0 and a constructed piece met at depth 5 is refused, so
// five constructed levels may lie inside the outer one.
constexpr int kMaxStringNest = 5;

// Passed down the whole recursion so that new values and external decoders get the caller's
// library context.
struct Ctx {
    VARL_LIBRARY_CONTEXT* libctx;
    const char* propq;
};

void cache_clear(Cache* c) {
    if (c != nullptr)
        c->valid = 0;
}

void raise(int reason) { VARL_RAISE(ERR_LIB_ASN1, reason); }
void nested() { VARL_RAISE(ERR_LIB_ASN1, ERR_R_NESTED_ASN1_ERROR); }

void type_data(const ASN1_ITEM_DEF* it, const ASN1_FIELD_DEF* field) {
    if (field != nullptr)
        ERR_append_data(4, "Field=", field->name, ", Type=", it->name);
    else
        ERR_append_data(2, "Type=", it->name);
}

// The length test comes first, so a single remaining byte is not read past.
bool eoc_at(const unsigned char* p, long len) { return len >= 2 && p[0] == 0 && p[1] == 0; }

// Reads one header, checking tag and class when exptag >= 0: 1, -1 absent, 0.
int asn1_check_tlen(long* olen, int* otag, int* oclass, char* oinf, char* ocons, const unsigned char** in, long len,
                    int exptag, int expclass, char opt, Cache* ctx) {
    const unsigned char* p = *in;
    int i, ptag, pclass;
    long plen;
    if (len <= 0) {
        raise(ASN1_R_TOO_SMALL);
        cache_clear(ctx);
        return 0;
    }
    // A cached header is replayed without looking at the input, so *in must be where it was when
    // the header was stored.
    if (ctx != nullptr && ctx->valid) {
        i = ctx->ret;
        plen = ctx->plen;
        pclass = ctx->pclass;
        ptag = ctx->ptag;
        p += ctx->hdrlen;
    } else {
        i = ASN1_get_object(&p, &plen, &ptag, &pclass, len);
        if (ctx != nullptr) {
            ctx->ret = i;
            ctx->plen = plen;
            ctx->pclass = pclass;
            ctx->ptag = ptag;
            ctx->hdrlen = static_cast<int32_t>(p - *in);
            ctx->valid = 1;
            // A header that claims more than the input is not kept.
            if (!(i & (ASN1_HEADER_ERROR | ASN1_HEADER_INDEFINITE)) && plen + ctx->hdrlen > len) {
                raise(ASN1_R_TOO_LONG);
                cache_clear(ctx);
                return 0;
            }
        }
    }
    if (i & ASN1_HEADER_ERROR) {
        raise(ASN1_R_BAD_OBJECT_HEADER);
        cache_clear(ctx);
        return 0;
    }
    // With exptag at -1 the cache stays valid, which lets a caller look at the tag first and then
    // read the same header again.
    if (exptag >= 0) {
        if (exptag != ptag || expclass != pclass) {
            // Absent is not an error: neither *in nor the cache is touched, so the next field or
            // alternative can test the same header.
            if (opt)
                return -1;
            raise(ASN1_R_WRONG_TAG);
            cache_clear(ctx);
            return 0;
        }
        // The tag matched, so the caller will move on to the contents and the stored header would
        // be wrong there.
        cache_clear(ctx);
    }
    // An indefinite header gives no length, so the result is all the input after it: 20 bytes with
    // a 2 byte header give 18. The caller must find the end marker itself.
    if (i & ASN1_HEADER_INDEFINITE)
        plen = len - (p - *in);
    if (oinf != nullptr)
        *oinf = (i & ASN1_HEADER_INDEFINITE) ? 1 : 0;
    if (ocons != nullptr)
        *ocons = (i & V_ASN1_CONSTRUCTED) ? 1 : 0;
    if (olen != nullptr)
        *olen = plen;
    if (oclass != nullptr)
        *oclass = pclass;
    if (otag != nullptr)
        *otag = ptag;
    *in = p;
    return 1;
}

// Finds the end of an indefinite element whose header has been read.
bool asn1_find_end(const unsigned char** in, long len, char inf) {
    if (!inf) {
        *in += len;
        return true;
    }
    // Counts the end markers still owed, starting with the one for the header already read. For
    // the contents 30 80 00 00 00 00 it goes 1, 2, 1, 0.
    uint32_t expected_eoc = 1;
    const unsigned char* p = *in;
    while (len > 0) {
        if (eoc_at(p, len)) {
            p += 2;
            len -= 2;
            if (--expected_eoc == 0)
                break;
            continue;
        }
        long plen;
        char pinf;
        const unsigned char* q = p;
        if (!asn1_check_tlen(&plen, nullptr, nullptr, &pinf, nullptr, &p, len, -1, 0, 0, nullptr)) {
            nested();
            return false;
        }
        // An indefinite element is entered by passing its header alone, and its marker is added to
        // the count. A definite one is skipped whole, so zero bytes inside it are not taken for
        // markers.
        if (pinf) {
            // Keeps the count from wrapping round to 0, which would look like a finished element.
            if (expected_eoc == UINT32_MAX) {
                nested();
                return false;
            }
            expected_eoc++;
        } else {
            p += plen;
        }
        len -= p - q;
    }
    // The input ran out with markers still owed.
    if (expected_eoc) {
        raise(ASN1_R_MISSING_EOC);
        return false;
    }
    *in = p;
    return true;
}

// With a null buf the bytes are passed over and not kept.
bool collect_data(BUF_MEM* buf, const unsigned char** p, long plen) {
    if (buf != nullptr) {
        // Read before the buffer grows, because growing changes the length and the old one is
        // where the new bytes go.
        size_t len = buf->length;
        if (!BUF_MEM_grow_clean(buf, len + static_cast<size_t>(plen))) {
            ASN1_RAISE_AS("collect_data", ERR_R_MALLOC_FAILURE);
            return false;
        }
        std::memcpy(buf->data + len, *p, static_cast<size_t>(plen));
    }
    *p += plen;
    return true;
}

// Gathers the primitive pieces of a constructed string into buf.
bool asn1_collect(BUF_MEM* buf, const unsigned char** in, long len, char inf, int depth) {
    const unsigned char* p = *in;
    // Nothing to keep and a known length, so the pieces need no walk.
    if (buf == nullptr && !inf) {
        *in += len;
        return true;
    }
    while (len > 0) {
        const unsigned char* q = p;
        if (eoc_at(p, len)) {
            p += 2;
            if (inf) {
                // Clearing inf records that the marker was seen; the test after the loop relies on
                // it.
                inf = 0;
                break;
            }
            raise(ASN1_R_UNEXPECTED_EOC);
            return false;
        }
        long plen;
        char cst, ininf;
        if (!asn1_check_tlen(&plen, nullptr, nullptr, &ininf, &cst, &p, len, -1, 0, 0, nullptr)) {
            nested();
            return false;
        }
        // Inner pieces go into the same buffer in input order, so 04 01 61 followed by 04 01 62
        // yields the two bytes 61 62.
        if (cst) {
            if (depth >= kMaxStringNest) {
                raise(ASN1_R_NESTED_ASN1_STRING);
                return false;
            }
            if (!asn1_collect(buf, &p, plen, ininf, depth + 1))
                return false;
        } else if (plen && !collect_data(buf, &p, plen)) {
            return false;
        }
        len -= p - q;
    }
    if (inf) {
        raise(ASN1_R_MISSING_EOC);
        return false;
    }
    *in = p;
    return true;
}

// A blank string the codec made in the slot is dropped, so that the
// content reader makes the value with its bytes in the record's block.
void drop_blank(ASN1_VALUE** pval) {
    auto** slot = reinterpret_cast<ASN1_STRING**>(pval);
    // A blank that has flags stays in the slot, since dropping it would lose them.
    if (varl_asn1_string_is_blank(*slot) && (*slot)->flags == 0) {
        ASN1_STRING_destroy(*slot);
        *slot = nullptr;
    }
}

// Value bytes to the slot's value.
int asn1_ex_c2i(ASN1_VALUE** pval, const unsigned char* cont, int len, int utype, char* free_cont,
                const ASN1_ITEM_DEF* it) {
    // A type with its own content reader takes over here, and none of the rules below apply to it.
    if (it->hooks != nullptr) {
        const auto* pf = static_cast<const ASN1_PRIM_HOOKS*>(it->hooks);
        if (pf->content_decode != nullptr)
            return tamzel::call(pf->content_decode, pval, cont, len, utype, free_cont, it);
    }
    ASN1_VALUE** opval = nullptr;
    ASN1_TYPE* typ = nullptr;
    // The value of an ANY is an ASN1_TYPE wrapper. From here pval points at the pointer inside it,
    // so the switch below works as for a plain type, while opval keeps the outer slot for the
    // failure path.
    if (it->tag == V_ASN1_ANY) {
        if (*pval == nullptr) {
            typ = ASN1_TYPE_create();
            if (typ == nullptr)
                return 0;
            *pval = reinterpret_cast<ASN1_VALUE*>(typ);
        } else {
            typ = reinterpret_cast<ASN1_TYPE*>(*pval);
        }
        // Resets the wrapper to the new type with a null value, so the readers below do not take
        // an old value of another type for their own.
        if (utype != typ->type)
            ASN1_TYPE_assign(typ, utype, nullptr);
        opval = pval;
        pval = reinterpret_cast<ASN1_VALUE**>(&typ->value.ptr);
    }
    bool ok = false;
    switch (utype) {
    case V_ASN1_OBJECT: {
        const unsigned char* p = cont;
        ok = varl_c2i_ASN1_OBJECT(reinterpret_cast<ASN1_OBJECT**>(pval), &p, len) != nullptr;
        break;
    }
    // The pointer value 1 is a mark for present and must not be followed. Inside an ANY it is
    // turned back to null after the switch.
    case V_ASN1_NULL:
        if (len) {
            raise(ASN1_R_NULL_IS_WRONG_LENGTH);
            break;
        }
        *pval = reinterpret_cast<ASN1_VALUE*>(1);
        ok = true;
        break;
    // The slot itself holds the number, not a pointer to it, and the byte is kept as it came: FF
    // is stored as 255.
    case V_ASN1_BOOLEAN:
        if (len != 1) {
            raise(ASN1_R_BOOLEAN_IS_WRONG_LENGTH);
            break;
        }
        *reinterpret_cast<int*>(pval) = *cont;
        ok = true;
        break;
    case V_ASN1_BIT_STRING: {
        const unsigned char* p = cont;
        drop_blank(pval);
        ok = varl_c2i_ASN1_BIT_STRING(reinterpret_cast<ASN1_BIT_STRING**>(pval), &p, len) != nullptr;
        break;
    }
    // Both types share one reader. The type is then set again, keeping the sign bit the reader
    // left in it, so a negative ENUMERATED stays negative.
    case V_ASN1_INTEGER:
    case V_ASN1_ENUMERATED: {
        const unsigned char* p = cont;
        drop_blank(pval);
        auto** tint = reinterpret_cast<ASN1_INTEGER**>(pval);
        if (varl_c2i_ASN1_INTEGER(tint, &p, len) == nullptr)
            break;
        (*tint)->type = utype | ((*tint)->type & V_ASN1_NEG);
        ok = true;
        break;
    }
    default:
        // Characters of this type take two bytes and those of the next take four, so lengths such
        // as 5 and 6 are refused respectively.
        if (utype == V_ASN1_BMPSTRING && (len & 1)) {
            raise(ASN1_R_BMPSTRING_IS_WRONG_LENGTH);
            break;
        }
        if (utype == V_ASN1_UNIVERSALSTRING && (len & 3)) {
            raise(ASN1_R_UNIVERSALSTRING_IS_WRONG_LENGTH);
            break;
        }
        ASN1_STRING* stmp;
        auto** sslot = reinterpret_cast<ASN1_STRING**>(pval);
        // Content gathered from pieces is left out, as it already has a heap buffer that can be
        // adopted further down.
        if (!*free_cont && varl_asn1_string_room_fits(static_cast<size_t>(len)) &&
            (*sslot == nullptr || varl_asn1_string_is_blank(*sslot))) {
            // A short value's bytes in the string's own block: a blank record
            // the codec made gives way to one with room (keeping its flags).
            ASN1_STRING* blank = *sslot;
            stmp = varl_asn1_string_new_room(utype, blank != nullptr ? blank->flags : 0, static_cast<size_t>(len));
            if (stmp == nullptr) {
                VARL_RAISE_AS("ASN1_STRING_set", ERR_LIB_ASN1, ERR_R_MALLOC_FAILURE);
                raise(ERR_R_MALLOC_FAILURE);
                break;
            }
            if (len > 0)
                std::memcpy(stmp->data, cont, static_cast<size_t>(len));
            // The blank goes after its successor exists, so a failed allocation leaves the slot as
            // it was.
            ASN1_STRING_destroy(blank);
            *sslot = stmp;
            ok = true;
            break;
        }
        if (*pval == nullptr) {
            stmp = ASN1_STRING_type_new(utype);
            if (stmp == nullptr) {
                raise(ERR_R_MALLOC_FAILURE);
                break;
            }
            *pval = reinterpret_cast<ASN1_VALUE*>(stmp);
        } else {
            stmp = reinterpret_cast<ASN1_STRING*>(*pval);
            stmp->type = utype;
        }
        // The string takes over the gathered buffer. Clearing the flag tells the caller's guard
        // not to free it as well.
        if (*free_cont) {
            ASN1_STRING_adopt(stmp, const_cast<unsigned char*>(cont), len);
            *free_cont = 0;
        } else if (!ASN1_STRING_set(stmp, cont, len)) {
            raise(ERR_R_MALLOC_FAILURE);
            // The slot is set to null along with this, so the later clean-up of the parent does
            // not free the string twice.
            ASN1_STRING_destroy(stmp);
            *pval = nullptr;
            break;
        }
        ok = true;
        break;
    }
    if (typ != nullptr && utype == V_ASN1_NULL)
        typ->value.ptr = nullptr;
    // For an ANY the wrapper goes too, even one that was in the slot before the call, and the
    // outer slot is left null.
    if (!ok && opval != nullptr) {
        ASN1_TYPE_destroy(typ);
        *opval = nullptr;
    }
    return ok ? 1 : 0;
}

// Finds the real type, checks the header and gathers the content bytes, then leaves the storing to
// asn1_ex_c2i.
int asn1_d2i_ex_primitive(ASN1_VALUE** pval, const unsigned char** in, long inlen, const ASN1_ITEM_DEF* it, int tag,
                          int aclass, char opt, Cache* ctx) {
    if (pval == nullptr) {
        raise(ASN1_R_ILLEGAL_NULL);
        return 0;
    }
    const unsigned char* p = *in;
    int utype;
    // The caller has already looked at the header and passes the tag it found, so here tag names
    // the type and is not an implicit tag.
    if (it->kind == ASN1_KIND_MULTISTRING) {
        utype = tag;
        tag = -1;
    } else {
        utype = it->tag;
    }
    if (utype == V_ASN1_ANY) {
        // An implicit tag would replace the very tag that tells an ANY what it holds.
        if (tag >= 0) {
            raise(ASN1_R_ILLEGAL_TAGGED_ANY);
            return 0;
        }
        if (opt) {
            raise(ASN1_R_ILLEGAL_OPTIONAL_ANY);
            return 0;
        }
        int oclass;
        // Looks at the tag without using the header up; the check further down takes it from the
        // cache if there is one.
        if (!asn1_check_tlen(nullptr, &utype, &oclass, nullptr, nullptr, &p, inlen, -1, 0, 0, ctx)) {
            nested();
            return 0;
        }
        // A tag that is not universal says nothing about the content, so the element is stored
        // whole as V_ASN1_OTHER.
        if (oclass != V_ASN1_UNIVERSAL) {
            utype = V_ASN1_OTHER;
        } else if (utype == V_ASN1_EOC) {
            // Universal tag 0 is the end-of-contents marker, not a value: kept
            // as one it would be written back as a marker.
            cache_clear(ctx);
            raise(ASN1_R_UNEXPECTED_EOC);
            return 0;
        }
    }
    // Without an implicit tag the type's own universal tag is expected.
    if (tag == -1) {
        tag = utype;
        aclass = V_ASN1_UNIVERSAL;
    }
    // Back to the header, since looking at an ANY has moved p beyond it.
    p = *in;
    long plen;
    char inf, cst;
    int ret = asn1_check_tlen(&plen, nullptr, nullptr, &inf, &cst, &p, inlen, tag, aclass, opt, ctx);
    if (!ret) {
        nested();
        return 0;
    }
    if (ret == -1)
        return -1;
    const unsigned char* cont;
    long len;
    BUF_MEM buf{0, nullptr, 0, 0};
    char free_cont = 0;
    // Frees the gathered buffer on every return path while free_cont is still set. Once a string
    // has adopted the buffer the flag is 0 and this does nothing.
    struct Collected {
        BUF_MEM& buf;
        char& owned;
        ~Collected() {
            if (owned)
                VARL_free(buf.data);
        }
    } collected{buf, free_cont};
    if (utype == V_ASN1_SEQUENCE || utype == V_ASN1_SET || utype == V_ASN1_OTHER) {
        // Kept whole, header included.
        if (utype == V_ASN1_OTHER) {
            // The header check compares no tag for this type and so leaves the cache valid; it has
            // to be cleared before the position moves.
            cache_clear(ctx);
        } else if (!cst) {
            raise(ASN1_R_TYPE_NOT_CONSTRUCTED);
            return 0;
        }
        cont = *in;
        // The stored bytes take in the end marker as well, so the copy is a complete element.
        if (inf) {
            if (!asn1_find_end(&p, plen, inf))
                return 0;
            len = p - cont;
        } else {
            // Header plus contents: 30 03 02 01 05 has a 2 byte header and plen 3, so len is 5.
            len = p - cont + plen;
            p += plen;
        }
    } else if (cst) {
        // These types have no constructed form, so they cannot come in pieces.
        if (utype == V_ASN1_NULL || utype == V_ASN1_BOOLEAN || utype == V_ASN1_OBJECT ||
            utype == V_ASN1_INTEGER || utype == V_ASN1_ENUMERATED) {
            raise(ASN1_R_TYPE_NOT_PRIMITIVE);
            return 0;
        }
        // Set before gathering starts, so a buffer half filled by a failed call is freed too.
        free_cont = 1;
        if (!asn1_collect(&buf, &p, plen, inf, 0))
            return 0;
        len = static_cast<long>(buf.length);
        // Room for a closing zero that len does not count. It also gives an empty string a buffer,
        // since the pieces may have added nothing.
        if (!BUF_MEM_grow_clean(&buf, static_cast<size_t>(len) + 1)) {
            raise(ERR_R_MALLOC_FAILURE);
            return 0;
        }
        buf.data[len] = 0;
        cont = reinterpret_cast<const unsigned char*>(buf.data);
    } else {
        // Here cont points into the caller's input and is not owned, so free_cont stays 0 and the
        // content must be copied.
        cont = p;
        len = plen;
        p += plen;
    }
    // The length is narrowed to int for asn1_ex_c2i, so a larger one has to stop here.
    if (len > INT32_MAX) {
        raise(ASN1_R_TOO_LONG);
        return 0;
    }
    if (!asn1_ex_c2i(pval, cont, static_cast<int>(len), utype, &free_cont, it))
        return 0;
    *in = p;
    return 1;
}

// Declared ahead because items and fields decode each other in turn.
int asn1_item_embed_d2i(ASN1_VALUE** pval, const unsigned char** in, long len, const ASN1_ITEM_DEF* it, int tag,
                        int aclass, char opt, Cache* ctx, int depth, const Ctx& lc);

int asn1_template_noexp_d2i(ASN1_VALUE** val, const unsigned char** in, long len, const ASN1_FIELD_DEF* tt, char opt,
                            Cache* ctx, int depth, const Ctx& lc) {
    if (val == nullptr)
        return 0;
    uint32_t flags = tt->flags;
    int aclass = flags & ASN1_FIELD_CLASS_MASK;
    const unsigned char* p = *in;
    ASN1_VALUE* tval;
    // An embedded field lies inside its parent and val is the address of the field itself. The
    // local pointer gives the code below the extra level it expects.
    if (flags & ASN1_FIELD_EMBEDDED) {
        tval = reinterpret_cast<ASN1_VALUE*>(val);
        val = &tval;
    }
    int ret;
    if (flags & ASN1_FIELD_SK_MASK) {
        int sktag, skaclass;
        // An implicit tag stands in for the outer SET or SEQUENCE tag; the elements inside keep
        // their own.
        if (flags & ASN1_FIELD_IMPLICIT) {
            sktag = tt->tag;
            skaclass = aclass;
        } else {
            skaclass = V_ASN1_UNIVERSAL;
            sktag = (flags & ASN1_FIELD_SET_OF) ? V_ASN1_SET : V_ASN1_SEQUENCE;
        }
        long plen;
        char sk_eoc;
        ret = asn1_check_tlen(&plen, nullptr, nullptr, &sk_eoc, nullptr, &p, len, sktag, skaclass, opt, ctx);
        if (!ret) {
            nested();
            return 0;
        }
        if (ret == -1)
            return -1;
        auto* sk = reinterpret_cast<VARNEL_PTR_STACK*>(*val);
        if (sk == nullptr) {
            sk = VARNEL_sk_create_empty();
            if (sk == nullptr) {
                raise(ERR_R_MALLOC_FAILURE);
                return 0;
            }
            *val = reinterpret_cast<ASN1_VALUE*>(sk);
        } else {
            // A stack already in the value is emptied and used again, so old elements do not mix
            // with the new ones.
            while (VARNEL_sk_count(sk) > 0) {
                auto* vtmp = static_cast<ASN1_VALUE*>(VARNEL_sk_pop(sk));
                ASN1_item_release(vtmp, item_of(tt));
            }
        }
        while (plen > 0) {
            if (eoc_at(p, plen)) {
                if (!sk_eoc) {
                    raise(ASN1_R_UNEXPECTED_EOC);
                    goto err;
                }
                p += 2;
                // Marks the end marker as found; if it is still set after the loop, the marker is
                // missing.
                sk_eoc = 0;
                break;
            }
            if (plen <= 0)
                break;
            const unsigned char* q = p;
            ASN1_VALUE* skfield = nullptr;
            // Elements are not optional, so anything other than 1 fails the whole field.
            if (asn1_item_embed_d2i(&skfield, &p, plen, item_of(tt), -1, 0, 0, ctx, depth, lc) <= 0) {
                nested();
                // This element is not on the stack yet and must be freed here. Those already added
                // stay in *val and go when the field is released.
                ASN1_item_release(skfield, item_of(tt));
                goto err;
            }
            plen -= p - q;
            if (!VARNEL_sk_append(sk, skfield)) {
                raise(ERR_R_MALLOC_FAILURE);
                ASN1_item_release(skfield, item_of(tt));
                goto err;
            }
        }
        if (sk_eoc) {
            raise(ASN1_R_MISSING_EOC);
            goto err;
        }
    } else if (flags & ASN1_FIELD_IMPLICIT) {
        ret = asn1_item_embed_d2i(val, &p, len, item_of(tt), tt->tag, aclass, opt, ctx, depth, lc);
        if (!ret) {
            nested();
            goto err;
        }
        if (ret == -1)
            return -1;
    } else {
        ret = asn1_item_embed_d2i(val, &p, len, item_of(tt), -1, 0, opt, ctx, depth, lc);
        if (!ret) {
            nested();
            goto err;
        }
        if (ret == -1)
            return -1;
    }
    *in = p;
    return 1;
err:
    return 0;
}

int asn1_template_ex_d2i(ASN1_VALUE** val, const unsigned char** in, long inlen, const ASN1_FIELD_DEF* tt, char opt,
                         Cache* ctx, int depth, const Ctx& lc) {
    if (val == nullptr)
        return 0;
    if (!(tt->flags & ASN1_FIELD_EXPLICIT))
        return asn1_template_noexp_d2i(val, in, inlen, tt, opt, ctx, depth, lc);
    const unsigned char* p = *in;
    long len;
    char exp_eoc, cst;
    int aclass = tt->flags & ASN1_FIELD_CLASS_MASK;
    int ret = asn1_check_tlen(&len, nullptr, nullptr, &exp_eoc, &cst, &p, inlen, tt->tag, aclass, opt, ctx);
    // Start of the contents, kept to work out how much the inner field used.
    const unsigned char* q = p;
    if (!ret) {
        nested();
        return 0;
    }
    if (ret == -1)
        return -1;
    if (!cst) {
        raise(ASN1_R_EXPLICIT_TAG_NOT_CONSTRUCTED);
        return 0;
    }
    // The inner field is passed as required: once the outer tag is there, an absent value is an
    // error and not a skipped field.
    ret = asn1_template_noexp_d2i(val, &p, len, tt, 0, ctx, depth, lc);
    if (!ret) {
        nested();
        return 0;
    }
    // What remains must be an end marker or nothing. In A0 03 02 01 05 the inner integer uses all
    // 3 bytes and leaves 0.
    len -= p - q;
    if (exp_eoc) {
        if (!eoc_at(p, len)) {
            raise(ASN1_R_MISSING_EOC);
            goto err;
        }
        p += 2;
    } else if (len) {
        raise(ASN1_R_EXPLICIT_LENGTH_MISMATCH);
        goto err;
    }
    *in = p;
    return 1;
err:
    return 0;
}

int asn1_item_embed_d2i(ASN1_VALUE** pval, const unsigned char** in, long len, const ASN1_ITEM_DEF* it, int tag,
                        int aclass, char opt, Cache* ctx, int depth, const Ctx& lc) {
    if (pval == nullptr || it == nullptr) {
        VARL_RAISE(ERR_LIB_ASN1, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (len <= 0) {
        raise(ASN1_R_TOO_SMALL);
        return 0;
    }
    const ASN1_FIELD_DEF* errtt = nullptr;
    const unsigned char* p = nullptr;
    // The count is a copy, so it measures nesting and not the number of elements: siblings start
    // from the same depth, and the 31st level is refused.
    if (++depth > kMaxDepth) {
        raise(ASN1_R_NESTED_TOO_DEEP);
        goto err;
    }
    switch (it->kind) {
    case ASN1_KIND_PRIMITIVE:
        // A primitive with a field table is a name for that one field. The field has its own
        // tagging, so a tag or option from outside is refused.
        if (it->fields != nullptr) {
            if (tag != -1 || opt) {
                raise(ASN1_R_ILLEGAL_OPTIONS_ON_ITEM_TEMPLATE);
                goto err;
            }
            int r = asn1_template_ex_d2i(pval, in, len, it->fields, 0, ctx, depth, lc);
            if (r <= 0)
                goto err;
            return r;
        }
        return asn1_d2i_ex_primitive(pval, in, len, it, tag, aclass, opt, ctx);

    case ASN1_KIND_MULTISTRING: {
        if (tag != -1) {
            raise(ASN1_R_BAD_TEMPLATE);
            goto err;
        }
        p = *in;
        int otag, oclass;
        // Looks at the tag to choose the type; a cached header is used again by
        // asn1_d2i_ex_primitive.
        if (!asn1_check_tlen(nullptr, &otag, &oclass, nullptr, nullptr, &p, len, -1, 0, 1, ctx)) {
            nested();
            goto err;
        }
        if (oclass != V_ASN1_UNIVERSAL) {
            if (opt)
                return -1;
            raise(ASN1_R_MSTRING_NOT_UNIVERSAL);
            goto err;
        }
        // For this kind it->tag is a mask of permitted types, not a tag number.
        if (!(ASN1_tag_to_bit(otag) & static_cast<unsigned long>(it->tag))) {
            if (opt)
                return -1;
            raise(ASN1_R_MSTRING_WRONG_TAG);
            goto err;
        }
        return asn1_d2i_ex_primitive(pval, in, len, it, otag, 0, 0, ctx);
    }

    case ASN1_KIND_EXTERN: {
        const auto* ef = static_cast<const ASN1_EXTERN_HOOKS*>(it->hooks);
        // The external decoder gets its depth and library context through the cache, so one is
        // made here when the caller has none.
        Cache local{};
        if (ctx == nullptr)
            ctx = &local;
        ctx->depth = depth;
        ctx->libctx = lc.libctx;
        ctx->propq = lc.propq;
        if (ef->decode_ex != nullptr)
            return tamzel::call(ef->decode_ex, pval, in, len, it, tag, aclass, opt, ctx, lc.libctx, lc.propq);
        return tamzel::call(ef->decode, pval, in, len, it, tag, aclass, opt, ctx);
    }

    case ASN1_KIND_CHOICE: {
        // The alternative is chosen by its tag, and an implicit tag would hide it.
        if (tag != -1) {
            raise(ASN1_R_BAD_TEMPLATE);
            goto err;
        }
        if (!raise_event(ASN1_EVENT_DECODE_BEFORE, pval, it, nullptr))
            goto auxerr;
        // A value used again first loses its old alternative. The selector is set to -1 so that a
        // later release does not free that alternative a second time.
        if (*pval != nullptr) {
            int i = varl_asn1_choice_get(pval, it);
            if (i >= 0 && i < it->field_count) {
                const ASN1_FIELD_DEF* tt = &it->fields[i];
                asn1_field_release(varl_asn1_field_address(pval, tt), tt);
                varl_asn1_choice_set(pval, -1, it);
            }
        } else if (!varl_asn1_item_create_in_place_ex(pval, it, lc.libctx, lc.propq)) {
            nested();
            goto err;
        }
        p = *in;
        int i;
        // Each alternative is tried as optional, so a tag that does not fit gives -1 and the next
        // is tried at the same place. The index outlives the loop, and field_count then means that
        // none fitted.
        for (i = 0; i < it->field_count; i++) {
            const ASN1_FIELD_DEF* tt = &it->fields[i];
            ASN1_VALUE** pchptr = varl_asn1_field_address(pval, tt);
            int ret = asn1_template_ex_d2i(pchptr, &p, len, tt, 1, ctx, depth, lc);
            if (ret == -1)
                continue;
            if (ret > 0)
                break;
            // The selector is not set yet, so releasing the whole value would not find this
            // half-read alternative.
            asn1_field_release(pchptr, tt);
            errtt = tt;
            nested();
            goto err;
        }
        if (i == it->field_count) {
            if (opt) {
                ASN1_item_release_in_place(pval, it);
                return -1;
            }
            raise(ASN1_R_NO_MATCHING_CHOICE_TYPE);
            goto err;
        }
        // Set once the alternative is complete, so the selector does not name a field that failed.
        varl_asn1_choice_set(pval, i, it);
        if (!raise_event(ASN1_EVENT_DECODE_AFTER, pval, it, nullptr))
            goto auxerr;
        *in = p;
        return 1;
    }

    case ASN1_KIND_SEQUENCE:
    case ASN1_KIND_NDEF_SEQUENCE: {
        p = *in;
        const unsigned char* q = p;
        if (tag == -1) {
            tag = V_ASN1_SEQUENCE;
            aclass = V_ASN1_UNIVERSAL;
        }
        char seq_eoc, cst;
        // The header check overwrites len, and a type that ignores its length needs the full
        // amount again.
        const long avail = len;
        int ret = asn1_check_tlen(&len, nullptr, nullptr, &seq_eoc, &cst, &p, len, tag, aclass, opt, ctx);
        if (!ret) {
            nested();
            goto err;
        }
        if (ret == -1)
            return -1;
        const auto* hooks = static_cast<const ASN1_SEQ_HOOKS*>(it->hooks);
        // An indefinite form has no length to check; nor has a type that asks so.
        bool skip_length = seq_eoc != 0;
        // Such a type may read to the end of the input, whatever its header says: with 50 bytes
        // given and a 4 byte header, len is 46.
        if (hooks != nullptr && (hooks->flags & ASN1_HOOK_IGNORE_LENGTH)) {
            len = avail - (p - q);
            skip_length = true;
        }
        if (!cst) {
            raise(ASN1_R_SEQUENCE_NOT_CONSTRUCTED);
            goto err;
        }
        if (*pval == nullptr && !varl_asn1_item_create_to_decode(pval, it, lc.libctx, lc.propq)) {
            nested();
            goto err;
        }
        if (!raise_event(ASN1_EVENT_DECODE_BEFORE, pval, it, nullptr))
            goto auxerr;
        // Which form these fields have depends on other fields of the value. They are released
        // before decoding changes those, while the old form can still be told.
        for (int32_t f = 0; f < it->field_count; f++) {
            const ASN1_FIELD_DEF* tt = &it->fields[f];
            if (tt->flags & ASN1_FIELD_SELECT_MASK) {
                const ASN1_FIELD_DEF* seqtt = varl_asn1_do_adb(*pval, tt, 0);
                if (seqtt != nullptr)
                    asn1_field_release(varl_asn1_field_address(pval, seqtt), seqtt);
            }
        }
        // Declared outside the loop because the check for missing fields goes on from where
        // reading stopped.
        int32_t f;
        for (f = 0; f < it->field_count; f++) {
            const ASN1_FIELD_DEF* seqtt = varl_asn1_do_adb(*pval, &it->fields[f], 1);
            if (seqtt == nullptr)
                goto err;
            ASN1_VALUE** pseqval = varl_asn1_field_address(pval, seqtt);
            // The contents are used up; the fields from f on are dealt with after the length
            // checks.
            if (len == 0)
                break;
            const unsigned char* r = p;
            // Two zero bytes end the contents of an indefinite form alone; in a definite one they
            // are an error.
            if (eoc_at(p, len)) {
                if (!seq_eoc) {
                    raise(ASN1_R_UNEXPECTED_EOC);
                    goto err;
                }
                len -= 2;
                p += 2;
                seq_eoc = 0;
                break;
            }
            // The last field is never optional.
            char isopt = (f == it->field_count - 1) ? 0 : static_cast<char>(seqtt->flags & ASN1_FIELD_OPTIONAL);
            // Because the last field is passed as required, a stray element in its place is
            // reported against that field.
            ret = asn1_template_ex_d2i(pseqval, &p, len, seqtt, isopt, ctx, depth, lc);
            if (!ret) {
                errtt = seqtt;
                goto err;
            }
            if (ret == -1) {
                // The field may still hold something from before the decode, so absent has to mean
                // released. The input has not moved, and the next field sees the same bytes.
                asn1_field_release(pseqval, seqtt);
                continue;
            }
            len -= p - r;
        }
        // Still set when the fields ran out before the marker was reached, so it must come next.
        if (seq_eoc) {
            if (!eoc_at(p, len)) {
                raise(ASN1_R_MISSING_EOC);
                goto err;
            }
            p += 2;
            len -= 2;
        }
        // Bytes left after the last field mean an element the type does not have, or a wrong
        // length.
        if (!skip_length && len != 0) {
            raise(ASN1_R_SEQUENCE_LENGTH_MISMATCH);
            goto err;
        }
        // Fields the input did not reach: optional ones are emptied, and the first required one
        // fails the decode.
        for (; f < it->field_count; f++) {
            const ASN1_FIELD_DEF* seqtt = varl_asn1_do_adb(*pval, &it->fields[f], 1);
            if (seqtt == nullptr)
                goto err;
            if (seqtt->flags & ASN1_FIELD_OPTIONAL) {
                asn1_field_release(varl_asn1_field_address(pval, seqtt), seqtt);
            } else {
                errtt = seqtt;
                raise(ASN1_R_FIELD_MISSING);
                goto err;
            }
        }
        // Must run before *in moves, since it needs the start of the header; the span from there
        // to p is the whole element.
        if (!varl_asn1_enc_save(pval, *in, static_cast<int>(p - *in), it))
            goto auxerr;
        if (!raise_event(ASN1_EVENT_DECODE_AFTER, pval, it, nullptr))
            goto auxerr;
        *in = p;
        return 1;
    }

    default:
        return 0;
    }
// Runs on into err, so a failed hook also gets the type name added to the error.
auxerr:
    raise(ASN1_R_AUX_ERROR);
err:
    type_data(it, errtt);
    return 0;
}

}  // namespace

extern "C" {

int asn1_item_ex_d2i_intern(ASN1_VALUE** pval, const unsigned char** in, long len, const ASN1_ITEM_DEF* it, int tag,
                            int aclass, char opt, ASN1_HEADER_CACHE* cache, VARL_LIBRARY_CONTEXT* libctx,
                            const char* propq) {
    if (pval == nullptr || it == nullptr) {
        VARL_RAISE(ERR_LIB_ASN1, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    Ctx lc{libctx, propq};
    int depth = 0;
    // A cache filled in for an external type carries the depth reached so far. Starting from 0
    // again would let such types nest without limit.
    if (cache != nullptr && cache->depth > 0) {
        // A nested decode of an external type continues its parent's count.
        depth = cache->depth;
        // A context given by the caller wins; the parent's is taken when there is none, and its
        // property query comes with it.
        if (lc.libctx == nullptr) {
            lc.libctx = cache->libctx;
            lc.propq = cache->propq;
        }
    }
    int rv = asn1_item_embed_d2i(pval, in, len, it, tag, aclass, opt, cache, depth, lc);
    // An absent optional element gives -1 and is cleaned up the same way as a failure.
    if (rv <= 0)
        ASN1_item_release_in_place(pval, it);
    return rv;
}

// Passes no library context, so a nested call uses the one its parent left in the cache.
int ASN1_item_decode_tagged(ASN1_VALUE** pval, const unsigned char** in, long len, const ASN1_ITEM_DEF* it, int tag,
                            int aclass, char opt, ASN1_HEADER_CACHE* cache) {
    return asn1_item_ex_d2i_intern(pval, in, len, it, tag, aclass, opt, cache, nullptr, nullptr);
}

// A failed decode leaves the caller's value as it was: the input goes into
// a fresh value that replaces the old one only on success.
ASN1_VALUE* ASN1_item_decode_ex(ASN1_VALUE** pval, const unsigned char** in, long len, const ASN1_ITEM_DEF* it,
                                VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    if (in == nullptr || it == nullptr) {
        VARL_RAISE(ERR_LIB_ASN1, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    ASN1_VALUE* fresh = nullptr;
    // Zeroed, so it holds no header and depth 0, and the decode starts a new count.
    ASN1_HEADER_CACHE c{};
    if (asn1_item_ex_d2i_intern(&fresh, in, len, it, -1, 0, 0, &c, libctx, propq) <= 0)
        return nullptr;
    // The old value is freed after the decode has worked. The slot and the return value then name
    // the same object, which must be freed once.
    if (pval != nullptr) {
        ASN1_item_release(*pval, it);
        *pval = fresh;
    }
    return fresh;
}

ASN1_VALUE* ASN1_item_decode(ASN1_VALUE** pval, const unsigned char** in, long len, const ASN1_ITEM_DEF* it) {
    return ASN1_item_decode_ex(pval, in, len, it, nullptr, nullptr);
}

}  // extern "C"
