// SPDX-License-Identifier: GPL-3.0-or-later
// The floor for the search's speed: expat alone parsing the files on one
// thread, set up as the program's parser is (namespaces with triplets,
// parameter entities unless standalone, one parser reused, 1 MiB reads
// straight into expat's buffer), without a walk or a match.
//
//   expat_parse_only [--handlers] PATH...
//   expat_parse_only [--handlers] --list FILELIST
//
// --handlers installs empty event handlers, to show what the callbacks alone
// cost. Prints the bytes read, the files and how many were not well-formed.

#ifndef XML_DTD
#define XML_DTD 1
#endif
#include <expat.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kBlockSize = 1 << 20;

void XMLCALL onStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL onEnd(void*, const XML_Char*) {}
void XMLCALL onCharacters(void*, const XML_Char*, int) {}
void XMLCALL onCdata(void*) {}
void XMLCALL onComment(void*, const XML_Char*) {}
void XMLCALL onProcessingInstruction(void*, const XML_Char*, const XML_Char*) {}

struct Totals {
    long long bytes = 0;
    long long files = 0;
    long long failures = 0;
};

void parseFile(XML_Parser& parser, const std::string& path, bool handlers, Totals& totals) {
    ++totals.files;
    if (parser)
        XML_ParserReset(parser, nullptr);
    else
        parser = XML_ParserCreateNS(nullptr, '\x01');
    XML_SetReturnNSTriplet(parser, XML_TRUE);
    if (handlers) {
        XML_SetElementHandler(parser, onStart, onEnd);
        XML_SetCharacterDataHandler(parser, onCharacters);
        XML_SetCdataSectionHandler(parser, onCdata, onCdata);
        XML_SetCommentHandler(parser, onComment);
        XML_SetProcessingInstructionHandler(parser, onProcessingInstruction);
    }
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_UNLESS_STANDALONE);

    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), std::strerror(errno));
        ++totals.failures;
        return;
    }
    for (;;) {
        void* buffer = XML_GetBuffer(parser, kBlockSize);
        if (!buffer) {
            ++totals.failures;
            break;
        }
        ssize_t got;
        do {
            got = ::read(fd, buffer, kBlockSize);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), std::strerror(errno));
            ++totals.failures;
            break;
        }
        totals.bytes += got;
        if (XML_ParseBuffer(parser, static_cast<int>(got), got == 0) != XML_STATUS_OK) {
            ++totals.failures;
            break;
        }
        if (got == 0)
            break;
    }
    ::close(fd);
}

} // namespace

int main(int argc, char* argv[]) {
    bool handlers = false;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--handlers") {
            handlers = true;
        } else if (arg == "--list" && i + 1 < argc) {
            std::ifstream list(argv[++i]);
            for (std::string line; std::getline(list, line);) {
                if (!line.empty())
                    paths.push_back(line);
            }
        } else {
            paths.push_back(arg);
        }
    }
    if (paths.empty()) {
        std::fprintf(stderr, "usage: expat_parse_only [--handlers] (PATH... | --list FILELIST)\n");
        return 2;
    }
    XML_Parser parser = nullptr;
    Totals totals;
    for (const std::string& path : paths)
        parseFile(parser, path, handlers, totals);
    if (parser)
        XML_ParserFree(parser);
    std::printf("bytes=%lld\nfiles=%lld\nfailures=%lld\n", totals.bytes, totals.files, totals.failures);
    return 0;
}
