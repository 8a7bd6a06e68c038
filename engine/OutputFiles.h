// SPDX-License-Identifier: GPL-3.0-or-later
// The files of one save, put in place together: each is written in full beside its target
// first, and the targets take the new files only once every one is complete. A file that
// cannot be created or written leaves every target as it was, none half-saved; so does a set
// dropped before its commit.
#pragma once

#include "SafeFile.h"

#include <memory>
#include <string>
#include <vector>

class TOutputFiles
{
public:
    // Starts the file `fileName` (as TSafeFileWriter does) and returns it for writing; it lives
    // as long as the set. Throws EFileCreateError.
    TSafeFileWriter &Add(const std::string &fileName);
    // Completes every file without putting any in place yet. Throws EFileCreateError naming
    // the first file that fails.
    void PrepareAll();
    // Completes every file where not yet done, then puts each in place. Throws
    // EFileCreateError naming the first file that fails.
    void CommitAll();

private:
    std::vector<std::unique_ptr<TSafeFileWriter>> FFiles;
};
