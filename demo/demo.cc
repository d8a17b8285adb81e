// Opens the library as an application would, attaches its task, calls
// through interface "main", and shows that two openers keep their own data.
#include <cstdio>

#include "amiga/exec.h"
#include "amiga/standin.h"
#include "demo/demo_tls.h"
#include "demo/via.h"
#include "tamzel/tamzel.h"
#include "varnel/crypto.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/pkey_ops.h"
#include "varnel/signature.h"

using namespace amiga;
using demo::call;

namespace {

// Records an error through a failing call, reads it back and prints the queue.
void show_errors(Interface* main) {
    std::puts("an extra-data index for class 18 (there is none):");
    int index = VIA(main, CRYPTO_alloc_ex_index)(18, 0L, nullptr, nullptr, nullptr, nullptr);
    std::printf("  result %d\n", index);
    const char *file, *function, *data;
    int line, flags;
    // Peeking leaves the error in the queue, so the print below still finds it.
    uint32_t code = VIA(main, ERR_peek_oldest_full)(&file, &line, &function, &data, &flags);
    char text[256];
    VIA(main, ERR_code_text_n)(code, text, sizeof text);
    std::printf("  recorded %08X in %s at %s:%d\n  %s\n", code, function, file, line, text);
    std::puts("the queue printed:");
    // Printing takes the errors off the queue, which the next line checks. The strings obtained by
    // peeking are used before this point.
    VIA(main, ERR_print_to_callback)(&demo::print_line, nullptr);
    std::printf("queue empty afterwards: %s\n", VIA(main, ERR_peek_oldest_code)() == 0 ? "yes" : "no");
}

// Fetches "SHA2-256" and digests a fixed text, every step through "main".
void show_digest(Interface* main) {
    static const char kText[] = "The quick brown fox jumps over the lazy dog";
    EVP_MD* md = VIA(main, EVP_MD_obtain)(nullptr, "SHA2-256", nullptr);
    EVP_MD_CTX* ctx = VIA(main, EVP_MD_CTX_alloc)();
    unsigned char out[64];
    unsigned int len = 0;
    // Each step runs only if the ones before it succeeded, so a failed fetch or allocation goes
    // straight to the release calls. sizeof kText - 1 leaves the NUL out of the digest.
    int ok = md && ctx && VIA(main, EVP_DigestInitEngine)(ctx, md, nullptr) &&
             VIA(main, EVP_DigestUpdate)(ctx, kText, sizeof kText - 1) && VIA(main, EVP_DigestFinal_ex)(ctx, out, &len);
    VIA(main, EVP_MD_CTX_dispose)(ctx);
    VIA(main, EVP_MD_release)(md);
    std::printf("SHA2-256(\"%s\") = ", kText);
    // The digest is in the local out buffer, so it can be printed after the context and the
    // algorithm are released.
    if (!ok) {
        std::puts("failed");
        return;
    }
    for (unsigned int i = 0; i < len; i++) std::printf("%02x", out[i]);
    std::puts("");
}

void print_hex(const unsigned char* p, size_t n) {
    for (size_t i = 0; i < n; i++) std::printf("%02x", p[i]);
    std::puts("");
}

// Signs text with key (digest NULL for Ed25519) and checks the signature
// over text and over text with its first byte changed.
void sign_and_check(Interface* main, EVP_PKEY* key, const char* digest, const char* text, size_t len) {
    unsigned char sig[160];
    // Goes in as the room in sig and comes back as the length used: 64 for Ed25519, at most 72 for
    // a DER-encoded P-256 signature.
    size_t siglen = sizeof sig;
    EVP_MD_CTX* ctx = VIA(main, EVP_MD_CTX_alloc)();
    const unsigned char* tbs = reinterpret_cast<const unsigned char*>(text);
    const bool signed_ok = ctx && VIA(main, EVP_DigestSignStart_ex)(ctx, nullptr, digest, nullptr, nullptr, key,
                                                                     nullptr) == 1 &&
                           VIA(main, EVP_DigestSignOneShot)(ctx, sig, &siglen, tbs, len) == 1;
    VIA(main, EVP_MD_CTX_dispose)(ctx);
    if (!signed_ok) {
        std::puts("  signing failed");
        return;
    }
    std::printf("  signature (%zu bytes) over \"%s\"\n", siglen, text);
    unsigned char changed[64];
    // text must end in a NUL, and len must stay below 64, because verification reads len bytes
    // from this copy.
    std::snprintf(reinterpret_cast<char*>(changed), sizeof changed, "%s", text);
    // Flips the lowest bit of the first byte, turning "s" into "r", so that the second check
    // should report a bad signature.
    changed[0] ^= 1;
    const unsigned char* inputs[] = {tbs, changed};
    for (const unsigned char* in : inputs) {
        // Each input gets a fresh context, since a one-shot call finishes the operation.
        ctx = VIA(main, EVP_MD_CTX_alloc)();
        // 1 means the signature matches, 0 that it does not, and anything else that the check
        // itself failed; -1 stands in when the context or the start call fails.
        const int r = ctx && VIA(main, EVP_DigestVerifyStart_ex)(ctx, nullptr, digest, nullptr, nullptr, key,
                                                                 nullptr) == 1
                          ? VIA(main, EVP_DigestVerifyOneShot)(ctx, sig, siglen, in, len)
                          : -1;
        VIA(main, EVP_MD_CTX_dispose)(ctx);
        std::printf("  verified over %s text: %s\n", in == tbs ? "the" : "a changed",
                    r == 1 ? "good" : r == 0 ? "bad signature" : "error");
    }
}

// Makes a new Ed25519 and a new P-256 key, prints the public keys and signs
// with each.
void show_keys(Interface* main) {
    static const char kText[] = "signed through interface main";
    struct Kind {
        const char* label;
        const char* type;
        const char* group;   // NULL: none to choose
        const char* digest;  // NULL: the key signs the message itself
        bool raw;            // public key as raw bytes (an EC key gives its encoded point)
    };
    const Kind kinds[] = {{"Ed25519", "ED25519", nullptr, nullptr, true},
                          {"P-256", "EC", "P-256", "SHA2-256", false}};
    for (const Kind& k : kinds) {
        EVP_PKEY_CTX* gen = VIA(main, EVP_PKEY_CTX_create_for_name)(nullptr, k.type, nullptr);
        EVP_PKEY* key = nullptr;
        // The group has to be chosen between the start call and the generation, so it sits in the
        // middle of the chain. Kinds without a group skip that step.
        const bool made = gen && VIA(main, EVP_PKEY_keygen_start)(gen) == 1 &&
                          (k.group == nullptr || VIA(main, EVP_PKEY_CTX_set_group_name)(gen, k.group) == 1) &&
                          VIA(main, EVP_PKEY_keygen)(gen, &key) == 1;
        VIA(main, EVP_PKEY_CTX_release)(gen);
        if (!made) {
            std::printf("%s key generation failed\n", k.label);
            VIA(main, ERR_print_to_callback)(&demo::print_line, nullptr);
            // A failed kind prints and empties the error queue, then the next kind is still tried.
            continue;
        }
        std::printf("new %s key (type %s), public key: ", k.label, VIA(main, EVP_PKEY_type_name_of)(key));
        if (k.raw) {
            unsigned char pub[64];
            size_t publen = sizeof pub;
            // A failed read sets the length to 0, so an empty line is printed instead of unset
            // bytes.
            if (VIA(main, EVP_PKEY_get_raw_public_key)(key, pub, &publen) != 1) publen = 0;
            print_hex(pub, publen);
        } else {
            unsigned char* pub = nullptr;
            const size_t publen = VIA(main, EVP_PKEY_get_encoded_pubkey)(key, &pub);
            print_hex(pub, publen);
            // The encoded point was allocated by the library for the caller, so it goes back
            // through the library's own release function and not through free.
            VIA(main, CRYPTO_mem_release)(pub, __FILE__, __LINE__);
        }
        sign_and_check(main, key, k.digest, kText, sizeof kText - 1);
        VIA(main, EVP_PKEY_release)(key);
    }
    // Prints and empties whatever errors the signing and the checks left behind.
    VIA(main, ERR_print_to_callback)(&demo::print_line, nullptr);
}

}  // namespace

// Opens the library twice, attaches through both interfaces, runs the demonstrations on the first,
// then undoes the steps in order: detach, drop the interfaces, close.
int main() {
    ExecIFace* IExec = exec_interface();
    Library* first = IExec->OpenLibrary(TAMZEL_LIBRARY_NAME, TAMZEL_LIBRARY_VERSION);
    Library* second = IExec->OpenLibrary(TAMZEL_LIBRARY_NAME, TAMZEL_LIBRARY_VERSION);
    if (!first || !second) {
        std::puts("cannot open " TAMZEL_LIBRARY_NAME);
        // 20 is the AmigaDOS return code for failure.
        return 20;
    }
    std::printf("opened: %s", first->lib_IdString);
    std::printf("version %u.%u\n", first->lib_Version, first->lib_Revision);

    Interface* m1 = nullptr;
    Interface* m2 = nullptr;
    int32_t my_errno = 0;
    // The attach call reads these tags up to TAG_DONE. The last pair before it asks for the main
    // interface to be stored in m1, which is compared with main1 further down.
    const TagItem tags1[] = {{TAMZEL_TAG_SOCKET_BASE, reinterpret_cast<uintptr_t>(standin::socket_library())},
                             {TAMZEL_TAG_ERRNO_PTR, reinterpret_cast<uintptr_t>(&my_errno)},
                             {TAMZEL_TAG_GET_MAIN_IFACE, reinterpret_cast<uintptr_t>(&m1)},
                             {TAG_DONE, 0}};
    Interface* main1 = IExec->GetInterface(first, "main", 1, nullptr);
    Interface* main2 = IExec->GetInterface(second, "main", 1, nullptr);
    // The attach results are printed but not tested, so a refusal shows only in the output.
    std::printf("attach through the first opener: %u\n", call<uint32_t>(main1, TAMZEL_SLOT_TASK_ATTACH, tags1));
    const TagItem tags2[] = {{TAMZEL_TAG_GET_MAIN_IFACE, reinterpret_cast<uintptr_t>(&m2)}, {TAG_DONE, 0}};
    std::printf("attach through the second opener: %u\n", call<uint32_t>(main2, TAMZEL_SLOT_TASK_ATTACH, tags2));
    std::printf("out-tag gave the first interface: %s\n", m1 == main1 ? "yes" : "no");
    std::printf("slot 4 returns its interface: %s\n",
                call<Interface*>(main1, TAMZEL_SLOT_RESERVED) == main1 ? "yes" : "no");
    std::printf("retired slot 9 returns %u\n", call<uint32_t>(main1, 9));
    // Different addresses mean that each opener has its own copy of the library's data.
    std::printf("data copies: %p and %p (%s)\n", main1->Data.EnvironmentVector, main2->Data.EnvironmentVector,
                main1->Data.EnvironmentVector != main2->Data.EnvironmentVector ? "independent" : "shared");

    show_errors(main1);
    show_digest(main1);
    show_keys(main1);
    // The exit code depends on this result alone; failures in the earlier demonstrations are just
    // printed.
    const bool tls_ok = demo::show_tls(main1, standin::socket_library());

    // Detaching goes through the interfaces themselves, so it has to come before they are dropped.
    // The cast gives the null argument the type of a tag list.
    call<uint32_t>(main1, TAMZEL_SLOT_TASK_DETACH, static_cast<const TagItem*>(nullptr));
    call<uint32_t>(main2, TAMZEL_SLOT_TASK_DETACH, static_cast<const TagItem*>(nullptr));
    IExec->DropInterface(main1);
    IExec->DropInterface(main2);
    // The libraries are closed after their interfaces are dropped, since an interface belongs to
    // its open library.
    IExec->CloseLibrary(second);
    IExec->CloseLibrary(first);
    std::puts("closed");
    return tls_ok ? 0 : 1;
}
