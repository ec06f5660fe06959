// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// One compiled regular expression: PCRE2 over UTF-8 with Unicode properties,
// JIT-compiled where the machine allows. Read-only once made, so one serves
// every thread, each with its own Scratch.
//
// "Ignore case" uses the engine's Unicode caseless rules: each character
// matches the characters of its simple case folding ("K", "k" and the Kelvin
// sign alike), but never a run of several ("ß" does not match "ss", "ﬁ" not
// "fi"), unlike the plain search's full case folding.
class RegexEngine {
public:
    struct Options {
        bool ignoreCase = false;
        // No word character (letter, mark, decimal digit, connector
        // punctuation) just before or just after a match.
        bool wholeWords = false;
        // A match runs from the subject's start to its end.
        bool wholeValue = false;
        // Machine code for the pattern: faster, about 2 KiB more memory.
        bool jit = true;
    };
    struct Error {
        std::string reason;
        std::size_t offset = 0; // in bytes of the pattern, where the engine stopped
    };

    // nullptr when the pattern does not compile; error then says why.
    static std::unique_ptr<RegexEngine> compile(std::string_view pattern, const Options& options,
                                                Error* error);
    // Whether it compiles, without the cost of preparing it to run.
    static bool check(std::string_view pattern, const Options& options, Error* error);
    ~RegexEngine();
    RegexEngine(const RegexEngine&) = delete;
    RegexEngine& operator=(const RegexEngine&) = delete;

    // Per-thread working memory; made on first use.
    class Scratch {
    public:
        Scratch();
        ~Scratch();
        Scratch(const Scratch&) = delete;
        Scratch& operator=(const Scratch&) = delete;
        // Matches the engine could not finish within its limits (counted as no match).
        std::size_t unfinished = 0;

    private:
        friend class RegexEngine;
        struct Data;
        std::unique_ptr<Data> data_;
    };

    // Whether the pattern matches anywhere in subject, a whole value.
    bool matches(std::string_view subject, Scratch& scratch) const;

    // Where the first match at or after start lies in subject, a whole value:
    // [matchStart, matchEnd) in bytes. False for none.
    bool find(std::string_view subject, std::size_t start, Scratch& scratch, std::size_t& matchStart,
              std::size_t& matchEnd) const;

    // A value that comes in pieces. subject holds the value's bytes from some
    // point on; the search starts at start and keeps the bytes before it as
    // context. Unless final, more follows: a match that might still go on
    // past the end is Partial, and partialStart tells where it begins.
    enum class Outcome { Match, Partial, NoMatch };
    Outcome search(std::string_view subject, std::size_t start, bool final, Scratch& scratch,
                   std::size_t& partialStart) const;
    // How many characters before a match's start the pattern may look at.
    std::size_t lookbehind() const { return lookbehind_; }

private:
    RegexEngine() = default;
    static void* make(std::string_view pattern, const Options& options, Error* error);
    int run(std::string_view subject, std::size_t start, unsigned options, Scratch& scratch) const;
    void* code_ = nullptr; // pcre2_code
    std::size_t lookbehind_ = 0;
};
