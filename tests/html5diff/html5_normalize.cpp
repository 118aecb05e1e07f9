// Reads documents from standard input and writes each one back as our parser and serialiser give it, for the
// differential test (diff.mjs). Each document, in and out, is a line with its length in bytes followed by the bytes.
// The serialisation is the standard one (no changes for the web view), so that it can be compared byte for byte
// with another implementation of the same algorithms.
#include <cstdio>
#include <iostream>
#include <string>

#include "shell/assetserver/html.h"
#include "shell/assetserver/html5/dom.h"

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    const std::size_t size = std::stoul(line);
    std::string doc(size, '\0');
    if (!std::cin.read(doc.data(), static_cast<std::streamsize>(size))) {
      std::cerr << "html5_normalize: input ends inside a document\n";
      return 1;
    }
    const std::string out =
        frelo::assetserver::SerializeHTML(frelo::html5::Parse(doc), frelo::assetserver::Serialization::kStandard);
    std::cout << out.size() << '\n' << out;
  }
  return 0;
}
