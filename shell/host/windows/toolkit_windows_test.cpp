#include "shell/host/windows/toolkit_windows.h"

#include <gtest/gtest.h>

namespace frelo::winhost::toolkit {
namespace {

TEST(ToolkitWindowsTest, ClassIsRegisteredOnceForManyWindows) {
  Form first;
  Form second;
  first.Create(L"VelmoToolkitTestOnce", 0, WS_OVERLAPPEDWINDOW);
  second.Create(L"VelmoToolkitTestOnce", 0, WS_OVERLAPPEDWINDOW);
  EXPECT_NE(first.Handle(), second.Handle());
  EXPECT_EQ(GetMsgHandler(first.Handle()), &first);
  first.Close();
  second.Close();
}

}  // namespace
}  // namespace frelo::winhost::toolkit
