// SPDX-License-Identifier: GPL-3.0-or-later
// Standard input, output and error that are always there: a program started with one of them
// closed would otherwise hand its descriptor to the next file it opens, and whatever it prints
// would go into that file.
#pragma once

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed: for reading on 0 and
// 1, for writing on 2. Called first thing in main, before any thread or file is opened.
// False when /dev/null cannot be opened; the process should then end, with kStreamsText.
bool OpenStandardStreams();

// The message for a process whose closed standard streams could not be replaced.
inline constexpr const char *kStreamsText = "Cannot open /dev/null for a closed standard stream";
