// SPDX-License-Identifier: MIT
#pragma once
// The one QApplication of a GUI test program, made on first use and kept for
// the program's life (Qt allows one per process, and widgets outlive single
// tests). ProgramName becomes argv[0], so what Qt derives from it (such as
// the settings' application name) belongs to the test program, never to a
// real tool; DisplayName, when given, is the application's display name.

#include <QApplication>
#include <QString>

namespace testsupport {

inline QApplication& TestApplication(const char* ProgramName, const char* DisplayName = nullptr) {
    static int Argc = 1;
    static char* Argv[] = {const_cast<char*>(ProgramName), nullptr};
    static QApplication* Instance = [DisplayName] {
        auto* A = new QApplication(Argc, Argv);
        if (DisplayName) QGuiApplication::setApplicationDisplayName(QString::fromUtf8(DisplayName));
        return A;
    }();
    return *Instance;
}

} // namespace testsupport
