// SPDX-License-Identifier: GPL-3.0-or-later
#include "LockedInputs.h"

#include <utility>

void TLockedInputs::Lock(const QList<QWidget *> &inputs, const QString &hint)
{
    FInputs.clear();
    for (QWidget *input : inputs) {
        FInputs.append({ input, !input->testAttribute(Qt::WA_Disabled), input->toolTip() });
        input->setEnabled(false);
        // A disabled control still shows its hint: it says why it waits.
        input->setToolTip(hint);
    }
}

void TLockedInputs::Unlock()
{
    for (const auto &[input, enabled, hint] : std::as_const(FInputs))
        if (input) {
            input->setEnabled(enabled);
            input->setToolTip(hint);
        }
    FInputs.clear();
}
