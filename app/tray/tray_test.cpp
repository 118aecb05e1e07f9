/*
 * Checks the tray manager without a desktop, and the embedded artwork byte by byte.
 * RecordingFacility keeps the callbacks the manager hands over, so a test plays ready, clicks and
 * session end by calling them itself, on its own thread. RecordingRuntime notes each resulting
 * runtime call with the marker from its context, which shows both what was called and with which
 * context. The icon test reads the ICO and PNG headers at their fixed offsets.
 */
#include "app/tray/tray.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace velmo::tray {
namespace {

// Records what the tray asks of the notification area and lets the test play the user's clicks.
class RecordingFacility : public Facility {
 public:
  // Kept outside the facility because the manager takes ownership of that object; the test still
  // reaches the records through this state, which must outlive the manager.
  struct State {
    std::vector<std::string> calls;
    std::function<void()> on_ready, on_exit, double_click;
    std::map<std::string, std::function<void()>> clicks;  // by menu title
    Icon icon;
    int runs = 0;
  };
  explicit RecordingFacility(State* state) : s_(state) {}

  void Run(std::function<void()> on_ready, std::function<void()> on_exit) override {
    ++s_->runs;
    s_->on_ready = std::move(on_ready);
    s_->on_exit = std::move(on_exit);
  }
  void SetIcon(const Icon& icon) override {
    s_->icon = icon;
    s_->calls.push_back("icon");
  }
  void SetTooltip(std::string_view text) override { s_->calls.push_back("tooltip " + std::string(text)); }
  void SetDoubleClickAction(std::function<void()> action) override {
    s_->double_click = std::move(action);
    s_->calls.push_back("double-click");
  }
  MenuItem AddMenuItem(std::string_view title, std::string_view tooltip, std::function<void()> on_click) override {
    s_->clicks[std::string(title)] = std::move(on_click);
    s_->calls.push_back("item " + std::string(title) + " / " + std::string(tooltip));
    // The id is the number of calls so far, so it differs for each entry: in the manager's set-up
    // "Show" is the fourth call and gets 4, "Exit" the sixth and gets 6.
    return MenuItem{static_cast<int>(s_->calls.size())};
  }
  void AddSeparator() override { s_->calls.push_back("separator"); }

 private:
  State* s_;
};

// Records runtime calls with the marker value found in the context they received.
struct RecordingRuntime {
  std::mutex mu;
  std::vector<std::string> calls;

  Runtime Callbacks() {
    auto record = [this](std::string name) {
      return [this, name](const base::Context& ctx) {
        const std::string* marker = ctx.ValueAs<std::string>("marker");
        std::lock_guard lock(mu);
        // A call reads like "show@shell"; a context without the marker gives "show@none".
        calls.push_back(name + "@" + (marker ? *marker : "none"));
      };
    };
    return Runtime{record("unminimise"), record("show"), record("hide"), record("quit")};
  }
  std::vector<std::string> Take() {
    std::lock_guard lock(mu);
    // Emptying the list lets each check see only the calls made since the previous one.
    return std::exchange(calls, {});
  }
};

class TrayTest : public ::testing::Test {
 protected:
  TrayTest() : manager_("velmoapp", runtime_.Callbacks(), std::make_unique<RecordingFacility>(&facility_)) {}
  void RunAndReady() {
    manager_.Run(base::Context::Background().WithValue("marker", std::string("shell")));
    // The recording facility's Run only stores the callbacks, so nothing is set up until the test
    // calls `on_ready` here.
    ASSERT_TRUE(facility_.on_ready);
    facility_.on_ready();
  }

  RecordingFacility::State facility_;
  RecordingRuntime runtime_;
  // Declared last, so it is built after the state and recorder it points to and destroyed before
  // them.
  Manager manager_;
};

TEST_F(TrayTest, BeforeRunNothingReachesTheWindow) {
  manager_.Show();
  manager_.Hide();
  manager_.Toggle();
  manager_.Quit();
  EXPECT_TRUE(runtime_.Take().empty());
  EXPECT_EQ(facility_.runs, 0);
}

TEST_F(TrayTest, ReadyIconHasTooltipDoubleClickAndMenuInOrder) {
  RunAndReady();
  EXPECT_EQ(facility_.calls,
            (std::vector<std::string>{"icon", "tooltip velmoapp", "double-click", "item Show / Show application window",
                                      "separator", "item Exit / Exit application"}));
  // Equal pointers show that the facility was given a view of the embedded bytes themselves.
  EXPECT_EQ(facility_.icon.ico.data(), EmbeddedIcon().ico.data());
  // A second Run neither starts another icon nor replaces the context.
  manager_.Run(base::Context::Background().WithValue("marker", std::string("other")));
  EXPECT_EQ(facility_.runs, 1);
  manager_.Hide();
  EXPECT_EQ(runtime_.Take(), std::vector<std::string>{"hide@shell"});
}

TEST_F(TrayTest, ActionsMakeRuntimeCallsWithTheShellContext) {
  // Must come before the table below, which copies the stored callbacks; they are empty until the
  // icon is ready.
  RunAndReady();
  const std::vector<std::string> show = {"unminimise@shell", "show@shell"};
  const std::vector<std::string> quit = {"quit@shell"};
  struct Case {
    const char* name;
    std::function<void()> act;
    std::vector<std::string> want;
  } cases[] = {
      {"double click", facility_.double_click, show},     {"menu Show", facility_.clicks["Show"], show},
      {"menu Exit", facility_.clicks["Exit"], quit},      {"icon session ends", facility_.on_exit, quit},
      {"Show", [&] { manager_.Show(); }, show},           {"Toggle never hides", [&] { manager_.Toggle(); }, show},
      {"Hide", [&] { manager_.Hide(); }, {"hide@shell"}}, {"Quit", [&] { manager_.Quit(); }, quit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.act);
    c.act();
    EXPECT_EQ(runtime_.Take(), c.want);
  }
}

TEST_F(TrayTest, MissingRuntimeCallsAreSkipped) {
  RecordingFacility::State state;
  // Every callback in this Runtime is empty, and calling an empty std::function would throw.
  Manager manager("velmoapp", Runtime{}, std::make_unique<RecordingFacility>(&state));
  manager.Run(base::Context::Background());
  state.on_ready();
  state.clicks["Show"]();
  state.clicks["Exit"]();
  manager.Hide();  // nothing to call, nothing fails
}

std::uint32_t Le32(const unsigned char* p) {
  // Lowest byte first: 80 00 00 00 in hex gives 128. The top byte is made unsigned before the
  // shift, as a value of 0x80 or more would not fit a signed int.
  return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
}
std::uint32_t Be32(const unsigned char* p) {
  // Highest byte first, as PNG stores its numbers: 00 00 00 80 in hex gives 128.
  return std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// The ICO holds exactly one 128 x 128 32-bit image stored as PNG, and that PNG is the one the Linux icon uses.
TEST(EmbeddedIconTest, OneIcoImageOf128PixelsStoredAsThePng) {
  Icon icon = EmbeddedIcon();
  const unsigned char* ico = icon.ico.data();
  // A 6-byte file header and one 16-byte directory entry, 22 bytes in all, must be there before
  // they are read.
  ASSERT_GE(icon.ico.size(), 6u + 16u);
  EXPECT_EQ(ico[0] | ico[1] << 8, 0);  // reserved
  EXPECT_EQ(ico[2] | ico[3] << 8, 1);  // icon
  EXPECT_EQ(ico[4] | ico[5] << 8, 1);  // one image
  const unsigned char* entry = ico + 6;
  EXPECT_EQ(entry[0], 128);
  EXPECT_EQ(entry[1], 128);
  EXPECT_EQ(entry[6] | entry[7] << 8, 32);  // bits per pixel
  std::uint32_t size = Le32(entry + 8), offset = Le32(entry + 12);
  // The single image has to end exactly where the file does, which also keeps the memcmp below
  // within the ICO.
  ASSERT_EQ(offset + size, icon.ico.size());
  ASSERT_EQ(size, icon.png.size());
  EXPECT_EQ(std::memcmp(ico + offset, icon.png.data(), size), 0);

  const unsigned char* png = icon.png.data();
  // 33 bytes are the 8-byte signature and the whole IHDR chunk: length 4, type 4, data 13,
  // checksum 4. The type therefore starts at 12 and the width at 16.
  ASSERT_GT(icon.png.size(), 33u);
  EXPECT_EQ(std::memcmp(png, "\x89PNG\r\n\x1a\n", 8), 0);
  EXPECT_EQ(std::memcmp(png + 12, "IHDR", 4), 0);
  EXPECT_EQ(Be32(png + 16), 128u);  // width
  EXPECT_EQ(Be32(png + 20), 128u);  // height
  EXPECT_EQ(png[24], 8);            // bits per channel
  EXPECT_EQ(png[25], 6);            // RGBA
}

}  // namespace
}  // namespace velmo::tray
