/* Library and reason numbers raised by the core runtime. */
#ifndef TAMZEL_INTERNAL_CORE_ERRORS_H
#define TAMZEL_INTERNAL_CORE_ERRORS_H

namespace tamzel::errc {

constexpr int kLibStack = 11;  // the stack's value, set, delete, pop, shift, zero
constexpr int kLibCrypto = 15;
constexpr int kLibBio = 32;

constexpr int kMallocFailure = 0xc0100;
constexpr int kPassedNull = 0xc0102;
constexpr int kInvalidArgument = 0x80106;

constexpr int kIllegalHexDigit = 102;
constexpr int kOddNumberOfDigits = 103;
constexpr int kTooManyRecords = 114;
constexpr int kTooSmallBuffer = 116;
constexpr int kHexStringTooShort = 121;

}  // namespace tamzel::errc

#endif
