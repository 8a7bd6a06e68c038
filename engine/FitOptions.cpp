// SPDX-License-Identifier: GPL-3.0-or-later
#include "FitOptions.h"

TTransformation TransformationOfCode(int code)
{
    return code >= 0 && code <= 3 ? static_cast<TTransformation>(code)
                                  : TTransformation::NotSelected;
}

TStandardError StandardErrorOfCode(int code)
{
    return code >= 0 && code <= 4 ? static_cast<TStandardError>(code) : TStandardError::NotSelected;
}

TDerivativeRule DerivativeRuleOfCode(int code)
{
    return code >= 0 && code <= 2 ? static_cast<TDerivativeRule>(code)
                                  : TDerivativeRule::NotSelected;
}

bool IsRelaxFactor(double factor)
{
    return factor > 0 && factor <= 1;
}

bool KnowsPointErrors(TStandardError rule)
{
    return rule == TStandardError::Counts || rule == TStandardError::Data
        || rule == TStandardError::Replicates;
}
