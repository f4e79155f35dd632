// Writes the folder suites' game folder, without the entries only Unix can hold, into an empty
// folder: the files the command-line output is compared on between builds for different systems.
//   cli_folder_tree FOLDER

#include "FolderFixtures.h"

#include <QDir>
#include <QString>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fputs("usage: cli_folder_tree FOLDER\n", stderr);
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(root) || !QDir(root).isEmpty()) {
        std::fprintf(stderr, "cli_folder_tree: %s is no empty folder\n", argv[1]);
        return 1;
    }
    velocard::fixtures::BuildFolderTree(root, false);
    return 0;
}
