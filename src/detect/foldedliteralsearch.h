#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cstdint>
#include <tuple>
#include <vector>

// Finds any of a fixed set of short literals in UTF-16 text in one pass, with
// the comparison of QString::indexOf(literal, 0, Qt::CaseInsensitive): unit by
// unit, both sides case-folded with QChar::toCaseFolded. A literal is held
// when every unit of it folds into ASCII; a text unit can then only match if it
// folds into the same ASCII character (U+212A KELVIN SIGN matches "k", U+017F
// LONG S matches "s"; surrogates never match).
//
// Each literal has an anchor, a run of three units inside it. A filter over
// the text (vectorised where the processor allows) proposes the positions
// where an anchor may end; each is confirmed unit by unit, so every reported
// occurrence is exact and none is missed.
class FoldedLiteralSearch final
{
public:
    FoldedLiteralSearch() = default;
    explicit FoldedLiteralSearch(const QStringList &literals);

    int size() const { return int(literals.size()); }
    // False for a literal that is shorter than three units or has a unit that
    // does not fold into ASCII; such a literal is never reported.
    bool holds(int literal) const { return !literals[std::size_t(literal)].isEmpty(); }

    // Calls onHit(literal, start) for every occurrence of a held literal
    // inside text[from, to), as long as onHit returns true. Occurrences come
    // in the order of their anchors, so one on an earlier line comes first.
    template<typename OnHit> void scan(const QChar *text, int from, int to, OnHit &&onHit) const;

    // First start of `folded` (as made by foldedLiteral) in text[from, to), or -1.
    static int indexOf(const QChar *text, int from, int to, const QByteArray &folded);

    // The literal as this search compares it, or an empty array when it
    // cannot be held.
    static QByteArray foldedLiteral(const QString &literal);

    // What a text unit is compared as: an ASCII character, or 0x80 for a unit
    // that folds outside ASCII.
    static uchar fold(ushort unit) { return foldTable()[unit]; }

    // How scans propose positions: one unit at a time, or sixteen or
    // thirty-two at a time where the processor has the instructions. Scans
    // use the widest available; tests choose each in turn.
    enum class Filter { Portable, Vector16, Vector32 };
    static bool isFilterAvailable(Filter filter);
    // Falls back to the portable filter when the one asked for is not
    // available; returns the previous setting.
    static Filter setFilter(Filter filter);

private:
    static constexpr int chunkLength = 1024;

    struct Anchor
    {
        int gram = 0; // classes of the anchor's three units
        int key = 0;  // the anchor's three folded units
        int literal = 0;
        int offset = 0; // of the anchor inside the literal
    };

    static const uchar *foldTable();
    static const uchar *classTable();

    // Ends of possible anchors in text[chunk, chunkEnd) whose first unit is
    // at `from` or later; returns how many were written to `ends`.
    int candidates(const QChar *text, int from, int chunk, int chunkEnd, int *ends) const;
    int candidatesPortable(const QChar *text, int from, int chunk, int chunkEnd, int *ends) const;
    int candidatesVector(const QChar *text, int from, int chunk, int chunkEnd, int *ends) const;
    int candidatesVector32(const QChar *text, int from, int chunk, int chunkEnd, int *ends) const;
    // Appends to ends[count..] the positions of the block whose bit is set in
    // hits and whose classes can end an anchor; returns the new count.
    int keepCandidates(const ushort *units, int block, unsigned hits, int *ends, int count) const;
    // The anchors whose classes end at `end`, as [first, last) into
    // anchors, and the key of the units there.
    std::tuple<int, int, int> anchorsEndingAt(const QChar *text, int end) const;
    bool confirm(const QChar *text, int from, int to, int end, const Anchor &anchor) const;

    std::vector<QByteArray> literals;
    std::vector<Anchor> anchors;            // sorted by gram, then key
    std::vector<std::uint16_t> firstAnchor; // per gram, into anchors; one extra entry
    // Portable filter: one bit per run of three character classes.
    std::array<std::uint64_t, 512> classFilter{};
    // Vector filter: per anchor unit, bucket masks by low and by high nibble.
    alignas(16) std::array<std::array<uchar, 16>, 3> lowNibbleMasks{};
    alignas(16) std::array<std::array<uchar, 16>, 3> highNibbleMasks{};
};

template<typename OnHit>
void FoldedLiteralSearch::scan(const QChar *text, int from, int to, OnHit &&onHit) const
{
    if (anchors.empty() || from < 0 || to - from < 3)
        return;
    int ends[chunkLength];
    for (int chunk = from; chunk < to; chunk += chunkLength) {
        const int count = candidates(text, from, chunk, std::min(to, chunk + chunkLength), ends);
        for (int k = 0; k < count; ++k) {
            const auto [first, last, key] = anchorsEndingAt(text, ends[k]);
            for (int a = first; a < last; ++a) {
                const Anchor &anchor = anchors[std::size_t(a)];
                if (anchor.key == key && confirm(text, from, to, ends[k], anchor)
                    && !onHit(anchor.literal, ends[k] - 2 - anchor.offset))
                    return;
            }
        }
    }
}
