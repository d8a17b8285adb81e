// The x86 forms tests may run: a capability word is kept only when the
// processor has every x86 bit it names.
#ifndef TAMZEL_TESTS_X86_FORMS_H
#define TAMZEL_TESTS_X86_FORMS_H

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "internal/mem.h"
#include "internal/services.h"
#include "internal/x86cap.h"

namespace tamzel_test {

inline bool processor_has(uint32_t word) {
    const uint32_t x86 = word & VARNEL_X86_ALL;
    return (varl_x86cap_probe() & x86) == x86;
}

// A form of a routine picked by a capability word: its name, the word that
// picks it, and the x86 bits it needs to run.
struct CapForm {
    const char* name;
    uint32_t cap;
    uint32_t word;
};

// Sets the opener's capability word for a scope.
class CapWord {
public:
    explicit CapWord(uint32_t word) : saved_(varl_ppccap()) { varl_ppccap_set(word); }
    ~CapWord() { varl_ppccap_set(saved_); }
    CapWord(const CapWord&) = delete;
    CapWord& operator=(const CapWord&) = delete;

private:
    uint32_t saved_;
};

// The words of `all` this processor can run, in order.
inline std::vector<uint32_t> runnable(std::initializer_list<uint32_t> all) {
    std::vector<uint32_t> out;
    for (uint32_t w : all)
        if (processor_has(w)) out.push_back(w);
    return out;
}

// The entries of a form table (each with a `word` member) this processor can run.
template <class Form>
std::vector<Form> runnable_forms(std::initializer_list<Form> all) {
    std::vector<Form> out;
    for (const Form& f : all)
        if (processor_has(f.word)) out.push_back(f);
    return out;
}

}  // namespace tamzel_test

#endif
