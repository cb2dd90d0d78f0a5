// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vision/CpuFeatures.h"

namespace stillwick::vision {
namespace {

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
    if (!osSaves || highestLeaf < 7)
        return features;
    unsigned xcr0Low, xcr0High;
    __asm__("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
    const bool ymmState = (xcr0Low & 0x6) == 0x6;
    const bool zmmState = ymmState && (xcr0Low & 0xe0) == 0xe0;
    __asm__("cpuid" : "=a"(eax), "=b"(ebx), "=c"(ecx), "=d"(edx) : "a"(7), "c"(0));
    const unsigned leaf7Ebx = ebx;
    const unsigned leaf7Ecx = ecx;
    __asm__("cpuid" : "=a"(eax), "=b"(ebx), "=c"(ecx), "=d"(edx) : "a"(7), "c"(1));
    const unsigned leaf7Sub1Eax = eax;
    features.avx2 = ymmState && (leaf7Ebx & (1u << 5));
    features.avxVnni = features.avx2 && (leaf7Sub1Eax & (1u << 4));
    const bool avx512fBw = zmmState && (leaf7Ebx & (1u << 16)) && (leaf7Ebx & (1u << 30));
    features.avx512 = avx512fBw && (leaf7Ebx & (1u << 17));
    features.avx512Vnni = avx512fBw && (leaf7Ecx & (1u << 11));
#endif
    return features;
}

} // namespace

const CpuFeatures& cpuFeatures()
{
    static const CpuFeatures features = ask();
    return features;
}

} // namespace stillwick::vision
