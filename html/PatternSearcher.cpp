/*
 * Finds patterns with named groups in whole strings and in a stream, using RE2. Each search goes
 * through EnginePattern, which swaps the groups for a plain lazy wildcard, and Search, which takes
 * the compiled form from a cache of the thread. Group values do not come from the engine:
 * FillGroups looks for the pattern text around each group inside the match. Case is ignored by
 * lowering ASCII letters in pattern and text alike, which keeps byte offsets equal, so results are
 * cut from the original letters. NextMatch reads the stream into two parallel windows, original
 * and lowered, that share one consumed offset.
 */
#include "html/PatternSearcher.h"

#include "base/TextUtils.h"

#include <re2/re2.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <pthread.h>

namespace {

// Groups are recognised as literal text, so only the exact form "(?<name>.*?)" is one; a group
// with another body stays in the pattern as it is.
const std::string kGroupOpen = "(?<";
const std::string kGroupClose = ">.*?)";
const std::string kAnyLazy = ".*?";
const std::string kAnyLineLazy = "(.|\n)*?";
constexpr std::size_t kCompiledCacheLimit = 256;
constexpr std::size_t kMinimumPrefix = 3;   // shorter prefixes are too common to help

char LowerAsciiChar(char c)
{
    // One comparison covers both ends of the range: 'A' to 'Z' give 0 to 25, '[' gives 26, and '@'
    // wraps round to 255. Bytes of multi-byte characters fall outside too, so they stay whole and
    // the length never changes.
    return static_cast<unsigned char>(c - 'A') < 26 ? static_cast<char>(c + ('a' - 'A')) : c;
}

void LowerAscii(std::string& text)
{
    for (char& c : text)
        c = LowerAsciiChar(c);
}

struct CompiledPattern {
    std::unique_ptr<RE2> engine;
    std::string prefix;   // literal text every match begins with; empty when unknown
};

// The literal text at the start of an engine pattern that every match must
// begin with: empty when the pattern has an alternation outside a group.
std::string LiteralPrefix(const std::string& pattern)
{
    // This loop only looks for a '|' at the top level. "foo|bar" has no common start, so it yields
    // no prefix, while in "foo(a|b)" the choice lies inside the group and "foo" still holds.
    int depth = 0;
    bool inClass = false;
    for (std::size_t pos = 0; pos < pattern.size(); ++pos) {
        const char c = pattern[pos];
        if (inClass) {
            inClass = c != ']';
        } else if (c == '[') {
            inClass = true;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        } else if (c == '|' && depth == 0) {
            return {};
        } else if (c == '\\') {
            // The escaped character is skipped, so "\|" or "\(" changes neither the result nor the
            // depth.
            ++pos;
        }
    }
    // The prefix ends at the first character with a special meaning: "abc.*d" gives "abc", and a
    // pattern that opens with a group gives an empty prefix.
    const auto literalEnd = std::min(pattern.find_first_of(".[]()|*?+{}^$\\"), pattern.size());
    std::string prefix = pattern.substr(0, literalEnd);
    // "abc*d" may match "abd", so its prefix is "ab". A '+' does require the character once, but a
    // shorter prefix is still true of every match.
    if (literalEnd < pattern.size() && std::string("*?+{").find(pattern[literalEnd]) != std::string::npos) {
        // The last character is repeated, so not required: drop all its bytes.
        while (!prefix.empty() && (static_cast<unsigned char>(prefix.back()) & 0xC0) == 0x80)
            prefix.pop_back();
        if (!prefix.empty())
            prefix.pop_back();
    }
    return prefix;
}

using PatternCache = std::unordered_map<std::string, CompiledPattern>;

// This thread's compiled patterns, freed when the thread ends. Kept under a
// thread key rather than in a thread_local object: MinGW's threads may free
// a thread_local object's storage before its destructor runs.
PatternCache& ThreadCache()
{
    // The key is made once for the process, and its function deletes a thread's cache when that
    // thread ends.
    static const pthread_key_t key = [] {
        pthread_key_t created;
        pthread_key_create(&created, [](void* cache) { delete static_cast<PatternCache*>(cache); });
        return created;
    }();
    auto* cache = static_cast<PatternCache*>(pthread_getspecific(key));
    if (cache == nullptr) {
        cache = new PatternCache;
        // From here on the key owns the cache; without this call the thread would make a new one
        // each time.
        pthread_setspecific(key, cache);
    }
    return *cache;
}

// Compiled patterns of this thread; nullptr for a pattern RE2 rejects.
const CompiledPattern* Compiled(const std::string& pattern)
{
    PatternCache& cache = ThreadCache();
    auto found = cache.find(pattern);
    if (found == cache.end()) {
        // Clearing frees the entries that earlier calls returned, so a result of Compiled may be
        // used only until the next call on the same thread. Search keeps to this.
        if (cache.size() >= kCompiledCacheLimit)
            cache.clear();
        RE2::Options options;
        // The dot must match line feeds too, since a match may run over several lines.
        options.set_dot_nl(true);
        options.set_log_errors(false);
        CompiledPattern compiled{std::make_unique<RE2>(pattern, options), LiteralPrefix(pattern)};
        found = cache.emplace(pattern, std::move(compiled)).first;
    }
    // A rejected pattern is cached as well, so asking for it again costs a lookup and not another
    // compilation.
    return found->second.engine->ok() ? &found->second : nullptr;
}

// The position counts from the start of the view given to Search; a caller that searches a
// remainder has to add that remainder's start.
struct Span {
    bool found = false;
    std::size_t position = 0;
    std::size_t length = 0;
};

// Leftmost match of an engine-ready pattern; the text is already prepared.
// With a literal prefix, the first place holding it is tried anchored (no
// match can start earlier); if that fails, an unanchored search goes on
// from the next byte.
Span Search(const std::string& enginePattern, std::string_view text)
{
    // An empty pattern counts as not found rather than as a match of length zero.
    if (enginePattern.empty() || text.empty())
        return {};
    const CompiledPattern* compiled = Compiled(enginePattern);
    if (compiled == nullptr)
        return {};
    const re2::StringPiece whole(text.data(), text.size());
    re2::StringPiece matched;
    std::size_t from = 0;
    if (compiled->prefix.size() >= kMinimumPrefix) {
        const std::string& prefix = compiled->prefix;
        const std::size_t candidate = text.find(prefix);
        // Without the prefix there can be no match, so the engine is not run at all.
        if (candidate == std::string_view::npos)
            return {};
        if (compiled->engine->Match(whole, candidate, text.size(), RE2::ANCHOR_START, &matched, 1))
            return {true, candidate, matched.size()};
        // For "abc[0-9]" in "abcx abc7" the prefix is first found at 0, where the anchored try
        // fails; the search from 1 then finds the match at 5.
        from = candidate + 1;
    }
    if (!compiled->engine->Match(whole, from, text.size(), RE2::UNANCHORED, &matched, 1))
        return {};
    // The match is a view into the text, so the distance between the two pointers is its offset.
    return {true, static_cast<std::size_t>(matched.data() - text.data()), matched.size()};
}

std::string EnginePattern(const std::string& pattern, uint32_t flags)
{
    std::string prepared = PrepareSearchPattern(pattern);
    if (flags & IgnoreCase)
        LowerAscii(prepared);
    return prepared;
}

std::string PreparedText(std::string_view text, uint32_t flags)
{
    std::string prepared;
    if (flags & DropLineFeeds) {
        prepared.reserve(text.size());
        // Copies the stretches between line feeds. The last one ends at the text's size, which
        // puts pos one past it and ends the loop.
        for (std::size_t pos = 0; pos < text.size();) {
            const auto lineFeed = std::min(text.find('\n', pos), text.size());
            prepared.append(text, pos, lineFeed - pos);
            pos = lineFeed + 1;
        }
    } else {
        prepared.assign(text);
    }
    if (flags & IgnoreCase)
        LowerAscii(prepared);
    return prepared;
}

void EraseFirst(std::string& text, const std::string& what)
{
    const auto pos = text.find(what);
    if (pos != std::string::npos)
        text.erase(pos, what.size());
}

// Position of the first match of a raw pattern text, ignoring case; npos if none.
std::size_t FindPiece(const std::string& piece, const std::string& lowerText)
{
    if (piece.empty())
        return std::string::npos;
    std::string enginePattern = piece;
    LowerAscii(enginePattern);
    const Span span = Search(enginePattern, lowerText);
    return span.found ? span.position : std::string::npos;
}

void FillGroups(const std::string& pattern, PatternMatch& match)
{
    // Takes the pattern as the caller wrote it, since the prepared one has lost the group names.
    match.groups = SplitNamedGroups(pattern);
    if (match.groups.empty())
        return;
    std::string lowerText = match.text;
    LowerAscii(lowerText);
    for (NamedGroup& group : match.groups) {
        // A group whose surrounding text is empty or not found keeps an empty value, and the
        // remaining groups are still tried.
        const auto leading = FindPiece(group.leadingText, lowerText);
        if (leading == std::string::npos)
            continue;
        const auto trailing = FindPiece(group.trailingText, lowerText);
        if (trailing == std::string::npos)
            continue;
        // The length of the leading text as written is taken for the length it matched, so it
        // should be literal text. For "<b>(?<t>.*?)</b>" on "<B>Hi</B>" the value starts at 3, the
        // trailing text is found at 5, and the value is "Hi".
        const auto start = leading + group.leadingText.size();
        if (start >= match.text.size())
            continue;
        // A trailing text first found before the start marks no end, so the value runs to the end
        // of the match.
        group.value = trailing < start ? match.text.substr(start) : match.text.substr(start, trailing - start);
    }
}

// Length of an unfinished UTF-8 character at the end of the bytes.
std::size_t UnfinishedTail(const std::string& bytes)
{
    // A UTF-8 character has at most four bytes, so its lead byte is no further back than that.
    const std::size_t lookBack = std::min<std::size_t>(4, bytes.size());
    for (std::size_t back = 1; back <= lookBack; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((byte & 0xC0) == 0x80)
            continue;   // continuation byte: look further back
        std::size_t needed = 1;
        if ((byte & 0xE0) == 0xC0)
            needed = 2;
        else if ((byte & 0xF0) == 0xE0)
            needed = 3;
        else if ((byte & 0xF8) == 0xF0)
            needed = 4;
        // A tail of E2 82 has its lead byte at back 2 but needs 3 bytes, so 2 are held back; with
        // AC behind them the character is complete and the result is 0.
        return needed > back ? back : 0;
    }
    // Nothing but continuation bytes: more input cannot complete them, so none are held back.
    return 0;
}

} // namespace

std::string PrepareSearchPattern(const std::string& pattern)
{
    std::string prepared;
    std::size_t pos = 0;
    for (;;) {
        const auto open = pattern.find(kGroupOpen, pos);
        const auto close = open == std::string::npos ? std::string::npos
                                                     : pattern.find(kGroupClose, open + kGroupOpen.size());
        // A group opened but not closed ends the loop and is copied below as it stands.
        // "<b>(?<t>.*?)</b>" becomes "<b>(.|\n)*?</b>".
        if (close == std::string::npos)
            break;
        prepared.append(pattern, pos, open - pos);
        prepared += kAnyLineLazy;
        pos = close + kGroupClose.size();
    }
    prepared.append(pattern, pos, std::string::npos);
    return prepared;
}

std::vector<NamedGroup> SplitNamedGroups(const std::string& pattern)
{
    std::vector<NamedGroup> groups;
    std::vector<std::pair<std::size_t, std::size_t>> bounds;   // group start, end behind it
    for (std::size_t pos = 0;;) {
        const auto open = pattern.find(kGroupOpen, pos);
        if (open == std::string::npos)
            break;
        const auto close = pattern.find(kGroupClose, open + kGroupOpen.size());
        if (close == std::string::npos)
            break;
        NamedGroup group;
        group.name = pattern.substr(open + kGroupOpen.size(), close - open - kGroupOpen.size());
        groups.push_back(group);
        bounds.emplace_back(open, close + kGroupClose.size());
        pos = close + kGroupClose.size();
    }
    // Needs a second pass, because a trailing text ends where the next group starts. Text between
    // two groups serves both: in "a(?<x>.*?)b(?<y>.*?)c" the "b" trails x and leads y.
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const std::size_t leadStart = i == 0 ? 0 : bounds[i - 1].second;
        const std::size_t trailEnd = i + 1 < groups.size() ? bounds[i + 1].first : pattern.size();
        groups[i].leadingText = pattern.substr(leadStart, bounds[i].first - leadStart);
        groups[i].trailingText = pattern.substr(bounds[i].second, trailEnd - bounds[i].second);
        for (std::string* piece : {&groups[i].leadingText, &groups[i].trailingText}) {
            // A wildcard next to a group would make the length of the piece differ from the length
            // it matches, which FillGroups relies on; the first of each form is taken out.
            EraseFirst(*piece, kAnyLazy);
            EraseFirst(*piece, kAnyLineLazy);
        }
    }
    return groups;
}

// The stream is used by reference and must outlive the searcher.
PatternSearcher::PatternSearcher(std::istream& input)
    : input_(input)
{
}

PatternMatch PatternSearcher::MatchFirst(const SearchPattern& pattern, const std::string& text, std::size_t start)
{
    PatternMatch match;
    if (start >= text.size())
        return match;
    // Without either flag the text is searched in place, which saves copying it.
    const bool asIs = (pattern.flags & (IgnoreCase | DropLineFeeds)) == 0;
    const std::string prepared = asIs ? std::string() : PreparedText(std::string_view(text).substr(start), pattern.flags);
    const Span span = Search(EnginePattern(pattern.text, pattern.flags),
                             asIs ? std::string_view(text).substr(start) : std::string_view(prepared));
    if (!span.found)
        return match;
    match.found = true;
    match.position = start + span.position;
    match.length = span.length;
    if (pattern.flags & DropLineFeeds) {
        // Positions refer to the text without its LFs; take the original letters.
        const std::string asGiven = PreparedText(std::string_view(text).substr(start), DropLineFeeds);
        // Dropping line feeds alone gives the same offsets as the searched text but keeps the
        // case: "ab" found in "A\nBc" with both flags gives "AB".
        match.text = asGiven.substr(span.position, span.length);
    } else {
        match.text = text.substr(match.position, span.length);
    }
    FillGroups(pattern.text, match);
    return match;
}

std::vector<PatternMatch> PatternSearcher::MatchAll(const SearchPattern& pattern, const std::string& text)
{
    std::vector<PatternMatch> matches;
    const std::string enginePattern = EnginePattern(pattern.text, pattern.flags);
    const bool asIs = (pattern.flags & (IgnoreCase | DropLineFeeds)) == 0;
    const std::string preparedCopy = asIs ? std::string() : PreparedText(text, pattern.flags);
    const std::string& prepared = asIs ? text : preparedCopy;
    const std::string asGiven = (pattern.flags & DropLineFeeds) ? PreparedText(text, DropLineFeeds) : std::string();
    // The source has the same offsets as the prepared text, so a span found in one can be cut from
    // the other.
    const std::string& source = (pattern.flags & DropLineFeeds) ? asGiven : text;
    std::unordered_set<std::string> seen;   // match texts kept, lowered when ignoring case
    std::size_t pos = 0;
    while (pos < prepared.size()) {
        const Span span = Search(enginePattern, std::string_view(prepared).substr(pos));
        if (!span.found)
            break;
        const std::size_t position = pos + span.position;
        // Taken from the prepared text, so with IgnoreCase "Foo" and a later "foo" are duplicates,
        // and the first one is kept in its own letters.
        const std::string key = prepared.substr(position, span.length);
        if (seen.insert(key).second) {
            PatternMatch match;
            match.found = true;
            match.position = position;
            match.length = span.length;
            match.text = source.substr(position, span.length);
            FillGroups(pattern.text, match);
            matches.push_back(std::move(match));
        }
        // Moves on after a duplicate too, or the same place would be found without end.
        pos = position + span.length;
        if (span.length == 0) {
            // An empty match would be found again at the same place: step over one character.
            ++pos;
            while (pos < prepared.size() && (static_cast<unsigned char>(prepared[pos]) & 0xC0) == 0x80)
                ++pos;
        }
    }
    return matches;
}

// The first group of that name counts. An empty result may mean an unknown name or a group without
// a value.
std::string PatternSearcher::GroupValue(const PatternMatch& match, const std::string& name)
{
    for (const NamedGroup& group : match.groups) {
        if (group.name == name)
            return group.value;
    }
    return {};
}

StreamStep PatternSearcher::NextMatch(const std::string& pattern)
{
    // The pattern is prepared anew for each call, so a caller may change it from one step to the
    // next.
    const std::string enginePattern = EnginePattern(pattern, IgnoreCase);
    if (window_.empty())
        ReadChunk();
    for (;;) {
        // Made again on each round, because ReadChunk changes the window and leaves an older view
        // dangling.
        const std::string_view unconsumed = std::string_view(lowerWindow_).substr(consumed_);
        const Span span = Search(enginePattern, unconsumed);
        if (span.found) {
            const std::size_t position = consumed_ + span.position;
            StreamStep step;
            step.precedingText = window_.substr(consumed_, position - consumed_);
            step.matchedText = window_.substr(position, span.length);
            consumed_ = position + span.length;
            return step;
        }
        // The final step hands over the rest without a match. consumed_ stays where it is, so a
        // further call with another pattern can still search that rest.
        if (inputEnded_)
            return {window_.substr(consumed_), std::string(), true};
        // Read at least as much as was searched in vain, so that a long
        // stretch without a match is searched a bounded number of times.
        const std::size_t searched = unconsumed.size();
        // A window of one chunk without a match grows to about two, then four, then eight, so the
        // total searched stays in proportion to the input instead of growing with its square.
        std::size_t added = 0;
        do {
            added += ReadChunk();
        } while (!inputEnded_ && added < searched);
    }
}

std::size_t PatternSearcher::ReadChunk()
{
    if (inputEnded_)
        return 0;
    std::string block(kChunkSize, '\0');
    std::size_t got = 0;
    if (input_) {
        input_.read(block.data(), static_cast<std::streamsize>(kChunkSize));
        got = static_cast<std::size_t>(input_.gcount());
    }
    block.resize(got);
    // A failed stream counts as ended.
    if (got < kChunkSize || input_.peek() == std::char_traits<char>::eof())
        inputEnded_ = true;
    // The bytes held back from the last chunk go before the new ones, which completes the
    // character cut in two.
    block.insert(0, carry_);
    carry_.clear();
    // At the end of the input nothing can complete a broken character, so it stays in the block
    // for the UTF-8 check below.
    if (!inputEnded_) {
        const std::size_t tail = UnfinishedTail(block);
        carry_ = block.substr(block.size() - tail);
        block.resize(block.size() - tail);
    }
    const auto nul = block.find('\0');
    if (nul != std::string::npos)
        block.resize(nul);
    // Repaired before it is lowered, so that both windows get text of the same length.
    std::string decoded = IsValidUtf8(block) ? std::move(block) : SanitizeUtf8(block);
    std::string lowered = decoded;
    LowerAscii(lowered);
    // Consumed text is dropped only when more is read; until then a step just moves the offset.
    // Both windows and the offset must change together, or matches would be cut from the wrong
    // place.
    if (consumed_ > 0) {
        window_.erase(0, consumed_);
        lowerWindow_.erase(0, consumed_);
        consumed_ = 0;
    }
    window_ += decoded;
    lowerWindow_ += lowered;
    // Counts the bytes read, not those added to the window; NextMatch measures its progress by it.
    return got;
}
