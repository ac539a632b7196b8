// halvor32-passwordhash: reads a new exit password from standard input (its first line) and prints
// the value for [Halvor32] "Exit Password Hash" in HALVFEED.INI, with a fresh random salt.
#include "app/ExitPassword.h"
#include "platform/Sha256.h"

#include <cstdio>
#include <iostream>
#include <string>

int main() {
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
