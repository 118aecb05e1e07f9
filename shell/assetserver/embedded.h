// One entry of a file tree compiled into the program (see cmake/embed.cmake, which generates the tables).
//
// This header has no dependencies beyond the standard library so generated tables compile on their own; the
// read-only file system over such a table is `EmbeddedFS` in fs.h.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace frelo::assetserver {

struct EmbeddedEntry {
  std::string_view path;                // slash-separated, relative to the tree's root, no leading "/"
  std::span<const unsigned char> data;  // empty for directories
  std::int64_t mod_time = 0;            // seconds since the Unix epoch, UTC
  bool is_dir = false;
};

}  // namespace frelo::assetserver
