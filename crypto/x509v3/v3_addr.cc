// IP address delegation (RFC 3779 2.2.3): types, canonical form, text
// builder and printer, subset tests and the chain check.
#include <cstring>

#include "crypto/x509v3/v3_rfc3779.h"
#include "internal/asn1_codec.h"
#include "internal/asn1_decl.h"
#include "internal/call.h"
#include "internal/mem.h"
#include "internal/x509_impl.h"
#include "internal/x509_store.h"
#include "internal/x509v3_impl.h"
#include "varnel/x509_vfy.h"

namespace {

namespace a = tamzel::asn1;
using namespace tamzel::x509v3;

// Both bounds are stored as bit strings with their trailing filler cut off: bound_string shortens
// them and expand widens them again.
constexpr auto kRangeFields = a::fields<IPAddressRange>({
    TAMZEL_ASN1_FIELD(IPAddressRange, min, 0, 0, ASN1_BIT_STRING_item),
    TAMZEL_ASN1_FIELD(IPAddressRange, max, 0, 0, ASN1_BIT_STRING_item),
});
constexpr ASN1_ITEM_DEF kRange = a::sequence<IPAddressRange>("IPAddressRange", kRangeFields);

constexpr auto kAorAlts = a::alternatives<IPAddressOrRange>({
    TAMZEL_ASN1_FIELD(IPAddressOrRange, u.addressPrefix, 0, 0, ASN1_BIT_STRING_item),
    TAMZEL_ASN1_FIELD(IPAddressOrRange, u.addressRange, 0, 0, IPAddressRange_item),
});
// type says which member of u is in use, so it has to be tested before u is read and changed
// together with it.
constexpr ASN1_ITEM_DEF kAor = a::choice<IPAddressOrRange>(
    "IPAddressOrRange", static_cast<int32_t>(offsetof(IPAddressOrRange, type)), kAorAlts);

constexpr auto kChoiceAlts = a::alternatives<IPAddressChoice>({
    TAMZEL_ASN1_FIELD(IPAddressChoice, u.inherit, 0, 0, ASN1_NULL_item),
    TAMZEL_ASN1_FIELD(IPAddressChoice, u.addressesOrRanges, ASN1_FIELD_SEQUENCE_OF, 0, IPAddressOrRange_item),
});
constexpr ASN1_ITEM_DEF kChoice = a::choice<IPAddressChoice>(
    "IPAddressChoice", static_cast<int32_t>(offsetof(IPAddressChoice, type)), kChoiceAlts);

constexpr auto kFamilyFields = a::fields<IPAddressFamily>({
    TAMZEL_ASN1_FIELD(IPAddressFamily, addressFamily, 0, 0, ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(IPAddressFamily, ipAddressChoice, 0, 0, IPAddressChoice_item),
});
constexpr ASN1_ITEM_DEF kFamily = a::sequence<IPAddressFamily>("IPAddressFamily", kFamilyFields);

// IPAddrBlocks is a bare stack and not a struct, so this holder with one member gives the field
// macro a type to work on.
struct FamilyList {
    VARNEL_PTR_STACK* IPAddrBlocks;
};
constexpr auto kBlocksFields = a::fields<FamilyList>(
    {TAMZEL_ASN1_FIELD(FamilyList, IPAddrBlocks, ASN1_FIELD_SEQUENCE_OF, 0, IPAddressFamily_item)});
constexpr ASN1_ITEM_DEF kBlocks = a::wrapper("IPAddrBlocks", kBlocksFields);

// Size of the address buffers, matching the largest length that addr_length returns.
constexpr int kMaxAddr = 16;

// 0 stands for a family whose address size is not known here. expand then accepts only empty bit
// strings, as it refuses more than n bytes.
int addr_length(unsigned afi) { return afi == IANA_AFI_IPV4 ? 4 : afi == IANA_AFI_IPV6 ? 16 : 0; }

// The low three flag bits count only when the flag beside them is set; without it all bits are
// taken as used.
int unused_bits(const ASN1_BIT_STRING* bs) {
    return (bs->flags & ASN1_STRING_FLAG_BITS_LEFT) ? static_cast<int>(bs->flags & 7) : 0;
}

// Three bytes with 4 unused bits give 24 - 4 = 20, the length of a /20 prefix.
int prefix_bits(const ASN1_BIT_STRING* bs) { return 8 * bs->length - unused_bits(bs); }

// The bit string widened to n bytes with fill (0x00 lower bound, 0xFF upper).
bool expand(unsigned char* out, const ASN1_BIT_STRING* bs, int n, unsigned char fill) {
    // The length test keeps the copy inside out, which has room for n bytes. On false, out has not
    // been touched.
    if (bs == nullptr || bs->length < 0 || bs->length > n)
        return false;
    if (bs->length > 0) {
        std::memcpy(out, bs->data, static_cast<size_t>(bs->length));
        const auto mask = static_cast<unsigned char>((1u << unused_bits(bs)) - 1);
        if (fill == 0)
            out[bs->length - 1] &= static_cast<unsigned char>(~mask);
        else
            out[bs->length - 1] |= mask;
    }
    std::memset(out + bs->length, fill, static_cast<size_t>(n - bs->length));
    return true;
}

// Gives the first and last address of an entry. It does not test that a range runs upwards, so
// callers that need this compare lo and hi themselves.
bool ip_entry_min_max(const IPAddressOrRange* aor, unsigned char* lo, unsigned char* hi, int n) {
    if (aor == nullptr)
        return false;
    if (aor->type == IPAddressOrRange_addressPrefix)
        return expand(lo, aor->u.addressPrefix, n, 0x00) && expand(hi, aor->u.addressPrefix, n, 0xFF);
    if (aor->type == IPAddressOrRange_addressRange && aor->u.addressRange != nullptr)
        return expand(lo, aor->u.addressRange->min, n, 0x00) && expand(hi, aor->u.addressRange->max, n, 0xFF);
    return false;
}

int ip_entry_compare(const IPAddressOrRange* x, const IPAddressOrRange* y, int n) {
    // The buffers start zeroed because the lambda ignores a failed expand, which leaves its output
    // untouched.
    unsigned char lx[kMaxAddr] = {};
    unsigned char ly[kMaxAddr] = {};
    auto lower = [n](const IPAddressOrRange* e, unsigned char* out, int* bits) {
        if (e->type == IPAddressOrRange_addressPrefix) {
            expand(out, e->u.addressPrefix, n, 0x00);
            *bits = e->u.addressPrefix != nullptr ? prefix_bits(e->u.addressPrefix) : 0;
        } else {
            if (e->type == IPAddressOrRange_addressRange && e->u.addressRange != nullptr)
                expand(out, e->u.addressRange->min, n, 0x00);
            *bits = 8 * n;
        }
    };
    int bx = 0;
    int by = 0;
    lower(x, lx, &bx);
    lower(y, ly, &by);
    const int c = std::memcmp(lx, ly, static_cast<size_t>(n));
    return c != 0 ? c : bx - by;
}

int entry_compare_v4(const void* const* x, const void* const* y) {
    return ip_entry_compare(static_cast<const IPAddressOrRange*>(*x), static_cast<const IPAddressOrRange*>(*y), 4);
}
int entry_compare_v6(const void* const* x, const void* const* y) {
    return ip_entry_compare(static_cast<const IPAddressOrRange*>(*x), static_cast<const IPAddressOrRange*>(*y), 16);
}

// Sort callbacks get no address size, so each known family has a function of its own. Callers must
// expect null for other families.
VARNEL_sk_compfunc entry_comparator(unsigned afi) {
    return afi == IANA_AFI_IPV4 ? entry_compare_v4 : afi == IANA_AFI_IPV6 ? entry_compare_v6 : nullptr;
}

// Compares the family bytes and puts the shorter key first when one begins with the other: 00 01
// comes before 00 01 01, and both come before 00 02. A missing key counts as empty.
int ip_family_compare(const void* const* x, const void* const* y) {
    const ASN1_OCTET_STRING* fx = static_cast<const IPAddressFamily*>(*x)->addressFamily;
    const ASN1_OCTET_STRING* fy = static_cast<const IPAddressFamily*>(*y)->addressFamily;
    const int lx = fx != nullptr ? fx->length : 0;
    const int ly = fy != nullptr ? fy->length : 0;
    const int len = lx < ly ? lx : ly;
    const int c = len > 0 ? std::memcmp(fx->data, fy->data, static_cast<size_t>(len)) : 0;
    return c != 0 ? c : lx - ly;
}

IPAddressFamily* family_at(const IPAddrBlocks* addr, int i) {
    return static_cast<IPAddressFamily*>(VARNEL_sk_value(addr, i));
}
IPAddressOrRange* entry_at(const IPAddressOrRanges* list, int i) {
    return static_cast<IPAddressOrRange*>(VARNEL_sk_value(list, i));
}

void release_family(void* p) { IPAddressFamily_release(static_cast<IPAddressFamily*>(p)); }

bool is_inherit(const IPAddressFamily* f) {
    return f->ipAddressChoice != nullptr && f->ipAddressChoice->type == IPAddressChoice_inherit;
}

// Subtracts one from a big-endian number of n bytes.
void minus_one(unsigned char* v, int n) {
    for (int i = n - 1; i >= 0; i--)
        if (v[i]-- != 0)
            break;
}

// Returns the prefix length when lo..hi is exactly one prefix block, else -1. i becomes the first
// byte that differs and j the last one that is not a 00/FF pair, so only the bytes between them
// are left to judge.
int ip_range_prefix_length(const unsigned char* lo, const unsigned char* hi, int n) {
    if (std::memcmp(lo, hi, static_cast<size_t>(n)) > 0)
        return -1;
    int i = 0;
    while (i < n && lo[i] == hi[i])
        i++;
    int j = n - 1;
    while (j >= 0 && lo[j] == 0x00 && hi[j] == 0xFF)
        j--;
    // At least two bytes are undecided, and one prefix boundary cannot account for both.
    if (i < j)
        return -1;
    if (i > j)
        return 8 * i;
    const unsigned mask = lo[i] ^ hi[i];
    int bits = 0;
    switch (mask) {
    case 0x01: bits = 7; break;
    case 0x03: bits = 6; break;
    case 0x07: bits = 5; break;
    case 0x0F: bits = 4; break;
    case 0x1F: bits = 3; break;
    case 0x3F: bits = 2; break;
    case 0x7F: bits = 1; break;
    default: return -1;
    }
    // The differing bits must be all 0 in lo and all 1 in hi. Bytes 01 and 02 also differ by 03
    // but do not span a block.
    if ((lo[i] & mask) != 0 || (hi[i] & mask) != mask)
        return -1;
    return 8 * i + bits;
}

// Returns a new string owned by the caller, or null. unused must be 0 to 7, as it is stored in the
// low flag bits.
ASN1_BIT_STRING* bit_string(const unsigned char* bytes, int len, int unused) {
    ASN1_BIT_STRING* bs = ASN1_STRING_type_new(V_ASN1_BIT_STRING);
    if (bs == nullptr || !ASN1_STRING_set(bs, bytes, len)) {
        ASN1_STRING_destroy(bs);
        return nullptr;
    }
    // The old count and its marker are cleared first, so that no earlier bits mix with the new
    // count.
    bs->flags = (bs->flags & ~0x0FL) | ASN1_STRING_FLAG_BITS_LEFT | unused;
    return bs;
}

IPAddressOrRange* ip_entry_from_prefix(const unsigned char* addr, int p, int n) {
    if (p < 0 || p > 8 * n)
        return nullptr;
    const int len = (p + 7) / 8;
    const int b = p % 8;
    unsigned char buf[kMaxAddr];
    std::memcpy(buf, addr, static_cast<size_t>(len));
    int unused = 0;
    if (b > 0) {
        buf[len - 1] &= static_cast<unsigned char>(0xFF << (8 - b));
        unused = 8 - b;
    }
    IPAddressOrRange* aor = IPAddressOrRange_create();
    ASN1_BIT_STRING* bs = bit_string(buf, len, unused);
    // Either allocation may have failed. Neither object owns the other yet, so both are released
    // one by one.
    if (aor == nullptr || bs == nullptr) {
        IPAddressOrRange_release(aor);
        ASN1_STRING_destroy(bs);
        return nullptr;
    }
    aor->type = IPAddressOrRange_addressPrefix;
    aor->u.addressPrefix = bs;
    return aor;
}

// Trailing bytes equal to fill dropped; the unused bits are the trailing
// bits of the last byte equal to fill's, stored cleared as DER wants.
ASN1_BIT_STRING* bound_string(const unsigned char* v, int n, unsigned char fill) {
    int k = n;
    while (k > 0 && v[k - 1] == fill)
        k--;
    unsigned char buf[kMaxAddr];
    std::memcpy(buf, v, static_cast<size_t>(k));
    int unused = 0;
    if (k > 0) {
        // The byte differs from fill here, so at least one of its bits ends the run and unused is
        // at most 7.
        const unsigned want = fill & 1u;
        while (unused < 7 && ((buf[k - 1] >> unused) & 1u) == want)
            unused++;
        buf[k - 1] &= static_cast<unsigned char>(0xFF << unused);
    }
    return bit_string(buf, k, unused);
}

// Null for bounds in the wrong order or when memory runs out, otherwise an entry owned by the
// caller.
IPAddressOrRange* ip_entry_from_bounds(const unsigned char* lo, const unsigned char* hi, int n) {
    if (std::memcmp(lo, hi, static_cast<size_t>(n)) > 0)
        return nullptr;
    // A range that is exactly one prefix block is stored as a prefix, because
    // IPAddrBlocks_check_canonical refuses it in range form.
    const int p = ip_range_prefix_length(lo, hi, n);
    if (p >= 0)
        return ip_entry_from_prefix(lo, p, n);
    IPAddressOrRange* aor = IPAddressOrRange_create();
    IPAddressRange* r = IPAddressRange_create();
    ASN1_BIT_STRING* mn = bound_string(lo, n, 0x00);
    ASN1_BIT_STRING* mx = bound_string(hi, n, 0xFF);
    if (aor == nullptr || r == nullptr || mn == nullptr || mx == nullptr) {
        IPAddressOrRange_release(aor);
        IPAddressRange_release(r);
        ASN1_STRING_destroy(mn);
        ASN1_STRING_destroy(mx);
        return nullptr;
    }
    // The strings that came with the new range are freed before mn and mx take their place. From
    // here on r owns both, and aor owns r.
    ASN1_STRING_destroy(r->min);
    ASN1_STRING_destroy(r->max);
    r->min = mn;
    r->max = mx;
    aor->type = IPAddressOrRange_addressRange;
    aor->u.addressRange = r;
    return aor;
}

// The key has two bytes for the AFI and a third only when a SAFI is given. IPv4 alone (00 01) and
// IPv4 with SAFI 1 (00 01 01) are therefore separate families. The family returned stays owned by
// addr.
IPAddressFamily* ip_family_find_or_add(IPAddrBlocks* addr, unsigned afi, const unsigned* safi) {
    unsigned char key[3] = {static_cast<unsigned char>(afi >> 8), static_cast<unsigned char>(afi),
                            static_cast<unsigned char>(safi != nullptr ? *safi : 0)};
    const int keylen = safi != nullptr ? 3 : 2;
    for (int i = 0; i < VARNEL_sk_count(addr); i++) {
        IPAddressFamily* f = family_at(addr, i);
        if (f->addressFamily != nullptr && f->addressFamily->length == keylen &&
            std::memcmp(f->addressFamily->data, key, static_cast<size_t>(keylen)) == 0)
            return f;
    }
    IPAddressFamily* f = IPAddressFamily_create();
    // When a step fails the new family is not in the list, so it has to be released here.
    if (f == nullptr || !ASN1_STRING_set(f->addressFamily, key, keylen) || !VARNEL_sk_append(addr, f)) {
        IPAddressFamily_release(f);
        return nullptr;
    }
    return f;
}

// Repeated calls for one family return the same list, so entries pile up in it. A family already
// set to inherit gives null, since it cannot hold addresses as well.
IPAddressOrRanges* ip_family_entry_list(IPAddrBlocks* addr, unsigned afi, const unsigned* safi) {
    IPAddressFamily* f = ip_family_find_or_add(addr, afi, safi);
    if (f == nullptr || f->ipAddressChoice == nullptr)
        return nullptr;
    IPAddressChoice* c = f->ipAddressChoice;
    if (c->type == IPAddressChoice_addressesOrRanges && c->u.addressesOrRanges != nullptr)
        return c->u.addressesOrRanges;
    if (c->type == IPAddressChoice_inherit)
        return nullptr;
    // The comparator is attached when the list is made, so that it can be sorted by address later.
    IPAddressOrRanges* list = VARNEL_sk_create(entry_comparator(afi));
    if (list == nullptr)
        return nullptr;
    // The choice is changed only after the list exists, so a failed allocation leaves the family
    // as it was.
    c->type = IPAddressChoice_addressesOrRanges;
    c->u.addressesOrRanges = list;
    return list;
}

// Takes over aor in every case: the list owns it on success and it is released on failure. Null is
// accepted as a failure, which lets callers pass the result of a constructor directly.
bool append_entry(IPAddressOrRanges* list, IPAddressOrRange* aor) {
    if (aor == nullptr)
        return false;
    if (!VARNEL_sk_append(list, aor)) {
        IPAddressOrRange_release(aor);
        return false;
    }
    return true;
}

// Whether every entry of child lies inside the entries of parent (both canonical).
bool ip_entries_contain(const IPAddressOrRanges* parent, const IPAddressOrRanges* child, int n) {
    if (child == nullptr || child == parent)
        return true;
    if (parent == nullptr)
        return false;
    unsigned char clo[kMaxAddr], chi[kMaxAddr], plo[kMaxAddr], phi[kMaxAddr];
    // p is never reset, as both lists ascend and a later child cannot fit an earlier parent entry.
    // It also stays on a match, because the next child may lie in the same parent entry.
    int p = 0;
    for (int c = 0; c < VARNEL_sk_count(child); c++) {
        if (!ip_entry_min_max(entry_at(child, c), clo, chi, n))
            return false;
        for (;; p++) {
            if (p >= VARNEL_sk_count(parent) || !ip_entry_min_max(entry_at(parent, p), plo, phi, n))
                return false;
            // Parent entries that end before the child does cannot hold it and are skipped.
            if (std::memcmp(phi, chi, static_cast<size_t>(n)) >= 0)
                break;
        }
        if (std::memcmp(plo, clo, static_cast<size_t>(n)) > 0)
            return false;
    }
    return true;
}

// Families are matched on the whole key, so an AFI with a SAFI does not match the same AFI without
// one. The lookup needs this comparator on the list.
IPAddressFamily* find_family(IPAddrBlocks* blocks, const IPAddressFamily* key) {
    VARNEL_sk_set_compare(blocks, ip_family_compare);
    const int j = VARNEL_sk_lookup(blocks, key);
    return j >= 0 ? family_at(blocks, j) : nullptr;
}

X509* cert_at(const VARNEL_PTR_STACK* chain, int i) { return chain_cert_at(chain, i); }

// Walks from the leaf towards the anchor and checks that each issuer covers what the certificates
// below it claim. With ext null the claim is that of certificate 0 and the walk starts at its
// issuer. With ext given, certificate 0 is itself the first issuer checked, and ctx may be null.
int addr_validate_path_internal(X509_STORE_CTX* ctx, VARNEL_PTR_STACK* chain, IPAddrBlocks* ext) {
    if (VARNEL_sk_count(chain) <= 0 || (ctx == nullptr && ext == nullptr) ||
        (ctx != nullptr && ctx->verify_cb == nullptr)) {
        if (ctx != nullptr)
            ctx->error = X509_V_ERR_UNSPECIFIED;
        return 0;
    }
    ResourceWalk w{ctx};
    int i = -1;
    X509* x = nullptr;
    if (ext == nullptr) {
        i = 0;
        x = cert_at(chain, 0);
        X509_cached_ext_flags(x);
        ext = x->rfc3779_addr;
        // A leaf without address blocks claims nothing, so there is nothing to check further up.
        if (ext == nullptr)
            return 1;
    }
    if (!IPAddrBlocks_check_canonical(ext)) {
        w.report(X509_V_ERR_INVALID_EXTENSION, i, x);
        return w.ret;
    }
    VARNEL_sk_set_compare(ext, ip_family_compare);
    // The copy is a new list over the same family objects. The walk replaces entries in it, and
    // ext must keep its own.
    VARNEL_PTR_STACK* child = VARNEL_sk_dup(ext);
    if (child == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        if (ctx != nullptr)
            ctx->error = X509_V_ERR_OUT_OF_MEM;
        return 0;
    }
    // find_family and the anchor check look families up by key, so the claim is kept in key order.
    VARNEL_sk_set_compare(child, ip_family_compare);
    VARNEL_sk_order(child);
    const int total = VARNEL_sk_count(chain);
    for (i++; i < total; i++) {
        x = cert_at(chain, i);
        X509_cached_ext_flags(x);
        IPAddrBlocks* mine = x->rfc3779_addr;
        if (!IPAddrBlocks_check_canonical(mine)) {
            if (!w.report(X509_V_ERR_INVALID_EXTENSION, i, x))
                goto done;
        }
        // An issuer without blocks holds nothing a child could claim or
        // inherit (RFC 3779 2.3, RFC 6487 7.2).
        if (mine == nullptr) {
            if (VARNEL_sk_count(child) > 0 && !w.report(X509_V_ERR_UNNESTED_RESOURCE, i, x))
                goto done;
            continue;
        }
        for (int j = 0; j < VARNEL_sk_count(child); j++) {
            IPAddressFamily* fc = family_at(child, j);
            IPAddressFamily* fp = find_family(mine, fc);
            if (fp == nullptr) {
                if (!w.report(X509_V_ERR_UNNESTED_RESOURCE, i, x))
                    goto done;
                break;
            }
            // The issuer passes the question on, so the present claim stays and the next issuer
            // has to cover it.
            if (is_inherit(fp))
                continue;
            const int n = addr_length(IPAddrBlocks_family_afi(fc));
            // An inheriting child takes whatever the issuer lists, so it needs no comparison; a
            // child with addresses of its own must fit inside the issuer's.
            if (is_inherit(fc) || ip_entries_contain(fp->ipAddressChoice->u.addressesOrRanges,
                                                     fc->ipAddressChoice->u.addressesOrRanges, n)) {
                // From here the issuer's larger set is the claim that the next certificate must
                // cover. fp was found by the same key as fc, so the order of child does not
                // change. The object is only borrowed from the certificate.
                VARNEL_sk_set(child, j, fp);
            } else if (!w.report(X509_V_ERR_UNNESTED_RESOURCE, i, x)) {
                goto done;
            }
        }
    }
    // The trust anchor has nobody to inherit from.
    if (IPAddrBlocks* anchor = cert_at(chain, total - 1)->rfc3779_addr; anchor != nullptr) {
        for (int j = 0; j < VARNEL_sk_count(anchor); j++) {
            IPAddressFamily* fa = family_at(anchor, j);
            // Only families that are still claimed matter: an anchor may say inherit for a family
            // that no certificate below it uses.
            if (is_inherit(fa) && VARNEL_sk_lookup(child, fa) >= 0) {
                if (!w.report(X509_V_ERR_UNNESTED_RESOURCE, total, nullptr))
                    goto done;
            }
        }
    }
done:
    // Frees the list alone, since its families belong to ext or to the certificates.
    VARNEL_sk_release(child);
    return w.ret;
}

// Printing.
bool ip_address_print(BIO* out, unsigned afi, unsigned char fill, const ASN1_BIT_STRING* bs) {
    if (bs->length < 0)
        return false;
    unsigned char v[kMaxAddr];
    if (afi == IANA_AFI_IPV4) {
        if (!expand(v, bs, 4, fill))
            return false;
        BIO_format(out, "%d.%d.%d.%d", v[0], v[1], v[2], v[3]);
        return true;
    }
    if (afi == IANA_AFI_IPV6) {
        if (!expand(v, bs, 16, fill))
            return false;
        // Only trailing zero groups are shortened. 2001:db8::/32 leaves two groups, printed as
        // "2001:db8:", and the extra colon completes "2001:db8::". With no groups left, the two
        // colons below give "::". Zero groups in the middle are printed as 0.
        int groups = 8;
        while (groups > 0 && v[2 * groups - 2] == 0 && v[2 * groups - 1] == 0)
            groups--;
        for (int i = 0; i < groups; i++)
            BIO_format(out, "%x%s", (v[2 * i] << 8) | v[2 * i + 1], i < 7 ? ":" : "");
        if (groups < 8)
            BIO_puts(out, ":");
        if (groups == 0)
            BIO_puts(out, ":");
        return true;
    }
    // For other families the address size is unknown, so the raw bytes are printed in hex,
    // followed by the number of unused bits in brackets.
    for (int i = 0; i < bs->length; i++)
        BIO_format(out, "%s%02x", i > 0 ? ":" : "", bs->data[i]);
    BIO_format(out, "[%d]", unused_bits(bs));
    return true;
}

const char* safi_label(unsigned safi) {
    switch (safi) {
    case 1: return " (Unicast)";
    case 2: return " (Multicast)";
    case 3: return " (Unicast/Multicast)";
    case 4: return " (MPLS)";
    case 64: return " (Tunnel)";
    case 65: return " (VPLS)";
    case 66: return " (BGP MDT)";
    case 128: return " (MPLS-labeled VPN)";
    default: return nullptr;
    }
}

int ip_blocks_i2r(const X509V3_EXT_METHOD*, const void* v, BIO* out, int indent) {
    const auto* addr = static_cast<const IPAddrBlocks*>(v);
    for (int i = 0; i < VARNEL_sk_count(addr); i++) {
        const IPAddressFamily* f = family_at(addr, i);
        const unsigned afi = IPAddrBlocks_family_afi(f);
        if (afi == IANA_AFI_IPV4)
            BIO_format(out, "%*sIPv4", indent, "");
        else if (afi == IANA_AFI_IPV6)
            BIO_format(out, "%*sIPv6", indent, "");
        else
            BIO_format(out, "%*sUnknown AFI %u", indent, "", afi);
        // A key longer than two bytes carries the SAFI in its third byte.
        if (f->addressFamily != nullptr && f->addressFamily->length > 2) {
            const unsigned safi = f->addressFamily->data[2];
            if (const char* label = safi_label(safi); label != nullptr)
                BIO_puts(out, label);
            else
                BIO_format(out, " (Unknown SAFI %u)", safi);
        }
        const IPAddressChoice* c = f->ipAddressChoice;
        if (c == nullptr || c->type == IPAddressChoice_inherit) {
            BIO_puts(out, ": inherit\n");
            continue;
        }
        BIO_puts(out, ":\n");
        const IPAddressOrRanges* list = c->u.addressesOrRanges;
        for (int j = 0; j < VARNEL_sk_count(list); j++) {
            const IPAddressOrRange* e = entry_at(list, j);
            BIO_format(out, "%*s", indent + 2, "");
            if (e->type == IPAddressOrRange_addressPrefix) {
                if (!ip_address_print(out, afi, 0x00, e->u.addressPrefix))
                    return 0;
                BIO_format(out, "/%d\n", prefix_bits(e->u.addressPrefix));
            } else if (e->type == IPAddressOrRange_addressRange) {
                // The lower bound is widened with zeros and the upper one below with FF, the same
                // fills that ip_entry_min_max uses, so the text shows the true first and last
                // address.
                if (!ip_address_print(out, afi, 0x00, e->u.addressRange->min))
                    return 0;
                BIO_puts(out, "-");
                if (!ip_address_print(out, afi, 0xFF, e->u.addressRange->max))
                    return 0;
                BIO_puts(out, "\n");
            }
        }
    }
    return 1;
}

// Configuration text.
bool is_blank(char ch) { return ch == ' ' || ch == '\t'; }
const char* skip_blanks(const char* s) {
    while (is_blank(*s))
        s++;
    return s;
}

// An unsigned number in C form (0x hex, leading 0 octal, else decimal).
bool parse_safi(const char* s, unsigned* out, const char** end) {
    // The base is settled before the digits are read. For hex the 0x is skipped, so "0x" alone
    // leaves no digits and fails. For octal the leading 0 stays and counts as a digit, so a plain
    // "0" gives 0.
    unsigned base = 10;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s += 2;
    } else if (s[0] == '0') {
        base = 8;
    }
    unsigned long v = 0;
    const char* start = s;
    for (;; s++) {
        unsigned d;
        if (*s >= '0' && *s <= '9')
            d = static_cast<unsigned>(*s - '0');
        else if (*s >= 'a' && *s <= 'f')
            d = static_cast<unsigned>(*s - 'a' + 10);
        else if (*s >= 'A' && *s <= 'F')
            d = static_cast<unsigned>(*s - 'A' + 10);
        else
            break;
        // A digit too large for the base ends the number without an error here: "08" stops at the
        // 8, and add_value then rejects it for lack of a colon.
        if (d >= base)
            break;
        v = v * base + d;
        // Testing after each digit limits the value to one byte and stops the loop long before v
        // could overflow.
        if (v > 255)
            return false;
    }
    if (s == start)
        return false;
    *out = static_cast<unsigned>(v);
    *end = s;
    return true;
}

// Accepts decimal digits only, right up to the end of the string, so trailing blanks are refused.
// The limit is tested per digit, which also keeps v from overflowing; 33 fails for IPv4 with its
// limit of 32.
bool parse_prefix_length(const char* s, int limit, int* out) {
    if (*s == '\0')
        return false;
    int v = 0;
    for (; *s != '\0'; s++) {
        if (*s < '0' || *s > '9')
            return false;
        v = v * 10 + (*s - '0');
        if (v > limit)
            return false;
    }
    *out = v;
    return true;
}

void raise_nv(int reason, const CONF_ENTRY* val) {
    VARL_RAISE_DATA(ERR_LIB_X509V3, reason, "name=%s, value=%s", val->name, val->value);
}

// One name/value pair into addr; false after raising.
bool add_value(IPAddrBlocks* addr, const CONF_ENTRY* val) {
    unsigned afi;
    int n;
    const char* chars;
    const char* name = val->name != nullptr ? val->name : "";
    // Set inside the conditions below: the SAFI name is compared only after the plain one did not
    // match, and the result stays true just for that branch.
    bool with_safi = false;
    if (v3_name_compare(name, "IPv4") == 0 || (with_safi = v3_name_compare(name, "IPv4-SAFI") == 0)) {
        afi = IANA_AFI_IPV4;
        n = 4;
        chars = "0123456789.";
    } else if (v3_name_compare(name, "IPv6") == 0 || (with_safi = v3_name_compare(name, "IPv6-SAFI") == 0)) {
        afi = IANA_AFI_IPV6;
        n = 16;
        chars = "0123456789.:abcdefABCDEF";
    } else {
        VARL_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_EXTENSION_NAME_ERROR, "%s", name);
        return false;
    }
    const char* text = val->value != nullptr ? val->value : "";
    unsigned safi = 0;
    if (with_safi) {
        const char* end = nullptr;
        if (!parse_safi(text, &safi, &end) || *(end = skip_blanks(end)) != ':') {
            raise_nv(X509V3_R_INVALID_SAFI, val);
            return false;
        }
        text = skip_blanks(end + 1);
    }
    // A null pointer means that no SAFI was given, which is not the same as SAFI 0: the family key
    // then has two bytes instead of three.
    const unsigned* psafi = with_safi ? &safi : nullptr;
    if (std::strcmp(text, "inherit") == 0) {
        if (!IPAddrBlocks_set_inherit(addr, afi, psafi)) {
            raise_nv(X509V3_R_INVALID_INHERITANCE, val);
            return false;
        }
        return true;
    }
    // The text gets cut at the end of the first address, so this works on a copy, which is freed
    // at the end on every path.
    char* s = VARL_strdup(text);
    if (s == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        return false;
    }
    bool ok = false;
    unsigned char lo[kMaxAddr];
    unsigned char hi[kMaxAddr];
    const size_t run = std::strspn(s, chars);
    char* rest = s + run;
    while (is_blank(*rest))
        rest++;
    const char delim = *rest;
    s[run] = '\0';
    int plen = 0;
    if (ip_text_to_bytes(lo, s) != n) {
        raise_nv(X509V3_R_INVALID_IPADDRESS, val);
    } else if (delim == '/') {
        // The limit is the address size in bits, 32 for IPv4 and 128 for IPv6.
        if (!parse_prefix_length(rest + 1, 8 * n, &plen))
            raise_nv(X509V3_R_EXTENSION_VALUE_ERROR, val);
        else if (!(ok = IPAddrBlocks_append_prefix(addr, afi, psafi, lo, plen)))
            VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
    } else if (delim == '-') {
        char* second = const_cast<char*>(skip_blanks(rest + 1));
        const size_t run2 = std::strspn(second, chars);
        // The second address must be non-empty and fill the rest of the text, so anything after it
        // is an error, blanks included.
        if (run2 == 0 || second[run2] != '\0') {
            raise_nv(X509V3_R_EXTENSION_VALUE_ERROR, val);
        } else if (ip_text_to_bytes(hi, second) != n) {
            raise_nv(X509V3_R_INVALID_IPADDRESS, val);
        } else if (std::memcmp(lo, hi, static_cast<size_t>(n)) > 0) {
            raise_nv(X509V3_R_EXTENSION_VALUE_ERROR, val);
        } else if (!(ok = IPAddrBlocks_append_range(addr, afi, psafi, lo, hi))) {
            VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        }
    } else if (delim == '\0') {
        // A bare address becomes a prefix of full length, /32 for IPv4 or /128 for IPv6.
        if (!(ok = IPAddrBlocks_append_prefix(addr, afi, psafi, lo, 8 * n)))
            VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
    } else {
        raise_nv(X509V3_R_EXTENSION_VALUE_ERROR, val);
    }
    VARL_free(s);
    return ok;
}

// Builds the list from all pairs and brings it into canonical form once at the end, since the
// pairs may come in any order. The caller owns the result; on any failure the list and its
// families are freed and null is returned.
void* v2i_IPAddrBlocks(const X509V3_EXT_METHOD*, X509V3_CTX*, const VARNEL_PTR_STACK* values) {
    IPAddrBlocks* addr = VARNEL_sk_create(ip_family_compare);
    if (addr == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    for (int i = 0; i < VARNEL_sk_count(values); i++) {
        if (!add_value(addr, static_cast<const CONF_ENTRY*>(VARNEL_sk_value(values, i)))) {
            VARNEL_sk_release_all(addr, release_family);
            return nullptr;
        }
    }
    if (!IPAddrBlocks_make_canonical(addr)) {
        VARNEL_sk_release_all(addr, release_family);
        return nullptr;
    }
    return addr;
}

}  // namespace

X509_ASN1_ITEM(IPAddressRange, IPAddressRange, kRange)
X509_ASN1_ITEM(IPAddressOrRange, IPAddressOrRange, kAor)
X509_ASN1_ITEM(IPAddressChoice, IPAddressChoice, kChoice)
X509_ASN1_ITEM(IPAddressFamily, IPAddressFamily, kFamily)

extern "C" {

const ASN1_ITEM_DEF* IPAddrBlocks_item(void) { return &kBlocks; }

const X509V3_EXT_METHOD varl_v3_sbgp_ipAddrBlock =
    item_method(290, 0, IPAddrBlocks_item, {.v2i = v2i_IPAddrBlocks, .i2r = ip_blocks_i2r});

// Reads the first two bytes as a big-endian number and ignores a SAFI, so 00 01 and 00 01 01 both
// give 1. A missing or too short key gives 0.
unsigned int IPAddrBlocks_family_afi(const IPAddressFamily* f) {
    if (f == nullptr || f->addressFamily == nullptr || f->addressFamily->data == nullptr ||
        f->addressFamily->length < 2)
        return 0;
    return (static_cast<unsigned>(f->addressFamily->data[0]) << 8) | f->addressFamily->data[1];
}

int IPAddrBlocks_has_inherit(IPAddrBlocks* addr) {
    for (int i = 0; i < VARNEL_sk_count(addr); i++)
        if (is_inherit(family_at(addr, i)))
            return 1;
    return 0;
}

// Marks a family as inheriting, creating it if needed. Setting it twice succeeds, but a family
// that already holds addresses is refused, as the choice cannot be both.
int IPAddrBlocks_set_inherit(IPAddrBlocks* addr, unsigned int afi, const unsigned int* safi) {
    IPAddressFamily* f = ip_family_find_or_add(addr, afi, safi);
    if (f == nullptr || f->ipAddressChoice == nullptr)
        return 0;
    IPAddressChoice* c = f->ipAddressChoice;
    if (c->type == IPAddressChoice_addressesOrRanges)
        return 0;
    if (c->type == IPAddressChoice_inherit && c->u.inherit != nullptr)
        return 1;
    if ((c->u.inherit = ASN1_NULL_create()) == nullptr)
        return 0;
    // The type changes only once the value is there, so a failed allocation does not leave a
    // half-set choice.
    c->type = IPAddressChoice_inherit;
    return 1;
}

int IPAddrBlocks_append_prefix(IPAddrBlocks* addr, unsigned int afi, const unsigned int* safi,
                               const unsigned char* a, int prefixlen) {
    const int n = addr_length(afi);
    // The range is tested before the family is looked up, so a bad length does not leave an empty
    // family behind.
    if (prefixlen < 0 || prefixlen > 8 * n)
        return 0;
    IPAddressOrRanges* list = ip_family_entry_list(addr, afi, safi);
    return list != nullptr && append_entry(list, ip_entry_from_prefix(a, prefixlen, n)) ? 1 : 0;
}

// Needs a family with a known address size and bounds in ascending order, equal bounds included.
// The entry may be stored as a prefix, as ip_entry_from_bounds decides.
int IPAddrBlocks_append_range(IPAddrBlocks* addr, unsigned int afi, const unsigned int* safi,
                              const unsigned char* min, const unsigned char* max) {
    const int n = addr_length(afi);
    if (n == 0 || std::memcmp(min, max, static_cast<size_t>(n)) > 0)
        return 0;
    IPAddressOrRanges* list = ip_family_entry_list(addr, afi, safi);
    return list != nullptr && append_entry(list, ip_entry_from_bounds(min, max, n)) ? 1 : 0;
}

// Returns the number of bytes written to each of min and max, 4 or 16, or 0 on failure. length is
// the room in each buffer and must be at least that many bytes.
int IPAddrBlocks_entry_bounds(const IPAddressOrRange* aor, unsigned int afi, unsigned char* min,
                              unsigned char* max, int length) {
    const int n = addr_length(afi);
    if (aor == nullptr || min == nullptr || max == nullptr || n == 0 || length < n)
        return 0;
    return ip_entry_min_max(aor, min, max, n) ? n : 0;
}

// Canonical means that families ascend without duplicates, lists are not empty, and entries ascend
// with a gap between neighbours and use prefix form wherever it fits. It changes nothing, and
// other checks here depend on it.
int IPAddrBlocks_check_canonical(IPAddrBlocks* addr) {
    for (int i = 0; i + 1 < VARNEL_sk_count(addr); i++) {
        const void* x = family_at(addr, i);
        const void* y = family_at(addr, i + 1);
        // Equal keys are refused together with wrong order, so each family can appear only once.
        if (ip_family_compare(&x, &y) >= 0)
            return 0;
    }
    for (int i = 0; i < VARNEL_sk_count(addr); i++) {
        const IPAddressFamily* f = family_at(addr, i);
        const IPAddressChoice* c = f->ipAddressChoice;
        if (c == nullptr)
            return 0;
        if (c->type == IPAddressChoice_inherit)
            continue;
        if (c->type != IPAddressChoice_addressesOrRanges || VARNEL_sk_count(c->u.addressesOrRanges) <= 0)
            return 0;
        const int n = addr_length(IPAddrBlocks_family_afi(f));
        const IPAddressOrRanges* list = c->u.addressesOrRanges;
        unsigned char alo[kMaxAddr], ahi[kMaxAddr], blo[kMaxAddr], bhi[kMaxAddr];
        const int count = VARNEL_sk_count(list);
        for (int j = 0; j < count; j++) {
            const IPAddressOrRange* ea = entry_at(list, j);
            if (!ip_entry_min_max(ea, alo, ahi, n) || std::memcmp(alo, ahi, static_cast<size_t>(n)) > 0)
                return 0;
            // This range equals a prefix block and would have to be stored as a prefix.
            if (ea->type == IPAddressOrRange_addressRange && ip_range_prefix_length(alo, ahi, n) >= 0)
                return 0;
            if (j + 1 == count)
                break;
            if (!ip_entry_min_max(entry_at(list, j + 1), blo, bhi, n) ||
                std::memcmp(alo, blo, static_cast<size_t>(n)) >= 0)
                return 0;
            minus_one(blo, n);
            if (std::memcmp(ahi, blo, static_cast<size_t>(n)) >= 0)
                return 0;
        }
    }
    return 1;
}

// Sorts and merges in place, then lets the strict check decide. On 0 some lists may already be
// sorted or merged, so addr is then changed but not canonical; it still belongs to the caller.
int IPAddrBlocks_make_canonical(IPAddrBlocks* addr) {
    for (int i = 0; i < VARNEL_sk_count(addr); i++) {
        IPAddressFamily* f = family_at(addr, i);
        IPAddressChoice* c = f->ipAddressChoice;
        if (c == nullptr || c->type != IPAddressChoice_addressesOrRanges)
            continue;
        const int n = addr_length(IPAddrBlocks_family_afi(f));
        IPAddressOrRanges* list = c->u.addressesOrRanges;
        // Decoded lists carry no comparator of their own.
        if (VARNEL_sk_compfunc cmp = entry_comparator(IPAddrBlocks_family_afi(f)); cmp != nullptr)
            VARNEL_sk_set_compare(list, cmp);
        VARNEL_sk_order(list);
        unsigned char alo[kMaxAddr], ahi[kMaxAddr], blo[kMaxAddr], bhi[kMaxAddr];
        // j moves on only when nothing was merged, so a merged entry is compared with its next
        // neighbour and a run of adjacent blocks collapses into one.
        for (int j = 0; j + 1 < VARNEL_sk_count(list);) {
            IPAddressOrRange* ea = entry_at(list, j);
            IPAddressOrRange* eb = entry_at(list, j + 1);
            if (!ip_entry_min_max(ea, alo, ahi, n) || !ip_entry_min_max(eb, blo, bhi, n))
                return 0;
            if (std::memcmp(alo, ahi, static_cast<size_t>(n)) > 0 || std::memcmp(blo, bhi, static_cast<size_t>(n)) > 0)
                return 0;
            // Overlapping or repeated entries are an error and are not joined. Passing this test
            // also means that blo is above ahi, so it is not zero when one is subtracted.
            if (std::memcmp(ahi, blo, static_cast<size_t>(n)) >= 0)
                return 0;
            minus_one(blo, n);
            if (std::memcmp(ahi, blo, static_cast<size_t>(n)) != 0) {
                j++;
                continue;
            }
            IPAddressOrRange* merged = ip_entry_from_bounds(alo, bhi, n);
            if (merged == nullptr)
                return 0;
            // The old entries are released only after they have left the list. The merged entry
            // starts where the first one did, so the order holds without sorting again.
            VARNEL_sk_set(list, j, merged);
            VARNEL_sk_delete(list, j + 1);
            IPAddressOrRange_release(ea);
            IPAddressOrRange_release(eb);
        }
        // The loop compares pairs, so a sole or final entry may not have had its own bounds tested
        // yet.
        const int last = VARNEL_sk_count(list) - 1;
        if (last >= 0) {
            if (!ip_entry_min_max(entry_at(list, last), alo, ahi, n) ||
                std::memcmp(alo, ahi, static_cast<size_t>(n)) > 0)
                return 0;
        }
    }
    VARNEL_sk_set_compare(addr, ip_family_compare);
    // Families are sorted last, after their lists are done; duplicates are not joined and make the
    // check below fail.
    VARNEL_sk_order(addr);
    return IPAddrBlocks_check_canonical(addr);
}

// Returns 1 when every family of a is found in b and covered there. A null a claims nothing and
// always fits. Inheritance on either side gives 0, because the real addresses would depend on an
// issuer. The comparison walks both lists in order, so both must be canonical.
int IPAddrBlocks_within(IPAddrBlocks* a, IPAddrBlocks* b) {
    if (a == nullptr || a == b)
        return 1;
    if (b == nullptr || IPAddrBlocks_has_inherit(a) || IPAddrBlocks_has_inherit(b))
        return 0;
    for (int i = 0; i < VARNEL_sk_count(a); i++) {
        const IPAddressFamily* fa = family_at(a, i);
        const IPAddressFamily* fb = find_family(b, fa);
        if (fb == nullptr)
            return 0;
        if (!ip_entries_contain(fb->ipAddressChoice->u.addressesOrRanges, fa->ipAddressChoice->u.addressesOrRanges,
                                addr_length(IPAddrBlocks_family_afi(fb))))
            return 0;
    }
    return 1;
}

int IPAddrBlocks_check_chain(X509_STORE_CTX* ctx) { return check_chain_with(ctx, addr_validate_path_internal); }

// Runs the same walk for a resource set that is not in the chain, and passes along whether ext
// uses inheritance, so that it can be weighed against allow_inheritance.
int IPAddrBlocks_check_resource_set(VARNEL_PTR_STACK* chain, IPAddrBlocks* ext, int allow_inheritance) {
    return check_resource_set_with(chain, ext, allow_inheritance, ext != nullptr && IPAddrBlocks_has_inherit(ext) != 0, addr_validate_path_internal);
}

}  // extern "C"
