// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vision/CpuFeatures.h"

#include "foundation/Log.h"

#include <cstdlib>
#include <cstring>

namespace stillwick::vision {
namespace {

// Each set as the processors that have it come: AVX-512 without VNNI, or
// with it but without the 256-bit VNNI (which came later).
constexpr InstructionSet kInstructionSets[] = {
    {"plain", {}},
    {"avx2", {.avx2 = true}},
    {"avx-vnni", {.avx2 = true, .avxVnni = true}},
    {"avx512", {.avx2 = true, .avx512 = true}},
    {"avx512-vnni", {.avx2 = true, .avx512 = true, .avx512Vnni = true}},
};

// Starts from all features false and sets a flag only when both the processor's cpuid bit and the
// matching register state enabled by the system are present.
CpuFeatures ask()
{
    CpuFeatures features;
#if defined(__x86_64__)
    unsigned eax, ebx, ecx, edx;
    __asm__("cpuid" : "=a"(eax), "=b"(ebx), "=c"(ecx), "=d"(edx) : "a"(0), "c"(0));
    const unsigned highestLeaf = eax;
    __asm__("cpuid" : "=a"(eax), "=b"(ebx), "=c"(ecx), "=d"(edx) : "a"(1), "c"(0));
    // The operating system must save the vector registers across switches.
    const bool osSaves = ecx & (1u << 27);
    // xgetbv raises an invalid-opcode fault unless the system has turned it on, so this return
    // must come before it. Leaf 7 may be read only if leaf 0 reported it.
    if (!osSaves || highestLeaf < 7)
        return features;
    unsigned xcr0Low, xcr0High;
    __asm__("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
    const bool ymmState = (xcr0Low & 0x6) == 0x6;
    // An XCR0 low half of 0x07 gives ymmState alone; 0xe7 gives zmmState too, adding the mask
    // registers and the wider ZMM state.
    const bool zmmState = ymmState && (xcr0Low & 0xe0) == 0xe0;
    __asm__("cpuid" : "=a"(eax), "=b"(ebx), "=c"(ecx), "=d"(edx) : "a"(7), "c"(0));
    const unsigned leaf7Ebx = ebx;
    const unsigned leaf7Ecx = ecx;
    // Overwrites ebx and ecx, hence the copies of subleaf 0 taken above.
    __asm__("cpuid" : "=a"(eax), "=b"(ebx), "=c"(ecx), "=d"(edx) : "a"(7), "c"(1));
    const unsigned leaf7Sub1Eax = eax;
    features.avx2 = ymmState && (leaf7Ebx & (1u << 5));
    features.avxVnni = features.avx2 && (leaf7Sub1Eax & (1u << 4));
    const bool avx512fBw = zmmState && (leaf7Ebx & (1u << 16)) && (leaf7Ebx & (1u << 30));
    features.avx512 = avx512fBw && (leaf7Ebx & (1u << 17));
    // Does not ask for bit 17 (DQ), so this can be true while avx512 is false.
    features.avx512Vnni = avx512fBw && (leaf7Ecx & (1u << 11));
#endif
    return features;
}

// The processor's features, limited to the set the environment names.
CpuFeatures chosen()
{
    const CpuFeatures processor = ask();
    const char* forced = std::getenv("STILLWICK_INSTRUCTION_SET");
    if (!forced || !*forced)
        return processor;
    for (const InstructionSet& set : kInstructionSets) {
        // Intersecting means a name can only take features away: "avx512" on a processor with just
        // AVX2 leaves avx2 alone set.
        if (std::strcmp(set.name, forced) == 0)
            return processor & set.features;
    }
    qCWarning(log::Vision,
              "STILLWICK_INSTRUCTION_SET=%s names no instruction set this program knows; using what the "
              "processor has",
              forced);
    return processor;
}

} // namespace

std::span<const InstructionSet> instructionSets()
{
    return kInstructionSets;
}

const CpuFeatures& cpuFeatures()
{
    // Initialised on the first call, safely across threads; later changes to the environment
    // variable have no effect.
    static const CpuFeatures features = chosen();
    return features;
}

} // namespace stillwick::vision
