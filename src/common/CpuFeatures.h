#pragma once
// What the processor the program runs on can do beyond its architecture's baseline, asked once.

namespace qv {

#if defined(__x86_64__) && defined(__GNUC__)
// 32-byte integer vectors (AVX2): most x86-64 processors made since 2013.
inline bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

} // namespace qv
