// Starts as a copy of Zelp would: takes the single-instance lock in the folder given as the
// first argument or hands over to the copy that holds it. Exit status: 0 primary (then it waits
// for a line on standard input before it exits, holding the lock), 10 secondary, 11 unreachable.

#include "SingleInstance.h"

#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    SingleInstance instance(QString::fromLocal8Bit(argv[1]));
    const int timeout = argc > 2 ? std::atoi(argv[2]) : 3000;
    switch (instance.start(timeout)) {
    case SingleInstance::Role::primary: {
        std::printf("primary\n");
        std::fflush(stdout);
        std::string line;
        std::getline(std::cin, line);
        return 0;
    }
    case SingleInstance::Role::secondary:
        return 10;
    case SingleInstance::Role::unreachable:
        return 11;
    }
    return 3;
}
