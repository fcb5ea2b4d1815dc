// fakesane-tree ROOT: lays out a demo install tree under ROOT with the
// stand-in scanner backend, its configuration and its sheets.

#include "scantree.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: fakesane-tree ROOT\n");
        return 2;
    }
    if (!fakesane::MakeDemoTree(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "fakesane-tree: cannot lay out %s\n", argv[1]);
        return 1;
    }
    std::printf("%s/scan/sane-telmor-k382.so with its configuration and sheets\n", argv[1]);
    return 0;
}
