// halvor32-passwordhash: reads a new exit password from standard input (its first line) and prints
// the value for [Halvor32] "Exit Password Hash" in HALVFEED.INI, with a fresh random salt.
#include "app/ExitPassword.h"
#include "foundation/ProgramOptions.h"
#include "platform/Sha256.h"

#include <cstdio>
#include <iostream>
#include <string>

namespace {

constexpr const char* kUsage =
    "usage: halvor32-passwordhash < FILE\n"
    "       halvor32-passwordhash --help | --version\n\n"
    "Reads a new exit password from the first line of standard input and prints the value for\n"
    "[Halvor32] Exit Password Hash in HALVFEED/HALVFEED.INI: a salted SHA-256 of the lower-cased\n"
    "password. Keep the password off the command line and out of the shell's history:\n"
    "  read -rs p && printf '%s\\n' \"$p\" | halvor32-passwordhash; unset p\n";

} // namespace

int main(int argc, char** argv) {
    if (const int code = AnswerProgramOptions(argc, argv, "halvor32-passwordhash", kUsage); code >= 0)
        return code;
    std::string password;
    std::getline(std::cin, password);
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    if (password.empty()) {
        std::fputs("halvor32-passwordhash: no password on standard input\n", stderr);
        return 2;
    }
    const std::string hash = MakeExitPasswordHash(password);
    platform::WipeSecret(password);
    if (hash.empty()) {
        std::fputs("halvor32-passwordhash: no random salt could be had\n", stderr);
        return 1;
    }
    std::printf("%s\n", hash.c_str());
    return 0;
}
