// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The vector kernels behind Int8Matrix, each compiled for its own instruction
// set and called only once the CPU is known to run it.

#include <cstddef>
#include <cstdint>

namespace stillwick::vision::int8kernels {

// Weights packed in blocks of `lanes` rows, a line for each group of 4
// columns holding the 4 bytes of every row of the block side by side (one row
// per 32-bit lane), zeros padding the last group and the last block. Blocks
// go in panels of `panelBlocks` (fewer in the last one): a panel holds its
// blocks' lines for the first group, then for the second and so on, so that
// a tile reads its weights as one stream.
struct PackedWeights {
    const std::uint8_t* weights;
    int rows;
    int groups; // of 4 columns
};

// `inputs` holds `batch` vectors `inputStride` bytes apart (a multiple of 64),
// each zero from its last column to the next vector; outputs as for
// Int8Matrix.
using Multiply = void (*)(const PackedWeights& weights, const std::int8_t* inputs, std::size_t inputStride, int batch,
                          std::int32_t* outputs, std::size_t outputStride);

struct Kernel {
    int lanes; // rows per block
    int panelBlocks;
    bool offsetsWeights; // weights packed as w + 128, unsigned bytes
    Multiply multiply;
};

// Null where the build has no such kernel (not an x86 target).
const Kernel* avx2();
const Kernel* avxVnni();
const Kernel* avx512Vnni();

} // namespace stillwick::vision::int8kernels
