# SPDX-License-Identifier: GPL-3.0-or-later
# The reference values of the engine's test of the goodness and comparison of fits
# (tests/engine/GoodnessOfFitTest.cpp): R's nls fits of three classic data sets, one of them
# weighted, with the figures R gives for them (logLik, AIC, BIC, the F test of anova for a
# nested pair) and R^2, adjusted R^2, AICc and Akaike weights worked out from R's numbers.
# Run once with
#   Rscript tests/reference/goodness_of_fit_reference.R
# and copy the rows it prints into the test. The test feeds n, k, SS, SStot and the sum of the
# weights' logarithms into the engine's functions; how closely R's fits converged does not
# matter, since R's figures are those of the SS it reports.
g <- function(v) sprintf("%.17g", v)

nist <- function(name) {
  path <- file.path("tests", "data", "nist", paste0(name, ".dat"))
  lines <- readLines(path)
  start <- tail(grep("^Data:", lines), 1)
  read.table(text = lines[(start + 1):length(lines)], col.names = c("y", "x"))
}

row <- function(name, fit, y, w) {
  n <- length(y)
  k <- length(coef(fit))
  ss <- deviance(fit)
  ybar <- sum(w * y) / sum(w)
  sstot <- sum(w * (y - ybar)^2)
  r2 <- 1 - ss / sstot
  adj <- 1 - (1 - r2) * (n - 1) / (n - k)
  K <- k + 1
  aicc <- AIC(fit) + 2 * K * (K + 1) / (n - K - 1)
  cat(sprintf("        { \"%s\", %d, %d, %s, %s, %s,\n            %s, %s, %s, %s, %s, %s },\n",
              name, n, k, g(ss), g(sstot), g(sum(log(w))), g(as.numeric(logLik(fit))),
              g(AIC(fit)), g(aicc), g(BIC(fit)), g(r2), g(adj)))
  aicc
}

ctl <- nls.control(maxiter = 1000, tol = 1e-6, minFactor = 1e-10)
cat("// { name, n, k, SS, SStot, sum(ln w), logLik, AIC, AICc, BIC, R^2, adjusted R^2 }\n")

# Puromycin, the treated cells: Michaelis-Menten, and the same with a linear term.
pur <- subset(Puromycin, state == "treated")
one <- rep(1, nrow(pur))
mm <- nls(rate ~ Vm * conc / (K + conc), pur, start = list(Vm = 200, K = 0.05), control = ctl)
mmLinear <- nls(rate ~ Vm * conc / (K + conc) + c * conc, pur,
                start = list(Vm = 200, K = 0.05, c = 0), control = ctl)
aiccMM <- row("Puromycin", mm, pur$rate, one)
aiccMMLinear <- row("PuromycinLinear", mmLinear, pur$rate, one)

# NIST Misra1a, unweighted.
misra <- nist("Misra1a")
fitMisra <- nls(y ~ b1 * (1 - exp(-b2 * x)), misra, start = list(b1 = 250, b2 = 5e-4), control = ctl)
invisible(row("Misra1a", fitMisra, misra$y, rep(1, nrow(misra))))

# NIST DanWood, weighted by 1 / y^2 (a constant relative error).
dan <- nist("DanWood")
wDan <- 1 / dan$y^2
fitDan <- nls(y ~ b1 * x^b2, dan, start = list(b1 = 0.7, b2 = 4), weights = wDan, control = ctl)
invisible(row("DanWoodWeighted", fitDan, dan$y, wDan))

# NIST Chwirut2, unweighted.
chw <- nist("Chwirut2")
fitChw <- nls(y ~ exp(-b1 * x) / (b2 + b3 * x), chw, start = list(b1 = 0.15, b2 = 0.008, b3 = 0.010),
              control = ctl)
invisible(row("Chwirut2", fitChw, chw$y, rep(1, nrow(chw))))

cat("// The F test of Puromycin's nested pair: { SS1, df1, SS2, df2, F, p }\n")
a <- anova(mm, mmLinear)
cat(sprintf("        %s, %d, %s, %d, %s, %s\n", g(deviance(mm)), df.residual(mm),
            g(deviance(mmLinear)), df.residual(mmLinear), g(a$`F value`[2]), g(a$`Pr(>F)`[2])))

cat("// Akaike weights of the pair by AICc: { weight of Michaelis-Menten, weight with the linear term }\n")
d <- c(aiccMM, aiccMMLinear) - min(aiccMM, aiccMMLinear)
w <- exp(-d / 2) / sum(exp(-d / 2))
cat(sprintf("        %s, %s\n", g(w[1]), g(w[2])))
