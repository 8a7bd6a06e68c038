// SPDX-License-Identifier: GPL-3.0-or-later
// The lock on the main window's controls while work on the worker thread owns the fit's input.
#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

// The controls locked for a run, each with whether it was enabled and its hint before.
class TLockedInputs
{
public:
    // Disables `inputs`, each with `hint` as its hint, having noted how it was; forgets the
    // controls of a lock before.
    void Lock(const QList<QWidget *> &inputs, const QString &hint);
    // Enables the locked controls that still exist again as they were before, with their hints.
    void Unlock();

private:
    struct TLockedInput
    {
        QPointer<QWidget> input;
        bool enabled;
        QString hint;
    };
    QList<TLockedInput> FInputs;
};
