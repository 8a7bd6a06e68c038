// SPDX-License-Identifier: GPL-3.0-or-later
// The batch tool's report on its way out: the fitter writes each step's report here as the
// step goes, and it is printed and saved only once every step has succeeded.
#pragma once

#include "nlscf.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// Keeps a step's report in an unnamed temporary file in the temporary folder (TMPDIR, else
// /tmp), so that the lines of a million points do not stay in memory; the file disappears
// with the spool. Where no such file can be made or written (no temporary folder, a full
// disk), the report is kept in memory instead, as the fitter would have kept it.
class TReportSpool : public TReportWriter
{
public:
    TReportSpool();
    TReportSpool(const TReportSpool &) = delete;
    TReportSpool &operator=(const TReportSpool &) = delete;
    ~TReportSpool() override;

    void Begin() override;
    void Write(const TStringList &lines) override;

    // Hands the report, each line followed by `lineEnd`, to write(std::string_view) in pieces
    // of about a megabyte. Throws when the temporary file cannot be read back.
    void CopyOut(std::string_view lineEnd, const std::function<void(std::string_view)> &write);

private:
    void Flush();
    void KeepInMemory();

    int FFile = -1; // the temporary file, or -1 when the report is kept in memory
    std::size_t FFileSize = 0; // bytes of the report in the file
    std::string FText; // lines not yet in the file (all of them, kept in memory), "\n" after each
};
