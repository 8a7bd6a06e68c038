# SPDX-License-Identifier: GPL-3.0-or-later
# The reference values of the engine's test of the distributions (tests/engine/DistributionsTest.cpp):
# R's upper tails of chi-square and F, two-tailed probabilities of Student's t and its
# two-tailed critical values at a table of points (small and large degrees of freedom, tails near 1E-12, one degree of
# freedom). Run once with
#   Rscript tests/reference/distributions_reference.R
# and copy the rows it prints into the test. The critical value is asked as
# qt(alpha/2, df, lower.tail=FALSE), which is qt(1 - alpha/2, df) without the rounding of
# 1 - alpha/2 (for alpha = 1E-12 that rounding alone moves the quantile in its fifth digit).
g <- function(v) sprintf("%.17g", v)

cat("// chi-square: { df, x, P(X >= x) }\n")
chi <- list(c(1, 1e-8), c(1, 0.5), c(1, 3.8414588206941236), c(1, 53.8), c(2, 1), c(3, 0.5),
            c(5, 10), c(10, 30), c(10, 80.1), c(50, 100), c(100, 150), c(100, 70),
            c(1000, 950), c(1000, 1200), c(4000, 5000))
for (r in chi) cat(sprintf("        { %s, %s, %s },\n", g(r[1]), g(r[2]),
                           g(pchisq(r[2], r[1], lower.tail = FALSE))))

cat("// F: { d1, d2, f, P(F >= f) }\n")
fr <- list(c(1, 1, 1), c(1, 1, 1e6), c(2, 2, 0.01), c(2, 10, 4), c(3, 7, 0.5), c(5, 20, 3.5),
           c(1, 30, 70), c(3, 30, 40), c(10, 100, 2), c(100, 1000, 1.1), c(500, 800, 1.2),
           c(4, 1000, 16), c(1000, 4, 2), c(3, 1e6, 5), c(2, 1e8, 20))
for (r in fr) cat(sprintf("        { %s, %s, %s, %s },\n", g(r[1]), g(r[2]), g(r[3]),
                          g(pf(r[3], r[1], r[2], lower.tail = FALSE))))

cat("// Student's t: { df, alpha, t with P(|T| >= t) = alpha }\n")
tr <- list(c(1, 0.05), c(1, 0.5), c(1, 1e-12), c(2, 0.05), c(3, 0.05), c(4, 0.001),
           c(7, 0.01), c(10, 0.05), c(10, 1e-12), c(15, 0.9), c(30, 0.05),
           c(5, 0.31731050786291404), c(1000, 0.05), c(1000, 1e-12), c(1e6, 0.05),
           c(1e7, 1e-6), c(1e8, 0.05))
for (r in tr) cat(sprintf("        { %s, %s, %s },\n", g(r[1]), g(r[2]),
                          g(qt(r[2] / 2, r[1], lower.tail = FALSE))))

cat("// Student's t: { df, t, P(|T| >= t) }\n")
pr <- list(c(1, 0.3), c(3, 2), c(30, 8), c(1000, 1.5), c(1e6, 3), c(1e7, 5), c(1e8, 7.5))
for (r in pr) cat(sprintf("        { %s, %s, %s },\n", g(r[1]), g(r[2]),
                          g(2 * pt(r[2], r[1], lower.tail = FALSE))))
