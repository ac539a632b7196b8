/*
 * Reads a program's command line in two steps, first --help and --version and then any option left
 * unknown. OptionsEnd gives the shared rule for where options stop, and FirstOperand uses it to
 * skip past a "--" that ends them.
 */
#include "foundation/ProgramOptions.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kGoOn = -1;
constexpr int kUsageError = 2;

// A lone "-" is not an option, so it counts as the first operand.
bool IsOption(const char* word) { return word[0] == '-' && word[1] != '\0'; }
bool EndsOptions(const char* word) { return std::strcmp(word, "--") == 0; }

// The words up to the first operand, or up to a "--".
int OptionsEnd(int argc, const char* const* argv) {
    int i = 1;
    // Scanning starts at argv[1] and also stops at a null entry, even when argc is larger.
    while (i < argc && argv[i] != nullptr && IsOption(argv[i]) && !EndsOptions(argv[i]))
        ++i;
    return i;
}

} // namespace

int AnswerHelpOrVersion(int argc, const char* const* argv, const char* program, const std::string& usage) {
    // Every word before "--" is checked, operands too, and the first of the two found wins:
    // "--version --help" prints only the version.
    for (int i = 1; i < argc && argv[i] != nullptr && !EndsOptions(argv[i]); ++i) {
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
    // Every option left is one the program does not know.
    if (const int end = OptionsEnd(argc, argv); end > 1) {
        std::fprintf(stderr, "%s: unknown option %s\n%s", program, argv[1], usage.c_str());
        return kUsageError;
    }
    return kGoOn;
}

int FirstOperand(int argc, const char* const* argv) {
    const int end = OptionsEnd(argc, argv);
    // When options end at "--", the operands start right after it; "prog -- -x" gives 2, so "-x"
    // is read as an operand.
    return end < argc && argv[end] != nullptr && EndsOptions(argv[end]) ? end + 1 : end;
}

int AnswerProgramOptions(int argc, const char* const* argv, const char* program, const std::string& usage) {
    const int answered = AnswerHelpOrVersion(argc, argv, program, usage);
    return answered != kGoOn ? answered : RefuseUnknownOptions(argc, argv, program, usage);
}
