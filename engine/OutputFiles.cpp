// SPDX-License-Identifier: GPL-3.0-or-later
#include "OutputFiles.h"

TSafeFileWriter &TOutputFiles::Add(const std::string &fileName)
{
    // Each writer sits behind a unique_ptr, so the reference handed out stays valid as FFiles
    // grows.
    FFiles.push_back(std::make_unique<TSafeFileWriter>(fileName));
    return *FFiles.back();
}

void TOutputFiles::PrepareAll()
{
    for (const auto &file : FFiles)
        file->Prepare();
}

void TOutputFiles::CommitAll()
{
    // The free CommitAll takes plain pointers, while FFiles keeps ownership for the whole call.
    std::vector<TSafeFileWriter *> files;
    files.reserve(FFiles.size());
    for (const auto &file : FFiles)
        files.push_back(file.get());
    ::CommitAll(files);
}
