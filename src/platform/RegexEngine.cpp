// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/RegexEngine.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <algorithm>
#include <cstdint>
#include <pcre2.h>

namespace {
// Word characters by their Unicode properties: letters, marks, decimal
// digits and connector punctuation such as "_".
constexpr std::string_view kWordClass = "[\\p{L}\\p{M}\\p{Nd}\\p{Pc}]";

pcre2_code* code(void* p) {
    return static_cast<pcre2_code*>(p);
}

std::string errorText(int errorCode) {
    PCRE2_UCHAR buffer[256];
    const int n = pcre2_get_error_message(errorCode, buffer, sizeof buffer);
    return n > 0 ? std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n))
                 : std::string("unknown error");
}

pcre2_code* compileOne(std::string_view pattern, const RegexEngine::Options& options, int& errorCode,
                       PCRE2_SIZE& errorOffset) {
    // \C matches one byte, which could end a match inside a character.
    std::uint32_t flags =
        PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF | PCRE2_DOLLAR_ENDONLY | PCRE2_NEVER_BACKSLASH_C;
    if (options.ignoreCase)
        flags |= PCRE2_CASELESS;
    pcre2_compile_context* context = nullptr;
    if (options.wholeValue) {
        context = pcre2_compile_context_create(nullptr);
        pcre2_set_compile_extra_options(context, PCRE2_EXTRA_MATCH_LINE);
    }
    pcre2_code* made = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags,
                                     &errorCode, &errorOffset, context);
    pcre2_compile_context_free(context);
    return made;
}
} // namespace

struct RegexEngine::Scratch::Data {
    pcre2_match_data* match = nullptr;
    pcre2_match_context* context = nullptr;
    pcre2_jit_stack* stack = nullptr;
    ~Data() {
        pcre2_match_data_free(match);
        pcre2_match_context_free(context);
        pcre2_jit_stack_free(stack);
    }
};

RegexEngine::Scratch::Scratch() = default;
RegexEngine::Scratch::~Scratch() = default;

void* RegexEngine::make(std::string_view pattern, const Options& options, Error* error) {
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    // The pattern on its own first, so that its errors are its own and a
    // stray ")" cannot pair with the word test put around it.
    pcre2_code* made = compileOne(pattern, Options{options.ignoreCase, false, options.wholeValue, false},
                                  errorCode, errorOffset);
    if (made && options.wholeWords && !options.wholeValue) {
        pcre2_code_free(made);
        // "\E" ends a "\Q" left open; a trailing comment of extended mode
        // needs a line end to close before the ")".
        std::string opening = "(?<!";
        opening.append(kWordClass).append(")(?:");
        for (std::string_view close : {std::string_view("\\E)"), std::string_view("\n\\E)")}) {
            std::string wrapped = opening;
            wrapped.append(pattern).append(close);
            wrapped.append("(?!").append(kWordClass).append(")");
            int wrappedCode = 0;
            PCRE2_SIZE wrappedOffset = 0;
            made = compileOne(wrapped, options, wrappedCode, wrappedOffset);
            if (made)
                break;
            errorCode = wrappedCode;
            errorOffset =
                std::clamp<PCRE2_SIZE>(wrappedOffset, opening.size(), opening.size() + pattern.size()) -
                opening.size();
        }
    }
    if (!made) {
        if (error) {
            error->reason = errorText(errorCode);
            error->offset = errorOffset;
        }
        return nullptr;
    }
    return made;
}

bool RegexEngine::check(std::string_view pattern, const Options& options, Error* error) {
    pcre2_code* made = code(make(pattern, options, error));
    pcre2_code_free(made);
    return made != nullptr;
}

std::unique_ptr<RegexEngine> RegexEngine::compile(std::string_view pattern, const Options& options,
                                                  Error* error) {
    pcre2_code* made = code(make(pattern, options, error));
    if (!made)
        return nullptr;
    // Without JIT code (none for partial matches: only streamed values need
    // them, and it would double the memory of many patterns) the interpreter runs.
    if (options.jit)
        pcre2_jit_compile(made, PCRE2_JIT_COMPLETE);
    std::unique_ptr<RegexEngine> engine(new RegexEngine);
    engine->code_ = made;
    std::uint32_t lookbehind = 0;
    pcre2_pattern_info(made, PCRE2_INFO_MAXLOOKBEHIND, &lookbehind);
    engine->lookbehind_ = lookbehind;
    return engine;
}

RegexEngine::~RegexEngine() {
    pcre2_code_free(code(code_));
}

int RegexEngine::run(std::string_view subject, std::size_t start, unsigned options, Scratch& scratch) const {
    if (!scratch.data_) {
        scratch.data_ = std::make_unique<Scratch::Data>();
        scratch.data_->match = pcre2_match_data_create(1, nullptr);
        scratch.data_->context = pcre2_match_context_create(nullptr);
        // The default JIT stack (32 KiB on the machine stack) is too small
        // for some patterns on long values.
        scratch.data_->stack = pcre2_jit_stack_create(32 * 1024, 8 * 1024 * 1024, nullptr);
        if (scratch.data_->stack)
            pcre2_jit_stack_assign(scratch.data_->context, nullptr, scratch.data_->stack);
    }
    Scratch::Data& d = *scratch.data_;
    const auto* bytes = reinterpret_cast<PCRE2_SPTR>(subject.data());
    int rc = pcre2_match(code(code_), bytes, subject.size(), start, options, d.match, d.context);
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT) // the interpreter keeps its stack on the heap
        rc = pcre2_match(code(code_), bytes, subject.size(), start, options | PCRE2_NO_JIT, d.match,
                         d.context);
    return rc;
}

bool RegexEngine::matches(std::string_view subject, Scratch& scratch) const {
    const int rc = run(subject, 0, 0, scratch);
    if (rc >= 0)
        return true;
    if (rc != PCRE2_ERROR_NOMATCH)
        ++scratch.unfinished;
    return false;
}

bool RegexEngine::find(std::string_view subject, std::size_t start, Scratch& scratch, std::size_t& matchStart,
                       std::size_t& matchEnd) const {
    const int rc = run(subject, start, 0, scratch);
    if (rc < 0) {
        if (rc != PCRE2_ERROR_NOMATCH)
            ++scratch.unfinished;
        return false;
    }
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(scratch.data_->match);
    matchStart = ovector[0];
    matchEnd = ovector[1];
    return true;
}

RegexEngine::Outcome RegexEngine::search(std::string_view subject, std::size_t start, bool final,
                                         Scratch& scratch, std::size_t& partialStart) const {
    const int rc = run(subject, start, final ? 0u : PCRE2_PARTIAL_HARD, scratch);
    if (rc >= 0)
        return Outcome::Match;
    if (rc == PCRE2_ERROR_PARTIAL) {
        partialStart = pcre2_get_ovector_pointer(scratch.data_->match)[0];
        return Outcome::Partial;
    }
    if (rc != PCRE2_ERROR_NOMATCH)
        ++scratch.unfinished;
    return Outcome::NoMatch;
}
