// SPDX-License-Identifier: GPL-3.0-or-later
// The tiles of one instruction set, written once for all of them:
// Int8MatrixX86.cpp includes this file once per set, inside a namespace of
// its own whose `Ops` holds the set's vector type and operations, and inside
// a region that compiles for that set. Hence no include guard.
//
// A tile is `Blocks` consecutive row blocks of a panel times `Vectors`
// consecutive input vectors, every sum held in a register for the whole row,
// so that each loaded weight vector serves all the vectors. The tiles are
// folds over index packs rather than loops over arrays: every index is a
// constant from the start, so the compiler keeps each sum in a register
// instead of in an array on the stack.

using Vector = typename Ops::Vector;

// Where the sums leave the registers: finishing them in place (offsets,
// partial blocks) while all of them are live makes the compiler spill them
// inside the loop, so they go through a buffer.
inline void finish(const Tile& tile, std::size_t blocks, const std::int32_t (*sums)[Ops::lanes], std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t block = i % blocks;
        const std::size_t vector = i / blocks;
        const int rows = tile.rows - int(block) * Ops::lanes;
        Ops::store(Ops::reload(sums[i]), tile.offsets[vector],
                   tile.outputs + vector * tile.outputStride + block * Ops::lanes,
                   rows < Ops::lanes ? rows : Ops::lanes);
    }
}

// A sum's index S runs vector after vector: block S % blocks, vector
// S / blocks.
template <std::size_t... B, std::size_t... S>
inline __attribute__((always_inline)) void batchTile(const Tile& tile, std::index_sequence<B...>,
                                                     std::index_sequence<S...>)
{
    constexpr std::size_t blocks = sizeof...(B);
    Vector sums[] = {((void)S, Ops::zero())...};
    const std::uint8_t* weights = tile.weights;
    const std::int8_t* inputs = tile.inputs;
    for (int g = 0; g < tile.groups; ++g, weights += tile.groupStride, inputs += 4) {
        const Vector w[] = {Ops::load(weights + B * Ops::lineBytes)...};
        ((sums[S] = Ops::dot(sums[S], w[S % blocks], inputs + S / blocks * tile.inputStride)), ...);
    }
    alignas(64) std::int32_t finished[sizeof...(S)][Ops::lanes];
    (Ops::spill(sums[S], finished[S]), ...);
    finish(tile, blocks, finished, sizeof...(S));
}

// One vector: its sums are the only independent chains, too few to hide the
// latency of a dot product, so each block keeps two, for even and odd groups.
template <std::size_t... B>
inline __attribute__((always_inline)) void singleTile(const Tile& tile, std::index_sequence<B...>)
{
    Vector even[] = {((void)B, Ops::zero())...};
    Vector odd[] = {((void)B, Ops::zero())...};
    const std::uint8_t* weights = tile.weights;
    const std::int8_t* inputs = tile.inputs;
    int g = 0;
    for (; g + 2 <= tile.groups; g += 2, weights += 2 * tile.groupStride, inputs += 8) {
        ((even[B] = Ops::dot(even[B], Ops::load(weights + B * Ops::lineBytes), inputs)), ...);
        ((odd[B] = Ops::dot(odd[B], Ops::load(weights + tile.groupStride + B * Ops::lineBytes), inputs + 4)), ...);
    }
    if (g < tile.groups)
        ((even[B] = Ops::dot(even[B], Ops::load(weights + B * Ops::lineBytes), inputs)), ...);
    alignas(64) std::int32_t finished[sizeof...(B)][Ops::lanes];
    (Ops::spill(Ops::add(even[B], odd[B]), finished[B]), ...);
    finish(tile, sizeof...(B), finished, sizeof...(B));
}

template <int Blocks, int Vectors> void tile(const Tile& tile)
{
    if constexpr (Vectors == 1 && Ops::splitForOne)
        singleTile(tile, std::make_index_sequence<Blocks>());
    else
        batchTile(tile, std::make_index_sequence<Blocks>(), std::make_index_sequence<Blocks * Vectors>());
}

// The tile for `blocks` × `vectors`, both at most Blocks × Vectors.
template <int Blocks, int Vectors> TileFunction tileFor(int blocks, int vectors)
{
    if constexpr (Blocks > 1) {
        if (blocks < Blocks)
            return tileFor<Blocks - 1, Vectors>(blocks, vectors);
    }
    if constexpr (Vectors > 1) {
        if (vectors < Vectors)
            return tileFor<Blocks, Vectors - 1>(blocks, vectors);
    }
    return &tile<Blocks, Vectors>;
}

// What offset weights (w + 128) add to a vector's sums: 128 · Σ input, over
// whole lines of bytes. Modulo 2^32 like the sums, which come out exact
// wherever the true sum fits.
template <class Set = Ops> std::int32_t offset(const std::int8_t* input, std::size_t bytes)
{
    if constexpr (!Set::offsetsWeights) {
        return 0;
    } else {
        Vector sums = Set::zero();
        for (std::size_t at = 0; at < bytes; at += Set::lineBytes)
            sums = Set::byteSums(sums, input + at);
        alignas(64) std::int32_t lanes[Set::lanes];
        Set::spill(sums, lanes);
        std::uint32_t total = 0;
        for (const std::int32_t lane : lanes)
            total += std::uint32_t(lane);
        return std::int32_t(total * 128u);
    }
}

// Up to this many vectors at a time: panel after panel, all of them through
// each while its weights sit in the first-level cache.
constexpr int chunkVectors = 64;

void multiply(const PackedWeights& packed, const std::int8_t* inputs, std::size_t inputStride, int batch,
              std::int32_t* outputs, std::size_t outputStride)
{
    const int blocks = (packed.rows + Ops::lanes - 1) / Ops::lanes;
    const int tileBlocks = batch == 1 ? Ops::blocksForOne : Ops::blocks;
    for (int chunk = 0; chunk < batch; chunk += chunkVectors) {
        const int chunkSize = batch - chunk < chunkVectors ? batch - chunk : chunkVectors;
        std::int32_t offsets[chunkVectors];
        for (int v = 0; v < chunkSize; ++v)
            offsets[v] = offset(inputs + std::size_t(chunk + v) * inputStride, inputStride);
        for (int panel = 0; panel < blocks; panel += Ops::panelBlocks) {
            const int panelBlocks = blocks - panel < Ops::panelBlocks ? blocks - panel : Ops::panelBlocks;
            const std::uint8_t* panelWeights = packed.weights + std::size_t(panel) * packed.groups * Ops::lineBytes;
            const std::size_t groupStride = std::size_t(panelBlocks) * Ops::lineBytes;
            for (int first = 0; first < panelBlocks; first += tileBlocks) {
                const int count = panelBlocks - first < tileBlocks ? panelBlocks - first : tileBlocks;
                const int row = (panel + first) * Ops::lanes;
                for (int vector = 0; vector < chunkSize; vector += Ops::vectors) {
                    const int vectors = chunkSize - vector < Ops::vectors ? chunkSize - vector : Ops::vectors;
                    const TileFunction function = batch == 1 ? tileFor<Ops::blocksForOne, 1>(count, 1)
                                                             : tileFor<Ops::blocks, Ops::vectors>(count, vectors);
                    const std::size_t at = std::size_t(chunk + vector);
                    function(Tile{panelWeights + std::size_t(first) * Ops::lineBytes, groupStride, packed.groups,
                                  inputs + at * inputStride, inputStride, offsets + vector,
                                  outputs + at * outputStride + std::size_t(row), outputStride, packed.rows - row});
                }
            }
        }
    }
}

const Kernel kernel{Ops::lanes, Ops::panelBlocks, Ops::offsetsWeights, &multiply};
