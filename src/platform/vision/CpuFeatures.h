// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <span>

// What the processor and the operating system together run, for code that
// picks its vector instructions at run time; and the regions such code is
// compiled in.

namespace stillwick::vision {

struct CpuFeatures {
    bool avx2 = false;
    bool avxVnni = false;
    bool avx512 = false; // F, BW and DQ
    bool avx512Vnni = false; // with F and BW

    // What both have.
    CpuFeatures operator&(const CpuFeatures& other) const
    {
        return {avx2 && other.avx2, avxVnni && other.avxVnni, avx512 && other.avx512, avx512Vnni && other.avx512Vnni};
    }
    bool operator==(const CpuFeatures&) const = default;
};

// The sets of instructions the vector code has paths for, each as a
// processor of that kind has them, from none at all (the plain loops) on.
struct InstructionSet {
    const char* name;
    CpuFeatures features;
};
std::span<const InstructionSet> instructionSets();

// Asked once; all false off x86-64. The environment variable
// STILLWICK_INSTRUCTION_SET, when it names one of instructionSets() ("plain",
// "avx2", "avx-vnni", "avx512", "avx512-vnni"), limits it to that set, so
// that every path can be run and compared on one machine.
const CpuFeatures& cpuFeatures();

} // namespace stillwick::vision

// Everything defined between these compiles for the given instruction sets
// (a region rather than a file compiled with the flags: inline code from the
// standard headers then stays plain x86-64, since a shared inline function
// compiled for AVX-512 in one file could be the copy the linker keeps for
// all). Nothing in a region may run before cpuFeatures() has said yes.
#define STILLWICK_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#define STILLWICK_TARGET_BEGIN(features)                                                                               \
    STILLWICK_PRAGMA(clang attribute push(__attribute__((target(features))), apply_to = function))
#define STILLWICK_TARGET_END STILLWICK_PRAGMA(clang attribute pop)
#else
#define STILLWICK_TARGET_BEGIN(features) STILLWICK_PRAGMA(GCC push_options) STILLWICK_PRAGMA(GCC target(features))
#define STILLWICK_TARGET_END STILLWICK_PRAGMA(GCC pop_options)
#endif
