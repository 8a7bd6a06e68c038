#!/usr/bin/Rscript
# The comparison of many independent fits in R: nls of a exp(-b x) + c from 1 1 0 for every
# group of a long table "set x y", in a loop over split, in one process; a fit that fails is
# passed over, as the batch tool's table keeps going. Needs r-base-core.
# Usage: Rscript bench/r_nls_groups.R FILE
args <- commandArgs(trailingOnly = TRUE)
table <- read.table(args[1], header = TRUE, colClasses = c("character", "numeric", "numeric"))
groups <- split(table[, c("x", "y")], factor(table$set, levels = unique(table$set)))
fitted <- 0
for (group in groups) {
    fit <- tryCatch(nls(y ~ a * exp(-b * x) + c, data = group,
                        start = list(a = 1, b = 1, c = 0)),
                    error = function(e) NULL)
    if (!is.null(fit))
        fitted <- fitted + 1
}
cat(fitted, "of", length(groups), "fitted\n")
