#ifndef ALWAYSASSERT_H
#define ALWAYSASSERT_H

// ALWAYS_ASSERT(condition): assert() that no build switches off. The model,
// the tensor utility and the matrix library read tensors by index after their
// shape checks, so a check lost to -DNDEBUG would turn a caller's mistake into
// an out-of-bounds read. A failure prints the standard assertion diagnostic
// (program, file, line, function, condition text as written) on standard
// error and aborts, exactly as assert() does.

#include <cstdio>  // also defines __GLIBC__ on glibc
#include <cstdlib>

#if defined(__GLIBC__)
// Declared by <assert.h> only when NDEBUG is not defined.
extern "C" void __assert_fail(const char* assertion, const char* file, unsigned int line,
                              const char* function) noexcept __attribute__((__noreturn__));
#define ALWAYS_ASSERT_FAIL(text, file, line, function) __assert_fail(text, file, line, function)
#else
namespace always_assert_detail {
[[noreturn]] inline void Fail(const char* text, const char* file, unsigned int line,
                              const char* function) {
  std::fprintf(stderr, "%s:%u: %s: Assertion `%s' failed.\n", file, line, function, text);
  std::fflush(stderr);
  std::abort();
}
}  // namespace always_assert_detail
#define ALWAYS_ASSERT_FAIL(text, file, line, function) \
  ::always_assert_detail::Fail(text, file, line, function)
#endif

#define ALWAYS_ASSERT(condition)                                     \
  (static_cast<bool>(condition)                                      \
       ? static_cast<void>(0)                                        \
       : ALWAYS_ASSERT_FAIL(#condition, __FILE__, __LINE__, __PRETTY_FUNCTION__))

#endif
