/*
 * Turns a list of literals into look-up tables and uses them to find where those literals may
 * occur in UTF-16 text. The constructor folds each literal, picks one rare run of three units as
 * its anchor, and files the anchors by character class for the filters. During a scan,
 * candidates() proposes end positions chunk by chunk, anchorsEndingAt() turns a position into a
 * short range of anchors, and confirm() compares the whole literal. A filter may therefore propose
 * too much but must not miss an anchor. The fold table, the class table and the filter choice are
 * shared by all instances.
 */
#include "detect/foldedliteralsearch.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QUILLON_VECTOR_FILTER 1
#endif

namespace {

// Three classes of five bits each make 32768 possible grams, which is also the number of bits in
// classFilter (512 words of 64).
constexpr int gramCount = 1 << 15;
// The first value above ASCII. No held literal contains it, so entry 8 of the high nibble masks
// stays zero and such a unit rules out every bucket.
constexpr uchar outsideAscii = 0x80;
// Bucket masks are single bytes, so there is one bit for each bucket.
constexpr int bucketCount = 8;

// Letters take 1 to 26, so these values complete a range that fits five bits. Class 0 is left free
// for positions before the scanned range.
enum : uchar {
    ClassSpace = 27,
    ClassDigit = 28,
    ClassNewline = 29,
    ClassOtherAscii = 30,
    ClassOutsideAscii = 31,
};

// Expects a unit that is already folded; an upper-case letter would land in ClassOtherAscii. The
// mapping loses detail on purpose: all digits share a class, so "a1b" and "a7b" give the same gram
// and the key has to tell them apart.
uchar classOfFolded(uchar folded)
{
    if (folded >= 'a' && folded <= 'z')
        return uchar(folded - 'a' + 1);
    if (folded == ' ')
        return ClassSpace;
    if (folded >= '0' && folded <= '9')
        return ClassDigit;
    if (folded == '\n')
        return ClassNewline;
    return folded < outsideAscii ? ClassOtherAscii : ClassOutsideAscii;
}

// For "abc" the classes are 1, 2 and 3, which gives 1 * 1024 + 2 * 32 + 3 = 1091.
int classGram(uchar c0, uchar c1, uchar c2)
{
    return (int(c0) << 10) | (int(c1) << 5) | int(c2);
}

// Unlike the gram, the key keeps the exact folded units: "abc" becomes 0x616263. Equal keys mean
// equal runs.
int keyOf(uchar b0, uchar b1, uchar b2)
{
    return (int(b0) << 16) | (int(b1) << 8) | int(b2);
}

// Rough share per mille of a folded unit in terminal output. The anchor of a
// literal is its least likely run of three, so that few positions need a
// closer look; the choice affects speed only.
int frequencyOf(uchar folded)
{
    static const int letters[26] = {82, 15, 28, 43, 127, 22, 20, 61, 70, 2,  8, 40, 24,
                                    67, 75, 19, 1,  60,  63, 91, 28, 10, 24, 2, 20, 1};
    if (folded >= 'a' && folded <= 'z')
        return letters[folded - 'a'];
    if (folded == ' ')
        return 170;
    if (folded >= '0' && folded <= '9')
        return 10;
    switch (folded) {
    case '/':
    case '.': return 30;
    case '-': return 25;
    case '_':
    case ':': return 15;
    default: return 5;
    }
}

// Multiplies the three shares, so a lower score means a rarer run. "rro" scores 60 * 60 * 75 =
// 270000, while "the" scores 91 * 61 * 127 = 704977 and then twenty times that for being in the
// list.
long long runScore(const char *run)
{
    // Common English runs of three are much likelier than their letters say.
    static const char *const common[]
        = {"the", "and", "ing", "ion", "tio", "ent", "ati", "ter", "res", "con",
           "ver", "men", "nce", "ons", "ect", "com", "pro", "int", "per", "est",
           "sta", "ate", "ess", "ted", "ers", "all", "for", "ere"};
    long long score = 1;
    for (int k = 0; k < 3; ++k)
        score *= frequencyOf(uchar(run[k]));
    for (const char *c : common) {
        // Exactly three bytes are compared because the run points into a longer literal and does
        // not end after them.
        if (std::memcmp(c, run, 3) == 0)
            return score * 20;
    }
    return score;
}

FoldedLiteralSearch::Filter widestFilter()
{
    using Filter = FoldedLiteralSearch::Filter;
    for (const Filter filter : {Filter::Vector32, Filter::Vector16}) {
        if (FoldedLiteralSearch::isFilterAvailable(filter))
            return filter;
    }
    return Filter::Portable;
}

// The static is set on the first call, when the processor is asked once. Returning a reference
// lets setFilter() write to the same variable that candidates() reads.
FoldedLiteralSearch::Filter &currentFilter()
{
    static FoldedLiteralSearch::Filter filter = widestFilter();
    return filter;
}

} // namespace

FoldedLiteralSearch::FoldedLiteralSearch(const QStringList &list)
{
    for (int i = 0; i < list.size(); ++i) {
        QByteArray folded = foldedLiteral(list.at(i));
        if (folded.size() < 3)
            folded.clear();
        // Rejected literals are stored too, as empty arrays, so that an index into literals is
        // still the index into the caller's list. holds() and the number passed to onHit depend on
        // that.
        literals.push_back(folded);
        if (folded.isEmpty())
            continue;
        int best = 0;
        long long bestScore = -1;
        for (int o = 0; o + 3 <= folded.size(); ++o) {
            const long long score = runScore(folded.constData() + o);
            // The strict comparison keeps the first of equally rare runs. In "error" the runs
            // score 457200, 270000 and 270000, so the anchor is "rro" at offset 1.
            if (bestScore < 0 || score < bestScore) {
                bestScore = score;
                best = o;
            }
        }
        const auto unit = [&](int k) {
            return uchar(folded[best + k]);
        };
        // The class table is indexed by text units, but a folded ASCII unit folds to itself, so
        // the anchor gets the same classes as any text that matches it.
        const uchar *classes = classTable();
        anchors.push_back({classGram(classes[unit(0)], classes[unit(1)], classes[unit(2)]),
                           keyOf(unit(0), unit(1), unit(2)), i, best});
    }
    // Anchors of one gram must lie side by side for firstAnchor to describe them as a range. The
    // stable sort keeps equal anchors in list order, so duplicate literals are each reported, in
    // that order.
    std::stable_sort(anchors.begin(), anchors.end(), [](const Anchor &a, const Anchor &b) {
        return a.gram != b.gram ? a.gram < b.gram : a.key < b.key;
    });
    // Counts the anchors of gram g in entry g + 1, so that the running sum below leaves the start
    // of its range in entry g and the end in g + 1. The entries are 16 bits wide, which limits the
    // number of anchors to 65535.
    firstAnchor.assign(gramCount + 1, 0);
    for (const Anchor &anchor : anchors)
        ++firstAnchor[std::size_t(anchor.gram) + 1];
    // With two anchors, both of gram 5, entries 0 to 5 end up as 0 and all later ones as 2: gram 5
    // gets [0, 2) and every other gram an empty range.
    for (int g = 0; g < gramCount; ++g)
        firstAnchor[std::size_t(g) + 1] += firstAnchor[std::size_t(g)];

    // Neighbouring keys share leading units, so consecutive runs of distinct
    // keys go into one bucket of the vector filter.
    std::vector<int> keys;
    for (const Anchor &anchor : anchors) {
        keys.push_back(anchor.key);
        // The upper bits of the gram choose the word and the low six the bit: gram 1091 is bit 3
        // of word 17.
        classFilter[std::size_t(anchor.gram) >> 6] |= std::uint64_t(1) << (anchor.gram & 63);
    }
    // The anchors are ordered by gram, so the keys need their own sort before neighbours can share
    // a bucket. Removing duplicates keeps repeated anchors from taking up bucket space.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const uchar units[3] = {uchar(keys[i] >> 16), uchar(keys[i] >> 8), uchar(keys[i])};
        // Spreads the keys evenly over buckets 0 to 7. With 20 keys, indexes 0 to 2 go to bucket
        // 0, 3 and 4 to bucket 1, and 19 to bucket 7. Without keys the loop does not run, so there
        // is no division by zero.
        const uchar bucket = uchar(1u << (i * bucketCount / keys.size()));
        for (int k = 0; k < 3; ++k) {
            // A byte passes a bucket when both of its nibbles occur there, not necessarily in the
            // same key. If 'a' (0x61) and 'r' (0x72) share a bucket, 'b' (0x62) and 'q' (0x71)
            // pass as well. This adds candidates but loses none.
            lowNibbleMasks[std::size_t(k)][units[k] & 15] |= bucket;
            highNibbleMasks[std::size_t(k)][units[k] >> 4] |= bucket;
        }
    }
}

int FoldedLiteralSearch::indexOf(const QChar *text, int from, int to, const QByteArray &folded)
{
    const int length = folded.size();
    // Must come before the first unit is read below. An empty array is also what foldedLiteral()
    // returns for a literal it rejects, and here it matches at `from`, so callers have to tell the
    // two apart beforehand.
    if (length == 0)
        return from <= to ? from : -1;
    const ushort *units = reinterpret_cast<const ushort *>(text);
    const uchar *table = foldTable();
    const uchar first = uchar(folded[0]);
    // The bound keeps the whole literal inside the range, so the inner loop needs no check of its
    // own and a range that is too short yields -1.
    for (int i = std::max(from, 0); i + length <= to; ++i) {
        if (table[units[i]] != first)
            continue;
        int k = 1;
        while (k < length && table[units[i + k]] == uchar(folded[k]))
            ++k;
        if (k == length)
            return i;
    }
    return -1;
}

QByteArray FoldedLiteralSearch::foldedLiteral(const QString &literal)
{
    QByteArray folded;
    folded.reserve(literal.size());
    for (const QChar c : literal) {
        const uchar f = fold(c.unicode());
        // One such unit rejects the whole literal. If 0x80 were stored, it would compare equal to
        // every text unit that folds outside ASCII.
        if (f == outsideAscii)
            return QByteArray();
        folded.append(char(f));
    }
    return folded;
}

// The choice applies to every instance, and passing the returned value back restores it.
// candidates() reads it again for each chunk, so it should be changed between scans, not while
// another thread is running one.
FoldedLiteralSearch::Filter FoldedLiteralSearch::setFilter(Filter filter)
{
    const Filter previous = currentFilter();
    currentFilter() = isFilterAvailable(filter) ? filter : Filter::Portable;
    return previous;
}

bool FoldedLiteralSearch::isFilterAvailable(Filter filter)
{
    switch (filter) {
    case Filter::Portable: return true;
#ifdef QUILLON_VECTOR_FILTER
    case Filter::Vector16: {
        static const bool available = [] {
            // The feature data must be initialised before it is queried if this runs ahead of the
            // program's constructors. The static keeps the answer, so later calls skip the query.
            __builtin_cpu_init();
            return __builtin_cpu_supports("ssse3") != 0;
        }();
        return available;
    }
    case Filter::Vector32: {
        static const bool available = [] {
            __builtin_cpu_init();
            return __builtin_cpu_supports("avx2") != 0;
        }();
        return available;
    }
#else
    case Filter::Vector16:
    case Filter::Vector32: return false;
#endif
    }
    return false;
}

// Built once, on first use. It has an entry for each 16-bit value, so any text unit can index it
// without a range check.
const uchar *FoldedLiteralSearch::foldTable()
{
    // Surrogates stay outside ASCII: QString folds a pair as a whole, and no
    // character beyond the first plane folds into ASCII.
    static const std::array<uchar, 65536> table = [] {
        std::array<uchar, 65536> t{};
        for (uint u = 0; u < 65536; ++u) {
            const uint folded = QChar::isSurrogate(u) ? u : QChar::toCaseFolded(u);
            // 'E' (0x45) is stored as 'e' (0x65), while a unit such as U+00E9 is stored as 0x80.
            t[u] = folded < outsideAscii ? uchar(folded) : outsideAscii;
        }
        return t;
    }();
    return table.data();
}

// Joins folding and classifying into one look-up: both 'E' and 'e' give 5.
const uchar *FoldedLiteralSearch::classTable()
{
    static const std::array<uchar, 65536> table = [] {
        std::array<uchar, 65536> t{};
        const uchar *folded = foldTable();
        for (int u = 0; u < 65536; ++u)
            t[std::size_t(u)] = classOfFolded(folded[u]);
        return t;
    }();
    return table.data();
}

// `ends` needs room for chunkEnd - chunk entries. The filters may propose different positions, but
// each writes them in ascending order and includes every true anchor end, so the results of a scan
// do not depend on the choice.
int FoldedLiteralSearch::candidates(const QChar *text, int from, int chunk, int chunkEnd,
                                    int *ends) const
{
    switch (currentFilter()) {
    case Filter::Vector32: return candidatesVector32(text, from, chunk, chunkEnd, ends);
    case Filter::Vector16: return candidatesVector(text, from, chunk, chunkEnd, ends);
    case Filter::Portable: break;
    }
    return candidatesPortable(text, from, chunk, chunkEnd, ends);
}

int FoldedLiteralSearch::candidatesPortable(const QChar *text, int from, int chunk, int chunkEnd,
                                            int *ends) const
{
    const ushort *units = reinterpret_cast<const ushort *>(text);
    const uchar *classes = classTable();
    // Class 0 stands for "before the range" and is in no anchor.
    unsigned c0 = 0;
    unsigned c1 = 0;
    int count = 0;
    // Starting two units early finds an anchor that begins in the previous chunk and ends in this
    // one. Stopping at `from` keeps units outside the range from taking part.
    for (int i = std::max(from, chunk - 2); i < chunkEnd; ++i) {
        const unsigned c2 = classes[units[i]];
        const unsigned gram = (c0 << 10) | (c1 << 5) | c2;
        c0 = c1;
        c1 = c2;
        // The first two steps still have class 0 in the gram and cannot hit, so no more than
        // chunkEnd - chunk entries are written.
        if (classFilter[gram >> 6] & (std::uint64_t(1) << (gram & 63)))
            ends[count++] = i;
    }
    // The two units before the chunk only prime the filter.
    int kept = 0;
    for (int k = 0; k < count; ++k) {
        if (ends[k] >= chunk)
            ends[kept++] = ends[k];
    }
    return kept;
}

int FoldedLiteralSearch::keepCandidates(const ushort *units, int block, unsigned hits, int *ends,
                                        int count) const
{
    const uchar *classes = classTable();
    while (hits) {
        // Takes the lowest set bit, and the next line clears it, so positions come out in
        // ascending order: block 32 with hits 0b10100 gives 34 and 36. The loop condition matters
        // here, as the builtin is undefined for zero.
        const int end = block + __builtin_ctz(hits);
        hits &= hits - 1;
        // Reading two units back stays in range because the vector filters treat units before
        // `from` as 0x80, which no bucket accepts, so no hit lies closer than two units to `from`.
        const unsigned gram = (unsigned(classes[units[end - 2]]) << 10)
                              | (unsigned(classes[units[end - 1]]) << 5) | classes[units[end]];
        if (classFilter[gram >> 6] & (std::uint64_t(1) << (gram & 63)))
            ends[count++] = end;
    }
    return count;
}

#ifdef QUILLON_VECTOR_FILTER
// Sixteen units at a time: fold them to bytes (directly when all are ASCII),
// look up for each byte which buckets allow it as first, second and third
// unit of an anchor, and keep the positions where all three agree.
__attribute__((target("ssse3"))) int FoldedLiteralSearch::candidatesVector(const QChar *text,
                                                                           int from, int chunk,
                                                                           int chunkEnd,
                                                                           int *ends) const
{
    const ushort *units = reinterpret_cast<const ushort *>(text);
    const uchar *table = foldTable();
    const __m128i lowNibble = _mm_set1_epi8(0x0f);
    // Selects the bits that are set only in units of 0x80 and above.
    const __m128i nonAscii = _mm_set1_epi16(short(0xff80));
    const __m128i beforeUpper = _mm_set1_epi8('A' - 1);
    const __m128i afterUpper = _mm_set1_epi8('Z' + 1);
    const __m128i caseBit = _mm_set1_epi8(0x20);
    const __m128i zero = _mm_setzero_si128();
    __m128i low[3];
    __m128i high[3];
    for (int k = 0; k < 3; ++k) {
        // The aligned load relies on the alignas(16) of the mask tables; each row is 16 bytes
        // long, so every row is aligned.
        low[k] = _mm_load_si128(reinterpret_cast<const __m128i *>(lowNibbleMasks[k].data()));
        high[k] = _mm_load_si128(reinterpret_cast<const __m128i *>(highNibbleMasks[k].data()));
    }
// Gives, for each byte, the buckets that allow it as unit k of an anchor. There is no byte-wise
// shift, so the high nibble is obtained by shifting 16-bit lanes, and the mask then removes the
// bits that came in from the neighbouring byte.
#define masksFor(bytes, k)                                                                         \
    _mm_and_si128(_mm_shuffle_epi8(low[k], _mm_and_si128(bytes, lowNibble)),                       \
                  _mm_shuffle_epi8(high[k], _mm_and_si128(_mm_srli_epi16(bytes, 4), lowNibble)))

    // Stands for the sixteen units before the chunk, of which only the last two are ever looked
    // at. In the first chunk they stay 0x80, so no anchor can begin before `from`.
    alignas(16) uchar buffer[16];
    std::memset(buffer, outsideAscii, sizeof buffer);
    for (int k = 1; k <= 2; ++k) {
        if (chunk - k >= from)
            buffer[16 - k] = table[units[chunk - k]];
    }
    __m128i bytes = _mm_load_si128(reinterpret_cast<const __m128i *>(buffer));
    __m128i previous0 = masksFor(bytes, 0);
    __m128i previous1 = masksFor(bytes, 1);

    int count = 0;
    for (int block = chunk; block < chunkEnd; block += 16) {
        const int length = std::min(16, chunkEnd - block);
        bool folded = false;
        if (length == 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + block));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + block + 8));
            const __m128i outside = _mm_and_si128(_mm_or_si128(a, b), nonAscii);
            // True only when all sixteen units are below 0x80. The pack then cannot saturate, and
            // the signed comparisons below order the bytes correctly.
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(outside, zero)) == 0xffff) {
                bytes = _mm_packus_epi16(a, b);
                const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(bytes, beforeUpper),
                                                    _mm_cmpgt_epi8(afterUpper, bytes));
                bytes = _mm_add_epi8(bytes, _mm_and_si128(upper, caseBit));
                folded = true;
            }
        }
        if (!folded) {
            // Handles blocks with units outside ASCII and the short last block. The padding avoids
            // reading past chunkEnd and matches no anchor.
            for (int k = 0; k < 16; ++k)
                buffer[k] = k < length ? table[units[block + k]] : outsideAscii;
            bytes = _mm_load_si128(reinterpret_cast<const __m128i *>(buffer));
        }
        const __m128i masks0 = masksFor(bytes, 0);
        const __m128i masks1 = masksFor(bytes, 1);
        const __m128i masks2 = masksFor(bytes, 2);
        // The shifts bring the first-unit mask from two positions back and the second-unit mask
        // from one back. Byte i is then nonzero when one bucket accepts units i - 2, i - 1 and i
        // in turn; "rro" at positions 3 to 5 sets byte 5.
        const __m128i all = _mm_and_si128(_mm_and_si128(_mm_alignr_epi8(masks0, previous0, 14),
                                                        _mm_alignr_epi8(masks1, previous1, 15)),
                                          masks2);
        // The comparison marks the bytes with no bucket left, so the sixteen bits are inverted to
        // mark the hits.
        unsigned hits = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(all, zero))) ^ 0xffffu;
        if (length < 16)
            hits &= (1u << length) - 1;
        // Nibbles of different anchors can combine; the class filter weeds
        // most of those out before the exact look-up.
        count = keepCandidates(units, block, hits, ends, count);
        // The next block needs the last bytes of these masks for an anchor that crosses the block
        // boundary.
        previous0 = masks0;
        previous1 = masks1;
    }
#undef masksFor
    return count;
}

// The same, thirty-two units at a time. The byte shuffles work within each
// half of a register, so the masks are looked up from tables repeated in
// both halves, and the shift that lines up the first and second unit of an
// anchor with its third crosses the halves through a permute.
__attribute__((target("avx2"))) int FoldedLiteralSearch::candidatesVector32(const QChar *text,
                                                                            int from, int chunk,
                                                                            int chunkEnd,
                                                                            int *ends) const
{
    const ushort *units = reinterpret_cast<const ushort *>(text);
    const uchar *table = foldTable();
    const __m256i lowNibble = _mm256_set1_epi8(0x0f);
    const __m256i nonAscii = _mm256_set1_epi16(short(0xff80));
    const __m256i beforeUpper = _mm256_set1_epi8('A' - 1);
    const __m256i afterUpper = _mm256_set1_epi8('Z' + 1);
    const __m256i caseBit = _mm256_set1_epi8(0x20);
    const __m256i zero = _mm256_setzero_si256();
    __m256i low[3];
    __m256i high[3];
    for (int k = 0; k < 3; ++k) {
        low[k] = _mm256_broadcastsi128_si256(
            _mm_load_si128(reinterpret_cast<const __m128i *>(lowNibbleMasks[k].data())));
        high[k] = _mm256_broadcastsi128_si256(
            _mm_load_si128(reinterpret_cast<const __m128i *>(highNibbleMasks[k].data())));
    }
#define masksFor(bytes, k)                                                                         \
    _mm256_and_si256(                                                                              \
        _mm256_shuffle_epi8(low[k], _mm256_and_si256(bytes, lowNibble)),                           \
        _mm256_shuffle_epi8(high[k], _mm256_and_si256(_mm256_srli_epi16(bytes, 4), lowNibble)))

    alignas(32) uchar buffer[32];
    std::memset(buffer, outsideAscii, sizeof buffer);
    for (int k = 1; k <= 2; ++k) {
        // Fills bytes 31 and 30 with the two units before the chunk, as far as they belong to the
        // range.
        if (chunk - k >= from)
            buffer[32 - k] = table[units[chunk - k]];
    }
    __m256i bytes = _mm256_load_si256(reinterpret_cast<const __m256i *>(buffer));
    __m256i previous0 = masksFor(bytes, 0);
    __m256i previous1 = masksFor(bytes, 1);

    int count = 0;
    for (int block = chunk; block < chunkEnd; block += 32) {
        const int length = std::min(32, chunkEnd - block);
        bool folded = false;
        if (length == 32) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(units + block));
            const __m256i b
                = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(units + block + 16));
            const __m256i outside = _mm256_and_si256(_mm256_or_si256(a, b), nonAscii);
            // The test is true when no bit is set, that is, when all thirty-two units are ASCII.
            if (_mm256_testz_si256(outside, outside)) {
                // The pack interleaves the halves of a and b; the permute
                // puts the units back in order.
                bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xd8);
                const __m256i upper = _mm256_and_si256(_mm256_cmpgt_epi8(bytes, beforeUpper),
                                                       _mm256_cmpgt_epi8(afterUpper, bytes));
                bytes = _mm256_add_epi8(bytes, _mm256_and_si256(upper, caseBit));
                folded = true;
            }
        }
        if (!folded) {
            for (int k = 0; k < 32; ++k)
                buffer[k] = k < length ? table[units[block + k]] : outsideAscii;
            bytes = _mm256_load_si256(reinterpret_cast<const __m256i *>(buffer));
        }
        const __m256i masks0 = masksFor(bytes, 0);
        const __m256i masks1 = masksFor(bytes, 1);
        const __m256i masks2 = masksFor(bytes, 2);
        // [previous high half, current low half]: what the shift by one and
        // two units reads across the halves.
        const __m256i carry0 = _mm256_permute2x128_si256(previous0, masks0, 0x21);
        const __m256i carry1 = _mm256_permute2x128_si256(previous1, masks1, 0x21);
        // The alignment shifts each half separately, taking its missing bytes from the same half
        // of the carry. Byte 16 thus reads the first-unit mask of byte 14, and byte 0 that of byte
        // 30 in the previous block.
        const __m256i all
            = _mm256_and_si256(_mm256_and_si256(_mm256_alignr_epi8(masks0, carry0, 14),
                                                _mm256_alignr_epi8(masks1, carry1, 15)),
                               masks2);
        unsigned hits = ~unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(all, zero)));
        // The condition also avoids a shift by 32, which is undefined for a 32-bit value.
        if (length < 32)
            hits &= (1u << length) - 1;
        count = keepCandidates(units, block, hits, ends, count);
        previous0 = masks0;
        previous1 = masks1;
    }
#undef masksFor
    return count;
}
#else
// Without the x86 instructions isFilterAvailable() refuses both vector filters, so the setting
// stays Portable. These two bodies give the calls in candidates() something to link to and would
// return the same positions.
int FoldedLiteralSearch::candidatesVector(const QChar *text, int from, int chunk, int chunkEnd,
                                          int *ends) const
{
    return candidatesPortable(text, from, chunk, chunkEnd, ends);
}

int FoldedLiteralSearch::candidatesVector32(const QChar *text, int from, int chunk, int chunkEnd,
                                            int *ends) const
{
    return candidatesPortable(text, from, chunk, chunkEnd, ends);
}
#endif

// `end` must be at least 2, as the units at end - 2 to end are read. The range covers all anchors
// of the same classes and is empty if there are none; scan() compares the returned key to pick out
// those with the same units.
std::tuple<int, int, int> FoldedLiteralSearch::anchorsEndingAt(const QChar *text, int end) const
{
    const ushort *units = reinterpret_cast<const ushort *>(text) + end - 2;
    const uchar *table = foldTable();
    const uchar *classes = classTable();
    const int gram = classGram(classes[units[0]], classes[units[1]], classes[units[2]]);
    return {firstAnchor[std::size_t(gram)], firstAnchor[std::size_t(gram) + 1],
            keyOf(table[units[0]], table[units[1]], table[units[2]])};
}

bool FoldedLiteralSearch::confirm(const QChar *text, int from, int to, int end,
                                  const Anchor &anchor) const
{
    const QByteArray &literal = literals[std::size_t(anchor.literal)];
    // Steps back from the anchor's last unit to the start of the literal. For "error" with its
    // anchor at offset 1, an anchor ending at 13 gives 13 - 2 - 1 = 10.
    const int start = end - 2 - anchor.offset;
    const int length = literal.size();
    // The literal may reach beyond the current chunk on either side, so it is checked against the
    // whole scanned range, before any of its units is read.
    if (start < from || start + length > to)
        return false;
    const ushort *units = reinterpret_cast<const ushort *>(text) + start;
    const uchar *table = foldTable();
    const char *bytes = literal.constData();
    for (int k = 0; k < length; ++k) {
        if (table[units[k]] != uchar(bytes[k]))
            return false;
    }
    return true;
}
