#include "container/compression.h"

#include "container/errors.h"
#include "util/bytes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

namespace norvale::container {
namespace {

constexpr int kWindowSize = 8192;  // longest distance
constexpr int kMaxMatch = 256;
constexpr int kThreshold = 3;  // shortest match
constexpr int kNumC = 510;     // literals and match lengths
constexpr int kNumT = 19;      // symbols that send the C lengths
constexpr int kNumP = 14;      // distance classes
constexpr int kCountBitsC = 9;
constexpr int kCountBitsT = 5;
constexpr int kCountBitsP = 4;
constexpr int kMaxCodeLength = 16;
constexpr int kCodeBufferSize = 16384;
constexpr int kCodeBufferLimit = kCodeBufferSize - 24;  // room for one more group of 8 codes
// The smallest block head: N, and the T, C and P tables each as one symbol.
constexpr std::uint32_t kSingleSymbolHeadBits =
    16 + 2 * kCountBitsT + 2 * kCountBitsC + 2 * kCountBitsP;
static_assert(kSingleSymbolHeadBits == 52);
// What we write is always read back: at most one match per bit.
static_assert(std::size_t{kMaxMatch} * 8 <= kMaxDecompressionRatio);

[[noreturn]] void throwCorrupt() {
    throw CorruptFileError(kCompressedFileIsCorrupt);
}

int bitLength(unsigned v) {
    int n = 0;
    while (v) {
        v >>= 1;
        ++n;
    }
    return n;
}

// ---------------------------------------------------------------------------
// Huffman code construction (encoder side). The shape of the tree decides the
// bytes written, so the heap and the length limiting follow a fixed recipe.

class CodeBuilder {
public:
    // Builds lengths and canonical codes for `n` symbols from `freq`. Returns
    // the root: a symbol number (< n) when fewer than two symbols occur, whose
    // length and code are then 0.
    int build(int n, const std::uint32_t* symbolFreq, std::uint8_t* length, std::uint16_t* code) {
        m_n = n;
        std::copy(symbolFreq, symbolFreq + n, m_freq.begin());
        m_heapSize = 0;
        m_heap[1] = 0;
        for (int i = 0; i < n; ++i) {
            length[i] = 0;
            if (m_freq[i]) m_heap[++m_heapSize] = i;
        }
        if (m_heapSize < 2) {
            code[m_heap[1]] = 0;
            return m_heap[1];
        }
        for (int i = m_heapSize / 2; i >= 1; --i)
            siftDown(i);

        int sortedCount = 0;
        int next = n;
        int k = 0;
        do {
            const int i = m_heap[1];
            if (i < n) m_sorted[sortedCount++] = i;
            m_heap[1] = m_heap[m_heapSize--];
            siftDown(1);
            const int j = m_heap[1];
            if (j < n) m_sorted[sortedCount++] = j;
            k = next++;
            m_freq[k] = m_freq[i] + m_freq[j];
            m_heap[1] = k;
            siftDown(1);
            m_left[k] = i;
            m_right[k] = j;
        } while (m_heapSize > 1);

        const auto count = assignLengths(k, length);
        assignCanonicalCodes(n, length, count, code);
        return k;
    }

private:
    using LengthCounts = std::array<int, kMaxCodeLength + 1>;

    static void assignCanonicalCodes(int n, const std::uint8_t* length, const LengthCounts& count,
                                     std::uint16_t* code) {
        std::array<std::uint16_t, kMaxCodeLength + 2> start{};
        for (int len = 1; len <= kMaxCodeLength; ++len)
            start[len + 1] = static_cast<std::uint16_t>((start[len] + count[len]) << 1);
        for (int i = 0; i < n; ++i)
            code[i] = length[i] ? start[length[i]]++ : 0;
    }

    void siftDown(int i) {
        const int k = m_heap[i];
        int j;
        while ((j = 2 * i) <= m_heapSize) {
            if (j < m_heapSize && m_freq[m_heap[j]] > m_freq[m_heap[j + 1]]) ++j;
            if (m_freq[k] <= m_freq[m_heap[j]]) break;
            m_heap[i] = m_heap[j];
            i = j;
        }
        m_heap[i] = k;
    }

    // Returns the number of codes of each length.
    LengthCounts assignLengths(int root, std::uint8_t* length) {
        // Depth of every node; children always have smaller numbers than
        // their parent, so one pass from the root downwards suffices.
        LengthCounts count{};
        m_depth[root] = 0;
        for (int k = root; k >= m_n; --k) {
            m_depth[m_left[k]] = m_depth[k] + 1;
            m_depth[m_right[k]] = m_depth[k] + 1;
        }
        for (int k = root; k >= m_n; --k) {
            for (int child : {m_left[k], m_right[k]}) {
                if (child < m_n) {
                    ++count[std::min(m_depth[child], kMaxCodeLength)];
                }
            }
        }
        // Leaves deeper than 16 were counted at 16, which over-fills the code
        // space; move codes down until it is exactly full.
        std::uint32_t total = 0;
        for (int len = kMaxCodeLength; len > 0; --len)
            total += static_cast<std::uint32_t>(count[len]) << (kMaxCodeLength - len);
        while (total != (1u << kMaxCodeLength)) {
            --count[kMaxCodeLength];
            for (int len = kMaxCodeLength - 1; len > 0; --len) {
                if (count[len] != 0) {
                    --count[len];
                    count[len + 1] += 2;
                    break;
                }
            }
            --total;
        }
        int pos = 0;
        for (int len = kMaxCodeLength; len > 0; --len)
            for (int c = count[len]; c > 0; --c)
                length[m_sorted[pos++]] = static_cast<std::uint8_t>(len);
        return count;
    }

    int m_n = 0;
    int m_heapSize = 0;
    std::array<std::uint32_t, 2 * kNumC> m_freq{};
    std::array<int, kNumC + 1> m_heap{};
    std::array<int, 2 * kNumC> m_left{};
    std::array<int, 2 * kNumC> m_right{};
    std::array<int, 2 * kNumC> m_depth{};
    std::array<int, kNumC> m_sorted{};
};

// ---------------------------------------------------------------------------
// Bit output, most significant bit first.

class BitWriter {
public:
    // Appends to `out`, which must outlive the writer; finish() trims it.
    // A copy continues where the original stood (copy back when done).
    explicit BitWriter(std::string& out) : m_out(&out), m_pos(out.size()) {
        m_out->resize(m_pos + 64 + m_out->capacity() / 2);
    }

    [[gnu::always_inline]] void put(int n, unsigned value) {
        m_acc = (m_acc << n) | (value & ((1u << n) - 1));
        m_count += n;
        if (m_count >= 32) {
            m_count -= 32;
            if (m_out->size() - m_pos < 4) m_out->resize(m_out->size() * 2);
            const auto w = static_cast<std::uint32_t>(m_acc >> m_count);
            bytes()[m_pos] = static_cast<unsigned char>(w >> 24);
            bytes()[m_pos + 1] = static_cast<unsigned char>(w >> 16);
            bytes()[m_pos + 2] = static_cast<unsigned char>(w >> 8);
            bytes()[m_pos + 3] = static_cast<unsigned char>(w);
            m_pos += 4;
        }
    }

    // Pads with zero bits to whole bytes (seven 0 bits write any partly
    // filled last byte) and trims the output.
    void finish() {
        put(7, 0);
        if (m_out->size() - m_pos < 8) m_out->resize(m_out->size() + 8);
        while (m_count >= 8) {
            m_count -= 8;
            bytes()[m_pos++] = static_cast<unsigned char>(m_acc >> m_count);
        }
        m_out->resize(m_pos);
    }

private:
    unsigned char* bytes() { return reinterpret_cast<unsigned char*>(m_out->data()); }

    std::string* m_out;
    std::size_t m_pos;
    std::uint64_t m_acc = 0;
    int m_count = 0;
};

// ---------------------------------------------------------------------------
// Longest-match search: hash chains over the next three bytes, walked to the
// end of the window, so the match found is the longest there is. A candidate
// is compared in full only when it agrees with the current position at the
// length of the best match so far, and the walk stops at the longest possible
// match. Ordinary text needs a few dozen cheap looks per search; inputs over
// a tiny alphabet need many more.
//
// Positions are absolute (`m_base` + offset) so that tables left from an
// earlier call read as empty without being cleared.

class MatchFinder {
public:
    static constexpr int kMaxHashBits = 15;
    static constexpr std::uint32_t kNone = 0;
    // Matches reach back at most kReach bytes; with a node slot per window
    // position, the slot a new position takes has just left the window.
    static constexpr std::uint32_t kReach = kWindowSize - 1;

    void start(const unsigned char* data, std::size_t size) {
        // Leave a gap larger than the window after the previous call.
        const std::uint64_t nextBase = std::uint64_t{m_base} + m_lastSize + kWindowSize + 1;
        if (nextBase + size + kWindowSize >= std::numeric_limits<std::uint32_t>::max()) {
            m_head.fill(kNone);
            m_base = 1;
        } else {
            m_base = static_cast<std::uint32_t>(nextBase);
        }
        m_data = data;
        m_size = size;
        m_lastSize = size;
        // Small inputs use a small part of the head table, which stays in
        // cache. Entries of other calls read as empty whatever the hash.
        m_hashShift = 32 - std::clamp(static_cast<int>(std::bit_width(size)) + 1, 10, kMaxHashBits);
    }

    struct Match {
        int length = 0;
        std::size_t source = 0;
    };

    // The longest earlier match at position `i`, cut to the bytes left.
    // Positions with fewer than three bytes left cannot start a match.
    Match find(std::size_t i) const {
        Match best;
        const std::size_t left = m_size - i;
        if (left < static_cast<std::size_t>(kThreshold)) return best;
        const int limit = static_cast<int>(std::min<std::size_t>(kMaxMatch, left));
        const unsigned char* cur = m_data + i;
        const std::uint32_t curPos = m_base + static_cast<std::uint32_t>(i);
        best.length = kThreshold - 1;
        for (std::uint32_t candidate = m_head[hash(cur)];
             candidate >= m_base && curPos - candidate <= kReach;
             candidate = m_prev[slot(candidate)]) {
            const unsigned char* prev = m_data + (candidate - m_base);
            // Only a candidate that agrees at the current best length can beat it.
            if (prev[best.length] != cur[best.length] || prev[0] != cur[0] || prev[1] != cur[1])
                continue;
            const int len = commonLength(prev, cur, 2, limit);
            if (len > best.length) {
                best.length = len;
                best.source = candidate - m_base;
                if (len == limit) break;
            }
        }
        if (best.length < kThreshold) best.length = 0;
        return best;
    }

    void insert(std::size_t i) {
        if (m_size - i < static_cast<std::size_t>(kThreshold)) return;
        const std::uint32_t curPos = m_base + static_cast<std::uint32_t>(i);
        std::uint32_t& head = m_head[hash(m_data + i)];
        m_prev[slot(curPos)] = head;
        head = curPos;
    }

private:
    static std::size_t slot(std::uint32_t pos) { return pos & (kWindowSize - 1); }
    std::uint32_t hash(const unsigned char* p) const {
        return ((static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                 (static_cast<std::uint32_t>(p[2]) << 16)) *
                2654435761u) >>
               m_hashShift;
    }

    // Length of the common prefix of `a` and `b`, known to be at least `len`,
    // at most `limit`. Compares eight bytes at a time.
    static int commonLength(const unsigned char* a, const unsigned char* b, int len, int limit) {
        while (len + 8 <= limit) {
            std::uint64_t x, y;
            std::memcpy(&x, a + len, 8);
            std::memcpy(&y, b + len, 8);
            if (const std::uint64_t diff = x ^ y) {
                if constexpr (std::endian::native == std::endian::little)
                    return len + (std::countr_zero(diff) >> 3);
                else
                    return len + (std::countl_zero(diff) >> 3);
            }
            len += 8;
        }
        while (len < limit && a[len] == b[len])
            ++len;
        return len;
    }

    std::array<std::uint32_t, std::size_t{1} << kMaxHashBits> m_head{};
    int m_hashShift = 32 - kMaxHashBits;
    std::array<std::uint32_t, kWindowSize> m_prev{};
    std::uint32_t m_base = 1;
    std::size_t m_lastSize = 0;
    const unsigned char* m_data = nullptr;
    std::size_t m_size = 0;
};

// ---------------------------------------------------------------------------
// Encoder: lazy matching into a code buffer, sent block by block.

class Encoder {
public:
    void compress(std::string_view input, std::string& out) {
        const auto* data = reinterpret_cast<const unsigned char*>(input.data());
        const std::size_t n = input.size();
        util::appendI32LE(out, static_cast<std::int32_t>(n));
        if (n == 0) return;

        BitWriter bits(out);
        m_bits = &bits;
        m_cFreq.fill(0);
        m_pFreq.fill(0);
        m_bufPos = 0;
        m_flagPos = 0;
        m_mask = 0;
        m_finder.start(data, n);

        // Hold the match at one position, look one further, and take the held
        // match only if the next position does not offer a longer one.
        std::size_t pos = 0;
        auto held = m_finder.find(0);
        m_finder.insert(0);
        while (pos < n) {
            const auto last = held;
            ++pos;
            held = m_finder.find(pos);
            m_finder.insert(pos);
            if (held.length > last.length || last.length < kThreshold) {
                outputLiteral(data[pos - 1]);
            } else {
                outputMatch(last.length, static_cast<unsigned>(pos - 1 - last.source - 1));
                // Positions inside the match only join the search structure;
                // the one after it needs its own match.
                for (int k = last.length - 1; k > 1; --k)
                    m_finder.insert(++pos);
                if (last.length > 1) {
                    held = m_finder.find(++pos);
                    m_finder.insert(pos);
                }
            }
        }
        sendBlock();
        bits.finish();
        m_bits = nullptr;
    }

private:
    void startCode() {
        m_mask >>= 1;
        if (m_mask == 0) {
            m_mask = 0x80;
            if (m_bufPos >= kCodeBufferLimit) {
                sendBlock();
                m_bufPos = 0;
            }
            m_flagPos = m_bufPos++;
            m_buf[m_flagPos] = 0;
        }
    }

    void outputLiteral(unsigned char c) {
        startCode();
        m_buf[m_bufPos++] = c;
        ++m_cFreq[c];
    }

    void outputMatch(int length, unsigned distanceField) {
        startCode();
        const int c = length + (256 - kThreshold);
        m_buf[m_bufPos++] = static_cast<unsigned char>(c);
        ++m_cFreq[c];
        m_buf[m_flagPos] |= static_cast<unsigned char>(m_mask);
        m_buf[m_bufPos++] = static_cast<unsigned char>(distanceField >> 8);
        m_buf[m_bufPos++] = static_cast<unsigned char>(distanceField);
        ++m_pFreq[bitLength(distanceField)];
    }

    void sendBlock() {
        const std::uint32_t count = sum(m_cFreq);
        // Codes of a block that holds one symbol cost no bits, so a long run
        // of one or two bytes would be written at up to 200 000 bytes per
        // byte, which the reader refuses. Past as many codes as such a head
        // has bits, an unused neighbour symbol makes every code cost a bit:
        // never more than 256 bytes out per bit in, 2048 per byte.
        std::array<std::uint32_t, kNumC> cFreq = m_cFreq;
        const auto used = std::count_if(cFreq.begin(), cFreq.end(),
                                        [](std::uint32_t f) { return f != 0; });
        if (used == 1 && count > kSingleSymbolHeadBits) {
            const auto only = std::find_if(cFreq.begin(), cFreq.end(),
                                           [](std::uint32_t f) { return f != 0; });
            cFreq[static_cast<std::size_t>(only - cFreq.begin()) ^ 1] = 1;
        }
        const int cRoot = m_codes.build(kNumC, cFreq.data(), m_cLen.data(), m_cCode.data());
        m_bits->put(16, count);
        if (cRoot >= kNumC) {
            countTFreq();
            const int tRoot = m_codes.build(kNumT, m_tFreq.data(), m_tLen.data(), m_tCode.data());
            if (tRoot >= kNumT) {
                writeLengthTable(kNumT, m_tLen.data(), kCountBitsT, 3);
            } else {
                m_bits->put(kCountBitsT, 0);
                m_bits->put(kCountBitsT, static_cast<unsigned>(tRoot));
            }
            writeCLengths();
        } else {
            m_bits->put(kCountBitsT, 0);
            m_bits->put(kCountBitsT, 0);
            m_bits->put(kCountBitsC, 0);
            m_bits->put(kCountBitsC, static_cast<unsigned>(cRoot));
        }
        const int pRoot = m_codes.build(kNumP, m_pFreq.data(), m_pLen.data(), m_pCode.data());
        if (pRoot >= kNumP) {
            writeLengthTable(kNumP, m_pLen.data(), kCountBitsP, -1);
        } else {
            m_bits->put(kCountBitsP, 0);
            m_bits->put(kCountBitsP, static_cast<unsigned>(pRoot));
        }

        // The codes go through a local copy of the writer, which the
        // compiler keeps in registers.
        BitWriter bits = *m_bits;
        int pos = 0;
        unsigned flags = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            if (i % 8 == 0)
                flags = m_buf[pos++];
            else
                flags <<= 1;
            if (flags & 0x80) {
                const int c = m_buf[pos++] + 256;
                bits.put(m_cLen[c], m_cCode[c]);
                const unsigned d = (unsigned{m_buf[pos]} << 8) | m_buf[pos + 1];
                pos += 2;
                const int p = bitLength(d);
                bits.put(m_pLen[p], m_pCode[p]);
                if (p > 1) bits.put(p - 1, d);
            } else {
                const int c = m_buf[pos++];
                bits.put(m_cLen[c], m_cCode[c]);
            }
        }
        *m_bits = bits;
        m_cFreq.fill(0);
        m_pFreq.fill(0);
    }

    static std::uint32_t sum(const std::array<std::uint32_t, kNumC>& f) {
        std::uint32_t s = 0;
        for (auto v : f)
            s += v;
        return s;
    }

    int usedCLengths() const {
        int n = kNumC;
        while (n > 0 && m_cLen[n - 1] == 0)
            --n;
        return n;
    }

    // Calls `emit(symbol, extraBits, extraValue)` for each T symbol that
    // sends the C lengths; shared by counting and writing so both agree.
    template <typename Emit>
    void walkCLengths(Emit emit) const {
        const int n = usedCLengths();
        int i = 0;
        while (i < n) {
            const int k = m_cLen[i++];
            if (k != 0) {
                emit(k + 2, 0, 0u);
                continue;
            }
            int run = 1;
            while (i < n && m_cLen[i] == 0) {
                ++i;
                ++run;
            }
            if (run <= 2) {
                for (int r = 0; r < run; ++r)
                    emit(0, 0, 0u);
            } else if (run <= 18) {
                emit(1, 4, static_cast<unsigned>(run - 3));
            } else if (run == 19) {
                emit(0, 0, 0u);
                emit(1, 4, 15u);
            } else {
                emit(2, kCountBitsC, static_cast<unsigned>(run - 20));
            }
        }
    }

    void countTFreq() {
        m_tFreq.fill(0);
        walkCLengths([this](int t, int, unsigned) { ++m_tFreq[t]; });
    }

    void writeCLengths() {
        m_bits->put(kCountBitsC, static_cast<unsigned>(usedCLengths()));
        walkCLengths([this](int t, int extraBits, unsigned extra) {
            m_bits->put(m_tLen[t], m_tCode[t]);
            m_bits->put(extraBits, extra);
        });
    }

    void writeLengthTable(int n, const std::uint8_t* len, int countBits, int zeroRunAfter) {
        while (n > 0 && len[n - 1] == 0)
            --n;
        m_bits->put(countBits, static_cast<unsigned>(n));
        int i = 0;
        while (i < n) {
            const int k = len[i++];
            if (k <= 6)
                m_bits->put(3, static_cast<unsigned>(k));
            else
                m_bits->put(k - 3, (1u << (k - 3)) - 2);
            if (i == zeroRunAfter) {
                while (i < 6 && len[i] == 0)
                    ++i;
                m_bits->put(2, static_cast<unsigned>((i - 3) & 3));
            }
        }
    }

    MatchFinder m_finder;
    CodeBuilder m_codes;
    BitWriter* m_bits = nullptr;
    std::array<unsigned char, kCodeBufferSize> m_buf{};
    int m_bufPos = 0;
    int m_flagPos = 0;
    unsigned m_mask = 0;
    std::array<std::uint32_t, kNumC> m_cFreq{};
    std::array<std::uint32_t, kNumP> m_pFreq{};
    std::array<std::uint32_t, kNumT> m_tFreq{};
    std::array<std::uint8_t, kNumC> m_cLen{};
    std::array<std::uint16_t, kNumC> m_cCode{};
    std::array<std::uint8_t, kNumT> m_tLen{};
    std::array<std::uint16_t, kNumT> m_tCode{};
    std::array<std::uint8_t, kNumP> m_pLen{};
    std::array<std::uint16_t, kNumP> m_pCode{};
};

// ---------------------------------------------------------------------------
// Decoder.

// Bit input over a borrowed byte range; bits past the end read as zeros.
// A 64-bit buffer holds the next bits, left-aligned; refill() tops it up to
// at least 56 bits, enough for a length code, a distance code and its extra
// bits.
class BitReader {
public:
    BitReader(const unsigned char* data, std::size_t size)
        : m_begin(data), m_next(data), m_end(data + size) {
        refill();
    }

    void refill() {
        if (m_end - m_next >= 8) {
            m_buffer |= util::getU64BE(m_next) >> m_count;
            m_next += (63 - m_count) >> 3;
            m_count |= 56;
            return;
        }
        while (m_count <= 56) {
            std::uint64_t byte = 0;
            if (m_next < m_end)
                byte = *m_next++;
            else
                ++m_zeroBytes;
            m_buffer |= byte << (56 - m_count);
            m_count += 8;
        }
    }

    // The next bits, left-aligned; valid up to the last refill().
    std::uint64_t peek() const { return m_buffer; }

    void skip(int n) {
        m_buffer <<= n;
        m_count -= n;
    }

    // Reads up to 16 bits, refilling as needed.
    unsigned get(int n) {
        if (n == 0) return 0;
        if (m_count < n) refill();
        const auto v = static_cast<unsigned>(m_buffer >> (64 - n));
        skip(n);
        return v;
    }

    bool exhausted() const {
        const auto consumedBits =
            (static_cast<std::uint64_t>(m_next - m_begin) + m_zeroBytes) * 8 - m_count;
        return consumedBits >= static_cast<std::uint64_t>(m_end - m_begin) * 8;
    }

private:
    const unsigned char* m_begin;
    const unsigned char* m_next;
    const unsigned char* m_end;
    std::uint64_t m_zeroBytes = 0;  // zeros fed after the end
    std::uint64_t m_buffer = 0;
    int m_count = 0;
};

// Decoding table of one canonical code: a direct lookup on the first
// `m_tableBits` bits, and a walk over the code lengths for longer codes.
class HuffmanDecoder {
public:
    // A table whose every symbol decodes to `symbol` without consuming bits.
    void setConstant(int symbol) {
        m_constant = symbol;
        m_empty = false;
    }

    void build(const std::uint8_t* length, int n, int maxTableBits) {
        m_constant = -1;
        std::array<int, kMaxCodeLength + 1> count{};
        for (int i = 0; i < n; ++i) {
            if (length[i] > kMaxCodeLength) throwCorrupt();
            ++count[length[i]];
        }
        std::uint32_t space = 0;
        int maxLen = 0;
        for (int len = 1; len <= kMaxCodeLength; ++len) {
            space += static_cast<std::uint32_t>(count[len]) << (kMaxCodeLength - len);
            if (count[len]) maxLen = len;
        }
        m_empty = space == 0;
        if (m_empty) return;  // valid as long as no symbol is ever read from it
        if (space != (1u << kMaxCodeLength)) throwCorrupt();

        m_tableBits = std::min(maxTableBits, maxLen);
        int offset = 0;
        std::uint32_t code = 0;
        for (int len = 1; len <= kMaxCodeLength; ++len) {
            m_firstCode[len] = code;
            m_count[len] = count[len];
            m_offset[len] = offset;
            offset += count[len];
            code = (code + static_cast<std::uint32_t>(count[len])) << 1;
        }
        std::array<int, kMaxCodeLength + 1> next = m_offset;
        for (int i = 0; i < n; ++i)
            if (length[i]) m_sorted[next[length[i]]++] = static_cast<std::uint16_t>(i);

        // Fill the lookup: symbols with short codes directly, long codes as
        // entries with length 0 that send the decoder to the slow path.
        int index = 0;
        for (int len = 1; len <= m_tableBits; ++len) {
            const int span = 1 << (m_tableBits - len);
            for (int k = 0; k < count[len]; ++k) {
                const auto entry =
                    static_cast<std::uint16_t>(m_sorted[m_offset[len] + k] | (len << 9));
                std::fill_n(&m_table[static_cast<std::size_t>(index)], span, entry);
                index += span;
            }
        }
        std::fill(m_table.begin() + index, m_table.begin() + (1 << m_tableBits), std::uint16_t{0});
    }

    // Needs at least 16 bits in the reader's buffer.
    int decode(BitReader& in) const {
        if (m_constant >= 0) return m_constant;
        if (m_empty) throwCorrupt();
        const std::uint64_t bits = in.peek();
        const std::uint16_t entry = m_table[bits >> (64 - m_tableBits)];
        const int len = entry >> 9;
        if (len != 0) {
            in.skip(len);
            return entry & 0x1FF;
        }
        for (int l = m_tableBits + 1; l <= kMaxCodeLength; ++l) {
            const auto code = static_cast<std::uint32_t>(bits >> (64 - l));
            const std::uint32_t index = code - m_firstCode[l];
            if (index < static_cast<std::uint32_t>(m_count[l])) {
                in.skip(l);
                return m_sorted[static_cast<std::size_t>(m_offset[l]) + index];
            }
        }
        throwCorrupt();  // unreachable for a complete code
    }

private:
    int m_constant = -1;
    bool m_empty = true;
    int m_tableBits = 0;
    std::array<std::uint32_t, kMaxCodeLength + 1> m_firstCode{};
    std::array<int, kMaxCodeLength + 1> m_count{};
    std::array<int, kMaxCodeLength + 1> m_offset{};
    std::array<std::uint16_t, kNumC> m_sorted{};
    std::array<std::uint16_t, 1 << 12> m_table{};
};

class Decoder {
public:
    std::string decompress(std::string_view input, std::string_view expectedStart) {
        util::ByteReader header(input);
        std::int32_t size = 0;
        if (!header.readI32LE(size) || size < 0) throwCorrupt();
        // Output too short to begin with the expected start.
        if (static_cast<std::size_t>(size) < expectedStart.size()) throwCorrupt();
        if (size == 0) return {};

        const auto* data = reinterpret_cast<const unsigned char*>(input.data()) + 4;
        const std::size_t dataSize = input.size() - 4;
        // Refused before anything is allocated: blocks of codes without bits
        // could make a few hundred bytes claim gigabytes.
        if (static_cast<std::uint64_t>(size) > std::uint64_t{dataSize} * kMaxDecompressionRatio)
            throwCorrupt();

        BitReader in(data, dataSize);
        const auto total = static_cast<std::size_t>(size);
        std::string out;
        out.resize(std::min<std::size_t>(total, std::max<std::size_t>(65536, dataSize * 16)));
        std::size_t pos = 0;
        unsigned blockRemaining = 0;

        // The expected start is compared as soon as it is out, before the rest.
        decodeTo(expectedStart.size(), total, in, out, pos, blockRemaining);
        if (out.compare(0, expectedStart.size(), expectedStart) != 0) throwCorrupt();
        decodeTo(total, total, in, out, pos, blockRemaining);
        out.resize(total);
        return out;
    }

private:
    // Decodes until at least `limit` bytes are out; a match is cut only at
    // `total`. Inlined into both calls so that the reader stays in registers.
    [[gnu::always_inline]] void decodeTo(std::size_t limit, std::size_t total, BitReader& in,
                                         std::string& out, std::size_t& pos,
                                         unsigned& blockRemaining) {
        while (pos < limit) {
            if (blockRemaining == 0) {
                // A head that starts past the end reads N = 0 forever.
                if (in.exhausted()) throwCorrupt();
                blockRemaining = in.get(16);
                readBlockHead(in);
                continue;
            }
            --blockRemaining;
            if (out.size() - pos < static_cast<std::size_t>(kMaxMatch))
                out.resize(std::min(total, std::max(out.size() * 2, pos + kMaxMatch)));
            auto* dst = reinterpret_cast<unsigned char*>(out.data());

            in.refill();
            const int c = m_c.decode(in);
            if (c < 256) {
                dst[pos++] = static_cast<unsigned char>(c);
                continue;
            }
            const int p = m_p.decode(in);
            const std::size_t field = p == 0 ? 0 : (std::size_t{1} << (p - 1)) + in.get(p - 1);
            const std::size_t distance = field + 1;
            if (distance > pos) throwCorrupt();  // before the first byte
            const std::size_t length = std::min<std::size_t>(c - (256 - kThreshold), total - pos);
            const unsigned char* src = dst + pos - distance;
            if (distance >= length) {
                std::copy_n(src, length, dst + pos);
            } else {
                // The match repeats its last `distance` bytes. Each copy takes
                // whole periods that are already out, twice as many each time,
                // so a run of one byte costs a few copies, not one per byte.
                std::size_t done = 0;
                while (done < length) {
                    const std::size_t n = std::min(done + distance, length - done);
                    std::memcpy(dst + pos + done, src, n);
                    done += n;
                }
            }
            pos += length;
        }
    }

    void readBlockHead(BitReader& in) {
        readSmallTable(in, kNumT, kCountBitsT, 3, m_t);
        readCLengths(in);
        readSmallTable(in, kNumP, kCountBitsP, -1, m_p);
    }

    void readSmallTable(BitReader& in, int alphabet, int countBits, int zeroRunAfter,
                        HuffmanDecoder& table) {
        const int n = static_cast<int>(in.get(countBits));
        if (n == 0) {
            const int symbol = static_cast<int>(in.get(countBits));
            if (symbol >= alphabet) throwCorrupt();
            table.setConstant(symbol);
            return;
        }
        // A P count one past the alphabet names a length that is never used.
        if (n > alphabet + (alphabet == kNumP ? 1 : 0)) throwCorrupt();
        std::array<std::uint8_t, kNumT + 4> len{};
        int i = 0;
        while (i < n) {
            in.refill();
            const std::uint64_t bits = in.peek();
            int k = static_cast<int>(bits >> 61);
            if (k == 7) {
                std::uint64_t mask = std::uint64_t{1} << 60;
                while ((bits & mask) && k <= kMaxCodeLength) {
                    mask >>= 1;
                    ++k;
                }
                if (k > kMaxCodeLength) throwCorrupt();
                in.skip(k - 3);
            } else {
                in.skip(3);
            }
            len[static_cast<std::size_t>(i++)] = static_cast<std::uint8_t>(k);
            if (i == zeroRunAfter) {
                for (unsigned z = in.get(2); z > 0; --z)
                    len[static_cast<std::size_t>(i++)] = 0;
            }
        }
        table.build(len.data(), alphabet, 8);
    }

    void readCLengths(BitReader& in) {
        const int n = static_cast<int>(in.get(kCountBitsC));
        if (n == 0) {
            const int symbol = static_cast<int>(in.get(kCountBitsC));
            if (symbol >= kNumC) throwCorrupt();
            m_c.setConstant(symbol);
            return;
        }
        if (n > kNumC) throwCorrupt();
        std::array<std::uint8_t, kNumC> len{};
        int i = 0;
        while (i < n) {
            in.refill();
            const int t = m_t.decode(in);
            int zeros;
            if (t == 0) {
                zeros = 1;
            } else if (t == 1) {
                zeros = static_cast<int>(in.get(4)) + 3;
            } else if (t == 2) {
                zeros = static_cast<int>(in.get(kCountBitsC)) + 20;
            } else {
                len[static_cast<std::size_t>(i++)] = static_cast<std::uint8_t>(t - 2);
                continue;
            }
            if (i + zeros > kNumC) throwCorrupt();
            i += zeros;  // already zero
        }
        m_c.build(len.data(), kNumC, 12);
    }

    HuffmanDecoder m_c;
    HuffmanDecoder m_t;
    HuffmanDecoder m_p;
};

Encoder& threadEncoder() {
    thread_local auto encoder = std::make_unique<Encoder>();
    return *encoder;
}

Decoder& threadDecoder() {
    thread_local auto decoder = std::make_unique<Decoder>();
    return *decoder;
}

}  // namespace

std::string compressBuffer(std::string_view data) {
    if (data.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw std::length_error("Data of " + std::to_string(data.size()) +
                                " bytes is too large to compress");
    std::string out;
    out.reserve(data.size() / 2 + 64);
    threadEncoder().compress(data, out);
    return out;
}

std::string decompressBuffer(std::string_view compressed, std::string_view expectedStart) {
    return threadDecoder().decompress(compressed, expectedStart);
}

}  // namespace norvale::container
