// Compression of project-file images: LZSS over an 8 KB window with static
// Huffman codes sent at the head of each block (the -lh5- method of LHA).
//
// Compressed data: a 4-byte signed little-endian uncompressed size, then the
// bit stream, most significant bit first, the last byte filled with zero
// bits. The bit stream is a sequence of blocks:
//
//   16 bits   N, the number of codes in the block
//   T lengths 5-bit count, 3-bit lengths (7 extends with 1 bits up to a 0),
//             a 2-bit zero run after the third; count 0: 5-bit constant symbol
//   C lengths 9-bit count, each length sent as a T symbol (0: one zero,
//             1: 4-bit run of 3-18 zeros, 2: 9-bit run of 20-531 zeros,
//             t >= 3: length t - 2); count 0: 9-bit constant symbol
//   P lengths as T with a 4-bit count and no zero run
//   N codes   C symbol: 0-255 a literal, 256-509 a match of length c - 253,
//             followed by the P symbol p of the distance field and, for
//             p > 1, its low p - 1 bits. The match starts field + 1 bytes back.
//
// Codes are canonical (as in DEFLATE) and at most 16 bits long.
//
// Both functions are reentrant: their working tables live per thread and are
// reused between calls, so small inputs cost no large allocation.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace norvale::container {

// Compresses `data` (at most 2^31 - 1 bytes); the result begins with the size.
std::string compressBuffer(std::string_view data);

// The most output decompressBuffer accepts per byte of compressed input.
// compressBuffer never writes more than 2048 (every 256-byte match costs at
// least a bit); a writer that sends long blocks of one symbol at no bits per
// code passes this only on runs of one or two bytes over five megabytes.
// A crafted stream can reach millions to one, so this is what bounds the
// cost of a hostile file: at most 8 MB out per KB in.
inline constexpr std::size_t kMaxDecompressionRatio = 8192;

// Decompresses data made by compressBuffer, stopping at the stored size.
// Throws CorruptFileError ("Compressed file is corrupt") when the stored
// size is negative or more than kMaxDecompressionRatio times the bytes after
// it, when a code table is not a complete code, when a match points outside
// the data produced so far, or when the output does not begin with
// `expectedStart` (compared as soon as that many bytes are out, so that
// damaged data is refused before large output exists). Bits past the end of
// the input read as zeros.
std::string decompressBuffer(std::string_view compressed, std::string_view expectedStart = {});

}  // namespace norvale::container
