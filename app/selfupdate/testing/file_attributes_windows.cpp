/*
 * Reads a path's Windows attributes and tests the hidden bit.
 */
#include <windows.h>

#include "app/selfupdate/testing/fixtures.h"
#include "base/win32.h"

namespace velmo::selfupdate::testing {

bool HasHiddenAttribute(const std::string& path) {
  const DWORD attrs = GetFileAttributesW(base::win32::Widen(path).c_str());
  // The failure value has every bit set, so the hidden test alone would be true for a missing
  // file.
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_HIDDEN);
}

}  // namespace velmo::selfupdate::testing
