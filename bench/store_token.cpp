// Stores an access token the way the client does, so that the whole-client benchmark starts signed in.
//   store_token <config home> <token>   writes <config home>/velmoapp/token
#include <cstdio>
#include <string>

#include "app/token/token.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: store_token <config home> <token>\n", stderr);
    return 2;
  }
  auto st = velmo::token::SaveTokenToFile(std::string(argv[1]) + "/velmoapp/token", argv[2]);
  if (!st) {
    std::fprintf(stderr, "store_token: %s\n", st.error().message().c_str());
    return 1;
  }
  return 0;
}
