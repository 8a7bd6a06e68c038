# SPDX-License-Identifier: GPL-3.0-or-later
# Reference values of the engine's tests of the profile-likelihood intervals and the prediction
# band (tests/engine/ProfileIntervalsTest.cpp and FitResultsTest.cpp), worked out by R
# independently of the program.
# Run once with
#   Rscript tests/reference/profile_and_prediction_reference.R
# and copy the figures it prints into the test.
#
# 1. R's Puromycin data, the treated rows, fitted by nls with the Michaelis-Menten formula
#    Vm * conc / (K + conc). The intervals of confint() (MASS's profile, whose limits come from
#    a spline through the profile's points), and the limits found exactly: the value where the
#    least sum of squares with the parameter held has risen to S (1 + qf(0.95, 1, df) / df),
#    by uniroot on nls fits with the parameter held.
#    The bands below are of fits converged by minpack.lm's nlsLM to the last digits.
# 2. The same fit unweighted and with counts' weights 1 / y: the 95 % band of a new
#    observation at a few concentrations, yhat -/+ qt(0.975, df) sqrt(g' V g + s^2 se^2), with
#    g the formula's gradient at the values, V = vcov(fit), s the residual standard error and
#    se^2 the weighting's variance of a point whose y is yhat (1 unweighted, yhat for counts).
suppressMessages(library(MASS))
suppressMessages(library(minpack.lm))
tight <- nls.lm.control(ftol = 1e-15, ptol = 1e-15, maxiter = 1000)
g <- function(v) sprintf("%.12g", v)

d <- Puromycin[Puromycin$state == "treated", ]
cat("data:", paste(sprintf("%g %g", d$conc, d$rate), collapse = "; "), "\n")
fit <- nls(rate ~ Vm * conc / (K + conc), data = d, start = list(Vm = 200, K = 0.05),
)
print(coef(fit))
ci <- confint(fit)
cat("confint (profile):\n")
for (p in rownames(ci)) cat(" ", p, g(ci[p, 1]), g(ci[p, 2]), "\n")

S <- deviance(fit)
df <- df.residual(fit)
target <- S * (1 + qf(0.95, 1, df) / df)
held_sum <- function(name, value) {
  if (name == "Vm") {
    f <- nls(rate ~ value * conc / (K + conc), data = d, start = list(K = coef(fit)[["K"]]),
)
  } else {
    f <- nls(rate ~ Vm * conc / (value + conc), data = d, start = list(Vm = coef(fit)[["Vm"]]),
)
  }
  deviance(f) - target
}
cat("exact profile limits:\n")
for (p in names(coef(fit))) {
  est <- coef(fit)[[p]]
  se <- summary(fit)$coefficients[p, "Std. Error"]
  lo <- uniroot(function(v) held_sum(p, v), c(est - 4 * se, est), tol = 1e-13)$root
  hi <- uniroot(function(v) held_sum(p, v), c(est, est + 4 * se), tol = 1e-13)$root
  cat(" ", p, g(lo), g(hi), "\n")
}

band <- function(fit, xs, variance) {
  b <- coef(fit)
  s <- summary(fit)$sigma
  V <- vcov(fit)
  t <- qt(0.975, df.residual(fit))
  for (x in xs) {
    yhat <- b[["Vm"]] * x / (b[["K"]] + x)
    grad <- c(x / (b[["K"]] + x), -b[["Vm"]] * x / (b[["K"]] + x)^2)
    se <- sqrt(drop(t(grad) %*% V %*% grad) + s^2 * variance(yhat))
    cat(" ", g(x), g(yhat), g(yhat - t * se), g(yhat + t * se), "\n")
  }
}
# The bands from fits converged further than nls's default, by Levenberg-Marquardt.
fit <- nlsLM(rate ~ Vm * conc / (K + conc), data = d, start = list(Vm = 200, K = 0.05),
             control = tight)
print(coef(fit), digits = 15)
xs <- c(0.02, 0.3, 1.1)
cat("prediction band, unweighted (x yhat lower upper):\n")
band(fit, xs, function(yhat) 1)
wfit <- nlsLM(rate ~ Vm * conc / (K + conc), data = d, start = list(Vm = 200, K = 0.05),
              weights = 1 / rate, control = tight)
cat("prediction band, counts (weights 1 / y):\n")
band(wfit, xs, function(yhat) yhat)
