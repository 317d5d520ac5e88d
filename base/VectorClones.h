// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Loops that run as whole vectors are built twice, for AVX2 and for the
// baseline, and picked at run time: the baseline build stays portable, and
// both run the same IEEE operations in the same order (AVX2 alone brings no
// fused multiply-add), so the results are the same bit for bit.
// OSTREL_VECTOR_CLONES marks such a function; OSTREL_CLONE_INLINE a helper
// that must be inlined into it to be built for both as well.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define OSTREL_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#define OSTREL_CLONE_INLINE [[gnu::always_inline]] inline
#else
#define OSTREL_VECTOR_CLONES
#define OSTREL_CLONE_INLINE inline
#endif
