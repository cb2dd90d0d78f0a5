// SPDX-License-Identifier: GPL-3.0-or-later
// The x86 kernels, each in a region compiled for its instruction set
// (CpuFeatures.h), run only once the CPU check has chosen it.
#include "platform/vision/Int8MatrixKernels.h"

#include "platform/vision/CpuFeatures.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstring>
#include <utility>

namespace stillwick::vision::int8kernels {

namespace {

// A piece of work for a tile (see Int8MatrixTiles.h).
struct Tile {
    const std::uint8_t* weights; // the first block's line of the first group
    std::size_t groupStride; // bytes from one group of the panel to the next
    int groups;
    const std::int8_t* inputs; // the first vector's
    std::size_t inputStride;
    const std::int32_t* offsets; // the first vector's
    std::int32_t* outputs; // the first vector's, at the first block's row
    std::size_t outputStride;
    int rows; // rows from the first block's first row to the matrix's end
};

using TileFunction = void (*)(const Tile&);

inline std::int32_t fourBytes(const std::int8_t* bytes)
{
    std::int32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

} // namespace

STILLWICK_TARGET_BEGIN("avx512f,avx512bw,avx512vnni")
namespace withAvx512Vnni {
namespace {

// 512 bits: 16 rows × 4 columns a line. vpdpbusd multiplies unsigned by
// signed bytes: the weights go in offset to w + 128, the inputs as they are,
// broadcast straight from memory, and the sum loses 128 · Σ input again.
// 32 registers: up to 4 × 6 sums.
struct Ops {
    using Vector = __m512i;
    static constexpr int lanes = 16;
    static constexpr std::size_t lineBytes = 64;
    static constexpr int panelBlocks = 4;
    static constexpr int blocksForOne = 4;
    static constexpr int blocks = 4;
    static constexpr int vectors = 6;
    static constexpr bool offsetsWeights = true;
    static constexpr bool splitForOne = true;

    static Vector zero() { return _mm512_setzero_si512(); }
    static Vector load(const std::uint8_t* line) { return _mm512_load_si512(line); }
    static Vector add(Vector a, Vector b) { return _mm512_add_epi32(a, b); }
    static Vector dot(Vector sum, Vector weights, const std::int8_t* input)
    {
        return _mm512_dpbusd_epi32(sum, weights, _mm512_set1_epi32(fourBytes(input)));
    }
    // Σ input over 4-byte groups, into the sums' lanes.
    static Vector byteSums(Vector sums, const std::int8_t* line)
    {
        return _mm512_dpbusd_epi32(sums, _mm512_set1_epi8(1), _mm512_load_si512(line));
    }
    static void spill(Vector sum, std::int32_t* to) { _mm512_store_si512(to, sum); }
    static Vector reload(const std::int32_t* from) { return _mm512_load_si512(from); }
    static void store(Vector sum, std::int32_t offset, std::int32_t* to, int rows)
    {
        const __mmask16 mask = rows == lanes ? __mmask16(0xffff) : __mmask16((1u << rows) - 1);
        _mm512_mask_storeu_epi32(to, mask, _mm512_sub_epi32(sum, _mm512_set1_epi32(offset)));
    }
};

#include "platform/vision/Int8MatrixTiles.h"

} // namespace
} // namespace withAvx512Vnni
STILLWICK_TARGET_END

STILLWICK_TARGET_BEGIN("avx2")
namespace {

// What the two 256-bit sets share: 8 rows × 4 columns a line, 16 registers.
struct Lines256 {
    using Vector = __m256i;
    static constexpr int lanes = 8;
    static constexpr std::size_t lineBytes = 32;
    static constexpr int panelBlocks = 4;
    static constexpr int blocksForOne = 4;

    static Vector zero() { return _mm256_setzero_si256(); }
    static Vector load(const void* line) { return _mm256_load_si256(static_cast<const __m256i*>(line)); }
    static Vector add(Vector a, Vector b) { return _mm256_add_epi32(a, b); }
    static void spill(Vector sum, std::int32_t* to) { _mm256_store_si256(reinterpret_cast<__m256i*>(to), sum); }
    static Vector reload(const std::int32_t* from) { return load(from); }
    static void store(Vector sum, std::int32_t offset, std::int32_t* to, int rows)
    {
        // Only the lanes that fall inside the matrix's rows.
        const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(rows), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        _mm256_maskstore_epi32(reinterpret_cast<int*>(to), mask, _mm256_sub_epi32(sum, _mm256_set1_epi32(offset)));
    }
};

} // namespace

namespace withAvx2 {
namespace {

// 256 bits without dot products: vpmaddubsw multiplies unsigned by signed
// bytes and adds pairs into 16 bits with saturation. The weight's magnitude
// (at most 128) goes in as unsigned and its sign moves onto the input (within
// ±127), so a pair sums to at most 2·128·127 = 32512 and never saturates;
// vpmaddwd then adds the pairs into 32 bits. The weights stay signed, and
// the magnitude of a loaded line is worked out once for all the vectors.
struct Ops : Lines256 {
    static constexpr int blocks = 2;
    static constexpr int vectors = 4;
    static constexpr bool offsetsWeights = false;
    // Its sums take a plain add, no long chain to hide, and its registers
    // are short.
    static constexpr bool splitForOne = false;

    static Vector dot(Vector sum, Vector weights, const std::int8_t* input)
    {
        const __m256i signedInput = _mm256_sign_epi8(_mm256_set1_epi32(fourBytes(input)), weights);
        const __m256i pairs = _mm256_maddubs_epi16(_mm256_abs_epi8(weights), signedInput);
        return _mm256_add_epi32(sum, _mm256_madd_epi16(pairs, _mm256_set1_epi16(1)));
    }
};

#include "platform/vision/Int8MatrixTiles.h"

} // namespace
} // namespace withAvx2
STILLWICK_TARGET_END

STILLWICK_TARGET_BEGIN("avx2,avxvnni")
namespace withAvxVnni {
namespace {

// The VEX form of vpdpbusd, offset weights as above: up to 2 × 6 sums.
struct Ops : Lines256 {
    static constexpr int blocks = 2;
    static constexpr int vectors = 6;
    static constexpr bool offsetsWeights = true;
    static constexpr bool splitForOne = true;

    static Vector dot(Vector sum, Vector weights, const std::int8_t* input)
    {
        return _mm256_dpbusd_avx_epi32(sum, weights, _mm256_set1_epi32(fourBytes(input)));
    }
    static Vector byteSums(Vector sums, const std::int8_t* line)
    {
        return _mm256_dpbusd_avx_epi32(sums, _mm256_set1_epi8(1), load(line));
    }
};

#include "platform/vision/Int8MatrixTiles.h"

} // namespace
} // namespace withAvxVnni
STILLWICK_TARGET_END

const Kernel* avx2()
{
    return &withAvx2::kernel;
}
const Kernel* avxVnni()
{
    return &withAvxVnni::kernel;
}
const Kernel* avx512Vnni()
{
    return &withAvx512Vnni::kernel;
}

} // namespace stillwick::vision::int8kernels

#else

namespace stillwick::vision::int8kernels {

const Kernel* avx2()
{
    return nullptr;
}
const Kernel* avxVnni()
{
    return nullptr;
}
const Kernel* avx512Vnni()
{
    return nullptr;
}

} // namespace stillwick::vision::int8kernels

#endif
