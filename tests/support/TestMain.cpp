#include <QApplication>

#include <gmock/gmock.h>

// Every test binary owns one QApplication on the offscreen platform, so widget,
// timer and network code runs as it does in the program, without a display.
int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  testing::InitGoogleMock(&argc, argv);
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
