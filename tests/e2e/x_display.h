// What a user sees on the test's X display besides the page: the top-level windows and the clipboard.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmo::e2e {

struct TopWindow {
  std::string title;
  bool viewable = false;  // mapped and shown on the screen
};

// The top-level windows of the display (children of the root window) that carry a title.
std::vector<TopWindow> TopWindows();

// The windows titled `title`.
std::vector<TopWindow> WindowsTitled(const std::string& title);

// The text on the clipboard, or nothing when no program offers text there.
std::optional<std::string> ClipboardText();

}  // namespace velmo::e2e
