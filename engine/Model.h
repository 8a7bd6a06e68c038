// SPDX-License-Identifier: GPL-3.0-or-later
// A model: y = f(x1..xm; a..) with its text, its parameters' names, its domain, its value in
// extended precision and, where it knows them, its exact derivatives by the parameters. The
// step reads a model only through this interface, so a formula of the catalogue and a formula
// typed by the user are fitted alike.
#pragma once

#include "Limits.h"

#include <array>
#include <span>
#include <string>

inline constexpr const char *kCalculationErrorText = "Calculation error";

using TXVector = std::array<double, kMaxVariables>; // x1..x8
using TParVector = std::array<double, kMaxParameters>; // in the model's order of parameters

class TModel
{
public:
    virtual ~TModel() = default;

    // The formula as the report's first line shows it after "y = ".
    virtual const std::string &Text() const = 0;
    // 1..kMaxParameters parameters and 1..kMaxVariables variables.
    virtual int ParameterCount() const = 0;
    virtual int VariableCount() const = 0;
    // The name of parameter `index` (0-based); the letters a..i unless the model names them.
    virtual std::string ParameterName(int index) const;
    // Whether the names are the model's own, as a typed formula's are: its report's parameter
    // and covariance lines then carry them (ReportedParameterNames). The catalogue's a..i are
    // not shown there.
    virtual bool NamesParameters() const { return false; }
    // Whether the variables lie where the formula is defined; outside, Calculate fails before
    // the value is asked for.
    virtual bool InDomain(const TXVector &) const { return true; }
    // The formula's value. May throw on a floating-point fault.
    virtual long double Value(const TXVector &x, const TParVector &p) const = 0;
    // Whether Derivatives gives exact derivatives; without them a step takes forward
    // differences of Calculate.
    virtual bool HasDerivatives() const { return false; }
    // Whether the automatic rule takes the exact derivatives: a typed formula's are, so that
    // its fits reach the digits the data hold; a catalogue formula keeps forward differences,
    // whose reports stay as they have always been.
    virtual bool ExactByDefault() const { return false; }
    // d f / d p[i] for i < ParameterCount() into `d`. Called only when HasDerivatives().
    virtual void Derivatives(
        const TXVector &x, const TParVector &p, std::span<long double> d) const;

    // The value and d f / d p[i] into `d` in one pass where the model can (the default calls
    // Derivatives, then Value). Called only when HasDerivatives(). The value has the bits of
    // Value's.
    virtual long double ValueAndDerivatives(
        const TXVector &x, const TParVector &p, std::span<long double> d) const;
    // The value as a Double. Throws ENlscfException "Calculation error" for any failure: a
    // variable outside the domain, a floating-point fault, a value too large for a Double.
    double Calculate(const TXVector &x, const TParVector &p) const;
    // The exact derivatives as Doubles into d[0..P-1]; fails as Calculate does.
    void CalculateDerivatives(const TXVector &x, const TParVector &p, std::span<double> d) const;
    // The value and the exact derivatives of one point, from one ValueAndDerivatives: the
    // value as Calculate gives it and in extended precision, the derivatives as
    // CalculateDerivatives gives them. False, and nothing is said why, where either would fail.
    struct TExactPoint
    {
        double yc = 0;
        long double value = 0;
        std::array<double, kMaxParameters> d {};
    };
    bool TryExactPoint(const TXVector &x, const TParVector &p, TExactPoint &point) const;
    // TryExactPoint for two points, x0 to point0 and x1 to point1: a model may work on
    // them together, so that their slowest operations overlap (the default takes them one by
    // one). Each point gets the bits and the answer TryExactPoint gives it.
    virtual void TryExactPoints(const TXVector &x0, const TXVector &x1, const TParVector &p,
        TExactPoint &point0, TExactPoint &point1, bool (&ok)[2]) const;

protected:
    // The point from a value and `count` exact derivatives as TryExactPoint makes it: false
    // where one of them is not finite as a Double.
    static bool TakeExactPoint(
        long double value, const long double *d, int count, TExactPoint &point);
};
