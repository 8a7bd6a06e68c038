// SPDX-License-Identifier: GPL-3.0-or-later
// The sizes every part of the program shares: a model has at most nine parameters (a..i) and
// eight variables (x1..x8).
#pragma once

inline constexpr int kMaxParameters = 9;
inline constexpr int kMaxVariables = 8;
