#include "core/TextSearch.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace nTextSearch {

namespace {

thread_local uint64_t sSteps = 0;

constexpr size_t kMinBatchCharacters = 64 * 1024;
constexpr uint32_t kNone = UINT32_MAX;

// The edges of an automaton: (node, character) to node, in one flat table
// with open addressing (a look-up is a multiplication and, nearly always, one
// probe; a standard node-based map costs a division and a pointer chase, at
// every character of the text searched).
class cEdgeTable {
public:
    // Room for `edges` edges without growing.
    explicit cEdgeTable(size_t edges = 0) {
        size_t capacity = 64;
        while (capacity < 2 * edges + 2) capacity *= 2;
        Resize(capacity);
    }

    uint32_t Find(uint64_t key) const {
        for (size_t slot = Slot(key);; slot = (slot + 1) & mMask) {
            if (mKeys[slot] == key) return mValues[slot];
            if (mKeys[slot] == kEmpty) return kNone;
        }
    }
    // The key is new.
    void Insert(uint64_t key, uint32_t value) {
        if ((mCount + 1) * 2 > mKeys.size()) Resize(mKeys.size() * 2);
        Place(key, value);
        ++mCount;
    }

private:
    // No key is all ones: a node number is below kNone.
    static constexpr uint64_t kEmpty = UINT64_MAX;

    size_t Slot(uint64_t key) const { return static_cast<size_t>((key * 0x9E3779B97F4A7C15ULL) >> mShift) & mMask; }
    void Place(uint64_t key, uint32_t value) {
        size_t slot = Slot(key);
        while (mKeys[slot] != kEmpty) slot = (slot + 1) & mMask;
        mKeys[slot] = key;
        mValues[slot] = value;
    }
    void Resize(size_t capacity) {  // a power of two
        std::vector<uint64_t> keys(capacity, kEmpty);
        std::vector<uint32_t> values(capacity, kNone);
        keys.swap(mKeys);
        values.swap(mValues);
        mMask = capacity - 1;
        mShift = 64;
        for (size_t c = capacity; c > 1; c >>= 1) --mShift;
        for (size_t i = 0; i < keys.size(); ++i)
            if (keys[i] != kEmpty) Place(keys[i], values[i]);
    }

    std::vector<uint64_t> mKeys;
    std::vector<uint32_t> mValues;
    size_t mCount = 0;
    size_t mMask = 0;
    unsigned mShift = 64;
};

// One Aho-Corasick automaton over a batch of needles. Its nodes are the
// needles' distinct prefixes; the edges live in one hash table so that a
// node costs the same whatever the alphabet.
class cAutomaton {
public:
    // `characters`: how many the needles to come have together, at most (a
    // node and an edge each, at most), so that nothing grows while they are
    // added.
    explicit cAutomaton(size_t characters) : mEdges(characters) {
        for (auto* nodes : {&mParent, &mDepth, &mFail, &mOutput}) nodes->reserve(characters + 1);
        mChar.reserve(characters + 1);
        mEnds.reserve(characters + 1);
        AddNode(kNone, 0, 0);
    }

    // The node that ends the needle.
    uint32_t Add(const std::wstring& needle) {
        uint32_t node = 0;
        for (wchar_t c : needle) {
            const uint32_t next = Edge(node, c);
            node = next != kNone ? next : Link(node, c);
        }
        mEnds[node] = 1;
        return node;
    }

    // Fail links in order of depth: a node's link is shorter than itself.
    void Finish(uint64_t& steps) {
        std::vector<uint32_t> order(mParent.size());
        std::vector<size_t> start(mMaxDepth + 2, 0);
        for (uint32_t depth : mDepth) ++start[depth + 1];
        for (size_t d = 1; d < start.size(); ++d) start[d] += start[d - 1];
        for (uint32_t node = 0; node < mParent.size(); ++node) order[start[mDepth[node]]++] = node;
        for (uint32_t node : order) {
            ++steps;
            if (mDepth[node] <= 1) {
                mFail[node] = 0;
            } else {
                uint32_t f = mFail[mParent[node]];
                uint32_t next;
                while ((next = Edge(f, mChar[node])) == kNone && f != 0) f = mFail[f], ++steps;
                mFail[node] = next != kNone ? next : 0;
            }
            const uint32_t f = mFail[node];
            mOutput[node] = node == 0 ? kNone : mEnds[f] ? f : mOutput[f];
        }
    }

    // Records the end of each needle's first occurrence; a node once seen
    // has had its whole output chain seen at the same time, so each chain is
    // walked only up to the first node already seen.
    void Scan(const std::wstring& haystack, std::vector<size_t>& firstEnd, uint64_t& steps) {
        firstEnd.assign(mParent.size(), std::wstring::npos);
        uint32_t state = 0;
        for (size_t i = 0; i < haystack.size(); ++i) {
            const wchar_t c = haystack[i];
            uint32_t next;
            ++steps;
            while ((next = Edge(state, c)) == kNone && state != 0) state = mFail[state], ++steps;
            state = next != kNone ? next : 0;
            for (uint32_t v = mEnds[state] ? state : mOutput[state]; v != kNone && firstEnd[v] == std::wstring::npos;
                 v = mOutput[v]) {
                firstEnd[v] = i;
                ++steps;
            }
        }
    }

private:
    static uint64_t Key(uint32_t node, wchar_t c) { return uint64_t(node) << 32 | static_cast<uint32_t>(c); }
    uint32_t Edge(uint32_t node, wchar_t c) const { return mEdges.Find(Key(node, c)); }
    uint32_t AddNode(uint32_t parent, wchar_t c, uint32_t depth) {
        mParent.push_back(parent);
        mChar.push_back(c);
        mDepth.push_back(depth);
        mFail.push_back(0);
        mOutput.push_back(kNone);
        mEnds.push_back(0);
        mMaxDepth = std::max(mMaxDepth, depth);
        return static_cast<uint32_t>(mParent.size() - 1);
    }
    uint32_t Link(uint32_t node, wchar_t c) {
        const uint32_t child = AddNode(node, c, mDepth[node] + 1);
        mEdges.Insert(Key(node, c), child);
        return child;
    }

    cEdgeTable mEdges;
    std::vector<uint32_t> mParent, mDepth, mFail, mOutput;  // mOutput: the nearest shorter needle end on the fail chain
    std::vector<wchar_t> mChar;
    std::vector<unsigned char> mEnds;
    uint32_t mMaxDepth = 0;
};

}  // namespace

// Knuth-Morris-Pratt over both texts read backwards: the first full match
// met while walking back is the last occurrence.
size_t FindLastAtOrBefore(const std::wstring& haystack, const std::wstring& needle, size_t end) {
    const size_t n = haystack.size(), m = needle.size();
    if (m > n) return std::wstring::npos;
    end = std::min(end, n - m);
    if (m == 0) return end;
    uint64_t steps = 0;
    // The needle reversed: its k-th character is needle[m - 1 - k].
    auto reversed = [&needle, m](size_t k) { return needle[m - 1 - k]; };
    // border[k]: the length of the longest proper border of the reversed
    // needle's first k + 1 characters.
    std::vector<size_t> border(m, 0);
    for (size_t k = 1, length = 0; k < m; ++k) {
        while (length > 0 && reversed(k) != reversed(length)) length = border[length - 1], ++steps;
        if (reversed(k) == reversed(length)) ++length;
        border[k] = length;
        ++steps;
    }
    // From the last character that a match starting at 'end' uses.
    size_t matched = 0;
    size_t found = std::wstring::npos;
    for (size_t i = end + m; i-- > 0;) {
        while (matched > 0 && haystack[i] != reversed(matched)) matched = border[matched - 1], ++steps;
        if (haystack[i] == reversed(matched)) ++matched;
        ++steps;
        if (matched == m) {
            found = i;
            break;
        }
    }
    sSteps += steps;
    return found;
}

std::vector<size_t> FindFirstOfEach(const std::wstring& haystack, const std::vector<std::wstring>& needles) {
    std::vector<size_t> first(needles.size(), std::wstring::npos);
    const size_t budget = std::max(haystack.size(), kMinBatchCharacters);
    uint64_t steps = 0;
    size_t next = 0;
    while (next < needles.size()) {
        // A batch: needles that can occur at all, up to the budget (at least one).
        size_t planned = 0;  // the batch's characters at most
        for (size_t k = next; k < needles.size() && planned < budget; ++k)
            if (needles[k].size() <= haystack.size()) planned += needles[k].size();
        cAutomaton automaton(std::min(planned, budget));
        std::vector<std::pair<size_t, uint32_t>> members;  // needle, its end node
        size_t characters = 0;
        for (; next < needles.size(); ++next) {
            const std::wstring& needle = needles[next];
            if (needle.empty()) {
                first[next] = 0;
                continue;
            }
            if (needle.size() > haystack.size()) continue;
            if (!members.empty() && characters + needle.size() > budget) break;
            characters += needle.size();
            steps += needle.size();
            members.emplace_back(next, automaton.Add(needle));
        }
        if (members.empty()) break;
        automaton.Finish(steps);
        std::vector<size_t> firstEnd;
        automaton.Scan(haystack, firstEnd, steps);
        for (const auto& member : members) {
            const size_t end = firstEnd[member.second];
            if (end != std::wstring::npos) first[member.first] = end + 1 - needles[member.first].size();
        }
    }
    sSteps += steps;
    return first;
}

uint64_t StepsTaken() { return sSteps; }

}  // namespace nTextSearch
