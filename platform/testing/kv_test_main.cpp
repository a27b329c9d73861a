// Test entry point: every test executable gets a QApplication (offscreen under
// ctest) and its own fresh KELVANE_HOME, so no test ever touches a real user folder.
#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "kv_test_support.h"

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("KELVANE_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
