#pragma once

#include <QtGlobal>

#include <initializer_list>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// A few ranges of UTF-16 units, and which units of a text fall inside one of
// them. Every scan of terminal output before the detector asks this (a
// control character, an escape, a line feed or prompt sign, anything beyond
// ASCII). Eight units are looked at at once with SSE2, which every x86-64
// processor has, one at a time elsewhere; inline, so that a constant set of
// ranges costs no set-up per call.
class UnitRanges final
{
public:
    struct Range
    {
        ushort first; // inclusive
        ushort last;  // inclusive
    };
    static constexpr int MaxRanges = 4;
    static constexpr int BlockLength = 8;

    // At most MaxRanges; more are ignored.
    constexpr UnitRanges(std::initializer_list<Range> list)
    {
        for (const Range &r : list) {
            if (count < MaxRanges)
                ranges[count++] = r;
        }
    }

    bool contains(ushort unit) const
    {
        for (int k = 0; k < count; ++k) {
            if (ushort(unit - ranges[k].first) <= ushort(ranges[k].last - ranges[k].first))
                return true;
        }
        return false;
    }

    // Bit k is set when block[k] is inside a range, for the BlockLength
    // units at block.
    Q_ALWAYS_INLINE unsigned blockMask(const ushort *block) const
    {
#ifdef __SSE2__
        switch (count) {
        case 1: return vectorMask(block, std::make_index_sequence<1>());
        case 2: return vectorMask(block, std::make_index_sequence<2>());
        case 3: return vectorMask(block, std::make_index_sequence<3>());
        case 4: return vectorMask(block, std::make_index_sequence<4>());
        default: return 0;
        }
#else
        return portableMask(block);
#endif
    }

    unsigned portableMask(const ushort *block) const
    {
        unsigned mask = 0;
        for (int k = 0; k < BlockLength; ++k)
            mask |= unsigned(contains(block[k])) << k;
        return mask;
    }

    // Index of the first unit of units[from, to) inside a range, or `to`.
    Q_ALWAYS_INLINE int find(const ushort *units, int from, int to) const
    {
        int i = from;
        for (; i + BlockLength <= to; i += BlockLength) {
            if (const unsigned mask = blockMask(units + i))
                return i + __builtin_ctz(mask);
        }
        return findPortable(units, i, to);
    }

    // The same one unit at a time, to compare the two.
    int findPortable(const ushort *units, int from, int to) const
    {
        for (int i = from; i < to; ++i) {
            if (contains(units[i]))
                return i;
        }
        return to;
    }

private:
#ifdef __SSE2__
    template<std::size_t... K>
    Q_ALWAYS_INLINE unsigned vectorMask(const ushort *block, std::index_sequence<K...>) const
    {
        // u in [first, last] is (u - first) <= (last - first) unsigned: the
        // saturating subtraction of the span leaves zero exactly then.
        const __m128i zero = _mm_setzero_si128();
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block));
        const __m128i inside
            = (_mm_cmpeq_epi16(
                   _mm_subs_epu16(_mm_sub_epi16(v, _mm_set1_epi16(short(ranges[K].first))),
                                  _mm_set1_epi16(short(ranges[K].last - ranges[K].first))),
                   zero)
               | ...);
        // One byte, then one bit, per unit.
        return unsigned(_mm_movemask_epi8(_mm_packs_epi16(inside, zero)));
    }
#endif

    Range ranges[MaxRanges] = {};
    int count = 0;
};
