#include "foundation/ProgramOptions.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kGoOn = -1;
constexpr int kUsageError = 2;

bool IsOption(const char* word) { return word[0] == '-' && word[1] != '\0'; }

} // namespace

int AnswerHelpOrVersion(int argc, const char* const* argv, const char* program, const std::string& usage) {
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(usage.c_str(), stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", program, kVersionText);
            return 0;
        }
    }
    return kGoOn;
}

int RefuseUnknownOptions(int argc, const char* const* argv, const char* program, const std::string& usage) {
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        if (IsOption(argv[i])) {
            std::fprintf(stderr, "%s: unknown option %s\n%s", program, argv[i], usage.c_str());
            return kUsageError;
        }
    }
    return kGoOn;
}

int AnswerProgramOptions(int argc, const char* const* argv, const char* program, const std::string& usage) {
    const int answered = AnswerHelpOrVersion(argc, argv, program, usage);
    return answered != kGoOn ? answered : RefuseUnknownOptions(argc, argv, program, usage);
}
